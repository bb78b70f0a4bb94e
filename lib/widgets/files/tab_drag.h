#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QMimeData;

namespace hv {

// The payload of a dragged editor tab: the group whose strip it left and its document.
struct TabDrag
{
    QString fromGroup;
    QString path;

    static constexpr const char *mimeType = "application/x-halvetor-tab";

    // The drag's data, carrying the payload under its own type only.
    [[nodiscard]] QMimeData *toMimeData() const;
    // The payload of a drag, or nothing when it carries none (a file from the desktop, text).
    [[nodiscard]] static std::optional<TabDrag> from(const QMimeData *data);

    friend bool operator==(const TabDrag &, const TabDrag &) = default;
};

// Where on a file pane a tab is dropped.
enum class SplitEdge { left, right, top, bottom, body };

// The geometry of the drop targets of a file pane, in the pane's own coordinates.
struct TabDropGeometry final
{
    TabDropGeometry() = delete;

    // The side bands and the bottom band are this wide; the top band is this high, just under
    // the tab strip.
    static constexpr double band = 36;
    static constexpr double stripHeight = 42;
    // The drop preview of an edge is this thick.
    static constexpr double ghostThickness = 64;

    // The zone under `point` of a pane of `size`: left and right bands first (so the corners
    // are theirs), then the band under the strip, then the bottom; a pane without a size is all
    // body.
    [[nodiscard]] static SplitEdge edgeAt(QPointF point, QSizeF size);
    // The strip that previews a drop on `edge`; empty for the body.
    [[nodiscard]] static QRectF ghostRect(SplitEdge edge, QSizeF size);
    // The tab index a drop at `x` (in the tab's coordinates) over the tab at `index`, `width`
    // wide, places the dragged tab at: after the tab past its middle.
    [[nodiscard]] static int placeIndex(int index, double x, double width);
    // Whether a drop on `edge` puts the new group after this one, and whether the halves stack.
    [[nodiscard]] static bool after(SplitEdge edge)
    {
        return edge == SplitEdge::right || edge == SplitEdge::bottom;
    }
    [[nodiscard]] static bool vertical(SplitEdge edge)
    {
        return edge == SplitEdge::top || edge == SplitEdge::bottom;
    }
};

} // namespace hv
