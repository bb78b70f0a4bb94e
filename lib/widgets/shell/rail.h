#pragma once

#include "widgets/controls/glyph.h"
#include "widgets/controls/pane_fold_button.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"

#include <QString>

#include <functional>

namespace hv {

// A folded side pane: the whole column (56 px when it has settled) on wash, tinted press while
// pressed and hover while hovered; a click anywhere runs its action, and its tooltip shows after
// 400 ms. From the top, 22 px down and 10 px from the window's edge, 14 px from the inner one: the
// fold button of the same side, 14 px, the pane's glyph, 16 px, the label set vertically in the
// overline style (bottom to top on the left, top to bottom on the right). A 2 px line runs down
// the inner edge: copper at 70 % while hovered or pressed, else lineStrong.
class Rail final : public Pressable
{
    Q_OBJECT
public:
    static constexpr int railWidth = 56;
    static constexpr int topInset = 22;
    static constexpr int bottomInset = 12;
    static constexpr int windowSideInset = 10;
    static constexpr int innerSideInset = 14;
    static constexpr int glyphGap = 14;
    static constexpr int labelGap = 16;
    static constexpr int edgeLine = 2;
    static constexpr double labelSpacing = 1.8;

    Rail(PaneSide side,
         const QString &label,
         Glyph glyph,
         const QString &tooltip,
         std::function<void()> action,
         QWidget *parent = nullptr);

    [[nodiscard]] PaneSide side() const { return _side; }
    [[nodiscard]] const QString &label() const { return _label; }
    [[nodiscard]] PaneFoldButton &foldButton() const { return *_fold; }
    // Where the glyph and the turned label are drawn, in the rail's coordinates.
    [[nodiscard]] QRectF glyphRect() const;
    [[nodiscard]] QRectF labelRect() const;

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] int _look() const;
    // The content column between the insets.
    [[nodiscard]] QRectF _column() const;

    PaneSide _side;
    QString _label;
    Glyph _glyph;
    PaneFoldButton *_fold;
    StateFade _fade;
};

} // namespace hv
