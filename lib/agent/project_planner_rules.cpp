/*
 * Holds the detection rules as data: spellings to normalize, words and file names that point to a
 * stack, and ways to state a page count. Each table is a function-local static, built on the first
 * call and handed out by const reference, so callers share one immutable copy and the patterns are
 * compiled once. The logic that lives here is the test of a named stack, which joins word lookup,
 * regular expressions and an optional function, then applies a veto. Its words and patterns are in
 * lower case, so the text must be lowered before it gets here.
 */
#include "agent/project_planner_rules.h"

#include "agent/planner_lexicon.h"
#include "core/ecma_regex.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// An empty pattern list gives false, so a rule without `matches` relies on its words or its `also`
// test.
bool _matchesAny(const QList<QRegularExpression> &patterns, const QString &text)
{
    return std::any_of(patterns.begin(), patterns.end(), [&text](const QRegularExpression &re) {
        return re.match(text).hasMatch();
    });
}

// The Latin letter "c" at `at` names the language C: it ends the text or stands before a
// character that is not a Latin letter, digit or underscore, nor the "#" or "+" of C# and C++.
bool _isPlainCAt(const QString &t, qsizetype at)
{
    // `at` must be a valid index of the "c" itself; the letter there is not checked again.
    const qsizetype after = at + 1;
    if (after >= t.size()) {
        return true;
    }
    const QChar next = t[after];
    // Only lower-case Latin letters are tested, which is enough for lower-cased text: "на css"
    // fails on the "s", while "на c." and "на c для" pass.
    return !((next >= u'a' && next <= u'z') || (next >= u'0' && next <= u'9') || next == u'_'
             || next == u'#' || next == u'+');
}

// "на" as a word, or "язык", followed by the Latin letter "c" as the language's name:
// "программа на c", "язык c".
bool _namesPlainC(const QString &t)
{
    struct Phrase
    {
        QString text;
        bool startsWord;
    };
    // "на c" must start a word because other words end in the same letters: "страна c" contains it
    // too. "язык c" is distinctive enough to be accepted anywhere.
    static const Phrase phrases[] = {{u"на c"_s, true}, {u"язык c"_s, false}};
    for (const Phrase &phrase : phrases) {
        const QString &p = phrase.text;
        // A rejected hit does not end the search: in "не на c++, а на c" the first hit fails on
        // "+" and the second one is accepted.
        for (qsizetype at = t.indexOf(p); at >= 0; at = t.indexOf(p, at + 1)) {
            const bool wordBefore = at > 0 && (t[at - 1].isLetterOrNumber() || t[at - 1] == u'_');
            // Both phrases end in the Latin "c", so its index is the start of the hit plus the
            // length less one: a hit of "на c" at 10 checks index 13.
            if ((!phrase.startsWord || !wordBefore) && _isPlainCAt(t, at + p.size() - 1)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool NamedStackRule::holds(const QString &t) const
{
    // The three tests are alternatives, tried from words to patterns to `also`; the null check is
    // needed because most rows leave `also` unset.
    const bool named = PlannerLexicon::hit(t, words) || _matchesAny(matches, t)
                       || (also != nullptr && also(t));
    // The veto is applied last and beats all three tests, however many of them held.
    return named && !PlannerLexicon::hit(t, unless);
}

const QList<SpellingRule> &ProjectPlannerRules::spellings()
{
    // Applied in this order; the Cyrillic forms swallow one case ending ("на питоне").
    static const QList<SpellingRule> table = [] {
        // Each spelling's patterns in their order; the spellings in theirs.
        const std::pair<QString, QStringList> rows[] = {
            {u"Python"_s,
             {u"\\bphyton\\b"_s, u"\\bpyton\\b"_s, u"питон[аеуыом]?"_s, u"пайтон[аеуыом]?"_s}},
            {u"Go"_s, {u"\\bgolang\\b"_s, u"голанг[аеуыом]?"_s}},
            {u"C++"_s, {u"\\bc\\+\\+\\b"_s, u"си\\+\\+"_s, u"\\bcpp\\b"_s}},
            {u"JavaScript"_s, {u"\\bjavascript\\b"_s, u"джаваскрипт[аеуыом]?"_s}},
            {u"TypeScript"_s, {u"\\btypescript\\b"_s}},
            {u"Flutter"_s, {u"флаттер[аеуыом]?"_s}},
            {u"Swift"_s, {u"свифт[аеуыом]?"_s}},
        };
        QList<SpellingRule> compiled;
        // Rows are flattened to one rule per pattern, so the four Python patterns become four
        // neighbouring rules with the same text and the table's order is kept.
        for (const auto &[text, patterns] : rows) {
            for (const QString &pattern : patterns) {
                compiled.append({ecmaRegex(pattern, EcmaFlag::ignoreCase), text});
            }
        }
        return compiled;
    }();
    return table;
}

const QList<NamedStackRule> &ProjectPlannerRules::namedStacks()
{
    static const QList<NamedStackRule> rules = [] {
        // The veto matters most for Dart, whose row stands before the one for node: "dart и
        // javascript" is refused there and goes on to node.
        const QStringList javascript{u"javascript"_s, u"джаваскрипт"_s};
        // Rows overlap, so moving one can change the result. "на си++" satisfies both the cpp row
        // and the pattern of the c row, as "+" is no letter; it gives cpp because that row comes
        // first. Short names use patterns with a boundary, so "на google" does not count as Go.
        return QList<NamedStackRule>{
            {u"flutter"_s, {u"flutter"_s, u"флаттер"_s}, {}, {}},
            {u"flutter"_s, {u"дарт"_s}, {ecmaRegex(u"\\bdart\\b"_s)}, javascript},
            {u"swift"_s, {u"swift"_s, u"свифт"_s}, {}, {}},
            {u"node"_s,
             {u"typescript"_s, u"javascript"_s, u"джаваскрипт"_s, u"node"_s, u"nodejs"_s, u"нод"_s},
             {ecmaRegex(u"\\bjs\\b"_s), ecmaRegex(u"\\bts\\b"_s)},
             {}},
            {u"python"_s, {u"python"_s, u"phyton"_s, u"pyton"_s, u"питон"_s, u"пайтон"_s}, {}, {}},
            {u"php"_s, {u"php"_s, u"пхп"_s}, {}, {}},
            {u"go"_s,
             {u"golang"_s, u"голанг"_s, u"язык go"_s},
             {ecmaRegex(u"на go(\\s|$|[^a-z])"_s)},
             {}},
            {u"cpp"_s, {u"c++"_s, u"си++"_s, u"cplusplus"_s}, {ecmaRegex(u"\\bcpp\\b"_s)}, {}},
            {u"rust"_s, {u"rust"_s, u"на rust"_s, u"язык rust"_s}, {}, {}},
            {u"kotlin"_s, {u"kotlin"_s, u"котлин"_s}, {}, {}},
            {u"ruby"_s, {u" ruby"_s, u"на ruby"_s, u"руби"_s}, {ecmaRegex(u"^ruby"_s)}, {}},
            {u"java"_s, {}, {ecmaRegex(u"\\bjava\\b"_s)}, javascript},
            {u"c"_s, {u"язык си"_s}, {ecmaRegex(u"на си(\\s|$|[^а-яёa-z])"_s)}, {}, _namesPlainC},
            {u"html"_s, {u"html"_s, u"хтмл"_s, u"css"_s, u"вёрстк"_s, u"верстк"_s}, {}, {}},
        };
    }();
    return rules;
}

// File names are written in lower case, "package.swift" for instance, so they fit lower-cased
// paths. A header alone says little, so ".h" counts as C only together with a makefile, and after
// the cpp row had its chance. html stands before node, so a site with index.html and js/main.js is
// not taken for a Node project.
const QList<PathStackRule> &ProjectPlannerRules::pathStacks()
{
    // Earlier rows win: one ".dart" file among many ".py" files makes a Flutter project.
    static const QList<PathStackRule> rules{
        {u"flutter"_s, {u"pubspec.yaml"_s}, {u".dart"_s}},
        {u"swift"_s, {u"package.swift"_s}, {u".swift"_s}},
        {u"go"_s, {u"go.mod"_s}, {u".go"_s}},
        {u"rust"_s, {u"cargo.toml"_s}, {u".rs"_s}},
        {u"cpp"_s, {u"cmakelists.txt"_s}, {u".cpp"_s, u".hpp"_s, u".cc"_s, u".cxx"_s}},
        {u"c"_s, {}, {u".c"_s}},
        {u"c"_s, {u"makefile"_s}, {u".h"_s}, true},
        {u"php"_s, {u"composer.json"_s}, {u".php"_s}},
        {u"python"_s, {u"pyproject.toml"_s, u"requirements.txt"_s}, {u".py"_s}},
        {u"html"_s, {}, {u".html"_s, u".htm"_s, u".css"_s}},
        {u"node"_s, {u"package.json"_s}, {u".ts"_s, u".js"_s, u".mjs"_s}},
        {u"java"_s, {}, {u".java"_s}},
        {u"kotlin"_s, {}, {u".kt"_s}},
        {u"ruby"_s, {}, {u".rb"_s}},
    };
    return rules;
}

const QList<std::pair<QStringList, QString>> &ProjectPlannerRules::serverStacks()
{
    // With the first row deciding, a request that mentions both "json" and "python" gets node.
    static const QList<std::pair<QStringList, QString>> rows{
        {{u"node"_s, u"express"_s, u"json"_s, u"javascript"_s}, u"node"_s},
        {{u"flask"_s, u"django"_s, u"fastapi"_s, u"python"_s}, u"python"_s},
    };
    return rows;
}

const QList<QRegularExpression> &ProjectPlannerRules::pageCountPatterns()
{
    // The word endings sit in a non-capturing group, which keeps the number in group 1:
    // "12-страничный" gives 12.
    static const QList<QRegularExpression> patterns{
        // "3 страницы", "3-страничный сайт".
        ecmaRegex(u"(\\d{1,2})\\s*[-–]?\\s*страни(?:ц|чн)"_s),
        ecmaRegex(u"(\\d{1,2})\\s*pages?\\b"_s),
        ecmaRegex(u"(\\d{1,2})\\s*экран"_s),
    };
    return patterns;
}

// The phrases stop at "страниц", before the case ending, so one entry covers both "две страницы"
// and "две страниц"; the numeral's own forms, with "ё" and with "е", are listed separately.
const QList<PageCountPhrase> &ProjectPlannerRules::pageCountPhrases()
{
    // "восемь страниц" holds "семь страниц", so eight comes before seven.
    static const QList<PageCountPhrase> rows{
        {{u"одну страниц"_s, u"одной страниц"_s, u"одна страниц"_s}, 1},
        {{u"две страниц"_s, u"двух страниц"_s}, 2},
        {{u"три страниц"_s, u"трёх страниц"_s, u"трех страниц"_s}, 3},
        {{u"четыре страниц"_s, u"четырёх страниц"_s, u"четырех страниц"_s}, 4},
        {{u"пять страниц"_s, u"пяти страниц"_s}, 5},
        {{u"шесть страниц"_s, u"шести страниц"_s}, 6},
        {{u"восемь страниц"_s, u"восьми страниц"_s}, 8},
        {{u"семь страниц"_s, u"семи страниц"_s}, 7},
        {{u"девять страниц"_s, u"девяти страниц"_s}, 9},
        {{u"десять страниц"_s, u"десяти страниц"_s}, 10},
        {{u"одиннадцать страниц"_s}, 11},
        {{u"двенадцать страниц"_s}, 12},
    };
    return rows;
}

} // namespace hv
