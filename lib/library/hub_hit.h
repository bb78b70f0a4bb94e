#pragma once

#include "core/json.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace hv {

// One file of a hub repository: its path inside the repository ("/" separators, its own case),
// its size in bytes (0 when the hub did not report one) and, for a file kept in large-file
// storage, the SHA-256 of its content in lower-case hex (empty when the hub gave none).
struct HubFile
{
    QString path;
    qint64 size = 0;
    QString sha256{};

    friend bool operator==(const HubFile &, const HubFile &) = default;
};

// The fields a copy of a hit replaces; the others stay.
struct HubHitChanges
{
    std::optional<QString> description{};
    std::optional<QString> filename{};
    std::optional<QString> quant{};
    std::optional<qint64> sizeBytes{};
};

// One hit of the hub listing: a repository, or one downloadable GGUF variant of it. Immutable.
struct HubHit
{
    QString id; // owner/name
    QString pipelineTag;
    qint64 downloads = 0;
    QStringList tags;
    QString license;
    // Repository hit: bytes of its ".safetensors" files; variant hit: bytes of the variant.
    qint64 sizeBytes = 0;
    QString lastModified;
    bool gated = false;
    QString description;
    QString filename; // base name of the variant's file (of part 1 for a split family)
    QString quant;    // the variant's quantisation in upper case

    // A listing record. Throws FormatError when "downloads" or a sibling's "size" holds
    // something other than a number.
    [[nodiscard]] static HubHit fromMap(const Json &record);
    // The same for a record whose siblings were read apart; its own "siblings" member is not read.
    [[nodiscard]] static HubHit fromMap(const Json &record, const QList<HubFile> &siblings);
    [[nodiscard]] HubHit copyWith(const HubHitChanges &changes) const;

    [[nodiscard]] bool isRepository() const;
    // "<id>::<filename>" for a variant, the id for a repository; no list holds two equal keys.
    [[nodiscard]] QString key() const;

    [[nodiscard]] QString formatLabel() const;
    [[nodiscard]] qint64 estimatedBytes() const;
    [[nodiscard]] QString ramLabel() const;
    [[nodiscard]] QString diskLabel() const;

    friend bool operator==(const HubHit &, const HubHit &) = default;
};

// One page of the listing; `next` is the full address of the following page.
struct HubPage
{
    QList<HubHit> hits;
    std::optional<QString> next;
};

namespace hub_json {

// A value in its plain text form: a string as it is, a number or a boolean as written, null or a
// missing key as the empty text.
[[nodiscard]] QString plainText(const Json *value);
// The plain text form of `object`'s key; empty when `object` is absent or not an object.
[[nodiscard]] QString plainText(const Json *object, std::string_view key);
// A number made integer (fraction dropped); 0 when missing or null. Throws FormatError for a
// value of another kind.
[[nodiscard]] qint64 integer(const Json &object, std::string_view key);
// The message of a hub answer that is not what the hub sends.
[[nodiscard]] QString unreadableAnswer();
// The JSON value of an answer's body. Throws FormatError with unreadableAnswer() when the body
// is not JSON.
[[nodiscard]] Json decode(QByteArrayView body);

// A sibling of a listing record as a file: "rfilename", else "path", in plain text form, and
// "size". Throws FormatError when the size holds something other than a number.
[[nodiscard]] HubFile siblingFile(const Json &sibling);
// The record's siblings that are objects, in order; none when "siblings" is missing or no array.
[[nodiscard]] QList<HubFile> siblingFiles(const Json &record);

// One object of a listing array, without its "siblings" member, and its siblings as files.
using ListingRecord = std::function<void(const Json &record, QList<HubFile> siblings)>;
// Reads a listing in one pass, handing each object of its top-level array to `onRecord` as the
// object ends; the siblings are never held as a tree. A top level other than an array hands
// nothing. Throws FormatError with unreadableAnswer() when the body is not JSON (as decode) or a
// record's sibling has a size that is no number (as siblingFile), and whatever onRecord throws.
void readListing(QByteArrayView body, const ListingRecord &onRecord);

} // namespace hub_json

} // namespace hv
