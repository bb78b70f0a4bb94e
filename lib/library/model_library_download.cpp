// Model downloads: a GGUF file (or every part of a split one) with its vision projector, the
// files of a hub repository, or a Kovrin build through the engine's own installer.

#include "base/models_record.h"
#include "core/detached.h"
#include "core/paths.h"
#include "core/text.h"
#include "library/download_peers.h"
#include "library/format_error.h"
#include "library/hf_hub.h"
#include "library/model_library.h"
#include "library/models_folder.h"
#include "platform/rooted_folder.h"
#include "runtime/kovrin_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Brings an offer's files onto the disk by one of three roads, chosen in startDownload by engine
// and repository. Each road registers itself with _beginDownload, whose entry in _clients marks
// the id as downloading, and finishes with _endDownload, which takes the entry out, files the
// error or makes a selection, and lets waiting starts go on. In between, a failure is kept as an
// exception_ptr, so that the clean-up and _endDownload run on every outcome. cancelDownload only
// closes the run and notes the id in _cancelled; the road itself still unwinds to its end.
constexpr qint64 _repoCap = HfHub::defaultMaxBytes;

const HeaderList &_ggufHeaders()
{
    static const HeaderList headers{{"User-Agent", "Halvetor/0.1 (Macintosh; download-gguf)"},
                                    {"Accept", "application/octet-stream"}};
    return headers;
}

const HeaderList &_repoHeaders()
{
    static const HeaderList headers{{"User-Agent", "Halvetor/0.1 (Macintosh; download-hf)"},
                                    {"Accept", "*/*"}};
    return headers;
}

QString _cutShort()
{
    return u"Файл скачался не целиком. Повторите загрузку."_s;
}

// A missing file passes silently and a failed removal is only logged, so clean-up code can call
// this without replacing the failure it is handling.
void _removeFile(const QString &path)
{
    if (QFileInfo(path).isFile() && !QFile::remove(path)) {
        qWarning("Could not remove %s", qUtf8Printable(path));
    }
}

void _removeFolder(const QString &path)
{
    if (QFileInfo(path).isDir() && !removeTreeNoFollow(path).ok()) {
        qWarning("Could not remove the folder %s", qUtf8Printable(path));
    }
}

// Folds absent, empty and whitespace-only fields into one absent value, so callers need a single
// test.
std::optional<QString> _nonBlank(const std::optional<QString> &text)
{
    const QString value = trimmed(text.value_or(QString()));
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

// An address given as text (an offer's field): only http and https.
QUrl _address(const QString &text)
{
    return QUrl(text, QUrl::StrictMode);
}

// A failure the user's cancel caused.
bool _cancelFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError &error) {
        // The match is on the error's wording and is case-sensitive. Failures of other types count
        // as real ones.
        return error.text().contains(u"cancel"_s);
    } catch (...) {
        return false;
    }
}

} // namespace

void ModelLibrary::setDownloadPeers(DownloadPeers peers)
{
    _downloadPeers = std::move(peers);
}

QCoro::Task<void> ModelLibrary::startDownload(ModelOffer offer)
{
    try {
        const EngineKind engine = offer.engine();
        // An MLX or Vedorud offer without a repository id falls through to the GGUF road, which
        // returns at once if there is no remote address either.
        const bool repository = (engine == EngineKind::mlx || engine == EngineKind::vedorud)
                                && _nonBlank(offer.repoId);
        if (engine == EngineKind::kovrin) {
            co_await _downloadKovrin(std::move(offer));
        } else if (repository) {
            if (engine == EngineKind::vedorud && _downloadPeers.ensureVedorud) {
                // The engine installs beside the weights.
                runDetached(_downloadPeers.ensureVedorud(),
                            QStringLiteral("Installing the Vedorud engine failed:"));
            }
            co_await _downloadRepo(std::move(offer));
        } else {
            co_await _downloadGguf(std::move(offer));
        }
    } catch (const std::exception &error) {
        qWarning("A download ended with an error: %s", error.what());
    } catch (...) {
        qWarning("A download ended with an error");
    }
}

void ModelLibrary::cancelDownload(const QString &id)
{
    // Noted only while something runs: _endDownload is what takes the id out again, so an entry
    // made for an idle offer would stay and silence the failure of its next download.
    if (isBusy(id)) {
        _cancelled.insert(id);
    }
    _preparing.remove(id);
    // The entry is closed but not erased. The suspended download still holds a reference to its
    // run, and _endDownload erases the entry once that download has unwound.
    if (const auto found = _clients.find(id); found != _clients.end()) {
        if (auto *run = dynamic_cast<DownloadRun *>(found->second.get())) {
            run->close();
        }
    }
    if (_downloadPeers.cancelKovrin) {
        _downloadPeers.cancelKovrin(id);
    } else {
        KovrinEngine::cancel(id);
    }
    Q_EMIT changed();
}

bool ModelLibrary::isGguf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // A file shorter than four bytes yields fewer bytes and so compares unequal.
    return file.read(4) == "GGUF";
}

QCoro::Task<void> ModelLibrary::_downloadGguf(ModelOffer offer)
{
    const QString id = offer.id;
    // A second start waits for the first to end and then returns without fetching anything. The
    // shared pointer keeps the slot alive although the run that made it is destroyed in
    // _endDownload.
    if (const std::shared_ptr<CompletionSlot> running = _runningDownload(id)) {
        co_await running->result();
        co_return;
    }
    const std::optional<QString> remote = _nonBlank(offer.remoteURL);
    // Nothing is registered yet, so this return needs no _endDownload.
    if (!remote) {
        co_return;
    }
    // No suspension lies between the check for a running download and this registration, so two
    // starts of one offer cannot both get here. The reference holds until _endDownload, since the
    // map owns the run by pointer.
    DownloadRun &run = _beginDownload(id);
    // The models folder, never a copy in the application's resources that fileUrl may name.
    const std::optional<QString> target = _localUrl(offer);
    const std::optional<QString> projectorUrl = _nonBlank(offer.mmprojURL);
    // Without an address for the projector its path stays absent, so an existing projector file is
    // neither checked, fetched nor cleared below.
    const std::optional<QString> projector = projectorUrl ? mmprojPath(offer) : std::nullopt;
    const std::optional<QString> repo = _nonBlank(offer.repoId);
    QList<HubFile> parts;
    bool mayWrite = false; // the places are the system's to write and, on failure, to clear
    std::exception_ptr failure;
    try {
        if (!target) {
            throw FormatError(ModelsFolder::refusal());
        }
        // A file of the user's under the model's name in a folder of theirs stays theirs.
        for (const std::optional<QString> &place : {target, projector}) {
            if (place && !ModelsRecord::mayReplace(*place)) {
                throw FormatError(ModelsRecord::refusal(*place));
            }
        }
        // Set only after both places have passed the check. A refusal above leaves it false, and
        // the clean-up then spares the user's own file.
        mayWrite = true;
        FileFetch single{
            .url = _address(*remote),
            .path = *target,
            .headers = _ggufHeaders(),
            .size = offer.sizeBytes,
            .cutShort = _cutShort(),
        };
        if (repo) {
            const QString name = lastSegment(offer.filename);
            const QString named = name.toLower().endsWith(u".gguf"_s) ? name : QString();
            try {
                const HubPlan plan = co_await HfHub::plan(*repo, named, 0);
                // Two or more files mean a split model, fetched part by part. A plan with one file
                // leaves the list empty and only refines the single fetch, provided the names
                // agree.
                if (plan.isGguf && plan.files.size() >= 2) {
                    parts = plan.files;
                } else if (plan.isGguf
                           && plan.filename.toLower() == lastSegment(single.url.path()).toLower()) {
                    // The hub lists the very file the offer names: its length and digest.
                    single.size = plan.totalBytes;
                    single.sizeExact = plan.totalBytes > 0;
                    single.sha256 = plan.sha256;
                }
            } catch (const std::exception &error) {
                qWarning("Planning %s failed, fetching it as one file: %s",
                         qUtf8Printable(*repo),
                         error.what());
            }
        }
        const QString folder = parentPath(*target);
        ModelsRecord::makeFolders(folder);
        qint64 total = 0;
        for (const HubFile &part : std::as_const(parts)) {
            total += part.size;
        }
        // The total becomes the divisor of the progress, so it is kept at 1 or more: parts of 3000
        // and 2000 bytes give 5000, no parts give the offer's size, and an offer of size 0 gives
        // 1.
        if (total < 1) {
            total = offer.sizeBytes >= 1 ? offer.sizeBytes : 1;
        }
        run.setTotal(total);
        if (parts.isEmpty()) {
            co_await run.fetch(single);
        } else {
            for (const HubFile &part : std::as_const(parts)) {
                const FileFetch next{
                    .url = QUrl(HfHub::fileUrl(*repo, part.path)),
                    .path = folder + u'/' + lastSegment(part.path),
                    .headers = _ggufHeaders(),
                    .size = part.size,
                    .sizeExact = part.size > 0,
                    .sha256 = part.sha256,
                    .cutShort = _cutShort(),
                };
                // The check before the plan covered only the target and the projector; the other
                // parts' names are known only now.
                if (!ModelsRecord::mayReplace(next.path)) {
                    throw FormatError(ModelsRecord::refusal(next.path));
                }
                co_await run.fetch(next);
            }
        }
        // A completed transfer may still hold something else, such as a web page, so the content
        // is tested before the model counts as fetched.
        if (!isGguf(*target)) {
            _removeFile(*target);
            throw FormatError(u"Это не файл GGUF."_s);
        }
        if (!HfHub::splitPartsExist(*target)) {
            throw FormatError(u"GGUF скачался не целиком: нужны все части *-of-*.gguf. "
                              u"Повторите загрузку."_s);
        }
        if (projector) {
            const FileFetch next{
                .url = _address(*projectorUrl),
                .path = *projector,
                .headers = _ggufHeaders(),
                .cutShort = _cutShort(),
            };
            co_await run.fetch(next);
            if (!isGguf(*projector)) {
                _removeFile(*projector);
                // The model goes together with its bad projector, so that the offer is not left on
                // disk with only half of what it names.
                _removeFile(*target);
                throw FormatError(u"Не скачался проектор зрения."_s);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && mayWrite) {
        // The parts of a split file stay for a retry, which skips those of full size.
        if (parts.isEmpty() && target) {
            _removeFile(*target);
        }
        if (projector) {
            _removeFile(*projector);
        }
    }
    _endDownload(offer, failure);
}

QCoro::Task<void> ModelLibrary::_downloadRepo(ModelOffer offer)
{
    const QString id = offer.id;
    const std::optional<QString> repo = _nonBlank(offer.repoId);
    if (!repo) {
        co_return;
    }
    if (const std::shared_ptr<CompletionSlot> running = _runningDownload(id)) {
        co_await running->result();
        co_return;
    }
    DownloadRun &run = _beginDownload(id);
    // A Vedorud model or one over the cap is fetched over many sessions: what arrived stays.
    const bool keeping = offer.engine() == EngineKind::vedorud || offer.sizeBytes > _repoCap;
    const std::optional<QString> folder = _localUrl(offer);
    bool mayWrite = false;
    std::exception_ptr failure;
    try {
        if (!folder) {
            throw FormatError(ModelsFolder::refusal());
        }
        const QString everyFile;
        // A kept download passes 0 in place of the cap, so an offer larger than _repoCap is not
        // planned against that limit.
        const qint64 cap = keeping ? 0 : _repoCap;
        const HubPlan plan = co_await HfHub::plan(*repo, everyFile, cap);
        // Refused before mayWrite is set, so whatever already lies in the folder survives.
        if (plan.isGguf) {
            throw FormatError(u"В репозитории оказался GGUF. Скачайте его как файл."_s);
        }
        if (!ModelsRecord::mayReplace(*folder)) {
            throw FormatError(ModelsRecord::refusal(*folder));
        }
        mayWrite = true;
        // An ordinary repository starts from an empty folder, so files of an earlier attempt do
        // not mix with the new ones.
        if (!keeping) {
            _removeFolder(*folder);
        }
        // Must be read after the removal above and before makeFolders creates the folder. Only a
        // folder that this download creates is noted as its own.
        const bool fresh = !QFileInfo::exists(*folder);
        ModelsRecord::makeFolders(*folder);
        if (fresh) {
            ModelsRecord::note(*folder); // a model folder: all of it is the download's
        }
        run.setTotal(plan.totalBytes > 0 ? plan.totalBytes : 1);
        for (const HubFile &file : plan.files) {
            // Unlike the parts of a split GGUF, repository files keep their subfolders, hence the
            // parent folder made for each one.
            const QString local = *folder + u'/' + file.path;
            makeFolders(parentPath(local));
            const bool weights = file.path.toLower().endsWith(u".safetensors"_s);
            const FileFetch next{
                .url = QUrl(HfHub::fileUrl(*repo, file.path)),
                .path = local,
                .headers = _repoHeaders(),
                .size = file.size,
                .sizeExact = file.size > 0,
                .sha256 = file.sha256,
                .cutShort = weights ? u"Веса скачались не полностью. Повторите загрузку."_s
                                    : _cutShort(),
            };
            co_await run.fetch(next);
        }
        _invalidateInstalled(id);
        // Asks the probe directly, because isInstalled() answers false for as long as this
        // download is registered.
        if (!_probeInstalled(offer)) {
            throw FormatError(u"Репозиторий скачался без весов. Нужны safetensors и config.json."_s);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && mayWrite && !keeping && folder) {
        _removeFolder(*folder);
    }
    _endDownload(offer, failure);
}

QCoro::Task<void> ModelLibrary::_downloadKovrin(ModelOffer offer)
{
    const QString id = offer.id;
    if (const std::shared_ptr<CompletionSlot> running = _runningDownload(id)) {
        co_await running->result();
        co_return;
    }
    (void)_beginDownload(id);
    // The run registered above fetches nothing here; it marks the id as downloading and gives a
    // second start something to wait for. The installer learns of a cancel through this test,
    // which turns false once the id is in _cancelled or its entry is gone.
    const std::function<bool()> stillWanted = [this, id] {
        return _clients.contains(id) && !_cancelled.contains(id);
    };
    const std::function<void(qint64, qint64)> onProgress = [this, id](qint64 bytes, qint64 total) {
        _bytesDone.insert(id, bytes);
        // A total of 0 is raised to 1 to keep the division defined; 50 of 200 bytes give 0.25.
        _progress.insert(id, double(bytes) / double(std::max<qint64>(total, 1)));
        Q_EMIT changed();
    };
    const DownloadPeers::KovrinInstall install = _downloadPeers.installKovrin
                                                     ? _downloadPeers.installKovrin
                                                     : DownloadPeers::KovrinInstall(
                                                         &KovrinEngine::install);
    std::exception_ptr failure;
    try {
        co_await install(offer, stillWanted, onProgress);
    } catch (...) {
        failure = std::current_exception();
    }
    _endDownload(offer, failure);
}

std::shared_ptr<CompletionSlot> ModelLibrary::_runningDownload(const QString &id) const
{
    const auto found = _clients.find(id);
    if (found == _clients.end()) {
        return nullptr;
    }
    const auto *run = dynamic_cast<const DownloadRun *>(found->second.get());
    // The map stores plain QObject pointers, so an entry that is not a DownloadRun also yields
    // null.
    return run ? run->ended() : nullptr;
}

DownloadRun &ModelLibrary::_beginDownload(const QString &id)
{
    _errors.remove(id);
    _progress.insert(id, 0.0);
    _bytesDone.insert(id, 0);
    // The figures are stored on every call, but listeners are told only when the run asks for it,
    // so a reader of progress() may see newer values than the last changed() announced.
    const auto onBytes = [this, id](qint64 received, qint64 total, bool notify) {
        _bytesDone.insert(id, received);
        _progress.insert(id, double(received) / double(total));
        if (notify) {
            Q_EMIT changed();
        }
    };
    auto made = std::make_unique<DownloadRun>(_downloadPeers.pace, *_writers, onBytes);
    DownloadRun &run = *made;
    // From here on the id counts as downloading, which is why changed() follows the registration
    // and does not precede it.
    _clients[id] = std::move(made);
    Q_EMIT changed();
    return run;
}

void ModelLibrary::_endDownload(const ModelOffer &offer, std::exception_ptr failure)
{
    const QString id = offer.id;
    // Taking the run out of the map first ends the downloading state while the object itself lives
    // on until the last line, after the error or the selection is settled.
    std::unique_ptr<QObject> client;
    if (const auto found = _clients.find(id); found != _clients.end()) {
        client = std::move(found->second);
        _clients.erase(found);
    }
    _progress.remove(id);
    _bytesDone.remove(id);
    // Whatever the outcome, what lies on disk changed.
    _invalidateInstalled(id);
    // Removing the mark also reports whether it was there, and leaves the next download of this id
    // free to show its failures.
    const bool cancelled = _cancelled.remove(id);
    // A success selects the offer only when nothing is selected, so a finished download does not
    // take the place of the user's current model.
    if (failure) {
        if (!cancelled && !_cancelFailure(failure)) {
            _errors.insert(id, _message(failure));
        }
    } else if (!_selectedId) {
        // After the download has left `clients`: a downloading offer is never installed.
        select(offer);
    }
    Q_EMIT changed();
    client.reset(); // a second start of the same offer, waiting on this one, goes on now
}

} // namespace hv
