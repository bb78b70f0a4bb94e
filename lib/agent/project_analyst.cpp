/*
 * Sorts a request by its wording into build, edit, question or site, and cuts it into search
 * words. The tests work on lower-case text and look for entries of the shared planner lexicon, so
 * the answers rest on word lists alone and never on the project. shouldWriteFiles joins the tests
 * into one yes or no. The prompt packer picks its budget by these answers and ranks files by the
 * search words.
 */
#include "agent/project_analyst.h"

#include "agent/planner_lexicon.h"
#include "core/ecma_regex.h"

#include <QRegularExpression>

#include <array>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Words of a request that say nothing about which files matter.
// clang-format off
const QStringList _stopWords{
    u"что"_s, u"как"_s, u"где"_s, u"это"_s, u"для"_s, u"или"_s, u"над"_s, u"при"_s, u"про"_s,
    u"все"_s, u"весь"_s, u"этого"_s, u"этот"_s, u"нужно"_s, u"сделай"_s, u"пожалуйста"_s,
    u"проект"_s, u"проекта"_s, u"проанализируй"_s, u"проанализировать"_s, u"анализ"_s,
    u"опиши"_s, u"файл"_s, u"файла"_s, u"файлы"_s, u"код"_s, u"репозиторий"_s, u"сейчас"_s,
    u"открыт"_s,
};
// clang-format on

bool _startsWithAny(const QString &text, const QStringList &prefixes)
{
    for (const QString &prefix : prefixes) {
        if (text.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

// Counts matches that do not overlap. The step in the loop header is what moves the iterator on;
// without it the loop would not end.
int _countMatches(const QRegularExpression &re, const QString &text)
{
    int count = 0;
    for (auto it = re.globalMatch(text); it.hasNext(); it.next()) {
        ++count;
    }
    return count;
}

} // namespace

bool ProjectAnalyst::looksLikeAsk(QStringView lowered)
{
    return PlannerLexicon::hit(lowered, PlannerLexicon::askWords);
}

bool ProjectAnalyst::_looksLikeImprove(QStringView lowered)
{
    return PlannerLexicon::hit(lowered, PlannerLexicon::improveWords);
}

bool ProjectAnalyst::looksLikeBuild(const QString &request)
{
    // A request about one function or a fix is never a new product, whatever else it says.
    static const QStringList vetoWords{u"функци"_s, u"метод"_s, u"исправ"_s, u"поправ"_s};
    static const QStringList projectWords{u"проект"_s, u"програм"_s, u"скрипт"_s};
    static const QStringList productStarts{u"сайт "_s, u"лендинг"_s, u"приложение "_s, u"визитк"_s};

    const QString t = request.toLower();
    if (PlannerLexicon::hit(t, vetoWords)) {
        return false;
    }
    const bool product = PlannerLexicon::hit(t, PlannerLexicon::productWords);
    const bool verb = PlannerLexicon::hit(t, PlannerLexicon::buildVerbs);
    const bool language = PlannerLexicon::hit(t, PlannerLexicon::languageWords);
    const bool ask = PlannerLexicon::hit(t, PlannerLexicon::askWords);
    // A subject word counts only beside a product word; the pair then stands in for a missing
    // build verb.
    const bool subject = product && PlannerLexicon::hit(t, PlannerLexicon::siteSubjectWords);
    // A question switches off this rule only. The two rules below still hold for a question, so
    // their conditions are narrower.
    if (!ask && ((product && verb) || subject)) {
        return true;
    }
    if (verb && language && (product || PlannerLexicon::hit(t, projectWords))) {
        return true;
    }
    // A trailing blank in an entry demands the whole word: "Сайт кафе" matches here without any
    // verb, "Сайты кафе" does not.
    return _startsWithAny(t, productStarts);
}

bool ProjectAnalyst::looksLikeEdit(const QString &request)
{
    const QString t = request.toLower();
    // A question about the code is not an edit, unless it also asks for an improvement.
    if (looksLikeAsk(t) && !_looksLikeImprove(t)) {
        return false;
    }
    return PlannerLexicon::hit(t, PlannerLexicon::editWords) || _looksLikeImprove(t);
}

bool ProjectAnalyst::shouldWriteFiles(const QString &request)
{
    // Tried in this order; the first that holds ends the test.
    using Test = bool (*)(const QString &request, const QString &lowered);
    // The lambdas capture nothing, so they convert to plain function pointers and the table is
    // built once.
    static const std::array<Test, 5> tests{
        [](const QString &r, const QString &) { return looksLikeBuild(r); },
        [](const QString &r, const QString &) { return looksLikeEdit(r); },
        [](const QString &, const QString &t) { return _looksLikeImprove(t); },
        [](const QString &, const QString &t) {
            return PlannerLexicon::hit(t, PlannerLexicon::continueWords);
        },
        [](const QString &, const QString &t) {
            return PlannerLexicon::hit(t, PlannerLexicon::featureWords);
        },
    };
    const QString t = request.toLower();
    for (const Test test : tests) {
        if (test(request, t)) {
            return true;
        }
    }
    return false;
}

bool ProjectAnalyst::looksLikeSite(const QString &request)
{
    return PlannerLexicon::hit(request.toLower(), PlannerLexicon::siteWords);
}

QStringList ProjectAnalyst::_tokenize(const QString &request)
{
    static const QRegularExpression separators = ecmaRegex(u"[^0-9a-zа-яё]+"_s,
                                                           EcmaFlag::ignoreCase);
    QStringList tokens;
    const QStringList pieces = request.toLower().split(separators, Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        // "Исправь шапку в index.html" gives "исправь", "шапку", "index" and "html": the dot
        // splits the file name, and "в" is too short.
        if (piece.size() >= 3 && !_stopWords.contains(piece)) {
            tokens.append(piece);
        }
    }
    return tokens;
}

bool ProjectAnalyst::_looksLikeCssLoop(const QString &text)
{
    static const QRegularExpression utilityClass = ecmaRegex(
        u"\\.(?:bg-gradient|from-primary|to-primary)[\\w-]*-\\d+"_s);
    static const QRegularExpression lightRule = ecmaRegex(u"-light-\\d+\\s*\\{"_s);
    constexpr int loopMatches = 16;
    // Each pattern must reach the limit alone: ten matches of one and ten of the other do not
    // qualify.
    return _countMatches(utilityClass, text) >= loopMatches
           || _countMatches(lightRule, text) >= loopMatches;
}

} // namespace hv
