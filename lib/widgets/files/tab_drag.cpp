/*
 * Carries a dragged tab as JSON inside mime data and works out where a drop lands. toMimeData()
 * and from() are a pair and have to agree on the format name and both keys. The geometry functions
 * turn a pointer position into an edge, an edge into its ghost rectangle, and a position on a tab
 * into an insertion index.
 */
#include "widgets/files/tab_drag.h"

#include "core/json.h"

#include <QMimeData>

using namespace Qt::StringLiterals;

namespace hv {

QMimeData *TabDrag::toMimeData() const
{
    // Has no parent, so it belongs to the caller.
    auto *data = new QMimeData;
    const Json payload{{"fromGroup", fromGroup.toStdString()}, {"path", path.toStdString()}};
    data->setData(QString::fromLatin1(mimeType), QByteArray::fromStdString(payload.dump()));
    return data;
}

std::optional<TabDrag> TabDrag::from(const QMimeData *data)
{
    const QString type = QString::fromLatin1(mimeType);
    if (data == nullptr || !data->hasFormat(type)) {
        return std::nullopt;
    }
    // With exceptions off, malformed text gives a discarded value, which the object check below
    // rejects.
    const Json payload = Json::parse(data->data(type).toStdString(), nullptr, false);
    // Presence is tested before the type, because indexing a const object with an absent key is
    // undefined; the type is tested because get() throws on a mismatch.
    if (!payload.is_object() || !payload.contains("fromGroup") || !payload.contains("path")
        || !payload["fromGroup"].is_string() || !payload["path"].is_string()) {
        return std::nullopt;
    }
    return TabDrag{QString::fromStdString(payload["fromGroup"].get<std::string>()),
                   QString::fromStdString(payload["path"].get<std::string>())};
}

SplitEdge TabDropGeometry::edgeAt(QPointF point, QSizeF size)
{
    if (size.width() <= 0 || size.height() <= 0) {
        return SplitEdge::body;
    }
    // The sides are tested first, so a corner counts as left or right.
    if (point.x() < band) {
        return SplitEdge::left;
    }
    if (point.x() > size.width() - band) {
        return SplitEdge::right;
    }
    // The top band starts below the strip, so the strip itself never counts as top.
    if (point.y() > stripHeight && point.y() < stripHeight + band) {
        return SplitEdge::top;
    }
    if (point.y() > size.height() - band) {
        return SplitEdge::bottom;
    }
    return SplitEdge::body;
}

QRectF TabDropGeometry::ghostRect(SplitEdge edge, QSizeF size)
{
    switch (edge) {
    case SplitEdge::left:
        return {0, 0, ghostThickness, size.height()};
    case SplitEdge::right:
        return {size.width() - ghostThickness, 0, ghostThickness, size.height()};
    case SplitEdge::top:
        return {0, 0, size.width(), ghostThickness};
    case SplitEdge::bottom:
        return {0, size.height() - ghostThickness, size.width(), ghostThickness};
    case SplitEdge::body:
        break;
    }
    // The body has no ghost, so its rectangle is empty.
    return {};
}

int TabDropGeometry::placeIndex(int index, double x, double width)
{
    if (width <= 0) {
        return index;
    }
    // The exact middle still counts as before the tab: at width 100, x = 50 keeps the index and 51
    // adds one.
    return x > width / 2 ? index + 1 : index;
}

} // namespace hv
