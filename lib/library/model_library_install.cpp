// Install detection: whether an offer's weights lie on disk, by the rules of its engine.

#include "base/app_paths.h"
#include "core/paths.h"
#include "core/text.h"
#include "library/hf_hub.h"
#include "library/model_library.h"
#include "library/models_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Smaller files do not count as weights. The MLX scan asks for more than this, the GGUF and
// projector tests for at least this: a file of exactly 1000 bytes passes only the latter.
constexpr qint64 _minWeightBytes = 1000;
// A listed size up to this value, zero included, is not compared with the disk.
constexpr qint64 _sizeCheckedAbove = 10000;

// One object is passed through the whole recursion, so the configuration and the weights may lie
// in different subfolders.
struct MlxScan
{
    bool config = false;
    bool weights = false;

    [[nodiscard]] bool done() const { return config && weights; }
};

// Depth first, links never followed; `depth` 0 is the model folder, 2 the deepest listed.
void _scanMlx(const QString &folder, int depth, MlxScan &scan)
{
    // Entries with these names are skipped at each level, so weights lying only in a cache folder
    // do not make a model complete.
    static const QStringList ignored{u"blobs"_s, u".cache"_s, u".huggingface"_s, u"xet"_s};
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden
                                                                 | QDir::System
                                                                 | QDir::NoDotAndDotDot,
                                                             QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (scan.done()) {
            return;
        }
        const QString name = entry.fileName();
        if (ignored.contains(name)) {
            continue;
        }
        // isFile and isDir look through links, so the link test is needed beside both. A linked
        // file then never counts, and a linked folder is never entered.
        const bool regular = !entry.isSymLink() && entry.isFile();
        if (!entry.isSymLink() && entry.isDir()) {
            // Weights in "a/b" are still found, those in "a/b/c" are not.
            if (depth < 2) {
                _scanMlx(entry.filePath(), depth + 1, scan);
            }
            continue;
        }
        if (name == u"config.json"_s) {
            scan.config = regular && entry.size() > 20;
        }
        const QString lower = name.toLower();
        if (lower.endsWith(u".safetensors"_s) && !lower.contains(u".index."_s) && regular
            && entry.size() > _minWeightBytes) {
            scan.weights = true;
        }
    }
}

// Unlike the scan above, this accepts a link to a file, and a missing path gives false.
bool _fileOfAtLeast(const QString &path, qint64 bytes)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() >= bytes;
}

} // namespace

// Each id keeps one answer per distinct record, so an offer whose fields changed is tested afresh.
// Answers last until _invalidateInstalled, which must follow a change on disk. The download state
// is tested first and not stored.
bool ModelLibrary::isInstalled(const ModelOffer &offer) const
{
    if (isDownloading(offer.id)) {
        return false;
    }
    // Screens ask for every offer on every notification: the answer is found by comparing
    // records, without serialising them.
    QList<std::pair<ModelOffer, bool>> &answers = _installedCache[offer.id];
    for (const auto &[record, installed] : std::as_const(answers)) {
        if (record == offer) {
            return installed;
        }
    }
    // `answers` refers into the cache across this call, so the probe must not add to the cache or
    // clear it.
    const bool installed = _probeInstalled(offer);
    answers.append({offer, installed});
    return installed;
}

// Looks for the offer's files without using the cache. An exception counts as not installed, so
// callers need no handler.
bool ModelLibrary::_probeInstalled(const ModelOffer &offer) const
{
    try {
        // A trained offer needs its adapter as well as the base weights, which the tests below
        // still check.
        if (offer.isTrained()) {
            const QString adapter = trimmed(offer.adapterPath.value_or(QString()));
            if (!QFileInfo(QDir(adapter).filePath(u"adapters.safetensors"_s)).isFile()) {
                return false;
            }
        }
        // This engine's answer comes from a callback. While none is set, the offer counts as not
        // installed.
        if (offer.engine() == EngineKind::kovrin) {
            return _kovrinInstalled && _kovrinInstalled(offer);
        }
        if (const std::optional<QString> local = _localUrl(offer)) {
            // Incomplete local weights do not end the search: a bundled copy may still serve.
            if (_weightsReady(offer, *local)) {
                return true;
            }
        }
        if (ModelsFolder::isPlainRelative(offer.filename)) {
            if (const std::optional<QString> bundled = AppPaths::bundledModel(offer.filename)) {
                return _weightsReady(offer, *bundled);
            }
        }
        return false;
    } catch (const std::exception &error) {
        qWarning("The install test of %s failed: %s", qUtf8Printable(offer.id), error.what());
        return false;
    } catch (...) {
        qWarning("The install test of %s failed", qUtf8Printable(offer.id));
        return false;
    }
}

bool ModelLibrary::_weightsReady(const ModelOffer &offer, const QString &path) const
{
    const EngineKind engine = offer.engine();
    if (engine == EngineKind::mlx) {
        return QFileInfo(path).isDir() && _mlxReady(path);
    }
    if (engine == EngineKind::vedorud) {
        if (!QFileInfo(path).isDir() || !_vedorudReady(path)) {
            return false;
        }
        // The folder is measured only when the listed size is worth comparing. A listed 10,000,000
        // bytes needs 8,500,000 on disk.
        return offer.sizeBytes <= _sizeCheckedAbove
               || double(_dirBytes(path)) >= double(offer.sizeBytes) * 0.85;
    }
    return _ggufReady(offer, path);
}

bool ModelLibrary::_ggufReady(const ModelOffer &offer, const QString &path) const
{
    const QFileInfo file(path);
    if (!file.isFile() || file.size() < _minWeightBytes) {
        return false;
    }
    if (offer.sizeBytes > _sizeCheckedAbove) {
        // With a vision projector the listed size covers the projector too.
        const double factor = offer.vision() ? 0.4 : 0.9;
        // A listed 4,000,000,000 bytes needs 3,600,000,000 in the file, or 1,600,000,000 with a
        // projector.
        const bool bigEnough = double(file.size()) >= double(offer.sizeBytes) * factor;
        // The listed size of a split file covers all its parts.
        if (!bigEnough && !HfHub::parseSplit(path)) {
            return false;
        }
    }
    // A part that is short against the total got past the size test by its name, so the presence
    // of the other parts has to settle it.
    if (!HfHub::splitPartsExist(path)) {
        return false;
    }
    // The lower factor above leaves the projector unproven, so its own file is tested here.
    if (offer.vision()) {
        const std::optional<QString> projector = mmprojPath(offer);
        if (!projector || !_fileOfAtLeast(*projector, _minWeightBytes)) {
            return false;
        }
    }
    return true;
}

std::optional<QString> ModelLibrary::_localUrl(const ModelOffer &offer) const
{
    return ModelsFolder::resolve(offer.filename);
}

bool ModelLibrary::_mlxReady(const QString &folder)
{
    MlxScan scan;
    _scanMlx(folder, 0, scan);
    return scan.done();
}

bool ModelLibrary::_vedorudReady(const QString &folder)
{
    const QDir dir(folder);
    if (!_fileOfAtLeast(dir.filePath(u"config.json"_s), 20)) {
        return false;
    }
    // The first output file is enough by its presence alone; without it the folder must pass the
    // MLX scan.
    return QFileInfo::exists(dir.filePath(u"out-00000.safetensors"_s)) || _mlxReady(folder);
}

qint64 ModelLibrary::_dirBytes(const QString &folder)
{
    return folderBytes(folder);
}

// Without an id all answers are forgotten; with one, all records kept under that id go.
void ModelLibrary::_invalidateInstalled(const std::optional<QString> &id)
{
    if (id) {
        _installedCache.remove(*id);
    } else {
        _installedCache.clear();
    }
}

} // namespace hv
