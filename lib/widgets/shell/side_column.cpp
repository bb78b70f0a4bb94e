/*
 * Holds a pane and a rail at the same time and shows one of them, while the fold animation moves
 * between 0 (folded) and 1 (open) and sets the width. The column doesn't resize itself: it emits
 * widthChanged(), and the listener is expected to read currentWidth() and lay the column out,
 * which comes back here as a resize event.
 */
#include "widgets/shell/side_column.h"

#include "widgets/shell/rail.h"
#include "widgets/shell/shell_layout.h"

#include <QResizeEvent>

using namespace Qt::StringLiterals;

namespace hv {

SideColumn::SideColumn(PaneSide side, int openWidth, QWidget *parent)
    : QWidget(parent)
    , _side(side)
    , _openWidth(openWidth)
    , _fold(foldTime, Animation::easeInOut(), this)
{
    setObjectName(side == PaneSide::left ? u"ProjectsColumn"_s : u"ModelsColumn"_s);
    connect(&_fold, &Animation::ticked, this, &SideColumn::widthChanged);
}

void SideColumn::setPane(QWidget *pane)
{
    if (_pane == pane) {
        return;
    }
    delete _pane.data();
    _pane = pane;
    if (pane) {
        pane->setParent(this);
        // A column that already has its size gets no resize event for a new child, so the geometry
        // is given here.
        pane->setGeometry(rect());
    }
    _showContent();
}

void SideColumn::setRail(Rail *rail)
{
    if (_rail == rail) {
        return;
    }
    delete _rail.data();
    _rail = rail;
    if (rail) {
        rail->setParent(this);
        rail->setGeometry(rect());
    }
    _showContent();
}

Rail *SideColumn::rail() const
{
    return static_cast<Rail *>(_rail.data());
}

void SideColumn::setOpen(bool open)
{
    if (_open == open) {
        return;
    }
    // An empty _open means the state was never set, which tells the first call from a later
    // change.
    const bool first = !_open.has_value();
    _open = open;
    if (first) {
        _fold.jumpTo(open ? 1.0 : 0.0);
    } else {
        _fold.animateTo(open ? 1.0 : 0.0);
    }
    _showContent();
    Q_EMIT widthChanged();
}

int SideColumn::currentWidth() const
{
    return ShellLayout::columnWidth(_openWidth, _fold.value());
}

void SideColumn::_showContent()
{
    // Until setOpen() has been called the column counts as folded, so a pane set earlier stays
    // hidden.
    const bool open = _open.value_or(false);
    if (_pane) {
        _pane->setVisible(open);
    }
    if (_rail) {
        _rail->setVisible(!open);
    }
}

void SideColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (QWidget *content : {_pane.data(), _rail.data()}) {
        if (content) {
            content->setGeometry(rect());
        }
    }
}

} // namespace hv
