/*
 * Kills a process at each step of a batch of project writes and checks that the next open brings
 * back the former tree. The test program starts itself again as the child, filtered to
 * BatchJournalChild and steered by HV_BATCH_* variables. The child applies the batch and names the
 * step it stands at in a status file, and the parent waits for that before it kills. The parent
 * then opens the same project with the same journal folder and compares snapshots. A last test
 * covers a journal that does not parse.
 */
#include "project/batch_journal.h"

#include "base/app_settings.h"
#include "core/atomic_file.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Compared as a whole, so a change to the wording the workspace gives must be made here too.
const QString restoredNotice = u"Прошлая запись изменений в проект прервалась на полпути, поэтому "
                               u"проект возвращён к тому виду, какой был до неё."_s;

// The project before the batch, and the batch: an update, a file in folders that do not exist
// yet, a deletion, a new folder, and a binary file replaced by text.
test::TempProject::Entry const projectFiles[] = {
    {u"a.txt"_s, "a before"},
    {u"old.txt"_s, "old"},
    {u"sub/b.bin"_s, QByteArray("\x00\x01\xff\xfe binary", 11)},
    {u"keep/"_s, {}},
};

// Child and parent both call this, so the number of steps agrees between them. The update of
// sub/b.bin carries no former text, because the file holds binary bytes; the undo has to get them
// from somewhere other than the mutation.
QList<FileMutation> theBatch()
{
    return {
        {u"a.txt"_s, MutationKind::update, u"a before"_s, u"a after"_s, std::nullopt},
        {u"docs/guide/readme.md"_s, MutationKind::create, {}, u"# guide"_s, std::nullopt},
        {u"old.txt"_s, MutationKind::delete_, u"old"_s, {}, std::nullopt},
        {u"assets"_s, MutationKind::mkdir, {}, {}, std::nullopt},
        {u"sub/b.bin"_s, MutationKind::update, {}, u"text now"_s, std::nullopt},
    };
}

// Every folder and file below `root` with the bytes of each file.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            // Folders get an entry of their own, marked by the trailing slash, so that an empty
            // folder counts: a docs/guide/ left behind by an undo would make the snapshots differ.
            entries.insert(rel + u'/', QByteArray("<folder>"));
        } else {
            QFile file(path);
            entries.insert(rel, file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>");
        }
    }
    return entries;
}

// The child's side: applies the batch to the project it is given and, at the step it is told,
// says so in the status file and waits to be killed.
TEST(BatchJournalChild, appliesTheBatchUntilItIsKilled)
{
    const QString root = qEnvironmentVariable("HV_BATCH_PROJECT");
    // An ordinary run of the whole suite reaches this test too, without a project to work on.
    if (root.isEmpty()) {
        GTEST_SKIP() << "started by BatchJournal.aKillAtEveryStepOfABatchIsUndoneByTheNextOpen";
    }
    const QString status = qEnvironmentVariable("HV_BATCH_STATUS");
    const qsizetype pauseAt = qEnvironmentVariableIntValue("HV_BATCH_PAUSE");
    const auto say = [&status](const QByteArray &text) {
        // The file is replaced as a whole, so the polling parent cannot take a half-written value
        // for the awaited one.
        ASSERT_TRUE(writeFileAtomic(status, text).ok());
    };
    MemoryCredentialStore credentials;
    AppSettings settings(credentials, qEnvironmentVariable("HV_BATCH_SETTINGS"));
    Workspace::Options options;
    options.journalFolder = qEnvironmentVariable("HV_BATCH_JOURNALS");
    options.batchStep = [&](qsizetype written) {
        // A pause step of -1 equals no count of written entries, so that child runs through to
        // "done".
        if (written == pauseAt) {
            say(QByteArray::number(written));
            // pause() returns once a signal handler has run; the loop keeps the child inside this
            // step, because returning would let the batch go on.
            for (;;) {
                ::pause();
            }
        }
    };
    Workspace workspace(settings, std::move(options));
    workspace.open(root);
    ASSERT_EQ(workspace.apply(theBatch()), theBatch().size());
    say("done");
}

// With the five entries of the batch there are seven rounds, from -1 to 5. At 0 the journal exists
// and nothing is written yet; at 5 everything is written but the journal is still there, so that
// batch is undone as well.
TEST(BatchJournal, aKillAtEveryStepOfABatchIsUndoneByTheNextOpen)
{
    const qsizetype steps = theBatch().size();
    // -1: the child runs the batch to its end.
    for (qsizetype pauseAt = -1; pauseAt <= steps; ++pauseAt) {
        SCOPED_TRACE("killed after step " + std::to_string(pauseAt));
        // Made anew in each round, so that no round starts from the tree another one left.
        const test::TempProject project{projectFiles[0],
                                        projectFiles[1],
                                        projectFiles[2],
                                        projectFiles[3]};
        const QMap<QString, QByteArray> before = snapshot(project.root());
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        const QString journals = data.path() + u"/Batches"_s;
        const QString status = data.path() + u"/status"_s;
        const QString settingsFile = data.path() + u"/settings.json"_s;

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HV_BATCH_PROJECT"_s, project.root());
        environment.insert(u"HV_BATCH_JOURNALS"_s, journals);
        environment.insert(u"HV_BATCH_STATUS"_s, status);
        environment.insert(u"HV_BATCH_SETTINGS"_s, settingsFile);
        environment.insert(u"HV_BATCH_PAUSE"_s, QString::number(pauseAt));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--gtest_filter=BatchJournalChild.*"_s});
        ASSERT_TRUE(child.waitForStarted());
        const QByteArray awaited = pauseAt < 0 ? QByteArray("done") : QByteArray::number(pauseAt);
        const bool reached = test::spinUntil(
            [&] {
                const Result<QByteArray> said = readFileBytes(status);
                // Until the child has written its status the read fails, which counts as not there
                // yet.
                return said && *said == awaited;
            },
            60000);
        ASSERT_TRUE(reached);
        if (pauseAt >= 0) {
            // On Unix this sends SIGKILL, which cannot be caught: no destructor in the child gets
            // to tidy up the project or the journal.
            child.kill();
        }
        ASSERT_TRUE(child.waitForFinished(60000));

        const QStringList journal = QDir(journals).entryList(QDir::Files);
        EXPECT_EQ(journal.size(), pauseAt < 0 ? 0 : 1);
        const QMap<QString, QByteArray> cut = snapshot(project.root());
        // Step 0 is left out because it comes before the first write, when the tree is still
        // whole.
        if (pauseAt > 0 && pauseAt < steps) {
            EXPECT_NE(cut, before) << "the kill fell before the batch began writing";
        }

        // The next open, alternately a switch and the start with the last project.
        MemoryCredentialStore credentials;
        AppSettings settings(credentials, settingsFile);
        Workspace::Options options;
        options.journalFolder = journals;
        std::unique_ptr<Workspace> next;
        // Even steps go through open() and odd ones through the constructor, which opens
        // settings.projectRoot by itself. In C++ -1 % 2 is -1, so the uninterrupted round takes
        // the constructor too.
        if (pauseAt % 2 == 0) {
            next = std::make_unique<Workspace>(settings, std::move(options));
            next->open(project.root());
        } else {
            settings.projectRoot = project.root();
            next = std::make_unique<Workspace>(settings, std::move(options));
        }
        ASSERT_EQ(next->root(), project.root());
        // A finished batch left no journal, so the open must keep what the batch wrote and report
        // nothing.
        if (pauseAt < 0) {
            EXPECT_EQ(next->takeRestoreNotice(), std::nullopt);
            EXPECT_EQ(snapshot(project.root()), cut);
            EXPECT_EQ(project.read(u"docs/guide/readme.md"_s), "# guide");
        } else {
            EXPECT_EQ(next->takeRestoreNotice(), restoredNotice);
            EXPECT_EQ(snapshot(project.root()), before);
        }
        // The journal goes once it has served, or a later open would undo work done since. The
        // notice is handed out once, so a second take is empty.
        EXPECT_TRUE(QDir(journals).entryList(QDir::Files).isEmpty());
        EXPECT_EQ(next->takeRestoreNotice(), std::nullopt);
        EXPECT_FALSE(next->hasLastApplied());
    }
}

TEST(BatchJournal, aJournalThatCannotBeReadStaysAndIsNamedInTheNotice)
{
    const test::TempProject project{projectFiles[0]};
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // Used just to learn the file name, which depends on the folder and the project root. The root
    // is made canonical so that the name matches the one the workspace looks for, even when the
    // temporary folder is reached through a symbolic link.
    const BatchJournal journal(data.path(), QDir(project.root()).canonicalPath());
    // Broken JSON: neither the array nor the outer object is closed.
    ASSERT_TRUE(writeFileAtomic(journal.file(), "{\"entries\": [{\"path\": 3}").ok());
    MemoryCredentialStore credentials;
    AppSettings settings(credentials, data.path() + u"/settings.json"_s);
    Workspace::Options options;
    options.journalFolder = data.path();
    Workspace workspace(settings, std::move(options));
    workspace.open(project.root());
    EXPECT_EQ(workspace.takeRestoreNotice(),
              u"Прошлая запись изменений в проект прервалась, и вернуть проект к прежнему виду "
              u"не удалось: Журнал "_s
                  + journal.file() + u" не читается."_s);
    EXPECT_TRUE(QFile::exists(journal.file()));
    // An unreadable journal gives nothing to restore from, so the project files must stay as they
    // are.
    EXPECT_EQ(project.read(u"a.txt"_s), "a before");
}

} // namespace
} // namespace hv
