#pragma once

#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QString>

#include <functional>

namespace hv {

// A line of text that acts when clicked: drawn in its style with the rest colour, fading over
// 80 ms to the lit colour (ivory unless told) under the pointer while it is live. A link that
// is not live keeps its rest colour.
class TextLink final : public Pressable
{
    Q_OBJECT
public:
    using Style = std::function<TextStyle()>;

    TextLink(const QString &text,
             Style style,
             Tint rest,
             Tint lit = Tint::of(Tint::Role::ivory),
             QWidget *parent = nullptr);

    void setText(const QString &text);
    [[nodiscard]] const QString &text() const { return _text; }
    // Space kept around the text on every side, part of the link's area.
    void setInset(int inset);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void stateChanged() override;

private:
    QString _text;
    Style _style;
    Tint _rest;
    Tint _lit;
    int _inset = 0;
    StateFade _fade;
};

} // namespace hv
