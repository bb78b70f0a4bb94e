/*
 * Joins the workspace, the model library and the settings with the training, editor and run parts
 * behind one object that views can watch. A change in a part reaches the store as a signal, is
 * repaired against the other parts where needed, and leaves again through the store's own
 * changed(). Parts that need something of the store call it through hooks given at construction.
 * boot() takes effect once, and dispose() ends the work in a fixed order, after which no change is
 * announced. The later methods derive labels and permissions from the current state on each call.
 */
#include "state/store.h"

#include "base/app_settings.h"
#include "core/detached.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"
#include "library/model_library.h"
#include "project/workspace.h"
#include "runtime/completion_slot.h"
#include "runtime/llm_endpoint.h"
#include "runtime/local_llm.h"
#include "training/train_studio.h"

#include <QDebug>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace hv {

Store::Store(Workspace &workspace, ModelLibrary &library, AppSettings &settings)
    : Store(workspace, library, settings, Options{})
{}

// The hooks capture `this` and read the store only when called. Those that set the notice or the
// centre view announce nothing themselves, so a repaint needs a changed() afterwards.
Store::Store(Workspace &workspace,
             ModelLibrary &library,
             AppSettings &settings,
             Options options,
             QObject *parent)
    : QObject(parent)
    , _workspace(workspace)
    , _library(library)
    , _settings(settings)
    , _options(std::move(options))
    , _training(workspace,
                library,
                {.loadDelay = _options.studioLoadDelay,
                 .picker = _options.picker,
                 .mlx = _options.mlx,
                 .processes = _options.processes})
    , _editor(workspace,
              settings,
              {.autosaveDelay = _options.autosaveDelay, .liveDraftDelay = _options.liveDraftDelay},
              {.setNotice = [this](std::optional<QString> text) { _setNotice(std::move(text)); },
               .saveSettings = [this] { _saveSettings(); },
               .editorShown = [this] { return _center == CenterMode::editor; },
               .showEditor = [this] { _center = CenterMode::editor; }})
    , _runs(workspace,
            {.repaintDelay = _options.runRepaintDelay,
             .stopGrace = _options.runStopGrace,
             .processes = _options.processes},
            {.setNotice = [this](std::optional<QString> text) { _setNotice(std::move(text)); },
             .saveAll = [this] { saveAll(); },
             .activePath = [this] { return _editor.activePath(); }})
    , _projectsOpen(settings.projectsOpen)
    , _modelsOpen(settings.modelsOpen)
{
    if (_options.applyTone) {
        _options.applyTone(isLight());
    }
    // These two pass through handlers because their changes can affect documents or a waiting
    // request; the signals below are only passed on.
    connect(&_workspace, &Workspace::changed, this, &Store::_onWorkspace);
    connect(&_library, &ModelLibrary::changed, this, &Store::_onModels);
    connect(&_training, &TrainingArea::changed, this, &Store::_notify);
    connect(&_editor, &EditorArea::changed, this, &Store::_notify);
    connect(&_thumbnails, &AttachmentThumbnails::changed, this, &Store::_notify);
    connect(&_runs, &ProjectRuns::changed, this, &Store::_notify);

    _bootIndexTimer.setSingleShot(true);
    connect(&_bootIndexTimer, &QTimer::timeout, this, [this] {
        // The root is checked when the timer fires, not when it starts: a project may have opened
        // or closed during the delay.
        if (_workspace.root()) {
            _indexOpenProject();
        }
    });
}

Store::~Store()
{
    if (!_disposed) {
        dispose();
    }
}

QCoro::Task<void> Store::boot()
{
    if (_booted || _disposed) {
        co_return;
    }
    _booted = true;
    // Remote mode without a usable address becomes local, and that is saved. It has to come before
    // the next check, which then skips reading the key.
    if (remoteMode() && !remoteReady()) {
        _settings.inferenceMode = u"local"_s;
        _saveSettings();
    }
    if (remoteMode()) {
        _readRemoteKey();
    }
    loadDialog();
    _bootIndexTimer.start(_options.bootIndexDelay);
}

// Safe to call repeatedly. The reply in progress is finished first, while the other parts still
// work; _disposed is set last, so _notify() still emits during the steps before it.
void Store::dispose()
{
    if (_disposed) {
        return;
    }
    if (_busy) {
        // Nothing of the reply lands after this: what it showed is saved now.
        try {
            // An exception must not escape: the steps below would be skipped, and when the
            // destructor is the caller the program would terminate.
            _finishStopped();
        } catch (const std::exception &error) {
            qWarning().noquote() << u"Dialog not saved at the end:"_s << errorText(error);
        }
    }
    _editor.dispose();
    _bootIndexTimer.stop();
    // Cut before the watches stop and the parts end, so that a late signal cannot run the handlers
    // on a store being taken down.
    disconnect(&_workspace, nullptr, this, nullptr);
    disconnect(&_library, nullptr, this, nullptr);
    _training.dispose();
    // Nothing of a run outlives the window.
    _runs.dispose();
    _workspace.detachWatch();
    _library.stopWatch();
    LocalLlm::cancel();
    LocalLlm::shutdown();
    _disposed = true;
}

QCoro::Task<void> Store::repliesEnded()
{
    // Copies: the store may go while they are awaited.
    const std::vector<std::shared_ptr<CompletionSlot>> running = _replyEnds;
    // Only locals are used from here on, and the shared pointers keep each slot alive across the
    // waits. A reply that begins after the copy is not waited for.
    for (const std::shared_ptr<CompletionSlot> &end : running) {
        auto ending = end->result();
        co_await std::move(ending);
    }
}

// Cancels first so that the replies need not run to their natural end, then waits for them. After
// dispose() the cancel has already been made.
QCoro::Task<void> Store::stopForQuit()
{
    if (_busy && !_disposed) {
        LocalLlm::cancel();
    }
    auto ending = repliesEnded();
    co_await std::move(ending);
}

// Detached work, such as saving the settings, can finish after dispose(); its announcement is
// dropped here.
void Store::_notify()
{
    if (!_disposed) {
        Q_EMIT changed();
    }
}

// Sets the text without announcing it, so a caller can change more state before a single
// _notify(); nullopt clears the notice.
void Store::_setNotice(std::optional<QString> text)
{
    _notice = std::move(text);
}

void Store::showNotice(QString text)
{
    _setNotice(std::move(text));
    _notify();
}

// Returns without waiting for the write. The guarded pointer lets the error callback do nothing
// when the store has gone by then.
void Store::_saveSettings()
{
    runDetached(_settings.save(),
                u"Settings not saved:"_s,
                [store = QPointer<Store>(this)](const QString &error) {
                    if (store) {
                        store->_setNotice(error);
                        store->_notify();
                    }
                });
}

void Store::_onWorkspace()
{
    if (!_workspace.root() && !_editor.documents().isEmpty()) {
        _editor.clear();
        _messages.clear();
        _pendingMutations.clear();
        _setNotice(std::nullopt);
    }
    // Held back while an index is being built; the call made once indexing is over does it.
    // Pruning goes first, so the reload works on what is left.
    if (!_workspace.indexing()) {
        _editor.pruneDocuments();
        _editor.reloadOpenFiles();
    }
    _notify();
}

// A request waiting for a model resumes here once that model is installed. If a reply or training
// is busy at that moment, both fields stay set and a later library change tries again.
void Store::_onModels()
{
    _training.libraryChanged();
    _notify();
    if (_architectOffer && _architectRequest && !_busy && !_training.studio().busy()
        && _library.isInstalled(*_architectOffer)) {
        // Copied and cleared before resuming: the reset destroys the stored string, and a library
        // change during the resume must not start the request twice.
        const QString request = *_architectRequest;
        _architectOffer.reset();
        _architectRequest.reset();
        _resumeArchitect(request);
    }
}

void Store::toggleProjects()
{
    _projectsOpen = !_projectsOpen;
    _settings.projectsOpen = _projectsOpen;
    _saveSettings();
    _notify();
}

void Store::toggleModels()
{
    _modelsOpen = !_modelsOpen;
    _settings.modelsOpen = _modelsOpen;
    _saveSettings();
    _notify();
}

void Store::toggleSettings()
{
    _settingsOpen = !_settingsOpen;
    _notify();
}

void Store::showSettings()
{
    _settingsOpen = true;
    _notify();
}

void Store::showDialog()
{
    _settingsOpen = false;
    // Switched before the session is persisted, so the editor's editorShown hook already answers
    // for the new view.
    _center = CenterMode::dialog;
    persistEditorSession();
    _notify();
}

void Store::showEditor()
{
    _settingsOpen = false;
    _center = CenterMode::editor;
    persistEditorSession();
    _notify();
}

void Store::showTrain()
{
    _settingsOpen = false;
    _center = CenterMode::train;
    _training.paneShown();
    _notify();
}

void Store::updateDraft(const QString &text)
{
    // Announces only when the answer of canSubmit() flips. With a project and a backend ready and
    // no images, typing "ab" notifies at "a" and not at "b".
    const bool before = canSubmit();
    _draft = text;
    if (canSubmit() != before) {
        _notify();
    }
}

// Any value other than "remote" counts as local.
bool Store::remoteMode() const
{
    return _settings.inferenceMode == u"remote"_s;
}

std::optional<ModelOffer> Store::_selected() const
{
    return _library.selected();
}

// Judges the address alone; the key and the model name play no part.
bool Store::remoteReady() const
{
    return LlmEndpoint::normalize(_settings.remoteUrl).has_value();
}

bool Store::remoteKeyRead() const
{
    return _settings.keyReadEnded();
}

void Store::_readRemoteKey()
{
    if (!_settings.keyReadEnded()) {
        runDetached(_awaitRemoteKey(QPointer<Store>(this)), u"The remote key was not read:"_s);
    }
}

// The pointer is a parameter, so it lives in the coroutine's frame. It is used unchecked before
// the wait, which needs a live store at the start, and checked after it, as the store may have
// gone.
QCoro::Task<void> Store::_awaitRemoteKey(QPointer<Store> store)
{
    auto reading = store->_settings.readKey();
    co_await std::move(reading);
    if (store) {
        store->_notify();
    }
}

bool Store::working() const
{
    return _busy || _training.studio().busy();
}

// A selected library model is enough in either mode, even when the remote address is unusable.
bool Store::hasBackend() const
{
    return (remoteMode() && remoteReady()) || _selected().has_value();
}

// Images alone are enough to submit with a blank draft; the other conditions must hold either way.
bool Store::canSubmit() const
{
    return (!isBlank(_draft) || !_pendingImages.isEmpty()) && _workspace.root().has_value()
           && !_busy && hasBackend() && !_training.studio().busy();
}

QString Store::backendLabel() const
{
    if (const std::optional<ModelOffer> offer = _selected()) {
        if (const QString name = trimmed(offer->fullName()); !name.isEmpty()) {
            return name;
        }
    }
    if (remoteMode() && remoteReady()) {
        if (const QString model = trimmed(_settings.remoteModel); !model.isEmpty()) {
            return model;
        }
    }
    return u"модель"_s;
}

// A ready server without a model name gives "server", so the result is empty there in no case;
// without a server, no selected model gives an empty string.
QString Store::llmTarget() const
{
    if (remoteMode() && remoteReady()) {
        const QString model = trimmed(_settings.remoteModel);
        return model.isEmpty() ? u"server"_s : model;
    }
    const std::optional<ModelOffer> offer = _selected();
    return offer ? _library.fileUrl(*offer) : QString();
}

// A ready server's model name goes before the selected library model; a blank name falls through
// to the next choice.
QString Store::modelReadout() const
{
    if (remoteMode() && remoteReady()) {
        if (const QString model = trimmed(_settings.remoteModel); !model.isEmpty()) {
            return model;
        }
    }
    if (const std::optional<ModelOffer> offer = _selected()) {
        if (const QString name = trimmed(offer->listName()); !name.isEmpty()) {
            return name;
        }
    }
    return u"нет модели"_s;
}

QString Store::emptyTitle() const
{
    if (hasBackend()) {
        return _workspace.root() ? u"Начните диалог"_s : u"Откройте проект"_s;
    }
    return remoteMode() ? u"Подключите сервер"_s : u"Выберите модель"_s;
}

// Branches on the same conditions as emptyTitle(), so a new case has to be added to both to keep
// title and caption matched.
QString Store::emptyCaption() const
{
    if (hasBackend()) {
        return _workspace.root()
                   ? u"Напишите, что сделать. Ответ появится здесь по буквам."_s
                   : u"Слева откройте папку. Дальше можно спрашивать про весь проект."_s;
    }
    return remoteMode()
               ? u"В настройках укажите адрес сервера — ответы пойдут туда."_s
               : u"Справа каталог. GGUF — llama.cpp, MLX — Apple Silicon, Vedorud — эксперты с "
                 u"SSD, Kovrin — Qwen 3.8 Flash Next 125B."_s;
}

// A reply in progress counts as content even before the first message exists.
bool Store::dialogIsEmpty() const
{
    return _messages.isEmpty() && !_busy;
}

bool Store::dialogPersisted() const
{
    return _workspace.root().has_value() && !_messages.isEmpty();
}

std::optional<QString> Store::dialogFileHint() const
{
    const std::optional<QString> &root = _workspace.root();
    if (!root) {
        return std::nullopt;
    }
    const std::optional<QString> &selected = _workspace.selectedPath();
    // The selected file wins over the active document. A blank path falls back to the project
    // folder's name: with "src/main.cpp" selected the hint is "main.cpp", with no file at all and
    // the root "/work/app" it is "app".
    if (const std::optional<QString> &file = selected ? selected : _editor.activePath();
        file && !isBlank(*file)) {
        return lastSegment(*file);
    }
    return lastSegment(*root);
}

bool Store::isLight() const
{
    return _settings.theme == u"light"_s;
}

} // namespace hv
