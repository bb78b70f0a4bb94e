/*
 * Holds the training draft in memory and keeps it in one JSON file between runs. Setters that save
 * start a quiet-time timer; when it fires, _saveNow takes a snapshot and _writeDraftInTurn writes
 * it on a worker thread, one write after another. Until load has run, saves are merely noted in
 * _saveAfterLoad, so a stored draft is not overwritten unread. The examples also turn into chat
 * records here, and stop ends a run by changing the token it checks.
 */
#include "training/train_studio.h"

#include "base/app_paths.h"
#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/group_process.h"
#include "training/agent_folder.h"
#include "training/mlx_setup.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// A draft larger than this is not a draft the studio wrote.
constexpr qint64 maxDraftBytes = 256LL * 1024 * 1024;

// A missing key reads as empty text, but a present value of another type throws, and that includes
// null.
QString strictText(const Json &object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end()) {
        return {};
    }
    if (!it->is_string()) {
        throw json::TypeError(std::string(key));
    }
    return json::text(*it);
}

// Runs on a worker thread and touches nothing but its arguments. A failure ends in the log and not
// in an exception, so it does not reach the coroutine that waits for the write.
void _writeDraftFile(const QString &folder, const QString &file, const Json &draft)
{
    try {
        makeFolders(folder);
        const Result<void> written = writeFileAtomic(file, json::dump(draft, 2));
        if (!written) {
            qWarning("Training draft not saved: %s", qUtf8Printable(written.error()));
        }
    } catch (const std::exception &e) {
        qWarning("Training draft not saved: %s", qUtf8Printable(errorText(e)));
    } catch (...) {
        qWarning("Training draft not saved");
    }
}

// A task that is already done: _saveNow is a plain function and must return a task even when it
// writes nothing.
QCoro::Task<void> _draftUnwritten()
{
    co_return;
}

} // namespace

// The draft writes in the order they were asked for: each waits for the one before.
struct TrainStudio::DraftTurns
{
    // Finished from the start, so the first write has nothing to wait for.
    QFuture<void> last = QtFuture::makeReadyFuture();
};

// The parameters are taken by value and live in the coroutine's frame, so a write that is under
// way can outlast both its caller and the studio.
QCoro::Task<void> TrainStudio::_writeDraftInTurn(std::shared_ptr<DraftTurns> turns,
                                                 QString folder,
                                                 QString file,
                                                 Json draft)
{
    QPromise<void> turn;
    turn.start();
    // Takes its place in the queue before the first co_await, so the order of calls is the order
    // of writes. With calls A, B and C, B waits for A's future and C for B's, even when all three
    // come before A is done.
    const QFuture<void> previous = std::exchange(turns->last, turn.future());
    co_await previous;
    // Ends the turn on every way out, an exception included, so the next write can go ahead.
    // Declared after `turn`, it runs while the promise still exists.
    const auto endTurn = qScopeGuard([&turn] { turn.finish(); });
    QFuture<void> writing = QtConcurrent::run(
        [folder = std::move(folder), file = std::move(file), draft = std::move(draft)] {
            _writeDraftFile(folder, file, draft);
        });
    co_await writing;
}

TrainExample TrainExample::fromJson(const Json &object)
{
    if (!object.is_object()) {
        throw json::TypeError("example");
    }
    TrainExample example;
    // An example stored without an id gets a fresh one.
    example.id = json::textOrNull(object, "id").value_or(uniqueMicrosText());
    example.user = strictText(object, "user");
    example.assistant = strictText(object, "assistant");
    example.system = strictText(object, "system");
    return example;
}

Json TrainExample::toJson() const
{
    Json object = Json::object();
    object["id"] = json::from(id);
    object["user"] = json::from(user);
    object["assistant"] = json::from(assistant);
    // Left out when blank; strictText reads the missing key back as empty text, so an example of
    // spaces alone comes back with an empty system text.
    if (!isBlank(system)) {
        object["system"] = json::from(system);
    }
    return object;
}

// The record the trainer's data is made of: system, user and assistant messages in that order,
// each trimmed. The system message is always present: a blank one, such as "  ", is replaced by
// the default text.
Json TrainExample::toChatJson() const
{
    const QString ownSystem = trimmed(system);
    const auto message = [](const char *role, const QString &content) {
        Json entry = Json::object();
        entry["role"] = role;
        entry["content"] = json::from(content);
        return entry;
    };
    Json messages = Json::array();
    messages.push_back(
        message("system", ownSystem.isEmpty() ? TrainingJsonl::defaultSystem() : ownSystem));
    messages.push_back(message("user", trimmed(user)));
    messages.push_back(message("assistant", trimmed(assistant)));
    Json record = Json::object();
    record["messages"] = std::move(messages);
    return record;
}

TrainStudio::TrainStudio(QObject *parent)
    : QObject(parent)
    , _draftTurns(std::make_shared<DraftTurns>())
{
    // One shot per quiet spell; the next change starts the timer again.
    _draftTimer.setSingleShot(true);
    _draftTimer.setInterval(_peers.draftQuiet);
    connect(&_draftTimer, &QTimer::timeout, this, [this] {
        runDetached(_saveNow(), u"Training draft not saved:"_s);
    });
}

// Each trainer's group that is still there gets SIGKILL as its process goes. A draft that waits
// for its quiet time is still written: the write needs nothing of the studio.
TrainStudio::~TrainStudio()
{
    if (_draftTimer.isActive()) {
        runDetached(_saveNow(), u"Training draft not saved:"_s);
    }
}

void TrainStudio::setPeers(TrainPeers peers)
{
    _peers = peers;
    // Qt restarts a timer that is already running when its interval is set, so a waiting save
    // begins its quiet time anew.
    _draftTimer.setInterval(_peers.draftQuiet);
}

// A set-up that was handed in wins, even if it comes after the studio made its own. The own one is
// made on first use and then kept.
MlxSetup &TrainStudio::_mlx()
{
    if (_peers.mlx) {
        return *_peers.mlx;
    }
    if (!_ownMlx) {
        _ownMlx = std::make_unique<InstallerMlxSetup>(AppPaths::runtime());
    }
    return *_ownMlx;
}

ProcessTable &TrainStudio::_processes()
{
    // The table outlives every trainer, which may end after the studio.
    static LinuxProcessTable linuxProcesses;
    return _peers.processes ? *_peers.processes : linuxProcesses;
}

QString TrainStudio::slugFor(const QString &name)
{
    return agentSlug(name);
}

// Lies among the agents' folders; the "_" keeps it apart from them, since a slug holds just
// letters, digits and dashes. Callers must expect an exception when the folder cannot be told.
QString TrainStudio::draftFile()
{
    return AppPaths::training() + u"/_draft.json"_s;
}

QCoro::Task<void> TrainStudio::load()
{
    if (_loaded) {
        co_return;
    }
    // Set before the reading, so that a second call returns at once and _saveLater below starts
    // the timer instead of noting the save again.
    _loaded = true;
    QString path;
    try {
        path = draftFile();
    } catch (const std::exception &e) {
        qWarning("Training draft: %s", e.what());
        co_return;
    }
    if (!QFileInfo::exists(path)) {
        // Nothing saved to keep: what changed before the load is saved now.
        if (std::exchange(_saveAfterLoad, false)) {
            _saveLater();
        }
        co_return;
    }
    // The saved draft wins over what changed before it was read.
    _saveAfterLoad = false;
    const Result<QByteArray> bytes = readFileBytes(path, maxDraftBytes);
    if (bytes) {
        const std::optional<Json> object = json::parse(*bytes);
        if (object && object->is_object()) {
            try {
                _readDraft(*object);
            } catch (const std::exception &) {
                // A wrongly typed value ends the reading; what was read before it stays.
            }
        }
    }
    Q_EMIT changed();
}

// Fields are assigned one by one, so the order matters when a value has the wrong type: a bad
// "userDraft" throws after the name and base were taken, and the fields after it keep their old
// values.
void TrainStudio::_readDraft(const Json &object)
{
    _name = strictText(object, "name");
    _baseId = json::textOrNull(object, "baseId");
    _userDraft = strictText(object, "userDraft");
    _assistantDraft = strictText(object, "assistantDraft");
    _systemDraft = strictText(object, "systemDraft");
    _sourceRoot = json::textOrNull(object, "sourceRoot");

    _assetFolders.clear();
    if (const Json *folders = json::arrayOrNull(object, "assetFolders")) {
        for (const Json &folder : *folders) {
            if (!folder.is_string()) {
                continue;
            }
            const QString path = trimmed(json::text(folder));
            if (!path.isEmpty()) {
                _assetFolders.append(path);
            }
        }
    }

    // The layout is built whole before it is assigned, so a malformed "files" leaves the old
    // layout in place.
    _layout = EtalonLayout::fromJson(object);

    _examples.clear();
    if (const Json *list = json::arrayOrNull(object, "examples")) {
        // Read into a local list first: an example that throws leaves the studio with no examples
        // rather than with the part before it.
        QList<TrainExample> read;
        for (const Json &element : *list) {
            if (element.is_object()) {
                read.append(TrainExample::fromJson(element));
            }
        }
        _examples = std::move(read);
    }
}

// The keys must stay those that _readDraft looks up; the layout's two lists lie at the top level
// because EtalonLayout::fromJson is given the whole object.
Json TrainStudio::_draftJson() const
{
    Json object = Json::object();
    object["name"] = json::from(_name);
    object["baseId"] = json::fromOptional(_baseId);
    object["userDraft"] = json::from(_userDraft);
    object["assistantDraft"] = json::from(_assistantDraft);
    object["systemDraft"] = json::from(_systemDraft);
    object["sourceRoot"] = json::fromOptional(_sourceRoot);
    object["assetFolders"] = json::from(_assetFolders);
    object["dirs"] = json::from(_layout.dirs);
    object["files"] = json::from(_layout.files);
    Json examples = Json::array();
    for (const TrainExample &example : _examples) {
        examples.push_back(example.toJson());
    }
    object["examples"] = std::move(examples);
    return object;
}

// Completes when this draft's write has ended, whether or not it succeeded, or at once when there
// was nothing to write.
QCoro::Task<void> TrainStudio::persist()
{
    co_await _saveNow();
}

// Not a coroutine itself: the fields are read during the call, and the returned task no longer
// needs the studio. That is what lets the destructor start a last save.
QCoro::Task<void> TrainStudio::_saveNow()
{
    // This write covers whatever the timer was waiting to save.
    _draftTimer.stop();
    if (!_loaded) {
        // The saved draft has not been read: writing now would replace it with what is here.
        _saveAfterLoad = true;
        return _draftUnwritten();
    }
    QString folder;
    QString file;
    try {
        folder = AppPaths::training();
        file = draftFile();
    } catch (const std::exception &e) {
        qWarning("Training draft not saved: %s", qUtf8Printable(errorText(e)));
        return _draftUnwritten();
    }
    // The fields as they are now, written on a worker after every earlier write: a later draft
    // replaces an earlier one whole, and the interface never waits for the disk.
    return _writeDraftInTurn(_draftTurns, std::move(folder), std::move(file), _draftJson());
}

void TrainStudio::_saveLater()
{
    if (!_loaded) {
        _saveAfterLoad = true;
        return;
    }
    // Starting a running timer restarts it, so a burst of changes gives one write: with a quiet
    // time of 500 ms, changes at 0 and 300 ms are saved at 800 ms.
    _draftTimer.start();
}

void TrainStudio::setName(QString name)
{
    _name = std::move(name);
    _saveLater();
    Q_EMIT changed();
}

void TrainStudio::setBase(std::optional<QString> id)
{
    _baseId = std::move(id);
    _saveLater();
    Q_EMIT changed();
}

// Just keeps the text, without a save or a signal; the next draft that is written carries it. The
// other two draft texts work the same way.
void TrainStudio::setUserDraft(QString text)
{
    _userDraft = std::move(text);
}

void TrainStudio::setAssistantDraft(QString text)
{
    _assistantDraft = std::move(text);
}

void TrainStudio::setSystemDraft(QString text)
{
    _systemDraft = std::move(text);
}

void TrainStudio::stop()
{
    // The run that is under way sees a token that is no longer current after its next wait.
    ++_runToken;
    // The member is cleared before the process is told to stop, so the studio no longer refers to
    // it. Without a process the new token alone ends the run.
    if (const QPointer<GroupProcess> process = std::exchange(_process, nullptr)) {
        process->stop(_peers.stopGrace);
    }
    // The studio counts as idle at once, without waiting for the run to notice its token.
    _busy = false;
    _status = u"Обучение остановлено."_s;
    Q_EMIT changed();
}

} // namespace hv
