/*
 * Gives training tests a way to set the studio's internal state, a host probe that says MLX runs
 * here, file helpers and a gtest fixture with a fresh data root. A test on the fixture finds
 * AppPaths initialised when its body starts, so it can build paths with training() and fill them
 * with writeFile. The app paths and the host machine outlive a single test, which is why TearDown
 * resets both.
 */
#pragma once

// What the training tests share: a data folder under a temporary home and small file helpers.

#include "base/app_paths.h"
#include "base/device_fit.h"
#include "core/json.h"
#include "platform/group_process.h"
#include "platform/host_probe.h"
#include "support/test_support.h"
#include "training/train_studio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace hv {

struct TrainStudioTest
{
    // Only assigns the member: nothing is started or connected here, so a test that needs a
    // running process starts it itself.
    static void setProcess(TrainStudio &studio, GroupProcess *process)
    {
        studio._process = process;
    }
    static void setBusy(TrainStudio &studio, bool busy) { studio._busy = busy; }
    static void setLayout(TrainStudio &studio, EtalonLayout layout)
    {
        studio._layout = std::move(layout);
    }
    static void setExamples(TrainStudio &studio, QList<TrainExample> examples)
    {
        studio._examples = std::move(examples);
    }
    static void appendLog(TrainStudio &studio, const QString &text) { studio._appendLog(text); }
    static void setStatus(TrainStudio &studio, std::optional<QString> status)
    {
        studio._status = std::move(status);
    }
    static void clearLog(TrainStudio &studio) { studio._log.clear(); }
    static void setSourceRoot(TrainStudio &studio, std::optional<QString> root)
    {
        studio._sourceRoot = std::move(root);
    }
};

} // namespace hv

namespace hv::test {

// This machine, measured as it is, but one that runs MLX (Apple silicon): training runs here.
class MlxHostProbe final : public HostProbe
{
public:
    [[nodiscard]] QString os() const override { return _host.os(); }
    [[nodiscard]] std::optional<qint64> ramBytes() override { return _host.ramBytes(); }
    [[nodiscard]] std::optional<qint64> freeDiskBytes(const QString &folder) override
    {
        return _host.freeDiskBytes(folder);
    }
    [[nodiscard]] QString gpuVendor() override { return _host.gpuVendor(); }
    [[nodiscard]] bool runsMlx() const override { return true; }

private:
    LinuxHostProbe _host;
};

// Replaces an existing file and makes missing parent folders first. The ASSERT macros return from
// this helper alone, so after a failure the calling test still goes on.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty bytes, just like an empty file; a test that cares
// about the difference must check that the file exists.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A fresh data root, so that AppPaths::training() is a folder of this test alone.
class TrainingFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset comes first so that init() does not build on paths from an earlier test. The
        // member home is constructed before SetUp runs, so it is already in place.
        AppPaths::resetForTests();
        runTask(AppPaths::init());
    }
    void TearDown() override
    {
        AppPaths::resetForTests();
        HostMachine::resetForTests();
    }

    // With "a/b.json" this gives the training folder plus "/a/b.json"; with nothing it gives the
    // folder itself, without a trailing slash.
    [[nodiscard]] static QString training(const QString &rel = {})
    {
        return rel.isEmpty() ? AppPaths::training() : AppPaths::training() + u'/' + rel;
    }

    TempHome home;
};

} // namespace hv::test
