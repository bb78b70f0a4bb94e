// Deletions of models and trained agents, and the registration of trained agents.

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "core/paths.h"
#include "core/text.h"
#include "library/hf_hub.h"
#include "library/model_copy.h"
#include "library/model_library.h"
#include "runtime/local_llm.h"

#include <QDir>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Takes models and trained agents off the disk and out of the list, and puts newly trained agents
// into it. delete_ turns away built-in models, hands trained agents to deleteTrainedFolder and
// removes other models itself. Both deletions mark the offer's id in _removing, stop the engine
// first when it holds the model, drop the install answer and the offers, and finish with
// _saveAndBind. They suspend on the way, so _removing is what keeps a second deletion of the same
// id out.
QString _adapterFolder(const ModelOffer &offer)
{
    const QString adapter = trimmed(offer.adapterPath.value_or(QString()));
    return adapter.isEmpty() ? QString() : parentPath(QDir::cleanPath(adapter));
}

// Only what the training studio made may go from disk: a folder strictly inside the training
// folder, links resolved. An adapter path read from the settings may name any folder.
bool _insideTraining(const QString &folder)
{
    const QString training = ModelCopy::resolvedPath(AppPaths::training());
    const QString resolved = ModelCopy::resolvedPath(folder);
    return resolved != training && isWithin(resolved, training);
}

void _logFailure(const char *what, const QString &id, const char *error)
{
    qWarning("%s %s failed: %s", what, qUtf8Printable(id), error);
}

} // namespace

QCoro::Task<void> ModelLibrary::delete_(ModelOffer offer)
{
    const QString id = offer.id;
    if (isArchitectOffer(offer)) {
        _errors.insert(id, u"Архитектор вшит в HALVETOR, его нельзя удалить."_s);
        Q_EMIT changed();
        co_return;
    }
    if (offer.isTrained()) {
        // With no adapter path the folder is empty, and the call returns without touching the disk
        // or the list.
        co_await deleteTrainedFolder(_adapterFolder(offer), offer);
        co_return;
    }
    // Absent when the file name would leave the models folder: such an offer only leaves the list.
    const std::optional<QString> path = _localUrl(offer);
    if (path && AppPaths::isBundledPath(*path)) {
        _errors.insert(id, u"Эту модель нельзя удалить: она вшита в HALVETOR."_s);
        Q_EMIT changed();
        co_return;
    }
    if (_removing.contains(id)) {
        co_return;
    }
    if (isBusy(id)) {
        cancelDownload(id); // a download still running would bring the files back
    }
    _errors.remove(id);
    _removing.insert(id);
    Q_EMIT changed();

    const QString failed = u"Не удалось удалить файл с диска."_s;
    try {
        // Read before the wait below, during which the selection may change.
        const bool wasSelected = _selectedId == id;
        if (wasSelected || LocalLlm::isServing(fileUrl(offer))) {
            co_await LocalLlm::shutdownAndWait();
        }
        if (path) {
            // The other parts of a split file go with it: without the first they serve nothing.
            for (const QString &part : HfHub::splitPartFiles(*path)) {
                ModelCopy::removeTree(part);
            }
            ModelCopy::removeTree(*path);
            if (const std::optional<QString> projector = mmprojPath(offer)) {
                ModelCopy::removeTree(*projector);
            }
        }
        // What counts is whether the path is still there after the removal: if it is, the offer
        // keeps its place in the list and its selection. An offer without a path has nothing to
        // check and goes straight on to the list.
        if (path && ModelCopy::existsOnDisk(*path)) {
            _errors.insert(id, failed);
        } else {
            _invalidateInstalled(id);
            if (offer.origin == u"imported"_s) {
                _imported.removeIf([&id](const ModelOffer &other) { return other.id == id; });
            }
            if (wasSelected) {
                _selectedId.reset();
                for (const ModelOffer &candidate : libraryOffers()) {
                    // A catalogue offer that was just deleted is still among libraryOffers(), so
                    // its own id has to be passed over.
                    if (candidate.id != id && isInstalled(candidate)) {
                        _selectedId = candidate.id;
                        break;
                    }
                }
            }
            co_await _saveAndBind();
        }
    } catch (const std::exception &error) {
        _logFailure("Deleting", id, error.what());
        _errors.insert(id, failed);
    } catch (...) {
        _logFailure("Deleting", id, "unknown error");
        _errors.insert(id, failed);
    }
    // Reached after success and failure alike, since both catches fall through to here; an id left
    // in the set would turn away later deletions of it.
    _removing.remove(id);
    Q_EMIT changed();
}

QCoro::Task<void> ModelLibrary::deleteTrainedFolder(QString folder, std::optional<ModelOffer> offer)
{
    const QString target = QDir::cleanPath(trimmed(folder));
    if (target.isEmpty() || target == u"."_s) {
        co_return;
    }
    const std::optional<QString> id = offer ? std::optional<QString>(offer->id) : std::nullopt;
    if (id && _removing.contains(*id)) {
        co_return;
    }
    if (id) {
        _removing.insert(*id);
    }
    Q_EMIT changed();

    bool failed = false;
    try {
        const bool wasSelected = id ? _selectedId == *id : !_selectedId;
        const QString adapter = trimmed(LocalLlm::binding().adapter);
        // The binding may name the agent's folder itself or the adapters folder in it: for the
        // target /t/a, both /t/a and /t/a/adapters count as in use.
        const bool adapterInUse = !adapter.isEmpty()
                                  && (samePath(adapter, target)
                                      || samePath(adapter, target + u"/adapters"_s));
        if (wasSelected || adapterInUse) {
            co_await LocalLlm::shutdownAndWait();
            // Emptied so that the binding does not name a folder about to go; _saveAndBind binds
            // again after the removal.
            LocalLlm::binding().adapter.clear();
        }
        if (!_insideTraining(target)) {
            qWarning("The agent folder %s is not the training studio's: its files stay",
                     qUtf8Printable(target));
        } else if (QFileInfo(target).isDir()) {
            ModelCopy::removeTree(target);
        }
        _invalidateInstalled(id);
        // Several offers may share one folder. An offer goes when its id matches or when the
        // parent of its adapter path is the target, as with /t/a/adapters for /t/a.
        _imported.removeIf([&](const ModelOffer &other) {
            if (id && other.id == *id) {
                return true;
            }
            const QString otherFolder = _adapterFolder(other);
            return !otherFolder.isEmpty() && samePath(otherFolder, target);
        });
        if (id && wasSelected) {
            _selectedId.reset();
        }
        co_await _saveAndBind();
    } catch (const std::exception &error) {
        _logFailure("Deleting the agent folder of", id.value_or(target), error.what());
        failed = true;
    } catch (...) {
        _logFailure("Deleting the agent folder of", id.value_or(target), "unknown error");
        failed = true;
    }
    // Without an offer there is no id to file the line under, so that failure is only logged.
    if (failed && id) {
        _errors.insert(*id, u"Не удалось удалить агента с диска."_s);
    }
    if (id) {
        _removing.remove(*id);
    }
    Q_EMIT changed();
}

void ModelLibrary::registerTrained(const ModelOffer &offer)
{
    _imported.removeIf([&offer](const ModelOffer &other) { return other.id == offer.id; });
    _imported.append(offer);
    _settings.imported = _imported;
    _saveSettings();
    // The id may have been probed before the training run wrote its adapter.
    _invalidateInstalled(offer.id);
    // Worked out beforehand to tell whether select() will act on the offer, so that listeners hear
    // of the new list entry in either case.
    const bool selectable = !isArchitectOffer(offer) && isInstalled(offer);
    select(offer);
    if (!selectable) {
        Q_EMIT changed(); // select() notifies only when it selects
    }
}

} // namespace hv
