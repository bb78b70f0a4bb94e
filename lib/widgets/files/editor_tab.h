#pragma once

#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"
#include "widgets/files/tab_drag.h"

#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace hv {

class Store;

// One editor tab: the file's glyph, its name, a dot while it has unsaved edits and the close
// control. A click selects it (Store::focusFile), the close control closes it without selecting
// (Store::closeTab). A press that moves drags it as a TabDrag; while it is dragged the tab is
// drawn faded and a copy follows the pointer by its top-left corner. The tab is also a drop
// target for other tabs (the file pane that holds it asks it): it refuses itself, and places a
// dropped tab before or after itself by the half the pointer is over. Its tooltip comes after
// the pointer rests 700 ms.
class EditorTab final : public Pressable
{
    Q_OBJECT
public:
    static constexpr int tabHeight = 30;
    static constexpr int leftInset = 10;
    static constexpr int rightInset = 4;
    static constexpr double glyphSize = 13;
    static constexpr int glyphGap = 8;
    static constexpr double labelSize = 12;
    static constexpr int dirtyGap = 8;
    static constexpr double dirtyDiameter = 5;
    static constexpr int closeGap = 4;
    static constexpr int closeSide = 22;
    static constexpr double closeGlyphSize = 13;
    static constexpr double radius = 8;
    static constexpr double draggedOpacity = 0.35;
    static constexpr double ghostOpacity = 0.92;
    static constexpr std::chrono::milliseconds tooltipDelay{700};

    EditorTab(Store &store, QString groupId, QString path, QWidget *parent = nullptr);

    // The inputs a rebuild changes.
    void setIndex(int index) { _index = index; }
    void setDirty(bool dirty);
    void setActiveTab(bool active);

    [[nodiscard]] const QString &groupId() const { return _groupId; }
    [[nodiscard]] const QString &path() const { return _path; }
    [[nodiscard]] int index() const { return _index; }
    [[nodiscard]] QString label() const;
    [[nodiscard]] bool dirty() const { return _dirty; }
    [[nodiscard]] bool activeTab() const { return _active; }
    [[nodiscard]] bool dragging() const { return _dragging; }
    [[nodiscard]] Pressable &closeControl() const { return *_close; }
    [[nodiscard]] TabDrag payload() const { return {_groupId, _path}; }
    [[nodiscard]] static QString tooltipText();
    // The last segment of a path, split at "/" and "\".
    [[nodiscard]] static QString labelFor(const QString &path);

    // As a drop target: whether it takes `drag`, the hover state a drag over it at `x` (its own
    // coordinates) leaves, and the index a drop at `x` places the tab at.
    [[nodiscard]] bool accepts(const TabDrag &drag) const;
    void hoverDrag(double x);
    void leaveDrag();
    [[nodiscard]] bool dropHover() const { return _dropHover; }
    [[nodiscard]] bool dropAfter() const { return _dropAfter; }
    [[nodiscard]] int dropIndex(double x) const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Look { rest, active, hover, down };

    [[nodiscard]] Look _look() const;
    [[nodiscard]] QColor _fillOf(int look) const;
    void _startDrag();
    void _showTooltip();

    Store &_store;
    QString _groupId;
    QString _path;
    int _index = 0;
    bool _dirty = false;
    bool _active = false;
    bool _dragging = false;
    bool _dropHover = false;
    bool _dropAfter = false;
    std::optional<QPoint> _pressAt;
    Pressable *_close;
    StateFade _fade;
    QTimer _tooltip;
};

// The stretch after the last tab of a strip: a drop target that places a tab last, its own too.
// 8 px wide, 18 px with a centred copper bar while a drag it takes hovers it.
class TabTail final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int restWidth = 8;
    static constexpr int hoverWidth = 18;
    static constexpr int barWidth = 2;
    static constexpr int barHeight = 30;

    TabTail(Store &store, QString groupId, QWidget *parent = nullptr);

    void setTabCount(int count) { _tabCount = count; }
    [[nodiscard]] int tabCount() const { return _tabCount; }
    [[nodiscard]] bool accepts(const TabDrag &drag) const;
    void setDropHover(bool hover);
    [[nodiscard]] bool dropHover() const { return _dropHover; }
    // Store::placeTab at the end of this strip.
    void drop(const TabDrag &drag);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Store &_store;
    QString _groupId;
    int _tabCount = 0;
    bool _dropHover = false;
};

// Whether some open document has `path`: a stale drag (its document closed) is refused.
[[nodiscard]] bool isOpenDocument(const Store &store, const QString &path);

} // namespace hv
