#pragma once

#include "widgets/files/tab_drag.h"
#include "widgets/store_view.h"

#include <QPointer>
#include <QString>

#include <map>
#include <optional>

class QHBoxLayout;
class QScrollArea;

namespace hv {

class BrowserBar;
class EditorTab;
class MonacoHost;
class TabTail;

// The pane of one editor group: its tab strip (42 px on panelLift, scrolling sideways), a line
// that is copper while the group has the focus, and the code editor of the group's active tab
// with the browser bar floated over an HTML page. A group without tabs shows nothing.
//
// While any tab of the window is dragged, every pane lays a drop layer over itself. A dragged
// tab is taken first by the tab under the pointer (before or after it), or by the strip's tail
// (last); else by the pane: its side, top and bottom bands split the pane and put the tab into
// the new half, its body moves the tab here from another group.
class FilePane final : public StoreView
{
    Q_OBJECT
public:
    static constexpr int stripHeight = 42;
    static constexpr int stripLead = 8;
    static constexpr int tabSpacing = 8;
    static constexpr double focusLineOpacity = 0.45;
    static constexpr double ghostOpacity = 0.22;
    static constexpr int insertWidth = 2;
    static constexpr int insertHeight = 30;
    static constexpr int barInset = 20;

    FilePane(Store &store, QString groupId, QWidget *parent = nullptr);

    [[nodiscard]] const QString &groupId() const { return _groupId; }
    // Whether the editor is what the centre shows (and the settings are closed).
    void setLive(bool live);
    [[nodiscard]] bool live() const { return _live; }

    // The tab of `path` in the strip, or null.
    [[nodiscard]] EditorTab *tab(const QString &path) const;
    [[nodiscard]] QList<EditorTab *> tabs() const;
    [[nodiscard]] TabTail &tail() const { return *_tail; }
    [[nodiscard]] MonacoHost &host() const { return *_host; }
    [[nodiscard]] BrowserBar &browserBar() const { return *_browserBar; }
    [[nodiscard]] QWidget &dropLayer() const;
    // The edge band under a hovering drag, when the pane itself (not a tab) has it.
    [[nodiscard]] std::optional<SplitEdge> hoverEdge() const { return _hoverEdge; }

    // A tab drag of the window begins or ends: the drop layer is laid over the pane or taken
    // away.
    void beginTabDrag();
    void endTabDrag();

protected:
    void refresh() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    class Body;
    class DropLayer;
    class FocusLine;

    // The zone of the pane under `point` (the pane's coordinates).
    [[nodiscard]] SplitEdge _hit(QPointF point) const;
    [[nodiscard]] bool _accepts(const TabDrag &drag) const;
    [[nodiscard]] EditorTab *_tabAt(QPointF point) const;
    [[nodiscard]] bool _overTail(QPointF point) const;
    [[nodiscard]] QRectF _rectIn(const QWidget *child) const;
    // A drag moves over the pane, leaves it, or is dropped on it.
    bool _dragOver(QPointF point, const TabDrag &drag);
    void _dragLeave();
    bool _drop(QPointF point, const TabDrag &drag);
    void _paintDropMarks(QPainter &painter) const;
    void _placeBar();

    QString _groupId;
    bool _live = false;
    QScrollArea *_strip;
    QWidget *_stripContent;
    QHBoxLayout *_stripRow;
    std::map<QString, QPointer<EditorTab>> _tabs;
    TabTail *_tail;
    FocusLine *_focusLine;
    Body *_body;
    MonacoHost *_host;
    BrowserBar *_browserBar;
    DropLayer *_dropLayer;
    std::optional<SplitEdge> _hoverEdge;
};

} // namespace hv
