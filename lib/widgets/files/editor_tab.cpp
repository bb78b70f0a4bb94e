/*
 * Draws the tabs of a strip and turns mouse input on them into store calls or a drag. A tab holds
 * no document, only a group id and a path; the pane that owns it pushes in index, dirty and active
 * state at each refresh. A press is remembered, and once the pointer has moved far enough a modal
 * drag runs, during which the panes of the window show their drop layers. Those panes then ask the
 * tabs and the tail whether they take the drag, and read their hover state to draw the marks.
 * Since a drop can remove the dragged tab, the code after the drag checks what is still alive.
 */
#include "widgets/files/editor_tab.h"

#include "core/paths.h"
#include "state/store.h"
#include "widgets/controls/glyphs.h"
#include "widgets/files/file_pane.h"
#include "workbench/file_kind.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Shared by sizeHint() and paintEvent(), so the label is measured in the very style it is drawn
// in.
TextStyle _tabLabelStyle(bool active)
{
    return Type::row()
        .withSize(EditorTab::labelSize)
        .withWeight(500)
        .withColor(active ? Palette::ivory() : Palette::mist());
}

} // namespace

bool isOpenDocument(const Store &store, const QString &path)
{
    // Paths are compared as exact strings, so two spellings of one file count as different.
    const QList<OpenDocument> &documents = store.documents();
    return std::any_of(documents.begin(), documents.end(), [&path](const OpenDocument &document) {
        return document.path == path;
    });
}

EditorTab::EditorTab(Store &store, QString groupId, QString path, QWidget *parent)
    : Pressable(parent)
    , _store(store)
    , _groupId(std::move(groupId))
    , _path(std::move(path))
    , _close(new Pressable(this))
    , _fade(this)
{
    setObjectName(u"EditorTab"_s);
    setOnTap([this] { _store.focusFile(_path, _groupId); });
    _close->setObjectName(u"EditorTab.close"_s);
    // The close control is a child widget of its own, so a press on it does not reach the tab.
    _close->setFixedSize(closeSide, closeSide);
    _close->setPainter([](QPainter &painter, const QRectF &box, bool hover, bool) {
        QFont font = Type::row().font;
        font.setPixelSize(qRound(closeGlyphSize));
        painter.setFont(font);
        painter.setPen(hover ? Palette::ivory() : Palette::mute());
        painter.drawText(box, Qt::AlignCenter, u"×"_s);
    });
    _close->setOnTap([this] { _store.closeTab(_path, _groupId); });
    _tooltip.setSingleShot(true);
    _tooltip.setInterval(tooltipDelay);
    connect(&_tooltip, &QTimer::timeout, this, &EditorTab::_showTooltip);
    _fade.setState(static_cast<int>(_look()));
    setFixedHeight(tabHeight);
}

QString EditorTab::labelFor(const QString &path)
{
    return lastSegmentEitherSlash(path);
}

QString EditorTab::label() const
{
    return labelFor(_path);
}

QString EditorTab::tooltipText()
{
    return u"Перетащите, чтобы поменять порядок или вынести в другое окно"_s;
}

// The dot adds 8 + 5 = 13 px to the width, hence the new geometry and not just a repaint. The pane
// calls this before it reads sizeHint() to fix the width.
void EditorTab::setDirty(bool dirty)
{
    if (dirty == _dirty) {
        return;
    }
    _dirty = dirty;
    updateGeometry();
    resize(sizeHint());
    update();
}

void EditorTab::setActiveTab(bool active)
{
    if (active == _active) {
        return;
    }
    _active = active;
    // The active flag is one of the looks, so the fade has to be told as if hover or press had
    // changed.
    stateChanged();
}

// For a label 60.2 px wide, rounded up to 61, the width is 10 + 13 + 8 + 61 + 4 + 22 + 4 = 122;
// with the dot it is 135. paintEvent() takes the same parts off again, so the two must change
// together.
QSize EditorTab::sizeHint() const
{
    const double labelWidth = std::ceil(_tabLabelStyle(_active).advance(label()));
    double width = leftInset + glyphSize + glyphGap + labelWidth;
    if (_dirty) {
        width += dirtyGap + dirtyDiameter;
    }
    width += closeGap + closeSide + rightInset;
    return {static_cast<int>(std::ceil(width)), tabHeight};
}

void EditorTab::resizeEvent(QResizeEvent *event)
{
    Pressable::resizeEvent(event);
    // At a width of 122 the control sits at x = 122 - 4 - 22 = 96 and y = (30 - 22) / 2 = 4.
    _close->move(width() - rightInset - closeSide, (tabHeight - closeSide) / 2);
}

// The order is the priority: pressed wins over hovered, and hovered over active. An active tab
// under the pointer thus has the hover fill, and its outline, drawn from _active, still marks it.
EditorTab::Look EditorTab::_look() const
{
    if (down()) {
        return Look::down;
    }
    if (hover()) {
        return Look::hover;
    }
    return _active ? Look::active : Look::rest;
}

// Takes an int because the fade keeps its states as ints; the values are those of Look. A tab at
// rest has no fill, so the strip shows through.
QColor EditorTab::_fillOf(int look) const
{
    switch (static_cast<Look>(look)) {
    case Look::down:
        return Palette::press();
    case Look::hover:
        return Palette::hover();
    case Look::active:
        return Palette::panel();
    case Look::rest:
        break;
    }
    return Qt::transparent;
}

void EditorTab::stateChanged()
{
    _fade.setState(static_cast<int>(_look()));
    update();
}

void EditorTab::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_dragging) {
        painter.setOpacity(draggedOpacity);
    }
    // The half pixel puts the middle of the 1 px outline on pixel centres, which keeps it sharp
    // with antialiasing on.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    const QColor fill = _fade.blend([this](int look) { return _fillOf(look); });
    if (fill.alpha() > 0) {
        painter.fillPath(shape, fill);
    }
    if (_active) {
        painter.setPen(QPen(Palette::lineStrong(), 1));
        painter.drawPath(shape);
    }
    double x = leftInset;
    const bool lit = _active || hover();
    fileGlyph(glyphSize, fileKindFor(label()))
        .draw(painter, QRectF(x, 0, glyphSize, height()), lit ? Palette::copper() : Palette::mute());
    x += glyphSize + glyphGap;
    const TextStyle style = _tabLabelStyle(_active);
    // Counted back from the right edge. In the dirty tab of 135 px this is 135 - 4 - 22 - 4 - 13 =
    // 92; the label starts at 31, which leaves exactly its 61 px. The dot's centre is then at 92 +
    // 8 + 2.5 = 102.5.
    const double labelRight = width() - rightInset - closeSide - closeGap
                              - (_dirty ? dirtyGap + dirtyDiameter : 0);
    // The width is held at 0 or more for a tab too narrow for its label.
    style.drawLine(painter,
                   QRectF(x, 0, qMax(0.0, labelRight - x), height()),
                   label(),
                   Qt::AlignLeft);
    if (_dirty) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::copper());
        const double cx = labelRight + dirtyGap + dirtyDiameter / 2;
        painter.drawEllipse(QPointF(cx, height() / 2.0), dirtyDiameter / 2, dirtyDiameter / 2);
    }
}

bool EditorTab::event(QEvent *event)
{
    // The tab's tooltip waits longer than the workbench's others: it shows from its own timer.
    if (event->type() == QEvent::ToolTip) {
        event->accept();
        return true;
    }
    return Pressable::event(event);
}

void EditorTab::enterEvent(QEnterEvent *event)
{
    Pressable::enterEvent(event);
    _tooltip.start();
}

void EditorTab::leaveEvent(QEvent *event)
{
    Pressable::leaveEvent(event);
    _tooltip.stop();
    QToolTip::hideText();
}

void EditorTab::_showTooltip()
{
    // The pointer may have left or a drag may have begun since the timer was started.
    if (underMouse() && !_dragging) {
        QToolTip::showText(QCursor::pos(), tooltipText(), this);
    }
}

void EditorTab::mousePressEvent(QMouseEvent *event)
{
    _tooltip.stop();
    Pressable::mousePressEvent(event);
    // Only a press the base class accepted can become a drag.
    if (event->isAccepted()) {
        _pressAt = event->position().toPoint();
    }
}

void EditorTab::mouseMoveEvent(QMouseEvent *event)
{
    // The distance is the sum of both axes: 6 px across and 4 px down make 10, which reaches Qt's
    // default threshold of 10. The button test keeps plain hovering from starting a drag with an
    // old press position.
    if (_pressAt && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - *_pressAt).manhattanLength()
               >= QApplication::startDragDistance()) {
        // Forgotten before the drag runs, so one press starts at most one drag.
        _pressAt.reset();
        event->accept();
        _startDrag();
        return;
    }
    Pressable::mouseMoveEvent(event);
}

void EditorTab::_startDrag()
{
    // The tab may be deleted while exec() runs; this pointer then turns null.
    const QPointer<EditorTab> self(this);
    // The copy that follows the pointer, at 92 % opacity, drawn as the tab rests.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: a tab of 122 × 30 at a ratio of 2 needs 244 × 60, or the copy would
    // look blurred.
    QPixmap ghost(size() * ratio);
    ghost.setDevicePixelRatio(ratio);
    ghost.fill(Qt::transparent);
    {
        QEvent leave(QEvent::Leave);
        // Runs leaveEvent(), which drops the hover and stops the tooltip before the picture is
        // taken.
        QCoreApplication::sendEvent(this, &leave);
        // Has to come before _dragging is set, or the copy would also get the faded look of the
        // tab left behind.
        const QPixmap look = grab();
        QPainter painter(&ghost);
        painter.setOpacity(ghostOpacity);
        painter.drawPixmap(0, 0, look);
    }
    _dragging = true;
    update();
    // Every pane of the window takes drops while the drag lasts, also over its code editor.
    const QPointer<QWidget> shell = window();
    for (FilePane *pane : shell->findChildren<FilePane *>()) {
        pane->beginTabDrag();
    }
    // A drop may rebuild the strip and take this tab away: the drag belongs to the window.
    auto *drag = new QDrag(shell.data());
    drag->setMimeData(payload().toMimeData());
    drag->setPixmap(ghost);
    drag->setHotSpot(QPoint(0, 0));
    // Returns only when the drag has ended, by a drop or a cancel. The store and the widgets may
    // have changed by then.
    drag->exec(Qt::MoveAction);
    if (shell) {
        drag->deleteLater();
        // The panes are looked up anew, because the drop may have added or removed some.
        for (FilePane *pane : shell->findChildren<FilePane *>()) {
            pane->endTabDrag();
        }
    }
    if (!self) {
        return;
    }
    _dragging = false;
    update();
}

// Refuses only the same path from the same group. The same file dragged from another group is
// taken.
bool EditorTab::accepts(const TabDrag &drag) const
{
    if (drag.fromGroup == _groupId && drag.path == _path) {
        return false;
    }
    return isOpenDocument(_store, drag.path);
}

void EditorTab::hoverDrag(double x)
{
    const bool wasHover = _dropHover;
    _dropHover = true;
    // Without a width there are no halves to choose from, so the previous side stays.
    if (width() <= 0) {
        return;
    }
    // The exact middle counts as before: in a tab of 122 px, 61 means before and 62 means after.
    const bool after = x > width() / 2.0;
    if (after != _dropAfter || !wasHover) {
        _dropAfter = after;
        update();
    }
}

void EditorTab::leaveDrag()
{
    if (_dropHover || _dropAfter) {
        _dropHover = false;
        _dropAfter = false;
        update();
    }
}

int EditorTab::dropIndex(double x) const
{
    // Relies on _index being current, which the pane sees to at each refresh.
    return TabDropGeometry::placeIndex(_index, x, width());
}

TabTail::TabTail(Store &store, QString groupId, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _groupId(std::move(groupId))
{
    setObjectName(u"TabTail"_s);
    setFixedSize(restWidth, barHeight);
}

bool TabTail::accepts(const TabDrag &drag) const
{
    return isOpenDocument(_store, drag.path);
}

// The tail is the last widget in the strip, so widening it moves no tab. The pane tests hits
// against its current width, so the zone grows by 10 px once entered and does not flicker at its
// edge.
void TabTail::setDropHover(bool hover)
{
    if (hover == _dropHover) {
        return;
    }
    _dropHover = hover;
    setFixedWidth(hover ? hoverWidth : restWidth);
    update();
}

void TabTail::drop(const TabDrag &drag)
{
    // The tab count is one past the last index, so it stands for the end of the strip.
    _store.placeTab(drag.path, _groupId, _tabCount, drag.fromGroup);
}

void TabTail::paintEvent(QPaintEvent *)
{
    if (!_dropHover) {
        return;
    }
    QPainter painter(this);
    // At the hover width of 18 the bar starts at (18 - 2) / 2 = 8.
    painter.fillRect(QRectF((width() - barWidth) / 2.0,
                            (height() - barHeight) / 2.0,
                            barWidth,
                            barHeight),
                     Palette::copper());
}

} // namespace hv
