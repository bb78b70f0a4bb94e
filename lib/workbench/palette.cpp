/*
 * Keeps the one current set of theme colours and resolves colours from it. The tone sits in a
 * function-local static that setTone overwrites and the named accessors read; Tint::color goes
 * through those accessors, so a kept Tint follows a switch when it is next resolved. blend only
 * computes an in-between tone and leaves the shared one alone. Nothing here announces a change, so
 * whoever sets a tone must also repaint.
 */
#include "workbench/palette.h"

#include <algorithm>
#include <cmath>

namespace hv {

namespace {

struct PaletteState
{
    Palette::Tone tone = Palette::dark;
};

PaletteState &_paletteState()
{
    static PaletteState value;
    return value;
}

} // namespace

// The values are matched to the fields of Tone by position, and nearly all have the same type, so
// a swapped pair still compiles. A field added or moved there needs the same change in both tones
// and in blend. The top byte is alpha: 0x14FFFFFF is white at 20/255, about 8 percent.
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
    return _paletteState().tone;
}

void Palette::setTone(const Tone &tone)
{
    _paletteState().tone = tone;
}

// Not a field of Tone, so blend does not mix it: the choice follows the light flag, which flips at
// the first blended tone.
QColor Palette::folder()
{
    return isLight() ? copper() : QColor::fromRgba(0xFFD7B36D);
}

Palette::Tone Palette::blend(const Tone &from, const Tone &to, double t)
{
    // qRgba keeps only the low eight bits of a channel, so a t outside 0 to 1 could wrap a colour
    // round.
    t = std::clamp(t, 0.0, 1.0);
    const auto mix = [t](QRgb a, QRgb b) {
        const auto channel = [t](int x, int y) {
            // Rounds to the nearest step: from 12 to 245 at t = 0.5 is 128.5, which gives 129.
            return static_cast<int>(std::lround(x + (y - x) * t));
        };
        return qRgba(channel(qRed(a), qRed(b)),
                     channel(qGreen(a), qGreen(b)),
                     channel(qBlue(a), qBlue(b)),
                     channel(qAlpha(a), qAlpha(b)));
    };
    return Tone{
        to.isLight,
        mix(from.ink, to.ink),
        mix(from.wash, to.wash),
        mix(from.panel, to.panel),
        mix(from.panelLift, to.panelLift),
        mix(from.line, to.line),
        mix(from.lineStrong, to.lineStrong),
        mix(from.hover, to.hover),
        mix(from.press, to.press),
        mix(from.ivory, to.ivory),
        mix(from.mute, to.mute),
        mix(from.mist, to.mist),
        mix(from.copper, to.copper),
        mix(from.copperDeep, to.copperDeep),
        mix(from.sage, to.sage),
        mix(from.danger, to.danger),
        mix(from.onAccent, to.onAccent),
        mix(from.selection, to.selection),
    };
}

QColor Tint::color() const
{
    QColor base;
    // There is no default case: a new Role without a case here would leave the colour invalid.
    switch (role) {
    case Role::ink:
        base = Palette::ink();
        break;
    case Role::wash:
        base = Palette::wash();
        break;
    case Role::panel:
        base = Palette::panel();
        break;
    case Role::panelLift:
        base = Palette::panelLift();
        break;
    case Role::line:
        base = Palette::line();
        break;
    case Role::lineStrong:
        base = Palette::lineStrong();
        break;
    case Role::hover:
        base = Palette::hover();
        break;
    case Role::press:
        base = Palette::press();
        break;
    case Role::ivory:
        base = Palette::ivory();
        break;
    case Role::mute:
        base = Palette::mute();
        break;
    case Role::mist:
        base = Palette::mist();
        break;
    case Role::copper:
        base = Palette::copper();
        break;
    case Role::copperDeep:
        base = Palette::copperDeep();
        break;
    case Role::sage:
        base = Palette::sage();
        break;
    case Role::danger:
        base = Palette::danger();
        break;
    case Role::onAccent:
        base = Palette::onAccent();
        break;
    case Role::selection:
        base = Palette::selection();
        break;
    case Role::folder:
        base = Palette::folder();
        break;
    case Role::fixed:
        base = QColor::fromRgba(value);
        break;
    }
    if (opacity < 1.0) {
        // Scales the alpha the colour already has: 0x33 (0.2) at opacity 0.5 becomes 0.1. A
        // negative opacity counts as 0, and 1 or more leaves the alpha unchanged.
        base.setAlphaF(static_cast<float>(base.alphaF() * std::max(0.0, opacity)));
    }
    return base;
}

void Palette::resetForTests()
{
    _paletteState().tone = dark;
}

} // namespace hv
