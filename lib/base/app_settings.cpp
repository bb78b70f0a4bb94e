#include "base/app_settings.h"

#include "base/app_paths.h"
#include "core/atomic_file.h"
#include "core/errors.h"
#include "platform/credential_store.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QScopeGuard>

#include <QCoro/QCoroFuture>

#include <stdexcept>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Far above any real settings file; a bigger file is treated as unreadable.
constexpr qint64 _fileCap = 32 * 1024 * 1024;

QString _notice()
{
    return u"Хранилище ключей недоступно: ключ сервера хранится только до закрытия программы."_s;
}

QString _keyText(const std::string &key)
{
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

qsizetype _skipSpace(const QByteArray &text, qsizetype at)
{
    while (at < text.size()
           && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
        ++at;
    }
    return at;
}

// The text of a file that failed to read, with the value of each top-level "remoteApiKey" that
// is a string emptied, so that its backup does not keep the key in the clear. Works on the raw
// text, so that a damaged or deeply nested file is otherwise copied byte for byte.
QByteArray _withoutKeyText(QByteArray text)
{
    static const QByteArray keyName = QByteArray("\"") + AppSettings::credentialEntry.data() + '"';
    qsizetype depth = 0;
    bool topIsObject = false;
    bool atKey = false; // inside the top-level object where a key may start
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            const qsizetype end = json::stringEnd(text, i);
            const bool isKeyName = depth == 1 && topIsObject && atKey
                                   && QByteArrayView(text).sliced(i, end - i) == keyName;
            atKey = false;
            i = end;
            if (!isKeyName) {
                continue;
            }
            qsizetype value = _skipSpace(text, end);
            if (value >= text.size() || text[value] != ':') {
                continue;
            }
            value = _skipSpace(text, value + 1);
            if (value < text.size() && text[value] == '"') {
                text.replace(value, json::stringEnd(text, value) - value, "\"\"");
                i = value + 2;
            }
            continue;
        }
        if (c == '{' || c == '[') {
            if (depth == 0) {
                topIsObject = c == '{';
            }
            ++depth;
            atKey = depth == 1 && topIsObject;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            atKey = topIsObject;
        }
        ++i;
    }
    return text;
}

// Whether arrays and objects in `value` nest deeper than `limit` levels, counted without
// recursion (copying or writing a deeper value would recurse once per level).
bool _nestsDeeper(const Json &value, int limit)
{
    std::vector<std::pair<const Json *, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) {
            continue;
        }
        if (depth > limit) {
            return true;
        }
        for (const Json &child : *node) {
            pending.emplace_back(&child, depth + 1);
        }
    }
    return false;
}

} // namespace

struct AppSettings::Disk
{
    CredentialStore *store = nullptr;
    QString file; // empty: AppPaths::settingsFile() at the time of the save
    // Finishes when the last save asked for has finished; each save waits for the one before.
    QFuture<void> lastWrite = QtFuture::makeReadyFuture();
    // The file on disk failed to read: copy it aside before replacing it.
    bool backupPending = false;
    // The key the store holds as far as we know, or was last asked to hold.
    QString offered;
    // The store has not accepted `offered`: every save asks it again. Meanwhile the key lives
    // in memory only.
    bool offerPending = false;
    QString notice;
};

struct AppSettings::Snapshot
{
    Json object; // the file's content without the key
    QString key;
};

EditorSession EditorSession::fromJson(const Json &object)
{
    EditorSession session;
    if (!object.is_object()) {
        return session;
    }
    if (const auto tabs = object.find("tabs"); tabs != object.end() && tabs->is_array()) {
        for (const Json &tab : *tabs) {
            if (tab.is_string() && !tab.get_ref<const std::string &>().empty()) {
                session.tabs.append(json::text(tab));
            }
        }
    }
    if (const auto active = object.find("active"); active != object.end() && active->is_string()) {
        session.active = json::text(*active);
    }
    if (json::textOr(object, "center") == u"editor") {
        session.center = u"editor"_s;
    }
    if (const auto splits = object.find("splits");
        splits != object.end() && splits->is_object() && !_nestsDeeper(*splits, maxSplitsDepth)) {
        session.splits = *splits;
    }
    return session;
}

Json EditorSession::toJson() const
{
    Json object = Json::object();
    object["tabs"] = json::from(tabs);
    object["active"] = json::fromOptional(active);
    object["center"] = json::from(center);
    if (splits) {
        object["splits"] = *splits;
    }
    return object;
}

AppSettings::AppSettings()
    : _disk(std::make_shared<Disk>())
{}

AppSettings::AppSettings(CredentialStore &store, QString file)
    : _disk(std::make_shared<Disk>())
{
    _disk->store = &store;
    _disk->file = std::move(file);
}

AppSettings::~AppSettings() = default;

QCoro::Task<std::unique_ptr<AppSettings>> AppSettings::load(CredentialStore &store)
{
    return _load(&store, AppPaths::settingsFile());
}

QCoro::Task<std::unique_ptr<AppSettings>> AppSettings::load(CredentialStore &store, QString file)
{
    return _load(&store, std::move(file));
}

QCoro::Task<std::unique_ptr<AppSettings>> AppSettings::_load(CredentialStore *store, QString file)
{
    auto settings = std::make_unique<AppSettings>(*store, std::move(file));
    const std::optional<QString> fileKey = settings->_readFile();
    Disk &disk = *settings->_disk;
    const QString entry = credentialEntry;

    if (fileKey && !fileKey->isEmpty()) {
        // The save hands the key to the store and rewrites the file without it, also when the
        // store refuses: the key then lives in memory until the program closes, as the notice
        // says, and never stays in the file.
        settings->remoteApiKey = *fileKey;
        disk.offered = *fileKey;
        disk.offerPending = true;
        try {
            co_await settings->save();
        } catch (const std::exception &error) {
            qWarning() << "settings: the key could not be removed from the file:" << error.what();
        }
        co_return settings;
    }

    const CredentialOutcome stored = co_await store->read(entry);
    if (stored.ok()) {
        settings->remoteApiKey = stored.value().value_or(QString());
        disk.offered = settings->remoteApiKey;
    } else {
        // Whatever the store holds stays there: an empty key is not pushed over it.
        disk.notice = _notice();
    }
    co_return settings;
}

std::optional<QString> AppSettings::_readFile()
{
    const QString path = _disk->file;
    if (!QFileInfo::exists(path)) {
        return std::nullopt;
    }
    AppSettings parsed;
    std::optional<QString> key;
    bool layoutDropped = false;
    try {
        const Result<QByteArray> bytes = readFileBytes(path, _fileCap + 1);
        if (!bytes || bytes->size() > _fileCap) {
            throw FileSystemError(u"Cannot read file"_s, path, u"unreadable or too large"_s);
        }
        const std::optional<Json> value = json::parse(*bytes);
        if (!value || !value->is_object()) {
            throw FileSystemError(u"Cannot read file"_s, path, u"not a JSON object"_s);
        }
        const Json &root = *value;

        if (const auto stored = root.find("sessions"); stored != root.end() && stored->is_object()) {
            for (const auto &[name, session] : stored->items()) {
                if (!session.is_object()) {
                    continue;
                }
                auto read = std::make_unique<EditorSession>(EditorSession::fromJson(session));
                const auto splits = session.find("splits");
                if (!read->splits && splits != session.end() && splits->is_object()) {
                    // A layout nested beyond reason is damage: it is dropped, and the file is
                    // kept aside before the next save replaces it.
                    layoutDropped = true;
                }
                parsed.sessions.emplace_back(_keyText(name), std::move(read));
            }
        }
        parsed.selectedId = json::textOrNull(root, "selectedId");
        parsed.projectRoot = json::textOrNull(root, "projectRoot");
        if (const Json *recentList = json::arrayOrNull(root, "recents")) {
            for (const Json &recent : *recentList) {
                if (!recent.is_string()) {
                    throw json::TypeError("recents");
                }
                parsed.recents.append(json::text(recent));
            }
        }
        if (const Json *offers = json::arrayOrNull(root, "imported")) {
            for (const Json &offer : *offers) {
                if (!offer.is_object()) {
                    throw json::TypeError("imported");
                }
                parsed.imported.append(ModelOffer::fromJson(offer));
            }
        }
        parsed.projectsOpen = json::boolOrNull(root, "projectsOpen").value_or(true);
        parsed.modelsOpen = json::boolOrNull(root, "modelsOpen").value_or(true);
        parsed.theme = json::textOrNull(root, "theme").value_or(u"dark"_s);
        parsed.inferenceMode = json::textOrNull(root, "inferenceMode").value_or(QString())
                                       == u"remote"_s
                                   ? u"remote"_s
                                   : u"local"_s;
        parsed.remoteUrl = json::textOrNull(root, "remoteUrl").value_or(QString());
        parsed.remoteModel = json::textOrNull(root, "remoteModel").value_or(QString());
        parsed.modelsDir = json::textOrNull(root, "modelsDir").value_or(QString());
        key = json::textOrNull(root, "remoteApiKey");
    } catch (const std::exception &error) {
        qWarning() << "settings: unreadable file, using the defaults:" << error.what();
        _disk->backupPending = true;
        return std::nullopt;
    }
    _disk->backupPending = layoutDropped;

    selectedId = std::move(parsed.selectedId);
    projectRoot = std::move(parsed.projectRoot);
    recents = std::move(parsed.recents);
    imported = std::move(parsed.imported);
    projectsOpen = parsed.projectsOpen;
    modelsOpen = parsed.modelsOpen;
    theme = std::move(parsed.theme);
    inferenceMode = std::move(parsed.inferenceMode);
    remoteUrl = std::move(parsed.remoteUrl);
    remoteModel = std::move(parsed.remoteModel);
    modelsDir = std::move(parsed.modelsDir);
    sessions = std::move(parsed.sessions);
    return key;
}

Json AppSettings::_toJson() const
{
    Json offers = Json::array();
    for (const ModelOffer &offer : imported) {
        offers.push_back(offer.toJson());
    }
    Json sessionObjects = Json::object();
    for (const auto &[path, session] : sessions) {
        sessionObjects[path.toStdString()] = session->toJson();
    }
    Json object = Json::object();
    object["selectedId"] = json::fromOptional(selectedId);
    object["projectRoot"] = json::fromOptional(projectRoot);
    object["recents"] = json::from(recents);
    object["imported"] = std::move(offers);
    object["projectsOpen"] = projectsOpen;
    object["modelsOpen"] = modelsOpen;
    object["theme"] = json::from(theme);
    object["inferenceMode"] = json::from(inferenceMode);
    object["remoteUrl"] = json::from(remoteUrl);
    object["remoteModel"] = json::from(remoteModel);
    object["modelsDir"] = json::from(modelsDir);
    object["sessions"] = std::move(sessionObjects);
    return object;
}

QCoro::Task<void> AppSettings::save()
{
    if (_disk->file.isEmpty()) {
        _disk->file = AppPaths::settingsFile();
    }
    return _save(_disk, Snapshot{_toJson(), remoteApiKey});
}

QCoro::Task<void> AppSettings::_save(std::shared_ptr<Disk> disk, Snapshot snapshot)
{
    QPromise<void> turn;
    turn.start();
    const QFuture<void> previous = std::exchange(disk->lastWrite, turn.future());
    co_await previous;
    const auto endTurn = qScopeGuard([&turn] { turn.finish(); });

    const QString entry = credentialEntry;
    const QString &key = snapshot.key;
    if (disk->store && (key != disk->offered || disk->offerPending)) {
        CredentialOutcome outcome(std::nullopt);
        if (key.isEmpty()) {
            outcome = co_await disk->store->remove(entry);
        } else {
            outcome = co_await disk->store->write(entry, key);
        }
        disk->offered = key;
        disk->offerPending = !outcome.ok();
        disk->notice = outcome.ok() ? QString() : _notice();
    }

    if (disk->backupPending) {
        if (QFileInfo::exists(disk->file)) {
            const QString backup = disk->file + u".bak"_s;
            if (QFileInfo(disk->file).size() > _fileCap) {
                // Far beyond anything this program writes: copied as it is.
                QFile::remove(backup);
                QFile source(disk->file);
                if (!source.copy(backup)) {
                    throw FileSystemError(u"Cannot copy file"_s, disk->file, source.errorString());
                }
            } else {
                const Result<QByteArray> old = readFileBytes(disk->file, _fileCap);
                if (!old) {
                    throw FileSystemError::fromText(old.error());
                }
                if (const Result<void> copied = writeFileAtomic(backup, _withoutKeyText(*old));
                    !copied) {
                    throw FileSystemError::fromText(copied.error());
                }
            }
        }
        disk->backupPending = false;
    }
    if (const Result<void> written = writeFileAtomic(disk->file, json::dump(snapshot.object, 2));
        !written) {
        throw FileSystemError::fromText(written.error());
    }
}

QString AppSettings::credentialNotice() const
{
    return _disk->notice;
}

QString AppSettings::file() const
{
    return _disk->file;
}

EditorSession &AppSettings::sessionFor(const QString &projectPath)
{
    for (auto &[path, session] : sessions) {
        if (path == projectPath) {
            return *session;
        }
    }
    return *sessions.emplace_back(projectPath, std::make_unique<EditorSession>()).second;
}

} // namespace hv
