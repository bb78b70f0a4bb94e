/*
 * Collects training examples from a project, a folder, picked files, a dialog or a typed draft,
 * and sizes the training run to the machine's memory. The file routes filter their input and meet
 * in addScanned, which cuts texts into pieces sized by planFor, skips requests it already holds
 * and saves. The project and folder routes then capture the folder layout and save once more,
 * because that step adds an example of its own. Failures are reported as a text in `_error`
 * followed by changed(). The studio may be destroyed while a save is awaited, so its members are
 * used after that point only when a QPointer still holds it.
 */
#include "base/assistant_message.h"
#include "base/device_fit.h"
#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/detached.h"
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

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr qint64 minExampleBytes = 20;
constexpr qint64 maxExampleBytes = 400000;
// Bytes are checked before reading, characters after trimming. A Cyrillic text of 20 bytes passes
// the first test but has only 10 characters in UTF-8 and fails the second.
constexpr qsizetype minExampleChars = 20;
constexpr qsizetype maxChunks = 8;

// This text also identifies the structure example: _addStructureExample finds the previous one by
// comparing it. If the wording changes, examples with the old text are no longer replaced.
const QString _structureRequest = u"Создай ту же структуру папок и файлов, что у эталона."_s;
const QString _chosenFilesLabel = u"файлы"_s;

bool _isEligible(const IndexedFile &file)
{
    return file.isText && !isSecretFile(file.relPath) && !isJunkFile(file.relPath)
           && file.size >= minExampleBytes && file.size <= maxExampleBytes;
}

} // namespace

TrainPlan TrainStudio::planFor(int exampleCount)
{
    const std::optional<qint64> ram = HostMachine::current().ramBytes;
    // When the memory size is unknown, 16 GiB is assumed, which selects the smaller plan.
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
    // The piece size follows the sequence length: 1024 gives 2572 characters, 4096 gives 11788.
    plan.chunkChars = 3 * plan.maxSeqLength - 500;
    const int n = exampleCount;
    // Twelve steps per example, at least 80, at least 200 for one to seven examples, and never
    // above the cap. So 5 examples give 200, 10 give 120, and 100 give 600 below 32 GiB of memory
    // or 1200 from there on.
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

void TrainStudio::ensureReady(ModelLibrary &library, std::optional<QString> fallbackName)
{
    if (isBlank(_name) && fallbackName && !isBlank(*fallbackName)) {
        _name = trimmed(*fallbackName);
    }
    // A base that still resolves in the library is kept. Otherwise one is picked by the example
    // requests, and the id is cleared if none is suitable.
    if (!currentBase(library)) {
        QStringList prompts;
        for (const TrainExample &example : _examples) {
            prompts.append(example.user);
        }
        const std::optional<ModelOffer> best = pickBestBase(library, prompts);
        _baseId = best ? std::optional<QString>(best->id) : std::nullopt;
    }
    // The save is not awaited, so changed() may be emitted before it has finished; a failure is
    // reported under the given text.
    runDetached(_saveNow(), u"Training draft not saved:"_s);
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
    // Other code relies on this wording: stylePackFor looks for the backticks, ensureEtalonStyles
    // for ".css", and addScanned uses the whole request to detect duplicates.
    return u"Напиши полный файл `"_s + relPath + u"` проекта «"_s + label
           + u"». Только содержимое файла, без пояснений и без markdown."_s;
}

QStringList TrainStudio::chunksOf(const QString &text, qsizetype max)
{
    // Cuts at line breaks where it can and keeps each piece within `max`. Text beyond the eighth
    // piece is dropped, so at 2572 characters at most 20576 are used.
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
    // The buffer is emptied even when the limit is reached or only blanks remain, so nothing leaks
    // into the next piece.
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
        // The buffered lines are closed first to keep the order of the text. The long line is then
        // sliced by width: 6000 characters at a `max` of 2572 give pieces of 2572, 2572 and 856.
        if (line.size() > max) {
            close();
            for (qsizetype at = 0; at < line.size() && !full(); at += max) {
                chunks.append(line.mid(at, max));
            }
            continue;
        }
        // The extra 1 is the newline that joins the line to the buffer. With a `max` of 10 and 5
        // characters buffered, a line of 4 still fits and a line of 5 starts a new piece.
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
    // The latest folder becomes the source root, while the list keeps each earlier folder once.
    // locateAssetRoot tries the root before the list.
    _sourceRoot = path;
    if (!_assetFolders.contains(path)) {
        _assetFolders.append(path);
    }
}

void TrainStudio::captureLayout(const QString &folder)
{
    rememberAssets(folder);
    EtalonLayout scanned = EtalonLayout::scan(folder);
    // An empty scan keeps the previous layout and its example, although the folder has already
    // been remembered for assets.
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
    // Removing the old entry first keeps a single structure example. It goes to the front because
    // stylePackFor fills its budget in list order.
    _examples.removeIf(
        [](const TrainExample &example) { return example.user == _structureRequest; });
    _examples.prepend(
        TrainExample{u"structure"_s, _structureRequest, _layout.describe(), trimmed(_systemDraft)});
}

// The parameters are taken by value so that the coroutine owns them while it is suspended.
QCoro::Task<int> TrainStudio::addScanned(QList<IndexedFile> files, QString label)
{
    // Only the file limit and the piece size are used here. Both depend on memory and not on the
    // example count, so any count would do.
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
    // Duplicates are recognised by request text, not by content, so a file whose request is
    // already held is not added again even if its text has changed.
    QSet<QString> seen;
    for (const TrainExample &example : std::as_const(_examples)) {
        seen.insert(example.user);
    }
    const QString cue = trimmed(_userDraft);
    const QString system = trimmed(_systemDraft);
    // One stamp serves the whole batch, and the running number keeps the ids within it apart.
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
        // A typed user draft replaces the standard request, with the path still in backticks after
        // it.
        const QString request = cue.isEmpty() ? promptForFile(label, file.relPath)
                                              : cue + u"\n\nФайл `"_s + file.relPath + u"`."_s;
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            // The part number makes the pieces of one file distinct; without it, all but the first
            // would be skipped as duplicates.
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
    QPointer<TrainStudio> self(this);
    co_await persist();
    if (self) {
        Q_EMIT changed();
    }
    co_return added;
}

QCoro::Task<int> TrainStudio::addProjectFiles(Workspace &workspace)
{
    if (!workspace.root()) {
        _error = u"Сначала откройте проект слева или возьмите папку с диска."_s;
        Q_EMIT changed();
        co_return 0;
    }
    // The workspace is held by reference and may disappear while indexing is awaited, so it needs
    // a guard of its own beside the one for the studio.
    QPointer<Workspace> guard(&workspace);
    if (workspace.files().isEmpty()) {
        co_await workspace.index();
        if (!guard) {
            co_return 0;
        }
    }
    const QString label = workspace.name();
    QPointer<TrainStudio> self(this);
    const int added = co_await addScanned(eligibleFiles(workspace), label);
    // The layout is captured only when files were added. The root is checked again because the
    // project may have been closed during the wait.
    if (self && added > 0 && guard && workspace.root()) {
        captureLayout(*workspace.root());
        co_await persist();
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
    // The scan runs before the first suspension, so the caller waits for it.
    const ScanSnapshot scan = ProjectScanner::scan(path);
    QList<IndexedFile> files;
    for (const IndexedFile &file : scan.files) {
        if (_isEligible(file)) {
            files.append(file);
        }
    }
    QPointer<TrainStudio> self(this);
    const int added = co_await addScanned(std::move(files), lastSegment(path));
    if (self && added > 0) {
        captureLayout(path);
        co_await persist();
    }
    co_return added;
}

QCoro::Task<int> TrainStudio::addAbsoluteFiles(QStringList paths)
{
    QList<IndexedFile> files;
    for (const QString &path : std::as_const(paths)) {
        const QFileInfo info(path);
        // A link could carry a key or a credential file in under a harmless name.
        if (!info.isFile() || info.isSymLink()) {
            continue;
        }
        IndexedFile file;
        // Only the file name is kept, so the eligibility filter judges the name without its
        // folder. Two picked files with equal names that each fit in one piece give the same
        // request, and the second is skipped.
        file.relPath = info.fileName();
        file.absPath = path;
        file.size = info.size();
        // A file with an unfamiliar extension, or none, still counts as text while it is small
        // enough.
        file.isText = ProjectScanner::textExtensions().contains(fileExtension(file.relPath))
                      || file.size < ProjectScanner::maxBareTextSize;
        if (_isEligible(file)) {
            files.append(file);
        }
    }
    const int added = co_await addScanned(std::move(files), _chosenFilesLabel);
    co_return added;
}

QCoro::Task<void> TrainStudio::addFromDialog(QList<AssistantMessage> messages)
{
    std::optional<QString> request;
    std::optional<QString> answer;
    const QString stopped = u"Запрос остановлен."_s;
    // Walks from the newest message back and stops once both sides are found. The stop notice is
    // passed over as an answer, so an older reply can take its place.
    for (auto it = messages.crbegin(); it != messages.crend() && !(request && answer); ++it) {
        const QString text = trimmed(it->text);
        if (text.isEmpty()) {
            continue;
        }
        if (it->isUser()) {
            if (!request) {
                request = text;
            }
        } else if (!answer && text != stopped) {
            answer = text;
        }
    }
    if (!request || !answer) {
        _error = u"В диалоге нет пары запрос — ответ."_s;
        Q_EMIT changed();
        co_return;
    }
    _examples.append(TrainExample{uniqueMicrosText(), *request, *answer, trimmed(_systemDraft)});
    _error.reset();
    QPointer<TrainStudio> self(this);
    co_await persist();
    if (self) {
        Q_EMIT changed();
    }
}

QCoro::Task<void> TrainStudio::addDraft()
{
    const QString request = trimmed(_userDraft);
    const QString answer = trimmed(_assistantDraft);
    if (request.isEmpty() || answer.isEmpty()) {
        _error = u"Нужны и запрос, и эталон ответа."_s;
        Q_EMIT changed();
        co_return;
    }
    _examples.append(TrainExample{uniqueMicrosText(), request, answer, trimmed(_systemDraft)});
    // The fields are emptied before the save is awaited, so a second call in the meantime finds
    // nothing to add. The system draft stays for the examples that follow.
    _userDraft.clear();
    _assistantDraft.clear();
    _error.reset();
    QPointer<TrainStudio> self(this);
    co_await persist();
    if (self) {
        Q_EMIT changed();
    }
}

QCoro::Task<void> TrainStudio::removeAt(qsizetype index)
{
    // An index outside the list is ignored without an error text, a save or a signal.
    if (index < 0 || index >= _examples.size()) {
        co_return;
    }
    _examples.removeAt(index);
    QPointer<TrainStudio> self(this);
    co_await persist();
    if (self) {
        Q_EMIT changed();
    }
}

} // namespace hv
