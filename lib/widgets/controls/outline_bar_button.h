#pragma once

#include "widgets/controls/glyph.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"

namespace hv {

// A full-width outlined button, 36 px high: glyph (11 px), 8 px, label at 13 px weight 500,
// centred. Glyph and label ivory while hovered, mist otherwise; border mist at 40 % while
// hovered, lineStrong otherwise; fill press pressed, hover hovered, none at rest; corners of 8.
class OutlineBarButton final : public Pressable
{
    Q_OBJECT
public:
    static constexpr int buttonHeight = 36;
    static constexpr double radius = 8;
    static constexpr double glyphGap = 8;

    OutlineBarButton(const QString &label, Glyph glyph, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    [[nodiscard]] const QString &label() const { return _label; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] int _look() const;

    QString _label;
    Glyph _glyph;
    StateFade _fade;
};

} // namespace hv
