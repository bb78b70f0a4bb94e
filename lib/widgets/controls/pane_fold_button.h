#pragma once

#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"

#include <QString>

#include <functional>

namespace hv {

// Which edge of the window a side pane lies on.
enum class PaneSide { left, right };

// The 24 x 30 button that folds or unfolds a side pane: the panel glyph (16 px) drawn for the
// pane's side, mute, ivory while hovered or pressed; its tooltip after 400 ms.
class PaneFoldButton final : public Pressable
{
    Q_OBJECT
public:
    static constexpr int buttonWidth = 24;
    static constexpr int buttonHeight = 30;
    static constexpr double glyphSize = 16;

    PaneFoldButton(PaneSide side,
                   const QString &tooltip,
                   std::function<void()> action,
                   QWidget *parent = nullptr);

    [[nodiscard]] PaneSide side() const { return _side; }
    // The glyph's colour now.
    [[nodiscard]] QColor glyphColor() const;

    [[nodiscard]] QSize sizeHint() const override { return {buttonWidth, buttonHeight}; }

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] int _look() const;

    PaneSide _side;
    StateFade _fade;
};

} // namespace hv
