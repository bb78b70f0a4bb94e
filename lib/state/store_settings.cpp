// The actions of the settings and models panes and of the removal dialog.

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "base/data_removal.h"
#include "core/atomic_file.h"
#include "core/detached.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"
#include "library/hub_hit.h"
#include "library/model_copy.h"
#include "library/model_library.h"
#include "platform/file_picker.h"
#include "project/workspace.h"
#include "runtime/llm_errors.h"
#include "runtime/local_llm.h"
#include "state/store.h"
#include "training/train_studio.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// How long the stopped work has to end before the user's data go, and how often it is looked at.
constexpr std::chrono::milliseconds _removalWait{10000};
constexpr std::chrono::milliseconds _removalPoll{20};

} // namespace

void Store::toggleTheme()
{
    setLightTheme(!isLight());
}

void Store::setLightTheme(bool light)
{
    _settings.theme = light ? u"light"_s : u"dark"_s;
    if (_options.applyTone) {
        _options.applyTone(light);
    }
    _saveSettings();
    _notify();
}

QString Store::modelsFolderPath() const
{
    return AppPaths::models();
}

QCoro::Task<void> Store::setModelsFolder(QString folder)
{
    QPointer<Store> self(this);
    const QString wanted = trimmed(folder);
    const QString target = wanted.isEmpty() ? AppPaths::defaultModelsPath()
                                            : QDir::cleanPath(QFileInfo(wanted).absoluteFilePath());
    const QString lower = target.toLower();
    if (samePath(target, AppPaths::models()) || lower.endsWith(u".app"_s)
        || lower.contains(u".app/"_s)) {
        co_return;
    }
    for (const QString &id : _library.busyIds()) {
        _library.cancelDownload(id);
    }
    co_await LocalLlm::shutdownAndWait();
    if (!self || _disposed) {
        co_return;
    }

    const QString previous = _settings.modelsDir;
    _settings.modelsDir = samePath(target, AppPaths::defaultModelsPath()) ? QString() : target;
    std::optional<QString> failure;
    try {
        co_await AppPaths::applyModelsDir(_settings.modelsDir);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        qWarning().noquote() << u"The models folder stays where it was:"_s << *failure;
        _settings.modelsDir = previous;
        try {
            co_await AppPaths::applyModelsDir(previous);
        } catch (const std::exception &error) {
            qWarning().noquote() << u"The previous models folder is not set up again:"_s
                                 << errorText(error);
        }
        co_return;
    }

    try {
        co_await _settings.save();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Settings not saved:"_s << errorText(error);
        if (self) {
            _setNotice(userErrorText(error, u"сохранить"_s));
        }
    }
    if (!self || _disposed) {
        co_return;
    }
    _library.rescan();
    if (const std::optional<ModelOffer> selected = _library.selected();
        selected && _library.isInstalled(*selected)) {
        _library.bindRuntime(selected);
        LocalLlm::prepare(_library.fileUrl(*selected));
    }
    _notify();
}

QCoro::Task<void> Store::resetModelsFolder()
{
    co_await setModelsFolder(QString());
}

QCoro::Task<void> Store::pickModelsFolder()
{
    if (!_options.picker || _disposed) {
        co_return;
    }
    QPointer<Store> self(this);
    const QString title = u"Выбрать"_s;
    auto picking = _options.picker->pickFolder(title, AppPaths::models());
    const std::optional<QString> folder = co_await std::move(picking);
    if (!folder || !self || _disposed) {
        co_return;
    }
    co_await setModelsFolder(*folder);
}

void Store::revealModelsFolder()
{
    const QString folder = AppPaths::models();
    try {
        makeFolders(folder);
    } catch (const std::exception &error) {
        _setNotice(userErrorText(error, u"создать"_s));
        _notify();
        return;
    }
    QProcess opener;
    opener.setProgram(_options.folderOpener);
    opener.setArguments({folder});
    opener.setStandardInputFile(QProcess::nullDevice());
    opener.setStandardOutputFile(QProcess::nullDevice());
    opener.setStandardErrorFile(QProcess::nullDevice());
    if (!opener.startDetached()) {
        qWarning().noquote() << u"The models folder is not shown:"_s << opener.errorString();
        _setNotice(u"Не удалось открыть папку моделей."_s);
        _notify();
    }
}

void Store::setInferenceRemote(bool remote)
{
    _settings.inferenceMode = remote ? u"remote"_s : u"local"_s;
    _pingResult.reset();
    _saveSettings();
    if (remote) {
        _readRemoteKey();
        LocalLlm::shutdown();
    } else if (const std::optional<ModelOffer> selected = _selected()) {
        LocalLlm::prepare(_library.fileUrl(*selected));
    }
    _notify();
}

void Store::setRemoteUrl(const QString &text)
{
    const bool wasReady = remoteReady();
    _settings.remoteUrl = text;
    _saveSettings();
    if (remoteReady() != wasReady) {
        _notify();
    }
}

void Store::setRemoteApiKey(const QString &text)
{
    _settings.remoteApiKey = text;
    // Taken before the save: a store may answer it at once.
    QString noticeBefore = _settings.credentialNotice();
    _saveSettings();
    runDetached(_awaitKeyAnswer(QPointer<Store>(this), std::move(noticeBefore)),
                u"The key's save was not followed:"_s);
}

// Once the credential store has answered the key's saves, the views learn when it came to keep
// the key or to hold it only for this run (AppSettings::credentialNotice); a save it answers as
// before tells no one.
QCoro::Task<void> Store::_awaitKeyAnswer(QPointer<Store> store, QString noticeBefore)
{
    auto answered = store->_settings.settled();
    co_await std::move(answered);
    if (store && store->_settings.credentialNotice() != noticeBefore) {
        store->_notify();
    }
}

void Store::setRemoteModel(const QString &text)
{
    _settings.remoteModel = text;
    _saveSettings();
}

QCoro::Task<void> Store::pingRemote()
{
    if (_pinging || _disposed) {
        co_return;
    }
    QPointer<Store> self(this);
    _pinging = true;
    _pingResult.reset();
    _notify();
    QString result;
    try {
        result = co_await LocalLlm::pingRemote();
    } catch (const LlmException &error) {
        result = error.message();
    } catch (const std::exception &error) {
        result = errorText(error);
    }
    if (!self) {
        co_return;
    }
    _pingResult = result;
    _pinging = false;
    _notify();
}

QCoro::Task<void> Store::importModels()
{
    if (!_options.picker || _disposed) {
        co_return;
    }
    QPointer<Store> self(this);
    const QString label = u"Модели"_s;
    const QStringList extensions{u"gguf"_s, u"safetensors"_s, u"json"_s};
    auto picking = _options.picker->pickFiles(label, extensions);
    const QStringList paths = co_await std::move(picking);
    if (paths.isEmpty() || !self || _disposed) {
        co_return;
    }
    std::optional<QString> failure;
    try {
        co_await _library.importFiles(paths);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure && self) {
        _setNotice(failure);
        _notify();
    }
}

QCoro::Task<void> Store::addTrainFromDialog()
{
    return _studio().addFromDialog(_messages);
}

void Store::selectModel(const ModelOffer &offer)
{
    _library.select(offer);
}

QCoro::Task<void> Store::downloadModel(ModelOffer offer)
{
    return _library.startDownload(std::move(offer));
}

void Store::cancelModelDownload(const QString &offerId)
{
    _library.cancelDownload(offerId);
}

QCoro::Task<void> Store::deleteModel(ModelOffer offer)
{
    return _library.delete_(std::move(offer));
}

QCoro::Task<void> Store::installHubModel(HubHit hit)
{
    return _library.installHub(std::move(hit));
}

QCoro::Task<void> Store::loadCatalog(bool more)
{
    return _library.loadCatalog(more);
}

void Store::setCatalogQuery(const QString &text)
{
    _library.setCatalogQuery(text);
}

QCoro::Task<void> Store::settingsSettled()
{
    return _settings.settled();
}

void Store::_beginRemoval()
{
    if (_removals++ == 0) {
        _removalDone = std::make_unique<QPromise<void>>();
        _removalDone->start();
    }
}

void Store::_endRemoval()
{
    if (_removals > 0 && --_removals == 0 && _removalDone) {
        _removalDone->finish();
    }
}

QCoro::Task<void> Store::removalEnded()
{
    if (!removing() || !_removalDone) {
        co_return;
    }
    QFuture<void> ended = _removalDone->future();
    co_await ended;
}

QCoro::Task<void> Store::wipeUserData()
{
    QPointer<Store> self(this);
    _beginRemoval();
    const auto ended = qScopeGuard([self] {
        if (self) {
            self->_endRemoval();
        }
    });
    _removalLeft.clear();
    // Noted before anything stops: a removal cut short from here on is told at the next start.
    try {
        QStringList noted;
        for (const WipeEntry &entry : AppPaths::dataDirsToWipe()) {
            noted.append(entry.path);
        }
        DataRemoval::beginRecord(noted);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"The removal is not recorded:"_s << errorText(error);
    }
    // Every writer stops and is awaited before the first deletion: what runs on could make
    // parts of the data folder again after it.
    for (const QString &id : _library.busyIds()) {
        _library.cancelDownload(id);
    }
    if (_studio().busy()) {
        _studio().stop();
    }
    LocalLlm::cancel();
    auto stopping = _runs.stopRun(true);
    co_await std::move(stopping);
    const QDeadlineTimer deadline(_removalWait);
    // The reply ends with its stop message written; a cancelled download ends its run.
    while (self && (_busy || !_library.busyIds().isEmpty()) && !deadline.hasExpired()) {
        co_await QCoro::sleepFor(_removalPoll);
    }
    if (!self) {
        co_return;
    }
    if (_busy || !_library.busyIds().isEmpty()) {
        qWarning("Work still runs as the data are removed");
    }
    // From here on nothing reaches the store: the editor has written its documents and its
    // session, the studio and the watches are stopped.
    dispose();
    co_await LocalLlm::shutdownAndWait();
    if (!self) {
        co_return;
    }
    // What the credential store holds is known first, so that the empty key below leaves it.
    auto reading = _settings.readKey();
    co_await std::move(reading);
    if (!self) {
        co_return;
    }
    // Saves run in the order asked: this one lands after every earlier one, and an empty key
    // leaves the credential store.
    _settings.remoteApiKey.clear();
    std::optional<QString> unsaved;
    try {
        co_await _settings.save();
    } catch (const std::exception &error) {
        unsaved = errorText(error);
    }
    if (!self) {
        co_return;
    }
    if (unsaved) {
        qWarning().noquote() << u"Settings not saved before the removal:"_s << *unsaved;
    }
    // The store's answer to that empty key decides whether the user is told the key stayed.
    auto answered = _settings.settled();
    co_await std::move(answered);
    if (!self) {
        co_return;
    }
    const bool keyLeft = !_settings.credentialNotice().isEmpty();
    if (keyLeft) {
        qWarning().noquote() << u"The remote key may stay in the credential store:"_s
                             << _settings.credentialNotice();
    }

    QList<WipeEntry> folders;
    QStringList homeForms;
    QString root;
    bool amongTheUsers = false;
    try {
        folders = AppPaths::dataDirsToWipe();
        homeForms = DataRemoval::pathForms(AppPaths::homeDirectory());
        root = AppPaths::root();
        amongTheUsers = DataRemoval::amongTheUsersFolders();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"No data folders to remove:"_s << errorText(error);
        _removalLeft = keyLeft ? DataRemoval::keyLeftText() : QString();
        DataRemoval::endRecord(_removalLeft);
        co_return;
    }
    RemovalLeftovers left;
    DataRemoval::wipeFolders(folders, root, amongTheUsers, homeForms, left);
    QStringList told;
    if (const QString text = DataRemoval::leftoverText(left); !text.isEmpty()) {
        told.append(text);
    }
    if (keyLeft) {
        told.append(DataRemoval::keyLeftText());
    }
    _removalLeft = told.join(u"\n\n"_s);
    if (!_removalLeft.isEmpty()) {
        qWarning().noquote() << _removalLeft;
    }
    DataRemoval::endRecord(_removalLeft);
}

QCoro::Task<void> Store::uninstallProduct(bool wipe)
{
    QPointer<Store> self(this);
    _beginRemoval();
    const auto ended = qScopeGuard([self] {
        if (self) {
            self->_endRemoval();
        }
    });
    if (wipe) {
        co_await wipeUserData();
    }
    co_await LocalLlm::shutdownAndWait();
    // What the installation put on the disk goes now, each entry checked as it is removed by
    // the process that removes it; the running executable and its libraries stay readable until
    // the process ends.
    DataRemoval::removeInstalledFiles(AppPaths::installedFiles());
    std::function<void(int)> exit = [](int code) { QCoreApplication::exit(code); };
    if (self && _options.exitApplication) {
        exit = _options.exitApplication;
    }
    if (self && wipe && !_removalLeft.isEmpty() && _options.tellBeforeExit) {
        // The application ends once the user has read what stayed.
        _options.tellBeforeExit(_removalLeft, [exit] { exit(0); });
        co_return;
    }
    exit(0);
}

} // namespace hv
