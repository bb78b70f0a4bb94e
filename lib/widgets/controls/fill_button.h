#pragma once

#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"

#include <QString>

namespace hv {

// The filled accent button: 30 px high, the label 10 px in from both sides, corners of 8. The
// fill is panelLift when disabled, else copperDeep pressed, copper at 92 % hovered, copper at
// rest; the label onAccent, or mute when disabled. A disabled button calls nothing.
class FillButton final : public Pressable
{
    Q_OBJECT
public:
    static constexpr int buttonHeight = 30;
    static constexpr int inset = 10;
    static constexpr double radius = 8;

    explicit FillButton(const QString &label = {}, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    // The action runs only while the button is enabled.
    void setAction(std::function<void()> action);
    void setButtonEnabled(bool enabled);
    [[nodiscard]] const QString &label() const { return _label; }

    [[nodiscard]] QSize sizeHint() const override;
    // The label is never cut: the button is at least as wide as it.
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    // The colour of the fill in a state (hover/down/disabled), read from the palette now.
    [[nodiscard]] QColor fillColor() const;

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum class Look { rest, hover, down, disabled };
    [[nodiscard]] Look _look() const;
    void _wire();

    QString _label;
    std::function<void()> _action;
    StateFade _fade;
};

} // namespace hv
