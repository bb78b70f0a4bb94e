/*
 * Drives a sink that writes a download to a file, using real temporary folders, a loopback server
 * and planted pipes and links. The expected order is open, then writes, then finish; size and hash
 * are read after that, and a step that fails leaves a message naming the path. The first test
 * feeds the sink from an HTTP transfer, and the others call it directly. What counts in the end is
 * read back from the disk, so a sink that merely reports success does not pass.
 */
#include "platform/file_body_sink.h"

#include "platform/http_transfer.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(FileBodySink, writesABodyAsItArrivesAndHashesIt)
{
    // The body is a run of counting numbers, so a piece that is lost, repeated or swapped changes
    // both the bytes and the hash. A body of one repeated byte would hide a swap.
    QByteArray body;
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i) {
        body += QByteArray::number(i) + ' ';
    }
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &body] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                          + "\r\n\r\n" + body);
        });
    });
    QTemporaryDir dir;
    const QString path = dir.filePath(u"model.gguf.part"_s);
    FileBodySink sink(path);
    ASSERT_TRUE(sink.open());
    // Tracks the biggest single piece handed to the sink. If the transfer gathered the whole body
    // first, this would equal the body size and the check below would fail.
    qsizetype largest = 0;
    bool over = false;
    HttpTransfer transfer({
        .onHead = {},
        .onBody = {},
        .onEnd = [&] { over = true; },
        .onFailure =
            [&](const TransportError &error) {
                ADD_FAILURE() << error.what();
                over = true;
            },
        .storeBody =
            [&](QByteArrayView bytes) {
                largest = std::max(largest, bytes.size());
                return sink.write(bytes);
            },
    });
    transfer.start(
        {.method = "GET", .url = QUrl(u"http://127.0.0.1:%1/f"_s.arg(server.serverPort()))});
    ASSERT_TRUE(test::spinUntil([&] { return over; }, 20000));
    // The sink is finished after the transfer reports its end, and before the file is read back,
    // so that what was written is complete on disk.
    ASSERT_TRUE(sink.finish());

    EXPECT_LT(largest, body.size()) << "the body is handed on in pieces";
    EXPECT_EQ(sink.size(), body.size());
    EXPECT_EQ(sink.sha256(), QCryptographicHash::hash(body, QCryptographicHash::Sha256));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
}

TEST(FileBodySink, namesTheFileThatCouldNotBeWritten)
{
    QTemporaryDir dir;
    FileBodySink missing(dir.filePath(u"no/such/folder/x.part"_s));
    EXPECT_FALSE(missing.open());
    EXPECT_TRUE(missing.error().contains(dir.filePath(u"no/such/folder/x.part"_s)));
    // A sink whose open failed must refuse bytes rather than drop them silently.
    EXPECT_FALSE(missing.write("x"));

    const QString fullPath = dir.filePath(u"full.part"_s);
    FileBodySink full(fullPath);
    ASSERT_TRUE(full.open());
    const QByteArray block(64 * 1024, 'x');
    bool wrote = true;
    {
        // With 64 KiB blocks the first write fits below 100 KiB, and the second would bring the
        // file to 128 KiB, past the limit. Four rounds therefore ask for far more than can be
        // stored.
        const test::FileSizeLimit limit(100 * 1024); // as a full disk would
        for (int i = 0; i < 4 && wrote; ++i) {
            wrote = full.write(block);
        }
        // Finishing is part of the attempt: a sink that holds bytes back may meet the limit here
        // instead of in a write. Either place counts as the failure.
        wrote = wrote && full.finish();
    }
    EXPECT_FALSE(wrote);
    EXPECT_TRUE(full.error().contains(fullPath));
}

TEST(FileBodySink, refusesAPipeOrAFolderUnderItsNameWithoutWaiting)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(u"model.gguf.part"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = dir.filePath(u"other.gguf.part"_s);
    // A folder under the part name is the second obstacle: it exists, but cannot be opened as a
    // file for writing.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &path : {pipe, folder}) {
        FileBodySink sink(path);
        EXPECT_FALSE(sink.open()); // opening the pipe for writing would wait for a reader
        EXPECT_TRUE(sink.error().contains(path)) << sink.error().toStdString();
        EXPECT_FALSE(sink.write("x"));
    }
    EXPECT_FALSE(QFileInfo(pipe).isFile()) << "what was planted is not the sink's to remove";
    // Not a regular file, yet still present: together the two checks show that the pipe was
    // neither replaced nor deleted by the failed open.
    EXPECT_TRUE(QFileInfo::exists(pipe));
}

TEST(FileBodySink, writesNothingThroughWhatWasPlantedUnderItsName)
{
    QTemporaryDir outside;
    QTemporaryDir models;
    const QString victim = outside.filePath(u"victim.txt"_s);
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's own");
    }
    // Two ways for a name to lead to someone else's bytes: a symbolic link, and a second hard link
    // to the same inode. The hard link looks like an ordinary file, so a check for symbolic links
    // alone would miss it.
    const QString viaLink = models.filePath(u"a.gguf.part"_s);
    const QString viaSecondName = models.filePath(u"b.gguf.part"_s);
    ASSERT_TRUE(QFile::link(victim, viaLink));
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(),
                     QFile::encodeName(viaSecondName).constData()),
              0);
    for (const QString &part : {viaLink, viaSecondName}) {
        FileBodySink sink(part);
        ASSERT_TRUE(sink.open()) << sink.error().toStdString();
        ASSERT_TRUE(sink.write("GGUF weights"));
        ASSERT_TRUE(sink.finish());
        // The name must still lead to the file this sink wrote, which is what a later rename
        // depends on.
        EXPECT_TRUE(sink.stillNamed());
        const QFileInfo info(part);
        EXPECT_FALSE(info.isSymLink());
        // "GGUF weights" is 12 bytes, so the name now leads to the new content and not to the
        // victim's 14.
        EXPECT_EQ(info.size(), 12);
    }
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "the user's own");

    // A link put in place of the finished file is noticed before anything renames it.
    FileBodySink sink(models.filePath(u"c.gguf.part"_s));
    ASSERT_TRUE(sink.open());
    ASSERT_TRUE(sink.finish());
    // The finished file has to go first, because QFile::link does not replace an existing name.
    ASSERT_TRUE(QFile::remove(models.filePath(u"c.gguf.part"_s)));
    ASSERT_TRUE(QFile::link(victim, models.filePath(u"c.gguf.part"_s)));
    EXPECT_FALSE(sink.stillNamed());
}

} // namespace
} // namespace hv
