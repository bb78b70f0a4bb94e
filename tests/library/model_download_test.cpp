#include "core/paths.h"
#include "library/download_run.h"
#include "library/model_library.h"
#include "library_peers.h"
#include "runtime/llm_errors.h"
#include "support/signal_log.h"

#include <QCryptographicHash>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::HttpChunk;
using test::HttpReply;
using test::HttpRequest;

const QString cutShortLine = u"Файл скачался не целиком. Повторите загрузку."_s;
const QString otherLine = u"Не удалось получить файл. Проверьте сеть и место на диске."_s;
const QString networkLine = u"Нет сети. Подключитесь и скачайте снова."_s;

// A model file's bytes: "GGUF" and then filler.
QByteArray ggufBody(qsizetype size, char fill = 'x')
{
    return "GGUF" + QByteArray(size - 4, fill);
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// `body` in pieces of `piece` bytes, each after `delayMs`; the body then ends when the
// connection closes, without a stated length.
QList<HttpChunk> slowly(const QByteArray &body, qsizetype piece, int delayMs)
{
    QList<HttpChunk> chunks;
    for (qsizetype at = 0; at < body.size(); at += piece) {
        chunks.append({body.mid(at, piece), delayMs});
    }
    return chunks;
}

HttpReply downloadBody(const QByteArray &body)
{
    HttpReply reply;
    reply.chunks = {{body, 0}};
    return reply;
}

// Every file under a folder, relative to it, sorted.
QStringList filesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found.append(QDir(folder).relativeFilePath(it.next()));
    }
    found.sort();
    return found;
}

// The order in which starts of downloads complete.
struct Finishes
{
    QStringList ended;
};

QCoro::Task<void> startAndNote(ModelLibrary *library,
                               ModelOffer which,
                               QString name,
                               Finishes *order)
{
    co_await library->startDownload(std::move(which));
    order->ended.append(name);
}

// The same offer twice and another offer of the same file, all at once.
QCoro::Task<void> startThreeTimes(ModelLibrary *library,
                                  ModelOffer made,
                                  ModelOffer twin,
                                  Finishes *order)
{
    QCoro::Task<void> first = startAndNote(library, made, made.id, order);
    QCoro::Task<void> again = startAndNote(library, made, made.id + u" again"_s, order);
    QCoro::Task<void> other = startAndNote(library, twin, twin.id, order);
    co_await std::move(first);
    co_await std::move(again);
    co_await std::move(other);
}

// What the fake Kovrin installer does: reports a quarter done, then ends as scripted.
struct KovrinScript
{
    std::function<void()> onProgress;
    QString failWith;
    bool installed = false;
    double fraction = 0;
    QStringList cancelled;
};

QCoro::Task<void> fakeKovrinInstall(ModelOffer,
                                    std::function<bool()> stillWanted,
                                    std::function<void(qint64, qint64)> onProgress,
                                    KovrinScript *script)
{
    onProgress(50, 200);
    if (script->onProgress) {
        script->onProgress();
    }
    if (!stillWanted()) {
        throw LlmException(u"Загрузка остановлена."_s);
    }
    if (!script->failWith.isEmpty()) {
        throw LlmException(script->failWith);
    }
    script->installed = true;
    co_return;
}

class Downloads : public test::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        HubRequest::resetForTests();
        HubRequest::connection().host = server.baseUrl();
        HubRequest::connection().inactivity = 2s;
        makeLibrary();
        DownloadPeers peers;
        peers.pace.now = [this] { return now += tick; };
        peers.pace.inactivity = 3s;
        library->setDownloadPeers(std::move(peers));
    }
    void TearDown() override
    {
        HubRequest::resetForTests();
        LibraryFixture::TearDown();
    }

    // A GGUF offer fetched from the loopback server; with a repository, the hub plans it first.
    ModelOffer ggufOffer(const QString &id,
                         const QString &path,
                         qint64 size,
                         std::optional<QString> repo = std::nullopt)
    {
        ModelOffer made = offer(id, u"llama"_s, u"hub/"_s + id + u"/"_s + lastSegment(path), size);
        made.remoteURL = server.url(path);
        made.repoId = std::move(repo);
        return made;
    }

    // The file tree of a repository, each file with its size and, when given, its digest.
    void serveTree(const QByteArray &repo, const QList<HubFile> &files)
    {
        Json entries = Json::array();
        for (const HubFile &file : files) {
            Json lfs{{"size", file.size}};
            if (!file.sha256.isEmpty()) {
                lfs["oid"] = file.sha256.toStdString();
            }
            entries.push_back({{"type", "file"}, {"path", file.path.toStdString()}, {"lfs", lfs}});
        }
        server.route("/api/models/" + repo + "/tree/main", HttpReply::json(json::dump(entries)));
    }

    void download(const ModelOffer &made) { test::runTask(library->startDownload(made)); }

    [[nodiscard]] QString errorOf(const QString &id) const { return library->errors().value(id); }

    [[nodiscard]] int requestsFor(const QByteArray &path) const
    {
        int count = 0;
        for (const HttpRequest &request : server.requests()) {
            count += request.target.startsWith(path) ? 1 : 0;
        }
        return count;
    }

    test::ScriptedHttpServer server;
    std::chrono::steady_clock::time_point now{1h};
    std::chrono::milliseconds tick{0ms};
};

TEST_F(Downloads, aGgufFileArrivesWholeAndBecomesTheSelection)
{
    const QByteArray body = ggufBody(5000);
    server.route("/files/m.gguf", downloadBody(body));
    const ModelOffer made = ggufOffer(u"m"_s, u"/files/m.gguf"_s, body.size());
    download(made);

    EXPECT_EQ(errorOf(u"m"_s), QString());
    EXPECT_EQ(filesUnder(models()), QStringList{u"hub/m/m.gguf"_s});
    EXPECT_TRUE(library->isInstalled(made));
    EXPECT_EQ(library->selectedId(), u"m"_s);
    EXPECT_FALSE(library->isBusy(u"m"_s));
    EXPECT_FALSE(library->progress().contains(u"m"_s));
    EXPECT_FALSE(library->bytesDone().contains(u"m"_s));
    const HttpRequest &request = server.requests().constLast();
    EXPECT_EQ(request.header("User-Agent"), "Halvetor/0.1 (Macintosh; download-gguf)");
    EXPECT_EQ(request.header("Accept"), "application/octet-stream");
}

// Each answer below fails the download: nothing that looks installed stays, not even a partial
// file, and the offer shows its line.
TEST_F(Downloads, aBodyThatIsNotTheModelLeavesNoFile)
{
    const QByteArray body = ggufBody(4000);
    HttpReply cutWithLength = downloadBody(body.left(1500));
    cutWithLength.headers = {{"Content-Length", QByteArray::number(body.size())}};
    cutWithLength.closeAbruptly = true;
    HttpReply cutWithoutLength;
    cutWithoutLength.chunks = slowly(body.left(2500), 500, 5);
    struct Case
    {
        const char *name;
        HttpReply reply;
        QString digest; // the hub's digest of the file
        QString line;
    };
    const QList<Case> cases{
        {"connection closed before the stated length", cutWithLength, {}, networkLine},
        {"closed early without a length, shorter than the hub lists",
         cutWithoutLength,
         {},
         cutShortLine},
        {"content other than the hub's digest",
         downloadBody(ggufBody(4000, 'y')),
         sha256Hex(body),
         DownloadRun::digestMismatch()},
        {"not found", HttpReply::text(404, "missing"), {}, otherLine},
        {"not a GGUF file",
         downloadBody("<html>" + QByteArray(3994, ' ')),
         {},
         u"Это не файл GGUF."_s},
    };
    int n = 0;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const QString id = u"m"_s + QString::number(++n);
        const QByteArray repo = "o/" + id.toLatin1();
        serveTree(repo, {{id + u".gguf"_s, body.size(), each.digest}});
        server.route("/files/" + id.toLatin1() + ".gguf", each.reply);
        const ModelOffer made
            = ggufOffer(id, u"/files/"_s + id + u".gguf"_s, 0, QString::fromLatin1(repo));
        download(made);

        EXPECT_EQ(errorOf(id), each.line);
        EXPECT_EQ(filesUnder(models()), QStringList());
        EXPECT_FALSE(library->isInstalled(made));
        EXPECT_FALSE(library->isBusy(id));
    }
    EXPECT_EQ(library->selectedId(), std::nullopt);
}

// Without a size or digest from the hub, only the status tells a whole file from anything else.
TEST_F(Downloads, onlyAWholeAnswerBecomesTheModelFile)
{
    const QByteArray body = ggufBody(4000);
    const auto answer = [&body](int status, QList<std::pair<QByteArray, QByteArray>> headers) {
        HttpReply reply = downloadBody(body);
        reply.status = status;
        reply.headers = std::move(headers);
        return reply;
    };
    const std::pair<const char *, HttpReply> refused[] = {
        {"a part of the file", answer(206, {{"Content-Range", "bytes 0-3999/9000"}})},
        {"a choice of addresses", answer(300, {})},
        {"a redirect that names no address", answer(302, {})},
    };
    int n = 0;
    for (const auto &[name, reply] : refused) {
        SCOPED_TRACE(name);
        const QString id = u"s"_s + QString::number(++n);
        server.route("/files/" + id.toLatin1() + ".gguf", reply);
        const ModelOffer made = ggufOffer(id, u"/files/"_s + id + u".gguf"_s, 0);
        download(made);
        EXPECT_EQ(errorOf(id), otherLine);
        EXPECT_EQ(filesUnder(models()), QStringList());
        EXPECT_FALSE(library->isInstalled(made));
    }
    server.route("/files/whole.gguf", answer(200, {}));
    const ModelOffer whole = ggufOffer(u"whole"_s, u"/files/whole.gguf"_s, 0);
    download(whole);
    EXPECT_EQ(errorOf(u"whole"_s), QString());
    EXPECT_TRUE(library->isInstalled(whole));
}

TEST_F(Downloads, aPartialFileLinkedOutsideIsNeverWrittenThrough)
{
    const QByteArray body = ggufBody(3000);
    server.route("/files/l.gguf", downloadBody(body));
    const ModelOffer made = ggufOffer(u"l"_s, u"/files/l.gguf"_s, 0);
    const test::TempProject outside{{u"notes.txt"_s, "the user's own"}};
    QDir().mkpath(models() + u"/hub/l"_s);
    ASSERT_TRUE(QFile::link(outside.path(u"notes.txt"_s), models() + u"/hub/l/l.gguf.part"_s));
    download(made);

    EXPECT_EQ(errorOf(u"l"_s), QString());
    EXPECT_EQ(outside.read(u"notes.txt"_s), "the user's own");
    const QFileInfo installed(models() + u"/hub/l/l.gguf"_s);
    EXPECT_FALSE(installed.isSymLink());
    EXPECT_EQ(installed.size(), body.size());
    EXPECT_EQ(filesUnder(models()), QStringList{u"hub/l/l.gguf"_s});
}

TEST_F(Downloads, aFileOfTheUsersUnderTheModelsNameStaysTheirs)
{
    const test::TempProject mine{{u"hub/m/m.gguf"_s, "my own"}, {u"hub/r/notes.md"_s, "mine"}};
    test::runTask(AppPaths::applyModelsDir(mine.root()));
    server.route("/files/m.gguf", downloadBody(ggufBody(3000)));
    download(ggufOffer(u"m"_s, u"/files/m.gguf"_s, 0));
    EXPECT_TRUE(errorOf(u"m"_s).startsWith(u"В папке моделей уже есть «m.gguf»"_s))
        << errorOf(u"m"_s).toStdString();
    EXPECT_EQ(mine.read(u"hub/m/m.gguf"_s), "my own");

    ModelOffer repo = offer(u"r"_s, u"mlx"_s, u"hub/r"_s, 0);
    repo.repoId = u"o/r"_s;
    serveTree("o/r", {{u"config.json"_s, 2, {}}});
    download(repo);
    EXPECT_TRUE(errorOf(u"r"_s).startsWith(u"В папке моделей уже есть «r»"_s))
        << errorOf(u"r"_s).toStdString();
    EXPECT_EQ(mine.read(u"hub/r/notes.md"_s), "mine");
    EXPECT_EQ(filesUnder(mine.root()), (QStringList{u"hub/m/m.gguf"_s, u"hub/r/notes.md"_s}));
}

TEST_F(Downloads, theHubsDigestAndSizeAcceptTheRightFile)
{
    const QByteArray body = ggufBody(3000);
    serveTree("o/ok", {{u"dir/ok.gguf"_s, body.size(), sha256Hex(body)}});
    server.route("/files/ok.gguf", downloadBody(body));
    const ModelOffer made = ggufOffer(u"ok"_s, u"/files/ok.gguf"_s, 0, u"o/ok"_s);
    download(made);
    EXPECT_EQ(errorOf(u"ok"_s), QString());
    EXPECT_TRUE(library->isInstalled(made));
}

TEST_F(Downloads, onlyWebAddressesAreFetched)
{
    ModelOffer made = ggufOffer(u"local"_s, u"/x.gguf"_s, 0);
    const QString secret = home.path() + u"/secret.gguf"_s;
    test::sparseFile(secret, 4000);
    for (const QString &address :
         {QUrl::fromLocalFile(secret).toString(), u"ftp://127.0.0.1/x.gguf"_s}) {
        made.remoteURL = address;
        download(made);
        EXPECT_EQ(errorOf(u"local"_s), otherLine) << address.toStdString();
        EXPECT_EQ(filesUnder(models()), QStringList());
    }
}

TEST_F(Downloads, anOfferWithoutAddressDoesNothing)
{
    ModelOffer made = ggufOffer(u"none"_s, u"/x.gguf"_s, 0);
    made.remoteURL = u"  "_s;
    test::SignalLog changes(library.get(), &ModelLibrary::changed);
    download(made);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(library->errors().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(Downloads, aSplitFileFetchesEveryPartAndARetrySkipsThoseThatArrived)
{
    const QList<QByteArray> bodies{ggufBody(2000, 'a'),
                                   QByteArray(3000, 'b'),
                                   QByteArray(1000, 'c')};
    QList<HubFile> tree;
    for (int part = 1; part <= 3; ++part) {
        const QString name = u"q4/s-0000"_s + QString::number(part) + u"-of-00003.gguf"_s;
        tree.append({name, bodies[part - 1].size(), sha256Hex(bodies[part - 1])});
    }
    serveTree("o/split", tree);
    server.route("/o/split/resolve/main/q4/s-00001-of-00003.gguf", downloadBody(bodies[0]));
    server.route("/o/split/resolve/main/q4/s-00002-of-00003.gguf", downloadBody(bodies[1]));
    const ModelOffer made = ggufOffer(u"split"_s,
                                      u"/o/split/resolve/main/q4/s-00001-of-00003.gguf"_s,
                                      0,
                                      u"o/split"_s);
    download(made);
    EXPECT_EQ(errorOf(u"split"_s), otherLine);
    EXPECT_EQ(filesUnder(models()),
              (QStringList{u"hub/split/s-00001-of-00003.gguf"_s,
                           u"hub/split/s-00002-of-00003.gguf"_s}));
    EXPECT_FALSE(library->isInstalled(made));

    server.route("/o/split/resolve/main/q4/s-00003-of-00003.gguf", downloadBody(bodies[2]));
    std::optional<qint64> firstSeen;
    const QMetaObject::Connection watch
        = QObject::connect(library.get(), &ModelLibrary::changed, this->library.get(), [&] {
              if (!firstSeen && library->bytesDone().value(u"split"_s) > 0) {
                  firstSeen = library->bytesDone().value(u"split"_s);
              }
          });
    download(made);
    QObject::disconnect(watch);
    EXPECT_EQ(errorOf(u"split"_s), QString());
    EXPECT_TRUE(library->isInstalled(made));
    EXPECT_EQ(requestsFor("/o/split/resolve/main/q4/s-00001"), 1);
    EXPECT_EQ(requestsFor("/o/split/resolve/main/q4/s-00002"), 1);
    EXPECT_EQ(requestsFor("/o/split/resolve/main/q4/s-00003"), 2);
    // The first notification with bytes already counts the two parts on disk.
    ASSERT_TRUE(firstSeen.has_value());
    EXPECT_GE(*firstSeen, 5000);
}

TEST_F(Downloads, theVisionProjectorArrivesAfterTheWeightsAndMustBeGgufToo)
{
    const QByteArray body = ggufBody(5000);
    server.route("/files/v.gguf", downloadBody(body));
    server.route("/files/mmproj.gguf", downloadBody(ggufBody(3000, 'p')));
    server.route("/files/notes.gguf", downloadBody(QByteArray(3000, 'n')));
    ModelOffer made = ggufOffer(u"v"_s, u"/files/v.gguf"_s, body.size());
    made.mmprojURL = server.url(u"/files/mmproj.gguf"_s);
    made.mmprojFilename = u"hub/v/mmproj.gguf"_s;
    download(made);
    EXPECT_EQ(errorOf(u"v"_s), QString());
    const std::optional<QString> projector = library->mmprojPath(made);
    ASSERT_TRUE(projector.has_value());
    EXPECT_EQ(QFileInfo(*projector).size(), 3000);
    EXPECT_TRUE(library->isInstalled(made));

    // A projector that is no GGUF takes the weights with it.
    ModelOffer broken = ggufOffer(u"w"_s, u"/files/v.gguf"_s, body.size());
    broken.mmprojURL = server.url(u"/files/notes.gguf"_s);
    broken.mmprojFilename = u"hub/w/mmproj.gguf"_s;
    download(broken);
    EXPECT_EQ(errorOf(u"w"_s), u"Не скачался проектор зрения."_s);
    EXPECT_FALSE(QFileInfo::exists(library->fileUrl(broken)));
    EXPECT_FALSE(QFileInfo::exists(*library->mmprojPath(broken)));
}

// A repository over the size cap (or a Vedorud one) is fetched over many sessions: what arrived
// stays after a failure, and the retry fetches only what is missing.
TEST_F(Downloads, aKeptRepositoryKeepsItsFilesAndARetrySkipsWhatIsComplete)
{
    const QByteArray config = R"({"model_type": "llama", "hidden_size": 64})";
    const QByteArray first(4000, 'a');
    const QByteArray second(4000, 'b');
    // The second shard answers only once the first session has ended.
    bool secondServed = false;
    const QByteArray treeBody = json::dump(Json::array({
        {{"type", "file"}, {"path", "config.json"}, {"lfs", {{"size", config.size()}}}},
        {{"type", "file"},
         {"path", "model-1.safetensors"},
         {"lfs", {{"size", first.size()}, {"oid", sha256Hex(first).toStdString()}}}},
        {{"type", "file"},
         {"path", "model-2.safetensors"},
         {"lfs", {{"size", second.size()}, {"oid", sha256Hex(second).toStdString()}}}},
    }));
    server.setHandler([&](const HttpRequest &request) {
        const QByteArray path = request.target.split('?').first();
        if (path == "/api/models/o/big/tree/main") {
            return HttpReply::json(treeBody);
        }
        if (path == "/o/big/resolve/main/config.json") {
            return downloadBody(config);
        }
        if (path == "/o/big/resolve/main/model-1.safetensors") {
            return downloadBody(first);
        }
        if (path == "/o/big/resolve/main/model-2.safetensors" && secondServed) {
            return downloadBody(second);
        }
        return HttpReply::text(503, "busy");
    });
    ModelOffer made = offer(u"big"_s, u"mlx"_s, u"hub/o__big"_s, HfHub::defaultMaxBytes + 1);
    made.repoId = u"o/big"_s;
    download(made);
    EXPECT_FALSE(errorOf(u"big"_s).isEmpty());
    EXPECT_EQ(filesUnder(models()),
              (QStringList{u"hub/o__big/config.json"_s, u"hub/o__big/model-1.safetensors"_s}));

    secondServed = true;
    download(made);
    EXPECT_EQ(errorOf(u"big"_s), QString());
    EXPECT_TRUE(library->isInstalled(made));
    EXPECT_EQ(requestsFor("/o/big/resolve/main/model-1.safetensors"), 1);
    EXPECT_EQ(requestsFor("/o/big/resolve/main/model-2.safetensors"), 2);
}

TEST_F(Downloads, aRepositoryWithoutWeightsIsRemovedAndSaysWhatItLacks)
{
    const QByteArray config = R"({"model_type": "llama", "hidden_size": 64})";
    serveTree("o/bare", {{u"config.json"_s, config.size(), {}}, {u"README.md"_s, 6, {}}});
    server.route("/o/bare/resolve/main/config.json", downloadBody(config));
    server.route("/o/bare/resolve/main/README.md", downloadBody("# bare"));
    ModelOffer made = offer(u"bare"_s, u"mlx"_s, u"hub/o__bare"_s, 0);
    made.repoId = u"o/bare"_s;
    download(made);
    EXPECT_EQ(errorOf(u"bare"_s),
              u"Репозиторий скачался без весов. Нужны safetensors и config.json."_s);
    EXPECT_EQ(filesUnder(models()), QStringList());
    EXPECT_FALSE(library->isInstalled(made));
}

TEST_F(Downloads, repositoryAddressesEncodeEachSegment)
{
    const QByteArray config = R"({"model_type": "llama", "hidden_size": 64})";
    const QByteArray weights(4000, 'w');
    server.setHandler([&](const HttpRequest &request) {
        if (request.target.startsWith("/api/models/o/mlx/tree/main")) {
            Json entries = Json::array({
                {{"type", "file"}, {"path", "config.json"}, {"size", config.size()}},
                {{"type", "file"},
                 {"path", "sub dir/model #1.safetensors"},
                 {"lfs", {{"size", weights.size()}, {"oid", sha256Hex(weights).toStdString()}}}},
            });
            return HttpReply::json(json::dump(entries));
        }
        if (request.target == "/o/mlx/resolve/main/config.json?download=true") {
            return downloadBody(config);
        }
        if (request.target
            == "/o/mlx/resolve/main/sub%20dir/model%20%231.safetensors?download=true") {
            return downloadBody(weights);
        }
        return HttpReply::text(404, "missing");
    });
    ModelOffer made = offer(u"mlx"_s, u"mlx"_s, u"hub/o__mlx"_s, 0);
    made.repoId = u"o/mlx"_s;
    download(made);
    EXPECT_EQ(errorOf(u"mlx"_s), QString());
    EXPECT_EQ(filesUnder(models()),
              (QStringList{u"hub/o__mlx/config.json"_s,
                           u"hub/o__mlx/sub dir/model #1.safetensors"_s}));
    EXPECT_TRUE(library->isInstalled(made));
    const HttpRequest &last = server.requests().constLast();
    EXPECT_EQ(last.header("User-Agent"), "Halvetor/0.1 (Macintosh; download-hf)");
    EXPECT_EQ(last.header("Accept"), "*/*");
}

TEST_F(Downloads, aRepositoryWhoseWeightsArriveCutIsRemoved)
{
    const QByteArray config = R"({"model_type": "llama", "hidden_size": 64})";
    serveTree("o/cut", {{u"config.json"_s, config.size(), {}}, {u"model.safetensors"_s, 9000, {}}});
    server.route("/o/cut/resolve/main/config.json", downloadBody(config));
    HttpReply cut;
    cut.chunks = slowly(QByteArray(6000, 'w'), 2000, 5);
    server.route("/o/cut/resolve/main/model.safetensors", cut);
    ModelOffer made = offer(u"cut"_s, u"mlx"_s, u"hub/o__cut"_s, 0);
    made.repoId = u"o/cut"_s;
    download(made);
    EXPECT_EQ(errorOf(u"cut"_s), u"Веса скачались не полностью. Повторите загрузку."_s);
    EXPECT_EQ(filesUnder(models()), QStringList());

    serveTree("o/gguf", {{u"m-Q4_K_M.gguf"_s, 5000, {}}});
    made.repoId = u"o/gguf"_s;
    download(made);
    EXPECT_EQ(errorOf(u"cut"_s), u"В репозитории оказался GGUF. Скачайте его как файл."_s);
}

TEST_F(Downloads, cancelStopsTheTransferAndRecordsNothing)
{
    const QByteArray body = ggufBody(60000);
    HttpReply reply;
    reply.headers = {{"Content-Length", QByteArray::number(body.size())}};
    reply.chunks = slowly(body, 2000, 40);
    server.route("/files/slow.gguf", reply);
    const ModelOffer made = ggufOffer(u"slow"_s, u"/files/slow.gguf"_s, body.size());
    bool cancelled = false;
    const QMetaObject::Connection cancelOnFirstBytes
        = QObject::connect(library.get(), &ModelLibrary::changed, library.get(), [&] {
              if (!cancelled && library->bytesDone().value(u"slow"_s) > 0) {
                  cancelled = true;
                  library->cancelDownload(u"slow"_s);
              }
          });
    download(made);
    QObject::disconnect(cancelOnFirstBytes);
    EXPECT_TRUE(cancelled);
    EXPECT_LT(server.requests().size(), 2);
    EXPECT_TRUE(library->errors().isEmpty());
    EXPECT_FALSE(library->isBusy(u"slow"_s));
    EXPECT_EQ(filesUnder(models()), QStringList());

    // Cancelling an idle offer only notifies, and leaves no mark that would hide a later error.
    test::SignalLog changes(library.get(), &ModelLibrary::changed);
    library->cancelDownload(u"slow"_s);
    EXPECT_EQ(changes.count(), 1);
    server.route("/files/broken.gguf", HttpReply::text(500, "broken"));
    ModelOffer broken = made;
    broken.remoteURL = server.url(u"/files/broken.gguf"_s);
    download(broken);
    EXPECT_EQ(errorOf(u"slow"_s), otherLine);
}

TEST_F(Downloads, progressNotifiesAtMostOncePerInterval)
{
    tick = 50ms; // every chunk is 50 ms after the one before
    const QByteArray body = ggufBody(24000);
    HttpReply reply;
    reply.chunks = slowly(body, 2000, 15);
    server.route("/files/p.gguf", reply);
    const ModelOffer made = ggufOffer(u"p"_s, u"/files/p.gguf"_s, body.size());
    QList<qint64> seen;
    QObject::connect(library.get(), &ModelLibrary::changed, library.get(), [&] {
        if (library->bytesDone().value(u"p"_s) > 0) {
            seen.append(library->bytesDone().value(u"p"_s));
        }
    });
    download(made);
    ASSERT_EQ(errorOf(u"p"_s), QString());
    // The first chunk notifies; after it, at most one of every three chunks does.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_LE(seen.size(), 1 + int(body.size() / 2000) / 3);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(Downloads, aSecondStartWaitsForTheRunningOneAndFetchesNothingTwice)
{
    const QByteArray body = ggufBody(20000);
    HttpReply reply;
    reply.headers = {{"Content-Length", QByteArray::number(body.size())}};
    reply.chunks = slowly(body, 4000, 30);
    server.route("/files/twice.gguf", reply);
    const ModelOffer made = ggufOffer(u"twice"_s, u"/files/twice.gguf"_s, body.size());
    // Another offer for the same file: one writer at a time, and the second finds it complete.
    ModelOffer twin = made;
    twin.id = u"twin"_s;
    Finishes order;
    test::runTask(startThreeTimes(library.get(), made, twin, &order));
    ASSERT_EQ(order.ended.size(), 3);
    EXPECT_LT(order.ended.indexOf(u"twice"_s), order.ended.indexOf(u"twice again"_s));
    EXPECT_EQ(requestsFor("/files/twice.gguf"), 1);
    EXPECT_TRUE(library->errors().isEmpty());
    EXPECT_TRUE(library->isInstalled(twin));
}

TEST_F(Downloads, kovrinInstallsThroughTheEnginesInstaller)
{
    const ModelOffer made = offer(u"kv"_s, u"kovrin"_s, u"kovrin/qwen/IQ2_XS"_s);
    KovrinScript script;
    makeLibrary([&script](const ModelOffer &) { return script.installed; });
    DownloadPeers peers;
    peers.installKovrin = [&script](ModelOffer which,
                                    std::function<bool()> stillWanted,
                                    std::function<void(qint64, qint64)> onProgress) {
        return fakeKovrinInstall(std::move(which),
                                 std::move(stillWanted),
                                 std::move(onProgress),
                                 &script);
    };
    peers.cancelKovrin = [&script](const QString &id) { script.cancelled.append(id); };
    library->setDownloadPeers(std::move(peers));

    script.onProgress = [&] { library->cancelDownload(u"kv"_s); };
    download(made);
    EXPECT_TRUE(library->errors().isEmpty());
    EXPECT_FALSE(library->isInstalled(made));
    EXPECT_EQ(script.cancelled, QStringList{u"kv"_s});

    script.onProgress = [&] { script.fraction = library->progress().value(u"kv"_s); };
    download(made);
    EXPECT_TRUE(library->errors().isEmpty());
    EXPECT_DOUBLE_EQ(script.fraction, 0.25);
    EXPECT_TRUE(library->isInstalled(made));
    EXPECT_EQ(library->selectedId(), u"kv"_s);

    script.installed = false;
    script.failWith = u"Kovrin не установилась. код 2"_s;
    script.onProgress = {};
    ModelLibraryTest::invalidate(*library);
    download(made);
    EXPECT_EQ(errorOf(u"kv"_s), u"Kovrin не установилась. код 2"_s);
}

} // namespace
} // namespace hv
