#pragma once

#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace hv {

// A node of the split tree of the editor area: a leaf shows one editor group, a branch divides
// its space between two subtrees.
struct SplitNode
{
    SplitNode() = default;
    SplitNode(const SplitNode &) = default;
    SplitNode &operator=(const SplitNode &) = default;
    virtual ~SplitNode() = default;
    // The group ids of every leaf, left to right, depth first.
    [[nodiscard]] virtual QStringList leafIds() const = 0;
};
using SplitNodePtr = std::shared_ptr<SplitNode>;

struct SplitLeaf final : SplitNode
{
    explicit SplitLeaf(QString group)
        : groupId(std::move(group))
    {}
    [[nodiscard]] QStringList leafIds() const override { return {groupId}; }

    QString groupId;
};

struct SplitBranch final : SplitNode
{
    static constexpr double minProportion = 0.1;
    static constexpr double maxProportion = 0.9;

    SplitBranch(QString branchId, bool isVertical, double share, SplitNodePtr a, SplitNodePtr b);
    [[nodiscard]] QStringList leafIds() const override;
    // The same branch (id, orientation, proportion) over other children.
    [[nodiscard]] std::shared_ptr<SplitBranch> with(SplitNodePtr a, SplitNodePtr b) const;
    [[nodiscard]] static double clampProportion(double share);

    QString id;
    bool vertical = false;   // stacked, the first above; otherwise side by side, the first left
    double proportion = 0.5; // the first child's share, kept within 0.1..0.9
    SplitNodePtr first;
    SplitNodePtr second;
};
using SplitBranchPtr = std::shared_ptr<SplitBranch>;

struct EditorGroup
{
    QString id;
    QStringList tabs; // relative paths in tab order, each at most once
    std::optional<QString> active;

    friend bool operator==(const EditorGroup &, const EditorGroup &) = default;
};

// The persisted form of the editor area: the "splits" value of a project's editor session.
struct SplitLayout
{
    QList<EditorGroup> groups;
    SplitNodePtr root;
    std::optional<QString> focused;

    [[nodiscard]] Json toJson() const;
    // Lenient: wrong types read as the defaults of the stored form, never as a failure.
    [[nodiscard]] static SplitLayout fromJson(const Json &object);
};

// Pure tree functions. Structural changes build new branch records along the changed path.
[[nodiscard]] SplitNodePtr replaceLeaf(const SplitNodePtr &node,
                                       const QString &groupId,
                                       const SplitNodePtr &replacement);
[[nodiscard]] SplitNodePtr replaceBranch(const SplitNodePtr &node,
                                         const QString &branchId,
                                         const SplitNodePtr &replacement);
// The branch with the group's leaf as a direct child: a branch's own children first, then its
// first subtree, then its second.
[[nodiscard]] SplitBranchPtr parentOfLeaf(const SplitNodePtr &node, const QString &groupId);
// The sibling of the group's leaf in that branch, null when neither child is that leaf.
[[nodiscard]] SplitNodePtr otherChild(const SplitBranch &branch, const QString &groupId);
// The largest integer after the first character of any id; 0 when there is none.
[[nodiscard]] int parseSplitSeq(const QStringList &ids);
// Depth first, a branch before its first subtree, then its second.
[[nodiscard]] SplitBranchPtr findBranch(const SplitNodePtr &node, const QString &branchId);
[[nodiscard]] QStringList branchIds(const SplitNodePtr &node);

// The open documents as the split state sees them.
struct SplitDocuments
{
    QStringList paths; // opening order, previews included
    std::optional<QString> activePath;

    [[nodiscard]] bool isOpen(const QString &path) const { return paths.contains(path); }
};

// The editor groups, the split tree, the focus and the id counter, with the operations of the
// editor area. An operation that moves the focus to a tab returns that tab: the caller makes it
// the active document and the selected file. Operations that name a missing group, branch or
// document change nothing.
class EditorSplits
{
public:
    [[nodiscard]] const QList<EditorGroup> &groups() const { return _groups; }
    [[nodiscard]] const SplitNodePtr &root() const { return _root; }
    [[nodiscard]] const std::optional<QString> &focused() const { return _focused; }
    [[nodiscard]] int seq() const { return _seq; }
    [[nodiscard]] const EditorGroup *group(const QString &id) const;

    // With a root and groups, only makes sure a group is focused; otherwise one new group holds
    // every open document and becomes the focused root leaf.
    void ensure(const SplitDocuments &docs);
    void reset();

    struct Moved
    {
        QString path; // the tab that became active
    };
    std::optional<Moved> splitCurrent(bool vertical, const SplitDocuments &docs);
    std::optional<Moved> splitByDrop(const QString &path,
                                     const QString &targetGroupId,
                                     bool after,
                                     const QString &sourceGroupId,
                                     bool vertical,
                                     const SplitDocuments &docs);
    std::optional<Moved> placeTab(const QString &path,
                                  const QString &targetGroupId,
                                  int index,
                                  const QString &sourceGroupId,
                                  const SplitDocuments &docs);
    // Each is true when it changed something.
    bool unsplitCurrent();
    bool changeOrientation();
    bool setProportion(const QString &branchId, double proportion);

    // Shows an open document: in the focused group when it holds the tab, else in the first group
    // that does, else in the focused group (the tab added there); the tab becomes the group's
    // active tab and the group the focused one. Needs a layout (ensure).
    void reveal(const QString &path);
    // Focuses the group and makes `path` its active tab; true when either changed.
    bool focusTab(const QString &groupId, const QString &path);
    // Removes the tab from the group; an emptied group goes while others remain. True when the
    // group existed.
    bool closeTab(const QString &groupId, const QString &path);
    [[nodiscard]] bool holds(const QString &path) const;
    // The active tab of the focused group.
    [[nodiscard]] std::optional<QString> focusedActive() const;

    // After documents were closed: tabs of closed documents go, emptied groups with them.
    void prune(const SplitDocuments &docs);
    // Tabs of closed documents go; every group stays, even an emptied one.
    void dropClosedTabs(const SplitDocuments &docs);
    // The stored layout, repaired against the open documents.
    void restore(const std::optional<Json> &splits, const SplitDocuments &docs);
    [[nodiscard]] SplitLayout layout() const;

private:
    EditorGroup *_group(const QString &id);
    QString _newGroupId();
    QString _newBranchId();
    void _removeGroupLeaf(const QString &groupId);
    static void _dropTab(EditorGroup &group, const QString &path);

    QList<EditorGroup> _groups; // insertion order; the first group is the first here
    SplitNodePtr _root;
    std::optional<QString> _focused;
    int _seq = 0;
};

} // namespace hv
