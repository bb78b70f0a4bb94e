#pragma once

#include "project/file_mutation.h"
#include "project/write_scope.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class QRegularExpression;

namespace hv {

class Workspace;

// A file found while splitting a reply; it becomes a change only through the fit tests.
struct FilePiece
{
    QString path;
    QString text;

    friend bool operator==(const FilePiece &, const FilePiece &) = default;
};

// Files in a model reply written as fenced code blocks whose opening line (or first body line,
// or the prose just before) names the file, and unfenced HTML documents followed by CSS. Small
// models stray from the asked-for shape in many ways; every reader here is lenient, and every
// change it makes still passes the path rules, the secret test and the project's write gate.
// Nothing is written; project files are only read to learn what they hold now.
class FencedFileReply final
{
public:
    FencedFileReply() = delete;

    // At most this many closed fences are read, plus one unclosed fence at the end.
    static constexpr qsizetype maxFences = 48;
    // A body shorter than this (trimmed) is never a file.
    static constexpr qsizetype minBodyChars = 40;
    // How far before a fence (and never before the fence ahead of it) its path is looked for in
    // the prose.
    static constexpr qsizetype proseWindow = 500;

    // The changes of the fences of `reply`. `loose` allows default names for fences without a
    // path and the unfenced reader; `fillSite` runs completeSite at the end (else only
    // withParentDirs); `hintPath` is the path used when nothing else names one. Without
    // `prosePaths` a fence's path is only what the fence names itself (its header or first
    // line): an answer that talks about a file before an example is no new text for it.
    [[nodiscard]] static QList<FileMutation> parseFences(const QString &reply,
                                                         const Workspace &workspace,
                                                         bool loose,
                                                         bool fillSite = true,
                                                         const std::optional<QString> &hintPath
                                                         = std::nullopt,
                                                         bool prosePaths = true);
    // Adds the HTML documents and the trailing CSS of `reply` that `mutations` lack, and the
    // missing parent folders. A fence that names a secret or refused path gives nothing.
    [[nodiscard]] static QList<FileMutation> completeSite(const QList<FileMutation> &mutations,
                                                          const QString &reply,
                                                          const Workspace &workspace);
    // mkdir changes for the missing parent folders of `mutations`, outermost first, in front.
    [[nodiscard]] static QList<FileMutation> withParentDirs(const QList<FileMutation> &mutations,
                                                            const Workspace &workspace);
    // The HTML documents of an unfenced reply, named, and the CSS after the last one.
    [[nodiscard]] static QList<FilePiece> splitLoose(const QString &reply);

    // Each document from "<!doctype" (else "<html") through "</html>", trimmed, of at least
    // minBodyChars.
    [[nodiscard]] static QStringList htmlDocuments(const QString &text);
    // The stylesheet that follows the last "</html>", or nothing.
    [[nodiscard]] static std::optional<QString> cssAfterHtml(const QString &reply);
    // index.html, then a name from the title, then fixed names; never one of `usedPaths`.
    [[nodiscard]] static QString htmlPathFor(const QString &html, const QSet<QString> &usedPaths);
    // The local stylesheet of the first <link> to a .css file, normalised.
    [[nodiscard]] static std::optional<QString> cssHref(const QString &html);
    // The first file name mentioned in `text`, normalised.
    [[nodiscard]] static std::optional<QString> pathHint(const QString &text);
    [[nodiscard]] static bool looksLikeCss(const QString &text);
    // Without <think>…</think> blocks, trimmed.
    [[nodiscard]] static QString stripThink(const QString &text);
    // stripThink, then without a fence wrapped around the whole text.
    [[nodiscard]] static QString unwrapFence(const QString &text);
    // The body of the reply's one fence (closed, or unclosed at the end); nothing when it has
    // none or several.
    [[nodiscard]] static std::optional<QString> onlyFenceBody(const QString &reply);
    // The HTML documents of one file's text, named, and the CSS after them; `usedPaths` gains
    // every name given.
    [[nodiscard]] static QList<FilePiece> splitHtmlAndCss(const QString &path,
                                                          const QString &text,
                                                          QSet<QString> &usedPaths);

private:
    friend struct FencedFileReplyTest;

    struct Batch;
    struct Fence;

    [[nodiscard]] static const QRegularExpression &_fileName();
    [[nodiscard]] static const QRegularExpression &_pathMarker();

    // The first maxFences closed fences and an unclosed one after them.
    [[nodiscard]] static QList<Fence> _fences(const QString &text);
    // `text` without its file blocks and without the fences whose named path is secret, refused
    // by the path rules or not writable in the project.
    [[nodiscard]] static QString _withoutForbiddenFences(const QString &text,
                                                         const std::optional<WriteScope> &scope);
    // The path a fence names by its header, its first body line or (with `prose`) the prose
    // before it; "" when it names one that the path rules refuse.
    [[nodiscard]] static std::optional<QString> _namedPath(const QString &reply,
                                                           const Fence &fence,
                                                           const QString &body,
                                                           bool prose = true);
    static void _handleFence(Batch &batch, const QString &reply, const Fence &fence);
    // A change of `path` to `text`, when the path is one `scope` allows and not a secret.
    [[nodiscard]] static std::optional<FileMutation> _fileMutation(
        const QString &path, const QString &text, const std::optional<WriteScope> &scope);
    // The path the header names; "" when it names one that the path rules refuse.
    [[nodiscard]] static std::optional<QString> _headerPath(const QString &header);
    // A whole file name (quotes and backticks aside) that the path rules refuse.
    [[nodiscard]] static bool _isRefusedName(const QString &raw);
    // The first line of a body, trimmed, without leading "#"s, quotes and backticks and without
    // trailing quotes, backticks and colons; "" when it cannot name a file.
    [[nodiscard]] static QString _leadingNameLine(const QString &text);
    [[nodiscard]] static std::optional<QString> _leadingFileName(const QString &text);
    [[nodiscard]] static QString _stripLeadingPathLine(const QString &text,
                                                       const std::optional<QString> &path);
    // The file named in the prose between `from` and `start`, within proseWindow characters.
    [[nodiscard]] static std::optional<QString> _prosePath(const QString &reply,
                                                           qsizetype from,
                                                           qsizetype start);
    [[nodiscard]] static std::optional<QString> _defaultPath(const QString &header,
                                                             const QString &body,
                                                             const QSet<QString> &usedPaths);
    [[nodiscard]] static bool _isHtml(const QString &body);
    [[nodiscard]] static bool _isCss(const QString &body);
    [[nodiscard]] static bool _bodyFitsPath(const QString &body, const QString &path);
    [[nodiscard]] static bool _looksLikePathListing(const QString &text);
    [[nodiscard]] static QList<FilePiece> _sections(const QString &body, const QString &path);
    [[nodiscard]] static QString _stripWrappingFence(const QString &text);
};

} // namespace hv
