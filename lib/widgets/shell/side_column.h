#pragma once

#include "widgets/controls/pane_fold_button.h"
#include "workbench/animation_clock.h"

#include <QPointer>
#include <QWidget>

namespace hv {

class Rail;

// One side column of the shell: the open pane or, folded, its rail. Its width moves between the
// open width and the folded 56 px over 180 ms (ease-in-out); the content switches at once and is
// laid out at the width of the moment, clipped to it.
class SideColumn final : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds foldTime{180};

    SideColumn(PaneSide side, int openWidth, QWidget *parent = nullptr);

    // Takes the widgets; a pane or rail it replaces is deleted.
    void setPane(QWidget *pane);
    void setRail(Rail *rail);
    // The first call sets the width at once, later ones animate it.
    void setOpen(bool open);

    [[nodiscard]] bool open() const { return _open.value_or(false); }
    [[nodiscard]] PaneSide side() const { return _side; }
    [[nodiscard]] int openWidth() const { return _openWidth; }
    // The width of the moment.
    [[nodiscard]] int currentWidth() const;
    [[nodiscard]] bool folding() const { return _fold.running(); }
    [[nodiscard]] QWidget *pane() const { return _pane; }
    [[nodiscard]] Rail *rail() const;

Q_SIGNALS:
    // currentWidth() moved.
    void widthChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _showContent();

    PaneSide _side;
    int _openWidth;
    std::optional<bool> _open;
    Animation _fold;
    QPointer<QWidget> _pane;
    QPointer<QWidget> _rail;
};

} // namespace hv
