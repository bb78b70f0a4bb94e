#pragma once

#include "widgets/files/run_console.h"
#include "widgets/files/split_geometry.h"
#include "widgets/store_view.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <map>

class QVBoxLayout;

namespace hv {

class DockGutter;
class FilePane;
class SplitButtons;
class StageHead;

// The editor's canvas: one file pane per leaf of the store's editor layout whose group exists,
// and a gutter between the two halves of every split. Panes and gutters are children of the
// canvas only and are moved, never re-parented, when the layout changes; a pane stays with its
// group for as long as the group is shown.
//
// Each split draws its own fractions: a gutter drag moves them here only, and the share reaches
// the store once, when the drag ends. A split takes the store's share over only when that share
// moved since the split last saw it.
class EditorPanes final : public StoreView
{
    Q_OBJECT
public:
    explicit EditorPanes(Store &store, QWidget *parent = nullptr);
    ~EditorPanes() override;

    // The pane of a group, or null.
    [[nodiscard]] FilePane *pane(const QString &groupId) const;
    [[nodiscard]] QList<FilePane *> panes() const;
    // The gutter of a split, or null.
    [[nodiscard]] DockGutter *gutter(const QString &branchId) const;
    // The fractions a split draws now, or none for a branch that is not shown.
    [[nodiscard]] QList<double> fractions(const QString &branchId) const;

protected:
    void refresh() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct SplitState
    {
        QList<double> given; // the fractions of the store's share when last seen
        QList<double> drawn;
        bool dragging = false;
        double space = 0; // of the last layout pass
    };

    void _syncSplits(const SplitNodePtr &root);
    void _nudge(const QString &branchId, double delta);
    void _commit(const QString &branchId);
    void _place();

    std::map<QString, QPointer<FilePane>> _panes;
    std::map<QString, QPointer<DockGutter>> _gutters;
    std::map<QString, SplitState> _splits;
    // Where the layout's leaves lie, for the empty areas of missing groups.
    QList<SplitGeometry::Leaf> _missing;
};

// The editor stage of the centre: the head "Редактор" with the split chips while a document is
// active, the editor's canvas (or, while no file is open, a few words on how to open files),
// and, while the store shows it, the run console below.
class EditorStage final : public StoreView
{
    Q_OBJECT
public:
    static constexpr int emptyWidth = 380;
    static constexpr double emptyMark = 22;
    static constexpr int emptyMarkGap = 18;
    static constexpr double emptyTitleSize = 20;
    static constexpr double emptyTitleSpacing = -0.2;
    static constexpr int emptyTitleGap = 8;
    static constexpr double emptyTextSize = 13;
    static constexpr double emptyTextLineHeight = 1.5;

    explicit EditorStage(Store &store, QWidget *parent = nullptr);

    [[nodiscard]] EditorPanes &canvas() const { return *_canvas; }
    [[nodiscard]] SplitButtons &splitButtons() const { return *_splitButtons; }
    [[nodiscard]] QWidget &emptyEditor() const { return *_empty; }
    // The run console, while it is shown.
    [[nodiscard]] RunConsole *console() const { return _console.data(); }
    [[nodiscard]] static QString emptyText();

protected:
    void refresh() override;

private:
    StageHead *_head;
    SplitButtons *_splitButtons;
    EditorPanes *_canvas;
    QWidget *_empty;
    QWidget *_consoleLine;
    QPointer<RunConsole> _console;
    QVBoxLayout *_column;
};

} // namespace hv
