/*
 * Passes the training pane's actions to one TrainStudio and keeps beside it the list of agents
 * found on disk. The three add actions share a path: gather examples, let ensureReady fill in what
 * the studio still needs, then start a run only if something was added. The studio's changed
 * signal returns through _onStudio, which may refresh the list and passes the signal on.
 * Coroutines that touch members after a wait first check a QPointer to the area and _disposed,
 * because the window may go meanwhile.
 */
#include "state/training_area.h"

#include "core/detached.h"
#include "core/paths.h"
#include "library/model_library.h"
#include "platform/file_picker.h"
#include "project/workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// What the training studio takes from a single file picked on disk.
QStringList _codeExtensions()
{
    return {
        u"html"_s,  u"css"_s,  u"js"_s,   u"ts"_s,  u"tsx"_s,  u"jsx"_s, u"php"_s, u"py"_s,
        u"swift"_s, u"kt"_s,   u"java"_s, u"cs"_s,  u"c"_s,    u"cpp"_s, u"h"_s,   u"hpp"_s,
        u"sql"_s,   u"json"_s, u"md"_s,   u"txt"_s, u"dart"_s, u"go"_s,  u"rs"_s,
    };
}

} // namespace

TrainingArea::TrainingArea(Workspace &workspace,
                           ModelLibrary &library,
                           Options options,
                           QObject *parent)
    : QObject(parent)
    , _workspace(workspace)
    , _library(library)
    , _options(options)
    , _studio(std::make_unique<TrainStudio>())
{
    connect(_studio.get(), &TrainStudio::changed, this, &TrainingArea::_onStudio);

    _loadTimer.setSingleShot(true);
    connect(&_loadTimer, &QTimer::timeout, this, [this] {
        rescanAgents();
        runDetached(_studio->load(), u"Training draft not loaded:"_s);
    });
    // Even with a delay of zero this fires only from the event loop, so the peers set below are in
    // place before the studio loads.
    _loadTimer.start(_options.loadDelay);

    // Read, changed and written back, so that the peers not named here keep what the studio gave
    // them.
    TrainPeers peers = _studio->peers();
    peers.mlx = _options.mlx;
    peers.processes = _options.processes;
    _studio->setPeers(peers);
}

TrainingArea::~TrainingArea() = default;

void TrainingArea::dispose()
{
    if (_disposed) {
        return;
    }
    _loadTimer.stop();
    // Cut before the stop: a change signalled by stop() would otherwise scan the disk and notify a
    // window that is going.
    disconnect(_studio.get(), nullptr, this, nullptr);
    _studio->stop();
    _disposed = true;
}

void TrainingArea::_onStudio()
{
    // Both values are compared with those of the previous signal: busy going from true to false
    // scans once, and a removal count going from 2 to 3 scans whatever busy says.
    const bool busy = _studio->busy();
    const quint64 removals = _studio->agentRemovals();
    // A run that ended may have made or registered an agent; a deletion took one away.
    if ((_studioWasBusy && !busy) || removals != _studioAgentRemovals) {
        // Not rescanAgents, which would emit changed a second time.
        _scanAgents();
    }
    // Stored before the signal, so that a slot that makes the studio change again is compared with
    // the current values.
    _studioWasBusy = busy;
    _studioAgentRemovals = removals;
    Q_EMIT changed();
}

void TrainingArea::libraryChanged()
{
    QStringList trained;
    for (const ModelOffer &offer : _library.imported()) {
        if (offer.adapterPath) {
            trained.append(offer.name + u'\n' + *offer.adapterPath + u'\n' + offer.blurb);
        }
    }
    // Order counts too: the same offers in another order scan again. Imported models without an
    // adapter never cause a scan.
    if (trained != _trainedOffers) {
        _trainedOffers = trained;
        _scanAgents();
    }
}

void TrainingArea::paneShown()
{
    _scanAgents();
}

QCoro::Task<void> TrainingArea::openProject()
{
    const std::optional<QString> root = _workspace.root();
    if (!root || _disposed) {
        co_return;
    }
    QPointer<TrainingArea> self(this);
    const int added = co_await _studio->addProjectFiles(_workspace);
    if (!self || _disposed) {
        co_return;
    }
    // Read again, since another project may have been opened, or this one closed, during the wait.
    const std::optional<QString> now = _workspace.root();
    _studio->ensureReady(_library, now ? lastSegment(*now) : u"проект не выбран"_s);
    if (added > 0) {
        co_await _studio->start(_library);
    }
}

QCoro::Task<void> TrainingArea::addFileFromDisk()
{
    if (!_options.picker || _disposed) {
        co_return;
    }
    QPointer<TrainingArea> self(this);
    const QString label = u"Код"_s;
    const QStringList extensions = _codeExtensions();
    auto picking = _options.picker->pickFiles(label, extensions);
    const QStringList files = co_await std::move(picking);
    if (files.isEmpty() || !self || _disposed) {
        co_return;
    }
    // Only the first picked file is used, even if the picker returns several.
    const QString path = files.first();
    const QStringList chosen{path};
    const int added = co_await _studio->addAbsoluteFiles(chosen);
    if (!self || _disposed) {
        co_return;
    }
    // Only the last suffix goes: "app.min.js" gives "app.min".
    _studio->ensureReady(_library, QFileInfo(path).completeBaseName());
    if (added > 0) {
        co_await _studio->start(_library);
    }
}

QCoro::Task<void> TrainingArea::addFolderFromDisk()
{
    if (!_options.picker || _disposed) {
        co_return;
    }
    QPointer<TrainingArea> self(this);
    const QString title = u"Обучить"_s;
    auto picking = _options.picker->pickFolder(title, QString());
    const std::optional<QString> folder = co_await std::move(picking);
    if (!folder || !self || _disposed) {
        co_return;
    }
    const int added = co_await _studio->addFolder(*folder);
    if (!self || _disposed) {
        co_return;
    }
    // cleanPath drops a trailing slash, so "/work/shop/" is named after "shop" and not after an
    // empty segment.
    _studio->ensureReady(_library, lastSegment(QDir::cleanPath(*folder)));
    if (added > 0) {
        co_await _studio->start(_library);
    }
}

void TrainingArea::run()
{
    if (_disposed) {
        return;
    }
    _studio->ensureReady(_library);
    runDetached(_studio->start(_library), u"Training run failed:"_s);
}

void TrainingArea::setName(QString name)
{
    _studio->setName(std::move(name));
}

void TrainingArea::setBase(QString id)
{
    _studio->setBase(std::move(id));
}

void TrainingArea::setUserDraft(QString text)
{
    _studio->setUserDraft(std::move(text));
}

void TrainingArea::setSystemDraft(QString text)
{
    _studio->setSystemDraft(std::move(text));
}

void TrainingArea::setAssistantDraft(QString text)
{
    _studio->setAssistantDraft(std::move(text));
}

QCoro::Task<void> TrainingArea::addDraft()
{
    return _studio->addDraft();
}

QCoro::Task<void> TrainingArea::removeExample(qsizetype index)
{
    return _studio->removeAt(index);
}

std::optional<TrainAgent> TrainingArea::currentAgent() const
{
    return _studio->currentAgentIn(_agents);
}

bool TrainingArea::_scanAgents()
{
    QList<TrainAgent> agents = TrainStudio::agentsOnDisk(_library);
    if (agents == _agents) {
        return false;
    }
    // agents() returns a reference to this list, so its elements must not be held across a scan.
    _agents = std::move(agents);
    return true;
}

void TrainingArea::rescanAgents()
{
    if (_scanAgents()) {
        Q_EMIT changed();
    }
}

QCoro::Task<void> TrainingArea::selectAgent(TrainAgent agent)
{
    return _studio->selectAgent(std::move(agent));
}

QCoro::Task<void> TrainingArea::selectNewAgent()
{
    return _studio->selectNewAgent();
}

QCoro::Task<void> TrainingArea::deleteAgent(TrainAgent agent)
{
    if (_disposed) {
        co_return;
    }
    QPointer<TrainingArea> self(this);
    co_await _studio->deleteAgent(_library, std::move(agent));
    if (self && !_disposed) {
        // If the studio's signal has already led _onStudio to scan, this finds the same list and
        // stays silent.
        rescanAgents();
    }
}

} // namespace hv
