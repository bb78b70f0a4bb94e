#include "platform/file_body_sink.h"

#include "platform/http_transfer.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(FileBodySink, writesABodyAsItArrivesAndHashesIt)
{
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
    qsizetype largest = 0;
    bool over = false;
    HttpTransfer transfer({
        .onHead = {},
        .onBody =
            [&](const QByteArray &bytes) {
                largest = std::max(largest, bytes.size());
                EXPECT_TRUE(sink.write(bytes));
            },
        .onEnd = [&] { over = true; },
        .onFailure =
            [&](const TransportError &error) {
                ADD_FAILURE() << error.what();
                over = true;
            },
    });
    transfer.start(
        {.method = "GET", .url = QUrl(u"http://127.0.0.1:%1/f"_s.arg(server.serverPort()))});
    ASSERT_TRUE(test::spinUntil([&] { return over; }, 20000));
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
    EXPECT_FALSE(missing.write("x"));

    FileBodySink full(u"/dev/full"_s);
    ASSERT_TRUE(full.open());
    const QByteArray block(64 * 1024, 'x');
    bool wrote = true;
    for (int i = 0; i < 4 && wrote; ++i) {
        wrote = full.write(block);
    }
    EXPECT_FALSE(wrote && full.finish());
    EXPECT_TRUE(full.error().contains(u"/dev/full"_s));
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
        EXPECT_TRUE(sink.stillNamed());
        const QFileInfo info(part);
        EXPECT_FALSE(info.isSymLink());
        EXPECT_EQ(info.size(), 12);
    }
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "the user's own");

    // A link put in place of the finished file is noticed before anything renames it.
    FileBodySink sink(models.filePath(u"c.gguf.part"_s));
    ASSERT_TRUE(sink.open());
    ASSERT_TRUE(sink.finish());
    ASSERT_TRUE(QFile::remove(models.filePath(u"c.gguf.part"_s)));
    ASSERT_TRUE(QFile::link(victim, models.filePath(u"c.gguf.part"_s)));
    EXPECT_FALSE(sink.stillNamed());
}

} // namespace
} // namespace hv
