// The site side of fenced replies: HTML documents and their stylesheet, page names, and the
// folders a batch needs.
#include "agent/fenced_file_reply.h"
#include "core/ecma_regex.h"
#include "core/text.h"
#include "project/file_patch.h"
#include "project/project_guard.h"
#include "project/workspace.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Matched with letter case ignored. Its length is what the readers add to step past the end of a
// document, so a search that resumes there can't find the same tag again.
const QString _htmlEnd = u"</html>"_s;
const QString _defaultStylesheet = u"style.css"_s;

bool _isHtmlPath(const QString &path)
{
    return path.endsWith(u".html", Qt::CaseInsensitive)
           || path.endsWith(u".htm", Qt::CaseInsensitive);
}

// "(?:html|body|:root|[.#]?[a-z][\w-]*)\s*\{" with letter case ignored, anchored at `at`: html
// and body are words of the last alternative, and ignoring case makes KELVIN SIGN and LONG S
// letters of [a-z] (not of \w).
bool _isCssRuleAt(QStringView text, qsizetype at)
{
    const qsizetype size = text.size();
    const auto isLetter = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == 0x212A || c == 0x017F;
    };
    const auto isWord = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
               || c == u'_' || c == u'-';
    };
    static constexpr QStringView root = u":root";
    qsizetype i = at;
    // ':' is no letter, so ":root" needs its own branch. No name characters are consumed after it:
    // only white space may stand between it and the '{'.
    if (text.sliced(at).startsWith(root, Qt::CaseInsensitive)) {
        i += root.size();
    } else {
        if (i < size && (text[i] == u'.' || text[i] == u'#')) {
            ++i;
        }
        // At least one letter must follow the optional '.' or '#', which turns away ".5" and a
        // bare "#". The wider letter test holds for this first character alone; the rest go
        // through isWord.
        if (i >= size || !isLetter(text[i].unicode())) {
            return false;
        }
        ++i;
        while (i < size && isWord(text[i].unicode())) {
            ++i;
        }
    }
    while (i < size && isEcmaSpace(text[i])) {
        ++i;
    }
    return i < size && text[i] == u'{';
}

// "(^|\n)\s*(html|body|:root|[.#]?[a-z][\w-]*)\s*\{", letter case ignored, found anywhere.
// Tried once per run of white space rather than at every line break inside it, so that a text
// with long runs of blank lines stays linear.
bool _hasCssRule(QStringView text)
{
    // The pattern finds nothing in a text that is not UTF-16.
    if (!text.isValidUtf16()) {
        return false;
    }
    const auto spaceEnd = [text](qsizetype at) {
        while (at < text.size() && isEcmaSpace(text[at])) {
            ++at;
        }
        return at;
    };
    qsizetype lineStart = 0;
    qsizetype reached = -1; // where the white space after the last line start tried ends
    for (;;) {
        // `reached` starts at -1 so that the start of the text is tried like any other line start.
        if (lineStart > reached) {
            reached = spaceEnd(lineStart);
            if (_isCssRuleAt(text, reached)) {
                return true;
            }
        }
        // The search resumes at the end of the white space, because every line break inside that
        // run leads to the same first visible character, which has just been tried. In "a\n\n\nb
        // {" the try at 0 fails on 'a'; the break at 1 gives line start 2, whose white space ends
        // at 4, and "b {" matches there.
        const qsizetype lineEnd = text.indexOf(u'\n', std::max(lineStart, reached));
        if (lineEnd < 0) {
            return false;
        }
        lineStart = lineEnd + 1;
    }
}

// Where the next of `marks` (letter case ignored) begins at or after `from`, or -1: one plain
// pass over the '<' of the text, whichever mark comes first.
qsizetype _nextMark(QStringView text, qsizetype from, std::initializer_list<QStringView> marks)
{
    for (qsizetype at = text.indexOf(u'<', from); at >= 0; at = text.indexOf(u'<', at + 1)) {
        const QStringView rest = text.sliced(at);
        for (const QStringView mark : marks) {
            if (rest.startsWith(mark, Qt::CaseInsensitive)) {
                return at;
            }
        }
    }
    return -1;
}

} // namespace

bool FencedFileReply::looksLikeCss(const QString &text)
{
    return _looksLikeCss(text);
}

bool FencedFileReply::_looksLikeCss(QStringView text)
{
    const QStringView start = trimmedStartView(text);
    // Text that opens with a tag is markup, even when a style block inside it holds rules that the
    // tests below would accept.
    if (start.isEmpty() || start.startsWith(u'<')) {
        return false;
    }
    if (_hasCssRule(text)) {
        return true;
    }
    // From here on the test is a looser one for sheets without a simple selector at a line start.
    // "h1, h2 { margin: 0 }" on one line fails the rule test at the comma but passes here through
    // "margin". The braces are required so that prose which merely mentions a margin is not taken
    // for a stylesheet.
    if (!text.contains(u'{')) {
        return false;
    }
    return text.contains(u"margin") || text.contains(u"font-") || text.contains(u"#wrap")
           || text.contains(u"background");
}

QStringList FencedFileReply::htmlDocuments(const QString &text)
{
    // All offsets below refer to this normalised copy, so the slices must come from it and not
    // from `text`.
    const QString normalized = FilePatch::normalizeNewlines(text);
    QStringList documents;
    qsizetype position = 0;
    for (;;) {
        // The nearer of the two: a document without a doctype before one with it is a
        // document too.
        const qsizetype start = _nextMark(normalized, position, {u"<!doctype", u"<html"});
        if (start < 0) {
            break;
        }
        // The end is looked for from the start of the document, so an "<html" after its doctype
        // belongs to the same document. A second doctype before any "</html>" is swallowed too,
        // and the two come out as one document.
        const qsizetype end = _nextMark(normalized, start, {_htmlEnd});
        // A document that is never closed runs to the end of the text, which keeps a reply that
        // was cut short; the loop then stops, as nothing is left to read.
        const QString document = trimmed(
            end < 0 ? QStringView(normalized).sliced(start)
                    : QStringView(normalized).sliced(start, end + _htmlEnd.size() - start));
        if (document.size() >= minBodyChars) {
            documents.append(document);
        }
        if (end < 0) {
            break;
        }
        // The position moves on for a document that was too short as well; otherwise the loop
        // would find it again forever.
        position = end + _htmlEnd.size();
    }
    return documents;
}

std::optional<QString> FencedFileReply::cssAfterHtml(const QString &reply)
{
    const QString text = FilePatch::normalizeNewlines(reply);
    // Only what follows the last closing tag counts, so CSS between two pages is not returned.
    const qsizetype end = lastLiteralIgnoringCase(text, _htmlEnd);
    if (end < 0) {
        return std::nullopt;
    }
    QString css = trimmed(QStringView(text).sliced(end + _htmlEnd.size()));
    // The line dropped may be the opening "```css" of the stylesheet or the closing "```" of the
    // page before it. Only one such line goes: after "</html>", a "```" line followed by a
    // "```css" line leaves a fence in the text, and the check below refuses it. A fence line with
    // nothing after it leaves an empty text, which is refused as too short.
    if (css.startsWith(u"```")) {
        const qsizetype lineEnd = css.indexOf(u'\n');
        css = lineEnd < 0 ? QString() : trimmed(QStringView(css).sliced(lineEnd + 1));
    }
    if (css.endsWith(u"```")) {
        css.chop(3);
        css = trimmed(css);
    }
    // A text that still holds a fence is the rest of a fenced reply (prose, scripts), not one
    // stylesheet.
    if (css.size() < minBodyChars || css.contains(u"<!doctype", Qt::CaseInsensitive)
        || css.startsWith(u"<html", Qt::CaseInsensitive) || css.contains(u"```")
        || !looksLikeCss(css)) {
        return std::nullopt;
    }
    return css;
}

std::optional<QString> FencedFileReply::cssHref(const QString &html)
{
    // `[^>]*?` keeps the match inside one tag, and the quote must come right after ".css". A link
    // to an icon is therefore passed over in favour of a later stylesheet, and "style.css?v=2"
    // does not match.
    static const QRegularExpression link
        = ecmaRegex(u"<link[^>]*?href\\s*=\\s*['\"]([^'\"]*\\.css)['\"]"_s, EcmaFlag::ignoreCase);
    const QRegularExpressionMatch match = link.match(html);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString href = FilePatch::normalize(match.captured(1));
    // Only the first match is considered: when it is a web address the result is nothing, even if
    // a local stylesheet is linked further down, and the callers fall back to another name.
    if (href.isEmpty() || href.startsWith(u"http")) {
        return std::nullopt;
    }
    return href;
}

// The name is not reserved here. A caller that names several documents has to insert each result
// into its set before asking again, or it gets the same name twice.
QString FencedFileReply::htmlPathFor(const QString &html, const QSet<QString> &usedPaths)
{
    static const QString index = u"index.html"_s;
    if (!usedPaths.contains(index)) {
        return index;
    }
    static const QRegularExpression titleTag = ecmaRegex(u"<title>([^<]+)</title>"_s,
                                                         EcmaFlag::ignoreCase);
    // Without a plain <title> tag the capture is empty, no keyword matches and the fixed names
    // below decide.
    const QString title = trimmed(titleTag.match(html).captured(1)).toLower();
    QString byTitle;
    if (title.contains(u"контакт") || title.contains(u"contact")) {
        byTitle = u"contacts.html"_s;
    }
    // Each later test overwrites the earlier result, so the last match wins: "About our services"
    // sets services.html here and then ends as about.html.
    if (title.contains(u"услуг") || title.contains(u"сервис") || title.contains(u"service")) {
        byTitle = u"services.html"_s;
    }
    if (title.contains(u"о нас") || title.contains(u"about")) {
        byTitle = u"about.html"_s;
    }
    if (!byTitle.isEmpty() && !usedPaths.contains(byTitle)) {
        return byTitle;
    }
    for (const QString &name :
         {u"about.html"_s, u"services.html"_s, u"contacts.html"_s, u"page.html"_s}) {
        if (!usedPaths.contains(name)) {
            return name;
        }
    }
    // This ends because the set is finite; with all the fixed names taken, the first one tried is
    // page-2.html.
    for (int number = 2;; ++number) {
        QString name = u"page-"_s + QString::number(number) + u".html"_s;
        if (!usedPaths.contains(name)) {
            return name;
        }
    }
}

QList<FilePiece> FencedFileReply::splitHtmlAndCss(const QString &path,
                                                  const QString &text,
                                                  QSet<QString> &usedPaths)
{
    const QStringList documents = htmlDocuments(text);
    // Text without a document is handed back whole under its own path. Once there is a document,
    // only the documents and the trailing CSS survive, and prose around them is dropped.
    if (documents.isEmpty()) {
        return {{path, text}};
    }
    QList<FilePiece> pieces;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        // The kept name joins the used ones too, or the next document would be named after it.
        const QString name = i == 0 && _isHtmlPath(path) ? path
                                                         : htmlPathFor(documents[i], usedPaths);
        usedPaths.insert(name);
        pieces.append({name, documents[i]});
    }
    if (std::optional<QString> css = cssAfterHtml(text)) {
        // The page's own link comes first so that the page finds its stylesheet. After that a
        // `path` that is itself a .css file is used, so a page placed ahead of the CSS in such a
        // file does not cost the stylesheet its name.
        QString name = cssHref(documents.first())
                           .value_or(path.endsWith(u".css", Qt::CaseInsensitive)
                                         ? path
                                         : _defaultStylesheet);
        usedPaths.insert(name);
        pieces.append({std::move(name), std::move(*css)});
    }
    return pieces;
}

QList<FilePiece> FencedFileReply::splitLoose(const QString &reply)
{
    const QString text = FilePatch::normalizeNewlines(reply);
    QSet<QString> used;
    QList<FilePiece> pieces;
    const QStringList documents = htmlDocuments(text);
    for (const QString &document : documents) {
        QString name = htmlPathFor(document, used);
        used.insert(name);
        pieces.append({std::move(name), document});
    }
    if (std::optional<QString> css = cssAfterHtml(text)) {
        // CSS can be found without any document, for instance after a stray "</html>" or a page
        // below minBodyChars, so the first document must not be read unchecked.
        QString name = documents.isEmpty()
                           ? _defaultStylesheet
                           : cssHref(documents.first()).value_or(_defaultStylesheet);
        // With no document and no CSS after one, the whole reply is taken as the stylesheet if it
        // looks like CSS.
        pieces.append({std::move(name), std::move(*css)});
    } else if (documents.isEmpty() && looksLikeCss(text)) {
        pieces.append({_defaultStylesheet, text});
    }
    return pieces;
}

QList<FileMutation> FencedFileReply::completeSite(const QList<FileMutation> &mutations,
                                                  const QString &reply,
                                                  const Workspace &workspace)
{
    // One scope serves both the removal of forbidden fences and the changes made afterwards, so
    // both judge paths by the same state.
    const std::optional<WriteScope> scope = workspace.writeScope();
    return _completeSite(mutations, _lenientText(reply, scope), scope, workspace);
}

QList<FileMutation> FencedFileReply::completeSite(const QList<FileMutation> &mutations,
                                                  const LenientText &lenient,
                                                  const Workspace &workspace)
{
    return _completeSite(mutations, lenient.text, workspace.writeScope(), workspace);
}

QList<FileMutation> FencedFileReply::_completeSite(const QList<FileMutation> &mutations,
                                                   const QString &text,
                                                   const std::optional<WriteScope> &scope,
                                                   const Workspace &workspace)
{
    QList<FileMutation> list = mutations;
    QSet<QString> used;
    for (const FileMutation &mutation : mutations) {
        used.insert(mutation.path);
    }
    // The lambda reads `list` by reference, so the later stylesheet test also sees what the
    // document step has appended.
    const auto hasPath = [&list](auto test) {
        return std::any_of(list.cbegin(), list.cend(), [&test](const FileMutation &m) {
            return test(m.path);
        });
    };

    // A single HTML change in the batch is enough to skip this step; documents are never mixed
    // with pages that the fences already gave.
    if (!hasPath(_isHtmlPath)) {
        for (const QString &document : htmlDocuments(text)) {
            // A document that makes no change (the file already holds it) still takes its
            // name: the next document must not be written over that file.
            const QString name = htmlPathFor(document, used);
            used.insert(name);
            if (std::optional<FileMutation> mutation = _fileMutation(name, document, scope)) {
                list.append(std::move(*mutation));
            }
        }
    }
    const auto isCssPath = [](const QString &path) {
        return path.endsWith(u".css", Qt::CaseInsensitive);
    };
    if (!hasPath(isCssPath)) {
        if (const std::optional<QString> css = cssAfterHtml(text)) {
            const auto page = std::find_if(list.cbegin(), list.cend(), [](const FileMutation &m) {
                return _isHtmlPath(m.path);
            });
            // The link is read from the page's new text. If index.html links "css/main.css", the
            // stylesheet goes there, and withParentDirs then adds the "css" folder if it is
            // missing.
            const QString name = page == list.cend()
                                     ? _defaultStylesheet
                                     : cssHref(page->after).value_or(_defaultStylesheet);
            std::optional<FileMutation> mutation = _fileMutation(name, *css, scope);
            // The path of the finished change is compared, not `name`, so that the batch never
            // gets a second change for a path it already holds.
            if (mutation && !used.contains(mutation->path)) {
                used.insert(mutation->path);
                list.append(std::move(*mutation));
            }
        }
    }
    return withParentDirs(list, workspace);
}

QList<FileMutation> FencedFileReply::withParentDirs(const QList<FileMutation> &mutations,
                                                    const Workspace &workspace)
{
    // Starting with the paths of the batch keeps a folder that it already creates from being added
    // again.
    QSet<QString> known;
    for (const FileMutation &mutation : mutations) {
        known.insert(mutation.path);
    }
    // One scope decides every folder: it reads each folder on the way once. Without one (a
    // project that may not be changed) each folder is tested alone.
    const std::optional<WriteScope> scope = workspace.writeScope();
    const auto writableFolder = [&scope, &workspace](const QString &parent) {
        if (scope) {
            return scope->urlFor(parent);
        }
        std::optional<QString> target = workspace.urlFor(parent);
        if (target && ProjectGuard::isProtected(*target)) {
            target.reset();
        }
        return target;
    };
    QList<FileMutation> folders;
    for (const FileMutation &mutation : mutations) {
        const QStringList segments = mutation.path.split(u'/', Qt::SkipEmptyParts);
        QString parent;
        // The last segment is the target itself and is left out: "a/b/c.html" yields "a" and then
        // "a/b", which puts outer folders before inner ones.
        for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
            parent = i == 0 ? segments[i] : parent + u'/' + segments[i];
            if (known.contains(parent)) {
                continue;
            }
            // The folder is recorded before it is tested, so one that is refused or already there
            // is not tested again for the next file.
            known.insert(parent);
            const std::optional<QString> target = writableFolder(parent);
            if (!target) {
                continue;
            }
            const QFileInfo info(*target);
            // exists() follows links and is false for a dangling one, so the link test is needed
            // to avoid a mkdir where a link already holds the name.
            if (info.exists() || info.isSymLink()) {
                continue;
            }
            folders.append({parent, MutationKind::mkdir, {}, {}, std::nullopt});
        }
    }
    if (folders.isEmpty()) {
        return mutations;
    }
    // Folders go first because a file can only be written once its parent exists; the given
    // changes keep their order.
    return folders + mutations;
}

} // namespace hv
