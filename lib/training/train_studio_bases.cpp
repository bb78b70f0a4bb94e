/*
 * Decides which library models can serve as a training base, ranks them for the examples and this
 * machine, and brings a chosen one to disk. The filtered list feeds both the lookup of the current
 * base and the ranking, so a model excluded there can be neither. The download step shares the
 * busy flag and run token with the rest of the run: it watches the library's progress and gives up
 * as soon as either shows that its run is over.
 */
#include "base/device_fit.h"
#include "core/ecma_regex.h"
#include "library/model_library.h"
#include "training/train_studio.h"

#include <QPointer>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

bool _isArchitectBase(const ModelOffer &offer)
{
    return offer.id == u"mlx-qwen35-4b-4bit"_s || offer.id == u"qwen35-4b-q4"_s
           || offer.purposeId() == u"architect"_s;
}

// The refusal outweighs all bonuses together: an installed coder model that does not fit still
// ends far below zero, while an unknown fit is neutral.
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

QList<ModelOffer> TrainStudio::mlxBases(const ModelLibrary &library)
{
    QList<ModelOffer> bases;
    for (const ModelOffer &offer : library.offers()) {
        if (offer.engine() == EngineKind::mlx && !offer.isTrained() && !_isArchitectBase(offer)) {
            bases.append(offer);
        }
    }
    // Each offer is asked once before sorting, so the comparison gets the same answer throughout,
    // as a sort requires.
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
    // The search covers eligible bases only; a saved id that is no longer among them gives
    // nothing.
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
    // Lowercasing makes "Index.HTML" count as web work. The word boundary rejects longer endings
    // such as ".cssx".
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
            // The coder bonuses add up: an id with "coder" and "3b" gets 45 + 20 = 65, one with
            // "7b" 35 + 20 = 55, any other coder 20.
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
        // Enough to sink even an installed, fitting 7b coder: 100 + 60 + 55 - 250 = -35, below a
        // small base of unknown fit with 8. Exactly 20 GB is not penalised.
        if (offer.sizeBytes > 20'000'000'000LL) {
            score -= 250;
        }
        if (offer.sizeBytes < 4'000'000'000LL) {
            score += 8;
        }
        scored.append({offer, score});
    }
    // Equal scores go to the smaller model; if sizes match too, the order of mlxBases() decides,
    // installed first and then by name.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        return a.offer.sizeBytes < b.offer.sizeBytes;
    });
    return scored.first().offer;
}

QCoro::Task<bool> TrainStudio::_ensureBase(ModelLibrary &library, ModelOffer base)
{
    if (library.isInstalled(base)) {
        co_return true;
    }
    QPointer<TrainStudio> self(this);
    QPointer<ModelLibrary> models(&library);
    // The run that asked: a stop, and any run begun after it, end this wait.
    const quint64 token = _runToken;
    // Reads members, so code that runs after a wait must test the studio's pointer before calling
    // this.
    const auto waiting = [this, token] { return _busy && _current(token); };
    const QString name = base.name;
    _error.reset();
    _busy = true;
    _status = u"Скачиваю «"_s + name + u"»…"_s;
    Q_EMIT changed();

    const QMetaObject::Connection listening
        = connect(&library, &ModelLibrary::changed, this, [this, models, waiting, base] {
              if (!models || !waiting()) {
                  return;
              }
              const auto fraction = models->progress().constFind(base.id);
              if (fraction == models->progress().constEnd()) {
                  return;
              }
              // Capped at 99 so that the line does not claim completion while the download is
              // still being waited for; a fraction of 0.424 shows as 42.
              const long percent = std::lround(std::clamp(*fraction * 100.0, 0.0, 99.0));
              _status = u"Скачиваю «"_s + base.name + u"» · "_s + QString::number(percent) + u'%';
              Q_EMIT changed();
          });
    // A download already under way for this base is joined by the polling below instead of being
    // started twice.
    if (!library.isBusy(base.id)) {
        QCoro::Task<void> download = library.startDownload(base);
        co_await std::move(download);
    }
    // The order of the tests matters: the studio's pointer comes first because the others read its
    // members, and the library's pointer guards isBusy().
    while (self && models && waiting() && models->isBusy(base.id)) {
        co_await QCoro::sleepFor(_peers.basePoll);
    }
    if (!self) {
        co_return false;
    }
    disconnect(listening);
    // A stopped run leaves without writing status or error, since those may by now belong to a
    // newer run.
    if (!waiting() || !models) {
        co_return false;
    }
    if (models->isInstalled(base)) {
        // Busy stays set on success, because the training run goes on from here.
        co_return true;
    }
    _busy = false;
    // The library's own error line is preferred; the general sentence fills in when it recorded
    // none.
    const QString line = models->errors().value(base.id);
    _error = line.isEmpty() ? u"Не удалось скачать «"_s + name + u"»."_s : line;
    _status.reset();
    Q_EMIT changed();
    co_return false;
}

} // namespace hv
