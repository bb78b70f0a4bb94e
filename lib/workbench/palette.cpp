#include "workbench/palette.h"

namespace hv {

namespace {

struct State
{
    Palette::Tone tone = Palette::dark;
};

State &_state()
{
    static State value;
    return value;
}

} // namespace

const Palette::Tone Palette::dark{
    false,
    0xFF0C1014,
    0xFF0C1014,
    0xFF101418,
    0xFF1E2228,
    0x14FFFFFF,
    0x24FFFFFF,
    0x0CFFFFFF,
    0x16FFFFFF,
    0xFFECEEEF,
    0xFF7E8286,
    0xFFB4B8BC,
    0xFFC4A06A,
    0xFF9A7848,
    0xFF7A8F82,
    0xFFC47A72,
    0xFF1A1612,
    0x33C4A06A,
};

const Palette::Tone Palette::light{
    true,
    0xFFF5F2EA,
    0xFFECE7DC,
    0xFFFFFCF6,
    0xFFE3DDD0,
    0x14000000,
    0x24000000,
    0x0A000000,
    0x14000000,
    0xFF1C1B18,
    0xFF8A8680,
    0xFF4A4842,
    0xFF9A7044,
    0xFF7A5834,
    0xFF4F7358,
    0xFFB0544C,
    0xFFF5F2EA,
    0x339A7044,
};

const Palette::Tone &Palette::tone()
{
    return _state().tone;
}

void Palette::setTone(const Tone &tone)
{
    _state().tone = tone;
}

QColor Palette::folder()
{
    return isLight() ? copper() : QColor::fromRgba(0xFFD7B36D);
}

void Palette::resetForTests()
{
    _state().tone = dark;
}

} // namespace hv
