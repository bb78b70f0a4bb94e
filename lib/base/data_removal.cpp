#include "base/data_removal.h"

#include "base/app_paths.h"
#include "base/models_record.h"
#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/paths.h"
#include "platform/instance_channel.h"
#include "platform/rooted_folder.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cstring>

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

// The cap of the record a removal leaves for the next start.
constexpr qint64 _recordCap = 1024 * 1024;

QByteArray _recordText(const QString &state, const QStringList &folders, const QString &told)
{
    Json record = Json::object();
    record["state"] = state.toStdString();
    Json list = Json::array();
    for (const QString &folder : folders) {
        list.push_back(folder.toStdString());
    }
    record["folders"] = list;
    record["told"] = told.toStdString();
    return json::dump(record, 2);
}

void _writeRecord(const QByteArray &text)
{
    const QString path = DataRemoval::recordPath();
    if (path.isEmpty()) {
        return;
    }
    QDir().mkpath(parentPath(path));
    if (const Result<void> written = writeFileAtomic(path, text); !written) {
        qWarning().noquote() << u"The removal is not recorded:"_s << written.error();
    }
}

// Whether something is still at `path`: a file, a link, or a folder that is not empty.
bool _holdsSomething(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return false;
    }
    if (info.isDir() && !info.isSymLink()) {
        return !QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                                   | QDir::NoDotAndDotDot);
    }
    return true;
}

// The path as written (made absolute and clean) and with its links resolved, when that differs.
QStringList _pathFormsOf(const QString &path)
{
    QStringList forms{QDir::cleanPath(QFileInfo(path).absoluteFilePath())};
    if (const QString canonical = QFileInfo(path).canonicalFilePath();
        !canonical.isEmpty() && !forms.contains(canonical)) {
        forms.append(canonical);
    }
    return forms;
}

// Whether removing the folder would take the file system's root or the user's home with it.
bool _holdsHome(const QString &folder, const QStringList &homeForms)
{
    for (const QString &form : _pathFormsOf(folder)) {
        if (form == u"/"_s) {
            return true;
        }
        for (const QString &home : homeForms) {
            if (isWithin(home, form)) {
                return true;
            }
        }
    }
    return false;
}

void _removeQuietly(const QString &path, RemovalLeftovers &left)
{
    if (const Result<void> removed = removeTreeNoFollow(path, &left); !removed) {
        qWarning().noquote() << u"Left in place while removing the data:"_s << removed.error();
    }
}

// One entry that stays for a reason the removal walk does not give.
void _noteLeft(RemovalLeftovers &left, const QString &path, int error)
{
    left.append(RemovalLeftover{path, RemovalLeftover::Cause::failed, error});
}

// The entries of the data layout in `folder` (a link there followed, to where the data lie),
// nothing below them reached through a link, with the leftovers of interrupted writes of its
// files; then the folder itself when that left it empty and it holds no home.
void _wipeLayout(const QString &folder, const QStringList &homeForms, RemovalLeftovers &left)
{
    const Result<RootedFolder> opened = RootedFolder::open(folder);
    if (!opened) {
        qWarning().noquote() << u"Not removed:"_s << opened.error();
        _noteLeft(left, folder, EACCES);
        return;
    }
    const RootedFolder &data = opened.value();
    for (const QString &name : DataRemoval::layoutNames()) {
        if (const Result<void> removed = data.removeTree(name, &left); !removed) {
            qWarning().noquote() << u"Left in place while removing the data:"_s << removed.error();
        }
        removeWriteLeftovers(folder + u'/' + name, std::chrono::seconds(0));
    }
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (!real.isEmpty() && !_holdsHome(real, homeForms)
        && QDir(real).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                              | QDir::NoDotAndDotDot)) {
        QDir().rmdir(real);
    }
}

// One folder of the wipe list. `root` is the data root in force; `amongTheUsers` says that the
// data folders lie among the user's own folders. `ownEntries` are what the system put into a
// folder of the user's and still is as it made it.
void _wipe(const WipeEntry &entry,
           const QString &root,
           bool amongTheUsers,
           const QStringList &homeForms,
           const QList<ModelsRecord::Entry> &ownEntries,
           RemovalLeftovers &left)
{
    const QString folder = QDir::cleanPath(QFileInfo(entry.path).absoluteFilePath());
    const QFileInfo info(folder);
    if (entry.kind == WipeKind::ownFolder && info.isSymLink()) {
        // The name is the program's, what it leads to is not: the data root in force has its
        // data there, and only those go; then the link itself.
        if (samePath(folder, root) && info.isDir()) {
            _wipeLayout(folder, homeForms, left);
        }
        if (!QFile::remove(folder)) {
            qWarning().noquote() << u"Link not removed:"_s << folder;
            _noteLeft(left, folder, EACCES);
        }
        return;
    }
    if (entry.kind == WipeKind::ownFolder && amongTheUsers) {
        // A folder of the user's may bear the program's name here.
        if (info.isDir()) {
            _wipeLayout(folder, homeForms, left);
        }
        return;
    }
    const bool holdsHome = _holdsHome(folder, homeForms);
    if (entry.kind == WipeKind::ownFolder) {
        if (holdsHome) {
            qWarning().noquote() << u"Not removed, it holds the home folder:"_s << folder;
        } else if (info.isDir()) {
            if (const Result<void> removed = removeTreeNoFollow(folder, &left); !removed) {
                qWarning().noquote() << u"Not wholly removed:"_s << removed.error();
            }
        }
        return;
    }
    // Deepest first: a folder the system made to hold its entries goes once they are gone and
    // nothing of the user's is left in it.
    for (const ModelsRecord::Entry &own : ownEntries) {
        const QString clean = QDir::cleanPath(own.path);
        if (clean == folder || !isWithin(clean, folder)) {
            continue;
        }
        if (own.kind == ModelsRecord::Kind::whole) {
            _removeQuietly(clean, left);
        } else {
            QDir().rmdir(clean);
        }
    }
    // The user's own files stay, and with them the folder.
    if (!holdsHome && QFileInfo(folder).isDir()
        && QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                                | QDir::NoDotAndDotDot)) {
        QDir().rmdir(folder);
    }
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

QString DataRemoval::leftoverText(const RemovalLeftovers &leftovers)
{
    if (leftovers.isEmpty()) {
        return {};
    }
    QString text = u"Удалено не всё. На диске осталось:"_s;
    for (const RemovalLeftover &left : leftovers) {
        switch (left.cause) {
        case RemovalLeftover::Cause::mountPoint:
            text += u"\n• "_s + left.path
                    + u" — это точка монтирования (подключённая папка или другой диск): программа "
                      u"не удаляет ничего внутри неё, чтобы не стереть чужие файлы."_s;
            break;
        case RemovalLeftover::Cause::tooDeep:
            text += u"\n• "_s + left.path
                    + u" — вложенность папок глубже, чем программа проходит при удалении."_s;
            break;
        case RemovalLeftover::Cause::failed:
            text += u"\n• "_s + left.path + u" — система не дала удалить: "_s
                    + QString::fromLocal8Bit(std::strerror(left.error)) + u"."_s;
            break;
        case RemovalLeftover::Cause::more:
            text += u"\n• и ещё "_s + QString::number(left.count) + u" — по тем же причинам."_s;
            break;
        }
    }
    text += u"\nУдалите оставшееся вручную, если оно вам не нужно."_s;
    return text;
}

QString DataRemoval::keyLeftText()
{
    return u"Ключ удалённого сервера остался в системном хранилище ключей: оно было недоступно. "
           u"Удалите запись «remoteApiKey» программы HALVETOR в хранилище ключей вручную."_s;
}

QString DataRemoval::recordPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        try {
            state = AppPaths::homeDirectory() + u"/.local/state"_s;
        } catch (const StateError &) {
            return {};
        }
    }
    return QDir::cleanPath(state) + u"/halvetor-removal.json"_s;
}

void DataRemoval::beginRecord(const QStringList &folders)
{
    _writeRecord(_recordText(u"running"_s, folders, QString()));
}

void DataRemoval::endRecord(const QString &told)
{
    if (!told.isEmpty()) {
        _writeRecord(_recordText(u"ended"_s, {}, told));
        return;
    }
    const QString path = recordPath();
    if (!path.isEmpty() && QFileInfo(path).isFile() && !QFile::remove(path)) {
        qWarning().noquote() << u"The record of the removal stays:"_s << path;
    }
}

QString DataRemoval::takeEarlierRemovalNotice()
{
    const QString path = recordPath();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return {};
    }
    const Result<QByteArray> bytes = readFileBytes(path, _recordCap);
    if (!QFile::remove(path)) {
        qWarning().noquote() << u"The record of the removal stays:"_s << path;
    }
    const std::optional<Json> record = bytes ? json::parse(*bytes) : std::nullopt;
    if (!record || !record->is_object()) {
        return {};
    }
    try {
        return _earlierNotice(*record);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"The record of the removal is unreadable:"_s << error.what();
        return {};
    }
}

QString DataRemoval::_earlierNotice(const Json &record)
{
    const QString state = json::textOrNull(record, "state").value_or(QString());
    if (state != u"running"_s) {
        return json::textOrNull(record, "told").value_or(QString());
    }
    QStringList left;
    if (const Json *folders = json::arrayOrNull(record, "folders")) {
        for (const Json &folder : *folders) {
            if (folder.is_string() && _holdsSomething(json::text(folder))) {
                left.append(json::text(folder));
            }
        }
    }
    if (left.isEmpty()) {
        return {};
    }
    return u"Удаление данных в прошлый раз прервалось, не закончившись. Осталось: "_s
           + left.join(u", "_s) + u". Удалите оставшееся вручную или запустите удаление снова."_s;
}

QStringList DataRemoval::pathForms(const QString &path)
{
    return _pathFormsOf(path);
}

void DataRemoval::wipeFolders(const QList<WipeEntry> &folders,
                              const QString &root,
                              bool amongTheUsers,
                              const QStringList &homeForms,
                              RemovalLeftovers &left)
{
    // Read before anything goes: the record of what the system put into a folder of the
    // user's lives in the data root.
    QHash<QString, QList<ModelsRecord::Entry>> ownEntries;
    for (const WipeEntry &entry : folders) {
        if (entry.kind == WipeKind::userFolder) {
            ownEntries.insert(entry.path, ModelsRecord::ownEntries(entry.path));
        }
    }
    for (const WipeEntry &entry : folders) {
        _wipe(entry, root, amongTheUsers, homeForms, ownEntries.value(entry.path), left);
    }
}

} // namespace hv
