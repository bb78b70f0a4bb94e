/*
 * Turns the workspace into a flat list of rows and paints that list with its own scrolling, hover
 * and clicks. treeRows() does the flattening without any widget, and setRows() takes the result
 * and brings the scroll range, the busy marks and the picture in line with it. Painting, hit
 * testing and scrolling all rest on one fixed row pitch, so a row's place follows from its index
 * alone. Mouse handling keeps two indices into the rows, hovered and pressed, and a completed
 * click goes to the store, not to the rows themselves.
 */
#include "widgets/files/project_tree.h"

#include "core/detached.h"
#include "state/store.h"
#include "widgets/controls/busy_mark.h"
#include "widgets/controls/glyphs.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <utility>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The distance between the tops of two rows, 28 + 1 = 29 px. rowRect(), rowAt(), the painted range
// and the scroll range must all use it, or clicks and drawing drift apart.
constexpr int rowPitch = ProjectTree::rowHeight + ProjectTree::rowGap;
constexpr double busyDiameter = 7;
constexpr int readingGap = 8;
constexpr double folderSize = 16;
constexpr double fileSize = 15;

// Appends the nodes in display order, each parent directly before its children. A folded folder is
// not entered, so the recursion goes only as deep as the expanded folders nest.
void _appendNodes(QList<TreeRow> &rows,
                  const std::vector<FileNode> &nodes,
                  int depth,
                  const TreeRowsInput &input)
{
    for (const FileNode &node : nodes) {
        TreeRow row;
        row.kind = TreeRow::Kind::node;
        row.depth = depth;
        row.label = node.name;
        row.path = node.relPath;
        row.folder = node.isDir;
        // A file stays unexpanded even if its path is in the set.
        row.expanded = node.isDir && input.expandedFolders.contains(node.relPath);
        row.selected = input.selectedPath && *input.selectedPath == node.relPath;
        row.emphasised = row.selected;
        rows.append(row);
        if (row.expanded) {
            _appendNodes(rows, node.children, depth + 1, input);
        }
    }
}

// Finds a node by walking down the one branch its path names. Once a folder matches as a prefix
// its siblings are not tried, which relies on children carrying their parent's path. The result
// points into the given vector and is valid only while that is unchanged.
const FileNode *_findNode(const std::vector<FileNode> &nodes, const QString &relPath)
{
    for (const FileNode &node : nodes) {
        if (node.relPath == relPath) {
            return &node;
        }
        // The added slash keeps the folder "src" from matching "src2/a.md".
        if (node.isDir && relPath.startsWith(node.relPath + u'/')) {
            return _findNode(node.children, relPath);
        }
    }
    return nullptr;
}

} // namespace

QList<TreeRow> treeRows(const TreeRowsInput &input)
{
    QList<TreeRow> rows;
    // A selected file takes the highlight away from its project, so the two are not both drawn as
    // selected.
    const bool fileSelected = input.selectedPath.has_value();
    // Each expanded project gets the same input tree under it, so the input should have at most
    // one project expanded.
    for (const ProjectItem &item : input.projects) {
        TreeRow row;
        row.kind = TreeRow::Kind::project;
        row.label = item.name;
        row.path = item.path;
        row.folder = true;
        row.expanded = item.expanded;
        row.selected = item.selected && !fileSelected;
        row.emphasised = row.selected || item.expanded;
        row.busy = input.indexing && item.selected;
        rows.append(row);
        if (!item.expanded) {
            continue;
        }
        // The reading line appears only while there is nothing to show; when indexing runs with a
        // tree already present, the tree stays visible.
        if (input.indexing && input.tree.empty()) {
            rows.append(
                TreeRow{TreeRow::Kind::reading, 1, u"Читаю файлы…"_s, {}, false, false, false});
        } else if (!input.tree.empty()) {
            _appendNodes(rows, input.tree, 1, input);
        } else {
            rows.append(TreeRow{
                TreeRow::Kind::empty, 1, u"В папке пока нет файлов."_s, {}, false, false, false});
        }
    }
    return rows;
}

ProjectTree::ProjectTree(Store &store, QWidget *parent)
    : QAbstractScrollArea(parent)
    , _store(store)
    , _busy(new BusyMark(busyDiameter, viewport()))
    , _readingBusy(new BusyMark(busyDiameter, viewport()))
{
    setObjectName(u"ProjectTree"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, moves arrive only while a button is held and the hover would not follow
    // the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(rowPitch);
    _busy->hide();
    _readingBusy->hide();
}

void ProjectTree::setRows(QList<TreeRow> rows)
{
    // Equal rows leave everything alone, including a press in progress.
    if (rows == _rows) {
        return;
    }
    _rows = std::move(rows);
    // The index may now mean another row, so a press begun on the old rows ends without a click.
    _pressed = -1;
    if (_hover >= _rows.size()) {
        _hover = -1;
    }
    // The range comes first: shrinking it can pull the scroll value back, and the marks are placed
    // from that value.
    _updateScroll();
    _placeBusyMark();
    viewport()->update();
}

QRect ProjectTree::rowRect(int index) const
{
    // Row 3 with the list scrolled by 20 has its top at 3 * 29 - 20 = 67.
    const int top = index * rowPitch - verticalScrollBar()->value();
    return {sideInset, top, viewport()->width() - 2 * sideInset, rowHeight};
}

int ProjectTree::rowAt(QPoint point) const
{
    const int y = point.y() + verticalScrollBar()->value();
    // Negative positions are refused before the division, which rounds towards zero and would turn
    // -5 into row 0.
    if (y < 0 || point.x() < sideInset || point.x() >= viewport()->width() - sideInset) {
        return -1;
    }
    const int index = y / rowPitch;
    // The gap below a row belongs to no row: y = 56 is 27 px into row 1 and hits it, y = 57 is 28
    // px in and misses.
    if (index >= _rows.size() || y - index * rowPitch >= rowHeight) {
        return -1;
    }
    return index;
}

bool ProjectTree::_pressable(const TreeRow &row)
{
    return row.kind == TreeRow::Kind::project || row.kind == TreeRow::Kind::node;
}

void ProjectTree::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect exposed = event->rect();
    // Only rows touching the exposed area are drawn. An exposed top of 40 with a scroll of 20
    // starts at 60 / 29 = row 2.
    const int first = qMax(0, (exposed.top() + verticalScrollBar()->value()) / rowPitch);
    // With no rows this is -1 and the loop does not run.
    const int last = qMin(static_cast<int>(_rows.size()) - 1,
                          (exposed.bottom() + verticalScrollBar()->value()) / rowPitch);
    for (int index = first; index <= last; ++index) {
        _paintRow(painter, _rows.at(index), rowRect(index), index);
    }
}

void ProjectTree::_paintRow(QPainter &painter, const TreeRow &row, const QRect &box, int index) const
{
    const double left = box.left() + contentInset + row.depth * depthStep;
    if (row.kind == TreeRow::Kind::reading || row.kind == TreeRow::Kind::empty) {
        // State lines are measured from the viewport's left edge, not from the row's box: the
        // empty text starts at 36, the reading text at 36 + 7 + 8 = 51 to leave room for its mark.
        const double textLeft = stateIndent
                                + (row.kind == TreeRow::Kind::reading ? busyDiameter + readingGap
                                                                      : 0);
        Type::meta().drawLine(painter,
                              QRectF(textLeft, box.top(), box.right() - textLeft, box.height()),
                              row.label,
                              Qt::AlignLeft);
        return;
    }

    QColor fill;
    // The press fill shows only while the pointer is still on the pressed row, so dragging off it
    // shows that the click is given up. Selection outranks hover, so a selected row does not
    // change under the pointer.
    if (index == _pressed && index == _hover) {
        fill = Palette::press();
    } else if (row.selected) {
        fill = Palette::isLight() ? Palette::panelLift() : QColor::fromRgba(darkSelection);
    } else if (index == _hover) {
        fill = Palette::hover();
    }
    if (fill.isValid()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(box), radius, radius);
        painter.fillPath(path, fill);
    }

    double x = left;
    const QRectF caretBox(x, box.top(), caretSlot, box.height());
    if (row.folder) {
        treeCaret(row.expanded, Tint::of(Tint::Role::mute)).draw(painter, caretBox, Palette::mute());
    }
    // Files leave the caret slot empty but keep its width, so icons of the same depth line up.
    x += caretSlot + caretGap;
    if (row.folder) {
        const Glyph glyph = folderGlyph(folderSize, true);
        glyph.draw(painter, QRectF(x, box.top(), folderSize, box.height()), Palette::folder());
        x += folderSize;
    } else {
        const QColor colour = row.emphasised ? Palette::mist() : Palette::mute();
        fileGlyph(fileSize, FileKind::file)
            .draw(painter, QRectF(x, box.top(), fileSize, box.height()), colour);
        x += fileSize;
    }
    x += labelGap;

    TextStyle style = Type::row()
                          .withSize(labelSize)
                          .withLineHeight(labelLineHeight)
                          .withWeight(row.selected ? 500 : 400)
                          .withColor(row.selected ? Palette::ivory() : Palette::mist());
    // QRect::right() is the last pixel inside the box, hence the + 1.
    double right = box.right() + 1 - rightInset;
    if (row.busy) {
        right -= busyDiameter + markGap;
    }
    // The 1 px of slack covers rounding of the measured text. In a deeply nested row the space
    // left can be negative, and the width is then taken as 0 below.
    const double labelWidth = qMin(style.advance(row.label) + 1, right - x);
    style.drawLine(painter,
                   QRectF(x, box.top(), qMax(0.0, labelWidth), box.height()),
                   row.label,
                   Qt::AlignLeft);
}

// Repeats the horizontal arithmetic of _paintRow(), so a change to the insets, sizes or label
// weight there must be made here too, or the mark parts from its label.
std::optional<QRect> ProjectTree::busyMarkBox(const TreeRow &row, const QRect &box)
{
    double x = 0;
    if (row.kind == TreeRow::Kind::reading) {
        // The slot before "Читаю файлы…": the mark, then the gap to the text.
        x = stateIndent;
    } else if (row.busy) {
        TextStyle style = Type::row().withSize(labelSize).withWeight(row.selected ? 500 : 400);
        x = box.left() + contentInset + row.depth * depthStep + caretSlot + caretGap + folderSize
            + labelGap;
        // In a 240 px viewport a top-level label starts at x = 52 and may take 236 - 8 - 7 - 6 -
        // 52 = 163 px. A label of 100 puts the mark at 52 + 101 + 6 = 159; a long one stops it at
        // 221, so it ends at 228.
        const double limit = box.right() + 1 - rightInset - busyDiameter - markGap - x;
        x += qMin(style.advance(row.label) + 1, limit) + markGap;
    } else {
        return std::nullopt;
    }
    return QRect(qRound(x),
                 box.top() + (rowHeight - qRound(busyDiameter)) / 2,
                 qRound(busyDiameter),
                 qRound(busyDiameter));
}

// The marks are widgets, not part of the painted row, so they have to be moved after every change
// of rows, size or scroll position.
void ProjectTree::_placeBusyMark()
{
    // The project row and the reading line under it each have their own mark.
    bool projectMarked = false;
    bool readingMarked = false;
    for (int index = 0; index < _rows.size(); ++index) {
        const TreeRow &row = _rows.at(index);
        const bool reading = row.kind == TreeRow::Kind::reading;
        // The first row of each sort wins, since there is one mark widget for it.
        if (reading ? readingMarked : projectMarked) {
            continue;
        }
        const std::optional<QRect> mark = busyMarkBox(row, rowRect(index));
        if (!mark) {
            continue;
        }
        BusyMark *placed = reading ? _readingBusy : _busy;
        placed->setGeometry(*mark);
        placed->show();
        if (reading) {
            readingMarked = true;
        } else {
            projectMarked = true;
        }
    }
    // A mark that found no row in this pass is hidden here.
    _busy->setVisible(projectMarked);
    _readingBusy->setVisible(readingMarked);
}

void ProjectTree::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    _updateScroll();
    _placeBusyMark();
}

void ProjectTree::scrollContentsBy(int, int)
{
    _placeBusyMark();
    viewport()->update();
}

void ProjectTree::_updateScroll()
{
    const int content = static_cast<int>(_rows.size()) * rowPitch;
    verticalScrollBar()->setPageStep(viewport()->height());
    // 100 rows make 2900 px, so a viewport of 600 scrolls from 0 to 2300. A list that fits gets an
    // empty range.
    verticalScrollBar()->setRange(0, qMax(0, content - viewport()->height()));
}

bool ProjectTree::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave) {
        _setHover(-1);
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ProjectTree::_setHover(int index)
{
    if (index == _hover) {
        return;
    }
    _hover = index;
    // State lines can be hovered but keep the arrow cursor, as they do not react to a click.
    const bool live = index >= 0 && _pressable(_rows.at(index));
    viewport()->setCursor(live ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
}

void ProjectTree::mousePressEvent(QMouseEvent *event)
{
    const int index = rowAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || index < 0 || !_pressable(_rows.at(index))) {
        event->ignore();
        return;
    }
    event->accept();
    _pressed = index;
    // The press fill needs the pressed and hovered rows to be the same, and a press may come with
    // no move before it.
    _setHover(index);
    viewport()->update();
}

void ProjectTree::mouseMoveEvent(QMouseEvent *event)
{
    _setHover(rowAt(event->position().toPoint()));
    event->accept();
}

void ProjectTree::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // The press is cleared whether or not it becomes a click, and before _click(), which may
    // replace the rows.
    const int pressed = std::exchange(_pressed, -1);
    viewport()->update();
    if (pressed >= 0 && pressed == rowAt(event->position().toPoint())) {
        // The click may change the rows; the row is copied first.
        const TreeRow row = _rows.at(pressed);
        _click(row);
    }
}

void ProjectTree::_click(const TreeRow &row)
{
    if (row.kind == TreeRow::Kind::project) {
        runDetached(_store.clickProject(row.path), u"Opening a project failed:"_s);
        return;
    }
    // The row holds only a path, so the node is looked up in the current tree; if it has gone, the
    // click does nothing.
    if (const FileNode *node = _findNode(_store.workspace().tree(), row.path)) {
        // The copy stays valid whatever the store does to its tree during the call.
        const FileNode copy = *node;
        _store.clickTreeNode(copy);
    }
}

} // namespace hv
