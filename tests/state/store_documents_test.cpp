#include "platform/browser_launch.h"
#include "state/store_fixture.h"
#include "support/file_size_limit.h"

#include <QDateTime>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;
using test::SignalLog;
using test::spinFor;
using test::spinUntil;
using test::TempProject;

class StoreDocuments : public test::StoreFixture
{
protected:
    [[nodiscard]] static QStringList paths(const QList<OpenDocument> &documents)
    {
        QStringList list;
        for (const OpenDocument &document : documents) {
            list.append(document.path);
        }
        return list;
    }

    [[nodiscard]] static const OpenDocument *doc(const Store &s, const QString &path)
    {
        for (const OpenDocument &document : s.documents()) {
            if (document.path == path) {
                return &document;
            }
        }
        return nullptr;
    }
};

TEST(OpenDocument, languageIsTheLastSegmentsExtensionLowerCased)
{
    const QList<std::pair<QString, QString>> cases{
        {u"src/Main.CPP"_s, u"cpp"_s},
        {u"site\\pages\\index.Html"_s, u"html"_s},
        {u".gitignore"_s, u"gitignore"_s},
        {u"archive.tar.gz"_s, u"gz"_s},
        {u"Makefile"_s, QString()},
        {u"a.dir/README"_s, QString()},
        {u"notes."_s, QString()},
    };
    for (const auto &[path, language] : cases) {
        EXPECT_EQ((OpenDocument{path, {}, {}, false}.language()), language) << path.toStdString();
    }
}

TEST_F(StoreDocuments, openingAFileShowsItInTheEditorOrSaysWhyNot)
{
    TempProject project{{u"a.txt"_s, "alpha"},
                        {u"logo.png"_s, "\x89PNG"},
                        {u"bad.txt"_s, "\xff\xfe broken"}};
    Store &s = openStore(project);
    s.showSettings();

    s.openFile(u"logo.png"_s);
    EXPECT_EQ(s.notice(), u"«logo.png» не текстовый — в редакторе его не открыть."_s);
    s.openFile(u"bad.txt"_s);
    EXPECT_EQ(s.notice(), u"Не удалось прочитать «bad.txt»."_s);
    s.openFile(u"missing.txt"_s);
    EXPECT_EQ(s.notice(), u"Не удалось прочитать «missing.txt»."_s);
    EXPECT_TRUE(s.documents().isEmpty());
    EXPECT_EQ(s.center(), CenterMode::dialog);

    // A file written after the last scan is not in the index and still opens.
    project.write(u"late.txt"_s, "late");
    s.openFile(u"a.txt"_s);
    s.openFile(u"late.txt"_s);
    EXPECT_EQ(paths(s.documents()), (QStringList{u"a.txt"_s, u"late.txt"_s}));
    EXPECT_EQ(s.activePath(), u"late.txt"_s);
    EXPECT_EQ(workspace->selectedPath(), u"late.txt"_s);
    EXPECT_EQ(s.center(), CenterMode::editor);
    EXPECT_FALSE(s.settingsOpen());
    EXPECT_FALSE(s.notice().has_value());
    ASSERT_EQ(s.groups().size(), 1);
    EXPECT_EQ(s.groups()[0].id, u"g1"_s);
    EXPECT_EQ(s.groups()[0].tabs, (QStringList{u"a.txt"_s, u"late.txt"_s}));
    EXPECT_EQ(s.activeDocument()->text, u"late"_s);
    EXPECT_FALSE(s.canSave());
}

TEST_F(StoreDocuments, reopeningAFileFocusesTheGroupThatShowsItInsteadOfAddingATab)
{
    TempProject project{{u"a.txt"_s, "a"}, {u"b.txt"_s, "b"}};
    Store &s = openStore(project);
    s.openFile(u"a.txt"_s);
    s.openFile(u"b.txt"_s);
    s.splitCurrent(false); // g2 shows b.txt and is focused
    s.focusFile(u"a.txt"_s, u"g1"_s);
    s.placeTab(u"b.txt"_s, u"g2"_s, 0, u"g1"_s); // b.txt now only in g2
    s.focusFile(u"a.txt"_s, u"g1"_s);
    ASSERT_EQ(s.focusedGroup(), u"g1"_s);

    s.openFile(u"b.txt"_s);
    EXPECT_EQ(s.focusedGroup(), u"g2"_s);
    EXPECT_EQ(s.groups()[0].tabs, QStringList{u"a.txt"_s});
    EXPECT_EQ(s.activeFor(u"g2"_s), u"b.txt"_s);

    // Shown in neither focused nor other group: the focused group gets the tab.
    s.closeTab(u"a.txt"_s, u"g1"_s);
    ASSERT_EQ(s.groups().size(), 1);
    s.openFile(u"a.txt"_s);
    EXPECT_EQ(s.groups()[0].tabs, (QStringList{u"b.txt"_s, u"a.txt"_s}));
    EXPECT_EQ(paths(s.tabsFor(u"g2"_s)), (QStringList{u"b.txt"_s, u"a.txt"_s}));
    EXPECT_TRUE(s.tabsFor(u"g9"_s).isEmpty());
    EXPECT_FALSE(s.activeFor(u"g9"_s).has_value());
}

TEST_F(StoreDocuments, editsAreWrittenOneQuietIntervalAfterTheLastOne)
{
    TempProject project{{u"a.txt"_s, "one"}, {u"b.txt"_s, "bee"}};
    Store &s = openStore(project);
    s.openFile(u"a.txt"_s);
    s.openFile(u"b.txt"_s);
    SignalLog log(&s, &Store::changed);

    // Typing notifies when the document turns dirty, not on every key.
    s.updateDocumentText(u"one!"_s, u"a.txt"_s);
    s.updateDocumentText(u"one!!"_s, u"a.txt"_s);
    s.updateDocumentText(u"one!!"_s, u"a.txt"_s);
    s.updateDocumentText(u"x"_s, u"closed.txt"_s);
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(s.dirtyCount(), 1);
    EXPECT_TRUE(s.showDirty());

    // Every edit restarts the interval.
    spinFor(150);
    s.updateDocumentText(u"one!!!"_s, u"a.txt"_s);
    spinFor(150);
    EXPECT_EQ(project.read(u"a.txt"_s), "one");
    EXPECT_TRUE(spinUntil([&] { return project.read(u"a.txt"_s) == "one!!!"; }));
    EXPECT_EQ(s.dirtyCount(), 0);
    EXPECT_TRUE(StoreTest::autosavePending(s).isEmpty());

    // Typed back to the saved text: the pending save finds nothing to write, so a change made
    // on disk meanwhile stays.
    s.updateDocumentText(u"bees"_s, u"b.txt"_s);
    s.updateDocumentText(u"bee"_s, u"b.txt"_s);
    EXPECT_EQ(StoreTest::autosavePending(s), QStringList{u"b.txt"_s});
    project.write(u"b.txt"_s, "changed outside");
    spinFor(static_cast<int>(autosaveDelay.count()) + 200);
    EXPECT_EQ(project.read(u"b.txt"_s), "changed outside");
    EXPECT_TRUE(StoreTest::autosavePending(s).isEmpty());
}

TEST_F(StoreDocuments, savingReportsARefusedWriteAndSaveAllWritesEveryDirtyDocument)
{
    QTemporaryDir outside;
    const QString foreign = outside.filePath(u"foreign.txt"_s);
    TempProject project{{u"link.txt"_s, "mine"}, {u"a.txt"_s, "a"}, {u"b.txt"_s, "b"}};
    Store &s = openStore(project);
    s.openFile(u"link.txt"_s);
    workspace->detachWatch(); // no rescan may close the document before it is saved
    // Replaced behind the editor's back by a link that leads out of the project.
    project.remove(u"link.txt"_s);
    project.symlink(u"link.txt"_s, foreign);
    s.updateDocumentText(u"edited"_s, u"link.txt"_s);
    s.saveActive();
    EXPECT_EQ(s.notice(),
              u"Bad state: Путь выходит за пределы выбранного проекта или защищён (HALVETOR)."_s);
    EXPECT_TRUE(s.canSave());
    EXPECT_FALSE(QFileInfo::exists(foreign));

    s.openFile(u"a.txt"_s);
    s.openFile(u"b.txt"_s);
    s.updateDocumentText(u"a2"_s, u"a.txt"_s);
    s.updateDocumentText(u"b2"_s, u"b.txt"_s);
    s.saveAll();
    EXPECT_EQ(project.read(u"a.txt"_s), "a2");
    EXPECT_EQ(project.read(u"b.txt"_s), "b2");
    EXPECT_TRUE(StoreTest::autosavePending(s).isEmpty());
    // The refused one stays dirty and silent.
    EXPECT_EQ(s.dirtyCount(), 1);
    EXPECT_EQ(doc(s, u"link.txt"_s)->text, u"edited"_s);
    EXPECT_FALSE(QFileInfo::exists(foreign));
}

TEST_F(StoreDocuments, aFailedSaveSaysWhyInRussianAndKeepsTheEdit)
{
    TempProject project{{u"notes.txt"_s, "old"}};
    Store &s = openStore(project);
    s.openFile(u"notes.txt"_s);
    s.updateDocumentText(u"a text longer than the disk takes"_s, u"notes.txt"_s);
    {
        const test::FileSizeLimit full(8);
        s.saveActive();
    }
    EXPECT_EQ(s.notice(),
              u"Не удалось сохранить «notes.txt»: файл слишком большой для этого диска."_s);
    EXPECT_EQ(project.read(u"notes.txt"_s), "old");
    EXPECT_EQ(s.dirtyCount(), 1);
}

TEST_F(StoreDocuments, closingATabWritesItFirstAndKeepsADocumentShownElsewhere)
{
    TempProject project{{u"a.txt"_s, "a"}, {u"b.txt"_s, "b"}};
    Store &s = openStore(project);
    s.openFile(u"a.txt"_s);
    s.openFile(u"b.txt"_s);
    s.splitCurrent(false); // b.txt in g1 and g2
    s.updateDocumentText(u"b edited"_s, u"b.txt"_s);

    s.closeTab(u"b.txt"_s, u"g2"_s);
    EXPECT_EQ(project.read(u"b.txt"_s), "b edited");
    EXPECT_TRUE(StoreTest::autosavePending(s).isEmpty());
    EXPECT_EQ(paths(s.documents()), (QStringList{u"a.txt"_s, u"b.txt"_s}));
    ASSERT_EQ(s.groups().size(), 1);
    EXPECT_EQ(s.focusedGroup(), u"g1"_s);
    EXPECT_EQ(s.activePath(), u"b.txt"_s);

    s.closeTab(u"b.txt"_s, u"g1"_s);
    EXPECT_EQ(paths(s.documents()), QStringList{u"a.txt"_s});
    EXPECT_EQ(s.activePath(), u"a.txt"_s);
    EXPECT_EQ(workspace->selectedPath(), u"a.txt"_s);
}

TEST_F(StoreDocuments, aBlankFileIsCreatedInTheSelectedFolderUnderItsBareName)
{
    TempProject project{{u"src/main.c"_s, "int main;"}, {u"docs/"_s, {}}, {u"top.txt"_s, "t"}};
    Store &s = openStore(project);
    struct Case
    {
        std::optional<QString> selected;
        QString name;
        std::optional<QString> created;
        std::optional<QString> notice;
    };
    const QList<Case> cases{
        {u"src/main.c"_s, u" other/a.txt "_s, u"src/a.txt"_s, std::nullopt},
        {u"docs"_s, u"b.md/"_s, u"docs/b.md"_s, std::nullopt},
        {std::nullopt, u"c.txt"_s, u"c.txt"_s, std::nullopt},
        {u"top.txt"_s, u"d.txt"_s, u"d.txt"_s, std::nullopt},
        {u"src/main.c"_s, u"main.c"_s, std::nullopt, u"«src/main.c» уже есть."_s},
        {u"src"_s, u"win\\name.txt"_s, std::nullopt, u"Имя файла без папок — только само имя."_s},
        {u"src"_s, u"///"_s, std::nullopt, u"Имя файла без папок — только само имя."_s},
        {u"src"_s, u"  "_s, std::nullopt, std::nullopt},
        {u"src"_s, u"a/.."_s, std::nullopt, std::nullopt},
        {u"src"_s, u"."_s, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        workspace->setSelectedPath(c.selected);
        const std::optional<QString> before = s.notice();
        const std::optional<QString> created = runTask(s.createBlankFile(c.name));
        EXPECT_EQ(created, c.created) << c.name.toStdString();
        if (c.created) {
            EXPECT_TRUE(project.exists(*c.created));
            EXPECT_EQ(project.read(*c.created), QByteArray());
            EXPECT_EQ(s.activePath(), c.created);
            EXPECT_FALSE(s.notice().has_value());
        } else {
            EXPECT_EQ(s.notice(), c.notice ? c.notice : before) << c.name.toStdString();
        }
    }
    EXPECT_EQ(project.read(u"src/main.c"_s), "int main;");
}

TEST_F(StoreDocuments, aBlankFileWithoutAProjectAsksForOne)
{
    Store &s = makeStore();
    EXPECT_EQ(runTask(s.createBlankFile(u"a.txt"_s)), std::nullopt);
    EXPECT_EQ(picker.titles, QStringList{u"Открыть"_s});
}

TEST_F(StoreDocuments, liveDraftsRepaintOnceAfterTheLastUpdateAndAreNeverSaved)
{
    TempProject project{{u"old.txt"_s, "disk text"}};
    Store &s = openStore(project);
    s.openFile(u"old.txt"_s);
    SignalLog log(&s, &Store::changed);

    s.showLiveDraft(u"new.html"_s, u"<h"_s);
    s.showLiveDraft(u"new.html"_s, u"<h1"_s);
    s.showLiveDraft(u"old.txt"_s, u"model text"_s);
    EXPECT_EQ(log.count(), 0);
    EXPECT_TRUE(spinUntil([&] { return log.count() == 1; }));
    spinFor(static_cast<int>(liveDraftDelay.count()) * 3);
    EXPECT_EQ(log.count(), 1);

    const OpenDocument *draft = doc(s, u"new.html"_s);
    ASSERT_NE(draft, nullptr);
    EXPECT_TRUE(draft->preview);
    EXPECT_EQ(draft->text, u"<h1"_s);
    EXPECT_EQ(draft->savedText, QString());
    EXPECT_EQ(s.groups()[0].tabs, QStringList{u"old.txt"_s}); // no tab for a draft
    EXPECT_EQ(s.dirtyCount(), 0);

    s.updateDocumentText(u"typed over"_s, u"old.txt"_s);
    s.saveAll();
    s.saveFile(u"new.html"_s);
    EXPECT_EQ(project.read(u"old.txt"_s), "disk text");
    EXPECT_FALSE(project.exists(u"new.html"_s));
    EXPECT_TRUE(StoreTest::autosavePending(s).isEmpty());

    // Declined: the draft of a new file goes, the existing file shows its disk text again.
    StoreTest::discardPreviews(s);
    EXPECT_EQ(paths(s.documents()), QStringList{u"old.txt"_s});
    EXPECT_FALSE(doc(s, u"old.txt"_s)->preview);
    EXPECT_EQ(doc(s, u"old.txt"_s)->text, u"disk text"_s);
    EXPECT_EQ(s.activePath(), u"old.txt"_s);
}

TEST_F(StoreDocuments, aGeneratedFileOpensAsAPreviewInATab)
{
    TempProject project{{u"page.html"_s, "<p>disk</p>"}};
    Store &s = openStore(project);

    s.openGenerated(u"page.html"_s, u"  "_s);
    const OpenDocument *shown = doc(s, u"page.html"_s);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->preview);
    EXPECT_EQ(shown->text, u"<p>disk</p>"_s);
    EXPECT_EQ(s.activePath(), u"page.html"_s);
    EXPECT_EQ(s.groups()[0].tabs, QStringList{u"page.html"_s});

    s.openGenerated(u"page.html"_s, u"<p>model</p>"_s);
    s.openGenerated(u"page.html"_s, QString());
    EXPECT_EQ(doc(s, u"page.html"_s)->text, u"<p>model</p>"_s);
    EXPECT_EQ(s.documents().size(), 1);

    // Closing and declining: with its file on disk the document stays, showing the disk text.
    StoreTest::discardPreviews(s);
    EXPECT_EQ(doc(s, u"page.html"_s)->text, u"<p>disk</p>"_s);
    EXPECT_FALSE(doc(s, u"page.html"_s)->preview);
    EXPECT_EQ(s.groups()[0].tabs, QStringList{u"page.html"_s});
}

TEST_F(StoreDocuments, aDeclinedDraftThatVanishesTakesItsTabsWithIt)
{
    TempProject project{{u"keep.txt"_s, "k"}};
    Store &s = openStore(project);
    s.openFile(u"keep.txt"_s);
    s.openGenerated(u"gen.txt"_s, u"generated"_s);
    s.splitCurrent(true); // gen.txt in g1 and g2
    ASSERT_EQ(s.groups().size(), 2);

    StoreTest::discardPreviews(s);
    EXPECT_EQ(paths(s.documents()), QStringList{u"keep.txt"_s});
    EXPECT_EQ(s.activePath(), u"keep.txt"_s);
    EXPECT_EQ(s.groups()[0].tabs, QStringList{u"keep.txt"_s});
    EXPECT_EQ(s.groups()[0].active, u"keep.txt"_s);
    EXPECT_TRUE(s.groups()[1].tabs.isEmpty());
    EXPECT_FALSE(s.groups()[1].active.has_value());
}

TEST_F(StoreDocuments, aRefreshFollowsTheDiskWithoutLosingUnsavedText)
{
    TempProject project{{u"clean.txt"_s, "v1"}, {u"dirty.txt"_s, "d1"}, {u"gone.txt"_s, "g"}};
    autosaveDelay = std::chrono::milliseconds(60000);
    Store &s = openStore(project);
    for (const QString &path : {u"clean.txt"_s, u"dirty.txt"_s, u"gone.txt"_s}) {
        s.openFile(path);
    }
    s.updateDocumentText(u"mine"_s, u"dirty.txt"_s);
    project.write(u"clean.txt"_s, "v2");
    project.write(u"dirty.txt"_s, "d2");
    project.remove(u"gone.txt"_s);

    runTask(s.refreshFromDisk());
    EXPECT_EQ(paths(s.documents()), (QStringList{u"clean.txt"_s, u"dirty.txt"_s}));
    EXPECT_EQ(doc(s, u"clean.txt"_s)->text, u"v2"_s);
    EXPECT_EQ(doc(s, u"dirty.txt"_s)->text, u"mine"_s);
    EXPECT_EQ(doc(s, u"dirty.txt"_s)->savedText, u"d2"_s);
    EXPECT_EQ(s.groups()[0].tabs, (QStringList{u"clean.txt"_s, u"dirty.txt"_s}));
    EXPECT_EQ(s.activePath(), u"dirty.txt"_s);
    EXPECT_EQ(settings->sessionFor(project.root()).tabs,
              (QStringList{u"clean.txt"_s, u"dirty.txt"_s}));

    // The disk catching up with the user's text makes the document clean.
    project.write(u"dirty.txt"_s, "mine");
    runTask(s.refreshFromDisk());
    EXPECT_EQ(s.dirtyCount(), 0);
}

TEST_F(StoreDocuments, editsUnderAChangeMadeOnDiskAreWrittenOnlyByTheUsersSave)
{
    TempProject project{{u"a.txt"_s, "a1"}, {u"b.txt"_s, "b1"}};
    autosaveDelay = std::chrono::milliseconds(60000);
    Store &s = openStore(project);
    s.openFile(u"a.txt"_s);
    s.openFile(u"b.txt"_s);
    s.updateDocumentText(u"a mine"_s, u"a.txt"_s);
    s.updateDocumentText(u"b mine"_s, u"b.txt"_s);
    project.write(u"a.txt"_s, "a outside");
    project.write(u"b.txt"_s, "b outside");
    runTask(s.refreshFromDisk());

    const OpenDocument *a = doc(s, u"a.txt"_s);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text, u"a mine"_s);
    EXPECT_EQ(a->savedText, u"a outside"_s);
    EXPECT_EQ(a->diskConflict, DiskConflict::changed);
    EXPECT_EQ(s.notice(),
              u"«b.txt» изменён на диске. Ваши правки остались во вкладке и сами не сохраняются: "
              u"Ctrl+S запишет их поверх."_s);

    // Neither the pending autosave, nor further typing, nor save-all, nor leaving the window
    // writes over the change made outside.
    const auto autosavesRun = [&] {
        StoreTest::hurryAutosaves(s);
        return spinUntil([&] { return StoreTest::autosavePending(s).isEmpty(); });
    };
    EXPECT_TRUE(autosavesRun());
    s.updateDocumentText(u"a mine, more"_s, u"a.txt"_s);
    EXPECT_TRUE(autosavesRun());
    s.saveAll();
    s.applicationInactive();
    EXPECT_EQ(project.read(u"a.txt"_s), "a outside");
    EXPECT_EQ(project.read(u"b.txt"_s), "b outside");
    EXPECT_EQ(s.dirtyCount(), 2);

    // Closing the tab is the user giving the edits up: the disk keeps the outside text.
    s.closeTab(u"b.txt"_s, u"g1"_s);
    EXPECT_EQ(project.read(u"b.txt"_s), "b outside");

    // The user's own save writes, and from then on the document saves itself again.
    ASSERT_EQ(s.activePath(), u"a.txt"_s);
    s.saveActive();
    EXPECT_EQ(project.read(u"a.txt"_s), "a mine, more");
    EXPECT_FALSE(s.notice().has_value());
    EXPECT_EQ(doc(s, u"a.txt"_s)->diskConflict, DiskConflict::none);
    s.updateDocumentText(u"a again"_s, u"a.txt"_s);
    EXPECT_TRUE(autosavesRun());
    EXPECT_EQ(project.read(u"a.txt"_s), "a again");
}

TEST_F(StoreDocuments, anAutomaticWriteFirstLooksAtTheDiskTheWatchHasNotReportedYet)
{
    const QString changedNotice = u"«a.txt» изменён на диске. Ваши правки остались во вкладке и "
                                  u"сами не сохраняются: Ctrl+S запишет их поверх."_s;
    const QString goneNotice = u"«a.txt» удалён с диска. Ваши правки остались во вкладке: Ctrl+S "
                               u"создаст файл заново."_s;
    // The file is "a1 original" when the document opens it.
    const auto timeOf = [](const QString &file) {
        return QFileInfo(file).fileTime(QFileDevice::FileModificationTime);
    };
    const auto setTime = [](const QString &file, const QDateTime &time) {
        QFile handle(file);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        ASSERT_TRUE(handle.setFileTime(time, QFileDevice::FileModificationTime));
    };
    struct Case
    {
        const char *name;
        std::function<void(const TempProject &)> outside;
        QByteArray onDisk; // after the automatic writes
        DiskConflict conflict;
        std::optional<QString> notice;
        // a.txt is a link to real/a.txt, which the change outside writes.
        bool linked = false;
    };
    const QList<Case> cases{
        {"a longer text written in place",
         [](const TempProject &p) { p.write(u"a.txt"_s, "a1 original, pulled"); },
         "a1 original, pulled",
         DiskConflict::changed,
         changedNotice},
        {"as many bytes, written in place later",
         [&](const TempProject &p) {
             const QDateTime before = timeOf(p.path(u"a.txt"_s));
             p.write(u"a.txt"_s, "a1 formatted");
             setTime(p.path(u"a.txt"_s), before.addSecs(5));
         },
         "a1 formatted",
         DiskConflict::changed,
         changedNotice},
        {"as many bytes renamed over it, keeping its time",
         [&](const TempProject &p) {
             const QDateTime before = timeOf(p.path(u"a.txt"_s));
             p.write(u"a.new"_s, "a1 replaced");
             setTime(p.path(u"a.new"_s), before);
             ASSERT_EQ(::rename(QFile::encodeName(p.path(u"a.new"_s)).constData(),
                                QFile::encodeName(p.path(u"a.txt"_s)).constData()),
                       0);
         },
         "a1 replaced",
         DiskConflict::changed,
         changedNotice},
        {"removed",
         [](const TempProject &p) { p.remove(u"a.txt"_s); },
         {},
         DiskConflict::gone,
         goneNotice},
        {"the file a link leads to, as many bytes written in place later",
         [&](const TempProject &p) {
             const QDateTime before = timeOf(p.path(u"real/a.txt"_s));
             p.write(u"real/a.txt"_s, "a1 formatted");
             setTime(p.path(u"real/a.txt"_s), before.addSecs(5));
         },
         "a1 formatted",
         DiskConflict::changed,
         changedNotice,
         true},
        {"only touched: the bytes are the same",
         [&](const TempProject &p) {
             setTime(p.path(u"a.txt"_s), timeOf(p.path(u"a.txt"_s)).addSecs(5));
         },
         "mine",
         DiskConflict::none,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempProject project{{c.linked ? u"real/a.txt"_s : u"a.txt"_s, "a1 original"}};
        if (c.linked) {
            project.symlink(u"a.txt"_s, project.path(u"real/a.txt"_s));
        }
        autosaveDelay = std::chrono::milliseconds(60000);
        Store &s = openStore(project);
        // Nothing tells the program of the change: a folder the watch does not cover.
        StoreTest::workspace(s).detachWatch();
        s.openFile(u"a.txt"_s);
        s.updateDocumentText(u"mine"_s, u"a.txt"_s);
        c.outside(project);

        StoreTest::hurryAutosaves(s);
        ASSERT_TRUE(spinUntil([&] { return StoreTest::autosavePending(s).isEmpty(); }));
        s.saveAll();
        s.applicationInactive();
        EXPECT_EQ(QFileInfo::exists(project.path(u"a.txt"_s)), !c.onDisk.isNull());
        EXPECT_EQ(project.read(u"a.txt"_s), c.onDisk);
        const OpenDocument *a = doc(s, u"a.txt"_s);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text, u"mine"_s);
        EXPECT_EQ(a->diskConflict, c.conflict);
        EXPECT_EQ(s.notice(), c.notice);

        // The user's own save writes over whatever is there.
        s.saveActive();
        EXPECT_EQ(project.read(u"a.txt"_s), "mine");
        EXPECT_EQ(doc(s, u"a.txt"_s)->diskConflict, DiskConflict::none);
        store.reset();
    }
}

TEST_F(StoreDocuments, editsTypedBackToTheDiskTextEndTheConflict)
{
    TempProject project{{u"a.txt"_s, "a1"}};
    autosaveDelay = std::chrono::milliseconds(60000);
    Store &s = openStore(project);
    s.openFile(u"a.txt"_s);
    s.updateDocumentText(u"a mine"_s, u"a.txt"_s);
    project.write(u"a.txt"_s, "a outside");
    runTask(s.refreshFromDisk());
    ASSERT_EQ(doc(s, u"a.txt"_s)->diskConflict, DiskConflict::changed);

    s.updateDocumentText(u"a outside"_s, u"a.txt"_s);
    EXPECT_EQ(doc(s, u"a.txt"_s)->diskConflict, DiskConflict::none);
    s.updateDocumentText(u"a later"_s, u"a.txt"_s);
    StoreTest::hurryAutosaves(s);
    EXPECT_TRUE(spinUntil([&] { return project.read(u"a.txt"_s) == "a later"; }));
}

TEST_F(StoreDocuments, unsavedEditsOutliveTheirFileAndAreNeverWrittenThroughALinkOut)
{
    QTemporaryDir outside;
    const QString foreign = outside.filePath(u"foreign.txt"_s);
    {
        QFile file(foreign);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("foreign");
    }
    const auto foreignText = [&foreign] {
        QFile file(foreign);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    TempProject project{{u"gone.txt"_s, "g"}, {u"linked.txt"_s, "l"}, {u"clean.txt"_s, "c"}};
    autosaveDelay = std::chrono::milliseconds(60000);
    Store &s = openStore(project);
    for (const QString &path : {u"gone.txt"_s, u"linked.txt"_s, u"clean.txt"_s}) {
        s.openFile(path);
    }
    s.updateDocumentText(u"gone, edited"_s, u"gone.txt"_s);
    s.updateDocumentText(u"linked, edited"_s, u"linked.txt"_s);

    project.remove(u"gone.txt"_s);
    project.remove(u"clean.txt"_s);
    runTask(s.refreshFromDisk());
    EXPECT_EQ(s.notice(),
              u"«gone.txt» удалён с диска. Ваши правки остались во вкладке: Ctrl+S создаст файл "
              u"заново."_s);
    project.remove(u"linked.txt"_s);
    project.symlink(u"linked.txt"_s, foreign);
    runTask(s.refreshFromDisk());
    EXPECT_EQ(s.notice(),
              u"«linked.txt» теперь ссылка на файл вне проекта. Ваши правки остались во вкладке, "
              u"но сохранить их туда нельзя."_s);

    // The clean document closes with its file; the edited ones stay, with their tabs.
    EXPECT_EQ(paths(s.documents()), (QStringList{u"gone.txt"_s, u"linked.txt"_s}));
    EXPECT_EQ(s.groups()[0].tabs, (QStringList{u"gone.txt"_s, u"linked.txt"_s}));
    EXPECT_EQ(doc(s, u"gone.txt"_s)->text, u"gone, edited"_s);
    EXPECT_EQ(doc(s, u"linked.txt"_s)->text, u"linked, edited"_s);
    EXPECT_EQ(doc(s, u"linked.txt"_s)->diskConflict, DiskConflict::gone);

    // Nothing automatic brings the deleted file back or writes through the link.
    StoreTest::hurryAutosaves(s);
    EXPECT_TRUE(spinUntil([&] { return StoreTest::autosavePending(s).isEmpty(); }));
    s.saveAll();
    s.applicationInactive();
    EXPECT_FALSE(project.exists(u"gone.txt"_s));
    EXPECT_EQ(foreignText(), "foreign");

    // The user's save writes the deleted file again, and is refused through the link.
    s.saveFile(u"gone.txt"_s);
    EXPECT_EQ(project.read(u"gone.txt"_s), "gone, edited");
    EXPECT_FALSE(s.notice().has_value());
    s.saveFile(u"linked.txt"_s);
    EXPECT_EQ(s.notice(),
              u"Bad state: Путь выходит за пределы выбранного проекта или защищён (HALVETOR)."_s);
    EXPECT_EQ(foreignText(), "foreign");
    EXPECT_EQ(doc(s, u"linked.txt"_s)->text, u"linked, edited"_s);
    EXPECT_EQ(s.dirtyCount(), 1);

    // A file that comes back as it was before the edits saves itself again.
    project.remove(u"linked.txt"_s);
    project.write(u"linked.txt"_s, "l");
    runTask(s.refreshFromDisk());
    EXPECT_EQ(doc(s, u"linked.txt"_s)->diskConflict, DiskConflict::none);
    s.updateDocumentText(u"linked, saved"_s, u"linked.txt"_s);
    StoreTest::hurryAutosaves(s);
    EXPECT_TRUE(spinUntil([&] { return project.read(u"linked.txt"_s) == "linked, saved"; }));
}

TEST_F(StoreDocuments, aVanishedProjectClosesItsDocumentsAndClearsItsDialog)
{
    auto gone = std::make_unique<QTemporaryDir>();
    QFile file(gone->filePath(u"a.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a");
    file.close();
    Store &s = makeStore();
    runTask(s.openProject(gone->path()));
    ASSERT_TRUE(spinUntil([&] { return s.sessionReady(); }));
    s.openFile(u"a.txt"_s);
    StoreTest::messages(s).append(AssistantMessage(u"user"_s, u"вопрос"_s));

    gone.reset();
    runTask(s.refreshFromDisk());
    EXPECT_FALSE(workspace->root().has_value());
    EXPECT_TRUE(s.documents().isEmpty());
    EXPECT_FALSE(s.activePath().has_value());
    EXPECT_TRUE(s.groups().isEmpty());
    EXPECT_EQ(s.splitRoot(), nullptr);
    EXPECT_TRUE(s.messages().isEmpty());
}

TEST_F(StoreDocuments, goingInactiveOrSwitchingProjectsWritesWhatIsPending)
{
    TempProject first{{u"a.txt"_s, "a"}};
    TempProject second{{u"b.txt"_s, "b"}};
    autosaveDelay = std::chrono::milliseconds(60000);
    Store &s = openStore(first);
    s.openFile(u"a.txt"_s);
    s.updateDocumentText(u"a2"_s, u"a.txt"_s);
    s.applicationInactive();
    EXPECT_EQ(first.read(u"a.txt"_s), "a2");
    EXPECT_EQ(settings->sessionFor(first.root()).tabs, QStringList{u"a.txt"_s});

    s.updateDocumentText(u"a3"_s, u"a.txt"_s);
    runTask(s.openProject(second.root()));
    EXPECT_EQ(first.read(u"a.txt"_s), "a3");
    EXPECT_TRUE(s.documents().isEmpty());
    EXPECT_TRUE(s.groups().isEmpty());
    EXPECT_TRUE(StoreTest::autosavePending(s).isEmpty());

    ASSERT_TRUE(spinUntil([&] { return s.sessionReady(); }));
    s.openFile(u"b.txt"_s);
    s.updateDocumentText(u"b2"_s, u"b.txt"_s);
    s.dispose();
    EXPECT_EQ(second.read(u"b.txt"_s), "b2");
    EXPECT_EQ(settings->sessionFor(second.root()).tabs, QStringList{u"b.txt"_s});
}

class StoreHtmlPreview : public StoreDocuments
{
protected:
    void SetUp() override
    {
        StoreDocuments::SetUp();
        _savedPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
    }
    void TearDown() override
    {
        qputenv("PATH", _savedPath);
        StoreDocuments::TearDown();
    }

    // A browser that writes its arguments, one a line, to <name>.args.
    QString installBrowser(const QString &name) const
    {
        const QString path = bin.filePath(name);
        test::writeArgumentRecorder(path, path + u".args"_s);
        return path;
    }

    QTemporaryDir bin;

private:
    QByteArray _savedPath;
};

TEST_F(StoreHtmlPreview, savesTheOpenPageAndHandsItToTheBrowser)
{
    TempProject project{{u"site/page.html"_s, "<p>old</p>"}, {u"index.HTM"_s, "<p>upper</p>"}};
    Store &s = openStore(project);
    const BrowserKind &firefox = BrowserLaunch::browsers()[3];
    s.openFile(u"site/page.html"_s);
    s.updateDocumentText(u"<p>new</p>"_s, u"site/page.html"_s);

    s.previewHtml(u"site/page.html"_s, firefox);
    EXPECT_EQ(s.notice(), u"Mozilla Firefox не установлен."_s);
    EXPECT_EQ(project.read(u"site/page.html"_s), "<p>new</p>");

    const QString program = installBrowser(firefox.executables[0]);
    const auto opened = [&](const QString &rel) {
        QFile args(program + u".args"_s);
        const QByteArray expected = QFileInfo(project.path(rel)).absoluteFilePath().toUtf8() + '\n';
        return spinUntil([&] {
            if (!args.open(QIODevice::ReadOnly)) {
                return false;
            }
            const bool same = args.readAll() == expected;
            args.close();
            return same;
        });
    };
    s.previewHtml(u"site/page.html"_s, firefox);
    EXPECT_FALSE(s.notice().has_value());
    EXPECT_TRUE(opened(u"site/page.html"_s));

    // The index does not count .htm as text, so such a page is open only as a model's file.
    s.openGenerated(u"index.HTM"_s, QString());
    s.previewHtml(u"index.HTM"_s, firefox);
    EXPECT_FALSE(s.notice().has_value());
    EXPECT_TRUE(opened(u"index.HTM"_s));
}

TEST_F(StoreHtmlPreview, aFailedSaveKeepsItsNoticeAndOpensNoBrowser)
{
    // A folder named like the application's bundle is never written.
    TempProject project{{u"Halvetor.app/page.html"_s, "<p>old</p>"}};
    Store &s = openStore(project);
    const BrowserKind &firefox = BrowserLaunch::browsers()[3];
    const QString program = installBrowser(firefox.executables[0]);
    s.openFile(u"Halvetor.app/page.html"_s);
    ASSERT_NE(doc(s, u"Halvetor.app/page.html"_s), nullptr);
    s.updateDocumentText(u"<p>new</p>"_s, u"Halvetor.app/page.html"_s);

    s.previewHtml(u"Halvetor.app/page.html"_s, firefox);
    EXPECT_EQ(s.notice(),
              u"Bad state: Путь выходит за пределы выбранного проекта или защищён (HALVETOR)."_s);
    EXPECT_EQ(project.read(u"Halvetor.app/page.html"_s), "<p>old</p>");
    spinFor(200);
    EXPECT_FALSE(QFileInfo::exists(program + u".args"_s));
}

TEST_F(StoreHtmlPreview, refusesWhatIsNotASavedHtmlPage)
{
    TempProject project{{u"style.css"_s, "p{}"}};
    Store &s = openStore(project);
    const BrowserKind &firefox = BrowserLaunch::browsers()[3];
    const QString program = installBrowser(firefox.executables[0]);
    s.openFile(u"style.css"_s);

    s.previewHtml(u"style.css"_s, firefox);
    EXPECT_EQ(s.notice(), u"В браузере открывается HTML."_s);

    s.showLiveDraft(u"draft.html"_s, u"<p>draft</p>"_s);
    s.previewHtml(u"draft.html"_s, firefox);
    EXPECT_EQ(s.notice(), u"Сначала сохраните HTML на диск."_s);
    EXPECT_FALSE(project.exists(u"draft.html"_s));

    // A page that is not open is left alone.
    s.openFile(u"style.css"_s);
    s.previewHtml(u"other.html"_s, firefox);
    EXPECT_FALSE(s.notice().has_value());
    spinFor(100);
    EXPECT_FALSE(QFileInfo::exists(program + u".args"_s));
}

} // namespace
} // namespace hv
