/*
 * Checks where the reduced motion setting comes from: an environment variable decides if it holds
 * a known value, and without it or a session bus motion stays full. The bus case runs in a child
 * process, since it changes the environment and needs a process that has not opened a bus.
 */
#include "platform/desktop_motion.h"

#include "support/child_end.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>

namespace hv {
namespace {

// Whether a thread of this process bears `name`.
bool _threadNamed(const QByteArray &name)
{
    // Linux lists each thread of the process here as a folder whose comm file holds its name.
    const QStringList tasks
        = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        // A thread may end between the listing and the open, so a failed open is passed over. The
        // name ends in a newline, hence the trim; Linux keeps 15 characters of it, exactly the
        // length of "QDBusConnection".
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) {
            return true;
        }
    }
    return false;
}

// Run in a fresh process, which has opened no bus yet: a session with neither a bus address nor
// a bus socket in its runtime folder.
void _askWithoutBus(const QString &runtime)
{
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("HALVETOR_REDUCE_MOTION");
    // Without an address, the bus is looked for as a socket in this folder, so an empty one rules
    // that out as well.
    setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
    const DesktopMotion motion;
    if (motion.reduced()) {
        test::endChild(2, "motion reduced without a desktop to ask");
    }
    if (_threadNamed("QDBusConnection")) {
        test::endChild(3, "a bus connection thread started with no bus to reach");
    }
    test::endChild(0, "ok");
}

TEST(DesktopMotion, aSessionWithoutABusGetsFullMotionAndNoBusThread)
{
    // This style starts the test program anew for the child instead of only forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    EXPECT_EXIT(_askWithoutBus(runtime.path()), ::testing::ExitedWithCode(0), "ok");
}

TEST(DesktopMotion, theEnvironmentDecidesWhenItSaysSo)
{
    const QByteArray before = qgetenv("HALVETOR_REDUCE_MOTION");
    for (const auto &[value, reduced] : {std::pair{"1", true}, std::pair{"0", false}}) {
        qputenv("HALVETOR_REDUCE_MOTION", value);
        EXPECT_EQ(DesktopMotion::fromEnvironment(), reduced) << value;
        EXPECT_EQ(DesktopMotion().reduced(), reduced) << value;
    }
    // Neither "1" nor "0", so the environment gives no decision.
    qputenv("HALVETOR_REDUCE_MOTION", "yes");
    EXPECT_EQ(DesktopMotion::fromEnvironment(), std::nullopt);
    // A null value means the variable was unset, which differs from set but empty; each state is
    // restored as it was.
    if (before.isNull()) {
        qunsetenv("HALVETOR_REDUCE_MOTION");
    } else {
        qputenv("HALVETOR_REDUCE_MOTION", before);
    }
}

} // namespace
} // namespace hv
