// The training run: from the studio's examples to a trained agent in the model library.

#include "base/app_paths.h"
#include "base/device_fit.h"
#include "core/atomic_file.h"
#include "core/ecma_regex.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"
#include "library/model_library.h"
#include "platform/group_process.h"
#include "project/file_patch.h"
#include "runtime/llm_errors.h"
#include "runtime/local_llm.h"
#include "training/agent_folder.h"
#include "training/mlx_setup.h"
#include "training/train_studio.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <exception>
#include <limits>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Counted in UTF-16 units of the QString. _appendLog keeps the newest text when the journal
// outgrows this, and _trainerFailure needs just the last line of it.
constexpr qsizetype maxJournalChars = 12000;
// Applies to one call of copyAssetTree, so a run with three source folders may copy up to 240
// files.
constexpr int maxAssetCopies = 80;
constexpr qint64 minAssetBytes = 20;
constexpr qint64 maxAssetBytes = 2LL * 1024 * 1024;
// Upper bound on --save-every. A run shorter than this saves once, at its last step, because
// trainerArguments takes the smaller of the two numbers.
constexpr int maxSaveEvery = 80;
constexpr int minEvalEvery = 80;
constexpr int maxEvalEvery = 300;
// The trainer's configuration is a small file; anything larger is not its.
constexpr qint64 maxConfigBytes = 1024 * 1024;
// Folders nested deeper than this are not walked for assets: only a cycle the listing missed
// gets there.
constexpr int maxAssetDepth = 64;
// One wait for the trainer; the run waits again while it runs (a stop ends it).
constexpr std::chrono::hours trainerWaitSlice{1};
// After SIGKILL, how long a stopped trainer's group may take to vanish.
constexpr std::chrono::seconds afterKill{2};

const QString _finishedLine = u"Обучение закончено."_s;
const QString _noMlxHere = u"Для MLX и обучения LoRA нужен Mac с Apple Silicon."_s;

// Python source handed out by guardScript and written to disk by _train. It replaces
// set_wired_limit on mx and on mx.metal before mlx_lm is imported, so calls the trainer makes
// through those modules meet the cap. A recommended working set of 16 GiB gives a cap of 8 GiB. A
// request for 12 GiB then becomes 8 and one for 4 stays 4, while zero, None or a value that is not
// a number becomes the cap itself. That is why first(0) puts the cap in force at once.
const char *const _guardSource
    = R"PY(# The guard of a LoRA training run, written before every start of the trainer.
# MLX may wire at most half of the GPU's recommended working set (6 GiB when that figure is
# unknown), so that the display keeps GPU time while training; then the trainer runs with the
# command line unchanged.
import mlx.core as mx

_MIB = 1024 * 1024
_GIB = 1024 * _MIB


def _metal_available():
    try:
        return bool(mx.metal.is_available())
    except Exception:
        return False


def _recommended():
    try:
        return int(mx.metal.device_info()["max_recommended_working_set_size"])
    except Exception:
        return 0


def _capped(real, cap):
    def set_wired_limit(limit=0, *rest, **named):
        try:
            wanted = int(limit) if limit is not None else 0
        except (TypeError, ValueError):
            wanted = cap
        return real(min(wanted, cap) if wanted > 0 else cap, *rest, **named)

    return set_wired_limit


def _cap_wired_memory():
    rec = _recommended()
    cap = int(rec * 0.50) if rec > 0 else 6 * _GIB
    metal = getattr(mx, "metal", None)
    first = None
    for owner in (mx, metal):
        real = getattr(owner, "set_wired_limit", None) if owner is not None else None
        if real is None:
            continue
        replacement = _capped(real, cap)
        setattr(owner, "set_wired_limit", replacement)
        if first is None:
            first = replacement
    try:
        set_cache_limit = getattr(mx, "set_cache_limit", None) or metal.set_cache_limit
        set_cache_limit(256 * _MIB)
    except Exception:
        pass
    try:
        first(0)
    except Exception:
        pass
    print("HALVETOR: Metal wired limit capped so the display keeps GPU time.", flush=True)


if _metal_available():
    _cap_wired_memory()

from mlx_lm.lora import main

main()
)PY";

// Picks --steps-per-eval as a third of the run, rounded up and held between the two bounds. 200
// steps give 67, raised to 80; 600 give 200; 1000 give 334, lowered to 300.
int _evalEvery(int steps)
{
    // Without this a run of 50 steps would get an interval of 80, which lies beyond its end; here
    // it gets 50.
    if (steps < minEvalEvery) {
        return steps;
    }
    return std::clamp((steps + 2) / 3, minEvalEvery, maxEvalEvery);
}

// The integer under `key`, when the value is one that fits.
std::optional<int> _integer(const Json &object, std::string_view key)
{
    const auto it = object.find(key);
    // Values above the int range that are stored unsigned are refused before the signed read
    // below, where a very large one would wrap to a negative number and could pass the range test.
    // A float such as 16.0 is not an integer here and is refused too.
    if (it == object.end() || !it->is_number_integer()
        || (it->is_number_unsigned()
            && it->get<quint64>() > quint64(std::numeric_limits<int>::max()))) {
        return std::nullopt;
    }
    const auto value = it->get<qint64>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return int(value);
}

// Turns a failed write into an exception, which leaves _train and becomes the error text that
// start shows.
void _writeOrThrow(const QString &path, const QByteArray &bytes)
{
    const Result<void> written = writeFileAtomic(path, bytes);
    if (!written) {
        throw FileSystemError(u"write"_s, path, written.error());
    }
}

// Walks one folder and calls itself for each subfolder. relFolder is the path below the source
// root and is repeated under assetsFolder, so the tree keeps its shape. copied is passed by
// reference, which makes the limit hold for the whole walk and not for each folder.
void _copyAssets(const QString &folder,
                 const QString &relFolder,
                 const QString &assetsFolder,
                 int depth,
                 int &copied)
{
    if (depth > maxAssetDepth) {
        return;
    }
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext() && copied < maxAssetCopies) {
        entries.next();
        const QFileInfo info = entries.fileInfo();
        const QString name = info.fileName();
        // Links are left out for files and folders alike, so the walk does not leave the source
        // tree through one or go round in a circle.
        if (EtalonLayout::skipName(name) || info.isSymLink()) {
            continue;
        }
        const QString rel = relFolder.isEmpty() ? name : relFolder + u'/' + name;
        if (info.isDir()) {
            // A folder whose path contains two dots in a row, even one named "a..b", is not
            // created. The walk still enters it, but the same test on rel below turns away its
            // files. A folder that cannot be created is skipped with everything under it.
            if (!rel.contains(u".."_s) && !QDir().mkpath(assetsFolder + u'/' + rel)) {
                continue;
            }
            _copyAssets(info.filePath(), rel, assetsFolder, depth + 1, copied);
            continue;
        }
        if (!info.isFile() || rel.contains(u".."_s)
            || !assetExtensions().contains(fileExtension(name))) {
            continue;
        }
        const qint64 size = info.size();
        // Both bounds are inclusive: a file of exactly 20 bytes or exactly 2 MiB is copied.
        if (size < minAssetBytes || size > maxAssetBytes) {
            continue;
        }
        const QString target = assetsFolder + u'/' + rel;
        if (!QDir().mkpath(parentPath(target))) {
            continue;
        }
        // A fresh file in place of whatever was there, so nothing is written through a link.
        QFile::remove(target);
        // QFile::copy refuses to overwrite, so a target that could not be removed above makes it
        // fail. A failed copy is passed over without an error and does not use up the limit.
        if (QFile::copy(info.filePath(), target)) {
            ++copied;
        }
    }
}

} // namespace

QByteArray TrainStudio::guardScript()
{
    return QByteArray(_guardSource);
}

// Builds the command line for the Python interpreter. The guard script has to come first, since
// Python runs its first argument and hands the rest to it, where the trainer's main reads them.
// The batch size must be the one given to _writeJsonl, or the validation set may be smaller than a
// batch.
QStringList TrainStudio::trainerArguments(const TrainerCall &call)
{
    QStringList arguments{call.guardScript,
                          u"--model"_s,
                          call.model,
                          u"--data"_s,
                          call.dataFolder,
                          u"--train"_s,
                          u"--fine-tune-type"_s,
                          u"lora"_s,
                          u"--mask-prompt"_s,
                          u"--optimizer"_s,
                          u"adamw"_s,
                          u"--grad-checkpoint"_s,
                          u"--num-layers"_s,
                          QString::number(call.numLayers),
                          u"--batch-size"_s,
                          QString::number(call.batchSize),
                          u"--iters"_s,
                          QString::number(call.steps),
                          u"--learning-rate"_s,
                          call.learningRate,
                          u"--max-seq-length"_s,
                          QString::number(call.maxSeqLength),
                          u"--adapter-path"_s,
                          call.adapterFolder,
                          u"--save-every"_s,
                          QString::number(std::min(call.steps, maxSaveEvery)),
                          u"--steps-per-eval"_s,
                          QString::number(_evalEvery(call.steps))};
    // When resuming, call.steps holds just the steps still to do, so --iters counts from the
    // loaded adapter and not from the start of the earlier run.
    if (call.resumeAdapterFile) {
        arguments << u"--resume-adapter-file"_s << *call.resumeAdapterFile;
    }
    return arguments;
}

// Decides from the files in the adapters folder whether training can go on from an earlier run. No
// adapters.safetensors means a fresh start. Otherwise the highest step number among the checkpoint
// names tells how far it got: with iters at 600 and files 0000080_adapters.safetensors and
// 0000160_adapters.safetensors, doneSteps is 160 and remainingSteps is 440.
std::optional<TrainResume> TrainStudio::resumeOf(const QString &adaptersFolder,
                                                 const TrainPlan &plan)
{
    const QDir folder(adaptersFolder);
    const QString adapter = folder.filePath(u"adapters.safetensors"_s);
    if (!QFileInfo(adapter).isFile()) {
        return std::nullopt;
    }
    // The plan's numbers are the fallback. Each is replaced on its own when the configuration
    // holds a usable integer for it, so an unreadable or partial configuration does not prevent
    // resuming.
    TrainResume resume{adapter, plan.numLayers, plan.maxSeqLength, 0, 0};
    int iters = plan.iters;
    const Result<QByteArray> config = readFileBytes(folder.filePath(u"adapter_config.json"_s),
                                                    maxConfigBytes);
    if (config) {
        if (const std::optional<Json> object = json::parse(*config); object && object->is_object()) {
            resume.numLayers = _integer(*object, "num_layers").value_or(resume.numLayers);
            resume.maxSeqLength = _integer(*object, "max_seq_length").value_or(resume.maxSeqLength);
            iters = _integer(*object, "iters").value_or(iters);
        }
    }
    static const QRegularExpression checkpoint = ecmaRegex(u"^(\\d+)_adapters\\.safetensors$"_s);
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QFileInfo &file : files) {
        if (file.isSymLink()) {
            continue;
        }
        const QRegularExpressionMatch match = checkpoint.match(file.fileName());
        if (!match.hasMatch()) {
            continue;
        }
        bool parsed = false;
        const int step = match.captured(1).toInt(&parsed);
        if (!parsed) {
            break;
        }
        resume.doneSteps = std::max(resume.doneSteps, step);
    }
    // Held at zero when the checkpoints reach or pass the goal. _train takes zero as a finished
    // adapter and registers it without starting the trainer.
    resume.remainingSteps = std::max(0, iters - resume.doneSteps);
    return resume;
}

// Copies what it can and reports nothing: a missing source or an assets folder that cannot be
// created just ends the call, so assets do not make a run fail.
void TrainStudio::copyAssetTree(const QString &folder, const QString &assetsFolder)
{
    if (!QFileInfo(folder).isDir() || !QDir().mkpath(assetsFolder)) {
        return;
    }
    int copied = 0;
    _copyAssets(QDir::cleanPath(folder), QString(), QDir::cleanPath(assetsFolder), 0, copied);
}

// Writes every example to train.jsonl and a slice of the same examples to valid.jsonl, so the
// validation examples are also trained on.
void TrainStudio::_writeJsonl(const QString &dataFolder, int batchSize) const
{
    const qsizetype count = _examples.size();
    // The trainer refuses a validation set smaller than one batch.
    const qsizetype batch = std::clamp<qsizetype>(batchSize, 1, std::max<qsizetype>(count, 1));
    // With 12 examples and a batch of 4, validation takes the last four, from index 8. With fewer
    // than five examples it starts at index 0: 3 examples and a batch of 4 give a batch of 3,
    // which is all of them.
    const qsizetype first = count < 5 ? 0 : count - batch;
    _writeOrThrow(dataFolder + u"/train.jsonl"_s, TrainingJsonl::encode(_examples));
    _writeOrThrow(dataFolder + u"/valid.jsonl"_s,
                  TrainingJsonl::encode(_examples.mid(first, batch)));
}

void TrainStudio::_appendLog(const QString &text)
{
    // A blank piece is kept inside the journal, where it may be the space or the line break
    // between two words that arrived apart; it only shows nothing new, so it does not notify.
    const bool blank = isBlank(text);
    if (blank && _log.isEmpty()) {
        return;
    }
    _log += text;
    // Trimming comes after appending, so one very long piece is cut as well and the newest text is
    // what stays.
    if (_log.size() > maxJournalChars) {
        _log = tailUtf16(_log, maxJournalChars);
    }
    if (!blank) {
        Q_EMIT changed();
    }
}

// Puts the closing line on a line of its own even if the trainer's output ended without a line
// break. Going through _appendLog also applies the length limit and emits changed.
void TrainStudio::_append()
{
    if (!_log.isEmpty() && !_log.endsWith(u'\n')) {
        _log += u'\n';
    }
    _appendLog(_finishedLine);
}

// Uses the last line of the journal as the error text, as a Python traceback ends with the
// exception itself. The exit code is shown only if the trainer printed nothing but blanks.
QString TrainStudio::_trainerFailure(int code) const
{
    const QString journal = trimmed(_log);
    if (journal.isEmpty()) {
        return u"Обучение прервалось (код "_s + QString::number(code) + u")."_s;
    }
    // With a single line lastIndexOf gives -1, so mid starts at 0 and takes the whole journal.
    return trimmed(journal.mid(journal.lastIndexOf(u'\n') + 1));
}

// Checks the inputs, gets the base model onto the disk, then runs _train and turns its exceptions
// into _error. The token marks this run. After each co_await the studio may have been destroyed or
// the run replaced, so self and _current(token) must be checked before a member is touched.
QCoro::Task<void> TrainStudio::start(ModelLibrary &library)
{
    if (_busy) {
        co_return;
    }
    const quint64 token = ++_runToken;
    _lastRun = token;
    QPointer<TrainStudio> self(this);
    _error.reset();
    if (isBlank(_name)) {
        ensureReady(library, u"агент"_s);
    }
    const QString name = trimmed(_name);
    if (name.isEmpty()) {
        _error = u"Дайте модели имя — так она появится в каталоге."_s;
        Q_EMIT changed();
        co_return;
    }
    std::optional<ModelOffer> base;
    // The chosen base counts only while the library still lists it. Otherwise pickBestBase selects
    // one from the prompts, and storing its id below makes it the choice for the next start.
    for (const ModelOffer &offer : mlxBases(library)) {
        if (_baseId && offer.id == *_baseId) {
            base = offer;
            break;
        }
    }
    if (!base) {
        QStringList prompts;
        for (const TrainExample &example : std::as_const(_examples)) {
            prompts.append(example.user);
        }
        base = pickBestBase(library, prompts);
    }
    if (!base) {
        _error = u"В каталоге нет MLX-основы. GGUF и Vedorud так не учат."_s;
        Q_EMIT changed();
        co_return;
    }
    _baseId = base->id;
    if (_examples.isEmpty()) {
        _error = u"Добавьте папку или файл — из них собираются эталоны."_s;
        Q_EMIT changed();
        co_return;
    }

    if (!HostMachine::runsMlx()) {
        // The trainer cannot run here: nothing is downloaded, stopped or written for it.
        _status.reset();
        _error = _noMlxHere;
        Q_EMIT changed();
        co_return;
    }

    QCoro::Task<bool> ensuring = _ensureBase(library, *base);
    const bool onDisk = co_await std::move(ensuring);
    if (!self || !onDisk || !_current(token)) {
        co_return;
    }

    _busy = true;
    _status = u"Готовлю среду MLX…"_s;
    _log.clear();
    Q_EMIT changed();
    // Kept in a local because the studio may be gone when an exception arrives; members are
    // written only after the check below the handlers.
    std::optional<QString> failure;
    try {
        QCoro::Task<void> training = _train(library, *base, token);
        co_await std::move(training);
    } catch (const LlmException &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // A stopped run leaves the studio to the stop and to whatever started after it.
    if (!self || !_current(token)) {
        co_return;
    }
    // A successful run keeps its status, since _register has put the closing message there.
    // Returning normally from _train also covers stopped runs, which have already left above.
    if (failure) {
        _error = failure;
        _status.reset();
    }
    _busy = false;
    _process = nullptr;
    Q_EMIT changed();
}

// Does the run's work in a fixed order: the MLX environment, stopping the loaded model, waiting
// for older trainers, writing the data and metadata, training, registering. Files are written only
// after the waits, so that a dying trainer is not working in the same folder. Failures leave as
// exceptions; a stop leaves by a plain return.
QCoro::Task<void> TrainStudio::_train(ModelLibrary &library, ModelOffer base, quint64 token)
{
    QPointer<TrainStudio> self(this);
    // The library can also be destroyed during a wait, so it is reached through this pointer
    // afterwards and not through the reference.
    QPointer<ModelLibrary> models(&library);
    {
        QCoro::Task<void> preparing = _mlx().ensureMlx();
        co_await std::move(preparing);
    }
    if (!self || !_current(token)) {
        co_return;
    }
    const std::optional<QString> python = _mlx().mlxPython();
    if (!python) {
        throw LlmException(u"Не найден Python для MLX."_s);
    }
    _status = u"Останавливаю текущую модель…"_s;
    Q_EMIT changed();
    {
        QCoro::Task<void> stopping = LocalLlm::shutdownAndWait();
        co_await std::move(stopping);
    }
    if (!self || !_current(token) || !models) {
        co_return;
    }
    // A trainer that a stop left dying writes into the same folder: it goes first.
    {
        QCoro::Task<void> waiting = _earlierTrainersGone();
        co_await std::move(waiting);
    }
    if (!self || !_current(token) || !models) {
        co_return;
    }

    const QString name = trimmed(_name);
    const AgentFolder folder = AgentFolder::forName(name);
    makeFolders(folder.data());
    makeFolders(folder.adapters());
    const TrainPlan plan = planFor(int(_examples.size()));
    // Capped by the number of examples, so a planned batch of 4 with 3 examples becomes 3. The
    // same number goes to _writeJsonl and to the trainer.
    const int batchSize = std::clamp(plan.batchSize,
                                     1,
                                     int(std::max<qsizetype>(_examples.size(), 1)));
    _writeJsonl(folder.data(), batchSize);

    QStringList sources;
    if (_sourceRoot) {
        sources.append(*_sourceRoot);
    }
    for (const QString &extra : std::as_const(_assetFolders)) {
        // Keeps a folder listed twice from being copied twice. Sources share one assets folder, so
        // where two hold a file at the same relative path, the later source replaces the earlier
        // one's.
        if (!sources.contains(extra)) {
            sources.append(extra);
        }
    }
    for (const QString &source : std::as_const(sources)) {
        copyAssetTree(source, folder.assets());
    }
    if (!_layout.isEmpty()) {
        const QString assets = QDir::cleanPath(folder.assets());
        for (const QString &dir : std::as_const(_layout.dirs)) {
            // Only folders inside the assets folder, whatever a stored layout says.
            const std::optional<QString> rel = EtalonLayout::normalizedPath(dir);
            if (rel) {
                makeFolders(assets + u'/' + *rel);
            }
        }
        _writeOrThrow(folder.treeFile(), json::dump(_layout.toJson(), 2));
    }
    const AgentMeta meta{name,
                         base.id,
                         base.name,
                         base.filename,
                         int(_examples.size()),
                         trimmed(_userDraft),
                         _sourceRoot};
    // Written before training, so the agent's metadata is on disk even when the trainer fails or
    // is stopped.
    _writeOrThrow(folder.metaFile(), json::dump(meta.toJson(_layout), 2));

    // Three cases follow: no adapter starts the full plan, steps left continue from the adapter,
    // and none left skips the trainer. When continuing, the layer count and sequence length come
    // from resume, because LoRA weights fit the layers they were trained for. Learning rate and
    // batch size come from the present plan.
    const std::optional<TrainResume> resume = resumeOf(folder.adapters(), plan);
    TrainerCall call;
    call.guardScript = AppPaths::runtime() + u"/mlx_lora_guard.py"_s;
    call.model = models->fileUrl(base);
    call.dataFolder = folder.data();
    call.adapterFolder = folder.adapters();
    call.batchSize = batchSize;
    call.learningRate = plan.learningRate;
    if (!resume) {
        call.steps = plan.iters;
        call.numLayers = plan.numLayers;
        call.maxSeqLength = plan.maxSeqLength;
        _status = u"Запускаю LoRA, шагов: "_s + QString::number(call.steps) + u"…"_s;
    } else if (resume->remainingSteps >= 1) {
        call.steps = resume->remainingSteps;
        call.numLayers = resume->numLayers;
        call.maxSeqLength = resume->maxSeqLength;
        call.resumeAdapterFile = resume->adapterFile;
        _status = u"Продолжаю LoRA с шага "_s + QString::number(resume->doneSteps) + u", ещё "_s
                  + QString::number(call.steps) + u"…"_s;
    } else {
        _status = u"Чекпоинт уже полный — добавляю модель в каталог."_s;
    }
    Q_EMIT changed();

    if (call.steps > 0) {
        _writeOrThrow(call.guardScript, guardScript());
        QCoro::Task<std::optional<int>> running = _runTrainer(*python,
                                                              trainerArguments(call),
                                                              token);
        const std::optional<int> code = co_await std::move(running);
        if (!self || !code) {
            co_return;
        }
        if (!_current(token)) {
            // The trainer that a stop ended tells how it ended, unless another run has begun.
            if (*code != 0 && _lastRun == token && !_busy) {
                // Set here because start returns without touching _error once the token is no
                // longer current.
                _error = _trainerFailure(*code);
                _status.reset();
                Q_EMIT changed();
            }
            co_return;
        }
        _process = nullptr;
        // Any code but zero is a failure, including the negative ones that _trainerEnded stores
        // for a crash.
        if (*code != 0) {
            throw LlmException(_trainerFailure(*code));
        }
    }
    if (!models) {
        co_return;
    }
    _register(*models, base, folder);
}

// Starts the trainer in a process group of its own and waits until it ends. The result is its exit
// code, or nothing if the studio or the process object disappeared meanwhile. The parameters are
// taken by value because the caller's argument list is a temporary that dies before the caller
// awaits the task.
QCoro::Task<std::optional<int>> TrainStudio::_runTrainer(QString python,
                                                         QStringList arguments,
                                                         quint64 token)
{
    QPointer<TrainStudio> self(this);
    auto owned = std::make_unique<Trainer>();
    owned->process = std::make_unique<GroupProcess>(_processes());
    owned->run = token;
    Trainer *trainer = owned.get();
    GroupProcess *process = trainer->process.get();
    // Errors go to stderr, and merging it into stdout brings them into the journal, where
    // _trainerFailure looks for its message.
    process->process().setProcessChannelMode(QProcess::MergedChannels);
    connect(&process->process(), &QProcess::readyReadStandardOutput, this, [this, trainer] {
        _readTrainer(*trainer, false);
    });
    // Connected before the start, so even a trainer that ends at once is noticed.
    connect(process, &GroupProcess::ended, this, [this, trainer] { _trainerEnded(trainer); });

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Python buffers output in blocks when it writes to a pipe; without this, progress lines would
    // reach the journal late and in bursts.
    environment.insert(u"PYTHONUNBUFFERED"_s, u"1"_s);
    QString why;
    if (!process->start(python, arguments, AppPaths::mlxVenv(), environment, &why)) {
        throw FileSystemError(u"start"_s, python, why);
    }
    // Moving the unique_ptr leaves the Trainer where it is, so the raw pointers held by the
    // lambdas and by this coroutine stay valid until _trainerEnded's timer erases the record. If
    // the start failed, the record was never listed and goes with the exception.
    _trainers.push_back(std::move(owned));
    _process = process;
    const qint64 pid = process->pid();
    // Paired with the release of the same pid in _trainerEnded.
    _mlx().spare(pid);

    const QPointer<GroupProcess> watched(process);
    while (self && watched && !watched->hasEnded()) {
        QCoro::Task<bool> waiting = watched->waitEnded(trainerWaitSlice);
        co_await std::move(waiting);
    }
    if (!self || !watched) {
        co_return std::nullopt;
    }
    // The record owns the process, so a non-null watched also means that trainer may still be
    // read.
    co_return trainer->exitCode;
}

// Takes what the trainer has printed since the last read. Output of an older run is read too and
// then dropped, so it does not pile up in the process's buffer. last belongs to the read after the
// end, when the decoder is finished.
void TrainStudio::_readTrainer(Trainer &trainer, bool last)
{
    QString text = trainer.output.decode(trainer.process->process().readAll());
    if (last) {
        text += trainer.output.finish();
    }
    // A trainer that a stop left behind writes nothing into a later run's journal.
    if (trainer.run == _lastRun) {
        _appendLog(text);
    }
}

void TrainStudio::_trainerEnded(Trainer *trainer)
{
    GroupProcess &process = *trainer->process;
    // The remaining output is read first, so that the line explaining a failure is in the journal
    // before _trainerFailure looks for it.
    _readTrainer(*trainer, true);
    // A crash is told apart by its sign: code 9 with crashed set is stored as -9.
    trainer->exitCode = process.crashed() ? -process.exitCode() : process.exitCode();
    _mlx().release(process.pid());
    // A later run may already have put its own trainer here, which must not be cleared.
    if (_process == &process) {
        _process = nullptr;
    }
    // Helpers the trainer left in its group end with it; the record goes once they are gone.
    process.stop(_peers.stopGrace);
    // The record cannot be erased right away: this runs inside a signal of the process it owns,
    // and _runTrainer still has to read exitCode. With the studio as context, the timer does not
    // fire once the studio is destroyed.
    QTimer::singleShot(_peers.stopGrace + afterKill, this, [this, trainer] {
        std::erase_if(_trainers, [trainer](const std::unique_ptr<Trainer> &kept) {
            return kept.get() == trainer;
        });
    });
}

// Polls every 20 ms until the listed trainers have ended. When the deadline passes it returns all
// the same, without an error, and the run goes on.
QCoro::Task<void> TrainStudio::_earlierTrainersGone()
{
    QPointer<TrainStudio> self(this);
    const QDeadlineTimer deadline(_peers.stopGrace + afterKill);
    const auto running = [this] {
        return std::any_of(_trainers.begin(), _trainers.end(), [](const auto &trainer) {
            return !trainer->process->hasEnded();
        });
    };
    // self is tested first because running looks into the studio's own list, which is gone if the
    // studio was destroyed during the sleep.
    while (self && running() && !deadline.hasExpired()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
}

// Adds the trained agent to the library as the base model plus an adapter folder: filename, quant
// and ram are the base's, while sizeBytes is the adapter file alone. It is also reached without
// training, when the checkpoints were already complete.
void TrainStudio::_register(ModelLibrary &library, const ModelOffer &base, const AgentFolder &folder)
{
    const QFileInfo adapter(folder.adapterFile());
    // An exit code of zero does not prove that an adapter was written, so the file itself is
    // checked before anything is registered.
    if (!adapter.isFile()) {
        throw LlmException(u"Адаптер не появился. Посмотрите журнал ниже."_s);
    }
    const QString name = trimmed(_name);
    ModelOffer offer;
    // The folder's name, not the name's slug: two agents may share a slug, never a folder.
    offer.id = u"trained-"_s + lastSegment(QDir::cleanPath(folder.root));
    offer.name = name;
    offer.shortName = name;
    offer.blurb = u"LoRA поверх "_s + base.shortName;
    offer.quant = base.quant;
    offer.sizeBytes = adapter.size();
    offer.ram = base.ram;
    offer.sourceLabel = u"обучена в HALVETOR"_s;
    offer.filename = base.filename;
    offer.recommended = false;
    offer.origin = u"imported"_s;
    offer.purpose = looksLikeWeb(_examples) ? u"design"_s : u"code"_s;
    offer.runtime = u"mlx"_s;
    offer.adapterPath = QDir(folder.adapters()).absolutePath();
    library.registerTrained(offer);
    // Set before _append, whose changed signal then announces the status together with the closing
    // journal line.
    _status = u"Готово. Модель «"_s + name + u"» в каталоге справа — выберите её для диалога."_s;
    _append();
}

} // namespace hv
