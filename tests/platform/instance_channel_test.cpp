/*
 * Exercises InstanceChannel from both ends within one process: listen() opens a local socket for
 * the running instance, askToRaise() plays the second start that connects to it, and
 * raiseRequested is what the running side emits. The tests look at the count of that signal and at
 * the result of the asking task, and wait through the spin helpers because both ends live in the
 * same process. Around this they check which peers get an answer, how long asking lasts, which
 * files at the socket path may be replaced, and where that path lies.
 */
#include "platform/instance_channel.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

// GoogleTest builds a new fixture for each test, so each has its own temporary folder and a socket
// path no other test has used.
class InstanceSocket : public ::testing::Test
{
protected:
    [[nodiscard]] QString path() const { return InstanceChannel::socketPath(folder.path()); }

    // A socket file as a run that was killed leaves it: bound, never removed.
    void leaveDeadSocket() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path());
        // Copies the name without a terminator; the zeroed address supplies the null byte after
        // it.
        std::copy(name.begin(), name.end(), address.sun_path);
        // bind() creates the socket file, and closing the descriptor does not remove it. Since
        // listen() is not called, a later connect finds the file but nobody behind it.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
    }

    QTemporaryDir folder;
};

TEST_F(InstanceSocket, aSecondStartAsksTheRunningOneToRaiseItsWindow)
{
    InstanceChannel running;
    ASSERT_TRUE(running.listen(path())) << path().toStdString();
    const test::SignalLog raised(&running, &InstanceChannel::raiseRequested);

    EXPECT_TRUE(test::runTask(InstanceChannel::askToRaise(path())));
    // The task's result and the signal are checked apart: the asker may have its answer before the
    // log has seen the signal. Asking again must raise the count to 2, so one channel serves more
    // than one start.
    EXPECT_TRUE(test::spinUntil([&raised] { return raised.count() == 1; }));
    EXPECT_TRUE(test::runTask(InstanceChannel::askToRaise(path())));
    EXPECT_TRUE(test::spinUntil([&raised] { return raised.count() == 2; }));

    struct stat found
    {};
    // lstat() looks at the entry itself, so a link to a socket would not pass as a socket.
    ASSERT_EQ(::lstat(QFile::encodeName(path()).constData(), &found), 0);
    EXPECT_TRUE(S_ISSOCK(found.st_mode));
    // Mask 077 keeps the group and other bits: mode 0600 or 0700 gives 0, while 0755 would give
    // 055 and fail.
    EXPECT_EQ(found.st_mode & 077, 0u) << "only our user may connect";
}

TEST_F(InstanceSocket, onlyTheExactRequestIsHeard)
{
    InstanceChannel running;
    ASSERT_TRUE(running.listen(path()));
    const test::SignalLog raised(&running, &InstanceChannel::raiseRequested);
    // The first two messages are 16 bytes long and begin with the same word, so neither a matching
    // prefix nor a plausible length is enough. The third is far longer than either.
    for (const QByteArray &message : {QByteArray("HALVETOR raise!\n"),
                                      QByteArray("HALVETOR quit\n\n\n"),
                                      QByteArray(4096, 'x')}) {
        SCOPED_TRACE(message.left(20).toStdString());
        QLocalSocket peer;
        peer.connectToServer(path());
        ASSERT_EQ(peer.state(), QLocalSocket::ConnectedState);
        peer.write(message);
        EXPECT_TRUE(
            test::spinUntil([&peer] { return peer.state() == QLocalSocket::UnconnectedState; },
                            5000))
            << "the peer is dropped";
        // Read after the disconnect, so whatever the channel sent before dropping the peer is
        // already there to be searched.
        EXPECT_FALSE(peer.readAll().contains("ok"));
    }
    // A peer that says nothing is dropped after a while, and the channel still hears the next.
    QLocalSocket silent;
    silent.connectToServer(path());
    EXPECT_TRUE(
        test::spinUntil([&silent] { return silent.state() == QLocalSocket::UnconnectedState; },
                        10000));
    EXPECT_TRUE(test::runTask(InstanceChannel::askToRaise(path())));
    // The count is 1 after this proper request, which also proves that none of the peers before it
    // raised the window.
    EXPECT_TRUE(test::spinUntil([&raised] { return raised.count() == 1; }));
}

TEST_F(InstanceSocket, aCrowdOfSilentPeersNeverKeepsASecondStartOut)
{
    InstanceChannel running;
    ASSERT_TRUE(running.listen(path()));
    const test::SignalLog raised(&running, &InstanceChannel::raiseRequested);
    // Twice the peers the channel holds, each connected and saying nothing, renewed as soon
    // as the channel drops one.
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    // Replaces a peer that is no longer connected with a new one, so a place the channel frees is
    // contested again at once. It holds references to the list and the fixture, so it may run only
    // while this test's locals are alive.
    const auto crowd = [&] {
        for (auto &peer : silent) {
            if (peer->state() != QLocalSocket::ConnectedState) {
                peer = std::make_unique<QLocalSocket>();
                peer->connectToServer(path());
            }
        }
    };
    for (int i = 0; i < 16; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(path());
    }
    QTimer renew;
    QObject::connect(&renew, &QTimer::timeout, &renew, crowd);
    // Every 5 ms, much shorter than the 3 s a start may take, so the crowd keeps pressing during
    // the request.
    renew.start(5);
    test::spinFor(50);
    for (int start = 1; start <= 5; ++start) {
        SCOPED_TRACE(start);
        // The timer goes on firing while the task runs, so the request has to get through against
        // the renewed crowd. The exact count after each start shows that one request gives one
        // signal.
        EXPECT_TRUE(test::runTask(InstanceChannel::askToRaise(path(), 3s)));
        EXPECT_TRUE(test::spinUntil([&] { return raised.count() == start; }));
    }
}

TEST_F(InstanceSocket, aSecondStartReachesOnlyASocketOfOursThatIsNoLink)
{
    // Another program's socket, of our user: a link to it at the instance path asks nothing.
    QTemporaryDir elsewhere;
    const QString otherPath = elsewhere.filePath(u"other"_s);
    InstanceChannel other;
    ASSERT_TRUE(other.listen(otherPath));
    const test::SignalLog otherRaised(&other, &InstanceChannel::raiseRequested);
    ASSERT_TRUE(QFile::link(otherPath, path()));
    EXPECT_FALSE(test::runTask(InstanceChannel::askToRaise(path(), 300ms)));
    // Leaves time for a late signal to arrive; a count of 0 checked at once would prove little.
    test::spinFor(50);
    EXPECT_EQ(otherRaised.count(), 0) << "the link led nowhere";
    QFile::remove(path());

    // A socket that another user owns is not asked either.
    InstanceChannel running;
    ASSERT_TRUE(running.listen(path()));
    const test::SignalLog raised(&running, &InstanceChannel::raiseRequested);
    // Gives the socket file to the next user id; the group argument -1 leaves the group as it is.
    // Changing an owner this way takes a privileged process on Linux.
    ASSERT_EQ(::chown(QFile::encodeName(path()).constData(),
                      ::geteuid() + 1,
                      static_cast<gid_t>(-1)),
              0);
    EXPECT_FALSE(test::runTask(InstanceChannel::askToRaise(path(), 300ms)));
    test::spinFor(50);
    EXPECT_EQ(raised.count(), 0);
    // Takes the file back and asks the same channel again. The success that follows shows that the
    // owner alone was the reason for the refusal above.
    ASSERT_EQ(::chown(QFile::encodeName(path()).constData(), ::geteuid(), static_cast<gid_t>(-1)),
              0);
    EXPECT_TRUE(test::runTask(InstanceChannel::askToRaise(path())));
}

TEST_F(InstanceSocket, nobodyListeningGivesUpAfterTheBound)
{
    // Three ways of finding nobody: no file at the path, a socket file without a listener, and an
    // empty path. Each has to end with false.
    EXPECT_FALSE(test::runTask(InstanceChannel::askToRaise(path(), 300ms)));
    leaveDeadSocket();
    EXPECT_FALSE(test::runTask(InstanceChannel::askToRaise(path(), 300ms)));
    EXPECT_FALSE(test::runTask(InstanceChannel::askToRaise(QString(), 300ms)));
}

TEST_F(InstanceSocket, aRunThatStartsLateIsStillReached)
{
    InstanceChannel running;
    // The task is created before there is a socket and awaited only after listen(), 250 ms later.
    // Its bound of 10 s leaves ample room, so a missing socket must not count as a final answer.
    auto asked = InstanceChannel::askToRaise(path(), 10s);
    test::spinFor(250);
    ASSERT_TRUE(running.listen(path()));
    EXPECT_TRUE(test::runTask(std::move(asked)));
}

TEST_F(InstanceSocket, aSocketLeftBehindIsReplacedAndNothingElse)
{
    leaveDeadSocket();
    {
        // The inner block ends the channel's life, so the check after it sees what its destructor
        // leaves at the path.
        InstanceChannel running;
        ASSERT_TRUE(running.listen(path()));
        EXPECT_TRUE(test::runTask(InstanceChannel::askToRaise(path())));
    }
    EXPECT_FALSE(QFile::exists(path())) << "the socket goes with its run";

    const QString target = folder.filePath(u"target"_s);
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine");
    }
    ASSERT_TRUE(QFile::link(target, path()));
    InstanceChannel refused;
    EXPECT_FALSE(refused.listen(path()));
    EXPECT_TRUE(QFileInfo(path()).isSymLink()) << "a link there is left alone";
    // Removes the link, not its target, which is copied next. The path has to be free first, since
    // QFile::copy() does not overwrite an existing file.
    QFile::remove(path());
    ASSERT_TRUE(QFile::copy(target, path()));
    EXPECT_FALSE(refused.listen(path()));
    QFile kept(path());
    // The refusal alone is not enough: the regular file must also still hold its content.
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "mine");
}

TEST(InstanceSocketPath, besideTheDataFolderOrInTheRuntimeFolderWhenTooLong)
{
    EXPECT_EQ(InstanceChannel::socketPath(u"/home/u/.local/share/Halvetor"_s),
              u"/home/u/.local/share/Halvetor/.instance"_s);

    // The folder name is 8 + 120 + 9 = 137 characters long, more than the 108 bytes Linux has for
    // a socket address, even before a file name is added.
    const QString deep = u"/home/u/"_s + QString(120, u'd') + u"/Halvetor"_s;
    // A null result means the variable was not set, as opposed to set but empty. The end of the
    // test relies on this to put back a value only if there was one.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", "/run/user/1000");
    const QString named = InstanceChannel::socketPath(deep);
    EXPECT_TRUE(named.startsWith(u"/run/user/1000/halvetor-"_s)) << named.toStdString();
    EXPECT_EQ(InstanceChannel::socketPath(deep + u"/"_s), named) << "one folder, one name";
    EXPECT_NE(InstanceChannel::socketPath(deep + u"x"_s), named);
    qunsetenv("XDG_RUNTIME_DIR");
    // With the folder too long and no runtime folder there is no usable place, and the answer is
    // an empty path. askToRaise() gives false for such a path.
    EXPECT_EQ(InstanceChannel::socketPath(deep), QString());
    if (!savedRuntime.isNull()) {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
}

} // namespace
} // namespace hv
