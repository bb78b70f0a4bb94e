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
constexpr int regularWeight = 400;
constexpr int codeWeight = 500;
constexpr int boldWeight = 600;
constexpr qreal smallestCodeSize = 12;
// Lines from this size up are set a little tighter.
constexpr qreal largeLineSize = 16;
constexpr qreal largeLineHeight = 1.35;
constexpr qreal lineHeight = 1.45;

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
    while (at < text.size() && isEcmaSpace(text[at])) {
        ++at;
    }
    return at;
}

// One left-to-right replacement pass of the flattening, appended to `out`: every match of
// "\s{min}<mark>\s+" (min is * or +; `numbered` puts \d+ before a "." mark) becomes `lead`,
// the matched number when numbered, and the mark with one space. Written out by hand, since a
// regular expression would rescan a long run of white space from each of its positions; the
// stretches between matches are copied whole.
void _splitBefore(QStringView text,
                  QStringView mark,
                  bool spaceBefore,
                  bool numbered,
                  QStringView lead,
                  QString &out)
{
    const auto markAt = [&text, &mark](qsizetype at) {
        return at + mark.size() <= text.size() && text.sliced(at, mark.size()) == mark;
    };
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype spaceEnd = _skipSpace(text, at);
        if (spaceEnd == at && (spaceBefore || !markAt(at))) {
            // No match starts before the next white space (or, without space before, the next
            // mark): copy up to there.
            qsizetype next = at + 1;
            while (next < text.size() && !isEcmaSpace(text[next])
                   && (spaceBefore || !markAt(next))) {
                ++next;
            }
            out += text.sliced(at, next - at);
            at = next;
            continue;
        }
        qsizetype digitsEnd = spaceEnd;
        if (numbered) {
            while (digitsEnd < text.size() && _isAsciiDigit(text[digitsEnd])) {
                ++digitsEnd;
            }
        }
        const bool digitsFit = !numbered || digitsEnd > spaceEnd;
        const qsizetype markEnd = digitsEnd + mark.size();
        const bool markFits = digitsFit && markAt(digitsEnd);
        const qsizetype after = markFits ? _skipSpace(text, markEnd) : markEnd;
        // "\s*•\s*" needs no space after its mark; the others need some on both sides.
        if (markFits && (!spaceBefore || after > markEnd)) {
            out += lead;
            out += text.sliced(spaceEnd, digitsEnd - spaceEnd);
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
}

// "\r\n" and a lone "\r" as "\n".
QString _unifiedBreaks(const QString &text)
{
    if (!text.contains(u'\r')) {
        return text;
    }
    QString out = text;
    out.replace(u"\r\n"_s, u"\n"_s);
    out.replace(u'\r', u'\n');
    return out;
}

// Trailing white space off, without a copy.
void _trimEndInPlace(QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && isTrimSpace(text.at(end - 1))) {
        --end;
    }
    text.truncate(end);
}

void _trimInPlace(QString &text)
{
    _trimEndInPlace(text);
    qsizetype start = 0;
    while (start < text.size() && isTrimSpace(text.at(start))) {
        ++start;
    }
    text.remove(0, start);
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
    explicit LineJoin(qsizetype capacity) { _out.reserve(capacity); }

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

    // The joined text without its leading and trailing white space; the join is used up.
    [[nodiscard]] QString take()
    {
        _trimInPlace(_out);
        return std::move(_out);
    }

private:
    QString _out;
    qsizetype _count = 0;
    bool _lastEmptyProse = false;
};

// The text of a numbered line, as "^\\d+[.)]\\s+(.*)$" would capture it.
std::optional<QString> _numberedItem(QStringView line)
{
    qsizetype at = 0;
    while (at < line.size() && _isAsciiDigit(line[at])) {
        ++at;
    }
    if (at == 0 || at == line.size() || (line[at] != u'.' && line[at] != u')')) {
        return std::nullopt;
    }
    const qsizetype text = _skipSpace(line, at + 1);
    const QStringView item = line.sliced(text);
    if (text == at + 1 || item.contains(QChar(0x2028)) || item.contains(QChar(0x2029))) {
        return std::nullopt;
    }
    return item.toString();
}

// Whether a line that begins with `c` can be anything but a paragraph line.
bool _mayMark(QChar c)
{
    switch (c.unicode()) {
    case u'#':
    case u'>':
    case u'-':
    case u'*':
    case u'_':
    case u'•':
    case u'—':
        return true;
    default:
        return _isAsciiDigit(c);
    }
}

bool _isDivider(QStringView line)
{
    return line == u"---" || line == u"***" || line == u"___";
}

// Every line of `text` split at "\n", empty ones included.
template<typename Visit>
void _forEachLine(QStringView text, const Visit &visit)
{
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            visit(text.sliced(start));
            return;
        }
        visit(text.sliced(start, end - start));
        start = end + 1;
    }
}

// Whether the clean-up of prose would change the line.
bool _needsCleaning(QStringView line)
{
    return std::any_of(line.cbegin(), line.cend(), [](QChar c) {
        return c == u'\\' || c == noBreakSpace;
    });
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
    end, // after the last line, while a block is still open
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
        // Only "%%%" and "```" lines open or close code.
        if (trimmedLine.isEmpty() || (trimmedLine.front() != u'%' && trimmedLine.front() != u'`')) {
            return {_inCode ? LineRole::code : LineRole::text, {}, {}};
        }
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
    QString runText; // the lines of a paragraph or a quote, joined
    bool runHasLine = false;
    QStringList runItems;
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
        case Run::quote:
            // Paragraph lines come trimmed; a quote keeps what follows its "> ".
            _trimInPlace(runText);
            if (!runText.isEmpty()) {
                if (run == Run::paragraph) {
                    blocks.append(ParagraphBlock{std::move(runText)});
                } else {
                    blocks.append(QuoteBlock{std::move(runText)});
                }
            }
            break;
        case Run::bullets:
            blocks.append(BulletsBlock{std::move(runItems)});
            break;
        case Run::numbered:
            blocks.append(NumberedBlock{std::move(runItems)});
            break;
        }
        run = Run::none;
        runText = QString();
        runHasLine = false;
        runItems = QStringList();
    }

    void open(Run kind)
    {
        if (run != kind) {
            closeRuns();
            run = kind;
        }
    }

    void appendLine(Run kind, QStringView line)
    {
        open(kind);
        if (runHasLine) {
            runText += kind == Run::paragraph ? u' ' : u'\n';
        }
        runText += line;
        runHasLine = true;
    }

    void appendItem(Run kind, QString item)
    {
        open(kind);
        runItems.append(std::move(item));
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
        _trimEndInPlace(code);
        QString body = std::move(code);
        code = QString();
        if (path.isEmpty()) {
            path = _pathFromBody(body);
        }
        if (lang.isEmpty() && path.contains(u'.')) {
            lang = _extensionOf(path);
        }
        if (writing || !isBlank(body)) {
            blocks.append(CodeBlock{std::move(body), lang, path, writing});
        }
        hasCodeLine = false;
        lang.clear();
        path.clear();
    }

    void openCode(const FenceMeta &meta)
    {
        lang = meta.lang;
        path = meta.path;
    }

    void read(QStringView line, QStringView trimmedLine, const LineStep &step)
    {
        switch (step.role) {
        case LineRole::markerStart:
            closeRuns();
            path = step.path;
            lang = _extensionOf(step.path);
            break;
        case LineRole::markerEnd:
        case LineRole::fenceClose:
            flushCode();
            break;
        case LineRole::fenceOpen:
            closeRuns();
            openCode(_fenceMeta(step.header));
            break;
        case LineRole::fenceReopen:
            flushCode();
            openCode(_fenceMeta(step.header));
            break;
        case LineRole::fenceDropped:
            break;
        case LineRole::end:
            flushCode(true);
            break;
        case LineRole::code:
            appendCode(line);
            break;
        case LineRole::text:
            prose(trimmedLine);
            break;
        }
    }

    void prose(QStringView line)
    {
        if (line.isEmpty()) {
            closeRuns();
            return;
        }
        if (!_mayMark(line.front())) {
            appendLine(Run::paragraph, line);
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
            appendLine(Run::quote, line.sliced(2));
            return;
        }
        if (line == u">") {
            appendLine(Run::quote, {});
            return;
        }
        if (std::optional<QString> item = _numberedItem(line)) {
            appendItem(Run::numbered, std::move(*item));
            return;
        }
        if (std::optional<QString> item = _bullet(line)) {
            appendItem(Run::bullets, std::move(*item));
            return;
        }
        appendLine(Run::paragraph, line);
    }
};

template<typename Visit>
void MessageFormat::_walk(QStringView text, bool clean, QStringList &owned, const Visit &visit)
{
    LineTracker tracker;
    const auto step = [&tracker, &visit](QStringView line) {
        const QStringView trimmedLine = trimmedView(line);
        visit(line, trimmedLine, tracker.step(trimmedLine));
    };
    _forEachLine(text, [&](QStringView line) {
        if (!clean || tracker.inCode() || !_needsCleaning(line)) {
            step(line);
            return;
        }
        // A line that begins outside code is cleaned whole and its pieces are read in turn: a
        // reply escaped into one line still opens and closes its code blocks.
        owned.append(_cleanProse(line));
        _forEachLine(owned.constLast(), step);
    });
    if (tracker.inCode()) {
        visit({}, {}, LineStep{LineRole::end, {}, {}});
    }
}

QList<ChatBlock> MessageFormat::parse(const QString &text)
{
    const QString unified = _unifiedBreaks(text);
    // A text of three lines or more is never flattened, and nothing else that the clean-up does
    // to its whole changes a block (runs of blank lines, white space at its ends): its lines are
    // cleaned as they are read, in the one pass.
    if (unified.count(u'\n') >= 2) {
        if (!_mayHoldLooseFiles(unified)) {
            return _blocks(unified, true);
        }
        // Loose HTML and CSS become fenced files, which are code too: they are looked for in the
        // text as written, so that they keep their escapes and blank lines.
        const std::optional<QString> wrapped = ChangeBatchText::wrapLooseAsFences(text);
        return _blocks(wrapped ? *wrapped : unified, true);
    }
    // A text on one or two lines may have been escaped as a whole: it is read cleaned.
    const QString normalised = normalize(text);
    if (_mayHoldLooseFiles(normalised)) {
        if (const std::optional<QString> wrapped = ChangeBatchText::wrapLooseAsFences(normalised)) {
            return _blocks(*wrapped, false);
        }
    }
    return _blocks(normalised, false);
}

bool MessageFormat::_mayHoldLooseFiles(const QString &text)
{
    if (text.contains(u"```") || text.contains(u"%%%HALVETOR", Qt::CaseInsensitive)) {
        return false;
    }
    // Every loose file holds a "<" (HTML) or a "{" (CSS); most prose holds neither and is spared
    // the search.
    return text.contains(u'<') || text.contains(u'{');
}

QList<ChatBlock> MessageFormat::_blocks(const QString &text, bool clean)
{
    LinePass pass;
    QStringList owned;
    _walk(text,
          clean,
          owned,
          [&pass](QStringView line, QStringView trimmedLine, const LineStep &step) {
              pass.read(line, trimmedLine, step);
          });
    pass.closeRuns();
    if (pass.blocks.isEmpty()) {
        pass.blocks.append(ParagraphBlock{clean ? normalize(text) : text});
    }
    return pass.blocks;
}

QString MessageFormat::normalize(const QString &text)
{
    const QString unified = _unifiedBreaks(text);

    // Only prose is cleaned, flattened and has its blank runs cut, so that code shows and copies
    // as the model wrote it.
    struct Line
    {
        QStringView text;
        bool prose;
    };
    QList<Line> lines;
    QStringList owned; // the texts that cleaned lines point into
    _walk(unified, true, owned, [&lines](QStringView line, QStringView, const LineStep &step) {
        if (step.role != LineRole::end) {
            lines.append({line, step.role == LineRole::text});
        }
    });

    qsizetype length = lines.size() - 1;
    for (const Line &line : lines) {
        length += line.text.size();
    }
    if (lines.size() < 3 && length > flattenAbove) {
        const bool allProse = std::all_of(lines.cbegin(), lines.cend(), [](const Line &l) {
            return l.prose;
        });
        QList<Line> split;
        const auto addFlattened = [&owned, &split](QStringView prose) {
            owned.append(_flatten(prose));
            _forEachLine(owned.constLast(), [&split](QStringView piece) {
                split.append({piece, true});
            });
        };
        if (allProse && lines.size() == 1) {
            addFlattened(lines.constFirst().text);
        } else if (allProse) {
            QString joined;
            joined.reserve(length);
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (i > 0) {
                    joined += u'\n';
                }
                joined += lines.at(i).text;
            }
            addFlattened(joined);
        } else {
            for (const Line &line : lines) {
                if (line.prose) {
                    addFlattened(line.text);
                } else {
                    split.append(line);
                }
            }
        }
        lines = std::move(split);
    }

    LineJoin join(unified.size());
    for (const Line &line : lines) {
        join.add(line.text, line.prose);
    }
    return join.take();
}

QString MessageFormat::_flatten(QStringView text)
{
    // The passes take turns between two buffers: a long text costs two allocations, not five.
    QString one;
    QString other;
    one.reserve(text.size() + 16);
    _splitBefore(text, u"•", false, false, u"\n", one);
    other.reserve(one.size() + 16);
    _splitBefore(one, u"-", true, false, u"\n", other);
    one.resize(0);
    _splitBefore(other, u".", true, true, u"\n", one);
    other.resize(0);
    _splitBefore(one, u"##", true, false, u"\n\n", other);
    _trimInPlace(other);
    return other;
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
        const auto isSeparator = [](QChar c) { return c == u':' || isEcmaSpace(c); };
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
    static constexpr std::pair<int, QStringView> markers[] = {{3, u"### "}, {2, u"## "}, {1, u"# "}};
    for (const auto &[level, marker] : markers) {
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
                             // The lines stand in a bubble filled with panelLift: on that fill
                             // the code would lose its chip and its padding read as spaces.
                             Palette::panel(),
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

TextStyle MessageFormat::lineStyle(qreal size, const QColor &color, int weight)
{
    return Type::reading()
        .withSize(size)
        .withColor(color.isValid() ? color : Palette::ivory())
        .withWeight(weight > 0 ? weight : regularWeight)
        .withLineHeight(size >= largeLineSize ? largeLineHeight : lineHeight);
}

} // namespace hv
