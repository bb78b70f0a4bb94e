/*
 * Writes a script that records its arguments, and waits for such a record to appear, so a test can
 * check how another process was called.
 */
#include "support/recorded_file.h"

#include "support/run_task.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace hv::test {

void writeArgumentRecorder(const QString &path, const QString &record)
{
    const QByteArray target = QFile::encodeName(record);
    // A single quote in the path would end the quoting inside the script.
    EXPECT_FALSE(target.contains('\'')) << "the record's path is quoted as is";
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly)) << path.toStdString();
    script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + target
                 + ".part'\n/bin/mv -f '" + target + ".part' '" + target + "'\n");
    // Closed before anyone runs it: Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

std::optional<QByteArray> awaitFile(const QString &path, int ms)
{
    if (!spinUntil([&path] { return QFileInfo::exists(path); }, ms)) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace hv::test
