/*
 * Keeps one JSON file per project with the former state of the paths a batch will change. begin()
 * writes it, finish() deletes it, and pending() reads back what a batch that never reached
 * finish() left. All three use the file path that the constructor derives from the real root. The
 * root is also stored in the record, so that pending() can refuse a file written for another one.
 */
#include "project/batch_journal.h"

#include "base/app_paths.h"
#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/paths.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr QLatin1StringView _folderName{"Batches"};
// Every entry of a batch, each file up to the workspace's own cap, base64 encoded.
constexpr qint64 _journalCap = 4LL * 1024 * 1024 * 1024;

// These names are part of the file format: _kindFromName must accept each of them, or pending()
// refuses the journal.
QString _kindName(BatchJournal::Entry::Kind kind)
{
    switch (kind) {
    case BatchJournal::Entry::Kind::file:
        return u"file"_s;
    case BatchJournal::Entry::Kind::folder:
        return u"folder"_s;
    case BatchJournal::Entry::Kind::absent:
        break;
    }
    return u"absent"_s;
}

std::optional<BatchJournal::Entry::Kind> _kindFromName(const QString &name)
{
    if (name == u"file"_s) {
        return BatchJournal::Entry::Kind::file;
    }
    if (name == u"folder"_s) {
        return BatchJournal::Entry::Kind::folder;
    }
    if (name == u"absent"_s) {
        return BatchJournal::Entry::Kind::absent;
    }
    // An unknown name is not taken for absent, which would claim that nothing stood at the path.
    return std::nullopt;
}

} // namespace

// The digest is taken from the member, as the parameter has already been moved from. The same root
// gives the same file name in a later run, which is how a journal left behind is found again.
BatchJournal::BatchJournal(QString folder, QString realRoot)
    : _realRoot(std::move(realRoot))
{
    // One journal per project folder; the name stays short whatever the folder's path.
    const QByteArray digest
        = QCryptographicHash::hash(_realRoot.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    _file = QDir::cleanPath(folder) + u'/' + QString::fromLatin1(digest) + u".json"_s;
}

std::optional<QString> BatchJournal::defaultFolder()
{
    try {
        return QDir::cleanPath(AppPaths::root() + u'/' + _folderName);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"No folder for batch journals:"_s << errorText(error);
    }
    return std::nullopt;
}

Result<void> BatchJournal::begin(const QList<Entry> &entries) const
{
    Json list = Json::array();
    for (const Entry &entry : entries) {
        Json item{{"path", json::from(entry.path)}, {"kind", json::from(_kindName(entry.kind))}};
        // Base64 lets arbitrary bytes live in a JSON string. An empty file still gets a "bytes"
        // key with an empty text, because pending() rejects a file entry without the key.
        if (entry.kind == Entry::Kind::file) {
            item["bytes"] = entry.bytes.toBase64().toStdString();
        }
        list.push_back(std::move(item));
    }
    const Json record{{"project", json::from(_realRoot)}, {"entries", std::move(list)}};
    if (!QDir().mkpath(parentPath(_file))) {
        return Result<void>::failure(u"Не удалось создать папку журнала "_s + parentPath(_file));
    }
    return writeFileAtomic(_file, json::dump(record));
}

Result<void> BatchJournal::finish() const
{
    // exists() follows links and is false for a link whose target is gone; the second test catches
    // that one, so that the link itself is removed too.
    if (!QFile::exists(_file) && !QFileInfo(_file).isSymLink()) {
        return {};
    }
    QFile file(_file);
    if (!file.remove()) {
        return Result<void>::failure(u"Не удалось удалить журнал "_s + _file + u": "_s
                                     + file.errorString());
    }
    return {};
}

Result<std::optional<QList<BatchJournal::Entry>>> BatchJournal::pending() const
{
    using Pending = Result<std::optional<QList<Entry>>>;
    if (!QFileInfo(_file).isFile()) {
        // Success with an empty optional means no journal, which callers must tell apart from a
        // failure.
        return std::optional<QList<Entry>>();
    }
    const Result<QByteArray> bytes = readFileBytes(_file, _journalCap);
    if (!bytes) {
        return Pending::failure(bytes.error());
    }
    const std::optional<Json> record = json::parse(*bytes);
    const Json *items = record && record->is_object() ? json::arrayOrNull(*record, "entries")
                                                      : nullptr;
    // `items` is tested first: only when it is set is `record` known to hold an object that can be
    // asked for its project.
    if (!items || json::textOr(*record, "project") != _realRoot) {
        return Pending::failure(u"Журнал "_s + _file + u" не читается."_s);
    }
    QList<Entry> entries;
    try {
        for (const Json &item : *items) {
            const std::optional<QString> path = json::textOrNull(item, "path");
            const std::optional<Entry::Kind> kind = _kindFromName(json::textOr(item, "kind"));
            const std::optional<QString> encoded = json::textOrNull(item, "bytes");
            // One bad entry refuses the whole journal, since a shortened list would put back only
            // part of the project.
            if (!path || !kind || (*kind == Entry::Kind::file && !encoded)) {
                return Pending::failure(u"Журнал "_s + _file + u" не читается."_s);
            }
            Entry entry{*path, *kind, {}};
            if (encoded) {
                entry.bytes = QByteArray::fromBase64(encoded->toLatin1());
            }
            // Appending keeps the order in which the batch reached the paths, which undoing in
            // reverse relies on.
            entries.append(std::move(entry));
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Batch journal not read:"_s << _file << errorText(error);
        return Pending::failure(u"Журнал "_s + _file + u" не читается."_s);
    }
    return std::optional<QList<Entry>>(std::move(entries));
}

} // namespace hv
