#pragma once

#include "core/json.h"
#include "library/hub_hit.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

namespace hv {

// The name of one part of a split GGUF file, "<prefix>-<index>-of-<total>.gguf".
struct SplitName
{
    int index = 0;
    QString prefix;
    int total = 0;
    int width = 0; // digits of the part numbers: the longer of the two as written

    friend bool operator==(const SplitName &, const SplitName &) = default;
};

// What to download from one repository: one GGUF variant (a file, or every part of its split
// family), or the files an MLX or Vedorud engine needs.
struct HubPlan
{
    bool isGguf = false;
    QString filename; // base name of the chosen file (of part 1 for a split family)
    QString url;
    qint64 totalBytes = 0;
    QList<HubFile> files; // the parts when there are 2 or more; the repository's kept files
    QString sha256{};     // of the file at `url` when the hub lists one; empty otherwise
};

// The anonymous client of the Hugging Face hub: listing, hits, file trees and download plans.
// Static operations without state of their own; the host and limits are HubRequest's.
// Failures: TransportError when the hub could not be asked, FormatError with the Russian line
// for an answer that cannot be used.
class HfHub final
{
public:
    HfHub() = delete;

    static constexpr qint64 defaultMaxBytes = 40'000'000'000;

    // One listing page: `next` unchanged when given, else a search for a query of 2 or more
    // characters or the GGUF listing, most downloaded first.
    static QCoro::Task<HubPage> browse(std::optional<QString> next, QString query);
    // The 24 most recently changed GGUF repositories.
    static QCoro::Task<QList<HubHit>> newest();
    // The URL of the link header's next relation.
    [[nodiscard]] static std::optional<QString> nextLink(const std::optional<QString> &header);

    // Throws FormatError when the body is not JSON or a number field holds another kind.
    [[nodiscard]] static QList<HubHit> parseHits(QByteArrayView body);
    // The hit's GGUF variants among the record's siblings, smallest first; the hit alone when
    // there are none.
    [[nodiscard]] static QList<HubHit> expandGguf(const HubHit &hit, const QList<HubFile> &siblings);
    [[nodiscard]] static QList<HubFile> ggufVariants(const QList<HubFile> &files);
    [[nodiscard]] static QList<HubFile> splitFamily(const QList<HubFile> &files,
                                                    const HubFile &file);
    [[nodiscard]] static bool splitFamilyComplete(const QList<HubFile> &family);
    [[nodiscard]] static QString quantLabel(const QString &path);

    // The plan for `repo`: the file named by `filename` (any part of a family names the family),
    // else the default variant, else the repository's files. `maxBytes` 0 means no cap.
    static QCoro::Task<HubPlan> plan(QString repo,
                                     QString filename = {},
                                     qint64 maxBytes = defaultMaxBytes);
    [[nodiscard]] static std::optional<HubFile> pickGguf(const QList<HubFile> &tree);
    [[nodiscard]] static QList<HubFile> textRepoFiles(const QList<HubFile> &tree);
    // "owner/model" becomes "owner__model".
    [[nodiscard]] static QString folderName(const QString &repoId);
    // The download address of a repository file on the hub's host, each segment of the id and of
    // the path percent-encoded.
    [[nodiscard]] static QString fileUrl(const QString &repoId, const QString &path);
    [[nodiscard]] static std::optional<SplitName> parseSplit(const QString &path);
    // Whether every part named by a split file's name lies beside it with at least 1000 bytes;
    // true for a name that is not split. Part names are matched ignoring letter case.
    [[nodiscard]] static bool splitPartsExist(const QString &path);
    // The files beside a split file that are parts of its family, itself included, whatever
    // their letter case; empty for a name that is not split.
    [[nodiscard]] static QStringList splitPartFiles(const QString &path);

    // Descriptions. Whether a text has at least 12 Cyrillic letters and no fewer Cyrillic than
    // Latin ones.
    [[nodiscard]] static bool looksRussian(QStringView text);
    // The first prose paragraph of the repository's README, at most 280 characters and "…";
    // empty when the hub has none. Throws TransportError when the hub could not be asked.
    static QCoro::Task<QString> readmeExcerpt(QString repoId);
    [[nodiscard]] static QString excerptFromReadme(const QString &readme);
    // The text in Russian: from the first translator, else the second, else the trimmed text
    // untranslated. Never throws.
    static QCoro::Task<QString> toRussian(QString text);
    // The translation in a translator's answer, empty when it holds none. Throw FormatError for
    // a body that is not JSON.
    [[nodiscard]] static QString parseGoogleTranslate(QByteArrayView body);
    [[nodiscard]] static QString parseMyMemory(QByteArrayView body);

private:
    friend struct HfHubTest;
    struct GgufFamilies;

    static QCoro::Task<HubPage> _getPage(QUrl url);
    static QCoro::Task<QList<HubFile>> _tree(QString repoId);
    [[nodiscard]] static QList<HubFile> _parseTree(QByteArrayView body);
    [[nodiscard]] static qint64 _familyBytes(const QList<HubFile> &files, const HubFile &file);
    [[nodiscard]] static bool _isGguf(const QString &path);
    // The files that may be offered as models: GGUF and not auxiliary, in the given order.
    [[nodiscard]] static QList<HubFile> _modelGgufs(const QList<HubFile> &files);
    // Each unsplit file, and the first part of each split family complete within `ggufs`, in
    // the order met, each with the bytes of its family within `ggufs`.
    [[nodiscard]] static QList<std::pair<HubFile, qint64>> _familyHeads(const QList<HubFile> &ggufs);
    // The same, smallest family first (equal sizes keep their order): the hub's variants.
    [[nodiscard]] static QList<std::pair<HubFile, qint64>> _sizedVariants(
        const QList<HubFile> &ggufs);
    [[nodiscard]] static bool _skipGguf(const QString &path);
    [[nodiscard]] static bool _keepRepoFile(const QString &path);
};

} // namespace hv
