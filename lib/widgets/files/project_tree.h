#pragma once

#include "project/project_scanner.h"
#include "project/workspace.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace hv {

class BusyMark;
class Store;

// One painted line of the projects pane: a project, a file or folder of the open project's
// tree, or the tree's one line of state ("Читаю файлы…", "В папке пока нет файлов.").
struct TreeRow
{
    enum class Kind { project, node, reading, empty };

    Kind kind = Kind::node;
    int depth = 0;
    QString label;
    // The project's absolute folder, or the node's relative path.
    QString path;
    bool folder = false;
    bool expanded = false;
    // The row is drawn highlighted, and its lead and label emphasised.
    bool selected = false;
    bool emphasised = false;
    // A busy mark follows the label.
    bool busy = false;

    friend bool operator==(const TreeRow &, const TreeRow &) = default;
};

// What the projects pane shows of the workspace, as the lines it paints.
struct TreeRowsInput
{
    const QList<ProjectItem> &projects;
    const std::vector<FileNode> &tree;
    const std::optional<QString> &selectedPath;
    const QSet<QString> &expandedFolders;
    bool indexing = false;
};

// The project rows with the open project's tree under its row while that row is expanded, and
// the children of every expanded folder under it. Only what is shown is visited, so a large
// project with its folders folded costs as many rows as it has top-level entries.
[[nodiscard]] QList<TreeRow> treeRows(const TreeRowsInput &input);

// The projects and the file tree as one list painted on demand: only the rows in view are
// drawn, however many there are. A click on a project row is Store::clickProject, on a file or
// folder row Store::clickTreeNode. Rows are 28 px high, 1 px apart and 4 px from the sides.
class ProjectTree final : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 28;
    static constexpr int rowGap = 1;
    static constexpr int sideInset = 4;
    static constexpr int depthStep = 14;
    static constexpr int contentInset = 6;
    static constexpr int rightInset = 8;
    static constexpr int caretSlot = 12;
    static constexpr int caretGap = 6;
    static constexpr int labelGap = 8;
    static constexpr int markGap = 6;
    static constexpr int stateIndent = 36;
    static constexpr double radius = 8;
    static constexpr double labelSize = 13;
    static constexpr double labelLineHeight = 1.15;
    static constexpr QRgb darkSelection = 0xFF252A32;

    explicit ProjectTree(Store &store, QWidget *parent = nullptr);

    // Re-reads the workspace; repaints only when the rows changed.
    void setRows(QList<TreeRow> rows);
    [[nodiscard]] const QList<TreeRow> &rows() const { return _rows; }
    // The row's box in the viewport's coordinates, as it is scrolled now.
    [[nodiscard]] QRect rowRect(int index) const;
    // The row under a point of the viewport, or -1.
    [[nodiscard]] int rowAt(QPoint point) const;
    // Where a row's busy mark sits in the viewport when the row is `box`: after the label of a
    // busy project row, in the slot before the text of the reading line; none for other rows.
    [[nodiscard]] static std::optional<QRect> busyMarkBox(const TreeRow &row, const QRect &box);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _paintRow(QPainter &painter, const TreeRow &row, const QRect &box, int index) const;
    void _click(const TreeRow &row);
    void _setHover(int index);
    void _updateScroll();
    void _placeBusyMark();
    [[nodiscard]] static bool _pressable(const TreeRow &row);

    Store &_store;
    QList<TreeRow> _rows;
    int _hover = -1;
    int _pressed = -1;
    BusyMark *_busy;
    BusyMark *_readingBusy;
};

} // namespace hv
