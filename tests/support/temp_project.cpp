/*
 * Builds and edits files in a temporary folder, with each relative path joined to its root by
 * path(). A failed ASSERT here returns from the helper only, so the calling test runs on with the
 * failure recorded.
 */
#include "support/temp_project.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace hv::test {

TempProject::TempProject(std::initializer_list<Entry> files)
{
    for (const auto &[relative, bytes] : files) {
        if (relative.endsWith(u'/')) {
            mkdir(relative);
        } else {
            write(relative, bytes);
        }
    }
}

QString TempProject::path(const QString &relative) const
{
    return relative.isEmpty() ? _dir.path() : _dir.path() + u'/' + relative;
}

void TempProject::write(const QString &relative, const QByteArray &bytes) const
{
    const QString full = path(relative);
    // QFile creates no missing folders, so css/style.css needs css made first.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << full.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void TempProject::mkdir(const QString &relative) const
{
    ASSERT_TRUE(QDir().mkpath(path(relative)));
}

void TempProject::symlink(const QString &relative, const QString &target) const
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    ASSERT_TRUE(QFile::link(target, full)) << full.toStdString();
}

void TempProject::remove(const QString &relative) const
{
    const QFileInfo info(path(relative));
    // isDir() follows links, so a link to a folder must take the other branch, or its target would
    // be emptied.
    if (info.isDir() && !info.isSymLink()) {
        QDir(info.filePath()).removeRecursively();
    } else {
        QFile::remove(info.filePath());
    }
}

QByteArray TempProject::read(const QString &relative) const
{
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file reads the same as an empty one; exists() tells them apart.
        return {};
    }
    return file.readAll();
}

bool TempProject::exists(const QString &relative) const
{
    return QFileInfo::exists(path(relative));
}

} // namespace hv::test
