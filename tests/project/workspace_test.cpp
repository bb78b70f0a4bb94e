/*
 * Drives a workspace against real temporary folders to fix its contract: which paths it reads and
 * writes, how a batch of changes is applied and undone, which projects it remembers, and when it
 * scans again. The fixture gives a test a fresh home and settings; the test opens a project, acts,
 * and looks at the disk, the saved settings, lastError or the count of changed signals. Work in
 * the background is awaited with runTask or spinUntil. Two tests swap links from a second thread
 * meanwhile, and the scan tests put in a scan function of their own to steer its timing.
 */
#include "project/workspace.h"

#include "base/app_settings.h"
#include "core/errors.h"
#include "core/json.h"
#include "platform/memory_credential_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

// Says that the path leaves the chosen project or is protected. The text is the same whether
// writeText throws it or apply leaves it in lastError.
const QString outsideError
    = u"Bad state: Путь выходит за пределы выбранного проекта или защищён (HALVETOR)."_s;
// Tells the user to choose another project. It answers for the project as a whole, where
// outsideError answers for a single path.
const QString refusedProject = u"Нельзя менять файлы HALVETOR. Выберите другой проект слева."_s;

// With a source, a create copies that file and `after` stays empty; without one, `after` is the
// text to write.
FileMutation mutation(const QString &path,
                      MutationKind kind,
                      const QString &before = {},
                      const QString &after = {},
                      std::optional<QString> source = std::nullopt)
{
    return FileMutation{path, kind, before, after, std::move(source)};
}

// A fresh home with a settings file of its own; the workspace under test saves into it.
class WorkspaceTest : public ::testing::Test
{
protected:
    WorkspaceTest()
        : settingsFile(home.path() + u"/settings.json"_s)
        , settings(std::make_unique<AppSettings>(store, settingsFile))
    {}

    // Called again in one test, this starts a new workspace from whatever the earlier one left in
    // the settings.
    [[nodiscard]] std::unique_ptr<Workspace> makeWorkspace(Workspace::Options options = {})
    {
        return std::make_unique<Workspace>(*settings, std::move(options));
    }

    // Waits until the saved file satisfies `check`.
    template<typename Check>
    bool savedSoon(Check check)
    {
        // The file is opened and parsed anew on every try, since saving happens in the background.
        // A file that is missing or does not parse counts as not saved yet.
        return test::spinUntil(
            [&] {
                QFile file(settingsFile);
                if (!file.open(QIODevice::ReadOnly)) {
                    return false;
                }
                const std::optional<Json> saved = json::parse(file.readAll());
                return saved && check(*saved);
            },
            5000);
    }

    // The order of these members matters: they are built from top to bottom, and the settings path
    // needs the home while the settings need the store and the path. Destruction runs the other
    // way, so the settings go first.
    test::TempHome home;
    MemoryCredentialStore store;
    QString settingsFile;
    std::unique_ptr<AppSettings> settings;
};

TEST_F(WorkspaceTest, confinesPathsToTheRootAlsoThroughLinks)
{
    // app2 begins with the text "app", so a check that compares prefixes without a separator would
    // take ../app2/x for a path inside the project.
    const test::TempProject disk{{u"app/a/b"_s, "b"},
                                 {u"app/real/x.txt"_s, "x"},
                                 {u"app2/x"_s, "sibling"},
                                 {u"home/notes.txt"_s, "private"}};
    disk.symlink(u"app/docs"_s, disk.path(u"home"_s));
    disk.symlink(u"app/inner"_s, disk.path(u"app/real"_s));
    disk.symlink(u"app/dangling"_s, disk.path(u"home/not-yet"_s));
    auto workspace = makeWorkspace();
    // With no project open, no path has a place to resolve to.
    EXPECT_EQ(workspace->urlFor(u"x"_s), std::nullopt);
    workspace->open(disk.path(u"app"_s));
    const QString root = disk.path(u"app"_s);

    // The result keeps the project's own spelling: inner/x.txt comes back below root/inner, not
    // below the real folder the link leads to. An absolute path is accepted when it lies under the
    // root, and its file need not exist. A dangling link is refused as well, for writing through
    // it would create its target outside.
    const struct
    {
        QString rel;
        std::optional<QString> url;
    } cases[] = {
        {u"../x"_s, std::nullopt},
        {u"a/../../x"_s, std::nullopt},
        {u"/etc/hosts"_s, std::nullopt},
        {u""_s, root},
        {u"."_s, root},
        {u"a/./b"_s, root + u"/a/b"_s},
        {u"a//b/"_s, root + u"/a/b"_s},
        {u"../app2/x"_s, std::nullopt},
        {root + u"/new/file.txt"_s, root + u"/new/file.txt"_s},
        {u"docs"_s, std::nullopt},
        {u"docs/notes.txt"_s, std::nullopt},
        {u"docs/new/file.txt"_s, std::nullopt},
        {u"dangling"_s, std::nullopt},
        {u"dangling/file.txt"_s, std::nullopt},
        {u"inner/x.txt"_s, root + u"/inner/x.txt"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(workspace->urlFor(c.rel), c.url) << c.rel.toStdString();
    }
}

TEST_F(WorkspaceTest, neitherReadsNorWritesThroughALinkOut)
{
    const test::TempProject outside{{u"notes.txt"_s, "private"}};
    const test::TempProject project{{u"index.html"_s, "<p>"}};
    project.symlink(u"docs"_s, outside.root());
    auto workspace = makeWorkspace();
    workspace->open(project.root());

    EXPECT_EQ(workspace->readText(u"docs/notes.txt"_s), std::nullopt);
    EXPECT_FALSE(workspace->exists(u"docs/notes.txt"_s));
    // writeText reports a refusal by throwing, while apply below catches the same refusal and
    // keeps it in lastError.
    try {
        workspace->writeText(u"docs/notes.txt"_s, u"overwritten"_s);
        ADD_FAILURE() << "the write went through";
    } catch (const StateError &error) {
        EXPECT_EQ(error.text(), outsideError);
    }
    workspace->apply({mutation(u"docs/evil.sh"_s, MutationKind::create, {}, u"rm -rf ~"_s)});
    EXPECT_EQ(workspace->lastError(), outsideError);
    // The outside folder is inspected directly, because an error message does not prove that
    // nothing was written.
    EXPECT_EQ(outside.read(u"notes.txt"_s), "private");
    EXPECT_FALSE(outside.exists(u"evil.sh"_s));
}

TEST_F(WorkspaceTest, readsStrictUtf8AndWritesWithMissingFolders)
{
    // The length of 4 covers the two letters and the two bytes that are not valid UTF-8.
    const test::TempProject project{{u"ok.txt"_s, "Привет"},
                                    {u"bad.txt"_s, QByteArray("ab\xff\xfe", 4)},
                                    {u"folder/"_s, {}}};
    auto workspace = makeWorkspace();
    EXPECT_EQ(workspace->readText(u"ok.txt"_s), std::nullopt);
    workspace->open(project.root());

    EXPECT_EQ(workspace->readText(u"ok.txt"_s), u"Привет"_s);
    // One invalid sequence makes the whole file count as no text, instead of replacement
    // characters that a later save would write back.
    EXPECT_EQ(workspace->readText(u"bad.txt"_s), std::nullopt);
    EXPECT_EQ(workspace->readText(u"missing.txt"_s), std::nullopt);
    EXPECT_EQ(workspace->readText(u"folder"_s), std::nullopt);

    // Neither deep nor deep/er exists beforehand; the write has to create both.
    workspace->writeText(u"deep/er/page.html"_s, u"<h1>Тест</h1>"_s);
    EXPECT_EQ(project.read(u"deep/er/page.html"_s), u"<h1>Тест</h1>"_s.toUtf8());
    workspace->writeText(u"ok.txt"_s, u"новое"_s);
    EXPECT_EQ(workspace->readText(u"ok.txt"_s), u"новое"_s);
    EXPECT_TRUE(workspace->exists(u"folder"_s));
    // The parent folder is on disk, but a path outside the project is reported as absent.
    EXPECT_FALSE(workspace->exists(u"../"_s));
}

TEST_F(WorkspaceTest, keepsWritesOutOfProtectedFolders)
{
    const test::TempProject project{{u"Halvetor.app/Contents/Info.plist"_s, "<plist/>"}};
    auto workspace = makeWorkspace();
    workspace->open(project.root());

    const QString rel = u"Halvetor.app/Contents/Info.plist"_s;
    // Reading and writing are judged apart: a path inside the bundle resolves for reading but has
    // no writable counterpart.
    EXPECT_EQ(workspace->urlFor(rel), project.path(rel));
    EXPECT_EQ(workspace->writableUrlFor(rel), std::nullopt);
    EXPECT_EQ(workspace->writableUrlFor(u"index.html"_s), project.path(u"index.html"_s));
    EXPECT_THROW(workspace->writeText(rel, u"x"_s), StateError);
    EXPECT_EQ(project.read(rel), "<plist/>");
}

TEST_F(WorkspaceTest, startsFromTheEnvironmentOrTheSavedProject)
{
    const test::TempProject saved;
    const test::TempProject fromEnvironment;
    const test::TempProject recent;
    settings->projectRoot = saved.root();
    settings->recents = {recent.root(), saved.root() + u"/gone"_s};

    // The variable names a folder that does not exist, so the start falls back to the project in
    // the settings.
    qputenv("HALVETOR_PROJECT", (saved.root() + u"/missing"_s).toUtf8());
    {
        auto workspace = makeWorkspace();
        EXPECT_EQ(workspace->root(), saved.root());
        EXPECT_EQ(workspace->selectedProject(), saved.root());
        // The vanished entry is dropped from the recents. The saved project is not added to them
        // either, yet the list of projects below shows it after the recent one.
        EXPECT_EQ(workspace->recents(), QStringList{recent.root()});
        ASSERT_EQ(workspace->projects().size(), 2);
        EXPECT_EQ(workspace->projects()[1],
                  (ProjectItem{saved.root(), QFileInfo(saved.root()).fileName(), true, true}));
    }

    // This time the folder exists and wins over the saved project. It is also added to the recents
    // and written to the settings, so the next start opens it without the variable.
    qputenv("HALVETOR_PROJECT", fromEnvironment.root().toUtf8());
    auto workspace = makeWorkspace();
    EXPECT_EQ(workspace->root(), fromEnvironment.root());
    EXPECT_EQ(workspace->recents(), (QStringList{recent.root(), fromEnvironment.root()}));
    EXPECT_TRUE(savedSoon([&](const Json &file) {
        return json::textOrNull(file, "projectRoot") == fromEnvironment.root();
    }));
}

TEST_F(WorkspaceTest, remembersEightRecentsOldestFirst)
{
    std::vector<std::unique_ptr<test::TempProject>> folders;
    auto workspace = makeWorkspace();
    for (int i = 0; i < 9; ++i) {
        folders.push_back(std::make_unique<test::TempProject>());
        workspace->open(folders.back()->root());
    }
    QStringList expected;
    // Nine folders were opened and eight are kept, so the expected list starts at folders[1].
    for (int i = 1; i < 9; ++i) {
        expected.append(folders[i]->root());
    }
    EXPECT_EQ(workspace->recents(), expected);

    // The trailing slash does not make this a new folder: the recents neither gain a duplicate nor
    // change their order. projectRoot, checked below, is saved with the slash as it was given.
    workspace->open(folders[3]->root() + u"/"_s);
    EXPECT_EQ(workspace->recents(), expected);
    EXPECT_EQ(settings->recents, expected);
    EXPECT_EQ(workspace->projects().size(), 8);
    EXPECT_TRUE(savedSoon([&](const Json &file) {
        return json::textsOf(file, "recents") == expected
               && json::textOrNull(file, "projectRoot") == folders[3]->root() + u"/"_s;
    }));
}

TEST_F(WorkspaceTest, switchesOnlyToAnotherFolder)
{
    const test::TempProject first{{u"a.txt"_s, "a"}};
    const test::TempProject second;
    auto workspace = makeWorkspace();
    workspace->open(first.root());
    workspace->apply({mutation(u"b.txt"_s, MutationKind::create, {}, u"b"_s)});
    workspace->setSelectedPath(u"a.txt"_s);
    // The log starts after the setup, so it counts only the signals of the two selections below.
    test::SignalLog changes(workspace.get(), &Workspace::changed);

    // "/." names the folder that is already open. Treating it as a switch would throw away the
    // undo batch and the selected path.
    EXPECT_FALSE(workspace->selectProject(first.root() + u"/."_s));
    EXPECT_TRUE(workspace->hasLastApplied());
    EXPECT_EQ(workspace->selectedPath(), u"a.txt"_s);

    EXPECT_TRUE(workspace->selectProject(second.root()));
    EXPECT_FALSE(workspace->hasLastApplied());
    EXPECT_EQ(workspace->selectedPath(), std::nullopt);
    EXPECT_EQ(workspace->name(), QFileInfo(second.root()).fileName());
    EXPECT_EQ(changes.count(), 2);

    // The switch left the new project unfolded, so a single toggle folds it.
    workspace->toggleExpand(second.root());
    EXPECT_EQ(workspace->expandedProject(), std::nullopt);
    EXPECT_FALSE(workspace->projects().back().expanded);
    workspace->toggleFolder(u"src"_s);
    EXPECT_TRUE(workspace->expandedFolders().contains(u"src"_s));
    workspace->toggleFolder(u"src"_s);
    EXPECT_TRUE(workspace->expandedFolders().isEmpty());
}

TEST_F(WorkspaceTest, forgetsVanishedFoldersOnRefresh)
{
    auto kept = std::make_unique<test::TempProject>();
    auto vanishing = std::make_unique<test::TempProject>();
    auto root = std::make_unique<test::TempProject>();
    const QString keptPath = kept->root();
    auto workspace = makeWorkspace();
    workspace->open(vanishing->root());
    workspace->open(keptPath);
    workspace->open(root->root());

    // Destroying the object removes the folder from disk, as if the user had deleted it meanwhile.
    vanishing.reset();
    test::runTask(workspace->refresh());
    EXPECT_EQ(workspace->recents(), (QStringList{keptPath, root->root()}));
    EXPECT_EQ(workspace->projects().size(), 2);
    EXPECT_TRUE(savedSoon([&](const Json &file) {
        return json::textsOf(file, "recents") == QStringList{keptPath, root->root()};
    }));

    // Now the open project itself disappears. The refresh has to close it, drop it from the
    // recents and save projectRoot as JSON null, so that the next start does not look for it.
    root.reset();
    test::SignalLog changes(workspace.get(), &Workspace::changed);
    test::runTask(workspace->refresh());
    EXPECT_EQ(workspace->root(), std::nullopt);
    // The name becomes a placeholder saying that no project is chosen.
    EXPECT_EQ(workspace->name(), u"проект не выбран"_s);
    EXPECT_EQ(workspace->recents(), QStringList{keptPath});
    // Closing the project and shortening the recents are reported together in one signal.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(savedSoon([&](const Json &file) {
        return file.at("projectRoot").is_null()
               && json::textsOf(file, "recents") == QStringList{keptPath};
    }));
}

TEST_F(WorkspaceTest, undoesABatchInReverseOrder)
{
    const test::TempProject project{{u"b.txt"_s, "old b"}};
    auto workspace = makeWorkspace();
    workspace->open(project.root());
    test::SignalLog changes(workspace.get(), &Workspace::changed);

    // The file depends on the folder made just before it. Undo has to go backwards, first b.txt,
    // then css/a.css, then css, since a folder made by a batch is removed only once it is empty.
    const QList<FileMutation> batch{
        mutation(u"css"_s, MutationKind::mkdir),
        mutation(u"css/a.css"_s, MutationKind::create, {}, u"p {}"_s),
        mutation(u"b.txt"_s, MutationKind::update, u"old b"_s, u"new b"_s),
    };
    workspace->apply(batch);
    EXPECT_EQ(workspace->lastError(), std::nullopt);
    EXPECT_EQ(workspace->lastApplied(), batch);
    EXPECT_EQ(project.read(u"css/a.css"_s), "p {}");
    EXPECT_EQ(project.read(u"b.txt"_s), "new b");

    workspace->undoLast();
    EXPECT_EQ(project.read(u"b.txt"_s), "old b");
    EXPECT_FALSE(project.exists(u"css"_s));
    EXPECT_FALSE(workspace->hasLastApplied());

    // The first undo used the batch up, so a second one finds nothing to take back and must leave
    // this later edit alone.
    workspace->writeText(u"b.txt"_s, u"edited later"_s);
    workspace->undoLast();
    EXPECT_EQ(project.read(u"b.txt"_s), "edited later");
    // apply, undoLast, writeText and the undo with nothing to do gave two signals in all. The
    // empty batch below adds none.
    EXPECT_EQ(changes.count(), 2);

    workspace->apply({});
    EXPECT_EQ(changes.count(), 2);
}

// Each case: the project as it is, one applied mutation, and what undo must leave.
TEST_F(WorkspaceTest, undoPutsBackWhatWasOnDiskWhenApplied)
{
    const QByteArray newLogo("\x89PNG new", 8);
    // The byte 0xff makes this invalid UTF-8, so undo has to keep the old content as bytes; a
    // detour through text would damage it.
    const QByteArray oldLogo("\x89PNG\r\n\x1a\n\xff old", 13);
    // In the first four cases `before` is empty or differs from the disk, so undo cannot rely on
    // it. It has to put back the bytes found when the batch was applied. In the last case nothing
    // was there, and undo has to remove the file.
    const struct
    {
        const char *name;
        test::TempProject::Entry existing;
        FileMutation applied;
        std::optional<QByteArray> afterUndo; // nothing: no entry at the path
    } cases[] = {
        {"create over a file the proposal did not know",
         {u"notes.txt"_s, "the user's notes"},
         mutation(u"notes.txt"_s, MutationKind::create, {}, u"model text"_s),
         QByteArray("the user's notes")},
        {"copy over an existing file",
         {u"img/logo.png"_s, oldLogo},
         mutation(u"img/logo.png"_s, MutationKind::create, {}, {}, u"assets/logo.png"_s),
         oldLogo},
        {"update whose before text is stale",
         {u"app.js"_s, "edited after the proposal"},
         mutation(u"app.js"_s, MutationKind::update, u"proposal's view"_s, u"new"_s),
         QByteArray("edited after the proposal")},
        {"delete of a file that is not text",
         {u"data.bin"_s, oldLogo},
         mutation(u"data.bin"_s, MutationKind::delete_, u"?"_s),
         oldLogo},
        {"create where nothing was",
         {u"other.txt"_s, "x"},
         mutation(u"fresh.txt"_s, MutationKind::create, {}, u"new"_s),
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempProject project{c.existing};
        // A copy, because sourcePath is rewritten below to an absolute path inside this case's own
        // project.
        FileMutation applied = c.applied;
        if (applied.sourcePath) {
            // A copy comes from a file of the project itself.
            project.write(*applied.sourcePath, newLogo);
            applied.sourcePath = project.path(*applied.sourcePath);
        }
        auto workspace = makeWorkspace();
        workspace->open(project.root());
        workspace->apply({applied});
        ASSERT_EQ(workspace->lastError(), std::nullopt);
        // Makes sure that the copy really replaced the old picture; otherwise the undo check would
        // pass without anything to undo.
        if (applied.sourcePath) {
            EXPECT_EQ(project.read(applied.path), newLogo);
        }
        workspace->undoLast();
        EXPECT_EQ(workspace->lastError(), std::nullopt);
        if (c.afterUndo) {
            EXPECT_EQ(project.read(c.applied.path), *c.afterUndo);
        } else {
            EXPECT_FALSE(project.exists(c.applied.path));
        }
    }
}

TEST_F(WorkspaceTest, treatsFoldersGently)
{
    const test::TempProject project{{u"full/keep.txt"_s, "k"}, {u"existing/"_s, {}}};
    auto workspace = makeWorkspace();
    workspace->open(project.root());

    // Deleting a folder that still holds files is passed over without an error, and so is making
    // one that exists. Neither changes the disk, so undo must not change it on their account.
    workspace->apply({mutation(u"full"_s, MutationKind::delete_),
                      mutation(u"existing"_s, MutationKind::mkdir),
                      mutation(u"made"_s, MutationKind::mkdir),
                      mutation(u"used"_s, MutationKind::mkdir)});
    EXPECT_EQ(workspace->lastError(), std::nullopt);
    EXPECT_EQ(project.read(u"full/keep.txt"_s), "k");
    // Stands for work the user adds between apply and undo.
    project.write(u"used/user.txt"_s, "added by the user");

    workspace->undoLast();
    EXPECT_EQ(workspace->lastError(), std::nullopt);
    // existing was there before the batch and stays. made is still empty and goes. used was made
    // by the batch too but now holds a file, so it is kept.
    EXPECT_TRUE(project.exists(u"existing"_s));
    EXPECT_FALSE(project.exists(u"made"_s));
    EXPECT_EQ(project.read(u"used/user.txt"_s), "added by the user");

    // An empty folder can be deleted, and undo makes it again.
    workspace->apply({mutation(u"existing"_s, MutationKind::delete_)});
    EXPECT_FALSE(project.exists(u"existing"_s));
    workspace->undoLast();
    EXPECT_TRUE(QFileInfo(project.path(u"existing"_s)).isDir());
}

TEST_F(WorkspaceTest, stopsABatchAtTheFirstFailureAndKeepsWhatItWroteForUndo)
{
    const test::TempProject project{{u"y.txt"_s, "y on disk"}};
    auto workspace = makeWorkspace();
    workspace->open(project.root());
    // An earlier batch shows that a later one replaces the undo batch instead of adding to it.
    const QList<FileMutation> previous{mutation(u"first.txt"_s, MutationKind::create, {}, u"1"_s)};
    EXPECT_EQ(workspace->apply(previous), 1);

    const FileMutation written = mutation(u"x.txt"_s, MutationKind::create, {}, u"x"_s);
    // apply returns how many changes it carried out. x.txt is written, the second path leaves the
    // project, and the update of y.txt is no longer tried, which gives 1.
    EXPECT_EQ(workspace->apply({written,
                                mutation(u"../escape.txt"_s, MutationKind::create, {}, u"e"_s),
                                mutation(u"y.txt"_s, MutationKind::update, {}, u"y"_s)}),
              1);
    EXPECT_EQ(workspace->lastError(), outsideError);
    EXPECT_EQ(project.read(u"x.txt"_s), "x");
    EXPECT_EQ(project.read(u"y.txt"_s), "y on disk");
    EXPECT_FALSE(QFileInfo::exists(project.root() + u"/../escape.txt"_s));
    // Only the change that reached the disk is kept. Had the failed ones stayed in, undo would
    // touch files that the batch never changed.
    EXPECT_EQ(workspace->lastApplied(), QList<FileMutation>{written});

    // A batch that writes nothing leaves the undo batch as it was.
    EXPECT_EQ(workspace->apply(
                  {mutation(u"logo.png"_s, MutationKind::create, {}, {}, u"  /nowhere/logo.png "_s)}),
              0);
    // The message says that the source file is missing and shows its path without the surrounding
    // blanks, so the path is trimmed before use.
    EXPECT_EQ(workspace->lastError(), u"Bad state: Нет файла эталона: /nowhere/logo.png"_s);
    EXPECT_EQ(workspace->lastApplied(), QList<FileMutation>{written});

    // Takes back x.txt alone. first.txt belongs to the earlier batch, which can no longer be
    // undone.
    workspace->undoLast();
    EXPECT_FALSE(project.exists(u"x.txt"_s));
    EXPECT_EQ(project.read(u"first.txt"_s), "1");
    EXPECT_EQ(project.read(u"y.txt"_s), "y on disk");
}

TEST_F(WorkspaceTest, refusesBatchesForTheApplicationsOwnFolders)
{
    const test::TempProject disk{{u"Halvetor.app/"_s, {}}, {u"site/"_s, {}}};
    // The link has a harmless name, so the refusal must rest on where it leads.
    disk.symlink(u"innocent"_s, disk.path(u"Halvetor.app"_s));
    const test::TempProject checkout{{u"lib/runtime/local_llm.cpp"_s, "//"},
                                     {u"runner/CMakeLists.txt"_s, "#"}};
    const QString dataRoot = home.dataRoot();
    QDir().mkpath(dataRoot);

    // Four ways to reach the application's own files: the bundle by name, a link to it, a folder
    // inside a source checkout, and the data folder. Opening them is not refused; the refusal
    // comes from apply.
    for (const QString &root : {disk.path(u"Halvetor.app"_s),
                                disk.path(u"innocent"_s),
                                checkout.path(u"lib"_s),
                                dataRoot}) {
        SCOPED_TRACE(root.toStdString());
        auto workspace = makeWorkspace();
        workspace->open(root);
        workspace->apply({mutation(u"index.html"_s, MutationKind::create, {}, u"<p>"_s)});
        EXPECT_EQ(workspace->lastError(), refusedProject);
        EXPECT_FALSE(QFileInfo::exists(root + u"/index.html"_s));
    }
    // Nothing is opened here: this workspace starts from what the loop left in the settings, and
    // it is refused as well.
    auto workspace = makeWorkspace();
    workspace->apply({mutation(u"index.html"_s, MutationKind::create, {}, u"<p>"_s)});
    EXPECT_EQ(workspace->lastError(), refusedProject);
}

TEST_F(WorkspaceTest, refusesTheProjectItselfControlCharactersAndTheWholeDisk)
{
    // The project is an empty folder. Since delete_ does remove empty folders, a path that slipped
    // through would make the project itself vanish.
    const test::TempProject parent{{u"empty/"_s, {}}};
    auto workspace = makeWorkspace();
    workspace->open(parent.path(u"empty"_s));

    // All three spellings end at the project folder itself. urlFor answers the first two with the
    // root, but reading, writing and deleting need an entry below it.
    for (const QString &rel : {u""_s, u"."_s, u"  "_s}) {
        SCOPED_TRACE(rel.toStdString());
        EXPECT_EQ(workspace->readText(rel), std::nullopt);
        EXPECT_EQ(workspace->writableUrlFor(rel), std::nullopt);
        workspace->apply({mutation(rel, MutationKind::delete_)});
        EXPECT_EQ(workspace->lastError(), outsideError);
        EXPECT_THROW(workspace->writeText(rel, u"x"_s), StateError);
    }
    EXPECT_TRUE(QFileInfo(parent.path(u"empty"_s)).isDir());

    // The length of 7 is given because a view made from the literal alone would end at the zero
    // after "a".
    const QString nul = QStringView(u"a\0b.txt", 7).toString();
    for (const QString &rel : {nul, u"a\nb.txt"_s, u"a\x1b.txt"_s}) {
        workspace->apply({mutation(rel, MutationKind::create, {}, u"x"_s)});
        EXPECT_EQ(workspace->lastError(), outsideError);
    }
    // Not even a file with a shortened or altered name may have been left behind.
    EXPECT_TRUE(QDir(parent.path(u"empty"_s)).isEmpty());

    auto whole = makeWorkspace();
    // Every absolute path lies inside this root, so confinement to the project would stop nothing.
    // The root itself has to be refused.
    whole->open(u"/"_s);
    whole->apply({mutation(u"tmp/halvetor-probe.txt"_s, MutationKind::create, {}, u"x"_s)});
    EXPECT_EQ(whole->lastError(), refusedProject);
    EXPECT_FALSE(QFileInfo::exists(u"/tmp/halvetor-probe.txt"_s));
}

TEST_F(WorkspaceTest, resolvesARelativeProjectFromTheStartingFolder)
{
    const test::TempProject start{{u"proj/index.html"_s, "<p>"}};
    // The current folder belongs to the whole process, so it is kept here and put back at the end
    // for the tests that follow.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(start.root()));
    for (const auto &[given, expected] :
         {std::pair{u"proj"_s, start.path(u"proj"_s)}, std::pair{u"."_s, start.root()}}) {
        SCOPED_TRACE(given.toStdString());
        qputenv("HALVETOR_PROJECT", given.toUtf8());
        auto workspace = makeWorkspace();
        // The root becomes absolute once, at the start, and is saved that way, so a later change
        // of the current folder does not move the project.
        EXPECT_EQ(workspace->root(), QDir::cleanPath(expected));
        EXPECT_EQ(settings->projectRoot, QDir::cleanPath(expected));
        workspace->apply({mutation(u"new.txt"_s, MutationKind::create, {}, u"x"_s)});
        EXPECT_EQ(workspace->lastError(), std::nullopt);
        EXPECT_TRUE(QFileInfo::exists(expected + u"/new.txt"_s));
    }
    // The variable also outlives the test and would set the project of any workspace made later.
    QDir::setCurrent(before);
    qunsetenv("HALVETOR_PROJECT");
}

TEST_F(WorkspaceTest, copiesOnlyFromTheProjectOrTheApplicationsFolders)
{
    const test::TempProject outside{{u"passwd"_s, "root:x:0:0"}};
    const test::TempProject project{{u"img/logo.png"_s, "png"}};
    auto workspace = makeWorkspace();
    workspace->open(project.root());

    // The target is an ordinary path inside the project. It is the source that is refused, since a
    // copy would bring an outside file to where the project can read it.
    workspace->apply(
        {mutation(u"stolen.txt"_s, MutationKind::create, {}, {}, outside.path(u"passwd"_s))});
    EXPECT_EQ(workspace->lastError(), outsideError);
    EXPECT_FALSE(project.exists(u"stolen.txt"_s));

    // This source lies in the project by name and outside by its target, so the source has to be
    // resolved before it is judged.
    project.symlink(u"img/link.png"_s, outside.path(u"passwd"_s));
    workspace->apply(
        {mutation(u"copied.png"_s, MutationKind::create, {}, {}, project.path(u"img/link.png"_s))});
    EXPECT_EQ(workspace->lastError(), outsideError);

    // The plain file next to that link is accepted, which shows that the refusals above are not
    // aimed at copying as such.
    workspace->apply(
        {mutation(u"copy.png"_s, MutationKind::create, {}, {}, project.path(u"img/logo.png"_s))});
    EXPECT_EQ(workspace->lastError(), std::nullopt);
    EXPECT_EQ(project.read(u"copy.png"_s), "png");
}

TEST_F(WorkspaceTest, refusesALinkInsideTheProjectToAProtectedFolder)
{
    const test::TempProject project{{u"Halvetor.app/Contents/Info.plist"_s, "<plist/>"}};
    // Link and target both lie inside the project, so confinement alone would allow the write. The
    // path has to be resolved first and then checked for protected folders.
    project.symlink(u"innocent"_s, project.path(u"Halvetor.app"_s));
    auto workspace = makeWorkspace();
    workspace->open(project.root());

    workspace->apply(
        {mutation(u"innocent/Contents/Info.plist"_s, MutationKind::update, {}, u"x"_s)});
    EXPECT_EQ(workspace->lastError(), outsideError);
    EXPECT_EQ(project.read(u"Halvetor.app/Contents/Info.plist"_s), "<plist/>");
}

// A folder of the project swapped for a link to the outside while the workspace writes into it:
// whatever the timing, nothing may land outside.
TEST_F(WorkspaceTest, aLinkSwappedInDuringWritesNeverLeadsOut)
{
    const test::TempProject outside;
    const test::TempProject project{{u"dir/keep.txt"_s, "k"}};
    auto workspace = makeWorkspace();
    workspace->open(project.root());
    // The names are encoded beforehand, so the loop below consists of system calls alone and swaps
    // as fast as it can.
    const QByteArray dir = QFile::encodeName(project.path(u"dir"_s));
    const QByteArray parked = QFile::encodeName(project.path(u"parked"_s));
    const QByteArray target = QFile::encodeName(outside.root());

    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        // The count bounds the loop by itself, while stop ends it as soon as the writes are done.
        for (int i = 0; i < 200000 && !stop; ++i) {
            // The real folder and a link to the outside take turns under the name "dir".
            ::rename(dir.constData(), parked.constData());
            ::symlink(target.constData(), dir.constData());
            ::unlink(dir.constData());
            ::rename(parked.constData(), dir.constData());
        }
    });
    for (int i = 0; i < 400; ++i) {
        // The result is not checked, since a write may rightly fail while dir is missing or is a
        // link. What counts is the outside folder at the end.
        workspace->apply({mutation(u"dir/f%1.txt"_s.arg(i), MutationKind::create, {}, u"x"_s)});
    }
    // The swapper has to be finished before the folder is inspected and before the names it uses
    // are destroyed.
    stop = true;
    swapper.join();
    // Hidden entries are included, so a temporary file left outside would count as well.
    EXPECT_TRUE(QDir(outside.root()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << QDir(outside.root())
               .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
               .join(u' ')
               .toStdString();
}

TEST_F(WorkspaceTest, aLinkSwappedInDuringReadsNeverLeadsOut)
{
    const test::TempProject outside{{u"passwd"_s, "outside"}};
    const test::TempProject project{{u"note.txt"_s, "inside"}, {u"dir/note.txt"_s, "inside"}};
    auto workspace = makeWorkspace();
    workspace->open(project.root());
    // A file and a link to the outside take turns under one name, the swap itself one rename.
    const QByteArray file = QFile::encodeName(project.path(u"note.txt"_s));
    const QByteArray dir = QFile::encodeName(project.path(u"dir"_s));
    const QByteArray parkedFile = QFile::encodeName(project.path(u"parked.txt"_s));
    const QByteArray parkedDir = QFile::encodeName(project.path(u"parked"_s));
    const QByteArray fileLink = QFile::encodeName(project.path(u"link.txt"_s));
    const QByteArray dirLink = QFile::encodeName(project.path(u"link"_s));

    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        // A file can be renamed straight over the link that took its name. A folder cannot be
        // renamed over a link, so dir has its link removed first and is missing for a moment.
        for (int i = 0; i < 2000000 && !stop; ++i) {
            ::rename(file.constData(), parkedFile.constData());
            ::symlink(QFile::encodeName(outside.path(u"passwd"_s)).constData(),
                      fileLink.constData());
            ::rename(fileLink.constData(), file.constData());
            ::rename(parkedFile.constData(), file.constData());

            ::rename(dir.constData(), parkedDir.constData());
            ::symlink(QFile::encodeName(outside.root()).constData(), dirLink.constData());
            ::rename(dirLink.constData(), dir.constData());
            ::unlink(dir.constData());
            ::rename(parkedDir.constData(), dir.constData());
        }
    });
    // Counts the proper reads, for a workspace that refused every read would show no leaks either.
    int insideReads = 0;
    QStringList leaks;
    for (int i = 0; i < 4000 && leaks.isEmpty(); ++i) {
        // dir/passwd exists only while dir is the link, dir/note.txt only while it is the real
        // folder, and note.txt changes between file and link. An empty answer is fine for any of
        // them; the outside text is not.
        for (const QString &rel : {u"note.txt"_s, u"dir/passwd"_s, u"dir/note.txt"_s}) {
            const std::optional<QString> text = workspace->readText(rel);
            if (text == u"outside"_s) {
                leaks.append(rel);
            } else if (text) {
                ++insideReads;
            }
        }
    }
    stop = true;
    swapper.join();
    EXPECT_TRUE(leaks.isEmpty()) << leaks.join(u' ').toStdString();
    EXPECT_GT(insideReads, 0) << "the file itself is still read between the swaps";
}

TEST_F(WorkspaceTest, readsForAModelJudgeTheFileReadNotItsName)
{
    const test::TempProject project{{u".env"_s, "KEY=1"}, {u"app.js"_s, "ok"}};
    project.symlink(u"notes.txt"_s, project.path(u".env"_s));
    project.symlink(u"app-link.js"_s, project.path(u"app.js"_s));
    // A hard link has no target to follow: keys.txt and .env are two equal names of one file.
    // Resolving the path, which is enough for notes.txt, reveals nothing here, so the opened file
    // itself has to be recognised.
    ASSERT_EQ(::link(QFile::encodeName(project.path(u".env"_s)).constData(),
                     QFile::encodeName(project.path(u"keys.txt"_s)).constData()),
              0);
    auto workspace = makeWorkspace();
    workspace->open(project.root());
    EXPECT_EQ(workspace->readTextForModel(u"app.js"_s), u"ok"_s);
    // A link as such is no reason to refuse; this one leads to an ordinary source file.
    EXPECT_EQ(workspace->readTextForModel(u"app-link.js"_s), u"ok"_s);
    for (const QString &secret : {u".env"_s, u"notes.txt"_s, u"keys.txt"_s}) {
        EXPECT_FALSE(workspace->readTextForModel(secret)) << secret.toStdString();
    }
    // The user's own reads open the file by any of its names.
    EXPECT_EQ(workspace->readText(u"notes.txt"_s), u"KEY=1"_s);
    EXPECT_EQ(workspace->readText(u"keys.txt"_s), u"KEY=1"_s);
}

// A scan whose calls each wait until the test lets them finish; call n gives one file "scan-n".
struct GatedScan
{
    // Gates and counter are shared with the function handed to the workspace, which may still be
    // running on a worker thread after this object is gone. The four gates allow four calls at
    // most.
    std::shared_ptr<std::array<std::atomic<bool>, 4>> open
        = std::make_shared<std::array<std::atomic<bool>, 4>>();
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    [[nodiscard]] Workspace::ScanFunction function() const
    {
        return [gates = open, count = calls](const QString &root) {
            // Calls are numbered from 1 in the order they begin, so call n waits at gate n - 1.
            const int call = ++*count;
            // The wait ends after 10000 rounds of at least one millisecond even if the gate stays
            // shut, so a failed test does not hang on its worker.
            for (int waited = 0; !(*gates)[call - 1] && waited < 10000; ++waited) {
                std::this_thread::sleep_for(1ms);
            }
            ScanSnapshot snapshot;
            snapshot.files.append({u"scan-%1"_s.arg(call), root + u"/x"_s, 1, true});
            return snapshot;
        };
    }
    // The gate stays open once released, so a release that comes before the scan reaches it is not
    // lost. Valid calls are 1 to 4.
    void release(int call) const { (*open)[call - 1] = true; }
    // Lets a test wait until a scan has really begun, which fixes the number that scan carries.
    [[nodiscard]] bool entered(int call) const
    {
        return test::spinUntil([&] { return *calls >= call; }, 5000);
    }
};

QStringList indexedPaths(const QList<IndexedFile> &files)
{
    QStringList paths;
    for (const IndexedFile &file : files) {
        paths.append(file.relPath);
    }
    return paths;
}

TEST_F(WorkspaceTest, scansLargeRootsOnAWorkerThread)
{
    // The limit lies between 40 and 41 entries: up to 40 are scanned at once on the calling
    // thread, and 41 go to a worker.
    for (const int entries : {0, 40, 41}) {
        SCOPED_TRACE(entries);
        const test::TempProject project;
        for (int i = 0; i < entries; ++i) {
            project.write(u"f%1.txt"_s.arg(i), "x");
        }
        auto onWorker = std::make_shared<std::atomic<bool>>(false);
        Workspace::Options options;
        options.scan = [onWorker](const QString &root) {
            *onWorker = QThread::currentThread() != QCoreApplication::instance()->thread();
            return ProjectScanner::scan(root);
        };
        auto workspace = makeWorkspace(options);
        workspace->open(project.root());
        test::SignalLog changes(workspace.get(), &Workspace::changed);

        test::runTask(workspace->index());
        EXPECT_EQ(*onWorker, entries > 40);
        EXPECT_EQ(workspace->files().size(), entries);
        EXPECT_EQ(workspace->tree().size(), static_cast<size_t>(entries));
        EXPECT_FALSE(workspace->indexing());
        EXPECT_EQ(workspace->indexGeneration(), 1);
        EXPECT_TRUE(workspace->isWatching());
        EXPECT_EQ(workspace->watchedPath(), project.root());
        // One indexing run gives two signals, also when the scan does not leave the calling
        // thread.
        EXPECT_EQ(changes.count(), 2);
    }
}

TEST_F(WorkspaceTest, installsOnlyTheNewestScan)
{
    for (const bool newestFinishesFirst : {false, true}) {
        SCOPED_TRACE(newestFinishesFirst);
        const test::TempProject project;
        // 41 entries send the scans to workers. On the calling thread the first scan would wait at
        // its gate and the test could never go on to release it.
        for (int i = 0; i < 41; ++i) {
            project.write(u"f%1.txt"_s.arg(i), "x");
        }
        const GatedScan scan;
        auto workspace = makeWorkspace({450ms, scan.function()});
        workspace->open(project.root());

        auto older = workspace->index();
        // Without this wait the second scan might enter first and take number 1, and the names
        // below would belong to the wrong scans.
        ASSERT_TRUE(scan.entered(1));
        auto newer = workspace->index();
        ASSERT_TRUE(scan.entered(2));

        scan.release(newestFinishesFirst ? 2 : 1);
        test::runTask(std::move(newestFinishesFirst ? newer : older));
        // When the newest scan ends first, its result is installed and indexing is over although
        // the older one still runs. When the older one ends first, its result is dropped and
        // indexing goes on.
        if (newestFinishesFirst) {
            EXPECT_EQ(indexedPaths(workspace->files()), QStringList{u"scan-2"_s});
            EXPECT_FALSE(workspace->indexing());
        } else {
            EXPECT_TRUE(workspace->files().isEmpty());
            EXPECT_TRUE(workspace->indexing());
        }
        scan.release(newestFinishesFirst ? 1 : 2);
        test::runTask(std::move(newestFinishesFirst ? older : newer));
        // Whichever finished last, the newest scan's files remain. An older result arriving late
        // must not replace them.
        EXPECT_EQ(indexedPaths(workspace->files()), QStringList{u"scan-2"_s});
        EXPECT_FALSE(workspace->indexing());
    }
}

TEST_F(WorkspaceTest, neverInstallsTheScanOfAProjectLeftMeanwhile)
{
    const test::TempProject first;
    for (int i = 0; i < 41; ++i) {
        first.write(u"f%1.txt"_s.arg(i), "x");
    }
    const test::TempProject second;
    const GatedScan scan;
    auto workspace = makeWorkspace({450ms, scan.function()});
    workspace->open(first.root());

    auto running = workspace->index();
    ASSERT_TRUE(scan.entered(1));
    // The switch happens while the first project's scan waits at its gate, so its result arrives
    // when another project is open.
    workspace->open(second.root());
    scan.release(1);
    test::runTask(std::move(running));

    EXPECT_EQ(workspace->root(), second.root());
    // Opening alone does not scan, so the second project has no files yet and nothing is watched.
    // Any file here would come from the project that was left.
    EXPECT_TRUE(workspace->files().isEmpty());
    EXPECT_FALSE(workspace->indexing());
    EXPECT_FALSE(workspace->isWatching());
}

TEST_F(WorkspaceTest, rescansOnceAfterABurstOfDiskChanges)
{
    const test::TempProject project{{u"src/main.js"_s, "1"}};
    // The first option is the delay after disk changes, long enough here for the ten writes to
    // fall into one burst. An empty function leaves the usual scan in place.
    auto workspace = makeWorkspace({500ms, {}});
    workspace->open(project.root());
    test::runTask(workspace->index());
    ASSERT_TRUE(workspace->isWatching());

    for (int i = 0; i < 10; ++i) {
        project.write(u"src/file%1.js"_s.arg(i), "x");
    }
    // Generation 1 is the explicit index, so 2 means that one rescan has followed.
    ASSERT_TRUE(test::spinUntil([&] { return workspace->indexGeneration() == 2; }, 5000));
    ASSERT_TRUE(test::spinUntil([&] { return !workspace->indexing(); }, 5000));
    // Twice the delay is enough for a second rescan to show, if the burst had caused one.
    test::spinFor(1000);
    EXPECT_EQ(workspace->indexGeneration(), 2);
    // The ten new files and main.js.
    EXPECT_EQ(workspace->files().size(), 11);
}

TEST_F(WorkspaceTest, ignoresDiskNoise)
{
    const test::TempProject project{{u"src/main.js"_s, "1"},
                                    {u"node_modules/pkg/index.js"_s, "x"},
                                    {u".git/HEAD"_s, "ref"}};
    auto workspace = makeWorkspace({100ms, {}});
    workspace->open(project.root());
    test::runTask(workspace->index());
    ASSERT_TRUE(workspace->isWatching());

    // These changes touch names that the scan skips, at the top, inside src and within ignored
    // folders, some existing before the watch began and some created after it.
    project.write(u".DS_Store"_s, "x");
    project.write(u"src/.DS_Store"_s, "x");
    project.write(u"node_modules/pkg/index.js"_s, "changed");
    project.write(u"node_modules/new/file.js"_s, "x");
    project.write(u".git/HEAD"_s, "other");
    project.mkdir(u"dist"_s);
    project.write(u"dist/bundle.js"_s, "x");
    // Five times the delay, so a rescan wrongly caused by the noise would have begun by now.
    test::spinFor(500);
    EXPECT_EQ(workspace->indexGeneration(), 1);

    // A real edit proves that the watch was alive all along; without it, a dead watcher would pass
    // the check above.
    project.write(u"src/main.js"_s, "2");
    EXPECT_TRUE(test::spinUntil([&] { return workspace->indexGeneration() >= 2; }, 5000))
        << workspace->indexGeneration();
    // One edit, one rescan: the rescan's own reads raise no further events.
    test::spinFor(500);
    EXPECT_EQ(workspace->indexGeneration(), 2);
}

// Files and folders count together, for every folder takes a watch of its own.
TEST_F(WorkspaceTest, watchesSmallProjectsRecursivelyAndLargeOnesAtTheTop)
{
    // The limit lies between 799 and 800 entries. 798 files plus src make 799 and are watched
    // recursively, while 799 files plus src make 800 and are not. Folders alone show the same
    // limit with 799 and 800.
    const struct
    {
        int files; // in src/, which counts as one more entry
        int folders;
        bool recursive;
    } cases[] = {{798, 0, true}, {799, 0, false}, {0, 799, true}, {0, 800, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.files);
        SCOPED_TRACE(c.folders);
        const test::TempProject project;
        for (int i = 0; i < c.files; ++i) {
            project.write(u"src/f%1.txt"_s.arg(i), "x");
        }
        for (int i = 0; i < c.folders; ++i) {
            project.mkdir(u"d%1"_s.arg(i));
        }
        auto workspace = makeWorkspace({100ms, {}});
        workspace->open(project.root());
        test::runTask(workspace->index());
        ASSERT_EQ(workspace->files().size(), c.files);
        ASSERT_TRUE(workspace->isWatching());

        // Changes something one level down, which a watch on the top folder alone does not report.
        if (c.files > 0) {
            project.write(u"src/f0.txt"_s, "changed");
        } else {
            project.write(u"d0/new.txt"_s, "x");
        }
        if (c.recursive) {
            EXPECT_TRUE(test::spinUntil([&] { return workspace->indexGeneration() == 2; }, 5000));
        } else {
            test::spinFor(500);
            EXPECT_EQ(workspace->indexGeneration(), 1);
        }

        // A new file at the top is noticed under both kinds of watch. The expected generation is 3
        // where the deeper change already caused a rescan, and 2 where it went unseen.
        project.write(u"top.txt"_s, "x");
        EXPECT_TRUE(test::spinUntil(
            [&, expected = c.recursive ? 3 : 2] { return workspace->indexGeneration() == expected; },
            5000));
    }
}

} // namespace
} // namespace hv
