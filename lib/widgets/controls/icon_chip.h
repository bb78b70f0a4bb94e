#pragma once

#include "widgets/controls/glyph.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"

namespace hv {

// A 30 x 30 chip around a centred glyph, corners of 6, with its tooltip after 400 ms. The fill
// is press while pressed, else hover while hovered or selected, else none. Live when it has an
// action.
class IconChip final : public Pressable
{
    Q_OBJECT
public:
    static constexpr int side = 30;
    static constexpr double radius = 6;

    explicit IconChip(Glyph glyph = {}, QWidget *parent = nullptr);

    void setGlyph(Glyph glyph);
    void setSelected(bool selected);
    // The glyph's colour when it has no tint of its own.
    void setGlyphFallback(Tint tint);
    [[nodiscard]] bool selected() const { return _selected; }
    [[nodiscard]] const Glyph &glyph() const { return _glyph; }

    [[nodiscard]] QSize sizeHint() const override { return {side, side}; }

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] int _look() const;

    Glyph _glyph;
    Tint _fallback = Tint::of(Tint::Role::mist);
    bool _selected = false;
    StateFade _fade;
};

} // namespace hv
