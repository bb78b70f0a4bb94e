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

QStringList _headerWords(const QString &header)
{
    static const QRegularExpression separators = ecmaRegex(u"[\\s:]+"_s);
    return trimmed(header).split(separators, Qt::SkipEmptyParts);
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
    std::optional<WriteScope> scope;
    bool loose = false;
    std::optional<QString> hintPath;
    bool prosePaths = true;
    QList<FileMutation> mutations;
    QSet<QString> ids;       // of the mutations accepted so far
    QSet<QString> usedPaths; // so that default and page names do not collide

    void add(FileMutation mutation)
    {
        if (ids.contains(mutation.id())) {
            return;
        }
        ids.insert(mutation.id());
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
    QString header;
    QString body;
};

QList<FencedFileReply::Fence> FencedFileReply::_fences(const QString &text)
{
    QList<Fence> fences;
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
        fences.append({open,
                       close + 3,
                       position,
                       text.sliced(open + 3, lineEnd - open - 3),
                       text.sliced(lineEnd + 1, close - lineEnd - 1)});
        position = close + 3;
    }
    // An unclosed last fence runs to the end of the reply.
    if (const qsizetype open = findLiteral(text, _fence, position); open >= 0) {
        const qsizetype lineEnd = text.indexOf(u'\n', open + 3);
        if (lineEnd >= 0 && lineEnd + 1 < text.size()) {
            fences.append({open,
                           text.size(),
                           position,
                           text.sliced(open + 3, lineEnd - open - 3),
                           text.sliced(lineEnd + 1)});
        }
    }
    return fences;
}

QString FencedFileReply::_withoutForbiddenFences(const QString &text,
                                                 const std::optional<WriteScope> &scope)
{
    // A file block's text was meant for the block's path: whether that path is taken or refused,
    // it is never read again as a fence or a loose file.
    const QString source = FileBlockProtocol::withoutBlocks(text);
    QString kept;
    qsizetype position = 0;
    for (const Fence &fence : _fences(source)) {
        const std::optional<QString> path = _namedPath(source, fence, trimmed(fence.body));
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

std::optional<QString> FencedFileReply::onlyFenceBody(const QString &reply)
{
    const QList<Fence> fences = _fences(FilePatch::normalizeNewlines(stripThink(reply)));
    if (fences.size() != 1) {
        return std::nullopt;
    }
    return fences.first().body;
}

QList<FileMutation> FencedFileReply::parseFences(const QString &reply,
                                                 const Workspace &workspace,
                                                 bool loose,
                                                 bool fillSite,
                                                 const std::optional<QString> &hintPath,
                                                 bool prosePaths)
{
    const QString text = FilePatch::normalizeNewlines(reply);
    Batch batch{workspace, workspace.writeScope(), loose, hintPath, prosePaths, {}, {}, {}};
    for (const Fence &fence : _fences(text)) {
        _handleFence(batch, text, fence);
    }

    // The lenient readers below see no file block and no fence that names a path the project
    // refuses (secret, protected, outside it): that text must not reach the project under
    // another name.
    const QString rest = _withoutForbiddenFences(text, batch.scope);
    if (batch.mutations.isEmpty() && hintPath) {
        const QString body = _stripWrappingFence(rest);
        if (_bodyFitsPath(body, *hintPath)) {
            if (std::optional<FileMutation> mutation = _fileMutation(*hintPath, body, batch.scope)) {
                batch.add(std::move(*mutation));
            }
        }
    }
    if (batch.mutations.isEmpty() && loose) {
        for (const FilePiece &piece : splitLoose(rest)) {
            if (std::optional<FileMutation> mutation = _fileMutation(piece.path,
                                                                     piece.text,
                                                                     batch.scope)) {
                batch.add(std::move(*mutation));
            }
        }
    }
    return fillSite ? completeSite(batch.mutations, rest, workspace)
                    : withParentDirs(batch.mutations, workspace);
}

std::optional<QString> FencedFileReply::_namedPath(const QString &reply,
                                                   const Fence &fence,
                                                   const QString &body,
                                                   bool prose)
{
    if (std::optional<QString> path = _headerPath(fence.header)) {
        return path;
    }
    if (std::optional<QString> path = _leadingFileName(body)) {
        return path;
    }
    if (_isRefusedName(_leadingNameLine(body))) {
        return QString();
    }
    if (!prose) {
        return std::nullopt;
    }
    return _prosePath(reply, fence.proseFrom, fence.start);
}

void FencedFileReply::_handleFence(Batch &batch, const QString &reply, const Fence &fence)
{
    const QString body = trimmed(fence.body);
    if (body.isEmpty() || _looksLikePathListing(body)) {
        return;
    }
    std::optional<QString> path = _namedPath(reply, fence, body, batch.prosePaths);
    if (path && path->isEmpty()) {
        // The fence names a path the rules refuse (a step out of the project): its text was
        // meant for that path, so no other name is given to it.
        return;
    }
    // The file the request names comes before a default name: a default could be another
    // existing file (index.html) that the reply was never meant to replace.
    if (!path && batch.hintPath && !batch.usedPaths.contains(*batch.hintPath)
        && _bodyFitsPath(body, *batch.hintPath)) {
        path = batch.hintPath;
    }
    if (!path && batch.loose) {
        path = _defaultPath(fence.header, body, batch.usedPaths);
    }
    if (!path || !_bodyFitsPath(body, *path)) {
        return;
    }
    for (const FilePiece &section : _sections(body, *path)) {
        for (const FilePiece &piece : splitHtmlAndCss(section.path, section.text, batch.usedPaths)) {
            if (!_bodyFitsPath(piece.text, piece.path)) {
                continue;
            }
            if (std::optional<FileMutation> mutation = _fileMutation(piece.path,
                                                                     piece.text,
                                                                     batch.scope)) {
                batch.add(std::move(*mutation));
            }
        }
    }
}

std::optional<FileMutation> FencedFileReply::_fileMutation(const QString &path,
                                                           const QString &text,
                                                           const std::optional<WriteScope> &scope)
{
    const QString body = trimmed(_stripLeadingPathLine(trimmed(text), path));
    if (body.size() < minBodyChars || _looksLikePathListing(body) || _looksLikePathListing(text)) {
        return std::nullopt;
    }
    if (!scope || !scope->allows(path) || isSecretFile(path)
        || FilePatch::normalize(path).isEmpty()) {
        return std::nullopt;
    }
    return FileBlockProtocol::replacing(path, body, *scope);
}

std::optional<QString> FencedFileReply::_headerPath(const QString &header)
{
    const QStringList parts = _headerWords(header);
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        const QString path = FilePatch::normalize(*part);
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

bool FencedFileReply::_isRefusedName(const QString &raw)
{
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
    const QRegularExpressionMatch match = _fileName().match(name);
    return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == name.size()
           && FilePatch::normalize(name).isEmpty();
}

QString FencedFileReply::_leadingNameLine(const QString &text)
{
    const QString start = trimmedStart(text);
    const qsizetype lineEnd = start.indexOf(u'\n');
    if (lineEnd < 1) {
        return {};
    }
    const QString line = trimmed(QStringView(start).first(lineEnd));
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

std::optional<QString> FencedFileReply::_leadingFileName(const QString &text)
{
    const QString name = FilePatch::normalize(_leadingNameLine(text));
    if (name.isEmpty()) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = _fileName().match(name);
    if (!match.hasMatch() || match.capturedStart() != 0 || match.capturedLength() != name.size()) {
        return std::nullopt;
    }
    return name;
}

QString FencedFileReply::_stripLeadingPathLine(const QString &text,
                                               const std::optional<QString> &path)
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
    const QString start = trimmedStart(text);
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
    const QString window = reply.sliced(windowStart, start - windowStart);

    QString found;
    for (auto it = quoted.globalMatch(window); it.hasNext();) {
        found = it.next().captured(1);
    }
    if (found.isEmpty()) {
        const QString end = trimmedEnd(window);
        const QString lastLine = trimmed(QStringView(end).sliced(end.lastIndexOf(u'\n') + 1));
        if (const QRegularExpressionMatch m = named.match(lastLine); m.hasMatch()) {
            found = m.captured(1);
        } else if (lastLine.size() < _maxNameLine) {
            found = _fileName().match(lastLine).captured(1);
        }
    }
    const QString path = FilePatch::normalize(found);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> FencedFileReply::_defaultPath(const QString &header,
                                                     const QString &body,
                                                     const QSet<QString> &usedPaths)
{
    const QString word = _headerWords(header.toLower()).value(0);
    QStringList candidates;
    if (word == u"html" || word == u"htm" || _isHtml(body)) {
        candidates = {u"index.html"_s, u"about.html"_s, u"page.html"_s};
    } else if (word == u"css" || _isCss(body)) {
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

bool FencedFileReply::_isHtml(const QString &body)
{
    const QString text = trimmedStart(_stripLeadingPathLine(body, std::nullopt));
    return text.startsWith(u"<!doctype html", Qt::CaseInsensitive)
           || text.startsWith(u"<html", Qt::CaseInsensitive)
           || (text.contains(u"<head", Qt::CaseInsensitive)
               && text.contains(u"<body", Qt::CaseInsensitive));
}

bool FencedFileReply::_isCss(const QString &body)
{
    return !_isHtml(body) && looksLikeCss(body);
}

bool FencedFileReply::_bodyFitsPath(const QString &body, const QString &path)
{
    const QString text = trimmed(_stripLeadingPathLine(body, path));
    if (text.size() < minBodyChars || _looksLikePathListing(text) || _looksLikePathListing(body)) {
        return false;
    }
    const QString extension = lowerExtension(path);
    if (extension == u"html" || extension == u"htm") {
        return _isHtml(text);
    }
    if (extension == u"css") {
        return looksLikeCss(text);
    }
    if (extension == u"js" || extension == u"mjs") {
        static const QStringList scriptWords{u"function"_s,
                                             u"=>"_s,
                                             u"document"_s,
                                             u"addEventListener"_s,
                                             u"const "_s,
                                             u"let "_s,
                                             u"var "_s};
        return std::any_of(scriptWords.cbegin(), scriptWords.cend(), [&text](const QString &w) {
            return text.contains(w);
        });
    }
    return true;
}

bool FencedFileReply::_looksLikePathListing(const QString &text)
{
    // Only the first lines count, so the walk stops there instead of splitting a long body; the
    // lines are read in place.
    qsizetype lines = 0;
    qsizetype paths = 0;
    qsizetype position = 0;
    while (position <= text.size() && lines < _listingLines) {
        qsizetype end = text.indexOf(u'\n', position);
        if (end < 0) {
            end = text.size();
        }
        if (const QStringView line = trimmedView(QStringView(text).sliced(position, end - position));
            !line.isEmpty()) {
            ++lines;
            paths += _isListingLine(line) || _isListingFile(line) ? 1 : 0;
        }
        position = end + 1;
    }
    return lines >= 6 && paths * 10 >= lines * 7;
}

QList<FilePiece> FencedFileReply::_sections(const QString &body, const QString &path)
{
    QList<QRegularExpressionMatch> markers;
    for (auto it = _pathMarker().globalMatch(body); it.hasNext();) {
        markers.append(it.next());
    }
    if (markers.isEmpty()) {
        return {{path, _stripLeadingPathLine(body, path)}};
    }
    QList<FilePiece> sections;
    const QString before = trimmed(
        _stripLeadingPathLine(trimmed(QStringView(body).first(markers.first().capturedStart())),
                              path));
    if (!before.isEmpty()) {
        sections.append({path, before});
    }
    for (qsizetype i = 0; i < markers.size(); ++i) {
        const QString name = FilePatch::normalize(markers[i].captured(1));
        const qsizetype from = markers[i].capturedEnd();
        const qsizetype to = i + 1 < markers.size() ? markers[i + 1].capturedStart() : body.size();
        const QString text = trimmed(
            _stripLeadingPathLine(trimmed(QStringView(body).sliced(from, to - from)), name));
        if (!text.isEmpty()) {
            sections.append({name, text});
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
