#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace hv {

class Workspace;

// What the model sees of a project for one target file: a few related files cut to short slices,
// and the list of the project's text files. Reads through the workspace only (confined to the
// project, links out of it never followed); secret files are never listed, ranked or read.
class ProjectRead final
{
public:
    ProjectRead() = delete;

    // Project-relative path to the text of a file generated earlier in the same run and not yet
    // on disk; a non-blank entry wins over the file on disk.
    using Written = QMap<QString, QString>;

    static constexpr qsizetype maxPieces = 6;
    // The pack stops before a piece that would take it past this length (the first piece is
    // always taken).
    static constexpr qsizetype maxPackChars = 4500;
    // Paths listed by the tree; the rest are counted.
    static constexpr qsizetype maxTreePaths = 80;

    // The related files of `target` (project-relative, may be empty) as one block, or "" when
    // none qualifies. `planPaths` are the plan's write paths, `request` the user's request.
    [[nodiscard]] static QString pack(const QString &target,
                                      const QStringList &planPaths,
                                      const QString &request,
                                      const Workspace &workspace,
                                      const Written &written = {});
    // The indexed text files that are not secret, in index order; "" when there is none.
    [[nodiscard]] static QString tree(const Workspace &workspace);

private:
    friend struct ProjectReadTest;

    // Paths with points, best first, then by path; `target` is normalised.
    [[nodiscard]] static QStringList _rank(const QString &target,
                                           const QStringList &planPaths,
                                           const QString &request,
                                           const Workspace &workspace,
                                           const Written &written);
    [[nodiscard]] static QString _read(const Workspace &workspace,
                                       const Written &written,
                                       const QString &path);
    [[nodiscard]] static QString _slice(const QString &path, const QString &text);
    [[nodiscard]] static bool _pair(const QString &target, const QString &other);
    [[nodiscard]] static QStringList _tokens(const QString &request);
    [[nodiscard]] static QStringList _references(const QString &target, const QString &text);
    [[nodiscard]] static bool _secret(const QString &path);
};

} // namespace hv
