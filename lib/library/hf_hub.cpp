/*
 * Asks the hub for model listings and repository file trees and turns the JSON answers into hits
 * and files. A listing runs from browse or newest into _getPage, which fetches the answer, has
 * parseHits read it on a pool thread and then throws again whatever the parse threw. parseHits
 * passes each accepted record through expandGguf, so one repository can become several hits. The
 * parts of split files are grouped by GgufFamilies, and the variant functions take one entry per
 * unsplit file or complete family from it. _tree repeats the fetch-then-parse path for the files
 * of one repository. Nothing is kept between calls but constant tables and compiled patterns.
 */
#include "library/hf_hub.h"

#include "core/ecma_regex.h"
#include "core/paths.h"
#include "core/text.h"
#include "library/format_error.h"
#include "library/hub_request.h"

#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Pipeline tags of models that do not produce text; their repositories are never listed.
const QSet<QString> &_excludedPipelines()
{
    // Built on first use under the language's thread-safe initialisation and only read afterwards,
    // which matters because parseHits runs on pool threads. The lookup is exact: an empty or
    // unlisted tag passes.
    static const QSet<QString> tags{
        u"text-to-image"_s,
        u"image-to-image"_s,
        u"unconditional-image-generation"_s,
        u"text-to-video"_s,
        u"image-to-video"_s,
        u"text-to-speech"_s,
        u"automatic-speech-recognition"_s,
        u"audio-to-audio"_s,
        u"feature-extraction"_s,
        u"sentence-similarity"_s,
        u"fill-mask"_s,
        u"token-classification"_s,
        u"object-detection"_s,
        u"image-classification"_s,
        u"image-segmentation"_s,
        u"zero-shot-image-classification"_s,
        u"reinforcement-learning"_s,
        u"tabular-classification"_s,
        u"tabular-regression"_s,
    };
    return tags;
}

// A large-file object id is the SHA-256 of the content; anything else is no digest.
QString _digest(const QString &oid)
{
    // Lower-casing first gives the form a download compares against. A digest behind a prefix such
    // as "sha256:" has 71 characters, fails the length test and yields an empty string, which
    // means no digest is known.
    const QString lower = oid.toLower();
    const bool hex = lower.size() == 64 && std::all_of(lower.begin(), lower.end(), [](QChar c) {
                         return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
                     });
    return hex ? lower : QString();
}

// a + b, held at the largest value instead of wrapping: sizes come from the hub's answers.
qint64 _addBytes(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // Signed overflow is undefined in C++, so the builtin detects it. A sum can overflow only when
    // both operands have the same sign, so the sign of b alone tells which end was passed: the
    // maximum plus 1 stays the maximum.
    if (__builtin_add_overflow(a, b, &sum)) {
        return b < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    return sum;
}

// What a pool thread made of a hub answer: the value, or the failure to throw on the loop.
template<typename T>
struct ParsedAnswer
{
    // Left at its default when `failure` is set, so `failure` has to be looked at first.
    T value{};
    std::exception_ptr failure;
};

// Decoding a hub answer and making hits of it takes as long as the answer is large (up to the
// connection's body cap), so it runs on a pool thread with its own copy of the body.
template<typename T>
QFuture<ParsedAnswer<T>> _parseOffLoop(QByteArray body, T (*parse)(QByteArrayView))
{
    // The closure owns the bytes, because `parse` receives only a view that must stay valid until
    // it returns, whatever happens to the caller's answer meanwhile.
    return QtConcurrent::run([body = std::move(body), parse] {
        ParsedAnswer<T> parsed;
        try {
            parsed.value = parse(body);
        } catch (...) {
            // Carried by hand to keep the exception's type: QtConcurrent would replace one not
            // derived from QException with QUnhandledException, and a FormatError would no longer
            // be caught as such.
            parsed.failure = std::current_exception();
        }
        return parsed;
    });
}

// A next page is asked of the hub only: a link to another server is no page of this listing.
bool _onHubHost(const QUrl &url)
{
    const QUrl hub(HubRequest::hostBase());
    // The default ports are filled in before comparing, so an https address without a port equals
    // the same one with 443. The scheme must match too: a plain http link to an https hub is
    // refused.
    return url.isValid() && url.scheme() == hub.scheme() && url.host() == hub.host()
           && url.port(url.scheme() == u"https"_s ? 443 : 80)
                  == hub.port(hub.scheme() == u"https"_s ? 443 : 80);
}

} // namespace

// The split families of a list of files, found in one pass over it with every name parsed once,
// so that a listing with thousands of parts costs no more than reading it.
struct HfHub::GgufFamilies
{
    struct Family
    {
        int total = 0;
        QList<std::pair<int, qsizetype>> parts; // part number, position in the files
    };

    explicit GgufFamilies(const QList<HubFile> &listed)
        : files(listed)
    {
        partOf.reserve(files.size());
        for (qsizetype at = 0; at < files.size(); ++at) {
            std::optional<SplitName> name;
            if (_isGguf(files[at].path)) {
                name = parseSplit(files[at].path);
            }
            if (name) {
                // The total belongs to the key: parts "1 of 2" and "1 of 3" with the same prefix
                // are different families.
                const std::pair<QString, int> key{name->prefix, name->total};
                auto found = familyOf.constFind(key);
                if (found == familyOf.cend()) {
                    // The index is the size before the append below, so the insert has to come
                    // first.
                    found = familyOf.insert(key, families.size());
                    families.append(Family{name->total, {}});
                }
                // Families are reached by index, not by pointer, since appending to the list may
                // move its elements.
                families[*found].parts.append(std::pair<int, qsizetype>{name->index, at});
                partOf.append(*found);
            } else {
                partOf.append(-1);
            }
        }
        for (Family &family : families) {
            // complete() and heads() rely on this order. Listings may name parts in any sequence;
            // repeated numbers stay in file order.
            std::stable_sort(family.parts.begin(),
                             family.parts.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
        }
    }

    // Every part is there once: as many parts as the total, numbered 1 to the total.
    [[nodiscard]] static bool complete(const Family &family)
    {
        // With the parts sorted, position `at` must hold number at + 1. Parts 1, 2, 2 of 3 pass
        // the count but fail at position 2, where 3 is expected.
        if (family.total < 1 || family.parts.size() != family.total) {
            return false;
        }
        for (qsizetype at = 0; at < family.parts.size(); ++at) {
            if (family.parts[at].first != at + 1) {
                return false;
            }
        }
        return true;
    }

    [[nodiscard]] qint64 bytes(const Family &family) const
    {
        qint64 total = 0;
        for (const auto &[index, at] : family.parts) {
            total = _addBytes(total, files[at].size);
        }
        return total;
    }

    // Each file without a split name, and the first part of each family complete within the
    // files, met in file order, with the bytes of its family.
    [[nodiscard]] QList<std::pair<HubFile, qint64>> heads() const
    {
        QList<std::pair<HubFile, qint64>> found;
        // One flag per family, so that its first part met, whatever its number, settles the whole
        // family. If part 2 is listed before part 1, the entry stands at part 2's place but names
        // part 1. An incomplete family is dropped entirely.
        QList<bool> seen(families.size(), false);
        for (qsizetype at = 0; at < files.size(); ++at) {
            const qsizetype family = partOf[at];
            if (family < 0) {
                found.append({files[at], files[at].size});
                continue;
            }
            if (seen[family]) {
                continue;
            }
            seen[family] = true;
            if (complete(families[family])) {
                found.append(
                    {files[families[family].parts.first().second], bytes(families[family])});
            }
        }
        return found;
    }

    // A reference, not a copy: the list must outlive this object and stay unchanged, because
    // `partOf` and `parts` hold positions in it.
    const QList<HubFile> &files;
    QList<qsizetype> partOf; // index into `families`, -1 for a file without a split name
    QList<Family> families;
    QHash<std::pair<QString, int>, qsizetype> familyOf;
};

QCoro::Task<HubPage> HfHub::browse(std::optional<QString> next, QString query)
{
    // An empty `next` counts as none and starts a fresh listing. A given one already carries its
    // own query, so `query` is ignored then.
    if (next && !next->isEmpty()) {
        const QUrl url(*next);
        if (!_onHubHost(url)) {
            throw FormatError(hub_json::unreadableAnswer());
        }
        HubPage page = co_await _getPage(url);
        co_return page;
    }
    const QString text = trimmed(query);
    HubRequest::Query keys;
    // The search does not add the gguf filter, so it can also return repositories without GGUF
    // files; expandGguf passes those through as a single hit. A one-letter query gets the plain
    // listing.
    if (text.size() >= 2) {
        keys.append({u"search"_s, text});
    } else {
        keys.append({u"filter"_s, u"gguf"_s});
    }
    keys.append({{u"limit"_s, u"40"_s},
                 {u"sort"_s, u"downloads"_s},
                 {u"direction"_s, u"-1"_s},
                 {u"full"_s, u"true"_s}});
    HubPage page = co_await _getPage(HubRequest::url(u"/api/models"_s, keys));
    co_return page;
}

QCoro::Task<QList<HubHit>> HfHub::newest()
{
    const QUrl url = HubRequest::url(u"/api/models"_s,
                                     {{u"filter"_s, u"gguf"_s},
                                      {u"limit"_s, u"24"_s},
                                      {u"sort"_s, u"lastModified"_s},
                                      {u"direction"_s, u"-1"_s},
                                      {u"full"_s, u"true"_s}});
    const HubPage page = co_await _getPage(url);
    co_return page.hits;
}

QCoro::Task<HubPage> HfHub::_getPage(QUrl url)
{
    const HubAnswer answer = co_await HubRequest::getJson(url);
    // Checked before parsing, so the body of an error answer is never read as a listing. Codes 200
    // to 399 go on to the parser.
    if (answer.status < 200 || answer.status > 399) {
        throw FormatError(u"Hugging Face ответил кодом "_s + QString::number(answer.status)
                          + u"."_s);
    }
    // Built outside the co_await expression: GCC 12 destroys temporaries of that expression
    // twice.
    QFuture<ParsedAnswer<QList<HubHit>>> parsing = _parseOffLoop(answer.body, &HfHub::parseHits);
    // The coroutine is suspended while the pool thread parses. The failure is rethrown only after
    // it resumes, so callers see it as thrown by this function.
    ParsedAnswer<QList<HubHit>> parsed = co_await parsing;
    if (parsed.failure) {
        std::rethrow_exception(parsed.failure);
    }
    HubPage page;
    page.hits = std::move(parsed.value);
    if (const std::optional<QString> link = nextLink(
            QString::fromUtf8(answer.head.header("link")))) {
        // A foreign link is dropped silently and the listing simply ends here, while browse throws
        // when it is handed one.
        if (_onHubHost(QUrl(*link))) {
            page.next = link;
        }
    }
    co_return page;
}

std::optional<QString> HfHub::nextLink(const std::optional<QString> &header)
{
    const QString value = trimmed(header.value_or(QString()));
    if (value.isEmpty()) {
        return std::nullopt;
    }
    // Only spaces and tabs may stand around the semicolon, which ties the address to its own
    // relation: in `<A>; rel="prev", <B>; rel="next"` the match skips A and captures B.
    static const QRegularExpression next = ecmaRegex(u"<([^>]+)>[ \\t]*;[ \\t]*rel=\"next\""_s,
                                                     EcmaFlag::ignoreCase);
    const QRegularExpressionMatch match = next.match(value);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1);
}

QList<HubHit> HfHub::parseHits(QByteArrayView body)
{
    QList<HubHit> hits;
    // Covers the whole page, not one record: of hits with an equal key the first stays.
    QSet<QString> keys;
    hub_json::readListing(body, [&hits, &keys](const Json &record, QList<HubFile> siblings) {
        const HubHit hit = HubHit::fromMap(record, siblings);
        if (hit.id.isEmpty() || hit.id.contains(u"datasets/"_s)
            || _excludedPipelines().contains(hit.pipelineTag)) {
            // Leaves the lambda only, so this record is skipped and the reading goes on.
            return;
        }
        for (HubHit &variant : expandGguf(hit, siblings)) {
            // Taken before the variant is moved into the list.
            const QString key = variant.key();
            if (!keys.contains(key)) {
                keys.insert(key);
                hits.append(std::move(variant));
            }
        }
    });
    return hits;
}

QList<HubHit> HfHub::expandGguf(const HubHit &hit, const QList<HubFile> &siblings)
{
    QList<HubFile> candidates;
    for (const HubFile &sibling : siblings) {
        if (_isGguf(sibling.path) && !_skipGguf(sibling.path)) {
            candidates.append(sibling);
        }
    }
    // The candidates are model files already, so the variants' family bytes are within them.
    const QList<std::pair<HubFile, qint64>> variants = _sizedVariants(candidates);
    // Also reached when the only GGUF files are parts of incomplete families: the hit then stays
    // as it was, without a chosen file.
    if (variants.isEmpty()) {
        return {hit};
    }
    // A lone file of unknown size keeps the size the hit already had. Both counts are tested
    // because a family of two parts is one variant but two candidates; it goes on below, where its
    // summed bytes are used.
    if (variants.size() == 1 && candidates.size() == 1) {
        const HubFile &file = candidates.first();
        return {hit.copyWith({.filename = lastSegment(file.path),
                              .quant = quantLabel(file.path),
                              .sizeBytes = file.size >= 1 ? file.size : hit.sizeBytes})};
    }
    QList<HubHit> hits;
    hits.reserve(variants.size());
    for (const auto &[variant, bytes] : variants) {
        hits.append(hit.copyWith({.filename = lastSegment(variant.path),
                                  .quant = quantLabel(variant.path),
                                  .sizeBytes = bytes}));
    }
    return hits;
}

QList<HubFile> HfHub::ggufVariants(const QList<HubFile> &files)
{
    QList<HubFile> variants;
    // The auxiliary files are filtered out before grouping, so they neither appear as variants nor
    // add to a family's bytes.
    for (auto &[variant, bytes] : _sizedVariants(_modelGgufs(files))) {
        variants.append(std::move(variant));
    }
    return variants;
}

QList<std::pair<HubFile, qint64>> HfHub::_sizedVariants(const QList<HubFile> &ggufs)
{
    QList<std::pair<HubFile, qint64>> variants = GgufFamilies(ggufs).heads();
    // Compares whole families, not first parts: two parts of 5 GB sort after a single file of 8
    // GB. Files listed with size 0 come first.
    std::stable_sort(variants.begin(), variants.end(), [](const auto &a, const auto &b) {
        return a.second < b.second;
    });
    return variants;
}

QList<HubFile> HfHub::_modelGgufs(const QList<HubFile> &files)
{
    QList<HubFile> kept;
    for (const HubFile &file : files) {
        if (_isGguf(file.path) && !_skipGguf(file.path)) {
            kept.append(file);
        }
    }
    return kept;
}

QList<std::pair<HubFile, qint64>> HfHub::_familyHeads(const QList<HubFile> &ggufs)
{
    return GgufFamilies(ggufs).heads();
}

QList<HubFile> HfHub::splitFamily(const QList<HubFile> &files, const HubFile &file)
{
    const std::optional<SplitName> split = parseSplit(file.path);
    // An unsplit file is its own family and is returned even when `files` does not hold it.
    if (!split) {
        return {file};
    }
    QList<std::pair<int, HubFile>> parts;
    for (const HubFile &other : files) {
        if (!_isGguf(other.path)) {
            continue;
        }
        const std::optional<SplitName> name = parseSplit(other.path);
        if (name && name->prefix == split->prefix && name->total == split->total) {
            parts.append({name->index, other});
        }
    }
    // The result may have gaps or repeated numbers, and is empty when no part is among `files`;
    // splitFamilyComplete tells whether it is usable.
    std::stable_sort(parts.begin(), parts.end(), [](const auto &a, const auto &b) {
        return a.first < b.first;
    });
    QList<HubFile> family;
    for (const auto &[index, part] : parts) {
        family.append(part);
    }
    return family;
}

bool HfHub::splitFamilyComplete(const QList<HubFile> &family)
{
    if (family.isEmpty()) {
        return false;
    }
    const std::optional<SplitName> first = parseSplit(family.first().path);
    if (!first) {
        return family.size() == 1;
    }
    // The count and the set work together: as many files as the total, with every number from 1
    // present, leaves no room for duplicates. Files 1, 2, 2 of 3 pass here but lack number 3
    // below. Order does not matter. Prefixes are not compared, so the list is expected to come
    // from splitFamily.
    if (family.size() != first->total) {
        return false;
    }
    QSet<int> numbers;
    for (const HubFile &part : family) {
        if (const std::optional<SplitName> name = parseSplit(part.path)) {
            numbers.insert(name->index);
        }
    }
    for (int number = 1; number <= first->total; ++number) {
        if (!numbers.contains(number)) {
            return false;
        }
    }
    return true;
}

qint64 HfHub::_familyBytes(const QList<HubFile> &files, const HubFile &file)
{
    qint64 total = 0;
    // Parses the names of the list anew for one file; where all families are wanted, GgufFamilies
    // does it in one pass.
    for (const HubFile &part : splitFamily(files, file)) {
        total = _addBytes(total, part.size);
    }
    return total;
}

QString HfHub::quantLabel(const QString &path)
{
    // The longer forms come before the shorter ones because the first alternative that fits wins:
    // with `Q\d+` in front, "Q4_K_M" would be cut to "Q4".
    static const QRegularExpression quant = ecmaRegex(
        u"(UD-)?(IQ\\d+(?:_[A-Za-z0-9]+)*|Q\\d+_K_[A-Za-z]+|Q\\d+_[0-9K]+|Q\\d+|BF16|F16|F32)"_s,
        EcmaFlag::ignoreCase);
    QString last;
    // Only the folder and the last suffix are removed, so "model.Q4_K_M.gguf" still holds its
    // label. The last match wins: "F16-to-q4_k_m" gives "Q4_K_M". A name without a match gives an
    // empty label.
    auto matches = quant.globalMatch(QFileInfo(path).completeBaseName());
    while (matches.hasNext()) {
        last = matches.next().captured(0);
    }
    return last.toUpper();
}

bool HfHub::_isGguf(const QString &path)
{
    return path.toLower().endsWith(u".gguf"_s);
}

bool HfHub::_skipGguf(const QString &path)
{
    // The whole path is searched, so a folder's name can exclude the files in it. "encoder" alone
    // is not enough; "mm" must occur somewhere as well.
    const QString lower = path.toLower();
    return lower.contains(u"mmproj"_s) || lower.contains(u"mtp"_s)
           || (lower.contains(u"encoder"_s) && lower.contains(u"mm"_s));
}

QCoro::Task<QList<HubFile>> HfHub::_tree(QString repoId)
{
    // The slash is exempt from encoding, so that "owner/model" stays two path segments.
    const QString path = u"/api/models/"_s
                         + QString::fromLatin1(QUrl::toPercentEncoding(repoId, "/"))
                         + u"/tree/main"_s;
    const QUrl url = HubRequest::url(path, {{u"recursive"_s, u"1"_s}});
    const HubAnswer answer = co_await HubRequest::getJson(url);
    // Tested before the general range, which would otherwise report these two codes only as a
    // number.
    if (answer.status == 401 || answer.status == 403) {
        throw FormatError(u"Репозиторий закрыт. Нужна открытая модель без лицензии gated."_s);
    }
    if (answer.status < 200 || answer.status > 399) {
        throw FormatError(u"Не удалось прочитать "_s + repoId + u" ("_s
                          + QString::number(answer.status) + u")."_s);
    }
    QFuture<ParsedAnswer<QList<HubFile>>> parsing = _parseOffLoop(answer.body, &HfHub::_parseTree);
    ParsedAnswer<QList<HubFile>> parsed = co_await parsing;
    if (parsed.failure) {
        std::rethrow_exception(parsed.failure);
    }
    co_return std::move(parsed.value);
}

QList<HubFile> HfHub::_parseTree(QByteArrayView body)
{
    const Json decoded = hub_json::decode(body);
    QList<HubFile> files;
    // Valid JSON that is not an array gives an empty list rather than a failure.
    if (!decoded.is_array()) {
        return files;
    }
    for (const Json &entry : decoded) {
        if (!entry.is_object() || hub_json::plainText(&entry, "type") != u"file"_s) {
            continue;
        }
        const QString path = hub_json::plainText(&entry, "path");
        if (path.isEmpty()) {
            continue;
        }
        qint64 size = 0;
        QString sha256;
        const auto own = entry.find("size");
        const auto lfs = entry.find("lfs");
        const bool stored = lfs != entry.end() && lfs->is_object();
        // The entry's own size comes first; the one in "lfs" is used only when that is absent or
        // null. With neither, the size stays 0, meaning unknown.
        if (own != entry.end() && !own->is_null()) {
            size = hub_json::integer(entry, "size");
        } else if (stored) {
            size = hub_json::integer(*lfs, "size");
        }
        // Only large-file entries carry a content digest here; for other files `sha256` stays
        // empty.
        if (stored) {
            sha256 = _digest(hub_json::plainText(&*lfs, "oid"));
        }
        files.append({path, size, sha256});
    }
    return files;
}

} // namespace hv
