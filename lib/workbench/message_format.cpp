#include "workbench/message_format.h"

#include "agent/change_batch_text.h"
#include "core/ecma_regex.h"
#include "core/text.h"
#include "workbench/palette.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr QChar noBreakSpace = QChar(0x00A0);
constexpr int codeWeight = 500;
constexpr int boldWeight = 600;
constexpr qreal smallestCodeSize = 12;

// ECMAScript's \s: its WhiteSpace and LineTerminator code points.
bool _isEcmaSpace(QChar c)
{
    switch (c.unicode()) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c.unicode() >= 0x2000 && c.unicode() <= 0x200A;
    }
}

bool _isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The part after the last "." anywhere in the path, lower-cased.
QString _extensionOf(QStringView path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot < 0 ? QString() : path.sliced(dot + 1).toString().toLower();
}

qsizetype _skipSpace(QStringView text, qsizetype at)
{
    while (at < text.size() && _isEcmaSpace(text[at])) {
        ++at;
    }
    return at;
}

// One left-to-right replacement pass of the flattening: every match of
// "\s{min}<mark>\s+" (min is * or +; `numbered` puts \d+ before a "." mark) becomes `lead`,
// the matched number when numbered, and the mark with one space. Written out by hand, since a
// regular expression would rescan a long run of white space from each of its positions.
QString _splitBefore(
    QStringView text, QStringView mark, bool spaceBefore, bool numbered, QStringView lead)
{
    QString out;
    out.reserve(text.size() + 16);
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype spaceEnd = _skipSpace(text, at);
        if (spaceEnd == at && spaceBefore) {
            out += text[at];
            ++at;
            continue;
        }
        qsizetype markAt = spaceEnd;
        qsizetype digitsEnd = markAt;
        if (numbered) {
            while (digitsEnd < text.size() && _isAsciiDigit(text[digitsEnd])) {
                ++digitsEnd;
            }
        }
        const bool digitsFit = !numbered || digitsEnd > markAt;
        const qsizetype markEnd = digitsEnd + mark.size();
        const bool markFits = digitsFit && markEnd <= text.size()
                              && text.sliced(digitsEnd, mark.size()) == mark;
        const qsizetype after = markFits ? _skipSpace(text, markEnd) : markEnd;
        // "\s*•\s*" needs no space after its mark; the others need some on both sides.
        if (markFits && (!spaceBefore || after > markEnd)) {
            out += lead;
            out += text.sliced(markAt, digitsEnd - markAt);
            out += mark;
            out += u' ';
            at = after;
            continue;
        }
        // No match starts anywhere in this run of white space: copy it and the next character.
        out += text.sliced(at, spaceEnd - at);
        at = spaceEnd;
        if (at < text.size()) {
            out += text[at];
            ++at;
        }
    }
    return out;
}

// "\r\n" and a lone "\r" as "\n".
QString _unifiedBreaks(const QString &text)
{
    QString out = text;
    out.replace(u"\r\n"_s, u"\n"_s);
    out.replace(u'\r', u'\n');
    return out;
}

// The clean-up of one line of prose: a line break or tab that the model wrote escaped ("\n",
// "\t") becomes a real break or two spaces, a no-break space a plain one. Inline code (text
// between two single backticks) is code and stays as written; runs of two or more backticks are
// no inline code, so that a reply escaped into one line still opens and closes its fences.
QString _cleanProse(QStringView line)
{
    QString out;
    out.reserve(line.size());
    qsizetype at = 0;
    while (at < line.size()) {
        const QChar c = line[at];
        if (c == u'`') {
            qsizetype run = at + 1;
            while (run < line.size() && line[run] == u'`') {
                ++run;
            }
            if (run == at + 1) {
                const qsizetype close = line.indexOf(u'`', run);
                if (close > 0 && (close + 1 == line.size() || line[close + 1] != u'`')) {
                    out += line.sliced(at, close + 1 - at);
                    at = close + 1;
                    continue;
                }
            }
            out += line.sliced(at, run - at);
            at = run;
            continue;
        }
        if (c == u'\\' && at + 1 < line.size() && (line[at + 1] == u'n' || line[at + 1] == u't')) {
            out += line[at + 1] == u'n' ? u"\n"_s : u"  "_s;
            at += 2;
            continue;
        }
        out += c == noBreakSpace ? QChar(u' ') : c;
        ++at;
    }
    return out;
}

// The lines of a normalised text, joined: a run of empty prose lines becomes one; code lines are
// kept, blank or not.
class LineJoin
{
public:
    void add(QStringView line, bool prose)
    {
        const bool emptyProse = prose && line.isEmpty();
        if (emptyProse && _lastEmptyProse) {
            return;
        }
        if (_count > 0) {
            _out += u'\n';
        }
        _out += line;
        ++_count;
        _lastEmptyProse = emptyProse;
    }

    [[nodiscard]] QString text() const { return trimmed(_out); }

private:
    QString _out;
    qsizetype _count = 0;
    bool _lastEmptyProse = false;
};

const QRegularExpression &_numberedItem()
{
    static const QRegularExpression pattern = ecmaRegex(u"^\\d+[.)]\\s+(.*)$"_s);
    return pattern;
}

bool _isDivider(QStringView line)
{
    return line == u"---" || line == u"***" || line == u"___";
}

} // namespace

// What a line is to the code blocks around it, and the state after it.
enum class MessageFormat::LineRole : int {
    text,
    markerStart,
    markerEnd,
    fenceOpen,
    fenceDropped,
    fenceClose,
    fenceReopen,
    code,
};

struct MessageFormat::LineStep
{
    LineRole role = LineRole::text;
    QString path;       // of a marker start
    QStringView header; // of a fence line
};

// Which lines are code: fences and file blocks, opened and closed line by line.
class MessageFormat::LineTracker
{
public:
    [[nodiscard]] bool inCode() const { return _inCode; }

    LineStep step(QStringView trimmedLine)
    {
        if (!_inCode) {
            if (std::optional<QString> path = _halvetorStart(trimmedLine)) {
                _inCode = true;
                _fromMarker = true;
                return {LineRole::markerStart, std::move(*path), {}};
            }
        } else if (_fromMarker && _isMarkerEnd(trimmedLine)) {
            _inCode = false;
            _fromMarker = false;
            return {LineRole::markerEnd, {}, {}};
        }
        if (trimmedLine.startsWith(u"```")) {
            const QStringView header = trimmedView(trimmedLine.sliced(3));
            if (!_inCode) {
                _inCode = true;
                _fromMarker = false;
                return {LineRole::fenceOpen, {}, header};
            }
            if (_fromMarker) {
                // A file block whose body is itself fenced shows the code without its fences.
                return {LineRole::fenceDropped, {}, {}};
            }
            _inCode = !header.isEmpty();
            return {_inCode ? LineRole::fenceReopen : LineRole::fenceClose, {}, header};
        }
        return {_inCode ? LineRole::code : LineRole::text, {}, {}};
    }

private:
    static bool _isMarkerEnd(QStringView line)
    {
        if (!line.startsWith(u"%%%")) {
            return false;
        }
        const QString upper = line.toString().toUpper();
        return upper.startsWith(u"%%%HALVETOR") && upper.contains(u"END");
    }

    bool _inCode = false;
    bool _fromMarker = false;
};

// The blocks so far and the one run or code block that is open.
struct MessageFormat::LinePass
{
    enum class Run { none, paragraph, bullets, numbered, quote };

    QList<ChatBlock> blocks;
    Run run = Run::none;
    QStringList runLines;
    QString code;
    bool hasCodeLine = false;
    QString lang;
    QString path;

    void closeRuns()
    {
        switch (run) {
        case Run::none:
            break;
        case Run::paragraph:
            if (QString text = trimmed(runLines.join(u' ')); !text.isEmpty()) {
                blocks.append(ParagraphBlock{std::move(text)});
            }
            break;
        case Run::bullets:
            blocks.append(BulletsBlock{runLines});
            break;
        case Run::numbered:
            blocks.append(NumberedBlock{runLines});
            break;
        case Run::quote:
            if (QString text = trimmed(runLines.join(u'\n')); !text.isEmpty()) {
                blocks.append(QuoteBlock{std::move(text)});
            }
            break;
        }
        run = Run::none;
        runLines.clear();
    }

    void append(Run kind, QString line)
    {
        if (run != kind) {
            closeRuns();
            run = kind;
        }
        runLines.append(std::move(line));
    }

    void appendCode(QStringView line)
    {
        if (hasCodeLine) {
            code += u'\n';
        }
        code += line;
        hasCodeLine = true;
    }

    void flushCode(bool writing = false)
    {
        QString body = trimmedEnd(code);
        if (path.isEmpty()) {
            path = _pathFromBody(body);
        }
        if (lang.isEmpty() && path.contains(u'.')) {
            lang = _extensionOf(path);
        }
        if (writing || !isBlank(body)) {
            blocks.append(CodeBlock{std::move(body), lang, path, writing});
        }
        code.clear();
        hasCodeLine = false;
        lang.clear();
        path.clear();
    }

    void openCode(const FenceMeta &meta)
    {
        lang = meta.lang;
        path = meta.path;
    }

    void prose(QStringView line)
    {
        if (line.isEmpty()) {
            closeRuns();
            return;
        }
        if (_isDivider(line)) {
            closeRuns();
            blocks.append(DividerBlock{});
            return;
        }
        if (std::optional<std::pair<int, QString>> heading = _heading(line)) {
            closeRuns();
            blocks.append(HeadingBlock{std::move(heading->second), heading->first});
            return;
        }
        if (line.startsWith(u"> ")) {
            append(Run::quote, line.sliced(2).toString());
            return;
        }
        if (line == u">") {
            append(Run::quote, QString());
            return;
        }
        if (_isAsciiDigit(line.front())) {
            const QRegularExpressionMatch item = _numberedItem().match(line);
            if (item.hasMatch()) {
                append(Run::numbered, item.captured(1));
                return;
            }
        }
        if (std::optional<QString> item = _bullet(line)) {
            append(Run::bullets, std::move(*item));
            return;
        }
        append(Run::paragraph, line.toString());
    }
};

QList<ChatBlock> MessageFormat::parse(const QString &text)
{
    const QString normalised = normalize(text);
    if (normalised.contains(u"```") || normalised.contains(u"%%%HALVETOR", Qt::CaseInsensitive)) {
        return _blocks(normalised);
    }
    // Loose HTML and CSS become fenced files, which are code too: a reply written in lines is
    // searched as written, so that the files keep their escapes and blank lines; a reply on one
    // or two lines may have been escaped as a whole and is searched cleaned.
    if (_unifiedBreaks(text).count(u'\n') >= 2) {
        if (std::optional<QString> wrapped = ChangeBatchText::wrapLooseAsFences(text)) {
            return _blocks(normalize(*wrapped));
        }
    } else if (std::optional<QString> wrapped = ChangeBatchText::wrapLooseAsFences(normalised)) {
        return _blocks(*wrapped);
    }
    return _blocks(normalised);
}

QList<ChatBlock> MessageFormat::_blocks(const QString &text)
{
    LinePass pass;
    LineTracker tracker;
    for (const QStringView line : QStringView(text).tokenize(u'\n')) {
        const QStringView trimmedLine = trimmedView(line);
        const LineStep step = tracker.step(trimmedLine);
        switch (step.role) {
        case LineRole::markerStart:
            pass.closeRuns();
            pass.path = step.path;
            pass.lang = _extensionOf(step.path);
            break;
        case LineRole::markerEnd:
        case LineRole::fenceClose:
            pass.flushCode();
            break;
        case LineRole::fenceOpen:
            pass.closeRuns();
            pass.openCode(_fenceMeta(step.header));
            break;
        case LineRole::fenceReopen:
            pass.flushCode();
            pass.openCode(_fenceMeta(step.header));
            break;
        case LineRole::fenceDropped:
            break;
        case LineRole::code:
            pass.appendCode(line);
            break;
        case LineRole::text:
            pass.prose(trimmedLine);
            break;
        }
    }
    if (tracker.inCode()) {
        pass.flushCode(true);
    }
    pass.closeRuns();
    if (pass.blocks.isEmpty()) {
        pass.blocks.append(ParagraphBlock{text});
    }
    return pass.blocks;
}

QString MessageFormat::normalize(const QString &text)
{
    const QString unified = _unifiedBreaks(text);

    // Each line with whether it is prose; only prose is cleaned, flattened and has its blank runs
    // cut, so that code shows and copies as the model wrote it. A line that begins outside code
    // is cleaned whole and its pieces are read in turn: a reply escaped into one line still
    // opens and closes its code blocks.
    struct Line
    {
        QStringView text;
        bool prose;
    };
    QList<Line> lines;
    QStringList owned; // the texts that lines made by the clean-up point into
    LineTracker tracker;
    for (const QStringView raw : QStringView(unified).tokenize(u'\n')) {
        if (tracker.inCode()) {
            tracker.step(trimmedView(raw));
            lines.append({raw, false});
            continue;
        }
        QStringView source = raw;
        if (raw.contains(u'\\') || raw.contains(noBreakSpace)) {
            owned.append(_cleanProse(raw));
            source = owned.constLast();
        }
        for (const QStringView piece : source.tokenize(u'\n')) {
            lines.append({piece, tracker.step(trimmedView(piece)).role == LineRole::text});
        }
    }

    qsizetype length = lines.size() - 1;
    for (const Line &line : lines) {
        length += line.text.size();
    }
    if (lines.size() < 3 && length > flattenAbove) {
        const bool allProse = std::all_of(lines.cbegin(), lines.cend(), [](const Line &l) {
            return l.prose;
        });
        QList<Line> split;
        if (allProse) {
            QStringList texts;
            for (const Line &line : lines) {
                texts.append(line.text.toString());
            }
            owned.append(_flatten(texts.join(u'\n')));
            for (const QStringView piece : QStringView(owned.constLast()).tokenize(u'\n')) {
                split.append({piece, true});
            }
        } else {
            for (const Line &line : lines) {
                if (!line.prose) {
                    split.append(line);
                    continue;
                }
                owned.append(_flatten(line.text));
                for (const QStringView piece : QStringView(owned.constLast()).tokenize(u'\n')) {
                    split.append({piece, true});
                }
            }
        }
        lines = std::move(split);
    }

    LineJoin join;
    for (const Line &line : lines) {
        join.add(line.text, line.prose);
    }
    return join.text();
}

QString MessageFormat::_flatten(QStringView text)
{
    QString out = _splitBefore(text, u"•", false, false, u"\n");
    out = _splitBefore(out, u"-", true, false, u"\n");
    out = _splitBefore(out, u".", true, true, u"\n");
    out = _splitBefore(out, u"##", true, false, u"\n\n");
    return trimmed(out);
}

std::optional<QString> MessageFormat::_halvetorStart(QStringView trimmedLine)
{
    if (!trimmedLine.startsWith(u"%%%")) {
        return std::nullopt;
    }
    static const QRegularExpression start
        = ecmaRegex(u"^%%%HALVETOR\\s+(CREATE|UPDATE|PATCH|DELETE|MKDIR)\\s*:?\\s*(.+)$"_s,
                    EcmaFlag::ignoreCase);
    const QRegularExpressionMatch match = start.match(trimmedLine);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QString path = trimmed(match.capturedView(2));
    path.replace(u'\\', u'/');
    return path;
}

MessageFormat::FenceMeta MessageFormat::_fenceMeta(QStringView header)
{
    // Language words and the form each is kept in.
    static const QHash<QString, QString> words = [] {
        QHash<QString, QString> table;
        const QString kept
            = u"html htm css js php swift json md txt xml svg ts tsx py dart bash sh "
              u"sql go rs c cpp java yaml yml toml ini diff vue svelte rb"_s;
        for (const QStringView word : QStringView(kept).tokenize(u' ')) {
            table.insert(word.toString(), word.toString());
        }
        table.insert(u"javascript"_s, u"js"_s);
        table.insert(u"markdown"_s, u"md"_s);
        table.insert(u"text"_s, u"txt"_s);
        table.insert(u"shell"_s, u"sh"_s);
        table.insert(u"rust"_s, u"rs"_s);
        table.insert(u"ruby"_s, u"rb"_s);
        return table;
    }();

    FenceMeta meta;
    qsizetype at = 0;
    while (at < header.size()) {
        const auto isSeparator = [](QChar c) { return c == u':' || _isEcmaSpace(c); };
        while (at < header.size() && isSeparator(header[at])) {
            ++at;
        }
        qsizetype end = at;
        while (end < header.size() && !isSeparator(header[end])) {
            ++end;
        }
        if (end == at) {
            break;
        }
        const QStringView piece = header.sliced(at, end - at);
        at = end;
        if (meta.lang.isEmpty()) {
            const auto word = words.constFind(piece.toString().toLower());
            if (word != words.cend()) {
                meta.lang = *word;
                continue;
            }
        }
        if (_pathToken().match(piece).hasMatch()) {
            meta.path = piece.toString();
        }
    }
    return meta;
}

const QRegularExpression &MessageFormat::_pathToken()
{
    static const QRegularExpression pattern
        = ecmaRegex(u"^[A-Za-z0-9._\\-/]+\\.(?:html?|css|js|mjs|cjs|php|json|txt|md|svg|py|ts|tsx|"
                    u"jsx|dart|swift|go|rs|rb|sql|sh|yml|yaml|toml|xml|vue)$"_s,
                    EcmaFlag::ignoreCase);
    return pattern;
}

QString MessageFormat::_pathFromBody(QStringView code)
{
    qsizetype start = 0;
    while (start < code.size() && isTrimSpace(code[start])) {
        ++start;
    }
    const qsizetype end = code.indexOf(u'\n', start);
    QStringView line = trimmedView(code.sliced(start, (end < 0 ? code.size() : end) - start));
    if (line.isEmpty()) {
        return {};
    }
    const auto dropLead = [&line](auto isMark) {
        qsizetype at = 0;
        while (at < line.size() && isMark(line[at])) {
            ++at;
        }
        if (at > 0) {
            line = line.sliced(_skipSpace(line, at));
        }
    };
    dropLead([](QChar c) { return c == u'#'; });
    dropLead([](QChar c) { return c == u'-' || c == u'*'; });
    return _pathToken().match(line).hasMatch() ? line.toString() : QString();
}

std::optional<std::pair<int, QString>> MessageFormat::_heading(QStringView trimmedLine)
{
    for (const int level : {3, 2, 1}) {
        const QString marker = QString(level, u'#') + u' ';
        if (trimmedLine.startsWith(marker)) {
            return std::pair{level, trimmed(trimmedLine.sliced(marker.size()))};
        }
    }
    return std::nullopt;
}

std::optional<QString> MessageFormat::_bullet(QStringView trimmedLine)
{
    for (const QStringView marker : {u"• ", u"- ", u"* ", u"— "}) {
        if (trimmedLine.startsWith(marker)) {
            return trimmedLine.sliced(marker.size()).toString();
        }
    }
    return std::nullopt;
}

QList<InlineRun> MessageFormat::attributed(QStringView text,
                                           const QColor &color,
                                           int weight,
                                           qreal size)
{
    QList<InlineRun> runs;
    const qsizetype length = text.size();
    qsizetype at = 0;
    while (at < length) {
        const QChar c = text[at];
        if (c == u'`') {
            const qsizetype close = text.indexOf(u'`', at + 1);
            if (close > at + 1) {
                runs.append({InlineRun::Kind::code,
                             noBreakSpace + text.sliced(at + 1, close - at - 1) + noBreakSpace,
                             Palette::ivory(),
                             Palette::panelLift(),
                             std::max(size - 1, smallestCodeSize),
                             codeWeight,
                             false});
                at = close + 1;
                continue;
            }
        } else if (c == u'*' && at + 1 < length) {
            if (text[at + 1] == u'*') {
                const qsizetype close = text.indexOf(u"**", at + 2);
                if (close > at + 2) {
                    runs.append({InlineRun::Kind::bold,
                                 text.sliced(at + 2, close - at - 2).toString(),
                                 Palette::ivory(),
                                 QColor(),
                                 size,
                                 boldWeight,
                                 false});
                    at = close + 2;
                    continue;
                }
            } else {
                const qsizetype close = text.indexOf(u'*', at + 1);
                if (close > at + 1 && (close + 1 >= length || text[close + 1] != u'*')) {
                    runs.append({InlineRun::Kind::italic,
                                 text.sliced(at + 1, close - at - 1).toString(),
                                 color,
                                 QColor(),
                                 size,
                                 std::nullopt,
                                 true});
                    at = close + 1;
                    continue;
                }
            }
        }
        qsizetype end = at + 1;
        if (c != u'`' && c != u'*') {
            while (end < length && text[end] != u'`' && text[end] != u'*') {
                ++end;
            }
        }
        runs.append({InlineRun::Kind::plain,
                     text.sliced(at, end - at).toString(),
                     color,
                     QColor(),
                     size,
                     weight,
                     false});
        at = end;
    }
    return runs;
}

const QStringList &MessageFormat::codeFamilies()
{
    static const QStringList families{u"Menlo"_s,
                                      u"Cascadia Mono"_s,
                                      u"Consolas"_s,
                                      u"Courier New"_s,
                                      u"monospace"_s};
    return families;
}

} // namespace hv
