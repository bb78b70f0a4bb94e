/*
 * Reads the hub's JSON records into HubHit values and derives from them the texts a model card
 * shows. The readers in hub_json are lenient with text, where a missing value becomes an empty
 * string, and strict with numbers, where a wrong type throws FormatError. HubHit::fromMap() fills
 * a hit from a record and its file list, and copyWith() makes variants of it, for example for one
 * file of the repository. The size labels share one estimate, so they rest on the same number of
 * bytes.
 */
#include "library/hub_hit.h"

#include "base/device_fit.h"
#include "core/text.h"
#include "library/format_error.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace hv {

namespace hub_json {

// A null pointer and a JSON null both give an empty string, so results of a lookup can be passed
// on unchecked. Values that are not strings come back as their JSON text: 12 gives "12" and true
// gives "true".
QString plainText(const Json *value)
{
    if (value == nullptr || value->is_null()) {
        return {};
    }
    if (value->is_string()) {
        return QString::fromStdString(value->get<std::string>());
    }
    return QString::fromStdString(value->dump());
}

QString plainText(const Json *object, std::string_view key)
{
    if (object == nullptr || !object->is_object()) {
        return {};
    }
    const auto found = object->find(key);
    return plainText(found == object->end() ? nullptr : &*found);
}

// A missing or null value counts as 0, and a fraction is cut towards zero, so 12.9 gives 12. Other
// types, including a number inside a string, throw.
qint64 integer(const Json &object, std::string_view key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return 0;
    }
    if (found->is_number_integer()) {
        return found->get<qint64>();
    }
    if (found->is_number_float()) {
        const double value = std::trunc(found->get<double>());
        if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<qint64>::max())) {
            throw FormatError(unreadableAnswer());
        }
        return qint64(value);
    }
    throw FormatError(unreadableAnswer());
}

QString unreadableAnswer()
{
    return u"Hugging Face прислал ответ, который не удалось прочитать."_s;
}

// Turns a failed parse into an exception, so callers get either a valid document or FormatError
// and need no test of their own. The value is moved out to avoid copying the whole tree.
Json decode(QByteArrayView body)
{
    std::optional<Json> parsed = json::parse(body);
    if (!parsed) {
        throw FormatError(unreadableAnswer());
    }
    return std::move(*parsed);
}

} // namespace hub_json

namespace {

using hub_json::plainText;

// The pointer leads into the object itself and is valid only while that object lives unchanged. A
// null result is fine for plainText() and _cardDescription(), which both test for it.
const Json *_member(const Json &object, std::string_view key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Looks in the record, then in its card data, then at the first tag with the prefix. The prefix is
// compared without regard to case and its 8 characters are cut off, so "license:mit" gives "mit".
QString _license(const Json &record, const QStringList &tags)
{
    QString license = plainText(&record, "license");
    if (license.isEmpty()) {
        license = plainText(_member(record, "cardData"), "license");
    }
    if (license.isEmpty()) {
        for (const QString &tag : tags) {
            if (tag.toLower().startsWith(u"license:"_s)) {
                return tag.mid(8);
            }
        }
    }
    return license;
}

qint64 _safetensorsBytes(const QList<HubFile> &siblings)
{
    qint64 total = 0;
    for (const HubFile &file : siblings) {
        // A file without a positive size adds nothing, so the total covers only the weights whose
        // size is known.
        if (file.size >= 1 && file.path.toLower().endsWith(u".safetensors"_s)) {
            total += file.size;
        }
    }
    return total;
}

bool _gated(const Json &record)
{
    const auto found = record.find("gated");
    if (found == record.end()) {
        return false;
    }
    if (found->is_boolean()) {
        return found->get<bool>();
    }
    // The field can be a boolean or a word. Only "manual" and "auto" count as gated among the
    // words, and other values mean open.
    const QString text = plainText(&*found);
    return text == u"manual"_s || text == u"auto"_s;
}

// The card's description: the record's own, else the one of its card data; blank counts as none.
QString _cardDescription(const Json &record, const Json *cardData)
{
    for (const Json *source : {&record, cardData}) {
        if (source == nullptr || !source->is_object()) {
            continue;
        }
        const auto found = source->find("description");
        // Only real strings are accepted, unlike in plainText(), so that a list or an object does
        // not end up on the card as JSON text. A blank one lets the next source have its turn.
        if (found != source->end() && found->is_string()) {
            const QString text = QString::fromStdString(found->get<std::string>());
            if (!isBlank(text)) {
                return trimmed(text);
            }
        }
    }
    return {};
}

} // namespace

// The type is tested before the file list is read, so a record that is not an object reaches the
// other overload with an empty list and gives an empty hit.
HubHit HubHit::fromMap(const Json &record)
{
    return fromMap(record, record.is_object() ? hub_json::siblingFiles(record) : QList<HubFile>());
}

// Fields that are missing stay empty or zero, but a download count of the wrong type throws. The
// filename and the quant are not set here; copyWith() can add them.
HubHit HubHit::fromMap(const Json &record, const QList<HubFile> &siblings)
{
    HubHit hit;
    if (!record.is_object()) {
        return hit;
    }
    hit.id = plainText(&record, "id");
    hit.pipelineTag = plainText(&record, "pipeline_tag");
    hit.downloads = hub_json::integer(record, "downloads");
    if (const auto tags = record.find("tags"); tags != record.end() && tags->is_array()) {
        for (const Json &tag : *tags) {
            hit.tags.append(plainText(&tag));
        }
    }
    // The tags must have been read by now, since they are the last place where the licence is
    // looked for.
    hit.license = _license(record, hit.tags);
    hit.sizeBytes = _safetensorsBytes(siblings);
    hit.lastModified = plainText(&record, "lastModified");
    if (hit.lastModified.isEmpty()) {
        hit.lastModified = plainText(&record, "createdAt");
    }
    hit.gated = _gated(record);
    hit.description = _cardDescription(record, _member(record, "cardData"));
    return hit;
}

// An unset change keeps the current value, while one that is set replaces it even when empty.
// Setting an empty filename therefore turns a file's hit back into one for the repository.
HubHit HubHit::copyWith(const HubHitChanges &changes) const
{
    HubHit copy = *this;
    copy.description = changes.description.value_or(description);
    copy.filename = changes.filename.value_or(filename);
    copy.quant = changes.quant.value_or(quant);
    copy.sizeBytes = changes.sizeBytes.value_or(sizeBytes);
    return copy;
}

bool HubHit::isRepository() const
{
    return isBlank(filename);
}

// The filename is part of the key so that several files of one repository stay distinct: "a/b" for
// the repository, "a/b::m.gguf" for a file in it.
QString HubHit::key() const
{
    const QString file = trimmed(filename);
    return file.isEmpty() ? id : id + u"::"_s + filename;
}

// A known quant is shown in place of the format. Otherwise the tags, id and filename are searched
// together, and GGUF is tested first, so a hit that mentions both GGUF and MLX is labelled GGUF.
QString HubHit::formatLabel() const
{
    if (!isBlank(quant)) {
        return quant;
    }
    const QString text = (tags.join(u' ') + u' ' + id + u' ' + filename).toLower();
    if (text.contains(u"gguf"_s)) {
        return u"GGUF"_s;
    }
    if (text.contains(u"mlx"_s)) {
        return u"MLX"_s;
    }
    return u"HF"_s;
}

// The known size is only one of the inputs, next to the names, the quant and the tags. Both labels
// below go through this method, so a change to the estimate reaches them together.
qint64 HubHit::estimatedBytes() const
{
    return HubEstimate::sizeBytes(filename, id, sizeBytes, quant, tags);
}

QString HubHit::ramLabel() const
{
    return HubEstimate::ramLabel(estimatedBytes());
}

QString HubHit::diskLabel() const
{
    return HubEstimate::diskLabel(estimatedBytes());
}

} // namespace hv
