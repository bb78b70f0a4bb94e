#include "base/device_fit.h"
#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/ecma_regex.h"
#include "core/paths.h"
#include "core/secret_files.h"
#include "core/text.h"
#include "library/model_library.h"
#include "project/project_scanner.h"
#include "project/workspace.h"
#include "training/train_studio.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr qint64 minExampleBytes = 20;
constexpr qint64 maxExampleBytes = 400000;
constexpr qsizetype minExampleChars = 20;
constexpr qsizetype maxChunks = 8;

const QString _structureRequest = u"Создай ту же структуру папок и файлов, что у эталона."_s;
const QString _chosenFilesLabel = u"файлы"_s;

bool _isEligible(const IndexedFile &file)
{
    return file.isText && !isSecretFile(file.relPath) && !isJunkFile(file.relPath)
           && file.size >= minExampleBytes && file.size <= maxExampleBytes;
}

bool _isArchitectBase(const ModelOffer &offer)
{
    return offer.id == u"mlx-qwen35-4b-4bit"_s || offer.id == u"qwen35-4b-q4"_s
           || offer.purposeId() == u"architect"_s;
}

int _fitScore(DeviceFitKind kind)
{
    switch (kind) {
    case DeviceFitKind::yes:
        return 60;
    case DeviceFitKind::tight:
        return 15;
    case DeviceFitKind::no:
        return -1000;
    case DeviceFitKind::unknown:
        return 0;
    }
    return 0;
}

} // namespace

TrainPlan TrainStudio::planFor(int exampleCount)
{
    const std::optional<qint64> ram = HostMachine::current().ramBytes;
    const double gib = ram ? double(*ram) / double(1LL << 30) : 16.0;
    TrainPlan plan;
    int stepCap = 600;
    if (gib < 24) {
        plan.maxSeqLength = 1024;
        plan.numLayers = 8;
    } else {
        plan.maxSeqLength = 4096;
        plan.numLayers = -1;
    }
    if (gib >= 32) {
        plan.maxFiles = 300;
        stepCap = 1200;
    }
    plan.batchSize = gib >= 48 ? 2 : 1;
    plan.chunkChars = 3 * plan.maxSeqLength - 500;
    const int n = exampleCount;
    int iters = n >= 1 ? 12 * n : 80;
    iters = std::max(iters, 80);
    if (n >= 1 && n <= 7) {
        iters = std::max(iters, 200);
    }
    plan.iters = std::min(iters, stepCap);
    plan.learningRate = (n >= 1 && n <= 7) ? u"2e-5"_s : u"1e-5"_s;
    return plan;
}

bool TrainStudio::isJunk(const QString &relPath)
{
    return isJunkFile(relPath);
}

QList<ModelOffer> TrainStudio::mlxBases(const ModelLibrary &library)
{
    QList<ModelOffer> bases;
    for (const ModelOffer &offer : library.offers()) {
        if (offer.engine() == EngineKind::mlx && !offer.isTrained() && !_isArchitectBase(offer)) {
            bases.append(offer);
        }
    }
    QHash<QString, bool> installed;
    for (const ModelOffer &offer : bases) {
        installed.insert(offer.id, library.isInstalled(offer));
    }
    std::stable_sort(bases.begin(), bases.end(), [&](const ModelOffer &a, const ModelOffer &b) {
        const bool ia = installed.value(a.id);
        const bool ib = installed.value(b.id);
        if (ia != ib) {
            return ia;
        }
        return a.name.toLower() < b.name.toLower();
    });
    return bases;
}

std::optional<ModelOffer> TrainStudio::currentBase(const ModelLibrary &library) const
{
    if (!_baseId) {
        return std::nullopt;
    }
    for (const ModelOffer &offer : mlxBases(library)) {
        if (offer.id == *_baseId) {
            return offer;
        }
    }
    return std::nullopt;
}

std::optional<ModelOffer> TrainStudio::pickBestBase(const ModelLibrary &library,
                                                    const QStringList &prompts)
{
    const QList<ModelOffer> bases = mlxBases(library);
    if (bases.isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression webFile = ecmaRegex(u"\\.(html|css|scss|vue)\\b"_s);
    const bool web = prompts.join(u' ').toLower().contains(webFile);
    struct Scored
    {
        ModelOffer offer;
        int score = 0;
    };
    QList<Scored> scored;
    for (const ModelOffer &offer : bases) {
        int score = _fitScore(HostMachine::fit(offer).kind);
        if (library.isInstalled(offer)) {
            score += 100;
        }
        const QString id = offer.id.toLower();
        if (web) {
            if (id.contains(u"vuruva"_s) || id.contains(u"uigen"_s)) {
                score += 40;
            }
        } else {
            if (id.contains(u"coder"_s) && id.contains(u"3b"_s)) {
                score += 45;
            }
            if (id.contains(u"coder"_s) && id.contains(u"7b"_s)) {
                score += 35;
            }
            if (id.contains(u"coder"_s)) {
                score += 20;
            }
        }
        if (offer.sizeBytes > 20'000'000'000LL) {
            score -= 250;
        }
        if (offer.sizeBytes < 4'000'000'000LL) {
            score += 8;
        }
        scored.append({offer, score});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        return a.offer.sizeBytes < b.offer.sizeBytes;
    });
    return scored.first().offer;
}

void TrainStudio::ensureReady(ModelLibrary &library, std::optional<QString> fallbackName)
{
    if (isBlank(_name) && fallbackName && !isBlank(*fallbackName)) {
        _name = trimmed(*fallbackName);
    }
    if (!currentBase(library)) {
        QStringList prompts;
        for (const TrainExample &example : _examples) {
            prompts.append(example.user);
        }
        const std::optional<ModelOffer> best = pickBestBase(library, prompts);
        _baseId = best ? std::optional<QString>(best->id) : std::nullopt;
    }
    _save();
    Q_EMIT changed();
}

QList<IndexedFile> TrainStudio::eligibleFiles(const Workspace &workspace)
{
    QList<IndexedFile> files;
    for (const IndexedFile &file : workspace.files()) {
        if (_isEligible(file)) {
            files.append(file);
        }
    }
    return files;
}

QString TrainStudio::promptForFile(const QString &label, const QString &relPath)
{
    return u"Напиши полный файл `"_s + relPath + u"` проекта «"_s + label
           + u"». Только содержимое файла, без пояснений и без markdown."_s;
}

QStringList TrainStudio::chunksOf(const QString &text, qsizetype max)
{
    QStringList chunks;
    const QString whole = trimmed(text);
    if (whole.isEmpty() || max <= 0) {
        return chunks;
    }
    if (whole.size() <= max) {
        chunks.append(whole);
        return chunks;
    }
    QString buffer;
    const auto full = [&] { return chunks.size() >= maxChunks; };
    const auto close = [&] {
        const QString piece = trimmed(buffer);
        buffer.clear();
        if (!piece.isEmpty() && !full()) {
            chunks.append(piece);
        }
    };
    const QStringList lines = whole.split(u'\n');
    for (const QString &line : lines) {
        if (full()) {
            return chunks;
        }
        if (line.size() > max) {
            close();
            for (qsizetype at = 0; at < line.size() && !full(); at += max) {
                chunks.append(line.mid(at, max));
            }
            continue;
        }
        if (!buffer.isEmpty() && buffer.size() + line.size() + 1 > max) {
            close();
        }
        if (!buffer.isEmpty()) {
            buffer += u'\n';
        }
        buffer += line;
    }
    close();
    return chunks;
}

void TrainStudio::rememberAssets(const QString &folder)
{
    const QString path = trimmed(folder);
    if (path.isEmpty()) {
        return;
    }
    _sourceRoot = path;
    if (!_assetFolders.contains(path)) {
        _assetFolders.append(path);
    }
}

void TrainStudio::captureLayout(const QString &folder)
{
    rememberAssets(folder);
    EtalonLayout scanned = EtalonLayout::scan(folder);
    if (!scanned.isEmpty()) {
        _layout = std::move(scanned);
        _addStructureExample();
    }
}

void TrainStudio::_addStructureExample()
{
    if (_layout.isEmpty()) {
        return;
    }
    _examples.removeIf(
        [](const TrainExample &example) { return example.user == _structureRequest; });
    _examples.prepend(
        TrainExample{u"structure"_s, _structureRequest, _layout.describe(), trimmed(_systemDraft)});
}

QCoro::Task<int> TrainStudio::addScanned(QList<IndexedFile> files, QString label)
{
    const TrainPlan plan = planFor(1);
    if (files.size() > plan.maxFiles) {
        files.resize(plan.maxFiles);
    }
    if (files.isEmpty()) {
        _error
            = u"В папке нет текстовых файлов, которые можно взять в эталон (секреты и бинарники пропускаются)."_s;
        Q_EMIT changed();
        co_return 0;
    }
    if (isBlank(_name) && !isBlank(label) && label != _chosenFilesLabel) {
        _name = trimmed(label);
    }
    QSet<QString> seen;
    for (const TrainExample &example : std::as_const(_examples)) {
        seen.insert(example.user);
    }
    const QString cue = trimmed(_userDraft);
    const QString system = trimmed(_systemDraft);
    const QString stamp = uniqueMicrosText();
    int added = 0;
    for (const IndexedFile &file : std::as_const(files)) {
        const std::optional<QString> read = readUtf8File(file.absPath, maxExampleBytes);
        if (!read) {
            continue;
        }
        const QString text = trimmed(*read);
        if (text.size() < minExampleChars) {
            continue;
        }
        const QStringList chunks = chunksOf(text, plan.chunkChars);
        const QString request = cue.isEmpty() ? promptForFile(label, file.relPath)
                                              : cue + u"\n\nФайл `"_s + file.relPath + u"`."_s;
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            const QString user = chunks.size() == 1
                                     ? request
                                     : request + u" Часть "_s + QString::number(i + 1) + u" из "_s
                                           + QString::number(chunks.size()) + u'.';
            if (seen.contains(user)) {
                continue;
            }
            seen.insert(user);
            _examples.append(
                TrainExample{stamp + u'-' + QString::number(added), user, chunks[i], system});
            ++added;
        }
    }
    if (added == 0) {
        _error = u"Эти файлы уже есть в эталонах."_s;
        Q_EMIT changed();
        co_return 0;
    }
    _error.reset();
    _status = u"Прочитана папка «"_s + label + u"»: "_s + QString::number(added) + u" файл."_s;
    _save();
    Q_EMIT changed();
    co_return added;
}

QCoro::Task<int> TrainStudio::addProjectFiles(Workspace &workspace)
{
    if (!workspace.root()) {
        _error = u"Сначала откройте проект слева или возьмите папку с диска."_s;
        Q_EMIT changed();
        co_return 0;
    }
    QPointer<Workspace> guard(&workspace);
    if (workspace.files().isEmpty()) {
        co_await workspace.index();
        if (!guard) {
            co_return 0;
        }
    }
    const QString label = workspace.name();
    const int added = co_await addScanned(eligibleFiles(workspace), label);
    if (added > 0 && guard && workspace.root()) {
        captureLayout(*workspace.root());
        _save();
    }
    co_return added;
}

QCoro::Task<int> TrainStudio::addFolder(QString path)
{
    if (!QFileInfo(path).isDir()) {
        _error = u"Папка не найдена."_s;
        Q_EMIT changed();
        co_return 0;
    }
    const ScanSnapshot scan = ProjectScanner::scan(path);
    QList<IndexedFile> files;
    for (const IndexedFile &file : scan.files) {
        if (_isEligible(file)) {
            files.append(file);
        }
    }
    const int added = co_await addScanned(std::move(files), lastSegment(path));
    if (added > 0) {
        captureLayout(path);
        _save();
    }
    co_return added;
}

QCoro::Task<int> TrainStudio::addAbsoluteFiles(QStringList paths)
{
    QList<IndexedFile> files;
    for (const QString &path : std::as_const(paths)) {
        const QFileInfo info(path);
        if (!info.isFile()) {
            continue;
        }
        IndexedFile file;
        file.relPath = info.fileName();
        file.absPath = path;
        file.size = info.size();
        file.isText = ProjectScanner::textExtensions().contains(fileExtension(file.relPath))
                      || file.size < ProjectScanner::maxBareTextSize;
        if (_isEligible(file)) {
            files.append(file);
        }
    }
    const int added = co_await addScanned(std::move(files), _chosenFilesLabel);
    co_return added;
}

} // namespace hv
