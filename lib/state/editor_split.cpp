/*
 * Models the split editor as two structures linked by group id: a flat list of groups holding the
 * tabs, and a binary tree whose leaves name groups and whose branches hold orientation and share.
 * The replace helpers rebuild branches rather than edit them, and EditorSplits updates list and
 * tree together, so a removed group's sibling takes the place of their branch. Operations that
 * split or place a tab call ensure() first, so a layout exists before they look up groups. Stored
 * layouts are parsed leniently, then repaired against the open documents in restore().
 */
#include "state/editor_split.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Deeper layouts are not written by the editor; the settings file drops them on reading.
constexpr int maxDepth = 64;

// A missing key and a value of another type both read as nothing. The type is checked first
// because get<std::string>() throws on a non-string.
std::optional<QString> _optionalText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

QString _text(const Json &object, const char *key, const QString &fallback)
{
    return _optionalText(object, key).value_or(fallback);
}

Json _optionalJson(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

Json _nodeJson(const SplitNode &node)
{
    if (const auto *branch = dynamic_cast<const SplitBranch *>(&node)) {
        return Json{{"type", "branch"},
                    {"id", branch->id.toStdString()},
                    {"vertical", branch->vertical},
                    {"proportion", branch->proportion},
                    {"first", _nodeJson(*branch->first)},
                    {"second", _nodeJson(*branch->second)}};
    }
    return Json{{"type", "leaf"},
                {"groupId", static_cast<const SplitLeaf &>(node).groupId.toStdString()}};
}

SplitNodePtr _defaultLeaf()
{
    return std::make_shared<SplitLeaf>(u"g"_s);
}

// Never returns null: a non-object or a node nested too deep becomes the default leaf, and a type
// other than branch is read as a leaf. The root has depth 0, so level 64 is still parsed and level
// 65 is cut. A leaf made this way may name no group; _trimLayout() removes it later.
SplitNodePtr _nodeFromJson(const Json &value, int depth)
{
    if (!value.is_object() || depth > maxDepth) {
        return _defaultLeaf();
    }
    const auto type = value.find("type");
    if (type == value.end() || *type != "branch") {
        return std::make_shared<SplitLeaf>(_text(value, "groupId", u"g"_s));
    }
    const auto vertical = value.find("vertical");
    const auto proportion = value.find("proportion");
    // A missing or non-numeric share means an even split; a number out of range is clamped by the
    // SplitBranch constructor.
    const double share = proportion != value.end() && proportion->is_number()
                             ? proportion->get<double>()
                             : 0.5;
    const auto child = [&value, depth](const char *key) {
        const auto it = value.find(key);
        return it == value.end() ? _defaultLeaf() : _nodeFromJson(*it, depth + 1);
    };
    return std::make_shared<SplitBranch>(_text(value, "id", u"b"_s),
                                         vertical != value.end() && *vertical == true,
                                         share,
                                         child("first"),
                                         child("second"));
}

EditorGroup _groupFromJson(const Json &object)
{
    EditorGroup group;
    group.id = _text(object, "id", u"g"_s);
    const auto tabs = object.find("tabs");
    if (tabs != object.end() && tabs->is_array()) {
        for (const Json &tab : *tabs) {
            if (tab.is_string() && !tab.get<std::string>().empty()) {
                group.tabs.append(QString::fromStdString(tab.get<std::string>()));
            }
        }
    }
    // Not checked against the tabs here; restore() does that once it knows which are still open.
    group.active = _optionalText(object, "active");
    return group;
}

// Leaves of kept groups survive; a branch with one surviving side gives way to it.
SplitNodePtr _trimLayout(const SplitNodePtr &node, const QList<EditorGroup> &kept)
{
    if (const auto branch = std::dynamic_pointer_cast<SplitBranch>(node)) {
        SplitNodePtr first = _trimLayout(branch->first, kept);
        SplitNodePtr second = _trimLayout(branch->second, kept);
        // With only g1 and g3 kept, (g1 | (g2 | g3)) becomes (g1 | g3): the inner branch collapses
        // to g3 and the outer one keeps its id and share. Null comes back when both sides are
        // gone, so the parent collapses in turn.
        if (first && second) {
            return branch->with(std::move(first), std::move(second));
        }
        return first ? first : second;
    }
    const QString &id = static_cast<const SplitLeaf &>(*node).groupId;
    const bool survives = std::any_of(kept.cbegin(), kept.cend(), [&id](const EditorGroup &g) {
        return g.id == id;
    });
    return survives ? node : nullptr;
}

bool _isLeafOf(const SplitNodePtr &node, const QString &groupId)
{
    const auto *leaf = dynamic_cast<const SplitLeaf *>(node.get());
    return leaf && leaf->groupId == groupId;
}

} // namespace

SplitBranch::SplitBranch(
    QString branchId, bool isVertical, double share, SplitNodePtr a, SplitNodePtr b)
    : id(std::move(branchId))
    , vertical(isVertical)
    , proportion(clampProportion(share))
    , first(std::move(a))
    , second(std::move(b))
{}

QStringList SplitBranch::leafIds() const
{
    return first->leafIds() + second->leafIds();
}

// The copy keeps the id, so setProportion() still finds the branch after a rebuild. A
// SplitBranchPtr taken before the rebuild points at the old node.
SplitBranchPtr SplitBranch::with(SplitNodePtr a, SplitNodePtr b) const
{
    return std::make_shared<SplitBranch>(id, vertical, proportion, std::move(a), std::move(b));
}

double SplitBranch::clampProportion(double share)
{
    return std::clamp(share, minProportion, maxProportion);
}

Json SplitLayout::toJson() const
{
    Json list = Json::array();
    for (const EditorGroup &group : groups) {
        Json tabs = Json::array();
        for (const QString &tab : group.tabs) {
            tabs.push_back(tab.toStdString());
        }
        list.push_back(Json{{"id", group.id.toStdString()},
                            {"tabs", std::move(tabs)},
                            {"active", _optionalJson(group.active)}});
    }
    return Json{{"focused", _optionalJson(focused)},
                {"groups", std::move(list)},
                {"root", root ? _nodeJson(*root) : Json(nullptr)}};
}

SplitLayout SplitLayout::fromJson(const Json &object)
{
    SplitLayout layout;
    if (!object.is_object()) {
        layout.root = _defaultLeaf();
        return layout;
    }
    layout.focused = _optionalText(object, "focused");
    const auto groups = object.find("groups");
    if (groups != object.end() && groups->is_array()) {
        for (const Json &entry : *groups) {
            if (entry.is_object()) {
                layout.groups.append(_groupFromJson(entry));
            }
        }
    }
    const auto root = object.find("root");
    layout.root = root == object.end() ? _defaultLeaf() : _nodeFromJson(*root, 0);
    return layout;
}

// Leaves that do not match are shared, while each branch visited is copied. The replacement is not
// searched, so it may itself contain the same groupId: splitting turns leaf g1 into branch (g1 |
// g2).
SplitNodePtr replaceLeaf(const SplitNodePtr &node,
                         const QString &groupId,
                         const SplitNodePtr &replacement)
{
    if (const auto branch = std::dynamic_pointer_cast<SplitBranch>(node)) {
        return branch->with(replaceLeaf(branch->first, groupId, replacement),
                            replaceLeaf(branch->second, groupId, replacement));
    }
    return _isLeafOf(node, groupId) ? replacement : node;
}

SplitNodePtr replaceBranch(const SplitNodePtr &node,
                           const QString &branchId,
                           const SplitNodePtr &replacement)
{
    const auto branch = std::dynamic_pointer_cast<SplitBranch>(node);
    if (!branch) {
        return node;
    }
    if (branch->id == branchId) {
        return replacement;
    }
    return branch->with(replaceBranch(branch->first, branchId, replacement),
                        replaceBranch(branch->second, branchId, replacement));
}

// Gives the branch that has the group's leaf as a direct child. Null means the leaf is the root
// itself or not in the tree, so there is nothing to unsplit, turn or collapse.
SplitBranchPtr parentOfLeaf(const SplitNodePtr &node, const QString &groupId)
{
    const auto branch = std::dynamic_pointer_cast<SplitBranch>(node);
    if (!branch) {
        return nullptr;
    }
    if (_isLeafOf(branch->first, groupId) || _isLeafOf(branch->second, groupId)) {
        return branch;
    }
    if (SplitBranchPtr found = parentOfLeaf(branch->first, groupId)) {
        return found;
    }
    return parentOfLeaf(branch->second, groupId);
}

// Looks only at direct leaf children, so it fits the branch that parentOfLeaf() found for the same
// group. The sibling returned may be a whole subtree.
SplitNodePtr otherChild(const SplitBranch &branch, const QString &groupId)
{
    if (_isLeafOf(branch.first, groupId)) {
        return branch.second;
    }
    if (_isLeafOf(branch.second, groupId)) {
        return branch.first;
    }
    return nullptr;
}

// The number starts after the first character: g2, b3 and g7 give 7. The default id g has no
// number, fails toInt() and is passed over.
int parseSplitSeq(const QStringList &ids)
{
    int largest = 0;
    for (const QString &id : ids) {
        bool ok = false;
        const int number = id.mid(1).toInt(&ok);
        if (ok) {
            largest = std::max(largest, number);
        }
    }
    return largest;
}

SplitBranchPtr findBranch(const SplitNodePtr &node, const QString &branchId)
{
    const auto branch = std::dynamic_pointer_cast<SplitBranch>(node);
    if (!branch) {
        return nullptr;
    }
    if (branch->id == branchId) {
        return branch;
    }
    if (SplitBranchPtr found = findBranch(branch->first, branchId)) {
        return found;
    }
    return findBranch(branch->second, branchId);
}

QStringList branchIds(const SplitNodePtr &node)
{
    const auto branch = std::dynamic_pointer_cast<SplitBranch>(node);
    if (!branch) {
        return {};
    }
    return QStringList{branch->id} + branchIds(branch->first) + branchIds(branch->second);
}

const EditorGroup *EditorSplits::group(const QString &id) const
{
    const auto it = std::find_if(_groups.cbegin(), _groups.cend(), [&id](const EditorGroup &g) {
        return g.id == id;
    });
    return it == _groups.cend() ? nullptr : &*it;
}

EditorGroup *EditorSplits::_group(const QString &id)
{
    return const_cast<EditorGroup *>(std::as_const(*this).group(id));
}

// Groups and branches draw on one counter: in a fresh layout holding g1, the first split makes g2
// and then b3.
QString EditorSplits::_newGroupId()
{
    return u"g"_s + QString::number(++_seq);
}

QString EditorSplits::_newBranchId()
{
    return u"b"_s + QString::number(++_seq);
}

void EditorSplits::reset()
{
    _groups.clear();
    _root.reset();
    _focused.reset();
    _seq = 0;
}

// An existing layout only has its focus repaired. Otherwise one group takes all open documents as
// its tabs and its leaf becomes the root; straight after reset() its id is g1.
void EditorSplits::ensure(const SplitDocuments &docs)
{
    if (_root && !_groups.isEmpty()) {
        if (!_focused || !group(*_focused)) {
            _focused = _groups.first().id;
        }
        return;
    }
    EditorGroup fresh{_newGroupId(), docs.paths, docs.activePath};
    _root = std::make_shared<SplitLeaf>(fresh.id);
    _focused = fresh.id;
    _groups.append(std::move(fresh));
}

// When the active tab leaves, or none was set, the last remaining tab takes over. An emptied group
// stays in the list; the caller decides whether to remove it.
void EditorSplits::_dropTab(EditorGroup &group, const QString &path)
{
    group.tabs.removeAll(path);
    if (!group.active || *group.active == path) {
        group.active = group.tabs.isEmpty() ? std::nullopt : std::optional(group.tabs.last());
    }
}

// The tab ends up in both groups: it stays in the current one and is the only tab of the new one,
// which takes the focus. The old leaf becomes an even branch with the old group first and the new
// one second.
std::optional<EditorSplits::Moved> EditorSplits::splitCurrent(bool vertical,
                                                              const SplitDocuments &docs)
{
    ensure(docs);
    const EditorGroup *current = _focused ? group(*_focused) : nullptr;
    if (!current || current->tabs.isEmpty()) {
        return std::nullopt;
    }
    // value_or() evaluates tabs.last() even when an active tab is set, so the check for an empty
    // tab list has to come first.
    const QString tab = current->active.value_or(current->tabs.last());
    if (!docs.isOpen(tab)) {
        return std::nullopt;
    }
    const QString currentId = current->id;
    EditorGroup fresh{_newGroupId(), {tab}, tab};
    const auto branch = std::make_shared<SplitBranch>(_newBranchId(),
                                                      vertical,
                                                      0.5,
                                                      std::make_shared<SplitLeaf>(currentId),
                                                      std::make_shared<SplitLeaf>(fresh.id));
    _root = replaceLeaf(_root, currentId, branch);
    _focused = fresh.id;
    _groups.append(std::move(fresh));
    return Moved{tab};
}

std::optional<EditorSplits::Moved> EditorSplits::splitByDrop(const QString &path,
                                                             const QString &targetGroupId,
                                                             bool after,
                                                             const QString &sourceGroupId,
                                                             bool vertical,
                                                             const SplitDocuments &docs)
{
    if (!docs.isOpen(path)) {
        return std::nullopt;
    }
    ensure(docs);
    if (!group(targetGroupId)) {
        return std::nullopt;
    }
    EditorGroup *source = _group(sourceGroupId);
    if (sourceGroupId == targetGroupId) {
        // The tab leaves its group only when another stays behind. A group with a single tab keeps
        // it, and both sides then show the same document, so neither is empty. The source cannot
        // be null here, as it is the target found above.
        if (source->tabs.size() >= 2 && source->tabs.contains(path)) {
            source->tabs.removeAll(path);
            source->active = source->tabs.last();
        }
    } else if (source) {
        _dropTab(*source, path);
    }
    EditorGroup fresh{_newGroupId(), {path}, path};
    SplitNodePtr target = std::make_shared<SplitLeaf>(targetGroupId);
    SplitNodePtr added = std::make_shared<SplitLeaf>(fresh.id);
    const auto branch
        = after ? std::make_shared<SplitBranch>(_newBranchId(), vertical, 0.5, target, added)
                : std::make_shared<SplitBranch>(_newBranchId(), vertical, 0.5, added, target);
    _root = replaceLeaf(_root, targetGroupId, branch);
    const QString freshId = fresh.id;
    _groups.append(std::move(fresh));
    if (sourceGroupId != targetGroupId) {
        const EditorGroup *emptied = group(sourceGroupId);
        // In b3 (g1 | g2), dropping the only tab of g2 after g1 first gives b3 (b5 (g1 | g4) |
        // g2). Removing the emptied g2 then leaves b5 (g1 | g4) as the root.
        if (emptied && emptied->tabs.isEmpty() && _groups.size() > 1) {
            _removeGroupLeaf(sourceGroupId);
        }
    }
    // Set last, because _removeGroupLeaf() moves the focus to the sibling when the source had it.
    _focused = freshId;
    return Moved{path};
}

std::optional<EditorSplits::Moved> EditorSplits::placeTab(const QString &path,
                                                          const QString &targetGroupId,
                                                          int index,
                                                          const QString &sourceGroupId,
                                                          const SplitDocuments &docs)
{
    if (!docs.isOpen(path)) {
        return std::nullopt;
    }
    ensure(docs);
    EditorGroup *target = _group(targetGroupId);
    if (!target) {
        return std::nullopt;
    }
    if (sourceGroupId == targetGroupId) {
        const auto position = static_cast<int>(target->tabs.indexOf(path));
        // The index counts gaps before the tab is taken out, so its own place and the gap right
        // behind it both mean no move.
        if (position < 0 || index == position || index == position + 1) {
            return std::nullopt;
        }
        target->tabs.removeAt(position);
        // Taking the tab out shifts what follows by one. In a b c, moving a to index 2 leaves b c
        // and inserts at 1, giving b a c.
        const int at = position < index ? index - 1 : index;
        target->tabs.insert(std::clamp(at, 0, static_cast<int>(target->tabs.size())), path);
    } else {
        if (EditorGroup *source = _group(sourceGroupId)) {
            _dropTab(*source, path);
        }
        index = std::clamp(index, 0, static_cast<int>(target->tabs.size()));
        // Keeps the document from appearing twice in one group. The list is shorter afterwards,
        // hence the second clamp.
        if (target->tabs.contains(path)) {
            target->tabs.removeAll(path);
            index = std::clamp(index, 0, static_cast<int>(target->tabs.size()));
        }
        target->tabs.insert(index, path);
        const EditorGroup *emptied = group(sourceGroupId);
        if (emptied && emptied->tabs.isEmpty() && _groups.size() > 1) {
            _removeGroupLeaf(sourceGroupId);
        }
        // _removeGroupLeaf() can shift the groups in the list, so the pointer taken earlier may no
        // longer refer to the target.
        target = _group(targetGroupId);
    }
    target->active = path;
    _focused = targetGroupId;
    return Moved{path};
}

// Merges the sibling side into the focused group, a whole subtree if need be. In (g1 | (g2 | g3))
// with g1 focused, g1 takes the tabs of g2 and g3 and becomes the root; with g3 focused only g2 is
// absorbed, leaving (g1 | g3).
bool EditorSplits::unsplitCurrent()
{
    EditorGroup *current = _focused ? _group(*_focused) : nullptr;
    if (!current || !_root) {
        return false;
    }
    const QString currentId = current->id;
    const SplitBranchPtr parent = parentOfLeaf(_root, currentId);
    const SplitNodePtr sibling = parent ? otherChild(*parent, currentId) : nullptr;
    if (!sibling) {
        return false;
    }
    for (const QString &id : sibling->leafIds()) {
        const EditorGroup *absorbed = group(id);
        if (!absorbed || id == currentId) {
            continue;
        }
        // Copied before the group is removed, since absorbed points into _groups. The current
        // group is looked up again for the same reason.
        const QStringList tabs = absorbed->tabs;
        _groups.removeIf([&id](const EditorGroup &g) { return g.id == id; });
        current = _group(currentId);
        for (const QString &tab : tabs) {
            if (!current->tabs.contains(tab)) {
                current->tabs.append(tab);
            }
        }
    }
    _root = replaceBranch(_root, parent->id, std::make_shared<SplitLeaf>(currentId));
    current = _group(currentId);
    if (!current->active) {
        current->active = current->tabs.isEmpty() ? std::nullopt
                                                  : std::optional(current->tabs.last());
    }
    return true;
}

// Turns only the branch directly around the focused group, in place. A lone group has no such
// branch and reports no change.
bool EditorSplits::changeOrientation()
{
    if (!_focused || !_root) {
        return false;
    }
    const SplitBranchPtr parent = parentOfLeaf(_root, *_focused);
    if (!parent) {
        return false;
    }
    parent->vertical = !parent->vertical;
    return true;
}

bool EditorSplits::setProportion(const QString &branchId, double proportion)
{
    const SplitBranchPtr branch = findBranch(_root, branchId);
    if (!branch) {
        return false;
    }
    // Clamped before the comparison, so dragging on beyond a limit reports no change and the
    // session is not stored again.
    const double share = SplitBranch::clampProportion(proportion);
    if (share == branch->proportion) {
        return false;
    }
    branch->proportion = share;
    return true;
}

// Pointers into _groups taken before this call must be looked up again. A group without a parent
// branch leaves the tree alone unless the list is now empty; then root and focus are cleared too,
// and the next ensure() starts a new group.
void EditorSplits::_removeGroupLeaf(const QString &groupId)
{
    if (!_root) {
        return;
    }
    const SplitBranchPtr parent = parentOfLeaf(_root, groupId);
    _groups.removeIf([&groupId](const EditorGroup &g) { return g.id == groupId; });
    if (!parent) {
        if (_groups.isEmpty()) {
            _root.reset();
            _focused.reset();
        }
        return;
    }
    const SplitNodePtr sibling = otherChild(*parent, groupId);
    if (!sibling) {
        return;
    }
    _root = replaceBranch(_root, parent->id, sibling);
    if (_focused == groupId) {
        _focused = sibling->leafIds().constFirst();
    }
}

// Prefers the focused group when it has the tab, then the first group that has it, so a file shown
// elsewhere takes the focus there instead of gaining a second tab. A file in no group joins the
// focused one, or the first when none is focused. Without groups nothing happens.
void EditorSplits::reveal(const QString &path)
{
    const auto holding = [&path](const EditorGroup &g) { return g.tabs.contains(path); };
    EditorGroup *chosen = _focused ? _group(*_focused) : nullptr;
    if (!chosen || !holding(*chosen)) {
        const auto it = std::find_if(_groups.begin(), _groups.end(), holding);
        if (it != _groups.end()) {
            chosen = &*it;
        } else if (!chosen && !_groups.isEmpty()) {
            chosen = &_groups.first();
        }
    }
    if (!chosen) {
        return;
    }
    if (!chosen->tabs.contains(path)) {
        chosen->tabs.append(path);
    }
    chosen->active = path;
    _focused = chosen->id;
}

bool EditorSplits::focusTab(const QString &groupId, const QString &path)
{
    EditorGroup *target = _group(groupId);
    if (!target) {
        return false;
    }
    const bool changed = _focused != groupId || target->active != path;
    _focused = groupId;
    target->active = path;
    return changed;
}

// True means that the group exists, even when the path was not among its tabs. The last group is
// kept when it runs empty; any other emptied group goes with its leaf.
bool EditorSplits::closeTab(const QString &groupId, const QString &path)
{
    EditorGroup *target = _group(groupId);
    if (!target) {
        return false;
    }
    target->tabs.removeAll(path);
    if (target->active == path) {
        target->active = target->tabs.isEmpty() ? std::nullopt : std::optional(target->tabs.last());
    }
    if (target->tabs.isEmpty() && _groups.size() > 1) {
        _removeGroupLeaf(groupId);
    }
    return true;
}

bool EditorSplits::holds(const QString &path) const
{
    return std::any_of(_groups.cbegin(), _groups.cend(), [&path](const EditorGroup &g) {
        return g.tabs.contains(path);
    });
}

std::optional<QString> EditorSplits::focusedActive() const
{
    const EditorGroup *current = _focused ? group(*_focused) : nullptr;
    return current ? current->active : std::nullopt;
}

// Empties groups but never removes them; prune() does that afterwards.
void EditorSplits::dropClosedTabs(const SplitDocuments &docs)
{
    for (EditorGroup &group : _groups) {
        group.tabs.removeIf([&docs](const QString &tab) { return !docs.isOpen(tab); });
        if (group.active && !group.tabs.contains(*group.active)) {
            group.active = group.tabs.isEmpty() ? std::nullopt : std::optional(group.tabs.last());
        }
    }
}

void EditorSplits::prune(const SplitDocuments &docs)
{
    if (_groups.isEmpty()) {
        return;
    }
    dropClosedTabs(docs);
    if (_groups.size() > 1) {
        // Ids are collected first because _removeGroupLeaf() changes the list being walked. If
        // several groups are all empty, all go, and root and focus are cleared with the last one.
        // A single empty group is kept.
        QStringList emptied;
        for (const EditorGroup &group : std::as_const(_groups)) {
            if (group.tabs.isEmpty()) {
                emptied.append(group.id);
            }
        }
        for (const QString &id : std::as_const(emptied)) {
            _removeGroupLeaf(id);
        }
    }
    if (!_focused || !group(*_focused)) {
        _focused = _groups.isEmpty() ? std::nullopt : std::optional(_groups.first().id);
    }
}

// The steps build on each other: groups are cut down to open tabs, the tree is trimmed to those
// groups, and focus and counter follow from what is left. When no stored group survives, ensure()
// makes one group of all open documents.
void EditorSplits::restore(const std::optional<Json> &splits, const SplitDocuments &docs)
{
    reset();
    if (splits) {
        const SplitLayout stored = SplitLayout::fromJson(*splits);
        for (const EditorGroup &storedGroup : stored.groups) {
            if (group(storedGroup.id)) {
                continue; // a repeated id: the first group of that id holds
            }
            EditorGroup kept{storedGroup.id, {}, std::nullopt};
            for (const QString &tab : storedGroup.tabs) {
                if (docs.isOpen(tab) && !kept.tabs.contains(tab)) {
                    kept.tabs.append(tab);
                }
            }
            if (kept.tabs.isEmpty()) {
                continue;
            }
            kept.active = storedGroup.active && kept.tabs.contains(*storedGroup.active)
                              ? storedGroup.active
                              : std::optional(kept.tabs.last());
            _groups.append(std::move(kept));
        }
        if (!_groups.isEmpty()) {
            _root = _trimLayout(stored.root, _groups);
            // No leaf of the stored tree names a kept group, so nothing would show them. Their
            // tabs are gathered in the first group, without duplicates, and it becomes the whole
            // layout.
            if (!_root) {
                EditorGroup &first = _groups.first();
                for (qsizetype i = 1; i < _groups.size(); ++i) {
                    for (const QString &tab : std::as_const(_groups[i].tabs)) {
                        if (!first.tabs.contains(tab)) {
                            first.tabs.append(tab);
                        }
                    }
                }
                _groups.resize(1);
                _root = std::make_shared<SplitLeaf>(_groups.first().id);
            }
            _focused = stored.focused && group(*stored.focused) ? stored.focused
                                                                : std::optional(_groups.first().id);
            // The counter resumes at the highest number in use: g2 and g5 under b3 give 5, so the
            // next group is g6. Restarting at 0 could hand out an id twice, and lookups by id
            // would then find the wrong group or branch.
            QStringList ids = branchIds(_root);
            for (const EditorGroup &kept : std::as_const(_groups)) {
                ids.append(kept.id);
            }
            _seq = parseSplitSeq(ids);
        }
    }
    ensure(docs);
    prune(docs);
    // A document that the stored layout shows nowhere would stay open without a tab to reach it.
    if (EditorGroup *home = _focused ? _group(*_focused) : nullptr) {
        for (const QString &path : docs.paths) {
            if (!holds(path)) {
                home->tabs.append(path);
            }
        }
    }
}

// The tree is shared with the live layout, not copied, so a later setProportion() or
// changeOrientation() can show in the result too.
SplitLayout EditorSplits::layout() const
{
    return SplitLayout{_groups, _root, _focused};
}

} // namespace hv
