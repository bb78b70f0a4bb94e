/*
 * Drives a Store through opening, splitting, moving and closing tabs, and compares three views of
 * the result: the flat list of groups, the tree of leaves and branches, and the session read back
 * from the settings file. Most tests act on a freshly opened project and then look at both the
 * live state and the stored JSON. The restore tests go the other way: they plant a session in the
 * settings first and open the project afterwards, because the store takes the layout up while it
 * opens. Groups and branches share one number sequence, so the expected ids depend on the order of
 * the operations before them.
 */
#include "state/store_fixture.h"

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;
using test::SignalLog;
using test::spinUntil;
using test::TempProject;

// Adds the two directions of the session round trip to the common fixture: reading what a store
// has saved, and planting what a store is to find.
class StoreSession : public test::StoreFixture
{
protected:
    // The stored session of the project as the settings file holds it.
    [[nodiscard]] Json storedSession(const TempProject &project) const
    {
        // Reads the saved settings anew on each call, so a test sees what has been written and not
        // the state in memory. Sessions are keyed by the project's root path. A project without
        // one gives a null Json, which differs from a stored session whose tabs are an empty
        // array.
        const Json saved = savedSettings();
        const std::string key = project.root().toStdString();
        if (!saved.contains("sessions") || !saved["sessions"].contains(key)) {
            return Json();
        }
        return saved["sessions"][key];
    }

    // A store over settings that hold `session` for the project, as if from an earlier run.
    Store &restoreFrom(const TempProject &project, const Json &session)
    {
        // The session has to be in the settings before the store opens the project, since opening
        // is what restores it.
        settings->sessionFor(project.root()) = EditorSession::fromJson(session);
        return openStore(project);
    }

    [[nodiscard]] static QStringList ids(const Store &s)
    {
        // The ids come in the order of groups(), where a new group goes to the end. The order on
        // screen is that of leafIds(), and the two can differ.
        QStringList list;
        for (const EditorGroup &group : s.groups()) {
            list.append(group.id);
        }
        return list;
    }
};

TEST_F(StoreSession, splitsNumberGroupsAndBranchesFromOneCounter)
{
    // The counter in numbers: the first group takes 1, the first split takes 2 for its group and 3
    // for its branch, and the second split takes 4 and 5. The ids are thus g1, g2, b3, g4, b5, and
    // splitSeq() is the last number given out.
    TempProject project{{u"a.txt"_s, "a"}, {u"b.txt"_s, "b"}};
    Store &s = openStore(project);
    s.openFile(u"a.txt"_s);
    ASSERT_EQ(ids(s), QStringList{u"g1"_s});
    EXPECT_EQ(s.splitRoot()->leafIds(), QStringList{u"g1"_s});
    EXPECT_EQ(s.focusedGroup(), u"g1"_s);

    s.openFile(u"b.txt"_s);
    // Connected after the files are open, so the count covers the split alone: a new group, a new
    // branch and a new focus make a single notification.
    SignalLog log(&s, &Store::changed);
    s.splitCurrent(false);
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(ids(s), (QStringList{u"g1"_s, u"g2"_s}));
    // The root is a plain leaf until the first split; the cast gives null for a leaf.
    const auto branch = std::dynamic_pointer_cast<SplitBranch>(s.splitRoot());
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->id, u"b3"_s);
    EXPECT_FALSE(branch->vertical);
    EXPECT_EQ(branch->proportion, 0.5);
    EXPECT_EQ(s.groups()[1].tabs, QStringList{u"b.txt"_s});
    EXPECT_EQ(s.focusedGroup(), u"g2"_s);
    EXPECT_EQ(s.activePath(), u"b.txt"_s);

    // The focus is on g2, so this split replaces the leaf g2 inside b3. The new branch b5 becomes
    // the second child of b3 and the root stays the same.
    s.splitCurrent(true);
    EXPECT_EQ(ids(s), (QStringList{u"g1"_s, u"g2"_s, u"g4"_s}));
    EXPECT_EQ(branchIds(s.splitRoot()), (QStringList{u"b3"_s, u"b5"_s}));
    EXPECT_EQ(s.splitSeq(), 5);

    // The layout as stored: every group with its tabs, the tree and the focus.
    Json stored = storedSession(project);
    // The session's tabs are the open files, each named once, although b.txt now shows in three
    // groups. Which group shows which file is kept under "splits".
    EXPECT_EQ(stored["tabs"], (Json{"a.txt", "b.txt"}));
    EXPECT_EQ(stored["active"], "b.txt");
    EXPECT_EQ(stored["center"], "editor");
    Json &splits = stored["splits"];
    EXPECT_EQ(splits["focused"], "g4");
    EXPECT_EQ(splits["groups"].size(), 3U);
    EXPECT_EQ(splits["root"]["id"], "b3");
    EXPECT_EQ(splits["root"]["second"]["id"], "b5");
    EXPECT_EQ(splits["root"]["second"]["vertical"], true);
}

TEST_F(StoreSession, operationsThatChangeNothingNeitherNotifyNorSave)
{
    TempProject project{{u"a.txt"_s, "a"}, {u"b.txt"_s, "b"}, {u"c.txt"_s, "c"}};
    Store &s = openStore(project);
    for (const QString &path : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}) {
        s.openFile(path);
    }
    // The log starts after the files are open; from here on a single notification from any of the
    // calls below would fail the test.
    SignalLog log(&s, &Store::changed);
    s.focusFile(u"c.txt"_s, u"g1"_s);               // already active in the focused group
    s.placeTab(u"a.txt"_s, u"g1"_s, 0, u"g1"_s);    // its own position
    s.placeTab(u"a.txt"_s, u"g1"_s, 1, u"g1"_s);    // right behind itself
    s.placeTab(u"gone.txt"_s, u"g1"_s, 0, u"g1"_s); // no such document
    s.placeTab(u"a.txt"_s, u"g9"_s, 0, u"g1"_s);    // no such group
    s.unsplitCurrent();                             // nothing to merge
    s.changeSplitOrientation();                     // the focused leaf is the root
    // The tree is a lone leaf, so there is no branch b7 to resize.
    s.setSplitProportion(u"b7"_s, 0.3);
    s.splitByDrop(u"gone.txt"_s, u"g1"_s, true, u"g1"_s, false);
    EXPECT_EQ(log.count(), 0);

    // One place to the right is index = position + 2.
    s.placeTab(u"a.txt"_s, u"g1"_s, 2, u"g1"_s);
    // The index counts positions before the tab is taken out. With a, b, c, the tab a at 0 and
    // index 2, the gap meant is the one before c, which gives b, a, c. Index 1 is the gap right
    // behind a and therefore changes nothing.
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(s.groups()[0].tabs, (QStringList{u"b.txt"_s, u"a.txt"_s, u"c.txt"_s}));
    EXPECT_EQ(storedSession(project)["splits"]["groups"][0]["tabs"],
              (Json{"b.txt", "a.txt", "c.txt"}));
}

TEST_F(StoreSession, droppingATabOnAnEdgeSplitsThereAndMergingBringsTheTabsBack)
{
    TempProject project{{u"a.txt"_s, "a"}, {u"b.txt"_s, "b"}};
    Store &s = openStore(project);
    s.openFile(u"a.txt"_s);

    // The only tab dropped on its own group's right edge shows in two groups.
    s.splitByDrop(u"a.txt"_s, u"g1"_s, true, u"g1"_s, false);
    // Moving the only tab away would leave g1 empty, so the tab stays there and g2 shows it as
    // well.
    EXPECT_EQ(ids(s), (QStringList{u"g1"_s, u"g2"_s}));
    EXPECT_EQ(s.groups()[0].tabs, QStringList{u"a.txt"_s});
    s.unsplitCurrent(); // g2 absorbs g1
    EXPECT_EQ(ids(s), QStringList{u"g2"_s});

    // With two tabs the dropped one moves; dropped on the top edge the new group comes first.
    s.openFile(u"b.txt"_s);
    // Here the third argument, false, gives a vertical branch, and the last one, true, puts the
    // new group before the group it was dropped on.
    s.splitByDrop(u"b.txt"_s, u"g2"_s, false, u"g2"_s, true);
    EXPECT_EQ(s.groups()[0].tabs, QStringList{u"a.txt"_s});
    const auto branch = std::dynamic_pointer_cast<SplitBranch>(s.splitRoot());
    ASSERT_NE(branch, nullptr);
    EXPECT_TRUE(branch->vertical);
    // The new group is g4 because the first drop used up 2 and 3; numbers are not handed out again
    // after a merge. In the tree g4 comes first, while groups() still starts with g2.
    EXPECT_EQ(branch->leafIds(), (QStringList{u"g4"_s, u"g2"_s}));

    s.changeSplitOrientation();
    // The branch held since the drop shows the new orientation, so the node is changed in place
    // and not replaced.
    EXPECT_FALSE(branch->vertical);
    // A proportion is kept within limits: 0.05 is raised to 0.1 before it is stored.
    s.setSplitProportion(branch->id, 0.05);
    EXPECT_EQ(storedSession(project)["splits"]["root"]["proportion"], 0.1);

    // Closing the only tab of a group removes the group and its branch.
    s.closeTab(u"b.txt"_s, u"g4"_s);
    // With g4 gone its branch would have one child, so the sibling leaf g2 takes the branch's
    // place as the root.
    EXPECT_EQ(ids(s), QStringList{u"g2"_s});
    EXPECT_EQ(s.focusedGroup(), u"g2"_s);
    EXPECT_EQ(s.splitRoot()->leafIds(), QStringList{u"g2"_s});
    EXPECT_EQ(std::dynamic_pointer_cast<SplitBranch>(s.splitRoot()), nullptr);

    // The last tab of the last group: nothing is left, and nothing is stored.
    s.closeTab(u"a.txt"_s, u"g2"_s);
    EXPECT_TRUE(s.groups().isEmpty());
    EXPECT_EQ(s.editorLayout(), nullptr);
    Json stored = storedSession(project);
    // The session itself stays in the file with an empty list of tabs; a missing session would
    // compare as null here.
    EXPECT_EQ(stored["tabs"], Json::array());
    EXPECT_TRUE(stored["active"].is_null());
    EXPECT_FALSE(stored.contains("splits"));
}

TEST_F(StoreSession, aLayoutComesBackInTheNextRunFromTheSettingsFile)
{
    TempProject project{{u"a.txt"_s, "a"}, {u"b.txt"_s, "b"}, {u"c.txt"_s, "c"}};
    {
        // The scope ends the use of this reference before the store behind it is destroyed further
        // down.
        Store &s = openStore(project);
        for (const QString &path : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}) {
            s.openFile(path);
        }
        // c.txt is active, so the split makes g2 with c.txt alone, under the branch b3.
        s.splitCurrent(false);
        s.setSplitProportion(u"b3"_s, 0.7);
        // With the focus back in g1, the draft opened below becomes the active tab of g1. That is
        // the state whose active file cannot be stored.
        s.focusFile(u"a.txt"_s, u"g1"_s);
        s.showLiveDraft(u"draft.txt"_s, u"model text"_s);
        s.openFile(u"draft.txt"_s);
        s.persistEditorSession();
        s.dispose();
    }
    Json stored = storedSession(project);
    // Drafts never count as tabs, nor as the active tab.
    EXPECT_EQ(stored["tabs"], (Json{"a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(stored["active"].is_null());

    // The next run reads the file anew.
    store.reset();
    // The objects of the first run go before the settings are replaced, so nothing from that run
    // is left to carry the layout over in memory.
    workspace.reset();
    library.reset();
    settings = runTask(AppSettings::load(credentials, AppPaths::settingsFile()));
    // LocalLlm works with a plain pointer to the settings, so it has to be given the new object.
    LocalLlm::setSettings(settings.get());
    Store &s = openStore(project);
    EXPECT_EQ(s.documents().size(), 3);
    EXPECT_EQ(s.center(), CenterMode::editor);
    EXPECT_EQ(s.activePath(), u"c.txt"_s); // the last opened, since no stored tab was active
    EXPECT_EQ(ids(s), (QStringList{u"g1"_s, u"g2"_s}));
    EXPECT_EQ(s.groups()[0].tabs, (QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}));
    // The active tab of g1 was the draft, which is not restored.
    EXPECT_EQ(s.groups()[0].active, u"c.txt"_s);
    EXPECT_EQ(s.groups()[1].tabs, QStringList{u"c.txt"_s});
    const auto branch = std::dynamic_pointer_cast<SplitBranch>(s.splitRoot());
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->id, u"b3"_s);
    EXPECT_EQ(branch->proportion, 0.7);
    EXPECT_EQ(s.focusedGroup(), u"g1"_s);
    s.splitCurrent(true);
    // The counter goes on behind the highest restored number: after g1, g2 and b3 the next group
    // is g4.
    EXPECT_EQ(ids(s).last(), u"g4"_s);
}

TEST_F(StoreSession, damagedLayoutsAreRepairedOnRestore)
{
    // One stored layout and what must be left of it. A null `splits` stands for a session that has
    // no such key.
    struct Case
    {
        const char *name;
        Json splits;
        QStringList groups;
        QStringList leaves;
        QString focused;
        QString nextGroup; // the id the next split creates
    };
    const Json leafA{{"type", "leaf"}, {"groupId", "g3"}};
    const Json leafB{{"type", "leaf"}, {"groupId", "g7"}};
    // The first case keeps its ids, and b9 makes the next group g10. In the second, g7 falls away
    // with its tabs and its branch, so the count goes on from g3. In the third, the tree names
    // only the unknown g5, and a single group remains that has to take in b.txt too. The last two
    // cases have nothing usable and start over with g1.
    const QList<Case> cases{
        {"two groups under a branch",
         {{"focused", "g7"},
          {"groups",
           {{{"id", "g3"}, {"tabs", {"a.txt"}}, {"active", "a.txt"}},
            {{"id", "g7"}, {"tabs", {"b.txt"}}, {"active", nullptr}}}},
          {"root",
           {{"type", "branch"},
            {"id", "b9"},
            {"vertical", true},
            {"proportion", 2},
            {"first", leafA},
            {"second", leafB}}}},
         {u"g3"_s, u"g7"_s},
         {u"g3"_s, u"g7"_s},
         u"g7"_s,
         u"g10"_s},
        {"the focused group lost every tab",
         {{"focused", "g7"},
          {"groups",
           {{{"id", "g3"}, {"tabs", {"a.txt", "gone.txt"}}, {"active", "gone.txt"}},
            {{"id", "g7"}, {"tabs", {"gone.txt", "logo.png"}}, {"active", "gone.txt"}}}},
          {"root", {{"type", "branch"}, {"id", "b9"}, {"first", leafA}, {"second", leafB}}}},
         {u"g3"_s},
         {u"g3"_s},
         u"g3"_s,
         u"g4"_s}, // only ids that survived count
        {"no leaf of the tree survives",
         {{"focused", "g3"},
          {"groups",
           {{{"id", "g3"}, {"tabs", {"a.txt"}}}, {{"id", "g7"}, {"tabs", {"b.txt", "a.txt"}}}}},
          {"root", {{"type", "leaf"}, {"groupId", "g5"}}}},
         {u"g3"_s},
         {u"g3"_s},
         u"g3"_s,
         u"g4"_s},
        {"groups that are not a list",
         {{"focused", "g3"}, {"groups", "g3"}, {"root", 7}},
         {u"g1"_s},
         {u"g1"_s},
         u"g1"_s,
         u"g2"_s},
        {"no layout at all", nullptr, {u"g1"_s}, {u"g1"_s}, u"g1"_s, u"g2"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // gone.txt is in the session but not on disk, and logo.png is on disk but does not come
        // back as a document. Both have to drop out of the tabs.
        TempProject project{{u"a.txt"_s, "a"}, {u"b.txt"_s, "b"}, {u"logo.png"_s, "\x89PNG"}};
        Json session{{"tabs", {"a.txt", "b.txt", "gone.txt", "logo.png"}},
                     {"active", "b.txt"},
                     {"center", "dialog"}};
        if (!c.splits.is_null()) {
            session["splits"] = c.splits;
        }
        // The store of the case before goes first, so each case restores into a new one.
        store.reset();
        Store &s = restoreFrom(project, session);
        QStringList open;
        for (const OpenDocument &document : s.documents()) {
            open.append(document.path);
        }
        EXPECT_EQ(open, (QStringList{u"a.txt"_s, u"b.txt"_s}));
        EXPECT_EQ(s.activePath(), u"b.txt"_s);
        EXPECT_EQ(s.center(), CenterMode::dialog);
        EXPECT_EQ(ids(s), c.groups);
        ASSERT_NE(s.splitRoot(), nullptr);
        EXPECT_EQ(s.splitRoot()->leafIds(), c.leaves);
        EXPECT_EQ(s.focusedGroup(), c.focused);
        // Every open document is still shown somewhere.
        QStringList shown;
        for (const EditorGroup &group : s.groups()) {
            shown += group.tabs;
        }
        EXPECT_TRUE(shown.contains(u"a.txt"_s));
        EXPECT_TRUE(shown.contains(u"b.txt"_s));
        if (const auto branch = std::dynamic_pointer_cast<SplitBranch>(s.splitRoot())) {
            // Only the first case still has a branch at the root; its stored proportion of 2 is
            // lowered to the upper limit of 0.9.
            EXPECT_EQ(branch->proportion, 0.9);
        }
        // Splitting from the first group shows the numbering. In the first case g10 is the last of
        // groups(), although it splits off g3 and not g7.
        s.focusFile(u"a.txt"_s, s.groups()[0].id);
        s.splitCurrent(false);
        EXPECT_EQ(ids(s).last(), c.nextGroup);
    }
}

TEST_F(StoreSession, aSessionWhoseFilesAllVanishedIsStoredEmptyAtOnce)
{
    // No operation follows the restore here, so the emptied session in the file was written by the
    // restore itself. Without a file to show, the center falls back from the editor to the dialog.
    TempProject project{{u"a.txt"_s, "a"}};
    const Json session{{"tabs", {"gone.txt", "also-gone.txt"}},
                       {"active", "gone.txt"},
                       {"center", "editor"},
                       {"splits",
                        {{"focused", "g1"},
                         {"groups", {{{"id", "g1"}, {"tabs", {"gone.txt"}}}}},
                         {"root", {{"type", "leaf"}, {"groupId", "g1"}}}}}};
    Store &s = restoreFrom(project, session);
    EXPECT_TRUE(s.documents().isEmpty());
    EXPECT_TRUE(s.groups().isEmpty());
    EXPECT_EQ(s.center(), CenterMode::dialog);
    Json stored = storedSession(project);
    EXPECT_EQ(stored["tabs"], Json::array());
    EXPECT_TRUE(stored["active"].is_null());
    EXPECT_EQ(stored["center"], "dialog");
    EXPECT_FALSE(stored.contains("splits"));
}

TEST_F(StoreSession, nothingIsStoredBeforeTheRestoreIsOverNorForAnotherProject)
{
    TempProject first{{u"a.txt"_s, "a"}, {u"early.txt"_s, "early"}};
    TempProject second{{u"b.txt"_s, "b"}};
    const Json session{{"tabs", {"a.txt"}}, {"active", "a.txt"}, {"center", "editor"}};
    settings->sessionFor(first.root()) = EditorSession::fromJson(session);
    // A minute is far longer than the test runs, so the autosave timer cannot be what writes
    // early.txt.
    autosaveDelay = std::chrono::milliseconds(60000);
    // The steps are made singly so that the test can act between the opening of the project and
    // the end of its restore.
    Store &s = makeStore();
    runTask(s.openProject(first.root()));
    // Until the index is in, the stored session stays as it was.
    ASSERT_FALSE(s.sessionReady());
    s.openFile(u"early.txt"_s);
    s.updateDocumentText(u"typed early"_s, u"early.txt"_s);
    s.showDialog();
    // These look at the settings in memory, where a premature save would show up first.
    EXPECT_EQ(settings->sessionFor(first.root()).center, u"editor"_s);
    EXPECT_EQ(settings->sessionFor(first.root()).tabs, QStringList{u"a.txt"_s});
    ASSERT_TRUE(spinUntil([&] { return s.sessionReady(); }));
    // The stored tabs replace what was opened meanwhile, whose edits are written first.
    ASSERT_EQ(s.documents().size(), 1);
    EXPECT_EQ(s.documents()[0].path, u"a.txt"_s);
    EXPECT_EQ(first.read(u"early.txt"_s), "typed early");
    EXPECT_EQ(s.center(), CenterMode::editor);

    // Changes the first project's session after its restore, so that the "dialog" expected at the
    // end proves that the switch kept it.
    s.showDialog();
    runTask(s.openProject(second.root()));
    ASSERT_TRUE(spinUntil([&] { return s.sessionReady(); }));
    // The second project has no stored session, and the first one's documents must not be carried
    // over into it.
    EXPECT_TRUE(s.documents().isEmpty());
    s.openFile(u"b.txt"_s);
    EXPECT_EQ(settings->sessionFor(first.root()).tabs, QStringList{u"a.txt"_s});
    EXPECT_EQ(settings->sessionFor(first.root()).center, u"dialog"_s);
    EXPECT_EQ(settings->sessionFor(second.root()).tabs, QStringList{u"b.txt"_s});
}

} // namespace
} // namespace hv
