#include "library/download_run.h"

#include "core/errors.h"
#include "library/format_error.h"
#include "library_peers.h"
#include "platform/sha256.h"
#include "runtime/fake_openai_server.h"
#include "support/file_size_limit.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::HttpReply;

class DownloadRunTest : public test::DataFolderFixture
{
protected:
    // Fetches `body` from the loopback with the digest `sha256`; the failure's text, or "".
    QString fetch(const QByteArray &body, const QString &sha256, qint64 hashBacklog)
    {
        HttpReply reply;
        reply.chunks = {{body, 0}};
        const QByteArray path = "/f" + QByteArray::number(++_fetches) + ".gguf";
        server.route(path, reply);
        DownloadPace pace;
        pace.hashBacklog = hashBacklog;
        DownloadRun run(pace, writers, {});
        try {
            test::runTask(run.fetch({
                .url = QUrl(server.url(QString::fromLatin1(path))),
                .path = target(),
                .headers = {},
                .redirects = RedirectPolicy::sameServer,
                .size = body.size(),
                .sizeExact = true,
                .sha256 = sha256,
                .cutShort = u"cut"_s,
            }));
            return {};
        } catch (const FormatError &error) {
            return error.message();
        }
    }

    [[nodiscard]] QString target() const { return models(u"f.gguf"_s); }

    test::ScriptedHttpServer server;
    FileWriters writers;

private:
    int _fetches = 0;
};

QString _sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The digest is computed on a pool thread: with a backlog far smaller than the body the
// transfer waits for it again and again, and the file still arrives whole, or not at all when
// its last byte differs from what the hub listed.
TEST_F(DownloadRunTest, theDigestOffTheLoopChecksEveryByteAndHoldsTheTransferBack)
{
    QByteArray body(6 * 1024 * 1024 + 777, '\0');
    for (qsizetype i = 0; i < body.size(); ++i) {
        body[i] = char((i * 7 + i / 65521) & 0xFF);
    }
    QByteArray altered = body;
    altered[altered.size() - 1] = char(altered.back() ^ 1);
    for (const qint64 backlog : {qint64(64 * 1024), qint64(1)}) {
        SCOPED_TRACE(backlog);
        EXPECT_EQ(fetch(body, _sha256Hex(body), backlog), QString());
        QFile file(target());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), body);
        file.close();
        ASSERT_TRUE(QFile::remove(target()));

        EXPECT_EQ(fetch(altered, _sha256Hex(body), backlog), DownloadRun::digestMismatch());
        EXPECT_FALSE(QFileInfo::exists(target()));
        EXPECT_FALSE(QFileInfo::exists(target() + u".part"_s));
    }
}

// A body that the disk refuses halfway (full, or past the file size limit) fails the fetch with
// the file's own error, not the network's, and leaves neither the file nor its ".part".
TEST_F(DownloadRunTest, aBodyTheDiskRefusesFailsWithTheFilesErrorAndLeavesNothing)
{
    const QByteArray body(3 * 1024 * 1024, 'w');
    HttpReply reply;
    reply.chunks = {{body, 0}};
    server.route("/full.gguf", reply);
    DownloadRun run({}, writers, {});
    QString failure;
    {
        const test::FileSizeLimit limit(1024 * 1024);
        try {
            test::runTask(run.fetch({
                .url = QUrl(server.url(u"/full.gguf"_s)),
                .path = target(),
                .headers = {},
                .redirects = RedirectPolicy::sameServer,
                .size = body.size(),
                .sizeExact = true,
                .sha256 = _sha256Hex(body),
                .cutShort = u"cut"_s,
            }));
        } catch (const FileSystemError &error) {
            failure = error.text();
        }
    }
    EXPECT_TRUE(failure.startsWith(u"Cannot write file, path = '"_s + target() + u".part'"_s))
        << failure.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target()));
    EXPECT_FALSE(QFileInfo::exists(target() + u".part"_s));
}

// A file already in place with the listed size counts as fetched; a link to a file outside with
// that size does not: it is fetched, and the link, not the file it names, is replaced.
TEST_F(DownloadRunTest, aLinkInPlaceOfTheFileIsNoFetchedFile)
{
    const QByteArray body("GGUF fresh weights");
    test::writeFile(target(), QByteArray(body.size(), 'k'));
    EXPECT_EQ(fetch(body, _sha256Hex(body), 1024), QString());
    EXPECT_EQ(server.requests().size(), 0);
    EXPECT_EQ(test::readFile(target()), QByteArray(body.size(), 'k'));

    ASSERT_TRUE(QFile::remove(target()));
    const QString outside = home.path() + u"/outside.gguf"_s;
    test::writeFile(outside, QByteArray(body.size(), 'o'));
    ASSERT_TRUE(QFile::link(outside, target()));
    EXPECT_EQ(fetch(body, _sha256Hex(body), 1024), QString());
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(QFileInfo(target()).isSymLink());
    EXPECT_EQ(test::readFile(target()), body);
    EXPECT_EQ(test::readFile(outside), QByteArray(body.size(), 'o'));
}

// Keeps every core busy while it lives, as other builds keep the machine busy: the transfer, the
// writes and the hash on the pool are preempted at any point of their hand-overs.
class CoreLoad final
{
public:
    CoreLoad()
    {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            _threads.emplace_back([this] {
                unsigned spin = 0;
                while (!_stop.load(std::memory_order_relaxed)) {
                    spin = spin * 1664525u + 1013904223u;
                    if ((spin & 0xFFFFu) == 0) {
                        std::this_thread::yield();
                    }
                }
            });
        }
    }
    ~CoreLoad()
    {
        _stop = true;
        for (std::thread &thread : _threads) {
            thread.join();
        }
    }
    CoreLoad(const CoreLoad &) = delete;
    CoreLoad &operator=(const CoreLoad &) = delete;

private:
    std::atomic<bool> _stop{false};
    std::vector<std::thread> _threads;
};

// A large file from a server that sends as fast as the kernel can, with a hash backlog small
// enough that the transfer waits for the pool again and again, on a machine whose every core is
// busy: the file arrives whole with its digest checked, and the process stays up.
TEST_F(DownloadRunTest, aLargeFileArrivesWholeOnABusyMachine)
{
    constexpr qint64 size = 192 * 1024 * 1024 + 4321;
    QTemporaryDir served;
    ASSERT_TRUE(served.isValid());
    test::sparseFile(served.filePath(u"big.gguf"_s), size, "GGUF large weights");
    Sha256 expected;
    {
        QFile file(served.filePath(u"big.gguf"_s));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        while (!file.atEnd()) {
            expected.addData(file.read(4 * 1024 * 1024));
        }
    }
    QProcess fileServer;
    fileServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fileServer.start(u"python3"_s,
                     {QStringLiteral(HV_FAKES_DIR "/file_server.py"), u"--root"_s, served.path()});
    const int port = test::readPortLine(fileServer);
    ASSERT_GT(port, 0);

    DownloadPace pace;
    pace.hashBacklog = 2 * 1024 * 1024;
    qint64 seen = 0;
    DownloadRun run(pace, writers, [&seen](qint64 received, qint64, bool) { seen = received; });
    run.setTotal(size);
    {
        const CoreLoad load;
        test::runTask(run.fetch({
                          .url = QUrl(u"http://127.0.0.1:"_s + QString::number(port)
                                      + u"/big.gguf"_s),
                          .path = target(),
                          .headers = {},
                          .redirects = RedirectPolicy::sameServer,
                          .size = size,
                          .sizeExact = true,
                          .sha256 = QString::fromLatin1(expected.result().toHex()),
                          .cutShort = u"cut"_s,
                      }),
                      std::chrono::minutes(2));
    }
    fileServer.kill();
    fileServer.waitForFinished(5000);
    EXPECT_EQ(seen, size);
    EXPECT_EQ(QFileInfo(target()).size(), size);
    EXPECT_FALSE(QFileInfo::exists(target() + u".part"_s));
}

} // namespace
} // namespace hv
