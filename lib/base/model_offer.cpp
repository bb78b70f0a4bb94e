/*
 * Converts model offers to and from JSON and derives from their fields what the program shows and
 * decides by. fromJson requires a text id and replaces missing values with defaults, and toJson
 * writes the same keys back, dropping some optional ones. The remaining methods compute their
 * answer from the fields at the time of the call and store nothing. engine() steers both naming
 * methods, and blank optional text counts as absent for the vision and training checks.
 */
#include "base/model_offer.h"

#include "core/paths.h"
#include "core/text.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

QString _textOrEmpty(const Json &object, std::string_view key)
{
    return json::textOrNull(object, key).value_or(QString());
}

qint64 _sizeOf(const Json &object)
{
    const auto it = object.find("sizeBytes");
    if (it == object.end() || it->is_null()) {
        return 0;
    }
    // Integers are read as such because a double is exact only up to 2^53. Unsigned values above
    // the qint64 range are held at its maximum instead of wrapping to a negative size.
    if (it->is_number_integer()) {
        if (it->is_number_unsigned()) {
            const auto value = it->get<std::uint64_t>();
            return value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                       ? std::numeric_limits<qint64>::max()
                       : static_cast<qint64>(value);
        }
        return it->get<qint64>();
    }
    const double value = json::numberOrNull(object, "sizeBytes").value_or(0.0);
    // Tested before the clamp, which would let NaN through to the cast.
    if (std::isnan(value)) {
        return 0;
    }
    // A cast of an out-of-range double is undefined: clamp first.
    constexpr double limit = 9.2e18;
    return static_cast<qint64>(std::trunc(std::clamp(value, -limit, limit)));
}

bool _endsWithGguf(const QString &path)
{
    return path.toLower().endsWith(u".gguf"_s);
}

bool _hasText(const std::optional<QString> &value)
{
    return value && !isBlank(*value);
}

} // namespace

ModelOffer ModelOffer::fromJson(const Json &object)
{
    if (!object.is_object()) {
        throw json::TypeError("id");
    }
    const auto id = object.find("id");
    if (id == object.end() || !id->is_string()) {
        throw json::TypeError("id");
    }
    ModelOffer offer;
    offer.id = json::text(*id);
    offer.name = _textOrEmpty(object, "name");
    offer.shortName = _textOrEmpty(object, "shortName");
    offer.blurb = _textOrEmpty(object, "blurb");
    offer.quant = _textOrEmpty(object, "quant");
    offer.sizeBytes = _sizeOf(object);
    offer.ram = _textOrEmpty(object, "ram");
    offer.sourceLabel = _textOrEmpty(object, "sourceLabel");
    offer.remoteURL = json::textOrNull(object, "remoteURL");
    // Two spellings of the key are accepted, here and for mmprojURL; toJson writes the first one.
    if (!offer.remoteURL) {
        offer.remoteURL = json::textOrNull(object, "remoteUrl");
    }
    offer.filename = _textOrEmpty(object, "filename");
    offer.recommended = json::boolOrNull(object, "recommended").value_or(false);
    offer.origin = json::textOrNull(object, "origin").value_or(u"catalog"_s);
    offer.purpose = json::textOrNull(object, "purpose");
    const QString runtime = json::textOrNull(object, "runtime").value_or(QString());
    // Normalised on reading: an unknown runtime name becomes "llama" and is written back as such,
    // so the original text does not survive a round trip.
    offer.runtime = engineKindName(engineKindOf(runtime).value_or(EngineKind::llama));
    offer.repoId = json::textOrNull(object, "repoId");
    offer.adapterPath = json::textOrNull(object, "adapterPath");
    offer.mmprojURL = json::textOrNull(object, "mmprojURL");
    if (!offer.mmprojURL) {
        offer.mmprojURL = json::textOrNull(object, "mmprojUrl");
    }
    offer.mmprojFilename = json::textOrNull(object, "mmprojFilename");
    offer.ssd = json::textOrNull(object, "ssd");
    offer.licenseLabel = json::textOrNull(object, "licenseLabel");
    offer.licenseUrl = json::textOrNull(object, "licenseUrl");
    return offer;
}

Json ModelOffer::toJson() const
{
    Json out = Json::object();
    out["id"] = json::from(id);
    out["name"] = json::from(name);
    out["shortName"] = json::from(shortName);
    out["blurb"] = json::from(blurb);
    out["quant"] = json::from(quant);
    out["sizeBytes"] = sizeBytes;
    out["ram"] = json::from(ram);
    out["sourceLabel"] = json::from(sourceLabel);
    out["remoteURL"] = json::fromOptional(remoteURL);
    out["filename"] = json::from(filename);
    out["recommended"] = recommended;
    out["origin"] = json::from(origin);
    if (purpose) {
        out["purpose"] = json::from(*purpose);
    }
    out["runtime"] = json::from(runtime);
    if (repoId) {
        out["repoId"] = json::from(*repoId);
    }
    // Blank text is dropped here and for ssd and the licence fields, so a blank value comes back
    // absent and the reread offer no longer equals the first. The other optional keys are tested
    // for presence alone.
    if (_hasText(adapterPath)) {
        out["adapterPath"] = json::from(*adapterPath);
    }
    if (mmprojURL) {
        out["mmprojURL"] = json::from(*mmprojURL);
    }
    if (mmprojFilename) {
        out["mmprojFilename"] = json::from(*mmprojFilename);
    }
    if (_hasText(ssd)) {
        out["ssd"] = json::from(*ssd);
    }
    if (_hasText(licenseLabel)) {
        out["licenseLabel"] = json::from(*licenseLabel);
    }
    if (_hasText(licenseUrl)) {
        out["licenseUrl"] = json::from(*licenseUrl);
    }
    return out;
}

QString ModelOffer::purposeId() const
{
    if (origin == u"imported"_s) {
        return u"imported"_s;
    }
    if (purpose) {
        const QString declared = trimmed(*purpose).toLower();
        static const QStringList known{u"code"_s,
                                       u"reason"_s,
                                       u"chat"_s,
                                       u"design"_s,
                                       u"architect"_s};
        // A declared purpose outside this list is not an error; it falls through to the guess from
        // name and id.
        if (known.contains(declared)) {
            return declared;
        }
    }
    // The order of the tests settles overlaps: words with both "coder" and "r1" give "code". The
    // space in " vl" asks for the start of a word, and the joining space lets an id that begins
    // with "vl" match.
    const QString words = (name + u' ' + id).toLower();
    if (words.contains(u"uigen"_s) || words.contains(u"vuruva"_s) || words.contains(u" vl"_s)) {
        return u"design"_s;
    }
    if (words.contains(u"coder"_s)) {
        return u"code"_s;
    }
    if (words.contains(u"r1"_s)) {
        return u"reason"_s;
    }
    return u"chat"_s;
}

EngineKind ModelOffer::engine() const
{
    // The fallback still matters after fromJson has normalised the name, since runtime is a public
    // field that can be set to other text.
    return engineKindOf(runtime).value_or(EngineKind::llama);
}

bool ModelOffer::vision() const
{
    return _hasText(mmprojFilename);
}

bool ModelOffer::isTrained() const
{
    return _hasText(adapterPath);
}

QString ModelOffer::fullName() const
{
    if (engine() == EngineKind::llama && _endsWithGguf(filename)) {
        // Drops the five characters of ".gguf", then the quantisation: "Foo-7B-Q4_K_M.gguf" with
        // quant "q4_k_m" gives "Foo-7B".
        QString base = filename.chopped(5);
        const QString q = trimmed(quant);
        if (!q.isEmpty()) {
            const QString suffix = u'-' + q;
            // The suffix must be strictly shorter than the base, so the name cannot end up empty:
            // "-Q4.gguf" with quant "Q4" stays "-Q4".
            if (suffix.size() < base.size() && base.toLower().endsWith(suffix.toLower())) {
                base.chop(suffix.size());
            }
        }
        return base;
    }
    return name.isEmpty() ? filename : name;
}

QString ModelOffer::listName() const
{
    // For this engine the filename is not consulted, even when both names are empty.
    if (engine() == EngineKind::kovrin) {
        return shortName.isEmpty() ? name : shortName;
    }
    const QString file = trimmed(filename);
    if (_endsWithGguf(file)) {
        // Unlike fullName, this keeps the quantisation, so variants of one model stay apart in a
        // list.
        return lastSegmentEitherSlash(file).chopped(5);
    }
    if (!file.isEmpty()) {
        const QString segment = lastSegmentEitherSlash(file);
        if (!segment.isEmpty()) {
            return segment;
        }
    }
    return name;
}

QString ModelOffer::sizeLabel() const
{
    // Binary units under a "ГБ" label: 4700000000 bytes show as "4.4 ГБ" here, while ssdLabel
    // gives "от 5 ГБ" for the same size.
    const double gib = static_cast<double>(sizeBytes) / 1073741824.0;
    if (gib >= 1.0) {
        return QString::number(gib, 'f', 1) + u" ГБ"_s;
    }
    const double mib = std::round(static_cast<double>(sizeBytes) / 1048576.0);
    return QString::number(static_cast<qint64>(mib)) + u" МБ"_s;
}

QString ModelOffer::ssdLabel() const
{
    if (ssd) {
        const QString text = trimmed(*ssd);
        if (!text.isEmpty()) {
            return text;
        }
    }
    const double gb = static_cast<double>(sizeBytes) / 1e9;
    if (gb >= 1000.0) {
        return u"от "_s + QString::number(gb / 1000.0, 'f', 1) + u" ТБ"_s;
    }
    if (gb >= 1.0) {
        return u"от "_s + QString::number(static_cast<qint64>(std::ceil(gb))) + u" ГБ"_s;
    }
    // Rounding up shows a size of one byte as 1 МБ. A size of 0 gives "от 0 МБ", which
    // HostMachine::fit reads back as no disk need.
    const double mb = std::ceil(static_cast<double>(sizeBytes) / 1e6);
    return u"от "_s + QString::number(static_cast<qint64>(mb)) + u" МБ"_s;
}

} // namespace hv
