/*
 * Joins the catalogue's offers with the imported ones, keeps track of the selected one and points
 * the local runtime at it. The selection is held in _selectedId and mirrored in the settings;
 * select() and pruneMissing() change both together, save, and rebind the runtime. An id alone
 * proves nothing, so selected() looks for an installed offer behind it on each call. The rest
 * answers questions about work in progress by id, builds ids for hub files and turns download
 * errors into text for the user.
 */
#include "library/model_library.h"

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "base/catalog.h"
#include "core/detached.h"
#include "core/paths.h"
#include "core/text.h"
#include "library/format_error.h"
#include "library/models_folder.h"
#include "platform/transport_error.h"
#include "runtime/llm_errors.h"
#include "runtime/local_llm.h"

#include <QFileInfo>
#include <QtDebug>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Lower-cased, every run of characters other than a-z and 0-9 made one "-".
QString _slug(const QString &text)
{
    const QString lower = text.toLower();
    QString slug;
    slug.reserve(lower.size());
    // Carries over from one character to the next so that a run adds a single "-": "Org/Model__7B"
    // becomes "org-model-7b". A run at either end leaves its "-" too, and letters outside a-z
    // count as part of a run.
    bool inRun = false;
    for (const QChar c : lower) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            slug += c;
            inRun = false;
        } else if (!inRun) {
            slug += u'-';
            inRun = true;
        }
    }
    return slug;
}

} // namespace

ModelLibrary::ModelLibrary(AppSettings &settings, KovrinProbe kovrinInstalled, QObject *parent)
    : QObject(parent)
    , _settings(settings)
    , _kovrinInstalled(std::move(kovrinInstalled))
    , _selectedId(settings.selectedId)
    , _imported(settings.imported)
{
    // Pruning comes first, so a selection whose model is gone is cleared and saved before the
    // runtime is bound below.
    pruneMissing();
    _loadSeenHubIds();
    _armWatch();
    // Remote mode with a blank address counts as local, so the selected model is still bound.
    const bool remote = _settings.inferenceMode == u"remote"_s && !isBlank(_settings.remoteUrl);
    if (const std::optional<ModelOffer> current = selected(); current && !remote) {
        bindRuntime(current);
    }
}

ModelLibrary::~ModelLibrary() = default;

QList<ModelOffer> ModelLibrary::offers() const
{
    QList<ModelOffer> all = Catalog::all();
    all.append(_imported);
    return all;
}

QList<ModelOffer> ModelLibrary::libraryOffers() const
{
    QList<ModelOffer> listed;
    for (const ModelOffer &offer : offers()) {
        if (!isArchitectOffer(offer)) {
            listed.append(offer);
        }
    }
    return listed;
}

std::optional<ModelOffer> ModelLibrary::selected() const
{
    if (!_selectedId) {
        return std::nullopt;
    }
    // Catalogue offers come before imported ones, so when both share the id and are installed, the
    // catalogue's is returned.
    for (const ModelOffer &offer : libraryOffers()) {
        if (offer.id == *_selectedId && isInstalled(offer)) {
            return offer;
        }
    }
    return std::nullopt;
}

bool ModelLibrary::isArchitectOffer(const ModelOffer &offer)
{
    return offer.id == u"mlx-qwen35-4b-4bit"_s || offer.id == u"qwen35-4b-q4"_s
           || offer.purposeId() == u"architect"_s;
}

void ModelLibrary::select(const ModelOffer &offer)
{
    try {
        // A refused offer changes nothing and leaves without emitting changed().
        if (isArchitectOffer(offer) || !isInstalled(offer)) {
            return;
        }
        _errors.remove(offer.id);
        _selectedId = offer.id;
        _settings.selectedId = offer.id;
        // Picking a local model also leaves remote mode; otherwise the next start would skip
        // binding it.
        if (_settings.inferenceMode == u"remote"_s) {
            _settings.inferenceMode = u"local"_s;
        }
        _saveSettings();
        bindRuntime(offer);
        LocalLlm::prepare(fileUrl(offer));
    } catch (const std::exception &error) {
        // Logged, not passed on. The selection may already have been changed by then, so changed()
        // is still emitted below.
        qWarning("Selecting a model failed: %s", error.what());
    }
    Q_EMIT changed();
}

void ModelLibrary::bindRuntime(const std::optional<ModelOffer> &offer)
{
    // Starts from an empty llama binding and replaces the old one whole, so no adapter or mmproj
    // of the previous model survives. An mlx offer fills only the adapter, a llama offer only the
    // mmproj; no offer leaves both empty.
    RuntimeBinding binding{engineKindName(EngineKind::llama), {}, {}};
    if (offer) {
        const EngineKind engine = offer->engine();
        binding.runtime = offer->runtime;
        if (engine == EngineKind::mlx) {
            binding.adapter = trimmed(offer->adapterPath.value_or(QString()));
        }
        if (engine == EngineKind::llama) {
            binding.mmproj = mmprojPath(*offer).value_or(QString());
        }
    }
    LocalLlm::binding() = binding;
}

void ModelLibrary::pruneMissing()
{
    // Emptied before the early return, so rescan() drops it even when nothing is selected.
    _installedCache.clear();
    if (!_selectedId) {
        return;
    }
    // Any offer of that id may serve it, as for selected(): an id listed by the catalogue and
    // imported as well keeps its selection while one of them is installed.
    for (const ModelOffer &offer : offers()) {
        if (offer.id == *_selectedId && !isArchitectOffer(offer) && isInstalled(offer)) {
            return;
        }
    }
    // The signal is left to the caller: rescan() emits changed() after this, the constructor does
    // not.
    _selectedId.reset();
    _settings.selectedId.reset();
    bindRuntime(std::nullopt);
    _saveSettings();
}

void ModelLibrary::rescan()
{
    pruneMissing();
    Q_EMIT changed();
}

QString ModelLibrary::fileUrl(const ModelOffer &offer) const
{
    // Ready weights in the local place win over a bundled copy. When neither is ready the local
    // path is still returned, so a non-empty result does not prove that the model is there; empty
    // means that no local path could be formed.
    const std::optional<QString> local = _localUrl(offer);
    if (local && _weightsReady(offer, *local)) {
        return *local;
    }
    if (ModelsFolder::isPlainRelative(offer.filename)) {
        const std::optional<QString> bundled = AppPaths::bundledModel(offer.filename);
        if (bundled && _weightsReady(offer, *bundled)) {
            return *bundled;
        }
    }
    return local.value_or(QString());
}

std::optional<QString> ModelLibrary::mmprojPath(const ModelOffer &offer) const
{
    const QString name = trimmed(offer.mmprojFilename.value_or(QString()));
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return ModelsFolder::resolve(name);
}

bool ModelLibrary::isDownloading(const QString &id) const
{
    return _clients.contains(id);
}

bool ModelLibrary::isBusy(const QString &id) const
{
    return isDownloading(id) || _preparing.contains(id);
}

QStringList ModelLibrary::busyIds() const
{
    QStringList ids;
    for (const auto &[id, client] : _clients) {
        ids.append(id);
    }
    for (const QString &id : _preparing) {
        // An id can be downloading and preparing at once; it is listed once.
        if (!ids.contains(id)) {
            ids.append(id);
        }
    }
    return ids;
}

bool ModelLibrary::isRemoving(const QString &id) const
{
    return _removing.contains(id);
}

QString ModelLibrary::hubOfferId(const QString &repoId, const QString &file)
{
    const QString base = u"hub-"_s + _slug(repoId);
    const QString name = trimmed(file);
    if (name.isEmpty()) {
        return base;
    }
    // The file's base name without its last extension, as QFileInfo::completeBaseName gives it.
    const QString fileName = name.endsWith(u'/') ? QString() : lastSegment(name);
    // Only the last extension is cut: "Org/Model-GGUF" with "sub/Model.Q4_K_M.gguf" gives
    // "hub-org-model-gguf-model-q4-k-m". A name such as ".gguf" leaves no tail, so the id is that
    // of the repository alone.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString tail = _slug(dot < 0 ? fileName : fileName.left(dot));
    return tail.isEmpty() ? base : base + u'-' + tail;
}

QString ModelLibrary::_message(std::exception_ptr error)
{
    const QString other = u"Не удалось получить файл. Проверьте сеть и место на диске."_s;
    if (!error) {
        return other;
    }
    // Rethrowing is how the stored error's type is found. LlmException and FormatError carry text
    // meant for the user and are shown as they are; a transport error is reported as a missing
    // network only for the network fault, and the rest get the general message.
    try {
        std::rethrow_exception(error);
    } catch (const LlmException &failure) {
        return failure.message();
    } catch (const TransportError &failure) {
        if (failure.fault() == TransportFault::network) {
            return u"Нет сети. Подключитесь и скачайте снова."_s;
        }
        return other;
    } catch (const FormatError &failure) {
        return failure.message();
    } catch (...) {
        return other;
    }
}

void ModelLibrary::_saveSettings()
{
    // A failed save is only logged: the settings file reports its own trouble.
    runDetached(_settings.save(), QStringLiteral("Saving the settings failed:"));
}

} // namespace hv
