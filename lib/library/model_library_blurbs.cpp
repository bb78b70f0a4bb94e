// Russian descriptions of hub hits: queued once per repository, at most maxBlurbJobs at a time,
// cached for the run and put into every later listing.

#include "core/text.h"
#include "library/hf_hub.h"
#include "library/model_library.h"

#include <QPointer>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace hv {

// Gives listed hub hits Russian descriptions. _fillDescriptions keeps text that already looks
// Russian and queues the other repositories, _pumpBlurbs starts jobs while a slot is free, and
// each _describe translates one repository, writes the result into the shown hits and pumps again
// when it ends. Nothing here takes an id out of _blurbQueued, so a failed description is not
// queued a second time. The results gather in _blurbs, from which _withBlurbs fills a later
// listing.
void ModelLibrary::_fillDescriptions(const QList<HubHit> &hits)
{
    for (const HubHit &hit : hits) {
        const QString cached = trimmed(_blurbs.value(hit.id));
        if (HfHub::looksRussian(cached) || HfHub::looksRussian(hit.description)) {
            if (cached.isEmpty()) {
                _blurbs.insert(hit.id, hit.description);
            }
            continue;
        }
        if (!_blurbQueued.contains(hit.id)) {
            _blurbQueued.insert(hit.id);
            _blurbQueue.append(hit.id);
        }
    }
    _pumpBlurbs();
}

void ModelLibrary::_pumpBlurbs()
{
    while (_blurbJobs < maxBlurbJobs && !_blurbQueue.isEmpty()) {
        const QString id = _blurbQueue.takeFirst();
        // Counted before the call because the task starts at once and may end, lowering the count
        // again, before _describe returns.
        ++_blurbJobs;
        _describe(id);
    }
}

QCoro::Task<void> ModelLibrary::_describe(QString repoId)
{
    // The library may be destroyed while a translation is awaited, so after a co_await its members
    // are touched only once this pointer has been checked.
    const QPointer<ModelLibrary> self(this);
    try {
        QString text;
        for (const HubHit &hit : _hits) {
            if (hit.id == repoId) {
                text = trimmed(hit.description);
                break;
            }
        }
        if (text.isEmpty()) {
            const QString excerpt = co_await HfHub::readmeExcerpt(repoId);
            text = excerpt;
        }
        const QString translated = co_await HfHub::toRussian(text);
        if (!self) {
            co_return;
        }
        _blurbs.insert(repoId, translated);
        if (!translated.isEmpty()) {
            QList<HubHit> described;
            described.reserve(_hits.size());
            for (const HubHit &hit : _hits) {
                described.append(hit.id == repoId ? hit.copyWith({.description = translated}) : hit);
            }
            _hits = std::move(described);
            Q_EMIT changed();
        }
    } catch (const std::exception &error) {
        qWarning("The description of %s failed: %s", qUtf8Printable(repoId), error.what());
        if (self) {
            // An empty entry leaves the hit's own text in place, because _withBlurbs passes over
            // blank entries.
            _blurbs.insert(repoId, QString());
        }
    } catch (...) {
        qWarning("The description of %s failed", qUtf8Printable(repoId));
        if (self) {
            _blurbs.insert(repoId, QString());
        }
    }
    if (!self) {
        co_return;
    }
    --_blurbJobs;
    _pumpBlurbs();
}

QList<HubHit> ModelLibrary::_withBlurbs(const QList<HubHit> &hits) const
{
    QList<HubHit> described;
    described.reserve(hits.size());
    for (const HubHit &hit : hits) {
        const QString entry = _blurbs.value(hit.id);
        described.append(isBlank(entry) ? hit : hit.copyWith({.description = entry}));
    }
    return described;
}

} // namespace hv
