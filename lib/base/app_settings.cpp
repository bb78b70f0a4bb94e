#include "base/app_settings.h"

#include "base/app_paths.h"
#include "core/atomic_file.h"
#include "core/detached.h"
#include "core/errors.h"
#include "platform/credential_store.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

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

// Whether the JSON string text[at, end) names the key's entry, escapes decoded.
bool _namesKeyEntry(const QByteArray &text, qsizetype at, qsizetype end)
{
    static const QByteArray plain = QByteArray("\"") + AppSettings::credentialEntry.data() + '"';
    const QByteArrayView name = QByteArrayView(text).sliced(at, end - at);
    if (!name.contains('\\')) {
        return name == plain;
    }
    const std::optional<Json> decoded = json::parse(name);
    return decoded && decoded->is_string()
           && decoded->get_ref<const std::string &>() == AppSettings::credentialEntry.data();
}

// The text of a file that failed to read, with the value of every "remoteApiKey" member that is
// a string emptied, at any depth and whatever the file's shape, so that its backup never keeps
// the key in the clear. Works on the raw text in one pass, so that a damaged or deeply nested file
// is otherwise copied byte for byte: any string followed by a colon counts as a member's name.
QByteArray _withoutKeyText(const QByteArray &text)
{
    QByteArray cleared;
    cleared.reserve(text.size());
    qsizetype copied = 0; // text before this is in `cleared`
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype quote = text.indexOf('"', i);
        if (quote < 0) {
            break;
        }
        const qsizetype end = json::stringEnd(text, quote);
        i = end;
        if (!_namesKeyEntry(text, quote, end)) {
            continue;
        }
        qsizetype value = _skipSpace(text, end);
        if (value >= text.size() || text[value] != ':') {
            continue;
        }
        value = _skipSpace(text, value + 1);
        if (value < text.size() && text[value] == '"') {
            cleared.append(text.constData() + copied, value - copied);
            cleared.append("\"\"");
            copied = json::stringEnd(text, value);
            i = copied;
        }
    }
    cleared.append(text.constData() + copied, text.size() - copied);
    return cleared;
}

// The copy to keep of a file that failed to read, made off the event loop's thread.
struct Backup
{
    std::optional<QByteArray> text; // nothing to keep when empty and no error
    QString error;                  // the file could not be read: it must not be replaced
};

Backup _prepareBackup(const QString &file)
{
    if (!QFileInfo::exists(file)) {
        return {};
    }
    if (QFileInfo(file).size() > _fileCap) {
        // Far beyond anything this program writes, and too big to clear of the key: not kept.
        qWarning().noquote() << u"settings: the unreadable file is too large to keep a copy of:"_s
                             << file;
        return {};
    }
    const Result<QByteArray> old = readFileBytes(file, _fileCap);
    if (!old) {
        return {std::nullopt, old.error()};
    }
    return {_withoutKeyText(*old), QString()};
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
    // The settings whose key a late read of the store fills in; null once they are gone.
    AppSettings *owner = nullptr;
    QString file; // empty: AppPaths::settingsFile() at the time of the save
    // Finishes when the store has answered the last turn (a read or a save's key); each turn
    // waits for the one before.
    QFuture<void> lastKeyWrite = QtFuture::makeReadyFuture();
    quint64 keyTurns = 0; // how many saves have queued a turn
    // The first readKey() call's read, which every later call awaits; unset until that call.
    std::optional<QFuture<void>> keyRead;
    // The file on disk failed to read: copy it aside before replacing it.
    bool backupPending = false;
    // That copy, prepared as the file was read.
    Backup backup;
    // The key the store holds as far as we know, or was last asked to hold; unset while the
    // store has not been read.
    std::optional<QString> offered;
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
    _disk->owner = this;
    _disk->file = std::move(file);
}

AppSettings::~AppSettings()
{
    // A key turn still waiting outlives these settings, but not their store.
    if (_disk) {
        _disk->store = nullptr;
        _disk->owner = nullptr;
    }
}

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
    if (disk.backupPending) {
        // Clearing the key of a large damaged file takes a while: not on the event loop.
        QFuture<Backup> preparing = QtConcurrent::run(&_prepareBackup, disk.file);
        disk.backup = co_await preparing;
    }

    if (fileKey && !fileKey->isEmpty()) {
        // The save hands the key to the store and rewrites the file without it, also when the
        // store refuses: the key then lives in memory until the program closes, as the notice
        // says, and never stays in the file.
        settings->remoteApiKey = *fileKey;
        disk.offered = *fileKey;
        disk.offerPending = true;
        // The file's key is the one to keep: the store is not read for another.
        disk.keyRead = QtFuture::makeReadyFuture();
        try {
            co_await settings->save();
        } catch (const std::exception &error) {
            qWarning() << "settings: the key could not be removed from the file:" << error.what();
        }
        co_await settings->settled();
    }
    co_return settings;
}

QCoro::Task<void> AppSettings::readKey()
{
    const std::shared_ptr<Disk> disk = _disk;
    if (!disk->keyRead) {
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        disk->keyRead = done->future();
        // A turn among the saves' turns: what a save queued before it lands first and is read
        // back; what a later save offers is compared with what was read.
        QPromise<void> turn;
        turn.start();
        const QFuture<void> previous = std::exchange(disk->lastKeyWrite, turn.future());
        runDetached(_readKeyTurn(disk, previous, std::move(turn), done, remoteApiKey),
                    u"settings: the key was not read:"_s);
    }
    const QFuture<void> reading = *disk->keyRead;
    co_await reading;
}

bool AppSettings::keyReadEnded() const
{
    return _disk->keyRead && _disk->keyRead->isFinished();
}

QCoro::Task<void> AppSettings::_readKeyTurn(std::shared_ptr<Disk> disk,
                                            QFuture<void> previous,
                                            QPromise<void> turn,
                                            std::shared_ptr<QPromise<void>> done,
                                            QString keyBefore)
{
    const auto endTurn = qScopeGuard([&turn, &done] {
        turn.finish();
        done->finish();
    });
    co_await previous;
    if (!disk->store) {
        co_return;
    }
    const QString entry = credentialEntry;
    const CredentialOutcome stored = co_await disk->store->read(entry);
    if (!stored.ok()) {
        // Whatever the store holds stays there: an empty key is not pushed over it.
        disk->notice = _notice();
        co_return;
    }
    disk->offered = stored.value().value_or(QString());
    disk->notice.clear();
    // A key set in memory while the store was read is the user's and stays.
    if (disk->owner && disk->owner->remoteApiKey == keyBefore) {
        disk->owner->remoteApiKey = *disk->offered;
    }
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
    // The file first, before the task first waits: a save lands even when the event loop ends
    // right after the call, and no write of the file ever waits on the credential store.
    _writeFile(*disk, snapshot.object);
    if (disk->store) {
        ++disk->keyTurns;
        runDetached(_offerKey(disk, std::move(snapshot.key)),
                    u"settings: the key was not stored:"_s);
    }
    co_return;
}

void AppSettings::_writeFile(Disk &disk, const Json &object)
{
    if (disk.backupPending) {
        _backUp(disk);
        disk.backupPending = false;
    }
    if (const Result<void> written = writeFileAtomic(disk.file, json::dump(object, 2)); !written) {
        throw FileSystemError::fromText(written.error());
    }
}

QCoro::Task<void> AppSettings::_offerKey(std::shared_ptr<Disk> disk, QString key)
{
    // The store's operations run one after another in the order of the saves, so the last
    // save's key is what the store keeps.
    QPromise<void> turn;
    turn.start();
    const QFuture<void> previous = std::exchange(disk->lastKeyWrite, turn.future());
    const auto endTurn = qScopeGuard([&turn] { turn.finish(); });
    co_await previous;

    if (!disk->store) {
        co_return;
    }
    if (disk->offered ? key == *disk->offered && !disk->offerPending : key.isEmpty()) {
        // Nothing new to store; or the store was not read and no key was given, and what it
        // holds stays.
        co_return;
    }
    const QString entry = credentialEntry;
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

void AppSettings::_backUp(Disk &disk)
{
    if (!disk.backup.error.isEmpty()) {
        throw FileSystemError::fromText(disk.backup.error);
    }
    if (!disk.backup.text) {
        return;
    }
    if (const Result<void> copied = writeFileAtomic(disk.file + u".bak"_s, *disk.backup.text);
        !copied) {
        throw FileSystemError::fromText(copied.error());
    }
    disk.backup = {};
}

QCoro::Task<void> AppSettings::settled()
{
    const std::shared_ptr<Disk> disk = _disk;
    // A save made while this waits queues one more turn: wait until no turn is left.
    for (;;) {
        const quint64 turns = disk->keyTurns;
        const QFuture<void> last = disk->lastKeyWrite;
        co_await last;
        if (disk->keyTurns == turns) {
            co_return;
        }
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
