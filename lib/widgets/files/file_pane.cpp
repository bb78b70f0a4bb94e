/*
 * Shows one group of the editor: its tab strip, a focus line, the code editor below and, for HTML
 * files, a floating bar. Each refresh rebuilds the strip's layout from the store's list while
 * reusing the tab widgets by path, then hands the active path to the editor host. During a tab
 * drag a layer covers the pane and passes every event to the pane's drag methods. These choose one
 * target in a fixed order, first a tab, then the tail, then an edge or the middle, and both
 * hovering and dropping use that order. A drop ends in a store call, and the strip changes through
 * the refresh that follows.
 */
#include "widgets/files/file_pane.h"

#include "platform/browser_launch.h"
#include "state/store.h"
#include "widgets/files/browser_bar.h"
#include "widgets/files/editor_tab.h"
#include "widgets/files/monaco_host.h"
#include "workbench/palette.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace hv {

// The line under the strip: copper at 45 % while the group has the focus, else a hairline.
class FilePane::FocusLine final : public QWidget
{
public:
    explicit FocusLine(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"FilePane.focusLine"_s);
        setFixedHeight(1);
    }

    void setFocused(bool focused)
    {
        if (focused != _focused) {
            _focused = focused;
            update();
        }
    }
    [[nodiscard]] bool focused() const { return _focused; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor colour = Palette::line();
        if (_focused) {
            colour = Palette::copper();
            // Scales the colour's own alpha instead of replacing it, so a palette colour that is
            // already translucent stays in proportion.
            colour.setAlphaF(colour.alphaF() * focusLineOpacity);
        }
        painter.fillRect(rect(), colour);
    }

private:
    bool _focused = false;
};

// The editor's place: the host fills it, the browser bar floats at its upper right.
class FilePane::Body final : public QWidget
{
public:
    Body(FilePane &pane, QWidget *parent)
        : QWidget(parent)
        , _pane(pane)
    {
        setObjectName(u"FilePane.body"_s);
    }

protected:
    // The host and the bar overlap, so they are placed by hand here and not by a layout. The body
    // must not be resized before the pane's constructor has set both.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        _pane._host->setGeometry(rect());
        _pane._placeBar();
    }

private:
    FilePane &_pane;
};

// Laid over the whole pane while a tab is dragged anywhere in the window, so that the drag
// reaches the pane also over the code editor (whose web view would take it otherwise). It draws
// the insertion marks and the edge preview.
class FilePane::DropLayer final : public QWidget
{
public:
    // Kept out of the pane's layout, as it lies over the other children. The pane gives it its
    // size, and it stays hidden outside a drag so that normal clicks reach what is below.
    explicit DropLayer(FilePane &pane)
        : QWidget(&pane)
        , _pane(pane)
    {
        setObjectName(u"FilePane.dropLayer"_s);
        setAcceptDrops(true);
        hide();
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { _move(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { _move(event); }
    void dragLeaveEvent(QDragLeaveEvent *event) override
    {
        _pane._dragLeave();
        event->accept();
    }
    void dropEvent(QDropEvent *event) override
    {
        const std::optional<TabDrag> drag = TabDrag::from(event->mimeData());
        // The store call may rebuild this pane: nothing of it is touched after.
        if (drag && _pane._drop(event->position(), *drag)) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        _pane._paintDropMarks(painter);
    }

private:
    // Serves entering and moving alike, since QDragEnterEvent derives from QDragMoveEvent. Where
    // the drag is refused, the marks of the last accepted position are cleared.
    void _move(QDragMoveEvent *event)
    {
        const std::optional<TabDrag> drag = TabDrag::from(event->mimeData());
        if (drag && _pane._dragOver(event->position(), *drag)) {
            event->acceptProposedAction();
        } else {
            _pane._dragLeave();
            event->ignore();
        }
    }

    FilePane &_pane;
};

// C++ initialises members in the order the class declares them, not in the order written here. The
// group id must come before the tail and the host, the strip's content before its row, and the
// body before the host and the bar.
FilePane::FilePane(Store &store, QString groupId, QWidget *parent)
    : StoreView(store, parent)
    , _groupId(std::move(groupId))
    , _strip(new QScrollArea)
    , _stripContent(new QWidget)
    , _stripRow(new QHBoxLayout(_stripContent))
    , _tail(new TabTail(store, _groupId, _stripContent))
    , _focusLine(new FocusLine(this))
    , _body(new Body(*this, this))
    , _host(new MonacoHost(store, _groupId, _body))
    , _browserBar(new BrowserBar(store, _body))
    , _dropLayer(new DropLayer(*this))
{
    setObjectName(u"FilePane"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _strip->setObjectName(u"FilePane.strip"_s);
    _strip->setFixedHeight(stripHeight);
    _strip->setFrameShape(QFrame::NoFrame);
    _strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the content fill the whole viewport when the tabs are few, so the stretch at the end of
    // the row takes the rest.
    _strip->setWidgetResizable(true);
    _strip->setAutoFillBackground(false);
    _strip->viewport()->setAutoFillBackground(false);
    // Centres the 30 px tabs in the height of the strip.
    const int topInset = (stripHeight - EditorTab::tabHeight) / 2;
    _stripRow->setContentsMargins(stripLead, topInset, 0, topInset);
    _stripRow->setSpacing(0);
    _strip->setWidget(_stripContent);
    // After setWidget, which turns it on: the strip's own colour is painted by the pane.
    _stripContent->setAutoFillBackground(false);
    column->addWidget(_strip);
    column->addWidget(_focusLine);
    column->addWidget(_body, 1);
    _browserBar->hide();
    scheduleRefresh();
}

void FilePane::setLive(bool live)
{
    if (live != _live) {
        _live = live;
        scheduleRefresh();
    }
}

QWidget &FilePane::dropLayer() const
{
    return *_dropLayer;
}

EditorTab *FilePane::tab(const QString &path) const
{
    const auto found = _tabs.find(path);
    return found == _tabs.end() ? nullptr : found->second.data();
}

// Read from the layout, because the map is sorted by path. Spacers have no widget and the tail is
// not an EditorTab, so the cast leaves both out.
QList<EditorTab *> FilePane::tabs() const
{
    QList<EditorTab *> ordered;
    for (int index = 0; index < _stripRow->count(); ++index) {
        if (auto *shown = qobject_cast<EditorTab *>(_stripRow->itemAt(index)->widget())) {
            ordered.append(shown);
        }
    }
    return ordered;
}

void FilePane::refresh()
{
    Store &state = store();
    const QList<OpenDocument> documents = state.tabsFor(_groupId);
    const bool empty = documents.isEmpty();
    _strip->setVisible(!empty);
    _focusLine->setVisible(!empty);
    _body->setVisible(!empty);

    std::optional<QString> activePath = state.activeFor(_groupId);
    // A group that has tabs but no active one shows its first.
    if (!activePath && !empty) {
        activePath = documents.first().path;
    }
    const bool focused = state.focusedGroup() == _groupId;

    // The tabs: kept by path, put back in the store's order.
    std::map<QString, QPointer<EditorTab>> kept;
    while (QLayoutItem *item = _stripRow->takeAt(0)) {
        // This frees the layout's item only. The tab or tail it held remains a child of the
        // strip's content and is added again below.
        delete item;
    }
    for (int index = 0; index < documents.size(); ++index) {
        const OpenDocument &document = documents.at(index);
        EditorTab *shown = tab(document.path);
        if (shown == nullptr) {
            shown = new EditorTab(state, _groupId, document.path, _stripContent);
        }
        shown->setIndex(index);
        shown->setDirty(document.dirty());
        shown->setActiveTab(activePath == document.path);
        // Read after the dirty and active state are set, since both enter the size hint.
        shown->setFixedWidth(shown->sizeHint().width());
        // A child added to a parent that is already visible starts hidden.
        shown->show();
        _stripRow->addWidget(shown);
        _stripRow->addSpacing(tabSpacing);
        kept[document.path] = shown;
    }
    for (auto &[path, old] : _tabs) {
        if (old && !kept.contains(path)) {
            old->hide();
            // Deferred, because the tab may be in the middle of its own close tap or drag when the
            // refresh comes.
            old->deleteLater();
        }
    }
    _tabs = std::move(kept);
    _tail->setTabCount(static_cast<int>(documents.size()));
    // Added after the tabs, which puts it last; the stretch behind it keeps the tabs to the left.
    _stripRow->addWidget(_tail);
    _stripRow->addStretch(1);

    _focusLine->setFocused(focused);
    // At most the focused group's editor is active, and none while the canvas is not live.
    _host->setActive(_live && focused);
    _host->setActivePath(empty ? std::nullopt : activePath);
    const bool html = activePath && BrowserLaunch::isHtml(*activePath);
    if (html && !empty) {
        _browserBar->setPath(*activePath);
        _browserBar->show();
        // The bar shares its parent with the host, which fills the body and would otherwise cover
        // it.
        _browserBar->raise();
        _placeBar();
    } else {
        _browserBar->hide();
    }
    update();
}

// Sets the bar in from the top and right edges by the same inset. Called when the body is resized
// and when a refresh shows the bar.
void FilePane::_placeBar()
{
    const QSize size = _browserBar->sizeHint();
    _browserBar->setGeometry(_body->width() - barInset - size.width(),
                             barInset,
                             size.width(),
                             size.height());
}

void FilePane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::ink());
    if (_strip->isVisible()) {
        // The scroll area and its content have their own fill turned off, so this colour shows
        // behind the tabs.
        painter.fillRect(QRect(0, 0, width(), stripHeight), Palette::panelLift());
    }
}

void FilePane::resizeEvent(QResizeEvent *event)
{
    StoreView::resizeEvent(event);
    _dropLayer->setGeometry(rect());
}

// Takes the presses that no child has used and focuses the group by focusing its active file. A
// group without an active file stays as it is.
void FilePane::mousePressEvent(QMouseEvent *event)
{
    const std::optional<QString> path = store().activeFor(_groupId);
    if (event->button() == Qt::LeftButton && path) {
        store().focusFile(*path, _groupId);
    }
    event->accept();
}

void FilePane::beginTabDrag()
{
    _dropLayer->setGeometry(rect());
    _dropLayer->show();
    // Raised at each drag so that it lies above all the other children.
    _dropLayer->raise();
}

void FilePane::endTabDrag()
{
    // A cancelled drag may end without a leave event here, so the marks are cleared in any case.
    _dragLeave();
    _dropLayer->hide();
}

SplitEdge FilePane::_hit(QPointF point) const
{
    return TabDropGeometry::edgeAt(point, QSizeF(size()));
}

bool FilePane::_accepts(const TabDrag &drag) const
{
    // A pane without tabs takes no drop, and neither does any pane once the dragged file has been
    // closed.
    return !_tabs.empty() && isOpenDocument(store(), drag.path);
}

// Mapping through the parents takes the strip's scroll offset into account, so the result is where
// the child now appears in the pane.
QRectF FilePane::_rectIn(const QWidget *child) const
{
    return QRectF(QRect(child->mapTo(this, QPoint(0, 0)), child->size()));
}

EditorTab *FilePane::_tabAt(QPointF point) const
{
    if (!_strip->isVisible() || point.y() >= stripHeight) {
        return nullptr;
    }
    for (const auto &[path, shown] : _tabs) {
        if (shown && shown->isVisible() && _rectIn(shown).contains(point)) {
            return shown;
        }
    }
    return nullptr;
}

bool FilePane::_overTail(QPointF point) const
{
    if (!_strip->isVisible() || point.y() >= stripHeight) {
        return false;
    }
    QRectF box = _rectIn(_tail);
    // Stretched to the full height of the strip, so the pointer need not be level with the 30 px
    // tail.
    box.setTop(0);
    box.setBottom(stripHeight);
    return box.contains(point);
}

// Updates the marks for a drag at this point and returns whether the pane takes it. It is taken
// anywhere in the pane, even where dropping would change nothing.
bool FilePane::_dragOver(QPointF point, const TabDrag &drag)
{
    if (!_accepts(drag)) {
        return false;
    }
    EditorTab *over = _tabAt(point);
    if (over != nullptr && !over->accepts(drag)) {
        // A tab that refuses, such as the dragged one itself, counts as no tab, and the search
        // goes on with the tail and the edges.
        over = nullptr;
    }
    for (const auto &[path, shown] : _tabs) {
        if (shown && shown != over) {
            shown->leaveDrag();
        }
    }
    const bool tail = over == nullptr && _overTail(point) && _tail->accepts(drag);
    _tail->setDropHover(tail);
    std::optional<SplitEdge> edge;
    if (over != nullptr) {
        // The tab expects x from its own left edge: 250 in the pane over a tab that starts at 200
        // becomes 50.
        over->hoverDrag(point.x() - _rectIn(over).left());
    } else if (!tail) {
        edge = _hit(point);
    }
    // Empty over a tab or the tail, so an insertion mark and an edge preview are not shown
    // together.
    _hoverEdge = edge;
    _dropLayer->update();
    return true;
}

void FilePane::_dragLeave()
{
    for (const auto &[path, shown] : _tabs) {
        if (shown) {
            shown->leaveDrag();
        }
    }
    _tail->setDropHover(false);
    _hoverEdge.reset();
    _dropLayer->update();
}

// Repeats the choice made by _dragOver(), so the tab lands where the marks were; a change to one
// belongs in the other. Returns false only if the drag is refused.
bool FilePane::_drop(QPointF point, const TabDrag &drag)
{
    if (!_accepts(drag)) {
        return false;
    }
    EditorTab *over = _tabAt(point);
    if (over != nullptr && !over->accepts(drag)) {
        over = nullptr;
    }
    const bool tail = over == nullptr && _overTail(point) && _tail->accepts(drag);
    // Everything the drop needs is worked out before _dragLeave(), which narrows the tail and
    // clears the hover, and before the store call, which may rebuild the strip.
    const int overIndex = over != nullptr ? over->dropIndex(point.x() - _rectIn(over).left()) : 0;
    const SplitEdge edge = _hit(point);
    const QString group = _groupId;
    const int tabCount = static_cast<int>(_tabs.size());
    Store &state = store();
    _dragLeave();
    if (over != nullptr) {
        state.placeTab(drag.path, group, overIndex, drag.fromGroup);
    } else if (tail) {
        _tail->drop(drag);
    } else if (edge == SplitEdge::body) {
        // A tab dropped on the middle of its own group stays in its place, yet the drop counts as
        // taken. One from another group goes to the end.
        if (drag.fromGroup != group) {
            state.placeTab(drag.path, group, tabCount, drag.fromGroup);
        }
    } else {
        state.splitByDrop(drag.path,
                          group,
                          TabDropGeometry::after(edge),
                          drag.fromGroup,
                          TabDropGeometry::vertical(edge));
    }
    return true;
}

// Uses the pane's coordinates, which fit the drop layer because it covers the pane exactly.
void FilePane::_paintDropMarks(QPainter &painter) const
{
    for (const auto &[path, shown] : _tabs) {
        if (!shown || !shown->dropHover()) {
            continue;
        }
        const QRectF box = _rectIn(shown);
        const double gapMiddle = tabSpacing / 2.0;
        // The mark lies in the middle of the gap beside the tab. After one tab and before the next
        // is thus the same place on screen.
        const double x = shown->dropAfter() ? box.right() + gapMiddle : box.left() - gapMiddle;
        painter.fillRect(QRectF(x - insertWidth / 2.0,
                                box.center().y() - insertHeight / 2.0,
                                insertWidth,
                                insertHeight),
                         Palette::copper());
    }
    // The middle of the pane gets no preview, since a drop there splits nothing.
    if (_hoverEdge && *_hoverEdge != SplitEdge::body) {
        QColor ghost = Palette::copper();
        ghost.setAlphaF(ghostOpacity);
        painter.fillRect(TabDropGeometry::ghostRect(*_hoverEdge, QSizeF(size())), ghost);
    }
}

} // namespace hv
