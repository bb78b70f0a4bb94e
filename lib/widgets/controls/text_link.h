#pragma once

#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"
#include "workbench/palette.h"

#include <QString>

namespace hv {

// A text link: 12 px text with 8 px of space around it, in its rest colour, ivory under the
// pointer (the change fades like every control's).
class TextLink final : public Pressable
{
    Q_OBJECT
public:
    static constexpr int space = 8;
    static constexpr double textSize = 12;

    explicit TextLink(const QString &text,
                      Tint rest = Tint::of(Tint::Role::mist),
                      QWidget *parent = nullptr);

    void setText(const QString &text);
    [[nodiscard]] const QString &text() const { return _text; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    // The colour of the text now.
    [[nodiscard]] QColor textColor() const;

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    Tint _rest;
    StateFade _fade;
};

} // namespace hv
