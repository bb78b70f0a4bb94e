#pragma once

#include "state/editor_split.h"
#include "widgets/store_view.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <map>
#include <utility>

namespace hv {

class FilePane;

// Where each leaf of a split tree lies in `area`: a branch gives its first child its share of
// the space left after a `gap` between the halves (side by side, or stacked when vertical). In
// the order of the tree's leaves.
[[nodiscard]] QList<std::pair<QString, QRectF>> splitLeafRects(const SplitNodePtr &node,
                                                               const QRectF &area,
                                                               double gap);

// The editor's canvas: one file pane per leaf of the store's editor layout whose group exists,
// each placed where its leaf lies. The panes are children of the canvas only and are moved,
// never re-parented, when the layout changes; a pane stays with its group for as long as the
// group is shown.
class EditorPanes final : public StoreView
{
    Q_OBJECT
public:
    static constexpr double gap = 6;

    explicit EditorPanes(Store &store, QWidget *parent = nullptr);

    // The pane of a group, or null.
    [[nodiscard]] FilePane *pane(const QString &groupId) const;
    [[nodiscard]] QList<FilePane *> panes() const;

protected:
    void refresh() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _place();

    std::map<QString, QPointer<FilePane>> _panes;
};

// The editor stage of the centre: the head "Редактор" and, below it, the editor's canvas, or a
// line saying how to open files while none is open.
class EditorStage final : public StoreView
{
    Q_OBJECT
public:
    explicit EditorStage(Store &store, QWidget *parent = nullptr);

    [[nodiscard]] EditorPanes &canvas() const { return *_canvas; }
    [[nodiscard]] static QString emptyText();

protected:
    void refresh() override;

private:
    EditorPanes *_canvas;
    QWidget *_empty;
};

} // namespace hv
