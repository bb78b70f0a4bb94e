#include "agent/fenced_file_reply.h"

#include "agent/file_block_protocol.h"
#include "core/ecma_regex.h"
#include "core/paths.h"
#include "core/secret_files.h"
#include "core/text.h"
#include "project/file_patch.h"
#include "project/workspace.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// A file name with one of the extensions that a fence's file may carry.
const QString _fileNamePattern
    = u"([A-Za-z0-9._\\-/]+\\.(?:html?|css|js|mjs|php|json|txt|md|svg|py|ts|tsx|dart))"_s;

const QString _fence = u"```"_s;

// How many lines decide whether a text is a list of paths.
constexpr qsizetype _listingLines = 40;
// A body line longer than this is never the file's name.
constexpr qsizetype _maxNameLine = 80;

// The words of a header: "[\s:]+" splits the trimmed header, empty parts left out.
QList<QStringView> _headerWords(QStringView header)
{
    const QStringView text = trimmedView(header);
    // The pattern finds nothing in a text that is not UTF-16: the header is one word then.
    if (!text.isValidUtf16()) {
        return text.isEmpty() ? QList<QStringView>() : QList<QStringView>{text};
    }
    const auto separates = [](QChar c) { return c == u':' || isEcmaSpace(c); };
    QList<QStringView> words;
    qsizetype from = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at == text.size() || separates(text[at])) {
            if (at > from) {
                words.append(text.sliced(from, at - from));
            }
            from = at + 1;
        }
    }
    return words;
}

bool _isQuoteOrBacktick(QChar c)
{
    return c == u'`' || c == u'"' || c == u'\'';
}

bool _isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
           || u == u'.' || u == u'_' || u == u'-';
}

// A character of a file name as _fileNamePattern with letter case ignored finds one: that folds
// KELVIN SIGN and LONG S into ASCII letters.
bool _isFileNameChar(QChar c)
{
    return _isNameChar(c) || c == u'/' || c.unicode() == 0x212A || c.unicode() == 0x017F;
}

// Whether FilePatch::normalize could make `text` a whole file name: it only trims, drops quotes
// at the ends and line feeds, and turns backslashes into slashes.
bool _mayNameFile(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return _isFileNameChar(c) || c == u'\\' || c == u'\r' || _isQuoteOrBacktick(c)
               || isTrimSpace(c);
    });
}

// A letter as a pattern with letter case ignored compares it: ASCII letters in lower case, and
// the two signs that Unicode folds into one (KELVIN SIGN into k, LONG S into s).
char16_t _folded(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z') {
        return char16_t(u + 32);
    }
    return u == 0x212A ? u'k' : u == 0x017F ? u's' : u;
}

// "^[A-Za-z0-9._\-]+(?:/[A-Za-z0-9._\-]+)+/?$": folders and a file, as a listing writes them.
bool _isListingLine(QStringView line)
{
    if (line.endsWith(u'/')) {
        line.chop(1);
    }
    qsizetype segments = 0;
    qsizetype length = 0;
    for (const QChar c : line) {
        if (c == u'/') {
            if (length == 0) {
                return false;
            }
            ++segments;
            length = 0;
        } else if (_isNameChar(c)) {
            ++length;
        } else {
            return false;
        }
    }
    return length > 0 && segments >= 1;
}

// "^[A-Za-z0-9._\-]+\.(?:html?|css|js|…|eot)$" with letter case ignored: one file of the kinds
// a site is made of.
bool _isListingFile(QStringView line)
{
    static const char16_t *const kinds[] = {u"html",  u"htm", u"css",  u"js",   u"mjs", u"scss",
                                            u"sass",  u"map", u"json", u"txt",  u"md",  u"svg",
                                            u"png",   u"jpg", u"jpeg", u"webp", u"gif", u"woff",
                                            u"woff2", u"ttf", u"eot"};
    const auto nameChar = [](QChar c) {
        return _isNameChar(c) || c.unicode() == 0x212A || c.unicode() == 0x017F;
    };
    if (!std::all_of(line.begin(), line.end(), nameChar)) {
        return false;
    }
    // Some dot with a name before it and a known kind after it, up to the end.
    for (qsizetype dot = line.indexOf(u'.', 1); dot > 0; dot = line.indexOf(u'.', dot + 1)) {
        const QStringView kind = line.sliced(dot + 1);
        for (const char16_t *known : kinds) {
            const QStringView wanted(known);
            if (kind.size() == wanted.size()
                && std::equal(kind.begin(), kind.end(), wanted.begin(), [](QChar a, QChar b) {
                       return _folded(a) == b.unicode();
                   })) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

struct FencedFileReply::Batch
{
    const Workspace &workspace;
    // Taken once for the whole reply.
    const std::optional<WriteScope> &scope;
    bool loose = false;
    std::optional<QString> hintPath;
    bool prosePaths = true;
    QList<FileMutation> mutations;
    QSet<QString> ids;       // of the mutations accepted so far
    QSet<QString> usedPaths; // so that default and page names do not collide

    void add(FileMutation mutation)
    {
        QString id = mutation.id();
        if (ids.contains(id)) {
            return;
        }
        ids.insert(std::move(id));
        usedPaths.insert(mutation.path);
        mutations.append(std::move(mutation));
    }
};

const QRegularExpression &FencedFileReply::_fileName()
{
    static const QRegularExpression re = ecmaRegex(_fileNamePattern, EcmaFlag::ignoreCase);
    return re;
}

const QRegularExpression &FencedFileReply::_pathMarker()
{
    static const QRegularExpression re = ecmaRegex(u"^[ \\t]*(?:-{2,}|#{1,6})\\s*"_s
                                                       + _fileNamePattern + u"\\s*$"_s,
                                                   EcmaFlag::multiLine | EcmaFlag::ignoreCase);
    return re;
}

struct FencedFileReply::Fence
{
    qsizetype start = 0;     // of the opening backticks
    qsizetype end = 0;       // after the closing backticks, or the end of the reply
    qsizetype proseFrom = 0; // where the prose before it starts: the end of the fence before
    QStringView header;      // views into the text the fence was found in
    QStringView body;
    // Filled by _readFences: the body trimmed, and the path the fence names.
    QStringView text;
    std::optional<QString> ownPath;
    std::optional<QString> prosePath; // only where it names none itself

    // The path the fence names by its header, its first body line or (with `prose`) the prose
    // before it; "" when it names one that the path rules refuse.
    [[nodiscard]] const std::optional<QString> &namedPath(bool prose) const
    {
        return ownPath || !prose ? ownPath : prosePath;
    }
};

struct FencedFileReply::Marker
{
    qsizetype start = 0;
    qsizetype end = 0;
    QString name; // as written
};

QList<FencedFileReply::Fence> FencedFileReply::_fences(const QString &text)
{
    QList<Fence> fences;
    const QStringView view(text);
    // Closed fences: three backticks, a header line, the body up to the next three backticks.
    // When a fence has no closing backticks after it, neither has any later one.
    qsizetype position = 0;
    while (fences.size() < maxFences) {
        const qsizetype open = findLiteral(text, _fence, position);
        const qsizetype lineEnd = open < 0 ? -1 : text.indexOf(u'\n', open + 3);
        const qsizetype close = lineEnd < 0 ? -1 : findLiteral(text, _fence, lineEnd + 1);
        if (close < 0) {
            break;
        }
        Fence fence;
        fence.start = open;
        fence.end = close + 3;
        fence.proseFrom = position;
        fence.header = view.sliced(open + 3, lineEnd - open - 3);
        fence.body = view.sliced(lineEnd + 1, close - lineEnd - 1);
        fences.append(std::move(fence));
        position = close + 3;
    }
    // An unclosed last fence runs to the end of the reply.
    if (const qsizetype open = findLiteral(text, _fence, position); open >= 0) {
        const qsizetype lineEnd = text.indexOf(u'\n', open + 3);
        if (lineEnd >= 0 && lineEnd + 1 < text.size()) {
            Fence fence;
            fence.start = open;
            fence.end = text.size();
            fence.proseFrom = position;
            fence.header = view.sliced(open + 3, lineEnd - open - 3);
            fence.body = view.sliced(lineEnd + 1);
            fences.append(std::move(fence));
        }
    }
    return fences;
}

QList<FencedFileReply::Fence> FencedFileReply::_readFences(const QString &text, bool prose)
{
    QList<Fence> fences = _fences(text);
    for (Fence &fence : fences) {
        fence.text = trimmedView(fence.body);
        fence.ownPath = _ownPath(fence.header, fence.text);
        if (!fence.ownPath && prose) {
            fence.prosePath = _prosePath(text, fence.proseFrom, fence.start);
        }
    }
    return fences;
}

QString FencedFileReply::_withoutForbiddenFences(const QString &source,
                                                 const QList<Fence> &fences,
                                                 const std::optional<WriteScope> &scope)
{
    QString kept;
    qsizetype position = 0;
    for (const Fence &fence : fences) {
        const std::optional<QString> &path = fence.namedPath(true);
        if (path && (path->isEmpty() || isSecretFile(*path) || !scope || !scope->allows(*path))) {
            kept += QStringView(source).sliced(position, fence.start - position);
            position = fence.end;
        }
    }
    if (position == 0) {
        return source;
    }
    kept += QStringView(source).sliced(position);
    return kept;
}

QString FencedFileReply::_lenientText(const QString &reply, const std::optional<WriteScope> &scope)
{
    // A file block's text was meant for the block's path: whether that path is taken or refused,
    // it is never read again as a fence or a loose file.
    const QString source = FileBlockProtocol::withoutBlocks(FilePatch::normalizeNewlines(reply));
    return _withoutForbiddenFences(source, _readFences(source, true), scope);
}

std::optional<QString> FencedFileReply::onlyFenceBody(const QString &reply)
{
    const QString text = FilePatch::normalizeNewlines(stripThink(reply));
    const QList<Fence> fences = _fences(text);
    if (fences.size() != 1) {
        return std::nullopt;
    }
    return fences.first().body.toString();
}

FencedFileReply::FenceReading FencedFileReply::_read(const QString &reply,
                                                     const Workspace &workspace,
                                                     bool loose,
                                                     const std::optional<QString> &hintPath,
                                                     bool prosePaths,
                                                     const std::optional<WriteScope> &scope)
{
    const QString text = FilePatch::normalizeNewlines(reply);
    // A file block's text was meant for the block's path: whether that path is taken or refused,
    // it is never read again as a fence or a loose file. Without blocks the lenient readers see
    // the same fences, read once for both.
    const QString source = FileBlockProtocol::withoutBlocks(text);
    const bool sameText = source == text;
    const QList<Fence> fences = _readFences(text, prosePaths || sameText);
    Batch batch{workspace, scope, loose, hintPath, prosePaths, {}, {}, {}};
    for (const Fence &fence : fences) {
        _handleFence(batch, fence);
    }

    // The lenient readers below see no file block and no fence that names a path the project
    // refuses (secret, protected, outside it): that text must not reach the project under
    // another name.
    QString rest = _withoutForbiddenFences(source,
                                           sameText ? fences : _readFences(source, true),
                                           scope);
    if (batch.mutations.isEmpty() && hintPath) {
        const QString body = _stripWrappingFence(rest);
        if (std::optional<FileMutation> mutation = _fittingMutation(*hintPath, body, scope)) {
            batch.add(std::move(*mutation));
        }
    }
    if (batch.mutations.isEmpty() && loose) {
        for (const FilePiece &piece : splitLoose(rest)) {
            if (std::optional<FileMutation> mutation = _fileMutation(piece.path, piece.text, scope)) {
                batch.add(std::move(*mutation));
            }
        }
    }
    return {std::move(batch.mutations), {std::move(rest)}};
}

FencedFileReply::FenceReading FencedFileReply::readFences(const QString &reply,
                                                          const Workspace &workspace,
                                                          bool loose,
                                                          const std::optional<QString> &hintPath,
                                                          bool prosePaths)
{
    return _read(reply, workspace, loose, hintPath, prosePaths, workspace.writeScope());
}

QList<FileMutation> FencedFileReply::parseFences(const QString &reply,
                                                 const Workspace &workspace,
                                                 bool loose,
                                                 bool fillSite,
                                                 const std::optional<QString> &hintPath,
                                                 bool prosePaths)
{
    const std::optional<WriteScope> scope = workspace.writeScope();
    FenceReading reading = _read(reply, workspace, loose, hintPath, prosePaths, scope);
    if (!fillSite) {
        return withParentDirs(reading.mutations, workspace);
    }
    // The site readers take the lenient text as a reply of its own. When that is the reply
    // itself (nothing cut out, no line break normalised), it is its own lenient text; else it is
    // read anew, since the fences after a cut may name other paths.
    const QString &rest = reading.lenient.text;
    return _completeSite(reading.mutations,
                         rest == reply ? rest : _lenientText(rest, scope),
                         scope,
                         workspace);
}

std::optional<QString> FencedFileReply::_ownPath(QStringView header, QStringView body)
{
    if (std::optional<QString> path = _headerPath(header)) {
        return path;
    }
    const QStringView line = _leadingNameLine(body);
    if (std::optional<QString> path = _nameLineFile(line)) {
        return path;
    }
    if (_isRefusedName(line)) {
        return QString();
    }
    return std::nullopt;
}

void FencedFileReply::_handleFence(Batch &batch, const Fence &fence)
{
    const QStringView body = fence.text;
    if (body.isEmpty() || _looksLikePathListing(body)) {
        return;
    }
    std::optional<QString> path = fence.namedPath(batch.prosePaths);
    if (path && path->isEmpty()) {
        // The fence names a path the rules refuse (a step out of the project): its text was
        // meant for that path, so no other name is given to it.
        return;
    }
    // The file the request names comes before a default name: a default could be another
    // existing file (index.html) that the reply was never meant to replace.
    if (!path && batch.hintPath && !batch.usedPaths.contains(*batch.hintPath)
        && _fitsPath(body, *batch.hintPath)) {
        path = batch.hintPath;
    }
    if (!path && batch.loose) {
        path = _defaultPath(fence.header, body, batch.usedPaths);
    }
    if (!path) {
        return;
    }
    const QStringView stripped = _strippedView(body, *path);
    const QStringView fitting = trimmedView(stripped);
    if (!_fitsStripped(fitting, *path)) {
        return;
    }
    for (const FilePiece &section : _sections(body, *path, stripped)) {
        for (const FilePiece &piece : splitHtmlAndCss(section.path, section.text, batch.usedPaths)) {
            // Most often the piece is the whole body, whose text has just passed the tests.
            const std::optional<QStringView> tested = piece.path == *path
                                                          ? std::optional<QStringView>(fitting)
                                                          : std::nullopt;
            if (std::optional<FileMutation> mutation
                = _fittingMutation(piece.path, piece.text, batch.scope, tested)) {
                batch.add(std::move(*mutation));
            }
        }
    }
}

std::optional<FileMutation> FencedFileReply::_fittingMutation(
    const QString &path,
    const QString &text,
    const std::optional<WriteScope> &scope,
    const std::optional<QStringView> &tested)
{
    // The tests of _fitsPath and then of _fileMutation, which test the same text in the same
    // ways; a text equal to `tested` has passed them.
    const auto passed = [&tested](QStringView part) { return tested && part == *tested; };
    const QStringView trimmedText = trimmedView(text);
    if (!passed(trimmedText) && _looksLikePathListing(text)) {
        return std::nullopt;
    }
    const QStringView fitting = trimmedView(_strippedView(text, path));
    if (!passed(fitting) && !_fitsStripped(fitting, path)) {
        return std::nullopt;
    }
    // _fileMutation strips the trimmed text: the same as the text unless it has white space at
    // an end.
    if (trimmedText.size() == text.size()) {
        return _allowedMutation(path, fitting, scope);
    }
    const QStringView body = trimmedView(_strippedView(trimmedText, path));
    if (!passed(body) && (body.size() < minBodyChars || _looksLikePathListing(body))) {
        return std::nullopt;
    }
    return _allowedMutation(path, body, scope);
}

std::optional<FileMutation> FencedFileReply::_fileMutation(const QString &path,
                                                           QStringView text,
                                                           const std::optional<WriteScope> &scope)
{
    const QStringView body = trimmedView(_strippedView(trimmedView(text), path));
    if (body.size() < minBodyChars || _looksLikePathListing(body) || _looksLikePathListing(text)) {
        return std::nullopt;
    }
    return _allowedMutation(path, body, scope);
}

std::optional<FileMutation> FencedFileReply::_allowedMutation(const QString &path,
                                                              QStringView body,
                                                              const std::optional<WriteScope> &scope)
{
    if (!scope || !scope->allows(path) || isSecretFile(path)
        || FilePatch::normalize(path).isEmpty()) {
        return std::nullopt;
    }
    return FileBlockProtocol::replacing(path, body.toString(), *scope);
}

std::optional<QString> FencedFileReply::_headerPath(QStringView header)
{
    const QList<QStringView> parts = _headerWords(header);
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        // Without a dot a word is neither a path nor a file name.
        if (!part->contains(u'.')) {
            continue;
        }
        QString path = FilePatch::normalize(*part);
        const qsizetype dot = path.lastIndexOf(u'.');
        if (dot >= 0 && dot + 1 < path.size()) {
            return path;
        }
        if (_isRefusedName(*part)) {
            return QString();
        }
    }
    return std::nullopt;
}

bool FencedFileReply::_isWholeFileName(const QString &name)
{
    // Only these characters make up a match of the whole name, so other names need no match.
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), _isFileNameChar)) {
        return false;
    }
    const QRegularExpressionMatch match = _fileName().match(name);
    return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == name.size();
}

bool FencedFileReply::_isRefusedName(QStringView raw)
{
    if (!_mayNameFile(raw)) {
        return false;
    }
    QString name = trimmed(raw);
    name.replace(u'\\', u'/');
    qsizetype from = 0;
    while (from < name.size() && _isQuoteOrBacktick(name[from])) {
        ++from;
    }
    qsizetype to = name.size();
    while (to > from && _isQuoteOrBacktick(name[to - 1])) {
        --to;
    }
    name = name.sliced(from, to - from);
    return _isWholeFileName(name) && FilePatch::normalize(name).isEmpty();
}

QStringView FencedFileReply::_leadingNameLine(QStringView text)
{
    const QStringView start = trimmedStartView(text);
    const qsizetype lineEnd = start.indexOf(u'\n');
    if (lineEnd < 1) {
        return {};
    }
    const QStringView line = trimmedView(start.first(lineEnd));
    if (line.size() > _maxNameLine) {
        return {};
    }
    qsizetype from = 0;
    if (line.startsWith(u'#')) {
        while (from < line.size() && line[from] == u'#') {
            ++from;
        }
        while (from < line.size() && isTrimSpace(line[from])) {
            ++from;
        }
    }
    while (from < line.size() && _isQuoteOrBacktick(line[from])) {
        ++from;
    }
    qsizetype to = line.size();
    while (to > from && (_isQuoteOrBacktick(line[to - 1]) || line[to - 1] == u':')) {
        --to;
    }
    return line.sliced(from, to - from);
}

std::optional<QString> FencedFileReply::_nameLineFile(QStringView line)
{
    if (line.isEmpty() || !_mayNameFile(line)) {
        return std::nullopt;
    }
    QString name = FilePatch::normalize(line);
    if (!_isWholeFileName(name)) {
        return std::nullopt;
    }
    return name;
}

std::optional<QString> FencedFileReply::_leadingFileName(QStringView text)
{
    return _nameLineFile(_leadingNameLine(text));
}

QStringView FencedFileReply::_strippedView(QStringView text, const std::optional<QString> &path)
{
    const std::optional<QString> name = _leadingFileName(text);
    if (!name) {
        return text;
    }
    if (path) {
        const QString wanted = FilePatch::normalize(*path);
        if (*name != wanted && *name != lastSegment(wanted)) {
            return text;
        }
    }
    const QStringView start = trimmedStartView(text);
    return start.sliced(start.indexOf(u'\n') + 1);
}

std::optional<QString> FencedFileReply::_prosePath(const QString &reply,
                                                   qsizetype from,
                                                   qsizetype start)
{
    static const QRegularExpression quoted = ecmaRegex(u"`"_s + _fileNamePattern + u"`"_s,
                                                       EcmaFlag::ignoreCase);
    static const QRegularExpression named
        = ecmaRegex(u"(?:^|#+\\s*|(?:файл|file)\\s*[:\\-–]\\s*)[`*_]*"_s + _fileNamePattern
                        + u"[`*_]*\\s*:?$"_s,
                    EcmaFlag::ignoreCase);
    // The prose ends where the fence before ends: a name in or before that fence was its own.
    const qsizetype windowStart = std::max(from, start - proseWindow);
    const QStringView window = QStringView(reply).sliced(windowStart, start - windowStart);

    QString found;
    for (auto it = quoted.globalMatch(window); it.hasNext();) {
        found = it.next().captured(1);
    }
    if (found.isEmpty()) {
        const QStringView end = trimmedEndView(window);
        const QStringView lastLine = trimmedView(end.sliced(end.lastIndexOf(u'\n') + 1));
        if (const QRegularExpressionMatch m = named.match(lastLine); m.hasMatch()) {
            found = m.captured(1);
        } else if (lastLine.size() < _maxNameLine) {
            found = _fileName().match(lastLine).captured(1);
        }
    }
    QString path = FilePatch::normalize(found);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> FencedFileReply::_defaultPath(QStringView header,
                                                     QStringView body,
                                                     const QSet<QString> &usedPaths)
{
    const QString word = _headerWords(header).value(0).toString().toLower();
    QStringList candidates;
    if (word == u"html" || word == u"htm" || _isHtml(body)) {
        candidates = {u"index.html"_s, u"about.html"_s, u"page.html"_s};
    } else if (word == u"css" || _looksLikeCss(body)) {
        // A body that is no HTML (tested just above) and looks like CSS is CSS.
        if (body.contains(u"images/") && body.contains(u"url(")) {
            candidates = {u"style.css"_s, u"css/style.css"_s};
        } else {
            candidates = {u"css/style.css"_s, u"style.css"_s};
        }
    } else if (word == u"js" || word == u"javascript" || word == u"mjs") {
        candidates = {u"js/main.js"_s, u"js/script.js"_s, u"script.js"_s};
    }
    for (const QString &candidate : std::as_const(candidates)) {
        if (!usedPaths.contains(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool FencedFileReply::_isHtml(QStringView body)
{
    const QStringView text = trimmedStartView(_strippedView(body, std::nullopt));
    return text.startsWith(u"<!doctype html", Qt::CaseInsensitive)
           || text.startsWith(u"<html", Qt::CaseInsensitive)
           || (findLiteralIgnoringCase(text, u"<head") >= 0
               && findLiteralIgnoringCase(text, u"<body") >= 0);
}

bool FencedFileReply::_fitsPath(QStringView body, const QString &path)
{
    return _fitsStripped(trimmedView(_strippedView(body, path)), path);
}

bool FencedFileReply::_fitsStripped(QStringView text, const QString &path)
{
    return text.size() >= minBodyChars && !_looksLikePathListing(text) && _kindFits(text, path);
}

bool FencedFileReply::_kindFits(QStringView text, const QString &path)
{
    const QString extension = lowerExtension(path);
    if (extension == u"html" || extension == u"htm") {
        return _isHtml(text);
    }
    if (extension == u"css") {
        return _looksLikeCss(text);
    }
    if (extension == u"js" || extension == u"mjs") {
        static const QStringList scriptWords{u"function"_s,
                                             u"=>"_s,
                                             u"document"_s,
                                             u"addEventListener"_s,
                                             u"const "_s,
                                             u"let "_s,
                                             u"var "_s};
        return std::any_of(scriptWords.cbegin(), scriptWords.cend(), [text](const QString &w) {
            return text.contains(w);
        });
    }
    return true;
}

bool FencedFileReply::_looksLikePathListing(QStringView text)
{
    // Only the first lines count, so the walk stops there instead of splitting a long body; the
    // lines are read in place. Past this many lines that are no path, not even the most lines
    // counted could make the text a listing.
    constexpr qsizetype maxOthers = _listingLines * 3 / 10;
    qsizetype lines = 0;
    qsizetype paths = 0;
    qsizetype position = 0;
    const qsizetype size = text.size();
    while (position <= size && lines < _listingLines && lines - paths <= maxOthers) {
        qsizetype end = position;
        while (end < size && text[end] != u'\n') {
            ++end;
        }
        if (const QStringView line = trimmedView(text.sliced(position, end - position));
            !line.isEmpty()) {
            ++lines;
            paths += _isListingLine(line) || _isListingFile(line) ? 1 : 0;
        }
        position = end + 1;
    }
    return lines >= 6 && paths * 10 >= lines * 7;
}

QList<FencedFileReply::Marker> FencedFileReply::_markers(QStringView body)
{
    QList<Marker> markers;
    const auto isBreak = [](QChar c) {
        const char16_t u = c.unicode();
        return (u <= u'\r' || u >= 0x2028)
               && (u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029);
    };
    const qsizetype size = body.size();
    // Where a match can start: at a line start ("^" in multi-line mode), blanks, dashes or
    // hashes, white space (also line breaks), then a character of a file name.
    const auto mayStartAt = [&body, size](qsizetype at) {
        while (at < size && (body[at] == u' ' || body[at] == u'\t')) {
            ++at;
        }
        if (at < size && body[at] == u'#') {
            while (at < size && body[at] == u'#') {
                ++at;
            }
        } else if (at + 1 < size && body[at] == u'-' && body[at + 1] == u'-') {
            while (at < size && body[at] == u'-') {
                ++at;
            }
        } else {
            return false;
        }
        while (at < size && isEcmaSpace(body[at])) {
            ++at;
        }
        return at < size && _isFileNameChar(body[at]);
    };
    // The pattern finds nothing in a text that is not UTF-16; in one that is, the check is
    // skipped at each try.
    std::optional<bool> valid;
    const auto options = QRegularExpression::AnchorAtOffsetMatchOption
                         | QRegularExpression::DontCheckSubjectStringMatchOption;
    // The pattern is tried, in order, at each start where it may match: the first match at or
    // after the end of the last one is the next one.
    qsizetype lineStart = 0;
    while (lineStart < size) {
        qsizetype at = lineStart;
        if (mayStartAt(lineStart)) {
            if (!valid) {
                valid = body.isValidUtf16();
            }
            if (!*valid) {
                return {};
            }
            if (const QRegularExpressionMatch m
                = _pathMarker().match(body, lineStart, QRegularExpression::NormalMatch, options);
                m.hasMatch()) {
                markers.append({m.capturedStart(), m.capturedEnd(), m.captured(1)});
                at = m.capturedEnd();
                if (isBreak(body[at - 1])) {
                    lineStart = at;
                    continue;
                }
            }
        }
        while (at < size && !isBreak(body[at])) {
            ++at;
        }
        lineStart = at + 1;
    }
    return markers;
}

QList<FilePiece> FencedFileReply::_sections(QStringView body,
                                            const QString &path,
                                            QStringView stripped)
{
    const QList<Marker> markers = _markers(body);
    if (markers.isEmpty()) {
        return {{path, stripped.toString()}};
    }
    QList<FilePiece> sections;
    QString before = trimmed(_strippedView(trimmedView(body.first(markers.first().start)), path));
    if (!before.isEmpty()) {
        sections.append({path, std::move(before)});
    }
    for (qsizetype i = 0; i < markers.size(); ++i) {
        QString name = FilePatch::normalize(markers[i].name);
        const qsizetype from = markers[i].end;
        const qsizetype to = i + 1 < markers.size() ? markers[i + 1].start : body.size();
        QString text = trimmed(_strippedView(trimmedView(body.sliced(from, to - from)), name));
        if (!text.isEmpty()) {
            sections.append({std::move(name), std::move(text)});
        }
    }
    return sections;
}

std::optional<QString> FencedFileReply::pathHint(const QString &text)
{
    static const QRegularExpression mention
        = ecmaRegex(u"\\b([A-Za-z0-9._\\-/]+\\.(?:html?|css|js|mjs|php|swift|md|json|txt|py|ts|tsx|"
                    u"dart))\\b"_s,
                    EcmaFlag::ignoreCase);
    const QRegularExpressionMatch match = mention.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString path = FilePatch::normalize(match.captured(1));
    if (path.isEmpty() || path.contains(u"..")) {
        return std::nullopt;
    }
    return path;
}

QString FencedFileReply::stripThink(const QString &text)
{
    // A block without its closing tag stays, and so does every later one: none of them closes.
    static const QString open = u"<think>"_s;
    static const QString close = u"</think>"_s;
    QString out;
    qsizetype position = 0;
    for (;;) {
        const qsizetype from = findLiteralIgnoringCase(text, open, position);
        const qsizetype to = from < 0 ? -1
                                      : findLiteralIgnoringCase(text, close, from + open.size());
        if (to < 0) {
            break;
        }
        out += QStringView(text).sliced(position, from - position);
        position = to + close.size();
    }
    out += QStringView(text).sliced(position);
    return trimmed(out);
}

QString FencedFileReply::_stripWrappingFence(const QString &text)
{
    QString out = trimmed(text);
    if (out.startsWith(_fence)) {
        const qsizetype lineEnd = out.indexOf(u'\n');
        out = lineEnd < 0 ? QString() : out.sliced(lineEnd + 1);
        if (out.endsWith(_fence)) {
            out.chop(3);
        }
    }
    return trimmed(out);
}

QString FencedFileReply::unwrapFence(const QString &text)
{
    return _stripWrappingFence(stripThink(text));
}

} // namespace hv
