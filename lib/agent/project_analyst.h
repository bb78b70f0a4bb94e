#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace hv {

class Workspace;

// Reads what a request wants from its wording, and packs the open project's context into the
// user message of a plain request.
class ProjectAnalyst final
{
public:
    ProjectAnalyst() = delete;

    // The whole user message: project profile, file listing, the best-matching fragments, the
    // write instruction when files are to be written, and the request. Reads files through the
    // workspace, writes nothing and never fails. Secret files are listed but never sent.
    [[nodiscard]] static QString promptPack(const QString &request,
                                            const Workspace &workspace,
                                            const QStringList &plannedPaths);

    // Each of these lower-cases the request itself.
    [[nodiscard]] static bool looksLikeBuild(const QString &request);
    [[nodiscard]] static bool looksLikeEdit(const QString &request);
    [[nodiscard]] static bool shouldWriteFiles(const QString &request);
    [[nodiscard]] static bool looksLikeSite(const QString &request);

    // These take text that the caller has lower-cased. The question test is shared with the
    // planner's mode rules.
    [[nodiscard]] static bool looksLikeAsk(QStringView lowered);
    [[nodiscard]] static bool _looksLikeImprove(QStringView lowered);

    // Lower-cased words of at least 3 letters or digits that are not stop words, duplicates kept.
    [[nodiscard]] static QStringList _tokenize(const QString &request);
    // A machine-written stylesheet that repeats numbered utility classes.
    [[nodiscard]] static bool _looksLikeCssLoop(const QString &text);
};

} // namespace hv
