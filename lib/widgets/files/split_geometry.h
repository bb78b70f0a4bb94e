#pragma once

#include "state/editor_split.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>

namespace hv {

// The arithmetic of the editor's splits: how the children of a split share its length, how a
// gutter drag moves one boundary, and where every pane and gutter of a split tree lies.
class SplitGeometry final
{
public:
    static constexpr double gutter = 6;
    static constexpr double minChild = 128;
    static constexpr double minLast = 64;
    // Local fractions follow a new input only when it moved by more than this.
    static constexpr double sameShare = 0.0001;

    // The space the children of a split of `count` children share along `length`: the length
    // without the gutters. Never negative.
    [[nodiscard]] static double space(int count, double length);
    // The smallest a child gets in that space: 128 px, or an equal share when 128 px each does
    // not fit (a nested split in a narrow window), so the children never overflow the split.
    [[nodiscard]] static double minimum(int count, double space);
    // Each child's length, in order, whole pixels: each but the last its fraction of the space,
    // kept at the minimum and leaving the minimum for every child after it (counted after the
    // children before it, so that they never overflow the split); the last the rest.
    [[nodiscard]] static QList<double> childSizes(const QList<double> &fractions, double length);
    // The fractions after the boundary between child `index` and the next moved by `delta` px in
    // `space`: the pair keeps its combined size, each of the two keeps the minimum, the other
    // children do not move. Unchanged when `index` names no boundary or there is no space.
    [[nodiscard]] static QList<double> nudge(const QList<double> &fractions,
                                             int index,
                                             double delta,
                                             double space);
    // Whether a new input of fractions is the previous one, to within sameShare each.
    [[nodiscard]] static bool same(const QList<double> &a, const QList<double> &b);

    struct Leaf
    {
        QString groupId;
        QRectF rect;

        friend bool operator==(const Leaf &, const Leaf &) = default;
    };
    struct Gutter
    {
        QString branchId;
        QRectF rect;
        bool vertical = false; // the branch stacks its children, so the gutter lies across
        double space = 0;      // the space its branch shared in this pass

        friend bool operator==(const Gutter &, const Gutter &) = default;
    };
    struct Placement
    {
        QList<Leaf> leaves; // in the order of the tree's leaves
        QList<Gutter> gutters;
    };
    // The share of its first child that a branch is drawn with.
    using ShareOf = std::function<double(const SplitBranch &branch)>;

    // Where every leaf and gutter of the tree lies in `area`; without `shareOf` each branch is
    // drawn with its own proportion.
    [[nodiscard]] static Placement place(const SplitNodePtr &root,
                                         const QRectF &area,
                                         const ShareOf &shareOf = {});
};

} // namespace hv
