/*
 * Checks the settings side of a Store: theme, models folder, remote inference, imports and
 * training sources, and then the removal of the user's data and of the program itself. The tests
 * work on real temporary folders, links and a scripted HTTP server, and compare what is on disk
 * and in the credential store before and after a call. The removal tests follow one pattern: put
 * the system's entries and the user's own side by side, wipe, and see that just the system's are
 * gone. A wipe takes the data folder away, so tests that loop over cases reset and initialise
 * AppPaths before the next store is made.
 */
#include "base/data_removal.h"
#include "base/models_record.h"
#include "core/paths.h"
#include "state/store_fixture.h"
#include "support/bind_mount.h"
#include "support/scripted_http_server.h"
#include "training/train_studio.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::HttpReply;
using test::runTask;
using test::ScriptedHttpServer;
using test::SignalLog;
using test::spinFor;
using test::spinUntil;
using test::TempProject;

// Makes the folders on the way and replaces a file that is there already. A failed ASSERT returns
// from this helper only; the calling test is marked as failed but runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A store whose effects outside the process are caught: the folder opener is a recording script,
// and an exit is noted as a number.
class StoreSettings : public test::StoreFixture
{
protected:
    Store &makeSettingsStore()
    {
        // The hook copies tellBeforeExit into the options when it runs, so a test has to set that
        // member before it calls makeSettingsStore().
        tuneOptions = [this](Store::Options &options) {
            options.folderOpener = opener.filePath(u"opener.sh"_s);
            // Ending the real application would end the test run. Appending the code also shows
            // how many times an exit was asked for.
            options.exitApplication = [this](int code) { exitCodes.append(code); };
            options.tellBeforeExit = tellBeforeExit;
        };
        return makeStore();
    }

    void SetUp() override
    {
        // The fixture's own set-up comes first; the script is then put into this class's folder.
        StoreFixture::SetUp();
        // Records the folder it was asked to show.
        test::writeArgumentRecorder(opener.filePath(u"opener.sh"_s),
                                    opener.filePath(u"shown.txt"_s));
    }

    QTemporaryDir opener;
    QList<int> exitCodes;
    // Empty unless a test sets it. It gets the text to show and a function to call once the user
    // has read it.
    std::function<void(const QString &text, std::function<void()> done)> tellBeforeExit;
};

TEST_F(StoreSettings, themeSwitchesSetTheToneSaveAndNotify)
{
    Store &s = makeSettingsStore();
    // Drops the tones noted up to here, so that the list below holds just the three switches:
    // light, then dark and light again by toggling.
    tones.clear();
    SignalLog log(&s, &Store::changed);
    s.setLightTheme(true);
    s.toggleTheme();
    s.toggleTheme();
    EXPECT_EQ(tones, (QList<bool>{true, false, true}));
    EXPECT_EQ(log.count(), 3);
    EXPECT_TRUE(s.isLight());
    EXPECT_EQ(savedSettings().value("theme", ""), "light");
}

TEST_F(StoreSettings, movingTheModelsFolderTakesEffectAndIsSaved)
{
    QTemporaryDir elsewhere;
    const QString custom = elsewhere.path() + u"/models"_s;
    // One way of naming a folder, with the value to be stored and the folder then in force. An
    // empty modelsDir means the default folder.
    struct Case
    {
        QString name;
        QString typed;
        QString modelsDir; // stored in the settings
        QString folder;    // in force afterwards
    };
    // The typed text is trimmed and loses its trailing slash before it is stored. The default
    // folder written with "/./" and a slash at the end is recognised as the default and stored as
    // empty, so it isn't pinned as a custom path.
    const QList<Case> cases{
        {u"custom"_s, u"  "_s + custom + u"/  "_s, custom, custom},
        {u"the data root's own, written differently"_s,
         AppPaths::root() + u"/./Models/"_s,
         QString(),
         AppPaths::defaultModelsPath()},
        {u"custom again"_s, custom, custom, custom},
        {u"reset"_s, QString(), QString(), AppPaths::defaultModelsPath()},
    };
    Store &s = makeSettingsStore();
    for (const Case &c : cases) {
        const std::string name = c.name.toStdString();
        SignalLog log(&s, &Store::changed);
        // An empty text marks the case that goes through resetModelsFolder().
        if (c.typed.isEmpty()) {
            runTask(s.resetModelsFolder());
        } else {
            runTask(s.setModelsFolder(c.typed));
        }
        EXPECT_EQ(settings->modelsDir, c.modelsDir) << name;
        EXPECT_TRUE(samePath(s.modelsFolderPath(), c.folder)) << name;
        // Taking a folder into use also makes its hub folder.
        EXPECT_TRUE(QFileInfo(c.folder + u"/hub"_s).isDir()) << name;
        // The fallback "?" tells a key that was never written from one that was saved as an empty
        // string.
        EXPECT_EQ(savedSettings().value("modelsDir", "?"), c.modelsDir.toStdString()) << name;
        EXPECT_GE(log.count(), 1) << name;
    }
}

TEST_F(StoreSettings, modelsFolderRefusalsChangeNothing)
{
    QTemporaryDir elsewhere;
    writeFile(elsewhere.path() + u"/plain-file"_s, "x");
    // The bundle's suffix counts in any case, as .APP shows, and a folder inside a bundle is
    // refused like the bundle itself. The path below plain-file fails because a file cannot hold a
    // folder.
    const QStringList refused{
        AppPaths::defaultModelsPath(),                 // the folder in force
        elsewhere.path() + u"/Tools.APP"_s,            // an application bundle
        elsewhere.path() + u"/Tools.app/Contents/m"_s, // inside one
        elsewhere.path() + u"/plain-file/models"_s,    // cannot be made
        u"/"_s,                                        // no removal could be confined there
    };
    Store &s = makeSettingsStore();
    for (const QString &folder : refused) {
        SignalLog log(&s, &Store::changed);
        runTask(s.setModelsFolder(folder));
        // A refusal is silent: no notification, no stored value, no notice, and the default folder
        // stays in force.
        EXPECT_EQ(log.count(), 0) << folder.toStdString();
        EXPECT_TRUE(settings->modelsDir.isEmpty()) << folder.toStdString();
        EXPECT_TRUE(samePath(AppPaths::models(), AppPaths::defaultModelsPath()))
            << folder.toStdString();
        EXPECT_FALSE(s.notice()) << folder.toStdString();
    }
    // The refusal comes before the folder is made, so nothing is left on disk from the attempt.
    EXPECT_FALSE(QFileInfo::exists(elsewhere.path() + u"/Tools.APP"_s));
}

TEST_F(StoreSettings, movingTheModelsFolderKeepsAnInstalledSelection)
{
    selectInstalledModel();
    QTemporaryDir elsewhere;
    // The model has to lie in the new folder under the same file name, or the selection would have
    // nothing to point to after the move.
    QFile::copy(AppPaths::models() + u"/local.gguf"_s, elsewhere.path() + u"/local.gguf"_s);
    Store &s = makeSettingsStore();
    ASSERT_TRUE(s.hasBackend());
    // Cleared so that a runtime found at the end can come only from the move, which has to bind
    // the model again at its new place.
    LocalLlm::binding() = {};
    runTask(s.setModelsFolder(elsewhere.path()));
    ASSERT_TRUE(library->selected());
    EXPECT_EQ(library->fileUrl(*library->selected()), elsewhere.path() + u"/local.gguf"_s);
    EXPECT_EQ(LocalLlm::binding().runtime, u"llama"_s);
}

TEST_F(StoreSettings, pickingTheModelsFolderStartsInTheCurrentOne)
{
    QTemporaryDir elsewhere;
    Store &s = makeSettingsStore();
    runTask(s.setModelsFolder(elsewhere.path()));
    // No folder picked stands for a cancelled dialog: the picker is opened in the current folder,
    // and that folder stays in force.
    picker.folder.reset();
    runTask(s.pickModelsFolder());
    EXPECT_EQ(picker.titles, QStringList{u"Выбрать"_s});
    EXPECT_EQ(picker.startFolders, QStringList{AppPaths::models()});
    EXPECT_EQ(AppPaths::models(), elsewhere.path());
}

TEST_F(StoreSettings, movingTheModelsFolderCancelsARunningDownloadFirst)
{
    ScriptedHttpServer server;
    // The download from this offer stalls, so it is still running when the folder is moved.
    const ModelOffer offer = importStalledOffer(server);
    Store &s = makeSettingsStore();
    // The task is kept and awaited after the move. It has to come to its end by the cancel, as the
    // server never completes it.
    auto download = library->startDownload(offer);
    ASSERT_TRUE(spinUntil([this] { return library->isDownloading(u"slow"_s); }));

    QTemporaryDir elsewhere;
    runTask(s.setModelsFolder(elsewhere.path()));
    runTask(std::move(download));
    EXPECT_FALSE(library->isDownloading(u"slow"_s));
    // A cancelled download leaves no error behind, unlike one that fails.
    EXPECT_FALSE(library->errors().contains(u"slow"_s)) << "the user's own cancel is not shown";
    EXPECT_TRUE(samePath(AppPaths::models(), elsewhere.path()));
    EXPECT_FALSE(QFileInfo::exists(elsewhere.path() + u"/slow.gguf"_s));
}

TEST_F(StoreSettings, revealCreatesTheModelsFolderAndHandsItToTheOpener)
{
    QTemporaryDir elsewhere;
    Store &s = makeSettingsStore();
    runTask(s.setModelsFolder(elsewhere.path() + u"/m"_s));
    // The move has made the folder, so it is removed again; finding it afterwards shows that the
    // reveal makes it when it is missing.
    ASSERT_TRUE(QDir(elsewhere.path() + u"/m"_s).removeRecursively());
    s.revealModelsFolder();
    EXPECT_TRUE(QFileInfo(elsewhere.path() + u"/m"_s).isDir());
    // The opener runs as a process of its own, so its record may appear later than the call
    // returns. The path is compared as encoded bytes, followed by the recorder's newline.
    EXPECT_EQ(test::awaitFile(opener.filePath(u"shown.txt"_s)),
              QFile::encodeName(elsewhere.path() + u"/m"_s) + '\n');
}

TEST_F(StoreSettings, inferenceModeAndRemoteFieldsAreSaved)
{
    // Stored before the store exists, as if from an earlier run, so that a read of the credential
    // store can be told from an empty one.
    credentials.setEntry(QString(AppSettings::credentialEntry), u"sk-stored"_s);
    Store &s = makeSettingsStore();
    EXPECT_FALSE(s.remoteKeyRead()) << "a local start leaves the credential store unread";
    SignalLog log(&s, &Store::changed);
    s.setInferenceRemote(true);
    EXPECT_EQ(settings->inferenceMode, u"remote"_s);
    EXPECT_GE(log.count(), 1);
    // The remote mode reads the key, so the fields can show it.
    ASSERT_TRUE(test::spinUntil([&s] { return s.remoteKeyRead(); }));
    EXPECT_EQ(settings->remoteApiKey, u"sk-stored"_s);

    // The counting starts anew: edits of the key and the model are saved without a notification.
    log.clear();
    s.setRemoteApiKey(u"sk-test"_s);
    s.setRemoteModel(u"qwen"_s);
    EXPECT_EQ(log.count(), 0);
    const Json saved = savedSettings();
    EXPECT_EQ(saved.value("inferenceMode", ""), "remote");
    EXPECT_EQ(saved.value("remoteModel", ""), "qwen");
    // The key goes to the credential store and must never appear in the settings file.
    EXPECT_FALSE(saved.contains("remoteApiKey"));
    EXPECT_EQ(credentials.entry(QString(AppSettings::credentialEntry)), u"sk-test"_s);

    s.setInferenceRemote(false);
    EXPECT_EQ(settings->inferenceMode, u"local"_s);
}

TEST_F(StoreSettings, typingTheRemoteAddressNotifiesOnlyWhenItsUsabilityFlips)
{
    Store &s = makeSettingsStore();
    const QString address = u"127.0.0.1:8080"_s;
    // The 14 characters are typed one by one and then deleted one by one: 14 prefixes up to the
    // full address and 14 back to the empty text, 28 steps in all.
    QStringList typed;
    for (qsizetype n = 1; n <= address.size(); ++n) {
        typed.append(address.first(n));
    }
    for (qsizetype n = address.size() - 1; n >= 0; --n) {
        typed.append(address.first(n));
    }
    int flips = 0;
    // Each step has its own log, so a notification is matched to the very keystroke that made the
    // address usable or unusable.
    for (const QString &text : typed) {
        const bool before = s.remoteReady();
        SignalLog log(&s, &Store::changed);
        s.setRemoteUrl(text);
        const bool flipped = s.remoteReady() != before;
        flips += flipped ? 1 : 0;
        EXPECT_EQ(log.count(), flipped ? 1 : 0) << text.toStdString();
        EXPECT_EQ(settings->remoteUrl, text);
    }
    // Guards the loop itself: if remoteReady() never changed, the checks above would pass without
    // having shown anything.
    EXPECT_GE(flips, 2) << "the address never became usable and unusable again";
    // The last step left the text empty, and the saved value has to follow it there.
    EXPECT_EQ(savedSettings().value("remoteUrl", "?"), "");
}

TEST_F(StoreSettings, pingingTheRemoteServerReportsItsAnswer)
{
    ScriptedHttpServer server;
    server.route("/health", HttpReply::json("{}"));
    // Listening once gets a free port from the system, and leaving the scope closes it again. The
    // port is then one where a connection is refused.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    // An address, the text the check must end with, and whether the check goes through a waiting
    // phase.
    struct Case
    {
        QString url;
        QString result;
        bool waits; // an address without a server to ask fails at once
    };
    const QList<Case> cases{
        {server.baseUrl(), u"Сервер отвечает."_s, true},
        {u"http://127.0.0.1:%1"_s.arg(closedPort), u"Нет связи с сервером."_s, true},
        {u"not an address"_s, u"Укажите адрес сервера."_s, false},
    };
    Store &s = makeSettingsStore();
    for (const Case &c : cases) {
        s.setRemoteUrl(c.url);
        SignalLog log(&s, &Store::changed);
        // The task is started but not yet awaited, so the state in the middle can be seen: either
        // pinging without a result, or already done with one.
        auto ping = s.pingRemote();
        EXPECT_EQ(s.pinging(), c.waits) << c.url.toStdString();
        EXPECT_EQ(s.pingResult().has_value(), !c.waits);
        runTask(std::move(ping));
        EXPECT_FALSE(s.pinging());
        EXPECT_EQ(s.pingResult(), c.result) << c.url.toStdString();
        // Two notifications in each case, also for the text that is no address and never waits.
        EXPECT_EQ(log.count(), 2);
    }
    s.setInferenceRemote(true);
    EXPECT_FALSE(s.pingResult()) << "a mode switch forgets the last check";
}

TEST_F(StoreSettings, importingModelsCopiesThePickedFiles)
{
    QTemporaryDir picked;
    // The four letters GGUF at the start and 4096 bytes behind them, so the file is 4100 bytes
    // long.
    writeFile(picked.path() + u"/tiny.gguf"_s, QByteArray("GGUF") + QByteArray(4096, 'w'));
    Store &s = makeSettingsStore();

    // No files picked stands for a cancelled dialog. Nothing is imported, but the title and the
    // offered extensions can be checked.
    picker.files.clear();
    runTask(s.importModels());
    EXPECT_TRUE(library->imported().isEmpty());
    EXPECT_EQ(picker.titles.last(), u"Модели"_s);
    EXPECT_EQ(picker.lastExtensions, (QStringList{u"gguf"_s, u"safetensors"_s, u"json"_s}));

    picker.files = {picked.path() + u"/tiny.gguf"_s};
    runTask(s.importModels());
    ASSERT_EQ(library->imported().size(), 1);
    // The name of the copy is taken from the library's entry and not assumed to be that of the
    // picked file.
    EXPECT_TRUE(
        QFileInfo(AppPaths::models() + u"/"_s + library->imported().first().filename).isFile());
    EXPECT_FALSE(s.notice());

    // A picked file that is gone by the time of the copy ends in a notice that names it.
    picker.files = {picked.path() + u"/gone.gguf"_s};
    runTask(s.importModels());
    ASSERT_TRUE(s.notice());
    EXPECT_TRUE(s.notice()->contains(u"gone.gguf"_s)) << s.notice()->toStdString();
}

TEST_F(StoreSettings, trainingSourcesAddExamplesAndNameTheAgent)
{
    TempProject project{{u"site/index.html"_s, "<html><body><h1>Привет</h1></body></html>\n"},
                        {u"site/app.js"_s, "console.log('hello');\n"}};
    QTemporaryDir empty;
    QTemporaryDir files;
    writeFile(files.path() + u"/helpers.v2.py"_s, "def add(a, b):\n    return a + b\n");
    // The action runs on the store made for its case and sets up the picker itself, just before it
    // asks for the source.
    struct Case
    {
        QString name;
        std::function<QCoro::Task<void>(Store &)> action;
        QString agent;
        bool examples;
    };
    // The agent gets the source's name. From helpers.v2.py only the last suffix is cut, which
    // leaves helpers.v2. An empty folder gives a name as well, though it yields no examples.
    const QList<Case> cases{
        {u"an empty folder"_s,
         [&](Store &s) {
             picker.folder = empty.path();
             return s.training().addFolderFromDisk();
         },
         QFileInfo(empty.path()).fileName(),
         false},
        {u"a file"_s,
         [&](Store &s) {
             picker.files = {files.path() + u"/helpers.v2.py"_s};
             return s.training().addFileFromDisk();
         },
         u"helpers.v2"_s,
         true},
        {u"the open project"_s,
         [&](Store &s) { return s.training().openProject(); },
         QFileInfo(project.root()).fileName(),
         true},
    };
    for (const Case &c : cases) {
        const std::string name = c.name.toStdString();
        store.reset();
        Store &s = makeSettingsStore();
        runTask(s.openProject(project.root()));
        // Both have to be in before the action: the project's session, and the training draft,
        // which would otherwise load over what the case has set.
        ASSERT_TRUE(spinUntil([&s] { return s.sessionReady() && s.training().studio().loaded(); }));
        s.training().setName(QString()); // the draft keeps the name of the case before
        runTask(c.action(s));
        EXPECT_EQ(s.training().studio().name(), c.agent) << name;
        EXPECT_EQ(!s.training().studio().examples().isEmpty(), c.examples) << name;
        EXPECT_FALSE(s.training().studio().busy()) << name;
    }
    EXPECT_EQ(picker.lastExtensions.size(), 23);
    EXPECT_TRUE(picker.titles.contains(u"Обучить"_s));
    EXPECT_TRUE(picker.titles.contains(u"Код"_s));
}

// The removal of the user's data, with the models folder moved into a folder of the user's.
class StoreWipe : public StoreSettings
{
protected:
    // The system's entries in a models folder, noted as the download and the import note them:
    // the selected model's weights with a partial download beside it, and a model folder in the
    // hub folder (which the models folder's set-up made).
    static void putModels(const QString &folder)
    {
        // Each entry is written before it is noted, because the note is about the entry that lies
        // there at that moment. A later replacement under the same path then no longer counts as
        // the system's. For the hub model the folder is noted, not the file in it.
        writeFile(folder + u"/local.gguf"_s, "GGUF");
        ModelsRecord::note(folder + u"/local.gguf"_s);
        writeFile(folder + u"/local.gguf.part"_s, "GG");
        ModelsRecord::note(folder + u"/local.gguf.part"_s);
        writeFile(folder + u"/hub/owner__model/config.json"_s, "{}");
        ModelsRecord::note(folder + u"/hub/owner__model"_s);
    }
    static void expectModelsGone(const QString &folder)
    {
        for (const QString &name : {u"local.gguf"_s, u"local.gguf.part"_s, u"hub"_s}) {
            // A link put in an entry's place is not the system's: it stays, and so does what it
            // leads to.
            const QFileInfo info(folder + u'/' + name);
            // exists() looks through a link to its target, so the link has to be asked for
            // separately.
            EXPECT_TRUE(!info.exists() || info.isSymLink()) << name.toStdString();
        }
    }
};

TEST_F(StoreWipe, aCustomModelsFolderLosesOnlyWhatTheSystemPutThere)
{
    QTemporaryDir outside;
    const QString foreignTarget = outside.path() + u"/kept"_s;
    writeFile(foreignTarget + u"/photo.jpg"_s, "jpg");
    // What the user adds to the folder, and whether the folder must then survive the wipe.
    struct Case
    {
        QString name;
        std::function<void(const QString &folder)> foreign; // the user's own files
        bool folderRemains;
    };
    // The folder goes only when nothing of the user's is left in it. A hidden file counts as much
    // as a visible one, and so does a link, which is kept together with the folder it leads to.
    const QList<Case> cases{
        {u"only the system's files"_s, [](const QString &) {}, false},
        {u"a document of the user's"_s,
         [](const QString &folder) { writeFile(folder + u"/notes.txt"_s, "mine"); },
         true},
        {u"a hidden file of the user's"_s,
         [](const QString &folder) { writeFile(folder + u"/.profile"_s, "mine"); },
         true},
        {u"a link to the user's folder in the hub's place"_s,
         [&foreignTarget](const QString &folder) {
             // The real hub has to go first, since a link cannot be made under a name that is
             // taken.
             QDir(folder + u"/hub"_s).removeRecursively();
             QFile::link(foreignTarget, folder + u"/hub"_s);
         },
         true},
    };
    selectInstalledModel();
    for (const Case &c : cases) {
        const std::string name = c.name.toStdString();
        QTemporaryDir parent;
        // The folder does not exist yet; setModelsFolder() makes it, so an empty one may be
        // removed again.
        const QString folder = parent.path() + u"/Downloads"_s;
        store.reset();
        Store &s = makeSettingsStore();
        runTask(s.setModelsFolder(folder));
        // With the default folder still in force the models would vanish with the data root, and
        // the checks below would say nothing about a custom folder.
        ASSERT_TRUE(AppPaths::usesCustomModels()) << name;
        putModels(folder);
        c.foreign(folder);

        runTask(s.wipeUserData());
        EXPECT_FALSE(QFileInfo::exists(AppPaths::root())) << name;
        expectModelsGone(folder);
        EXPECT_EQ(QFileInfo(folder).isDir(), c.folderRemains) << name;
        EXPECT_TRUE(QFileInfo::exists(foreignTarget + u"/photo.jpg"_s)) << name;
        if (c.folderRemains) {
            // Exactly one entry may remain, the user's own. Hidden entries are listed too, so a
            // leftover of the system's would raise the count.
            EXPECT_EQ(QDir(folder)
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                          .size(),
                      1)
                << name;
        }
        // The wipe has removed the data root and the settings object still names the custom
        // folder. Both are put back to a fresh start for the next case.
        AppPaths::resetForTests();
        runTask(AppPaths::init());
        settings->modelsDir.clear();
    }
}

TEST_F(StoreWipe, theUsersOwnFilesUnderTheSystemsNamesStay)
{
    selectInstalledModel();
    // The user's files come either before the folder is taken into use or after the system has put
    // its entries there. `kept` names the files that must be the only ones left.
    struct Case
    {
        QString name;
        std::function<void(const QString &folder)> before; // the user's, before the move
        std::function<void(const QString &folder)> after;  // the user's, after the downloads
        QStringList kept;
    };
    // In the first two cases the user's folder only has a name that the system uses too, and the
    // name alone must not condemn it. In the other three the user has put something of their own
    // at a path that the system had noted, so the path alone is not enough either.
    const QList<Case> cases{
        {u"a project folder named hub"_s,
         [](const QString &folder) { writeFile(folder + u"/hub/src/main.c"_s, "int main;"); },
         {},
         {u"hub/src/main.c"_s}},
        {u"a folder named like the engine's data"_s,
         [](const QString &folder) { writeFile(folder + u"/kovrin-data/notes.txt"_s, "mine"); },
         {},
         {u"kovrin-data/notes.txt"_s}},
        {u"a partial download's name"_s,
         {},
         [](const QString &folder) {
             QFile::remove(folder + u"/local.gguf.part"_s);
             writeFile(folder + u"/local.gguf.part"_s, "mine");
         },
         {u"local.gguf.part"_s}},
        {u"the system's model replaced by the user's own"_s,
         {},
         [](const QString &folder) {
             QFile::remove(folder + u"/local.gguf"_s);
             writeFile(folder + u"/local.gguf"_s, "my own weights");
         },
         {u"local.gguf"_s}},
        {u"the system's model folder replaced by the user's own"_s,
         {},
         [](const QString &folder) {
             QDir(folder + u"/hub/owner__model"_s).removeRecursively();
             writeFile(folder + u"/hub/owner__model/mine.txt"_s, "mine");
         },
         {u"hub/owner__model/mine.txt"_s}},
    };
    for (const Case &c : cases) {
        const std::string name = c.name.toStdString();
        QTemporaryDir parent;
        const QString folder = parent.path() + u"/home"_s;
        // The cases leave one of the two steps empty, and calling an empty std::function would
        // throw.
        if (c.before) {
            c.before(folder);
        }
        store.reset();
        Store &s = makeSettingsStore();
        runTask(s.setModelsFolder(folder));
        ASSERT_TRUE(AppPaths::usesCustomModels()) << name;
        putModels(folder);
        if (c.after) {
            c.after(folder);
        }

        runTask(s.wipeUserData());
        for (const QString &kept : c.kept) {
            EXPECT_TRUE(QFileInfo(folder + u'/' + kept).isFile())
                << name << ": " << kept.toStdString();
        }
        QStringList left;
        // Walks the files at every depth, hidden ones included. The comparison with `kept` works
        // both ways: a lost file of the user's fails it, and so does a remaining one of the
        // system's.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            left.append(QDir(folder).relativeFilePath(it.next()));
        }
        left.sort();
        EXPECT_EQ(left, c.kept) << name;
        AppPaths::resetForTests();
        runTask(AppPaths::init());
        settings->modelsDir.clear();
    }
}

TEST_F(StoreWipe, theHomeFolderAsModelsFolderIsNeverRemoved)
{
    // The data root lies outside the home here, so that nothing else keeps the home non-empty.
    QTemporaryDir data;
    // A variable that is not set comes back as a null array, an empty one as an empty array, so
    // the end of the test can restore either state.
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    // AppPaths keeps the root it has worked out; the new variable takes effect only after a reset
    // and another init().
    AppPaths::resetForTests();
    runTask(AppPaths::init());
    selectInstalledModel();
    // The run without a user file is the hard one: the home folder is then empty after the wipe,
    // and any other custom folder would be removed in that state.
    for (const bool userFile : {false, true}) {
        store.reset();
        Store &s = makeSettingsStore();
        runTask(s.setModelsFolder(home.path()));
        ASSERT_TRUE(AppPaths::usesCustomModels());
        putModels(home.path());
        if (userFile) {
            writeFile(home.path() + u"/notes.txt"_s, "mine");
        }
        runTask(s.wipeUserData());
        expectModelsGone(home.path());
        EXPECT_TRUE(QFileInfo(home.path()).isDir()) << userFile;
        // The user's note is there exactly when it was written in this round.
        EXPECT_EQ(QFileInfo::exists(home.path() + u"/notes.txt"_s), userFile);
        EXPECT_FALSE(QFileInfo::exists(AppPaths::root()));
        AppPaths::resetForTests();
        runTask(AppPaths::init());
        settings->modelsDir.clear();
    }
    // The environment belongs to the whole process, so the value found at the start is put back
    // for the tests that follow.
    if (xdg.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", xdg);
    }
}

TEST_F(StoreSettings, anInstalledProgramRemovesTheFilesItsManifestListsAndEnds)
{
    // The prefix stands for an installation; `outside` holds files that can be reached from it
    // only through a link.
    QTemporaryDir prefix;
    QTemporaryDir outside;
    const QString root = prefix.path();
    // The files an installation would list, in four different folders. The apostrophe in the
    // icon's name shows that such a path is handled like the others.
    const QStringList ours{root + u"/bin/HALVETOR"_s,
                           root + u"/lib/libApp.so"_s,
                           root + u"/share/applications/halvetor.desktop"_s,
                           root + u"/share/icons/hicolor/it's.png"_s};
    for (const QString &file : ours) {
        writeFile(file, "x");
    }
    // This file is not in the manifest. It has to go all the same, because the program's own share
    // folder is removed as a whole.
    writeFile(root + u"/share/halvetor/assets/catalog.json"_s, "{}");
    writeFile(outside.path() + u"/victim"_s, "keep");
    writeFile(outside.path() + u"/beside"_s, "keep");
    ASSERT_TRUE(QFile::link(outside.path(), root + u"/share/link"_s));
    // The manifest ends with its own path; without that line it would not be accepted as belonging
    // to this installation.
    writeFile(root + u"/share/halvetor/install-manifest.txt"_s,
              (ours + QStringList{root + u"/share/halvetor/install-manifest.txt"_s})
                      .join(u'\n')
                      .toUtf8()
                  + '\n');
    // The installation is found from the folder of the executable, so the test presents the
    // prefix's bin folder as that.
    AppPaths::setExecutableDir(root + u"/bin"_s);

    Store &s = makeSettingsStore();
    // With false the user's data are not part of the removal.
    runTask(s.uninstallProduct(false));
    EXPECT_EQ(exitCodes, QList<int>{0});
    for (const QString &file : ours) {
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(root + u"/share/halvetor"_s));
    // Folders such as applications are shared with other programs, so only the listed files in
    // them are taken, even if that leaves them empty.
    EXPECT_TRUE(QFileInfo(root + u"/share/applications"_s).isDir()) << "folders stay";
    EXPECT_TRUE(QFileInfo::exists(outside.path() + u"/victim"_s));
    // The setting outlives the test, so it is cleared for those that follow.
    AppPaths::setExecutableDir(QString());
}

// Which lines of an install manifest name files the removal may take.
TEST(StoreRemoval, onlyRegularFilesOfThisInstallationAreListedForRemoval)
{
    // These tests have no fixture, so they bring a home folder of their own.
    const test::TempHome home;
    QTemporaryDir prefix;
    QTemporaryDir outside;
    const QString root = prefix.path();
    const QString manifest = root + u"/share/halvetor/install-manifest.txt"_s;
    writeFile(root + u"/bin/tool"_s, "ours");
    writeFile(root + u"/share/halvetor/assets/catalog.json"_s, "{}");
    writeFile(outside.path() + u"/victim"_s, "keep");
    writeFile(outside.path() + u"/applications/halvetor.desktop"_s, "keep");
    QDir().mkpath(root + u"/share/doc"_s);
    ASSERT_TRUE(QFile::link(outside.path(), root + u"/share/link"_s));
    // One link leads to a folder and one to a file, for the two ways a manifest line can point
    // outside the prefix.
    ASSERT_TRUE(QFile::link(outside.path() + u"/victim"_s, root + u"/bin/victim-link"_s));
    AppPaths::setExecutableDir(root + u"/bin"_s);
    // The lines of one manifest and the paths that may be removed because of them. With `foreign`
    // the manifest lacks its own path.
    struct Case
    {
        QString name;
        QStringList lines; // the manifest's own line is added last unless `foreign`
        QStringList listed;
        bool foreign = false;
    };
    const QString own = root + u"/share/halvetor"_s;
    // A line counts only if it is the exact, absolute and normalised path of a regular file below
    // the prefix, with no link on the way. A bad line is skipped without spoiling the rest: the
    // program's own folder is still listed, behind the files. Only a manifest that does not name
    // itself gives an empty list.
    const QList<Case> cases{
        {u"a file of the prefix"_s, {root + u"/bin/tool"_s}, {root + u"/bin/tool"_s, own}},
        {u"a line with a blank after the name names another file"_s,
         {root + u"/bin/tool "_s, u" "_s + root + u"/bin/tool"_s},
         {own}},
        {u"a line that is not clean"_s,
         {root + u"/bin/./tool"_s, root + u"/share/../bin/tool"_s, root + u"//bin/tool"_s},
         {own}},
        {u"a relative line"_s, {u"bin/tool"_s}, {own}},
        {u"through a link"_s, {root + u"/share/link/victim"_s}, {own}},
        {u"a link itself"_s, {root + u"/bin/victim-link"_s}, {own}},
        {u"a folder"_s, {root + u"/share/doc"_s}, {own}},
        {u"outside the prefix"_s, {outside.path() + u"/victim"_s}, {own}},
        {u"the prefix itself"_s, {root}, {own}},
        {u"a manifest that does not name itself"_s, {root + u"/bin/tool"_s}, {}, true},
    };
    for (const Case &c : cases) {
        QStringList lines = c.lines;
        if (!c.foreign) {
            lines.append(manifest);
        }
        // Written anew for each case; installedFiles() reads it at each call.
        writeFile(manifest, lines.join(u'\n').toUtf8() + '\n');
        EXPECT_EQ(AppPaths::installedFiles(), c.listed) << c.name.toStdString();
    }
    AppPaths::setExecutableDir(QString());
}

TEST(StoreRemoval, aFolderSwappedForALinkAfterTheListingLeadsNowhere)
{
    const test::TempHome home;
    QTemporaryDir prefix;
    QTemporaryDir outside;
    const QString root = prefix.path();
    const QString manifest = root + u"/share/halvetor/install-manifest.txt"_s;
    const QString desktop = root + u"/share/applications/halvetor.desktop"_s;
    writeFile(desktop, "ours");
    writeFile(root + u"/share/halvetor/assets/catalog.json"_s, "{}");
    writeFile(manifest, (desktop + u'\n' + manifest + u'\n').toUtf8());
    AppPaths::setExecutableDir(root + u"/bin"_s);
    // The list is taken while the folders are still real, so both paths in it are valid at this
    // point.
    const QStringList listed = AppPaths::installedFiles();
    ASSERT_EQ(listed, (QStringList{desktop, root + u"/share/halvetor"_s}));

    // Between the listing and the removal the folders become links to the user's own.
    writeFile(outside.path() + u"/applications/halvetor.desktop"_s, "the user's");
    writeFile(outside.path() + u"/halvetor/assets/catalog.json"_s, "the user's");
    ASSERT_TRUE(QDir(root + u"/share/applications"_s).removeRecursively());
    ASSERT_TRUE(QDir(root + u"/share/halvetor"_s).removeRecursively());
    // The links have the names of the folders that were listed, so the old paths now lead to the
    // user's files.
    ASSERT_TRUE(QFile::link(outside.path() + u"/applications"_s, root + u"/share/applications"_s));
    ASSERT_TRUE(QFile::link(outside.path() + u"/halvetor"_s, root + u"/share/halvetor"_s));

    // The list is out of date by now. The removal has to look at each path again, without
    // following links, and not rely on the earlier check.
    DataRemoval::removeInstalledFiles(listed);
    EXPECT_TRUE(QFileInfo::exists(outside.path() + u"/applications/halvetor.desktop"_s));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + u"/halvetor/assets/catalog.json"_s));
    AppPaths::setExecutableDir(QString());
}

TEST_F(StoreWipe, removalEndsTheApplicationWithOrWithoutTheData)
{
    // The application ends with code 0 either way; what differs is whether the data root is still
    // there afterwards.
    for (const bool wipe : {false, true}) {
        exitCodes.clear();
        store.reset();
        Store &s = makeSettingsStore();
        ASSERT_TRUE(QFileInfo(AppPaths::root()).isDir());
        runTask(s.uninstallProduct(wipe));
        EXPECT_EQ(exitCodes, QList<int>{0}) << wipe;
        EXPECT_EQ(QFileInfo::exists(AppPaths::root()), !wipe) << wipe;
        // Only the run with the wipe has lost the data root, so only that one needs it set up
        // again.
        if (wipe) {
            AppPaths::resetForTests();
            runTask(AppPaths::init());
        }
    }
}

// The data folder's names that are links to folders of the user's.
class StoreWipeLinks : public StoreWipe
{
protected:
    // Starts the data folder over, its name a link to `target`.
    void linkDataRoot(const QString &target)
    {
        // The old folder has to go before the link can take its name, and the target has to exist
        // before init() works through the link.
        AppPaths::resetForTests();
        ASSERT_TRUE(QDir(home.dataRoot()).removeRecursively());
        QDir().mkpath(target);
        ASSERT_TRUE(QFile::link(target, home.dataRoot()));
        runTask(AppPaths::init());
        // The root keeps the link's name and is not resolved to the target. The removal relies on
        // that to find the link itself.
        ASSERT_EQ(AppPaths::root(), home.dataRoot());
    }
    // What a run puts into the data folder, with a link in the runtime to a folder of the user's.
    void putData(const QString &folder)
    {
        // Entries from the different parts of the data folder, so that each kind of removal has
        // something to take.
        writeFile(folder + u"/settings.json"_s, "{}");
        writeFile(folder + u"/hub-seen.json"_s, "[]");
        writeFile(folder + u"/Chats/abc.json"_s, "[]");
        writeFile(folder + u"/Models/local.gguf"_s, "GGUF");
        writeFile(folder + u"/Training/_draft.json"_s, "{}");
        // Where the running program's instance socket lies.
        writeFile(folder + u"/.instance"_s, "");
        writeFile(outside.path() + u"/tools/secret.txt"_s, "keep");
        // Nothing here makes the Runtime folder, and without it the link cannot be created.
        // AppPaths::init() therefore has to have run on this data folder before.
        ASSERT_TRUE(QFile::link(outside.path() + u"/tools"_s, folder + u"/Runtime/tools"_s));
    }
    void expectDataGone(const QString &folder)
    {
        // Goes through the names that the removal itself works from, then makes sure that the link
        // in the runtime was taken without its target being touched.
        for (const QString &name : DataRemoval::layoutNames()) {
            EXPECT_FALSE(QFileInfo(folder + u'/' + name).exists()) << name.toStdString();
        }
        EXPECT_TRUE(QFileInfo::exists(outside.path() + u"/tools/secret.txt"_s));
    }

    // Holds what the runtime link leads to. It is a member because putData() fills it and the
    // tests look at it after the wipe.
    QTemporaryDir outside;
};

TEST_F(StoreWipeLinks, aDataRootThatIsALinkLosesOnlyTheDataThere)
{
    // A target for the data root's link, and whether the user has files of their own there.
    struct Case
    {
        QString name;
        QString target;
        bool usersFiles;
    };
    const QList<Case> cases{
        {u"the user's documents"_s, home.path() + u"/Documents"_s, true},
        {u"a folder made for the data"_s, home.path() + u"/hv-data"_s, false},
    };
    for (const Case &c : cases) {
        const std::string name = c.name.toStdString();
        // The user's files are there before the data folder is linked to the place, as in a
        // documents folder that has been in use.
        if (c.usersFiles) {
            writeFile(c.target + u"/letter.txt"_s, "mine");
            writeFile(c.target + u"/Projects/main.c"_s, "int main;");
        }
        linkDataRoot(c.target);
        putData(c.target);
        store.reset();
        Store &s = makeSettingsStore();
        runTask(s.wipeUserData());

        expectDataGone(c.target);
        const QFileInfo link(home.dataRoot());
        // Both questions are needed: exists() is false for a link whose target is gone, though the
        // link would still be there.
        EXPECT_FALSE(link.exists() || link.isSymLink()) << name << ": the link goes";
        // The target goes with the data when nothing else is in it, and stays as soon as the user
        // has a file there.
        EXPECT_EQ(QFileInfo(c.target).isDir(), c.usersFiles) << name;
        if (c.usersFiles) {
            EXPECT_TRUE(QFileInfo::exists(c.target + u"/letter.txt"_s)) << name;
            EXPECT_TRUE(QFileInfo::exists(c.target + u"/Projects/main.c"_s)) << name;
        }
        AppPaths::resetForTests();
        // Makes a real folder in place of the removed link, which linkDataRoot() then takes away
        // again in the next round.
        QDir().mkpath(home.dataRoot());
        runTask(AppPaths::init());
    }
}

TEST_F(StoreWipeLinks, theOtherDataFolderNamesGoAsLinksAndNothingBelowIsFollowed)
{
    writeFile(home.path() + u"/Photos/summer.jpg"_s, "jpg");
    // Another data folder name that the removal covers, here a link to the user's photos. The link
    // has to go and the photos have to stay.
    const QString older = home.path() + u"/.local/share/Murvo"_s;
    ASSERT_TRUE(QFile::link(home.path() + u"/Photos"_s, older));
    putData(AppPaths::root());
    writeFile(home.path() + u"/Big/weights.gguf"_s, "GGUF");
    // A link further down, among the models. It disappears with the data folder, while the weights
    // it leads to remain.
    ASSERT_TRUE(QFile::link(home.path() + u"/Big"_s, AppPaths::root() + u"/Models/big"_s));
    Store &s = makeSettingsStore();
    runTask(s.wipeUserData());

    EXPECT_FALSE(QFileInfo::exists(AppPaths::root()));
    EXPECT_FALSE(QFileInfo(older).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(home.path() + u"/Photos/summer.jpg"_s));
    EXPECT_TRUE(QFileInfo::exists(home.path() + u"/Big/weights.gguf"_s));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + u"/tools/secret.txt"_s));
}

TEST_F(StoreWipeLinks, withTheDataInTheHomeFolderItselfOnlyTheProgramsEntriesGo)
{
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    // Puts the data root directly into the home folder, where folders with similar names may well
    // be the user's.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    AppPaths::resetForTests();
    runTask(AppPaths::init());
    ASSERT_EQ(AppPaths::root(), home.path() + u"/Halvetor"_s);
    putData(AppPaths::root());
    // A file that the program did not put there. It keeps the data root alive while the program's
    // entries around it go.
    writeFile(AppPaths::root() + u"/notes.txt"_s, "mine");
    // A folder of the user's under the older product's name.
    writeFile(home.path() + u"/Murvo/song.mp3"_s, "mp3");
    Store &s = makeSettingsStore();
    runTask(s.wipeUserData());

    expectDataGone(AppPaths::root());
    EXPECT_TRUE(QFileInfo::exists(AppPaths::root() + u"/notes.txt"_s));
    // In this place a real folder called Murvo is left alone, whereas the link of that name in the
    // usual data location is removed.
    EXPECT_TRUE(QFileInfo::exists(home.path() + u"/Murvo/song.mp3"_s));
    if (xdg.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", xdg);
    }
}

TEST_F(StoreWipe, theRemoteKeyLeavesTheCredentialStoreWithTheData)
{
    // Saving the settings is what carries the key into the credential store; the check behind it
    // makes sure there is something to delete.
    settings->remoteApiKey = u"sk-secret"_s;
    runTask(settings->save());
    ASSERT_EQ(credentials.entry(QString(AppSettings::credentialEntry)), u"sk-secret"_s);
    Store &s = makeSettingsStore();
    runTask(s.wipeUserData());
    EXPECT_EQ(credentials.entry(QString(AppSettings::credentialEntry)), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(AppPaths::root()));
}

TEST_F(StoreWipe, workIsStoppedAndAwaitedBeforeTheDataGo)
{
    ScriptedHttpServer server;
    const ModelOffer offer = importStalledOffer(server);
    // A save that is still on its way to the credential store when the removal starts.
    credentials.setLatency(std::chrono::milliseconds(200));
    Store &s = makeSettingsStore();
    auto download = library->startDownload(offer);
    ASSERT_TRUE(spinUntil([this] { return library->isDownloading(u"slow"_s); }));
    // This adds a save of the settings file to the work in progress, which could make the data
    // folder anew if it came after the removal.
    s.setLightTheme(true);
    settings->remoteApiKey = u"sk-new"_s;
    s.setRemoteApiKey(u"sk-new"_s);

    runTask(s.wipeUserData());
    EXPECT_FALSE(library->isDownloading(u"slow"_s));
    // The wipe waits for the work to stop and does not merely ask for it: when it returns, nothing
    // is busy and the store is disposed.
    EXPECT_TRUE(library->busyIds().isEmpty());
    EXPECT_TRUE(s.disposed());
    EXPECT_FALSE(QFileInfo::exists(AppPaths::root()));
    // Lets the cancelled download run to its end after the wipe, since its last steps might touch
    // the folder again.
    runTask(std::move(download));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::root())) << "nothing makes the data folder again";
    EXPECT_EQ(credentials.entry(QString(AppSettings::credentialEntry)), std::nullopt);
    // The slow store's last answers come before the fixture goes.
    runTask(settings->settled());
}

TEST_F(StoreWipeLinks, aBindMountInTheDataFolderStaysWithTheUsersFilesAndTheUserIsTold)
{
    // Declared before the mount, so it is destroyed after it, and the user's folder outlives what
    // is mounted from it.
    QTemporaryDir users;
    writeFile(users.path() + u"/big/weights.gguf"_s, "the user's");
    putData(AppPaths::root());
    const QString mountPoint = AppPaths::root() + u"/Models/big"_s;
    QDir().mkpath(mountPoint);
    // A file right beside the mount point, to show that the removal goes on around it.
    writeFile(AppPaths::root() + u"/Models/own.gguf"_s, "GGUF");
    const test::BindMount bound(users.path() + u"/big"_s, mountPoint);
    // Not each system lets a test make a bind mount; the test is then skipped with the reason and
    // does not fail.
    if (!bound.mounted()) {
        GTEST_SKIP() << bound.error();
    }
    Store &s = makeSettingsStore();
    runTask(s.wipeUserData());

    EXPECT_TRUE(QFileInfo::exists(users.path() + u"/big/weights.gguf"_s));
    // A mount point cannot be removed while something is mounted on it, and its contents are the
    // user's. The folders above it remain too.
    EXPECT_TRUE(QFileInfo(mountPoint).isDir()) << "the mount point stays";
    EXPECT_FALSE(QFileInfo::exists(AppPaths::root() + u"/Models/own.gguf"_s));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::root() + u"/settings.json"_s));
    EXPECT_TRUE(s.removalLeft().startsWith(u"Удалено не всё. На диске осталось:"_s))
        << s.removalLeft().toStdString();
    EXPECT_TRUE(s.removalLeft().contains(mountPoint + u" — это точка монтирования"_s))
        << s.removalLeft().toStdString();
    // A start that follows tells it too, once.
    EXPECT_EQ(DataRemoval::takeEarlierRemovalNotice(), s.removalLeft());
    EXPECT_EQ(DataRemoval::takeEarlierRemovalNotice(), QString());
}

TEST_F(StoreWipe, aTreeDeeperThanAnyWalkGoesWhole)
{
    // 300 nested folders with one-letter names add 600 characters to the path. That is deep for a
    // recursive walk, yet short enough for the file to be made by its full path.
    QString deep = AppPaths::root() + u"/Training/runs"_s;
    for (int level = 0; level < 300; ++level) {
        deep += u"/d"_s;
    }
    writeFile(deep + u"/log.txt"_s, "x");
    Store &s = makeSettingsStore();
    runTask(s.wipeUserData());
    EXPECT_FALSE(QFileInfo::exists(AppPaths::root()));
    EXPECT_EQ(s.removalLeft(), QString());
    EXPECT_EQ(DataRemoval::takeEarlierRemovalNotice(), QString()) << "nothing is left to tell";
}

TEST_F(StoreWipe, aKeyThatStaysInTheUnreachableKeyringIsTold)
{
    // The key is saved while the keyring still answers, and the keyring becomes unreachable only
    // afterwards. The wipe thus meets a key that it cannot delete.
    settings->remoteApiKey = u"sk-secret"_s;
    runTask(settings->save());
    ASSERT_EQ(credentials.entry(QString(AppSettings::credentialEntry)), u"sk-secret"_s);
    credentials.setAvailable(false);
    Store &s = makeSettingsStore();
    runTask(s.wipeUserData());
    EXPECT_FALSE(QFileInfo::exists(AppPaths::root()));
    // The text is about the key alone: the files are gone, and the failure with the keyring did
    // not keep the wipe from removing them.
    EXPECT_EQ(s.removalLeft(), DataRemoval::keyLeftText());
    EXPECT_TRUE(s.removalLeft().startsWith(
        u"Ключ удалённого сервера остался в системном хранилище ключей"_s));
}

TEST_F(StoreWipe, theUninstallEndsOnlyOnceTheUserHasReadWhatStayed)
{
    settings->remoteApiKey = u"sk-secret"_s;
    runTask(settings->save());
    credentials.setAvailable(false);
    QString told;
    std::function<void()> done;
    // Keeps the continuation without calling it, which is the state while the message is still on
    // the screen. It is set before the store is made, because the options take a copy.
    tellBeforeExit = [&](const QString &text, std::function<void()> then) {
        told = text;
        done = std::move(then);
    };
    Store &s = makeSettingsStore();
    runTask(s.uninstallProduct(true));
    EXPECT_EQ(told, DataRemoval::keyLeftText());
    // The removal itself is over at this point, yet the exit waits for the continuation.
    EXPECT_TRUE(exitCodes.isEmpty()) << "still showing what stayed";
    ASSERT_TRUE(done);
    done();
    EXPECT_EQ(exitCodes, QList<int>{0});
}

TEST_F(StoreWipe, aRemovalCutShortIsToldAtTheNextStartWithWhatIsLeft)
{
    // Three recorded places in different states: the data root with a file in it, a folder that is
    // empty, and a path that does not exist.
    QTemporaryDir other;
    const QString emptied = other.path() + u"/emptied"_s;
    QDir().mkpath(emptied);
    const QString gone = other.path() + u"/gone"_s;
    writeFile(AppPaths::root() + u"/Chats/abc.json"_s, "[]");
    // As a removal leaves its record when the process ends in its middle.
    DataRemoval::beginRecord({AppPaths::root(), emptied, gone});
    ASSERT_TRUE(QFileInfo::exists(DataRemoval::recordPath()));
    // The record lies outside the data root, or the removal would delete it along with the data it
    // reports on.
    EXPECT_FALSE(isWithin(DataRemoval::recordPath(), AppPaths::root()));

    const QString told = DataRemoval::takeEarlierRemovalNotice();
    // Only the data root is named. A missing path and an empty folder hold nothing that the user
    // would have to remove.
    EXPECT_EQ(told,
              u"Удаление данных в прошлый раз прервалось, не закончившись. Осталось: "_s
                  + AppPaths::root()
                  + u". Удалите оставшееся вручную или запустите удаление снова."_s);
    EXPECT_FALSE(QFileInfo::exists(DataRemoval::recordPath()));
    EXPECT_EQ(DataRemoval::takeEarlierRemovalNotice(), QString()) << "told once";

    // A removal that ended with nothing left leaves nothing to tell.
    Store &s = makeSettingsStore();
    // A complete removal deletes its own record, so the next start has nothing to report.
    runTask(s.wipeUserData());
    EXPECT_FALSE(QFileInfo::exists(DataRemoval::recordPath()));
}

} // namespace
} // namespace hv
