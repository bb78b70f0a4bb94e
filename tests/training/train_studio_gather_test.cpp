#include "base/app_settings.h"
#include "base/assistant_message.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "training/train_studio.h"
#include "training_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

constexpr qint64 gib = 1LL << 30;

// A text of `lines` lines of `width` characters each: "0000…\n1111…\n".
QByteArray lineText(int lines, int width)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        text += QByteArray(width, char('0' + i % 10)) + '\n';
    }
    return text;
}

TEST(TrainPlan, followsTheMachinesMemoryAndTheExampleCount)
{
    struct Case
    {
        std::optional<qint64> ram;
        int examples;
        TrainPlan plan;
    };
    const Case cases[] = {
        {std::nullopt, 3, {200, 1, 1024, 8, u"2e-5"_s, 120, 2572}},
        {16 * gib, 0, {80, 1, 1024, 8, u"1e-5"_s, 120, 2572}},
        {16 * gib, 8, {96, 1, 1024, 8, u"1e-5"_s, 120, 2572}},
        {16 * gib, 50, {600, 1, 1024, 8, u"1e-5"_s, 120, 2572}},
        {24 * gib, 1, {200, 1, 4096, -1, u"2e-5"_s, 120, 11788}},
        {32 * gib, 200, {1200, 1, 4096, -1, u"1e-5"_s, 300, 11788}},
        {48 * gib, 1, {200, 2, 4096, -1, u"2e-5"_s, 300, 11788}},
        {64 * gib, 100, {1200, 2, 4096, -1, u"1e-5"_s, 300, 11788}},
    };
    for (const Case &c : cases) {
        HostMachine machine;
        machine.ramBytes = c.ram;
        HostMachine::setCurrent(machine);
        EXPECT_EQ(TrainStudio::planFor(c.examples), c.plan)
            << c.ram.value_or(0) / gib << " GiB, " << c.examples << " examples";
    }
    HostMachine::resetForTests();
}

TEST(TrainStudioChunks, cutAtLineEndsIntoAtMostEightChunks)
{
    EXPECT_TRUE(TrainStudio::chunksOf(u"  \n "_s, 10).isEmpty());
    EXPECT_EQ(TrainStudio::chunksOf(u"  short  "_s, 10), QStringList{u"short"_s});
    // Lines are gathered while they fit; blank lines inside a chunk stay, at its edges they go.
    EXPECT_EQ(TrainStudio::chunksOf(u"aaa\n\nbbb\n\nccc\ndd"_s, 9),
              (QStringList{u"aaa\n\nbbb"_s, u"ccc\ndd"_s}));
    // A line longer than the limit is cut into pieces of exactly the limit, untrimmed.
    EXPECT_EQ(TrainStudio::chunksOf(u"ab\nxxxx yyyy z\ncd"_s, 5),
              (QStringList{u"ab"_s, u"xxxx "_s, u"yyyy "_s, u"z"_s, u"cd"_s}));
    const QStringList capped = TrainStudio::chunksOf(QString::fromLatin1(lineText(20, 9)), 10);
    ASSERT_EQ(capped.size(), 8);
    EXPECT_EQ(capped.last(), u"777777777"_s);
    EXPECT_EQ(TrainStudio::chunksOf(QString(100, u'x'), 10).size(), 8);
}

class Gathering : public test::TrainingFixture
{
protected:
    void SetUp() override
    {
        TrainingFixture::SetUp();
        HostMachine machine;
        machine.ramBytes = 16 * gib; // chunks of 2572 characters, 120 files per add
        HostMachine::setCurrent(machine);
        test::runTask(studio.load());
    }

    [[nodiscard]] QStringList requests() const
    {
        QStringList users;
        for (const TrainExample &example : studio.examples()) {
            users.append(example.user);
        }
        return users;
    }

    TrainStudio studio;
};

TEST_F(Gathering, aFolderGivesOneExamplePerSmallFileAndPartsForLongOnes)
{
    const test::TempProject folder{
        {u"tiny.txt"_s, QByteArray(19, 'a')},
        {u"least.txt"_s, QByteArray(20, 'b')},
        {u"padded.txt"_s, "   " + QByteArray(19, 'c') + "   "},
        {u"long.css"_s, lineText(3, 2000)},
        {u"most.txt"_s, QByteArray(400000, 'm')},
        {u"over.txt"_s, QByteArray(400001, 'o')},
        {u"pic.png"_s, QByteArray(100, 'p')},
        {u".env"_s, QByteArray(100, 'e')},
        {u"app.min.js"_s, QByteArray(100, 'j')},
        {u"bad.txt"_s, QByteArray(30, 'x') + "\xff\xfe"},
    };
    const QString label = QFileInfo(folder.root()).fileName();
    test::SignalLog log(&studio, &TrainStudio::changed);
    const int added = test::runTask(studio.addFolder(folder.root()));

    const QString longRequest = TrainStudio::promptForFile(label, u"long.css"_s);
    const QString mostRequest = TrainStudio::promptForFile(label, u"most.txt"_s);
    QStringList expected{u"Создай ту же структуру папок и файлов, что у эталона."_s,
                         TrainStudio::promptForFile(label, u"least.txt"_s)};
    for (int part = 1; part <= 3; ++part) {
        expected.append(longRequest + u" Часть %1 из 3."_s.arg(part));
    }
    // One line of 400000 characters: only eight pieces are kept.
    for (int part = 1; part <= 8; ++part) {
        expected.append(mostRequest + u" Часть %1 из 8."_s.arg(part));
    }
    EXPECT_EQ(added, 12);
    EXPECT_EQ(requests(), expected);
    EXPECT_EQ(studio.examples()[0].id, u"structure"_s);
    EXPECT_EQ(studio.examples()[2].assistant, QString(2000, u'0'));
    EXPECT_EQ(studio.examples()[5].assistant.size(), 2572);
    EXPECT_EQ(studio.status(), u"Прочитана папка «"_s + label + u"»: 12 файл."_s);
    EXPECT_EQ(studio.error(), std::nullopt);
    EXPECT_EQ(studio.name(), label);
    EXPECT_EQ(studio.sourceRoot(), folder.root());
    EXPECT_EQ(studio.assetFolders(), QStringList{folder.root()});
    EXPECT_TRUE(studio.layout().files.contains(u"pic.png"_s));
    EXPECT_FALSE(studio.layout().files.contains(u".env"_s));
    EXPECT_GE(log.count(), 1);

    // The draft holds the new examples.
    TrainStudio reread;
    test::runTask(reread.load());
    EXPECT_EQ(reread.examples().size(), studio.examples().size());
}

TEST_F(Gathering, readingTheSameFolderAgainAddsNothingUnlessTheCueChanged)
{
    const test::TempProject folder{{u"index.html"_s, "<html><body>Привет, мир!</body></html>"}};
    ASSERT_EQ(test::runTask(studio.addFolder(folder.root())), 1);
    const qsizetype before = studio.examples().size();

    EXPECT_EQ(test::runTask(studio.addFolder(folder.root())), 0);
    EXPECT_EQ(studio.error(), u"Эти файлы уже есть в эталонах."_s);
    EXPECT_EQ(studio.examples().size(), before);

    studio.setUserDraft(u"  лендинг  "_s);
    EXPECT_EQ(test::runTask(studio.addFolder(folder.root())), 1);
    EXPECT_EQ(studio.error(), std::nullopt);
    // Still a single structure example, and still first.
    EXPECT_EQ(requests(),
              (QStringList{u"Создай ту же структуру папок и файлов, что у эталона."_s,
                           TrainStudio::promptForFile(QFileInfo(folder.root()).fileName(),
                                                      u"index.html"_s),
                           u"лендинг\n\nФайл `index.html`."_s}));
}

TEST_F(Gathering, refusalsSetTheErrorLine)
{
    EXPECT_EQ(test::runTask(studio.addFolder(home.path() + u"/missing"_s)), 0);
    EXPECT_EQ(studio.error(), u"Папка не найдена."_s);

    const test::TempProject nothing{{u"logo.png"_s, QByteArray(100, 'p')},
                                    {u"secret-notes.txt"_s, QByteArray(100, 's')}};
    EXPECT_EQ(test::runTask(studio.addFolder(nothing.root())), 0);
    EXPECT_EQ(studio.error(),
              u"В папке нет текстовых файлов, которые можно взять в эталон (секреты и бинарники "
              "пропускаются)."_s);
    EXPECT_TRUE(studio.examples().isEmpty());
    EXPECT_EQ(studio.sourceRoot(), std::nullopt);
}

TEST_F(Gathering, chosenFilesNeverRenameTheAgentNorCaptureALayout)
{
    const test::TempProject disk{{u"notes.xyz"_s, "заметки, которых хватает на пример"},
                                 {u"big.xyz"_s, QByteArray(9000, 'b')},
                                 {u"main.py"_s, "print('hello, world of examples')"}};
    const int added = test::runTask(studio.addAbsoluteFiles({disk.path(u"notes.xyz"_s),
                                                             disk.path(u"missing.py"_s),
                                                             disk.path(u"big.xyz"_s),
                                                             disk.path(u"main.py"_s)}));
    EXPECT_EQ(added, 2);
    EXPECT_EQ(requests(),
              (QStringList{TrainStudio::promptForFile(u"файлы"_s, u"notes.xyz"_s),
                           TrainStudio::promptForFile(u"файлы"_s, u"main.py"_s)}));
    EXPECT_EQ(studio.name(), QString());
    EXPECT_TRUE(studio.layout().isEmpty());
    EXPECT_EQ(studio.sourceRoot(), std::nullopt);
    EXPECT_EQ(studio.status(), u"Прочитана папка «файлы»: 2 файл."_s);
}

TEST_F(Gathering, theOpenProjectIsIndexedFirstAndNamesTheAgent)
{
    MemoryCredentialStore store;
    AppSettings settings(store, home.path() + u"/settings.json"_s);
    Workspace workspace(settings);
    EXPECT_EQ(test::runTask(studio.addProjectFiles(workspace)), 0);
    EXPECT_EQ(studio.error(), u"Сначала откройте проект слева или возьмите папку с диска."_s);

    const test::TempProject project{{u"cafe/index.html"_s, "<html><body>Кафе у моря</body></html>"},
                                    {u"cafe/css/style.css"_s, "body { margin: 0 auto; }"},
                                    {u"cafe/.env"_s, "KEY=abcdefghijklmnopqrstuvwxyz"}};
    workspace.open(project.path(u"cafe"_s));
    ASSERT_TRUE(workspace.files().isEmpty());
    EXPECT_EQ(test::runTask(studio.addProjectFiles(workspace)), 2);
    EXPECT_EQ(studio.name(), u"cafe"_s);
    EXPECT_EQ(studio.layout().dirs, QStringList{u"css"_s});
    EXPECT_EQ(requests().first(), u"Создай ту же структуру папок и файлов, что у эталона."_s);
    EXPECT_EQ(requests().size(), 3);
    EXPECT_TRUE(test::readFile(TrainStudio::draftFile()).contains("Кафе у моря"));
    workspace.detachWatch();
}

TEST_F(Gathering, secretsJunkAndLinksNeverBecomeExamples)
{
    const QByteArray body = "a text long enough to be an example of its own";
    const test::TempProject folder{
        {u"ok.txt"_s, body},
        {u"id_rsa"_s, "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n"},
        {u"server.key"_s, body},
        {u".npmrc"_s, "//registry.npmjs.org/:_authToken=npm_abcdefghijklmnop"},
        {u".netrc"_s, "machine example.com login me password hunter2hunter2"},
        {u"secrets/db.txt"_s, body},
        {u"config.php"_s, "<?php $password = 'hunter2hunter2';"},
        {u"api-secret.json"_s, body},
        {u"yarn.lock"_s, body},
        {u"app.min.js"_s, body},
        {u"site.css.map"_s, body},
    };
    QTemporaryDir outside;
    test::writeFile(outside.path() + u"/far.txt"_s, body + " from outside");
    folder.symlink(u"link.txt"_s, outside.path() + u"/far.txt"_s);
    folder.symlink(u"shared"_s, outside.path());

    EXPECT_EQ(test::runTask(studio.addFolder(folder.root())), 1);
    const QStringList users = requests();
    EXPECT_TRUE(users.last().contains(u"`ok.txt`"_s)) << users.join(u'\n').toStdString();
    for (const TrainExample &example : studio.examples()) {
        EXPECT_FALSE(example.assistant.contains(u"outside"_s));
        EXPECT_FALSE(example.assistant.contains(u"hunter2"_s));
        EXPECT_FALSE(example.assistant.contains(u"PRIVATE KEY"_s));
    }
    EXPECT_EQ(studio.layout().files, QStringList{u"ok.txt"_s});

    // Chosen files: the same rule, and a chosen link is refused too.
    TrainStudio chosen;
    const int added = test::runTask(chosen.addAbsoluteFiles({folder.path(u"id_rsa"_s),
                                                             folder.path(u".npmrc"_s),
                                                             folder.path(u".netrc"_s),
                                                             folder.path(u"server.key"_s),
                                                             folder.path(u"link.txt"_s),
                                                             folder.path(u"ok.txt"_s)}));
    EXPECT_EQ(added, 1);
    ASSERT_EQ(chosen.examples().size(), 1);
    EXPECT_EQ(chosen.examples()[0].assistant, QString::fromUtf8(body));
}

TEST_F(Gathering, oneAddReadsAtMostThePlansNumberOfFiles)
{
    test::TempProject folder;
    for (int i = 0; i < 310; ++i) {
        folder.write(u"f%1.txt"_s.arg(i, 3, 10, QChar(u'0')),
                     "файл номер " + QByteArray::number(i) + " и текст");
    }
    struct Case
    {
        qint64 gib;
        int files;
    };
    for (const Case c : {Case{16, 120}, Case{31, 120}, Case{32, 300}, Case{64, 300}}) {
        HostMachine machine;
        machine.ramBytes = c.gib * gib;
        HostMachine::setCurrent(machine);
        TrainStudio fresh;
        EXPECT_EQ(test::runTask(fresh.addFolder(folder.root())), c.files) << c.gib;
        EXPECT_TRUE(fresh.examples().last().user.contains(
            u"`f%1.txt`"_s.arg(c.files - 1, 3, 10, QChar(u'0'))))
            << c.gib;
    }
}

TEST_F(Gathering, theDialogsNewestRequestAndRealAnswerMakeAPair)
{
    studio.setSystemDraft(u"  роль  "_s);
    test::SignalLog log(&studio, &TrainStudio::changed);
    const QList<AssistantMessage> dialog{
        AssistantMessage(u"user"_s, u"первый запрос"_s),
        AssistantMessage(u"assistant"_s, u"  настоящий ответ  "_s),
        AssistantMessage(u"user"_s, u"  второй запрос "_s),
        AssistantMessage(u"assistant"_s, u"Запрос остановлен."_s),
        AssistantMessage(u"assistant"_s, u"   "_s),
    };
    test::runTask(studio.addFromDialog(dialog));
    ASSERT_EQ(studio.examples().size(), 1);
    EXPECT_EQ(studio.examples()[0].user, u"второй запрос"_s);
    EXPECT_EQ(studio.examples()[0].assistant, u"настоящий ответ"_s);
    EXPECT_EQ(studio.examples()[0].system, u"роль"_s);
    EXPECT_EQ(studio.error(), std::nullopt);
    EXPECT_EQ(log.count(), 1);
    EXPECT_TRUE(test::readFile(TrainStudio::draftFile()).contains("настоящий ответ"));

    const QList<QList<AssistantMessage>> incomplete{
        {},
        {AssistantMessage(u"user"_s, u"только запрос"_s)},
        {AssistantMessage(u"assistant"_s, u"только ответ"_s)},
        {AssistantMessage(u"user"_s, u"запрос"_s),
         AssistantMessage(u"assistant"_s, u"Запрос остановлен."_s)},
    };
    for (const QList<AssistantMessage> &messages : incomplete) {
        test::runTask(studio.addFromDialog(messages));
        EXPECT_EQ(studio.error(), u"В диалоге нет пары запрос — ответ."_s);
        EXPECT_EQ(studio.examples().size(), 1);
    }
}

TEST_F(Gathering, aTypedPairIsAddedAndItsFieldsEmptyAndExamplesCanBeRemoved)
{
    studio.setUserDraft(u"  лендинг "_s);
    studio.setAssistantDraft(u"  "_s);
    test::runTask(studio.addDraft());
    EXPECT_EQ(studio.error(), u"Нужны и запрос, и эталон ответа."_s);
    EXPECT_TRUE(studio.examples().isEmpty());

    studio.setAssistantDraft(u" <html></html> "_s);
    studio.setSystemDraft(u" роль "_s);
    test::runTask(studio.addDraft());
    EXPECT_EQ(studio.error(), std::nullopt);
    ASSERT_EQ(studio.examples().size(), 1);
    EXPECT_EQ(studio.examples()[0].user, u"лендинг"_s);
    EXPECT_EQ(studio.examples()[0].assistant, u"<html></html>"_s);
    EXPECT_EQ(studio.examples()[0].system, u"роль"_s);
    EXPECT_EQ(studio.userDraft(), QString());
    EXPECT_EQ(studio.assistantDraft(), QString());
    EXPECT_EQ(studio.systemDraft(), u" роль "_s);

    studio.setUserDraft(u"второй"_s);
    studio.setAssistantDraft(u"ответ"_s);
    test::runTask(studio.addDraft());
    ASSERT_EQ(studio.examples().size(), 2);

    // Out of range: nothing changes and nothing is written.
    QFile::remove(TrainStudio::draftFile());
    test::SignalLog log(&studio, &TrainStudio::changed);
    test::runTask(studio.removeAt(-1));
    test::runTask(studio.removeAt(2));
    EXPECT_EQ(studio.examples().size(), 2);
    EXPECT_EQ(log.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(TrainStudio::draftFile()));
    test::runTask(studio.removeAt(0));
    ASSERT_EQ(studio.examples().size(), 1);
    EXPECT_EQ(studio.examples()[0].user, u"второй"_s);
    EXPECT_EQ(log.count(), 1);
    TrainStudio reread;
    test::runTask(reread.load());
    EXPECT_EQ(reread.examples(), studio.examples());
}

} // namespace
} // namespace hv
