// The hub search of the catalogue: listing pages, the debounced search, the newest-models watch,
// the record of repositories already listed and the installed test of a hit.

#include "base/app_paths.h"
#include "core/atomic_file.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/text.h"
#include "library/hf_hub.h"
#include "library/hub_request.h"
#include "library/model_library.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// hub-seen.json holds ids only; anything bigger is not ours.
constexpr qint64 _maxSeenFileBytes = 16 * 1024 * 1024;

// Both callers use this set to skip hits already listed. Each adds the key of every hit it
// accepts, so a repeat inside the arriving batch is dropped too.
QSet<QString> _keysOf(const QList<HubHit> &hits)
{
    QSet<QString> keys;
    for (const HubHit &hit : hits) {
        keys.insert(hit.key());
    }
    return keys;
}

} // namespace

// With `more` the next page is appended; otherwise the first page replaces the list. Hits and
// errors are applied only if the query is still the one the request was sent for.
QCoro::Task<void> ModelLibrary::loadCatalog(bool more, bool refresh)
{
    if (more) {
        // An absent or empty next link means the last page was reached, so scrolling further costs
        // no request.
        if (_loadingMore || !_nextPage || _nextPage->isEmpty()) {
            co_return;
        }
        _loadingMore = true;
    } else {
        // `refresh` has to pass even while `_loading` is set: setCatalogQuery raises that flag
        // before its timer starts the search, and the search would otherwise stop here.
        if ((!refresh && !_hits.isEmpty()) || (_loading && !refresh)) {
            co_return;
        }
        _loading = true;
        // The old link belongs to the previous listing. Without it a `more` call made during the
        // reload returns at its guard instead of mixing two listings.
        if (refresh) {
            _nextPage.reset();
        }
    }
    Q_EMIT changed();

    // The library may be destroyed during the wait. The pointer then turns null, and no member may
    // be touched after the co_await before it is tested.
    const QPointer<ModelLibrary> self(this);
    const QString query = trimmed(_catalogQuery);
    const std::optional<QString> next = more ? _nextPage : std::nullopt;
    std::optional<HubPage> page;
    std::exception_ptr failure;
    try {
        HubPage arrived = co_await HfHub::browse(next, query);
        page = std::move(arrived);
    } catch (...) {
        // The failure is kept rather than handled here, so that the `self` test comes before any
        // use of members.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Both sides are trimmed, so a space typed after the word during the wait does not discard the
    // answer.
    if (trimmed(_catalogQuery) == query) {
        if (page) {
            if (more) {
                QSet<QString> keys = _keysOf(_hits);
                for (const HubHit &hit : page->hits) {
                    if (!keys.contains(hit.key())) {
                        keys.insert(hit.key());
                        _hits.append(hit);
                    }
                }
            } else {
                _hits = page->hits;
            }
            _nextPage = page->next;
            if (_hits.isEmpty()) {
                _catalogMessage = u"Ничего не нашлось."_s;
            } else {
                _catalogMessage.reset();
            }
            _hits = _withBlurbs(_hits);
            _noteSeen(page->hits);
            _fillDescriptions(page->hits);
        } else {
            // A failed further page keeps the hits already shown and leaves `_nextPage` as it was,
            // so the same page can be asked for again.
            if (!more) {
                _hits.clear();
            }
            _catalogMessage = _message(failure);
        }
    }
    _loading = false;
    _loadingMore = false;
    Q_EMIT changed();
}

// Two or more characters after trimming wait for the debounce timer; a shorter text, an empty one
// included, reloads the listing at once. Stopping the timer first keeps an earlier pending search
// from firing after that reload.
void ModelLibrary::setCatalogQuery(const QString &text)
{
    _catalogQuery = text;
    _catalogMessage.reset();
    _queryTimer.stop();
    if (trimmed(text).size() >= 2) {
        // Raised before any request exists, so the waiting state already shows during the
        // debounce.
        _loading = true;
        Q_EMIT changed();
        _queryTimer.start();
    } else {
        loadCatalog(false, true);
    }
}

// Fetches the newest models and puts the unlisted ones on top of the list. A failure is only
// logged and leaves the list as it is.
QCoro::Task<void> ModelLibrary::watchHub()
{
    // A tick that arrives while the previous request is still running does nothing.
    if (_watching) {
        co_return;
    }
    _watching = true;
    const QPointer<ModelLibrary> self(this);
    try {
        const QList<HubHit> newest = co_await HfHub::newest();
        if (!self) {
            co_return;
        }
        _noteSeen(newest, true);
        // From two characters on, the list holds search results. The newest models are then
        // recorded as seen but not mixed in.
        if (trimmed(_catalogQuery).size() < 2) {
            if (_hits.isEmpty()) {
                _hits = _withBlurbs(newest);
                Q_EMIT changed();
                _fillDescriptions(newest);
            } else {
                QSet<QString> keys = _keysOf(_hits);
                QList<HubHit> fresh;
                for (const HubHit &hit : newest) {
                    if (!keys.contains(hit.key())) {
                        keys.insert(hit.key());
                        fresh.append(hit);
                    }
                }
                if (!fresh.isEmpty()) {
                    // New hits go in front in the hub's order: newest A, B, C over a list of B, D
                    // gives A, C, B, D.
                    _hits = _withBlurbs(fresh + _hits);
                    Q_EMIT changed();
                    _fillDescriptions(fresh);
                }
            }
        }
    } catch (const std::exception &error) {
        qWarning("The newest-models watch failed: %s", error.what());
    } catch (...) {
        qWarning("The newest-models watch failed");
    }
    // An exception can also arrive after the library is gone, so the flag is lowered only on a
    // living object.
    if (self) {
        _watching = false;
    }
}

// Only the timers stop. A request already sent runs to its end and still applies its answer.
void ModelLibrary::stopWatch()
{
    _watchTimer.stop();
    _queryTimer.stop();
}

void ModelLibrary::setHubTimings(const HubTimings &timings)
{
    _timings = timings;
    _queryTimer.setInterval(timings.searchDebounce);
    // Starting an active timer again counts the new interval from zero. Single-shot mode means the
    // first check is still to come, so the delay applies; after it, the period does.
    if (_watchTimer.isActive()) {
        _watchTimer.start(_watchTimer.isSingleShot() ? timings.watchDelay : timings.watchPeriod);
    }
}

// Call it once per library: every further call would add another connection, and one timeout would
// then start several searches.
void ModelLibrary::_armWatch()
{
    _queryTimer.setSingleShot(true);
    _queryTimer.setInterval(_timings.searchDebounce);
    connect(&_queryTimer, &QTimer::timeout, this, [this] { loadCatalog(false, true); });
    _watchTimer.setSingleShot(true);
    connect(&_watchTimer, &QTimer::timeout, this, &ModelLibrary::_watchTick);
    _watchTimer.start(_timings.watchDelay);
}

void ModelLibrary::_watchTick()
{
    // The first tick turns the one-time delay into a repeating period, so checks come after the
    // delay, then after each further period.
    if (_watchTimer.isSingleShot()) {
        _watchTimer.setSingleShot(false);
        _watchTimer.start(_timings.watchPeriod);
    }
    watchHub();
}

// The set answers membership and the list keeps the order of first sight, so both must change
// together. Ids are compared, not keys: two hits with one id add one entry.
void ModelLibrary::_noteSeen(const QList<HubHit> &hits, bool persistNew)
{
    bool added = false;
    for (const HubHit &hit : hits) {
        if (!_seenSet.contains(hit.id)) {
            _seenSet.insert(hit.id);
            _seenHubIds.append(hit.id);
            added = true;
        }
    }
    if (added || persistNew) {
        _saveSeenHubIds();
    }
}

void ModelLibrary::_saveSeenHubIds()
{
    const std::optional<QString> path = _seenFile();
    if (!path) {
        return;
    }
    // The oldest ids are dropped from the file, not from memory. With a limit of 100 and 130 ids,
    // 30 are skipped; below the limit the maximum gives 0 and all are written.
    const qsizetype skipped = std::max<qsizetype>(0, _seenHubIds.size() - _maxSeenSaved);
    const Json list = json::from(_seenHubIds.mid(skipped));
    if (const Result<void> written = writeFileAtomic(*path, json::dump(list)); !written) {
        qWarning("The seen hub models were not saved: %s", qUtf8Printable(written.error()));
    }
}

// Adds the stored ids to those in memory without repeating any. A missing file, or content that is
// not a JSON array, adds nothing.
void ModelLibrary::_loadSeenHubIds()
{
    const std::optional<QString> path = _seenFile();
    if (!path || !QFileInfo::exists(*path)) {
        return;
    }
    const Result<QByteArray> bytes = readFileBytes(*path, _maxSeenFileBytes);
    if (!bytes) {
        qWarning("The seen hub models were not read: %s", qUtf8Printable(bytes.error()));
        return;
    }
    const std::optional<Json> decoded = json::parse(*bytes);
    if (!decoded || !decoded->is_array()) {
        return;
    }
    for (const Json &element : *decoded) {
        // An element that is not a string becomes an empty id, which the next test drops.
        const QString id = element.is_string() ? json::text(element) : QString();
        if (!id.isEmpty() && !_seenSet.contains(id)) {
            _seenSet.insert(id);
            _seenHubIds.append(id);
        }
    }
}

std::optional<QString> ModelLibrary::_seenFile()
{
    try {
        return QDir(AppPaths::root()).filePath(DataFolder::hubSeenFile);
    } catch (const std::exception &error) {
        qWarning("No place for the seen hub models: %s", error.what());
        return std::nullopt;
    }
}

// The install test comes last because it may have to look at the disk, while the other two can
// rule an offer out first.
bool ModelLibrary::isHubInstalled(const HubHit &hit) const
{
    for (const ModelOffer &offer : offers()) {
        if (!isDownloading(offer.id) && sameHubWeights(offer, hit) && isInstalled(offer)) {
            return true;
        }
    }
    return false;
}

// Collected once, this list lets holdsHubWeights test many hits without repeating the install
// tests. Together they answer as isHubInstalled does.
QList<ModelOffer> ModelLibrary::installedOffers() const
{
    QList<ModelOffer> installed;
    for (const ModelOffer &offer : offers()) {
        if (!isDownloading(offer.id) && isInstalled(offer)) {
            installed.append(offer);
        }
    }
    return installed;
}

bool ModelLibrary::holdsHubWeights(const QList<ModelOffer> &installed, const HubHit &hit)
{
    return std::any_of(installed.begin(), installed.end(), [&hit](const ModelOffer &offer) {
        return sameHubWeights(offer, hit);
    });
}

// The tests run from repository and offer ids through the file name to the download address, and
// the first match decides.
bool ModelLibrary::sameHubWeights(const ModelOffer &offer, const HubHit &hit)
{
    if ((offer.repoId && *offer.repoId == hit.id) || offer.name == hit.id) {
        return true;
    }
    const QString repoBase = hubOfferId(hit.id);
    if (offer.id == hubOfferId(hit.id, hit.filename) || offer.id == repoBase) {
        return true;
    }
    // The id of another file of the same repository; an offer that names another repository
    // only shares the prefix ("owner/model" and "owner/model-GGUF").
    const bool otherRepository = offer.repoId && !isBlank(*offer.repoId)
                                 && offer.repoId->compare(hit.id, Qt::CaseInsensitive) != 0;
    if (!otherRepository && offer.id.startsWith(repoBase + u'-')) {
        return true;
    }
    // Only the last segment counts, without case: "hub/x/Model.gguf" matches "model.GGUF". An
    // empty name is excluded, or it would match any offer whose last segment is empty too.
    const QString file = lastSegment(hit.filename).toLower();
    if (!file.isEmpty() && file == lastSegment(offer.filename).toLower()) {
        return true;
    }
    const QString id = hit.id.toLower();
    if (id.isEmpty() || !offer.remoteURL) {
        return false;
    }
    const QString remote = offer.remoteURL->toLower();
    // The host is parsed only for an address that names the repository at all.
    if (!remote.contains(u'/' + id + u'/')) {
        return false;
    }
    // The slashes around the id keep "owner/model" from matching an address under
    // "owner/model-GGUF", and the host in front ties the match to the hub in use.
    const QString host = QUrl(HubRequest::hostBase()).authority().toLower();
    return remote.contains(host + u'/' + id + u'/');
}

} // namespace hv
