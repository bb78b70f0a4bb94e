#include "base/dialog_archive.h"
#include "runtime/chat_request.h"
#include "runtime/fake_openai_server.h"
#include "state/store_fixture.h"
#include "training/train_studio.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;
using test::SignalLog;
using test::spinUntil;
using test::TempProject;

class StoreDialog : public test::StoreFixture
{
protected:
    [[nodiscard]] static QString attachFolder()
    {
        return AppPaths::root() + u'/' + DataFolder::attachments;
    }
};

TEST_F(StoreDialog, aDamagedDialogLoadsEmptyAndSurvivesAsBackupOfTheNextSave)
{
    TempProject project{{u"a.txt"_s, "a"}};
    const QByteArray damaged
        = R"({"projectPath":"x","messages":[{"role":"user","text":"важное"},{"text":7}]})";
    const QString file = DialogArchive::fileFor(project.root());
    QDir().mkpath(AppPaths::chats());
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(damaged);
    }
    settings->projectRoot = project.root();
    Store &s = makeStore();
    runTask(s.boot());
    EXPECT_TRUE(s.messages().isEmpty());

    // An empty dialog is never written: the damaged file stays where it is.
    s.persistDialog();
    EXPECT_FALSE(QFileInfo::exists(DialogArchive::backupFor(project.root())));

    StoreTest::messages(s).append(AssistantMessage(u"user"_s, u"новый вопрос"_s));
    s.persistDialog();
    QFile backup(DialogArchive::backupFor(project.root()));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), damaged);

    s.loadDialog();
    ASSERT_EQ(s.messages().size(), 1);
    EXPECT_EQ(s.messages()[0].text, u"новый вопрос"_s);
}

TEST_F(StoreDialog, loadingTheDialogClearsWhatBelongedToTheRequestBefore)
{
    TempProject project{{u"a.txt"_s, "a"}};
    Store &s = makeStore();
    runTask(s.openProject(project.root()));
    StoreTest::pendingMutations(s).append(
        FileMutation{u"a.txt"_s, MutationKind::update, {}, {}, std::nullopt});
    StoreTest::setBusy(s, true);
    SignalLog log(&s, &Store::changed);
    s.loadDialog();
    EXPECT_EQ(log.count(), 1);
    EXPECT_TRUE(s.pendingMutations().isEmpty());
    EXPECT_FALSE(s.busy());
    EXPECT_FALSE(s.notice().has_value());
}

TEST_F(StoreDialog, attachedImagesAreCopiedScaledAndCappedAtFour)
{
    TempProject pictures;
    QStringList chosen;
    for (int i = 0; i < 6; ++i) {
        QImage image(i == 0 ? QSize(3200, 800) : QSize(40, 30), QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString path = pictures.path(u"снимок "_s + QString::number(i) + u".png"_s);
        ASSERT_TRUE(image.save(path, "png"));
        chosen.append(path);
    }
    Store &s = makeStore();
    StoreTest::pendingImages(s).append(u"/earlier.png"_s);
    picker.files = chosen;
    SignalLog log(&s, &Store::changed);

    runTask(s.attachImages());
    EXPECT_EQ(picker.titles, QStringList{u"Изображения"_s});
    EXPECT_EQ(picker.lastExtensions,
              (QStringList{u"png"_s, u"jpg"_s, u"jpeg"_s, u"webp"_s, u"gif"_s, u"heic"_s}));
    EXPECT_EQ(log.count(), 1);
    ASSERT_EQ(s.pendingImages().size(), 4);
    const QRegularExpression name(u"^\\d{16,}-снимок [0-2]\\.png$"_s);
    for (qsizetype i = 1; i < 4; ++i) {
        const QFileInfo copy(s.pendingImages()[i]);
        EXPECT_EQ(copy.absolutePath(), attachFolder());
        EXPECT_TRUE(name.match(copy.fileName()).hasMatch()) << copy.fileName().toStdString();
        EXPECT_TRUE(copy.fileName().endsWith(QFileInfo(chosen[i - 1]).fileName()));
    }
    EXPECT_EQ(QImageReader(s.pendingImages()[1]).size(), QSize(1600, 400));
    EXPECT_EQ(QImageReader(s.pendingImages()[2]).size(), QSize(40, 30));
    EXPECT_EQ(QImageReader(chosen[0]).size(), QSize(3200, 800)) << "the original stays";

    // Full: nothing more is taken, and the store still notifies.
    runTask(s.attachImages());
    EXPECT_EQ(log.count(), 2);
    EXPECT_EQ(s.pendingImages().size(), 4);

    // Removing one leaves its copy on disk.
    const QString removed = s.pendingImages()[2];
    s.removePendingImage(removed);
    EXPECT_EQ(log.count(), 3);
    EXPECT_EQ(s.pendingImages().size(), 3);
    EXPECT_FALSE(s.pendingImages().contains(removed));
    EXPECT_TRUE(QFileInfo::exists(removed));
}

TEST_F(StoreDialog, attachingDoesNothingWhileBusyOrWhenNothingIsPicked)
{
    TempProject pictures{{u"a.png"_s, "not really a png"}};
    Store &s = makeStore();
    SignalLog log(&s, &Store::changed);

    picker.files = {pictures.path(u"a.png"_s)};
    StoreTest::setBusy(s, true);
    runTask(s.attachImages());
    EXPECT_TRUE(picker.titles.isEmpty()) << "no selector while a request runs";
    StoreTest::setBusy(s, false);

    picker.files.clear();
    runTask(s.attachImages());
    EXPECT_EQ(log.count(), 0);
}

TEST_F(StoreDialog, onlyRegularImageFilesThatFitTheRequestAndLeadToNoSecretAreAttached)
{
    TempProject pictures{{u"text.png"_s, "not really a png"}, {u"folder.png/"_s, {}}};
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(pictures.path(u"real.png"_s), "png"));
    // A key, and a real picture kept among the keys.
    const QString keys = home.path() + u"/.ssh"_s;
    ASSERT_TRUE(QDir().mkpath(keys));
    {
        QFile key(keys + u"/id_ed25519"_s);
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEA\n");
    }
    ASSERT_TRUE(image.save(keys + u"/qr.png"_s, "png"));
    pictures.symlink(u"cat.png"_s, keys + u"/id_ed25519"_s);
    pictures.symlink(u"code.png"_s, keys + u"/qr.png"_s);
    pictures.symlink(u"alias.png"_s, pictures.path(u"real.png"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pictures.path(u"pipe.png"_s)).constData(), 0600), 0);
    {
        QFile big(pictures.path(u"big.png"_s));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.resize(ChatRequestBody::maxImageBytes + 1);
    }

    struct Case
    {
        QString name;
        std::optional<QString> notice; // nothing: attached
    };
    const QString refused = u"Картинка «%1» не прикреплена: "_s;
    const QList<Case> cases{
        {u"real.png"_s, std::nullopt},
        {u"alias.png"_s, std::nullopt},
        {u"cat.png"_s, refused.arg(u"cat.png"_s) + u"это файл с ключами или паролями."_s},
        {u"code.png"_s, refused.arg(u"code.png"_s) + u"это файл с ключами или паролями."_s},
        {u"pipe.png"_s, refused.arg(u"pipe.png"_s) + u"это не обычный файл."_s},
        {u"folder.png"_s, refused.arg(u"folder.png"_s) + u"это не обычный файл."_s},
        {u"big.png"_s, refused.arg(u"big.png"_s) + u"она больше 12 МБ."_s},
        {u"text.png"_s, refused.arg(u"text.png"_s) + u"файл не читается как изображение."_s},
        {u"missing.png"_s, u"Не удалось прикрепить картинку «missing.png»."_s},
    };
    Store &s = makeStore();
    SignalLog log(&s, &Store::changed);
    int attached = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        StoreTest::pendingImages(s).clear();
        picker.files = {pictures.path(c.name)};
        const int before = log.count();
        runTask(s.attachImages());
        EXPECT_EQ(log.count(), before + 1);
        if (c.notice) {
            EXPECT_EQ(s.notice(), c.notice);
            EXPECT_TRUE(s.pendingImages().isEmpty());
        } else {
            ++attached;
            ASSERT_EQ(s.pendingImages().size(), 1);
            EXPECT_EQ(QImageReader(s.pendingImages()[0]).size(), QSize(40, 30));
        }
    }
    // What was refused left no copy behind.
    EXPECT_EQ(QDir(attachFolder()).entryList(QDir::Files).size(), attached);

    // One refused file among others: the others are attached, the notice names it.
    StoreTest::pendingImages(s).clear();
    picker.files = {pictures.path(u"real.png"_s),
                    pictures.path(u"cat.png"_s),
                    pictures.path(u"alias.png"_s)};
    runTask(s.attachImages());
    EXPECT_EQ(s.pendingImages().size(), 2);
    EXPECT_EQ(s.notice(), refused.arg(u"cat.png"_s) + u"это файл с ключами или паролями."_s);
}

// A reply road as the prompt road runs it: it takes the generation when it begins and
// writes into the store only through what the store still hands out for that generation.
struct Road
{
    bool done = false;
    bool cancelled = false;
    int deltasAfterSwitch = 0;
    int deltasRefused = 0;
    bool landed = false;
};

QCoro::Task<void> _streamReply(Store *store, quint64 generation, QString messageId, Road *road)
{
    CompleteOptions options;
    options.onDelta = [store, generation, messageId, road](const QString &text) {
        if (AssistantMessage *message = StoreTest::replyMessage(*store, generation, messageId)) {
            message->text = text;
        } else {
            ++road->deltasRefused;
        }
    };
    try {
        const QString reply = co_await LocalLlm::complete(4096,
                                                          {},
                                                          u"server"_s,
                                                          256,
                                                          u"sys"_s,
                                                          u"user"_s,
                                                          0.3,
                                                          std::move(options));
        if (StoreTest::isCurrent(*store, generation)) {
            StoreTest::pendingMutations(*store).append(
                FileMutation{u"index.html"_s, MutationKind::create, {}, reply, std::nullopt});
            road->landed = true;
        }
    } catch (const LlmCancelled &) {
        road->cancelled = true;
    }
    road->done = true;
}

TEST_F(StoreDialog, switchingTheProjectDuringAStreamingReplyStopsItAndKeepsItOutOfTheNewProject)
{
    test::FakeOpenAiServer server(
        Json{{"chat",
              Json::array({Json{{"events",
                                 Json::array({Json{{"delta", "<html>из проекта A"}},
                                              Json{{"delay", 100}},
                                              Json{{"delta", " и дальше"}},
                                              Json{{"hang", true}}})}}})}});
    ASSERT_TRUE(server.started());
    settings->inferenceMode = u"remote"_s;
    settings->remoteUrl = server.baseUrl();
    TempProject first{{u"a.txt"_s, "a"}};
    TempProject second{{u"b.txt"_s, "b"}};
    Store &s = makeStore();
    runTask(s.openProject(first.root()));

    // The request as the prompt road starts it.
    StoreTest::messages(s).append(AssistantMessage(u"user"_s, u"Сделай сайт"_s));
    AssistantMessage reply(u"assistant"_s, QString(), {}, {}, true);
    const QString replyId = reply.id;
    StoreTest::messages(s).append(reply);
    StoreTest::setBusy(s, true);
    const quint64 generation = s.projectGeneration();
    Road road;
    auto running = _streamReply(&s, generation, replyId, &road);
    ASSERT_TRUE(spinUntil([&] { return s.messages().last().text.endsWith(u" и дальше"_s); }));

    runTask(s.openProject(second.root()));
    // The server would never finish on its own: only the stop ends the request.
    ASSERT_TRUE(spinUntil([&] { return road.done; }));
    EXPECT_TRUE(road.cancelled);
    EXPECT_TRUE(LocalLlm::cancelled());
    EXPECT_TRUE(spinUntil([&] { return server.clientCloses() >= 1; }));

    EXPECT_NE(s.projectGeneration(), generation);
    EXPECT_FALSE(s.busy());
    EXPECT_TRUE(s.messages().isEmpty());
    EXPECT_TRUE(s.pendingMutations().isEmpty());
    EXPECT_FALSE(road.landed);
    EXPECT_EQ(StoreTest::replyMessage(s, generation, replyId), nullptr);
    EXPECT_FALSE(QFileInfo::exists(DialogArchive::fileFor(second.root())));
    EXPECT_FALSE(second.exists(u"index.html"_s));

    // The project left behind kept what had arrived.
    const QList<AssistantMessage> kept = DialogArchive::load(first.root());
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[1].text, u"<html>из проекта A и дальше"_s);
}

} // namespace
} // namespace hv
