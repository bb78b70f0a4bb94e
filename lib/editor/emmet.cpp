/*
 * Expands an Emmet abbreviation that ends at the cursor into HTML. For a keystroke, hit checks the
 * language, takes the run of abbreviation characters, filters out ordinary words and calls expand.
 * There EmmetParser turns the text into a tree of nodes, and EmmetWriter prints the tree, choosing
 * implied tag names, filling in default attributes and numbers, and noting the cursor. A parser
 * and a writer each serve one expansion. Either may throw EmmetFail, for bad syntax or a passed
 * limit, and expand turns that into an empty result, so half-written markup is not returned.
 */
#include "editor/emmet.h"

#include "core/ecma_regex.h"
#include "core/text.h"
#include "editor/snippet_syntax.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Raised for every syntax error and for an abbreviation past the bounds; only expand catches it.
struct EmmetFail
{};

// One element or group of a parsed abbreviation. An empty name is the tag implied by the parent;
// a group keeps its members in `children`.
struct EmmetNode
{
    QString name;
    // The last "#id" wins when an element has several.
    std::optional<QString> id;
    QStringList classes;
    QList<std::pair<QString, QString>> attributes;
    // Adjacent braces join: "p{a}{b}" holds "ab".
    std::optional<QString> text;
    int count = 1;
    // std::vector may be declared with an element type that is still incomplete, which this
    // recursive member needs.
    std::vector<EmmetNode> children;
    bool isGroup = false;
};

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// "$" belongs to names so that classes and ids can carry a number. The operators "." and "#" do
// not, and so end a name.
bool isNameChar(QChar c)
{
    return isAsciiLetterOrDigit(c) || c == u'_' || c == u'$' || c == u':' || c == u'@' || c == u'-';
}

bool isAttributeNameChar(QChar c)
{
    return isAsciiLetterOrDigit(c) || c == u'_' || c == u':' || c == u'-';
}

// A space is not among them, so an abbreviation taken from a line starts after the last space
// before the cursor.
bool isAbbreviationChar(QChar c)
{
    static const QString punctuation = u"_-$!@.*#>^+()[]{}='\":/"_s;
    return isAsciiLetterOrDigit(c) || punctuation.contains(c);
}

const QSet<QString> &tagNames()
{
    static const QSet<QString> names{
        u"a"_s,        u"abbr"_s,    u"address"_s,  u"area"_s,     u"article"_s,    u"aside"_s,
        u"audio"_s,    u"b"_s,       u"base"_s,     u"bdi"_s,      u"bdo"_s,        u"blockquote"_s,
        u"body"_s,     u"br"_s,      u"button"_s,   u"canvas"_s,   u"caption"_s,    u"cite"_s,
        u"code"_s,     u"col"_s,     u"colgroup"_s, u"data"_s,     u"datalist"_s,   u"dd"_s,
        u"del"_s,      u"details"_s, u"dfn"_s,      u"dialog"_s,   u"div"_s,        u"dl"_s,
        u"dt"_s,       u"em"_s,      u"embed"_s,    u"fieldset"_s, u"figcaption"_s, u"figure"_s,
        u"footer"_s,   u"form"_s,    u"h1"_s,       u"h2"_s,       u"h3"_s,         u"h4"_s,
        u"h5"_s,       u"h6"_s,      u"head"_s,     u"header"_s,   u"hgroup"_s,     u"hr"_s,
        u"html"_s,     u"i"_s,       u"iframe"_s,   u"img"_s,      u"input"_s,      u"ins"_s,
        u"kbd"_s,      u"label"_s,   u"legend"_s,   u"li"_s,       u"link"_s,       u"main"_s,
        u"map"_s,      u"mark"_s,    u"menu"_s,     u"meta"_s,     u"meter"_s,      u"nav"_s,
        u"noscript"_s, u"object"_s,  u"ol"_s,       u"optgroup"_s, u"option"_s,     u"output"_s,
        u"p"_s,        u"param"_s,   u"picture"_s,  u"pre"_s,      u"progress"_s,   u"q"_s,
        u"rp"_s,       u"rt"_s,      u"ruby"_s,     u"s"_s,        u"samp"_s,       u"script"_s,
        u"search"_s,   u"section"_s, u"select"_s,   u"slot"_s,     u"small"_s,      u"source"_s,
        u"span"_s,     u"strong"_s,  u"style"_s,    u"sub"_s,      u"summary"_s,    u"sup"_s,
        u"table"_s,    u"tbody"_s,   u"td"_s,       u"template"_s, u"textarea"_s,   u"tfoot"_s,
        u"th"_s,       u"thead"_s,   u"time"_s,     u"title"_s,    u"tr"_s,         u"track"_s,
        u"u"_s,        u"ul"_s,      u"var"_s,      u"video"_s,    u"wbr"_s,
    };
    return names;
}

// Names after which the writer breaks the line between siblings.
const QSet<QString> &blockNames()
{
    // Decides only for a single sibling without children; writeNodes breaks the line after groups,
    // parents and repeated nodes anyway. "div+p" takes two lines, while "span+b" stays on one.
    static const QSet<QString> names{
        u"html"_s, u"head"_s,  u"body"_s,   u"div"_s,    u"section"_s,    u"article"_s,
        u"nav"_s,  u"aside"_s, u"header"_s, u"footer"_s, u"main"_s,       u"ul"_s,
        u"ol"_s,   u"li"_s,    u"table"_s,  u"thead"_s,  u"tbody"_s,      u"tfoot"_s,
        u"tr"_s,   u"form"_s,  u"p"_s,      u"pre"_s,    u"blockquote"_s, u"figure"_s,
    };
    return names;
}

// Names written without a closing tag.
const QSet<QString> &voidNames()
{
    // The writer returns right after the start tag for these, so text or children given to them
    // are not written.
    static const QSet<QString> names{
        u"area"_s,
        u"base"_s,
        u"br"_s,
        u"col"_s,
        u"embed"_s,
        u"hr"_s,
        u"img"_s,
        u"input"_s,
        u"link"_s,
        u"meta"_s,
        u"param"_s,
        u"source"_s,
        u"track"_s,
        u"wbr"_s,
    };
    return names;
}

// Languages in which any tag-like word is taken for an element (compared exactly).
const QSet<QString> &markupLanguages()
{
    static const QSet<QString> languages{
        u"html"_s,
        u"htm"_s,
        u"xml"_s,
        u"php"_s,
        u"phtml"_s,
        u"markdown"_s,
        u"md"_s,
    };
    return languages;
}

// Script languages, where only tag names and abbreviations with an operator expand.
const QSet<QString> &scriptLanguages()
{
    static const QSet<QString> languages{
        u"javascript"_s,
        u"typescript"_s,
        u"jsx"_s,
        u"tsx"_s,
        u"js"_s,
        u"ts"_s,
    };
    return languages;
}

// `parent` is the parent's resolved name, so implied tags chain: in "table>.r>.c" the first
// becomes tr and the second td. At the top level the result is div.
QString impliedTag(const QString &parent)
{
    if (parent == u"ul"_s || parent == u"ol"_s || parent == u"menu"_s) {
        return u"li"_s;
    }
    if (parent == u"table"_s || parent == u"thead"_s || parent == u"tbody"_s
        || parent == u"tfoot"_s) {
        return u"tr"_s;
    }
    if (parent == u"tr"_s) {
        return u"td"_s;
    }
    if (parent == u"select"_s || parent == u"optgroup"_s || parent == u"datalist"_s) {
        return u"option"_s;
    }
    return u"div"_s;
}

// Empty values are left for the user to fill in; in a void element the first of them receives the
// cursor.
QList<std::pair<QString, QString>> defaultAttributes(const QString &name)
{
    if (name == u"img"_s) {
        return {{u"src"_s, QString()}, {u"alt"_s, QString()}};
    }
    if (name == u"a"_s) {
        return {{u"href"_s, QString()}};
    }
    if (name == u"link"_s) {
        return {{u"rel"_s, u"stylesheet"_s}, {u"href"_s, QString()}};
    }
    return {};
}

// Every run of "$" becomes `index`, padded on the left with zeros to the run's length.
QString numbered(QStringView text, int index)
{
    // "item$$" with index 3 gives "item03". A number longer than the run is kept whole, so "$"
    // with 12 gives "12".
    const QString number = QString::number(index);
    QString out;
    qsizetype at = 0;
    while (at < text.size()) {
        if (text[at] != u'$') {
            out += text[at];
            ++at;
            continue;
        }
        qsizetype run = 0;
        while (at < text.size() && text[at] == u'$') {
            ++run;
            ++at;
        }
        out += number.rightJustified(run, u'0');
    }
    return out;
}

// Counts the node itself and everything below it, without multiplying by repeat counts. The size
// of repeated output is limited by the writer instead.
qsizetype treeSize(const EmmetNode &node)
{
    qsizetype size = 1;
    for (const EmmetNode &child : node.children) {
        size += treeSize(child);
    }
    return size;
}

// Recursive descent over the abbreviation. Nesting, repeat counts and the number of nodes
// (copies included) are bounded, so parsing stays linear and the tree small.
class EmmetParser final
{
public:
    // Keeps a view, so the string behind `source` must outlive the parser.
    explicit EmmetParser(QStringView source)
        : _source(source)
    {}

    [[nodiscard]] std::vector<EmmetNode> parse()
    {
        Siblings top = _siblings(0);
        // Stray characters, such as an unmatched ")", leave input behind, and "a^b" asks for a
        // level above the top; both fail.
        if (_pos != _source.size() || top.climbs > 0) {
            throw EmmetFail{};
        }
        // A member of a local object is not moved implicitly on return; without std::move the
        // whole tree would be copied.
        return std::move(top.nodes);
    }

private:
    // Parsed siblings and the number of "^" climbs still to be taken by the levels above.
    struct Siblings
    {
        std::vector<EmmetNode> nodes;
        qsizetype climbs = 0;
    };

    [[nodiscard]] bool _atEnd() const { return _pos >= _source.size(); }
    // At the end this gives the null character, which equals no syntax character, so callers can
    // compare without a bounds check.
    [[nodiscard]] QChar _peek() const { return _atEnd() ? QChar() : _source[_pos]; }

    // Moves on only when `c` is there. A failed attempt changes nothing, so alternatives can be
    // tried one after another.
    bool _take(QChar c)
    {
        if (_atEnd() || _source[_pos] != c) {
            return false;
        }
        ++_pos;
        return true;
    }

    // May return an empty string; callers that require a name check for that.
    QString _run(bool (*accepts)(QChar))
    {
        const qsizetype begin = _pos;
        while (!_atEnd() && accepts(_source[_pos])) {
            ++_pos;
        }
        return _source.sliced(begin, _pos - begin).toString();
    }

    void _addNodes(qsizetype count)
    {
        // Reaching maxNodeCount exactly is still accepted.
        _nodeCount += count;
        if (_nodeCount > Emmet::maxNodeCount) {
            throw EmmetFail{};
        }
    }

    Siblings _siblings(int depth)
    {
        // Both ">" and "(" go one level deeper, so this check also bounds the recursion of the
        // parser.
        if (depth > Emmet::maxNestingDepth) {
            throw EmmetFail{};
        }
        Siblings result;
        while (true) {
            qsizetype pending = 0;
            // `pending` receives the climbs left over after this node's children, counted from the
            // children's level.
            result.nodes.push_back(_node(depth, pending));
            if (pending == 1) {
                continue; // the climb ends at this level: the next sibling follows at once
            }
            // One climb is used up by leaving the children. In "a>b>c^^d" the level of c reports
            // 2, the level of b passes on 1, and d becomes a sibling of a.
            if (pending > 1) {
                result.climbs = pending - 1;
                return result;
            }
            if (!_take(u'+')) {
                break;
            }
        }
        // Reached when the last node left no climbs pending, so these "^" start from this level.
        while (_take(u'^')) {
            ++result.climbs;
        }
        return result;
    }

    EmmetNode _node(int depth, qsizetype &climbs)
    {
        _addNodes(1);
        EmmetNode node;
        if (_take(u'(')) {
            node.isGroup = true;
            Siblings members = _siblings(depth + 1);
            // A climb may not leave the parentheses: "(a>b^^c)" fails, while "(a>b^c)" makes c a
            // sibling of a.
            if (members.climbs > 0 || !_take(u')')) {
                throw EmmetFail{};
            }
            node.children = std::move(members.nodes);
            node.count = _multiplier();
            if (_take(u'>')) {
                const Siblings inner = _siblings(depth + 1);
                // Every member gets its own copy; a member that is a group gets the copies as
                // further members.
                for (EmmetNode &member : node.children) {
                    for (const EmmetNode &child : inner.nodes) {
                        // Counted before the copy is made, so the limit stops growth early.
                        // "(a+b)>c" counts four nodes while parsing and two more for the copies of
                        // c, six in all.
                        _addNodes(treeSize(child));
                        member.children.push_back(child);
                    }
                }
                climbs = inner.climbs;
            }
            return node;
        }
        _element(node);
        // Read before ">", so the count repeats the element with its whole subtree: "li*3>a" gives
        // three li, each holding one a.
        node.count = _multiplier();
        if (_take(u'>')) {
            Siblings inner = _siblings(depth + 1);
            node.children = std::move(inner.nodes);
            climbs = inner.climbs;
        }
        return node;
    }

    void _element(EmmetNode &node)
    {
        // May be empty, as in ".box"; the writer then picks the tag from the parent.
        node.name = _run(isNameChar);
        // The parts may come in any order and repeat; the first character that starts none of them
        // ends the element and is left for the caller.
        while (true) {
            if (_take(u'.')) {
                const QString className = _run(isNameChar);
                if (className.isEmpty()) {
                    throw EmmetFail{};
                }
                node.classes.append(className);
            } else if (_take(u'#')) {
                const QString id = _run(isNameChar);
                if (id.isEmpty()) {
                    throw EmmetFail{};
                }
                node.id = id;
            } else if (_take(u'[')) {
                _attributes(node);
            } else if (_take(u'{')) {
                // value_or starts the text on the first brace and keeps what earlier braces gave.
                node.text = node.text.value_or(QString()) + _braceText();
            } else {
                return;
            }
        }
    }

    void _skipSpaces()
    {
        while (_take(u' ')) {
        }
    }

    // After "[": name[=value] pairs up to the closing "]".
    void _attributes(EmmetNode &node)
    {
        while (!_atEnd()) {
            _skipSpaces();
            // Tested after the spaces are skipped, so "[]" and "[a ]" both close properly.
            if (_peek() == u']') {
                break;
            }
            const QString name = _run(isAttributeNameChar);
            if (name.isEmpty()) {
                throw EmmetFail{};
            }
            // Stays empty for a name without "=", so "[disabled]" is written as disabled="".
            QString value;
            if (_take(u'=')) {
                value = _attributeValue();
            }
            node.attributes.append({name, value});
            _skipSpaces();
        }
        // The loop also ends when the input does, and then the bracket is missing and the
        // abbreviation fails.
        if (!_take(u']')) {
            throw EmmetFail{};
        }
    }

    QString _attributeValue()
    {
        const QChar quote = _peek();
        if (!_atEnd() && (quote == u'"' || quote == u'\'')) {
            ++_pos;
            // A quoted value runs to the next quote of the same kind, so it may hold spaces and
            // "]". There is no escape for the quote itself.
            const qsizetype close = _source.indexOf(quote, _pos);
            if (close < 0) {
                throw EmmetFail{};
            }
            const QString value = _source.sliced(_pos, close - _pos).toString();
            _pos = close + 1;
            return value;
        }
        // An unquoted value ends before a space or "]", which stays for _attributes to consume; it
        // may be empty.
        const qsizetype begin = _pos;
        while (!_atEnd() && _source[_pos] != u' ' && _source[_pos] != u']') {
            ++_pos;
        }
        return _source.sliced(begin, _pos - begin).toString();
    }

    // After "{": everything up to the balancing "}"; inner braces stay in the text.
    QString _braceText()
    {
        const qsizetype begin = _pos;
        // Counts the open braces, the one already taken included: "{a{b}c}" returns "a{b}c"
        // because the inner "}" only brings the count from 2 to 1.
        qsizetype open = 1;
        while (!_atEnd()) {
            const QChar c = _source[_pos];
            ++_pos;
            if (c == u'{') {
                ++open;
            } else if (c == u'}' && --open == 0) {
                // _pos is already past the closing brace, hence the 1 taken off the length.
                return _source.sliced(begin, _pos - 1 - begin).toString();
            }
        }
        throw EmmetFail{};
    }

    // "*" and a count from 1 to maxRepeatCount; 1 without "*".
    int _multiplier()
    {
        if (!_take(u'*')) {
            return 1;
        }
        int value = 0;
        qsizetype digits = 0;
        while (!_atEnd() && _source[_pos] >= u'0' && _source[_pos] <= u'9') {
            value = value * 10 + (_source[_pos].unicode() - u'0');
            // Checked after each digit, so a long row of digits fails before it can overflow the
            // int.
            if (value > Emmet::maxRepeatCount) {
                throw EmmetFail{};
            }
            ++_pos;
            ++digits;
        }
        // Rejects a bare "*" and "*0"; leading zeros are accepted, so "*03" is 3.
        if (digits == 0 || value < 1) {
            throw EmmetFail{};
        }
        return value;
    }

    QStringView _source;
    qsizetype _pos = 0;
    // Runs over the whole parse and is not reset, one reason a parser serves a single
    // abbreviation.
    qsizetype _nodeCount = 0;
};

// Prints parsed nodes as markup indented by four spaces per level and remembers where the cursor
// goes. The output is bounded: writing past maxExpansionLength fails.
class EmmetWriter final
{
public:
    void writeNodes(const std::vector<EmmetNode> &nodes, int depth, const QString &parent)
    {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const EmmetNode &node = nodes[i];
            writeNode(node, depth, parent);
            const bool last = i + 1 == nodes.size();
            // The break goes between siblings only; the caller writes the one before the closing
            // tag. The name is resolved first, so an implied li counts as a block.
            if (!last
                && (node.isGroup || !node.children.empty() || node.count > 1
                    || blockNames().contains(_resolveName(node, parent)))) {
                _newLine(depth);
            }
        }
    }

    void writeNode(const EmmetNode &node, int depth, const QString &parent)
    {
        for (int i = 1; i <= node.count; ++i) {
            // Copies stand on separate lines even for inline elements: "b*2" takes two lines.
            if (i > 1) {
                _newLine(depth);
            }
            if (node.isGroup) {
                // A group adds no tag and no indentation, so its members see the group's own
                // parent: in "ul>(.a+.b)" both become li.
                writeNodes(node.children, depth, parent);
            } else {
                _writeOne(node, depth, i, parent);
            }
        }
    }

    [[nodiscard]] EmmetResult result() const { return {_out, _cursor}; }

private:
    void _write(QStringView piece)
    {
        // Tested before appending, and all output passes through here. Nested repeats multiply, so
        // permitted counts can still add up to a huge text; this stops the writing as soon as the
        // limit would be passed.
        if (_out.size() + piece.size() > Emmet::maxExpansionLength) {
            throw EmmetFail{};
        }
        _out += piece;
    }

    void _newLine(int depth)
    {
        _write(u"\n");
        _write(_pad(depth));
    }

    [[nodiscard]] static QString _pad(int depth) { return QString(depth * 4, u' '); }

    [[nodiscard]] static QString _resolveName(const EmmetNode &node, const QString &parent)
    {
        return node.name.isEmpty() ? impliedTag(parent) : node.name;
    }

    // "ul>li.item$*2" writes ul, then on two lines indented by four spaces the li elements with
    // classes item1 and item2, then the closing tag on its own line. The cursor lands inside the
    // first li, at offset 27.
    void _writeOne(const EmmetNode &node, int depth, int index, const QString &parent)
    {
        const QString name = _resolveName(node, parent);
        _write(QString(u"<"_s % name % _attrs(node, name, index) % u">"_s));
        if (voidNames().contains(name)) {
            _markCursorInsideFirstEmptyAttr();
            return;
        }
        if (!node.children.empty()) {
            _newLine(depth + 1);
            // Passes the resolved name, not node.name, so that children of an implied element get
            // the right implied tag themselves.
            writeNodes(node.children, depth + 1, name);
            _newLine(depth);
        } else if (node.text) {
            _write(numbered(*node.text, index));
        } else {
            // Must come before the closing tag is written, so that the cursor stands between the
            // two tags.
            _markHere();
        }
        _write(QString(u"</"_s % name % u">"_s));
    }

    // The order is id, class, the attributes as typed, then the missing defaults: "img[alt=x]"
    // gives alt="x" followed by src="".
    [[nodiscard]] static QString _attrs(const EmmetNode &node, const QString &name, int index)
    {
        QStringList list;
        const auto add = [&list](const QString &attribute, const QString &value) {
            list.append(attribute % u"=\""_s % value % u"\""_s);
        };
        if (node.id) {
            add(u"id"_s, numbered(*node.id, index));
        }
        if (!node.classes.isEmpty()) {
            add(u"class"_s, numbered(node.classes.join(u' '), index));
        }
        for (const auto &[attribute, value] : node.attributes) {
            add(attribute, numbered(value, index));
        }
        // Keeps a default from repeating an attribute that the abbreviation sets itself.
        const auto given = [&node](const QString &attribute) {
            if ((attribute == u"id"_s && node.id)
                || (attribute == u"class"_s && !node.classes.isEmpty())) {
                return true;
            }
            for (const auto &pair : node.attributes) {
                if (pair.first == attribute) {
                    return true;
                }
            }
            return false;
        };
        for (const auto &[attribute, value] : defaultAttributes(name)) {
            if (!given(attribute)) {
                add(attribute, value);
            }
        }
        // The separating space belongs to the list, so a tag without attributes is written as
        // "<p>".
        return list.isEmpty() ? QString() : u" "_s % list.join(u' ');
    }

    void _markHere()
    {
        // The first mark wins; elements written later do not move the cursor.
        if (!_marked) {
            _cursor = _out.size();
            _marked = true;
        }
    }

    // Between the quotes of the first empty attribute of the tag just written, else here.
    void _markCursorInsideFirstEmptyAttr()
    {
        if (_marked) {
            return;
        }
        // Starting at the last "<" keeps the search out of earlier tags: in "a{x}+img" the empty
        // href of the link is passed over, and the cursor goes into the src of the image.
        const qsizetype tagStart = std::max<qsizetype>(_out.lastIndexOf(u'<'), 0);
        const qsizetype empty = _out.indexOf(u"=\"\""_s, tagStart);
        // Nothing to fill in, as for "hr": the cursor goes behind the tag, at offset 4.
        if (empty < 0) {
            _markHere();
            return;
        }
        // Skips the equals sign and the opening quote. In "<img src="" alt="">" the match is at 8,
        // so the cursor is 10.
        _cursor = empty + 2;
        _marked = true;
    }

    QString _out;
    qsizetype _cursor = 0;
    bool _marked = false;
};

} // namespace

// `text` itself stays plain markup, which the suggestion list shows as documentation, while this
// form is what gets inserted.
QString EmmetResult::snippet() const
{
    return snippetWithFinalCursor(text, cursor);
}

std::optional<EmmetHit> Emmet::hit(QStringView line, qsizetype column, QStringView language)
{
    const QString lowered = language.toString().toLower();
    if (!markupLanguages().contains(lowered) && !scriptLanguages().contains(lowered)) {
        return std::nullopt;
    }
    const std::optional<EmmetAbbreviation> taken = takeAbbreviation(line, column);
    // Without this filter an ordinary word in a script, such as "foo", would parse as an element
    // name and expand.
    if (!taken || !_looksLikeAbbreviation(taken->abbreviation, language)) {
        return std::nullopt;
    }
    std::optional<EmmetResult> result = expand(taken->abbreviation);
    if (!result) {
        return std::nullopt;
    }
    // `start` travels along so that the caller can replace exactly the typed abbreviation.
    return EmmetHit{taken->abbreviation, taken->start, std::move(*result)};
}

std::optional<EmmetAbbreviation> Emmet::takeAbbreviation(QStringView line, qsizetype column)
{
    // Any column is accepted, including one past the end of the line.
    const qsizetype end = std::clamp<qsizetype>(column, 0, line.size());
    qsizetype start = end;
    while (start > 0 && isAbbreviationChar(line[start - 1])) {
        --start;
    }
    if (start == end) {
        return std::nullopt;
    }
    return EmmetAbbreviation{line.sliced(start, end - start).toString(), start};
}

bool Emmet::_looksLikeAbbreviation(QStringView abbreviation, QStringView language)
{
    static const QString operators = u".#>*+^[]{}()"_s;
    static const QRegularExpression tagLikeWord = ecmaRegex(u"^[A-Za-z][A-Za-z0-9:-]*$"_s);
    // Needs its own test, since "!" is neither an operator nor a tag name.
    if (abbreviation == u"!") {
        return true;
    }
    // One operator is enough: "foo.bar" passes in a script language although foo is no known tag.
    for (const QChar c : abbreviation) {
        if (operators.contains(c)) {
            return true;
        }
    }
    if (tagNames().contains(abbreviation.toString().toLower())) {
        return true;
    }
    // Custom elements such as "my-tag" are let through here, in markup languages only.
    return markupLanguages().contains(language.toString())
           && tagLikeWord.match(abbreviation).hasMatch();
}

std::optional<EmmetResult> Emmet::expand(QStringView abbreviation)
{
    // A copy that lives until the function returns, as the parser's view requires.
    const QString source = trimmed(abbreviation);
    if (source.isEmpty()) {
        return std::nullopt;
    }
    // Has to come before parsing, because "!" is no name character and the parser would reject it.
    if (source == u"!"_s) {
        return _doctype();
    }
    try {
        EmmetParser parser(source);
        const std::vector<EmmetNode> nodes = parser.parse();
        EmmetWriter writer;
        writer.writeNodes(nodes, 0, QString());
        EmmetResult result = writer.result();
        if (result.text.isEmpty()) {
            return std::nullopt;
        }
        return result;
    } catch (const EmmetFail &) {
        // A syntax error or an abbreviation past the bounds: nothing expands.
        return std::nullopt;
    }
}

EmmetResult Emmet::_doctype()
{
    static const QString page = u"<!DOCTYPE html>\n"
                                u"<html lang=\"en\">\n"
                                u"<head>\n"
                                u"    <meta charset=\"UTF-8\">\n"
                                u"    <meta name=\"viewport\" content=\"width=device-width, "
                                u"initial-scale=1.0\">\n"
                                u"    <title>Document</title>\n"
                                u"</head>\n"
                                u"<body>\n"
                                u"    \n"
                                u"</body>\n"
                                u"</html>"_s;
    // On the indented empty line inside the body.
    static const qsizetype cursor = page.indexOf(u"\n</body>"_s);
    return {page, cursor};
}

} // namespace hv
