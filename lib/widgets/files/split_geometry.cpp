/*
 * Computes where the panes and gutters of a split tree lie, with no widget involved. place() walks
 * down from the root; at each branch childSizes() divides the length, a gutter goes between the
 * two parts, and the walk goes on inside each part. nudge() works the other way, turning a dragged
 * boundary into new fractions, and same() compares two lists of fractions. Nothing is kept between
 * calls.
 */
#include "widgets/files/split_geometry.h"

#include <algorithm>
#include <cmath>

namespace hv {
namespace {

// Appends to out in tree order: a branch's gutter comes before those of its children, and the
// first subtree before the second. A null node adds nothing.
void _place(const SplitNodePtr &node,
            const QRectF &area,
            const SplitGeometry::ShareOf &shareOf,
            SplitGeometry::Placement &out)
{
    if (!node) {
        return;
    }
    if (const auto *leaf = dynamic_cast<const SplitLeaf *>(node.get())) {
        out.leaves.append({leaf->groupId, area});
        return;
    }
    const auto *branch = dynamic_cast<const SplitBranch *>(node.get());
    if (branch == nullptr) {
        return;
    }
    const double share = shareOf ? shareOf(*branch) : branch->proportion;
    const double length = branch->vertical ? area.height() : area.width();
    const QList<double> sizes = SplitGeometry::childSizes({share, 1 - share}, length);
    const double first = sizes[0];
    const double second = sizes[1];
    // Kept with the gutter as the pixel length that the branch's shares are fractions of, the
    // quantity nudge() takes as its space.
    const double space = SplitGeometry::space(2, length);
    if (branch->vertical) {
        const QRectF top(area.left(), area.top(), area.width(), first);
        // Each rectangle starts where the last one ends. At height 406 and share 0.5 the space is
        // 400: top 0 to 200, gutter 200 to 206, bottom 206 to 406.
        const QRectF cut(area.left(), top.bottom(), area.width(), SplitGeometry::gutter);
        const QRectF bottom(area.left(), cut.bottom(), area.width(), second);
        out.gutters.append({branch->id, cut, true, space});
        _place(branch->first, top, shareOf, out);
        _place(branch->second, bottom, shareOf, out);
    } else {
        const QRectF left(area.left(), area.top(), first, area.height());
        const QRectF cut(left.right(), area.top(), SplitGeometry::gutter, area.height());
        const QRectF right(cut.right(), area.top(), second, area.height());
        out.gutters.append({branch->id, cut, false, space});
        _place(branch->first, left, shareOf, out);
        _place(branch->second, right, shareOf, out);
    }
}

} // namespace

double SplitGeometry::space(int count, double length)
{
    // Three children in 1000 px have two gutters and share 988. The inner max keeps a count of
    // zero from adding a gutter's length.
    return std::max(0.0, length - gutter * std::max(0, count - 1));
}

double SplitGeometry::minimum(int count, double space)
{
    if (count <= 0) {
        return 0;
    }
    // Two children in 300 px get at least 128 each; in 200 px the equal share of 100 applies.
    return std::min(minChild, std::floor(space / count));
}

QList<double> SplitGeometry::childSizes(const QList<double> &fractions, double length)
{
    const auto count = static_cast<int>(fractions.size());
    QList<double> sizes;
    if (count == 0) {
        return sizes;
    }
    const double shared = space(count, length);
    const double least = minimum(count, shared);
    double sum = 0;
    for (int i = 0; i + 1 < count; ++i) {
        // Room for the minimum of every child after this one, after those before it.
        const double most = shared - sum - least * (count - 1 - i);
        // Fractions 0.1 and 0.9 of 400 px give round(40), raised to 128, and leave 272. The bounds
        // stay in order, as std::clamp requires, because least times count never exceeds the space
        // and each child leaves the minimum for those after it.
        const double size = std::clamp(std::round(fractions[i] * shared), least, most);
        sizes.append(size);
        sum += size;
    }
    // The last fraction is not read: the last child starts from what the others left, which
    // absorbs their rounding.
    sizes.append(std::clamp(shared - sum, std::min(minLast, shared), shared));
    return sizes;
}

QList<double> SplitGeometry::nudge(const QList<double> &fractions,
                                   int index,
                                   double delta,
                                   double space)
{
    if (index < 0 || index + 1 >= fractions.size() || space <= 0) {
        return fractions;
    }
    const double pair = (fractions[index] + fractions[index + 1]) * space;
    // Half the pair caps the minimum, so the clamp's bounds cannot cross: a pair of 200 px stays
    // at 100 each whatever the delta.
    const double least = std::min(minChild, pair / 2);
    // Halves of 400 px moved by 100 ask for 300, are held at 272 and come back as 0.68 and 0.32.
    const double size = std::clamp(fractions[index] * space + delta, least, pair - least);
    QList<double> moved = fractions;
    moved[index] = size / space;
    moved[index + 1] = (pair - size) / space;
    return moved;
}

bool SplitGeometry::same(const QList<double> &a, const QList<double> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (std::abs(a[i] - b[i]) > sameShare) {
            return false;
        }
    }
    return true;
}

SplitGeometry::Placement SplitGeometry::place(const SplitNodePtr &root,
                                              const QRectF &area,
                                              const ShareOf &shareOf)
{
    Placement placement;
    _place(root, area, shareOf, placement);
    return placement;
}

} // namespace hv
