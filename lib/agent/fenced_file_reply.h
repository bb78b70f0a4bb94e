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

    // A reply's text as the lenient and site readers may read it: line breaks normalised, without
    // its file blocks and without the fences whose named path is secret, refused by the path
    // rules or not writable in the project. Such a text was meant for its own path and must not
    // reach the project under another name.
    struct LenientText
    {
        QString text;
    };
    // What the fence readers make of a reply before the site readers.
    struct FenceReading
    {
        QList<FileMutation> mutations; // without the parent folders
        LenientText lenient;
    };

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
    // parseFences without the parent folders and the site readers, and the reply's lenient text
    // for them: completeSite(withParentDirs(reading.mutations), reading.lenient) is
    // completeSite(parseFences(reply, …, false, …), reply) without reading the reply twice.
    [[nodiscard]] static FenceReading readFences(const QString &reply,
                                                 const Workspace &workspace,
                                                 bool loose,
                                                 const std::optional<QString> &hintPath
                                                 = std::nullopt,
                                                 bool prosePaths = true);
    // Adds the HTML documents and the trailing CSS of `reply` that `mutations` lack, and the
    // missing parent folders. A fence that names a secret or refused path gives nothing.
    [[nodiscard]] static QList<FileMutation> completeSite(const QList<FileMutation> &mutations,
                                                          const QString &reply,
                                                          const Workspace &workspace);
    // completeSite on the lenient text of a reply that readFences has read.
    [[nodiscard]] static QList<FileMutation> completeSite(const QList<FileMutation> &mutations,
                                                          const LenientText &lenient,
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
    struct Marker;

    [[nodiscard]] static const QRegularExpression &_fileName();
    // looksLikeCss on a view.
    [[nodiscard]] static bool _looksLikeCss(QStringView text);
    [[nodiscard]] static const QRegularExpression &_pathMarker();

    // The first maxFences closed fences and an unclosed one after them; their header and body
    // are views into `text`.
    [[nodiscard]] static QList<Fence> _fences(const QString &text);
    // _fences with each body trimmed and the path each fence names (_ownPath, and with `prose`
    // _prosePath where it names none itself).
    [[nodiscard]] static QList<Fence> _readFences(const QString &text, bool prose);
    // `source` (a text without file blocks) without the fences whose named path is secret,
    // refused by the path rules or not writable in the project; `fences` are its read fences.
    [[nodiscard]] static QString _withoutForbiddenFences(const QString &source,
                                                         const QList<Fence> &fences,
                                                         const std::optional<WriteScope> &scope);
    // The lenient text of `reply` (LenientText) under `scope`.
    [[nodiscard]] static QString _lenientText(const QString &reply,
                                              const std::optional<WriteScope> &scope);
    // readFences under `scope`, which must outlive the call.
    [[nodiscard]] static FenceReading _read(const QString &reply,
                                            const Workspace &workspace,
                                            bool loose,
                                            const std::optional<QString> &hintPath,
                                            bool prosePaths,
                                            const std::optional<WriteScope> &scope);
    // completeSite on a lenient `text` under `scope`.
    [[nodiscard]] static QList<FileMutation> _completeSite(const QList<FileMutation> &mutations,
                                                           const QString &text,
                                                           const std::optional<WriteScope> &scope,
                                                           const Workspace &workspace);
    // The path a fence names by its header or its first body line; "" when it names one that
    // the path rules refuse.
    [[nodiscard]] static std::optional<QString> _ownPath(QStringView header, QStringView body);
    static void _handleFence(Batch &batch, const Fence &fence);
    // A change of `path` to `text` when the text is no listing, fits the path (_fitsPath) and
    // the change is allowed (_fileMutation). `tested` is a text that has passed _fitsStripped for
    // `path`: what equals it is not tested again.
    [[nodiscard]] static std::optional<FileMutation> _fittingMutation(
        const QString &path,
        const QString &text,
        const std::optional<WriteScope> &scope,
        const std::optional<QStringView> &tested = std::nullopt);
    // A change of `path` to `text`, when the path is one `scope` allows and not a secret.
    [[nodiscard]] static std::optional<FileMutation> _fileMutation(
        const QString &path, QStringView text, const std::optional<WriteScope> &scope);
    // _fileMutation of a text already trimmed, stripped of its name line and tested.
    [[nodiscard]] static std::optional<FileMutation> _allowedMutation(
        const QString &path, QStringView body, const std::optional<WriteScope> &scope);
    // The path the header names; "" when it names one that the path rules refuse.
    [[nodiscard]] static std::optional<QString> _headerPath(QStringView header);
    // A whole file name (quotes and backticks aside) that the path rules refuse.
    [[nodiscard]] static bool _isRefusedName(QStringView raw);
    // Whether all of `name` is one file name of the kinds _fileName finds.
    [[nodiscard]] static bool _isWholeFileName(const QString &name);
    // The first line of a body, trimmed, without leading "#"s, quotes and backticks and without
    // trailing quotes, backticks and colons; "" when it cannot name a file.
    [[nodiscard]] static QStringView _leadingNameLine(QStringView text);
    // The file that a leading name line names, normalised.
    [[nodiscard]] static std::optional<QString> _nameLineFile(QStringView line);
    [[nodiscard]] static std::optional<QString> _leadingFileName(QStringView text);
    // `text` without its leading name line when that names `path` (any file without `path`).
    [[nodiscard]] static QStringView _strippedView(QStringView text,
                                                   const std::optional<QString> &path);
    // The file named in the prose between `from` and `start`, within proseWindow characters.
    [[nodiscard]] static std::optional<QString> _prosePath(const QString &reply,
                                                           qsizetype from,
                                                           qsizetype start);
    [[nodiscard]] static std::optional<QString> _defaultPath(QStringView header,
                                                             QStringView body,
                                                             const QSet<QString> &usedPaths);
    [[nodiscard]] static bool _isHtml(QStringView body);
    // Whether a body that is no listing fits `path`: its text without a name line for it is long
    // enough, no listing, and has the shape of such a file.
    [[nodiscard]] static bool _fitsPath(QStringView body, const QString &path);
    // _fitsPath of a body's text already trimmed and stripped of a name line for `path`.
    [[nodiscard]] static bool _fitsStripped(QStringView text, const QString &path);
    // Whether a text (trimmed, without its name line) has the shape of a file at `path`.
    [[nodiscard]] static bool _kindFits(QStringView text, const QString &path);
    // The verdict is the same for a text and the text trimmed: blank lines do not count and each
    // line is trimmed.
    [[nodiscard]] static bool _looksLikePathListing(QStringView text);
    // The path markers of `body` ("-- name" or "# name" lines), as _pathMarker finds them.
    [[nodiscard]] static QList<Marker> _markers(QStringView body);
    // The files of a fence's body: the text before the first marker for `path`, then the text
    // after each marker for the marker's name. `stripped` is the body without its name line for
    // `path` (_strippedView).
    [[nodiscard]] static QList<FilePiece> _sections(QStringView body,
                                                    const QString &path,
                                                    QStringView stripped);
    [[nodiscard]] static QString _stripWrappingFence(const QString &text);
};

} // namespace hv
