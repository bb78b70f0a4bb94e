// Imports: models the user already has on disk, copied into the models folder.

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "base/models_record.h"
#include "core/errors.h"
#include "core/paths.h"
#include "library/format_error.h"
#include "library/model_copy.h"
#include "library/model_library.h"
#include "library/models_folder.h"
#include "runtime/engine_choice.h"
#include "runtime/local_llm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <exception>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Judges the name alone. "Model.SAFETENSORS" passes, while "model.safetensors.index.json" does
// not, since the ending decides.
bool _isWeightsName(const QString &name)
{
    return name.toLower().endsWith(u".safetensors"_s);
}

bool _isConfigName(const QString &name)
{
    return name.toLower() == u"config.json"_s;
}

// A model folder holds its configuration and at least one weights file (or a link to one)
// directly inside.
bool _holdsModel(const QString &folder)
{
    const QDir dir(folder);
    if (!QFileInfo(dir.filePath(u"config.json"_s)).isFile()) {
        return false;
    }
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System,
                                                    QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        // The System filter lists broken links as well. isFile looks through a link to its target,
        // so a link to real weights counts and a broken one does not.
        if (entry.isFile() && _isWeightsName(entry.fileName())) {
            return true;
        }
    }
    return false;
}

} // namespace

// Takes the paths in order and stops at the first failure, which reaches the caller after the
// earlier imports are saved. Files of other kinds are passed over silently.
QCoro::Task<void> ModelLibrary::importFiles(QStringList paths)
{
    // The copy is compared after the loop to tell whether any path changed the list before a
    // failure.
    const QList<ModelOffer> before = _imported;
    std::exception_ptr failure;
    // Picking a folder's weights and its config.json names the same folder twice.
    QStringList foldersDone;
    try {
        for (const QString &path : paths) {
            const QFileInfo info(path);
            QString folder;
            if (info.isDir()) {
                folder = info.absoluteFilePath();
            } else if (!info.exists()) {
                throw FileSystemError(u"Cannot open file"_s,
                                      path,
                                      u"OS Error: No such file or directory, errno = 2"_s);
            } else if (!info.isFile()) {
                continue; // a pipe or a device: reading it could wait forever
            } else if (isGguf(path)) {
                co_await _importGguf(path);
                continue;
            } else if (_isWeightsName(info.fileName()) || _isConfigName(info.fileName())) {
                // A weights file or a configuration stands for the whole folder around it, because
                // the model cannot run from one of them alone.
                folder = info.absolutePath();
            } else {
                continue;
            }
            // Brings "/m/a/" and "/m/a" to one spelling. Otherwise the repeat test below would
            // miss the match and the folder would be copied twice.
            folder = QDir::cleanPath(folder);
            if (foldersDone.contains(folder)) {
                continue;
            }
            foldersDone.append(folder);
            co_await _importBundle(folder);
        }
    } catch (...) {
        // The exception is carried out of the handler because C++ allows no co_await inside a
        // catch block, and the save below has to be awaited.
        failure = std::current_exception();
    }
    // Nothing was added, so there is nothing to save and the error goes straight to the caller.
    if (failure && _imported == before) {
        std::rethrow_exception(failure);
    }
    // What the earlier paths brought in is on disk and listed: it is saved and shown even when a
    // later path failed.
    co_await _saveAndBind();
    Q_EMIT changed();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Copies the file into the models folder first and describes the copy afterwards, so a failed copy
// leaves no offer behind.
QCoro::Task<void> ModelLibrary::_importGguf(QString path)
{
    const QFileInfo source(path);
    const QString name = source.fileName();
    makeFolders(AppPaths::models());
    const std::optional<QString> target = ModelsFolder::resolve(name);
    if (!target) {
        qWarning("Not imported, no place in the models folder: %s", qUtf8Printable(path));
        co_return;
    }
    // True when the user picked a file that already lies at its target. It then replaces nothing,
    // so neither the permission test nor the record applies.
    const bool inPlace = ModelCopy::resolvedPath(path) == ModelCopy::resolvedPath(*target);
    // In a folder of the user's, a file of theirs under the same name is not replaced.
    if (!inPlace && !ModelsRecord::mayReplace(*target)) {
        throw FormatError(ModelsRecord::refusal(*target));
    }
    co_await ModelCopy::copyFile(path, *target);
    // Noted only after the copy has succeeded, so the record never names a file whose copy threw.
    if (!inPlace) {
        ModelsRecord::note(*target);
    }

    // Only the last suffix is cut: "Foo.Q4.gguf" gives the name "Foo.Q4" and the id
    // "imported-foo.q4".
    const QString stem = source.completeBaseName();
    ModelOffer offer;
    offer.id = u"imported-"_s + stem.toLower();
    offer.name = stem;
    offer.shortName = stem;
    offer.blurb = u"Добавлена с этого компьютера."_s;
    offer.quant = u"GGUF"_s;
    // Measured on the copy, because _ggufReady later compares the file on disk with this number.
    offer.sizeBytes = QFileInfo(*target).size();
    offer.ram = u"зависит от размера"_s;
    offer.sourceLabel = u"свой файл"_s;
    offer.filename = name;
    offer.recommended = false;
    offer.origin = u"imported"_s;
    offer.runtime = u"llama"_s;
    _addImported(offer);
}

// A folder without a configuration and weights is left out without an error. Otherwise it is
// copied whole into the hub folder under its own name.
QCoro::Task<void> ModelLibrary::_importBundle(QString folder)
{
    if (!_holdsModel(folder)) {
        co_return;
    }
    const QString name = lastSegment(folder);
    const QString hub = AppPaths::hub();
    const std::optional<QString> target = ModelsFolder::within(hub, name);
    if (!target) {
        qWarning("Not imported, no place in the hub folder: %s", qUtf8Printable(folder));
        co_return;
    }
    ModelsRecord::makeFolders(hub);
    // Asked before the copy starts, so a refusal leaves the existing folder untouched.
    if (!ModelsRecord::mayReplace(*target)) {
        throw FormatError(ModelsRecord::refusal(*target));
    }
    co_await _copyDir(folder, *target);
    ModelsRecord::note(*target);

    // The copied folder's content picks the engine, and the runtime set from it decides which
    // install rules apply to the offer later.
    const bool vedorud = EngineChoice::looksLikeVedorud(*target);
    ModelOffer offer;
    offer.id = u"imported-"_s + name.toLower();
    offer.name = name;
    offer.shortName = name;
    offer.blurb = vedorud ? u"Папка Vedorud с этого компьютера. Эксперты читаются с диска."_s
                          : u"Папка модели с этого компьютера. Запуск через MLX."_s;
    offer.quant = vedorud ? u"Vedorud"_s : u"MLX"_s;
    offer.runtime = vedorud ? u"vedorud"_s : u"mlx"_s;
    // The same measure as _dirBytes, so the later size test compares like with like.
    offer.sizeBytes = folderBytes(*target);
    offer.ram = u"зависит от размера"_s;
    offer.sourceLabel = u"свой файл"_s;
    // Stored as a relative path, the form _localUrl passes to ModelsFolder::resolve.
    offer.filename = QString(DataFolder::hub) + u'/' + name;
    offer.recommended = false;
    offer.origin = u"imported"_s;
    _addImported(offer);
}

QCoro::Task<void> ModelLibrary::_copyDir(QString from, QString to)
{
    co_await ModelCopy::copyFolder(std::move(from), std::move(to));
}

void ModelLibrary::_addImported(const ModelOffer &offer)
{
    // Importing again replaces the old entry instead of listing it twice. Ids are lower case, so
    // "Foo" and "foo" share one entry, and the later import wins.
    _imported.removeIf([&offer](const ModelOffer &other) {
        return other.id == offer.id || other.filename == offer.filename;
    });
    _imported.append(offer);
    // The copy replaced whatever an earlier answer was about.
    _invalidateInstalled(offer.id);
    // An import becomes the selection only when there is none; an existing choice stays.
    if (!_selectedId) {
        _selectedId = offer.id;
    }
}

// The runtime is bound after the settings are written, so a save that throws leaves the binding
// unchanged. Without a selected offer only the save happens.
QCoro::Task<void> ModelLibrary::_saveAndBind()
{
    _settings.imported = _imported;
    _settings.selectedId = _selectedId;
    co_await _settings.save();
    if (const std::optional<ModelOffer> current = selected()) {
        bindRuntime(current);
        LocalLlm::prepare(fileUrl(*current));
    }
}

} // namespace hv
