/*
 * Keeps, for each custom models folder, a JSON list of entries with their file-system identity,
 * and decides from it what may be replaced or removed. Nothing is held in memory between calls:
 * each query loads the record anew, and `note` loads it, changes one folder's list and writes the
 * whole file back. An entry counts only while the identity on disk still matches the noted one, so
 * `note` has to run after the file or folder is in its final place.
 */
#include "base/models_record.h"

#include "base/app_paths.h"
#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr QLatin1StringView _recordName{"models-record.json"};
// readFileBytes stops at this many bytes and reports no error for the rest.
constexpr qint64 _maxRecordBytes = 8LL * 1024 * 1024;

// What makes an entry the one the system made: a new file or folder under the same name has
// another inode or, where inodes come back, another birth time.
struct Identity
{
    // Major number in the high 32 bits, minor in the low ones: device 8:1 becomes 8 * 2^32 + 1 =
    // 34359738369.
    quint64 device = 0;
    quint64 inode = 0;
    qint64 born = 0; // nanoseconds since the epoch; 0 where the file system keeps none
    bool folder = false;

    // A birth time of 0 on either side means unknown; device, inode and type then decide alone.
    [[nodiscard]] bool sameAs(const Identity &noted) const
    {
        return device == noted.device && inode == noted.inode && folder == noted.folder
               && (noted.born == 0 || born == 0 || born == noted.born);
    }
};

std::optional<Identity> _identity(const QString &path)
{
    struct statx info
    {};
    // AT_SYMLINK_NOFOLLOW describes a link itself, so a link put in the place of a noted file does
    // not pass for it.
    if (::statx(AT_FDCWD,
                QFile::encodeName(path).constData(),
                AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_INO | STATX_BTIME,
                &info)
        != 0) {
        return std::nullopt;
    }
    Identity identity;
    identity.device = (quint64(info.stx_dev_major) << 32) | info.stx_dev_minor;
    identity.inode = info.stx_ino;
    identity.folder = S_ISDIR(info.stx_mode);
    // The mask tells which fields the file system filled in; without the birth time bit `born`
    // stays 0.
    if ((info.stx_mask & STATX_BTIME) != 0) {
        identity.born = qint64(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec;
    }
    return identity;
}

// Works on the text only: the path becomes absolute and loses "..", doubled and trailing slashes,
// but links are not resolved. Paths are therefore compared by spelling.
QString _clean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The custom models folder in force, or nothing (the default one, or no data folder yet).
std::optional<QString> _customFolder()
{
    try {
        if (!AppPaths::usesCustomModels()) {
            return std::nullopt;
        }
        return _clean(AppPaths::models());
    } catch (const StateError &error) {
        qWarning("No models folder yet: %s", error.what());
        return std::nullopt;
    }
}

// `path` relative to `folder` when it lies strictly inside it.
std::optional<QString> _below(const QString &path, const QString &folder)
{
    // `folder` must have gone through _clean already, as both the comparison and the cut below
    // rely on its exact length.
    const QString clean = _clean(path);
    if (clean == folder || !isWithin(clean, folder)) {
        return std::nullopt;
    }
    // Drops the folder and its separator: "/data/m" has 7 characters, so "/data/m/a/b" is cut at 8
    // to "a/b". The root already ends in its slash, hence 1.
    return clean.mid(folder == u"/"_s ? 1 : folder.size() + 1);
}

QString _kindText(ModelsRecord::Kind kind)
{
    return kind == ModelsRecord::Kind::holder ? u"holder"_s : u"whole"_s;
}

struct Noted
{
    QString path; // relative to its models folder
    ModelsRecord::Kind kind = ModelsRecord::Kind::whole;
    Identity identity;
};

QString _recordFile()
{
    return AppPaths::root() + u'/' + _recordName;
}

// Every folder's entries; a file that cannot be read counts as none (nothing is then removed).
Json _load()
{
    const Result<QByteArray> bytes = readFileBytes(_recordFile(), _maxRecordBytes);
    if (!bytes) {
        return Json::object();
    }
    // Text that does not parse, or whose top level is no object, gives an empty object, so callers
    // can look up a folder without further checks.
    std::optional<Json> record = json::parse(*bytes);
    return record && record->is_object() ? *std::move(record) : Json::object();
}

QList<Noted> _entriesOf(const Json &record, const QString &folder)
{
    QList<Noted> entries;
    const auto list = record.find(folder.toStdString());
    if (list == record.end() || !list->is_array()) {
        return entries;
    }
    for (const Json &item : *list) {
        if (!item.is_object()) {
            continue;
        }
        Noted noted;
        noted.path = json::textOr(item, "path");
        // Any text but "holder", a missing one included, reads as whole; the word must stay the
        // one _kindText writes.
        noted.kind = json::textOr(item, "kind") == u"holder"_s ? ModelsRecord::Kind::holder
                                                               : ModelsRecord::Kind::whole;
        noted.identity.device = quint64(json::intOr(item, "device", 0));
        noted.identity.inode = quint64(json::intOr(item, "inode", 0));
        noted.identity.born = json::intOr(item, "born", 0);
        noted.identity.folder = json::boolOr(item, "folder", false);
        // An inode of 0 is what a missing field yields; such an entry could not be identified, so
        // it is dropped.
        if (!noted.path.isEmpty() && noted.identity.inode != 0) {
            entries.append(noted);
        }
    }
    return entries;
}

bool _stillThere(const Noted &noted, const QString &folder)
{
    const std::optional<Identity> now = _identity(folder + u'/' + noted.path);
    return now && now->sameAs(noted.identity);
}

// Replaces this folder's list and keeps the other folders' lists that came in with `record`.
void _save(Json record, const QString &folder, const QList<Noted> &entries)
{
    Json list = Json::array();
    for (const Noted &noted : entries) {
        list.push_back(Json{
            {"path", noted.path.toStdString()},
            {"kind", _kindText(noted.kind).toStdString()},
            {"folder", noted.identity.folder},
            {"device", noted.identity.device},
            {"inode", noted.identity.inode},
            {"born", noted.identity.born},
        });
    }
    record[folder.toStdString()] = std::move(list);
    if (const Result<void> written = writeFileAtomic(_recordFile(), json::dump(record, 1));
        !written) {
        qWarning().noquote() << u"The record of the models folder is not saved:"_s
                             << written.error();
    }
}

} // namespace

void ModelsRecord::note(const QString &path, Kind kind)
{
    const std::optional<QString> folder = _customFolder();
    if (!folder) {
        return;
    }
    const std::optional<QString> rel = _below(path, *folder);
    if (!rel) {
        return;
    }
    const std::optional<Identity> identity = _identity(*folder + u'/' + *rel);
    if (!identity) {
        return;
    }
    // JSON work can throw, and a failed note must not undo or stop the write it follows.
    try {
        const Json record = _load();
        QList<Noted> entries = _entriesOf(record, *folder);
        // What the user removed or replaced since is no longer the system's.
        entries.removeIf(
            [&](const Noted &noted) { return noted.path == *rel || !_stillThere(noted, *folder); });
        // The old entry of this path was dropped above, so noting a path twice leaves one entry
        // with the latest kind and identity.
        entries.append(Noted{*rel, kind, *identity});
        _save(record, *folder, entries);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"The record of the models folder is not saved:"_s
                             << errorText(error);
    }
}

void ModelsRecord::makeFolders(const QString &path)
{
    QStringList missing;
    // Collected before anything is created, since afterwards new folders look like old ones. With
    // only "/m" present, "/m/a/b" gives "/m/a", "/m/a/b", outermost first.
    for (QString at = _clean(path); !at.isEmpty() && !QFileInfo::exists(at); at = parentPath(at)) {
        missing.prepend(at);
        if (at == u"/"_s) {
            break;
        }
    }
    // The qualifier matters: a bare makeFolders would name this member and recurse. If it throws,
    // nothing is noted.
    hv::makeFolders(path);
    for (const QString &made : std::as_const(missing)) {
        note(made, Kind::holder);
    }
}

bool ModelsRecord::mayReplace(const QString &path)
{
    const std::optional<QString> folder = _customFolder();
    if (!folder) {
        return true;
    }
    const std::optional<QString> rel = _below(path, *folder);
    if (!rel) {
        // Outside the models folder the answer is yes; the models folder itself is never up for
        // replacement.
        return _clean(path) != *folder;
    }
    if (!_identity(*folder + u'/' + *rel)) {
        return true;
    }
    try {
        const QList<Noted> entries = _entriesOf(_load(), *folder);
        // The path must be noted itself: a file inside a noted folder does not inherit that
        // folder's entry.
        return std::any_of(entries.begin(), entries.end(), [&](const Noted &noted) {
            return noted.path == *rel && _stillThere(noted, *folder);
        });
    } catch (const std::exception &error) {
        qWarning().noquote() << u"The record of the models folder is unreadable:"_s
                             << errorText(error);
        // In doubt the entry is treated as the user's.
        return false;
    }
}

// Works for the folder it is given, whether or not that is the one in force.
QList<ModelsRecord::Entry> ModelsRecord::ownEntries(const QString &folder)
{
    const QString clean = _clean(folder);
    QList<Entry> own;
    try {
        for (const Noted &noted : _entriesOf(_load(), clean)) {
            if (_stillThere(noted, clean)) {
                own.append(Entry{clean + u'/' + noted.path, noted.kind});
            }
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"The record of the models folder is unreadable:"_s
                             << errorText(error);
        return {};
    }
    // More slashes means deeper, so "/m/a/b.bin" (3) comes before "/m/a" (2) and a holder is
    // reached after its contents. Ties go by descending path, which keeps the order fixed.
    std::sort(own.begin(), own.end(), [](const Entry &a, const Entry &b) {
        const qsizetype depthA = a.path.count(u'/');
        const qsizetype depthB = b.path.count(u'/');
        return depthA != depthB ? depthA > depthB : a.path > b.path;
    });
    return own;
}

QString ModelsRecord::refusal(const QString &path)
{
    const QString name = lastSegment(path);
    return u"В папке моделей уже есть «"_s + name
           + u"» не от HALVETOR. Чужие файлы HALVETOR не заменяет: переименуйте «"_s + name
           + u"» или выберите другую папку моделей."_s;
}

} // namespace hv
