#include "base/data_removal.h"

#include "base/app_paths.h"
#include "core/errors.h"
#include "core/paths.h"
#include "platform/instance_channel.h"
#include "platform/rooted_folder.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Whether both name the same folder, as written or with links resolved.
bool _sameFolder(const QString &a, const QString &b)
{
    if (samePath(a, b)) {
        return true;
    }
    const QString realA = QFileInfo(a).canonicalFilePath();
    return !realA.isEmpty() && realA == QFileInfo(b).canonicalFilePath();
}

} // namespace

QStringList DataRemoval::layoutNames()
{
    return {DataFolder::settingsFile,
            QString(DataFolder::settingsFile) + u".bak"_s,
            DataFolder::hubSeenFile,
            u"models-record.json"_s,
            DataFolder::chats,
            DataFolder::models,
            DataFolder::runtime,
            DataFolder::training,
            InstanceChannel::socketName};
}

bool DataRemoval::amongTheUsersFolders()
{
    const QString base = parentPath(QDir::cleanPath(AppPaths::root()));
    try {
        return _sameFolder(base, AppPaths::homeDirectory());
    } catch (const StateError &) {
        // No home folder: the data lie where XDG_DATA_HOME says, in no home.
        return false;
    }
}

int DataRemoval::removeInstalledFiles(const QStringList &files)
{
    if (files.isEmpty()) {
        return 0;
    }
    // installedFolders(): <prefix>/share/halvetor, then <prefix>/bin.
    const QStringList folders = AppPaths::installedFolders();
    const QString own = folders.first();
    const QString prefix = QDir::cleanPath(folders.last() + u"/.."_s);
    const Result<RootedFolder> opened = RootedFolder::open(prefix);
    if (!opened) {
        qWarning().noquote() << u"The installed files are not removed:"_s << opened.error();
        return 0;
    }
    const RootedFolder &folder = opened.value();
    int removed = 0;
    for (const QString &path : files) {
        const QString rel = QDir(prefix).relativeFilePath(path);
        if (!QDir::isAbsolutePath(path) || !isPlainRelativePath(rel)) {
            continue;
        }
        const Result<RootedFolder::EntryKind> kind = folder.kindOf(rel);
        const bool ownFolder = samePath(path, own);
        Result<void> outcome;
        if (kind && *kind == RootedFolder::EntryKind::folder && ownFolder) {
            outcome = folder.removeTree(rel);
        } else if (kind && *kind == RootedFolder::EntryKind::file && !ownFolder) {
            outcome = folder.remove(rel);
        } else {
            continue;
        }
        if (outcome) {
            ++removed;
        } else {
            qWarning().noquote() << u"Left in place:"_s << outcome.error();
        }
    }
    return removed;
}

} // namespace hv
