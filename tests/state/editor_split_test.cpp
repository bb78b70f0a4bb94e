#include "state/editor_split.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// The tree in a compact, readable form: g1, or b3(g1|g2) for side by side, b3(g1/g2) stacked.
QString _shape(const SplitNodePtr &node)
{
    if (!node) {
        return u"-"_s;
    }
    if (const auto *branch = dynamic_cast<const SplitBranch *>(node.get())) {
        return branch->id + u'(' + _shape(branch->first) + (branch->vertical ? u'/' : u'|')
               + _shape(branch->second) + u')';
    }
    return static_cast<const SplitLeaf &>(*node).groupId;
}

QStringList _tabs(const EditorSplits &splits, const QString &id)
{
    const EditorGroup *group = splits.group(id);
    return group ? group->tabs : QStringList{u"<no group>"_s};
}

SplitDocuments _docs(QStringList paths, std::optional<QString> active = std::nullopt)
{
    return SplitDocuments{std::move(paths), std::move(active)};
}

TEST(EditorSplits, idsComeFromOneCounterAndSplitsCopyTheActiveTab)
{
    EditorSplits splits;
    const auto docs = _docs({u"a.txt"_s, u"b.txt"_s}, u"b.txt"_s);
    splits.ensure(docs);
    EXPECT_EQ(_shape(splits.root()), u"g1"_s);
    EXPECT_EQ(splits.focused(), u"g1"_s);

    const auto moved = splits.splitCurrent(false, docs);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->path, u"b.txt"_s);
    EXPECT_EQ(_shape(splits.root()), u"b3(g1|g2)"_s);
    EXPECT_EQ(splits.focused(), u"g2"_s);
    EXPECT_EQ(_tabs(splits, u"g1"_s), (QStringList{u"a.txt"_s, u"b.txt"_s}));
    EXPECT_EQ(_tabs(splits, u"g2"_s), QStringList{u"b.txt"_s});

    ASSERT_TRUE(splits.splitCurrent(true, docs));
    EXPECT_EQ(_shape(splits.root()), u"b3(g1|b5(g2/g4))"_s);

    // A focused group without tabs, or a tab without its document, is not split.
    EditorSplits empty;
    EXPECT_FALSE(empty.splitCurrent(false, _docs({})));
    EditorSplits closed;
    closed.ensure(_docs({u"a.txt"_s}, u"a.txt"_s));
    EXPECT_FALSE(closed.splitCurrent(false, _docs({})));
}

TEST(EditorSplits, closingTheLastTabOfAGroupRemovesItsLeaf)
{
    EditorSplits splits;
    const auto docs = _docs({u"a.txt"_s, u"b.txt"_s}, u"b.txt"_s);
    splits.ensure(docs);
    ASSERT_TRUE(splits.splitCurrent(false, docs));
    // b.txt is closed: g2 loses its only tab and goes, g1 is the root and focused again.
    splits.prune(_docs({u"a.txt"_s}));
    EXPECT_EQ(_shape(splits.root()), u"g1"_s);
    EXPECT_EQ(splits.focused(), u"g1"_s);
    EXPECT_EQ(_tabs(splits, u"g1"_s), QStringList{u"a.txt"_s});
    EXPECT_EQ(splits.group(u"g1"_s)->active, u"a.txt"_s);

    // The only group keeps existing while it is the only one; nothing is left when it empties
    // through a removal.
    splits.prune(_docs({}));
    EXPECT_EQ(splits.groups().size(), 1);
    EXPECT_TRUE(splits.group(u"g1"_s)->tabs.isEmpty());
}

TEST(EditorSplits, droppingATabOntoAnEdge)
{
    struct Case
    {
        const char *name;
        QStringList tabs;
        bool after;
        bool vertical;
        QString shape;
        QStringList left; // tabs of g1 afterwards
    };
    const QList<Case> cases = {
        {"the only tab onto its own right edge is shown twice",
         {u"a"_s},
         true,
         false,
         u"b3(g1|g2)"_s,
         {u"a"_s}},
        {"one of two tabs moves to the new group",
         {u"a"_s, u"b"_s},
         true,
         false,
         u"b3(g1|g2)"_s,
         {u"b"_s}},
        {"the top edge puts the new group first, stacked",
         {u"a"_s, u"b"_s},
         false,
         true,
         u"b3(g2/g1)"_s,
         {u"b"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorSplits splits;
        const auto docs = _docs(c.tabs, u"a"_s);
        splits.ensure(docs);
        const auto moved = splits.splitByDrop(u"a"_s, u"g1"_s, c.after, u"g1"_s, c.vertical, docs);
        ASSERT_TRUE(moved);
        EXPECT_EQ(_shape(splits.root()), c.shape);
        EXPECT_EQ(_tabs(splits, u"g1"_s), c.left);
        EXPECT_EQ(_tabs(splits, u"g2"_s), QStringList{u"a"_s});
        EXPECT_EQ(splits.focused(), u"g2"_s);
    }
}

TEST(EditorSplits, droppingTheLastTabOfAnotherGroupRemovesThatGroup)
{
    EditorSplits splits;
    const auto docs = _docs({u"a"_s, u"b"_s}, u"b"_s);
    splits.ensure(docs);
    ASSERT_TRUE(splits.splitCurrent(false, docs)); // b3(g1|g2), g2 holds b
    ASSERT_TRUE(splits.splitByDrop(u"b"_s, u"g1"_s, false, u"g2"_s, true, docs));
    // g2 emptied and went; its branch gave way to g1's new split.
    EXPECT_EQ(_shape(splits.root()), u"b5(g4/g1)"_s);
    EXPECT_EQ(splits.group(u"g2"_s), nullptr);
    EXPECT_EQ(splits.focused(), u"g4"_s);
}

TEST(EditorSplits, placingATabWithinAndAcrossGroups)
{
    struct Case
    {
        const char *name;
        int index;
        bool changes;
        QStringList tabs;
    };
    // Tabs a b c d; "b" sits at position 1.
    const QList<Case> cases = {
        {"its own position", 1, false, {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
        {"the position after it", 2, false, {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
        {"one place right", 3, true, {u"a"_s, u"c"_s, u"b"_s, u"d"_s}},
        {"to the front", 0, true, {u"b"_s, u"a"_s, u"c"_s, u"d"_s}},
        {"past the end is clamped", 40, true, {u"a"_s, u"c"_s, u"d"_s, u"b"_s}},
    };
    const auto docs = _docs({u"a"_s, u"b"_s, u"c"_s, u"d"_s}, u"a"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorSplits splits;
        splits.ensure(docs);
        EXPECT_EQ(splits.placeTab(u"b"_s, u"g1"_s, c.index, u"g1"_s, docs).has_value(), c.changes);
        EXPECT_EQ(_tabs(splits, u"g1"_s), c.tabs);
        EXPECT_EQ(splits.group(u"g1"_s)->active, c.changes ? u"b"_s : u"a"_s);
    }

    // Across groups: the target's copy moves to the index, the emptied source goes.
    EditorSplits splits;
    splits.ensure(docs);
    ASSERT_TRUE(splits.splitCurrent(false, docs)); // g2 holds a
    ASSERT_TRUE(splits.placeTab(u"a"_s, u"g1"_s, 3, u"g2"_s, docs));
    EXPECT_EQ(_tabs(splits, u"g1"_s), (QStringList{u"b"_s, u"c"_s, u"d"_s, u"a"_s}));
    EXPECT_EQ(_shape(splits.root()), u"g1"_s);
    EXPECT_EQ(splits.focused(), u"g1"_s);
    EXPECT_FALSE(splits.placeTab(u"a"_s, u"g9"_s, 0, u"g1"_s, docs));
    EXPECT_FALSE(splits.placeTab(u"closed"_s, u"g1"_s, 0, u"g1"_s, docs));
}

TEST(EditorSplits, unsplitMergesTheSiblingSubtreeWithoutDuplicates)
{
    EditorSplits splits;
    const auto docs = _docs({u"a"_s, u"b"_s, u"c"_s}, u"a"_s);
    splits.ensure(docs);
    ASSERT_TRUE(splits.splitCurrent(false, docs));                   // b3(g1|g2), g2: a
    ASSERT_TRUE(splits.placeTab(u"c"_s, u"g2"_s, 1, u"g1"_s, docs)); // g2: a c
    ASSERT_TRUE(splits.splitCurrent(true, docs));                    // b3(g1|b5(g2/g4)), g4: c
    ASSERT_TRUE(splits.placeTab(u"b"_s, u"g1"_s, 0, u"g1"_s, docs)); // g1: b a, focused
    ASSERT_EQ(splits.focused(), u"g1"_s);
    // Unsplit: g2 and g4 disappear, their tabs join g1 once.
    EXPECT_TRUE(splits.unsplitCurrent());
    EXPECT_EQ(_shape(splits.root()), u"g1"_s);
    EXPECT_EQ(splits.groups().size(), 1);
    EXPECT_EQ(_tabs(splits, u"g1"_s), (QStringList{u"b"_s, u"a"_s, u"c"_s}));
    EXPECT_FALSE(splits.unsplitCurrent());
    EXPECT_FALSE(splits.changeOrientation());
}

TEST(EditorSplits, orientationAndProportionChangeInPlace)
{
    EditorSplits splits;
    const auto docs = _docs({u"a"_s}, u"a"_s);
    splits.ensure(docs);
    ASSERT_TRUE(splits.splitCurrent(false, docs));
    EXPECT_TRUE(splits.changeOrientation());
    EXPECT_EQ(_shape(splits.root()), u"b3(g1/g2)"_s);
    EXPECT_TRUE(splits.setProportion(u"b3"_s, 0.05));
    EXPECT_DOUBLE_EQ(findBranch(splits.root(), u"b3"_s)->proportion, 0.1);
    EXPECT_FALSE(splits.setProportion(u"b3"_s, 0.01)); // clamped to the same value
    EXPECT_FALSE(splits.setProportion(u"b7"_s, 0.5));
}

TEST(SplitLayout, readsLenientlyAndRoundTrips)
{
    const Json stored = *json::parse(R"({
        "focused": 7,
        "groups": [{"id": "g3", "tabs": ["a", "", 4, "b"], "active": "b"}, 5, {"tabs": ["c"]}],
        "root": {"type": "branch", "vertical": "yes", "proportion": 2,
                 "first": {"groupId": "g3"}, "second": [1]}})");
    const SplitLayout layout = SplitLayout::fromJson(stored);
    EXPECT_EQ(layout.focused, std::nullopt);
    ASSERT_EQ(layout.groups.size(), 2);
    EXPECT_EQ(layout.groups[0], (EditorGroup{u"g3"_s, {u"a"_s, u"b"_s}, u"b"_s}));
    EXPECT_EQ(layout.groups[1], (EditorGroup{u"g"_s, {u"c"_s}, std::nullopt}));
    EXPECT_EQ(_shape(layout.root), u"b(g3|g)"_s);
    EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<SplitBranch>(layout.root)->proportion, 0.9);

    EXPECT_EQ(_shape(SplitLayout::fromJson(*json::parse(R"({"root": 3})")).root), u"g"_s);

    const Json written = layout.toJson();
    EXPECT_EQ(json::dump(written),
              QByteArray(
                  R"({"focused":null,"groups":[{"id":"g3","tabs":["a","b"],"active":"b"},)"
                  R"({"id":"g","tabs":["c"],"active":null}],"root":{"type":"branch","id":"b",)"
                  R"("vertical":false,"proportion":0.9,"first":{"type":"leaf","groupId":"g3"},)"
                  R"("second":{"type":"leaf","groupId":"g"}}})"));
    EXPECT_EQ(SplitLayout::fromJson(written).toJson(), written);
}

TEST(EditorSplits, restoreRepairsTheStoredLayout)
{
    const Json stored = *json::parse(R"({
        "focused": "g7",
        "groups": [{"id": "g3", "tabs": ["a", "b"], "active": "b"},
                   {"id": "g7", "tabs": ["gone"], "active": "gone"}],
        "root": {"type": "branch", "id": "b9", "first": {"type": "leaf", "groupId": "g3"},
                 "second": {"type": "leaf", "groupId": "g7"}}})");
    EditorSplits splits;
    const auto docs = _docs({u"a"_s, u"b"_s}, u"b"_s);
    splits.restore(stored, docs);
    // g7 lost every tab: dropped, its branch trimmed away, the focus falls to the first group.
    EXPECT_EQ(_shape(splits.root()), u"g3"_s);
    EXPECT_EQ(splits.focused(), u"g3"_s);
    EXPECT_EQ(splits.seq(), 3); // only ids that survived count

    // Both groups kept: new ids continue above every stored number.
    EditorSplits kept;
    const auto all = _docs({u"a"_s, u"b"_s, u"gone"_s}, u"b"_s);
    kept.restore(stored, all);
    EXPECT_EQ(_shape(kept.root()), u"b9(g3|g7)"_s);
    EXPECT_EQ(kept.focused(), u"g7"_s);
    ASSERT_TRUE(kept.splitCurrent(false, all));
    EXPECT_EQ(_shape(kept.root()), u"b9(g3|b11(g7|g10))"_s);

    // A tree that names none of the kept groups: the first group takes every tab.
    const Json orphaned = *json::parse(R"({
        "groups": [{"id": "g1", "tabs": ["a"]}, {"id": "g2", "tabs": ["b", "a"]}],
        "root": {"type": "leaf", "groupId": "g5"}})");
    EditorSplits merged;
    merged.restore(orphaned, docs);
    EXPECT_EQ(_shape(merged.root()), u"g1"_s);
    EXPECT_EQ(_tabs(merged, u"g1"_s), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(merged.groups().size(), 1);

    // No stored layout: one fresh group with every open document.
    EditorSplits fresh;
    fresh.restore(std::nullopt, docs);
    EXPECT_EQ(_shape(fresh.root()), u"g1"_s);
    EXPECT_EQ(_tabs(fresh, u"g1"_s), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(fresh.group(u"g1"_s)->active, u"b"_s);
}

TEST(SplitTree, parseSplitSeqReadsTheNumberAfterTheFirstCharacter)
{
    EXPECT_EQ(parseSplitSeq({}), 0);
    EXPECT_EQ(parseSplitSeq({u"g3"_s, u"b12"_s, u"gx"_s, u"g"_s, u"b7"_s}), 12);
}

} // namespace
} // namespace hv
