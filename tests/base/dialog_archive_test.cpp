/*
 * Exercises the archive that keeps one conversation per project as a JSON file in the chats
 * folder. The file name comes from a SHA-256 of the cleaned project path, so save(), load() and
 * clear() agree on it for different spellings of one folder. Loading also trims, to the last 32
 * messages and to shorter fenced replies. A file that cannot be read loads as empty and is left
 * alone; the next save() first keeps its bytes as a backup and then replaces it. The fixture gives
 * each test its own home.
 */
#include "base/dialog_archive.h"

#include "base/app_paths.h"
#include "base/device_fit.h"
#include "core/errors.h"
#include "core/json.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;

class DialogArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The home member is constructed before SetUp() runs, so after the reset init() works the
        // paths out with the temporary home in place.
        AppPaths::resetForTests();
        runTask(AppPaths::init());
    }
    void TearDown() override
    {
        AppPaths::resetForTests();
        HostMachine::resetForTests();
    }

    // Makes the folder first, since a test may plant a file before any save. The assertion needs a
    // void function, and when it fails it leaves only this helper, not the test.
    static void writeRaw(const QString &file, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    // A missing file and an empty one both come back as no bytes, so tests that care about the
    // difference ask QFileInfo.
    static QByteArray readRaw(const QString &file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // Ids run from 1 to count, so a test can tell by id which messages survived. Odd ones come
    // from the user.
    static QList<AssistantMessage> numbered(int count)
    {
        QList<AssistantMessage> list;
        for (int i = 1; i <= count; ++i) {
            list.append(AssistantMessage(i % 2 ? u"user"_s : u"assistant"_s,
                                         u"сообщение "_s + QString::number(i),
                                         QString::number(i)));
        }
        return list;
    }

    test::TempHome home;
    // The tests never create this folder: the archive works from the path's text. The non-ASCII
    // name also makes the digest depend on the UTF-8 encoding.
    const QString root = u"/projects/сайт"_s;
};

TEST_F(DialogArchiveTest, roundTripKeepsMessagesInACompactFileNamedByTheCleanedPath)
{
    // The second message is saved while marked as streaming, to show that the flag is lost on the
    // way through the file.
    QList<AssistantMessage> messages{
        AssistantMessage(u"user"_s, u"Сделай сайт"_s, u"1700000000000000"_s, {u"/a/b.png"_s}),
        AssistantMessage(u"assistant"_s, u"Готово"_s, u"1700000000000001"_s, {}, true),
    };
    DialogArchive::save(messages, root + u"/./"_s);

    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).toHex());
    const QString file = AppPaths::chats() + u'/' + digest + u".json"_s;
    EXPECT_EQ(DialogArchive::fileFor(root), file);
    const QByteArray bytes = readRaw(file);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains("streaming"));
    const Json stored = json::parse(bytes).value();
    // The path as the caller gave it, not cleaned; keys in this order.
    EXPECT_EQ(json::text(stored.at("projectPath")), root + u"/./"_s);
    EXPECT_EQ(stored.begin().key(), "projectPath");

    // Another spelling of the same folder finds the same file.
    const QList<AssistantMessage> loaded = DialogArchive::load(root + u'/');
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].id, u"1700000000000000"_s);
    EXPECT_EQ(loaded[0].images, QStringList{u"/a/b.png"_s});
    EXPECT_EQ(loaded[1].role, u"assistant"_s);
    EXPECT_EQ(loaded[1].text, u"Готово"_s);
    EXPECT_FALSE(loaded[1].streaming);

    DialogArchive::clear(root);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(DialogArchive::load(root).isEmpty());
}

TEST_F(DialogArchiveTest, withoutAProjectNothingIsReadOrWritten)
{
    // Without a project there is no path to name a file by, so each call has to do nothing rather
    // than fail or fall back to a shared file.
    DialogArchive::save(numbered(2), std::nullopt);
    DialogArchive::clear(std::nullopt);
    EXPECT_TRUE(DialogArchive::load(std::nullopt).isEmpty());
    EXPECT_TRUE(QDir(AppPaths::chats()).entryList(QDir::Files).isEmpty());
}

TEST_F(DialogArchiveTest, loadKeepsTheLast32Messages)
{
    // Ids 1 to 40 are saved and the last 32 come back, so the first is 40 − 32 + 1 = 9.
    DialogArchive::save(numbered(40), root);
    const QList<AssistantMessage> loaded = DialogArchive::load(root);
    ASSERT_EQ(loaded.size(), 32);
    EXPECT_EQ(loaded.first().id, u"9"_s);
    EXPECT_EQ(loaded.last().id, u"40"_s);

    // The next save writes what was loaded: the older messages are gone from then on.
    QList<AssistantMessage> next = loaded;
    next.append(AssistantMessage(u"user"_s, u"ещё"_s, u"41"_s));
    DialogArchive::save(next, root);
    const Json stored = json::parse(readRaw(DialogArchive::fileFor(root))).value();
    // 32 loaded and one added make 33: save() itself sets no limit.
    EXPECT_EQ(stored.at("messages").size(), 33U);
}

TEST_F(DialogArchiveTest, longFencedRepliesWithoutFileBlocksAreCutOnLoad)
{
    // The opening fence line takes 8 characters, so 4992 more make 5000, well over the limit of
    // 4000.
    const QString fenced = u"```html\n"_s + QString(4992, u'ж');
    ASSERT_EQ(fenced.size(), 5000);
    // 4 + 3996 is exactly 4000, the longest fenced text that stays whole.
    const QString exact = u"```\n"_s + QString(3996, u'x');
    ASSERT_EQ(exact.size(), 4000);
    struct Case
    {
        QString text;
        QString expected;
    };
    // Only the first case is cut: it is fenced, too long and has no file block. A file marker
    // spares an equally long reply, and so does the absence of a fence.
    const QList<Case> cases{
        {fenced, fenced.left(4000) + u"\n…"_s},
        {u"%%%halvetor file a.html\n"_s + fenced, u"%%%halvetor file a.html\n"_s + fenced},
        {QString(5000, u'ж'), QString(5000, u'ж')},
        {exact, exact},
    };
    QList<AssistantMessage> messages;
    for (const Case &c : cases) {
        messages.append(AssistantMessage(u"assistant"_s, c.text));
    }
    DialogArchive::save(messages, root);
    const QList<AssistantMessage> loaded = DialogArchive::load(root);
    ASSERT_EQ(loaded.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(loaded[i].text, cases[i].expected) << "case " << i;
    }
}

TEST_F(DialogArchiveTest, lenientPartsOfTheFileStillRead)
{
    const QString file = DialogArchive::fileFor(root);
    // Entries that are not objects are skipped one by one, and an object without a role is read as
    // the user's.
    writeRaw(file, R"({"projectPath":"/x","messages":[1,"a",{"text":"без роли"},null]})");
    const QList<AssistantMessage> loaded = DialogArchive::load(root);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].role, u"user"_s);
    EXPECT_EQ(loaded[0].text, u"без роли"_s);

    writeRaw(file, R"({"messages":null})");
    EXPECT_TRUE(DialogArchive::load(root).isEmpty());
    // A readable file is replaced without a backup.
    DialogArchive::save(numbered(1), root);
    EXPECT_FALSE(QFileInfo::exists(DialogArchive::backupFor(root)));
}

TEST_F(DialogArchiveTest, anUnreadableFileLoadsEmptyAndIsKeptAsBackupBeforeTheFirstSave)
{
    // Unlike a stray entry, a wrongly typed field inside a message makes the whole file
    // unreadable: in the first sample even the valid message before it is not returned. The others
    // break the list, the top level or the JSON text itself, down to an empty file.
    const QList<QByteArray> damaged{
        R"({"messages":[{"role":"user","text":"первый"},{"role":"assistant","text":42}]})",
        R"({"messages":[{"id":7,"text":"x"}]})",
        R"({"messages":[{"text":"x","images":"a.png"}]})",
        R"({"messages":"none"})",
        R"([{"text":"x"}])",
        R"({"messages":[{"text":"обрыв")",
        "",
    };
    const QString file = DialogArchive::fileFor(root);
    const QString backup = DialogArchive::backupFor(root);
    for (const QByteArray &bytes : damaged) {
        // Removed so that the backup found below must come from this round's save.
        QFile::remove(backup);
        writeRaw(file, bytes);
        EXPECT_TRUE(DialogArchive::load(root).isEmpty()) << bytes.constData();
        EXPECT_EQ(readRaw(file), bytes) << "loading leaves the file alone";

        DialogArchive::save(numbered(2), root);
        EXPECT_EQ(readRaw(backup), bytes) << bytes.constData();
        EXPECT_EQ(DialogArchive::load(root).size(), 2);

        // Later saves replace the now readable file and leave the backup alone.
        DialogArchive::save(numbered(3), root);
        EXPECT_EQ(readRaw(backup), bytes);
        EXPECT_EQ(DialogArchive::load(root).size(), 3);
    }
}

TEST_F(DialogArchiveTest, anUnreadableFileStaysUnderItsNameUntilTheNewOneIsInPlace)
{
    const QString file = DialogArchive::fileFor(root);
    const QString backup = DialogArchive::backupFor(root);
    const QByteArray damaged = R"({"messages":[{"text":42}]})";
    writeRaw(file, damaged);
    {
        // The new file cannot be written (as when the program is killed before it is).
        const test::FileSizeLimit limit(200);
        // The damaged text is far shorter than the limit, so its backup can still be written,
        // while twenty messages are too long. The limit ends with this block, which lets the later
        // save succeed.
        EXPECT_THROW(DialogArchive::save(numbered(20), root), FileSystemError);
    }
    // Shows the order of steps: the backup is a copy, not a rename, and the old file keeps its
    // name until the new one is complete. Renaming first would leave no file under the project's
    // name after such a failure.
    EXPECT_EQ(readRaw(file), damaged);
    EXPECT_EQ(readRaw(backup), damaged);
    // Just the file and its backup: the failed write leaves no partial file behind.
    EXPECT_EQ(QDir(AppPaths::chats()).entryList(QDir::Files).size(), 2)
        << QDir(AppPaths::chats()).entryList(QDir::Files).join(u' ').toStdString();

    DialogArchive::save(numbered(20), root);
    EXPECT_EQ(DialogArchive::load(root).size(), 20);
    EXPECT_EQ(readRaw(backup), damaged);
}

} // namespace
} // namespace hv
