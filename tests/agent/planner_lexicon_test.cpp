/*
 * Checks the word lists of PlannerLexicon and the rule by which hit() compares them with a text.
 * One table names the lists, and the first two tests run over it to check empty input and letter
 * case. The last test pairs single phrases with a list and pins plain substring matching,
 * including hits inside longer words. Callers must lower-case the text before they call hit().
 */
#include "agent/planner_lexicon.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Ties a list to the name printed when a check fails, since the list itself cannot tell which one
// it is.
struct NamedList
{
    const char *name;
    // A reference, so the table holds no copies. Binding it does not read the list, so it does not
    // matter which static object is initialized first; the words are read when the tests run.
    const QStringList &words;
};

// A list has to be entered here by hand. One that is left out is not covered by the two tests that
// loop over the table.
const NamedList allLists[] = {
    {"improveWords", PlannerLexicon::improveWords},
    {"extendWords", PlannerLexicon::extendWords},
    {"rebuildWords", PlannerLexicon::rebuildWords},
    {"siteWords", PlannerLexicon::siteWords},
    {"serverWords", PlannerLexicon::serverWords},
    {"appWords", PlannerLexicon::appWords},
    {"cliWords", PlannerLexicon::cliWords},
    {"mobileWords", PlannerLexicon::mobileWords},
    {"continueWords", PlannerLexicon::continueWords},
    {"featureWords", PlannerLexicon::featureWords},
    {"productWords", PlannerLexicon::productWords},
    {"buildVerbs", PlannerLexicon::buildVerbs},
    {"languageWords", PlannerLexicon::languageWords},
    {"askWords", PlannerLexicon::askWords},
    {"siteSubjectWords", PlannerLexicon::siteSubjectWords},
    {"editWords", PlannerLexicon::editWords},
};

TEST(PlannerLexicon, emptyListOrEmptyTextNeverHits)
{
    // The text would fit several lists, so the false result comes from the empty list alone.
    EXPECT_FALSE(PlannerLexicon::hit(u"сделай сайт", {}));
    for (const NamedList &list : allLists) {
        // QString() is null and u""_s is empty but not null. Qt tells the two apart, so both are
        // tried on each list.
        EXPECT_FALSE(PlannerLexicon::hit(QString(), list.words)) << list.name;
        EXPECT_FALSE(PlannerLexicon::hit(u""_s, list.words)) << list.name;
    }
}

TEST(PlannerLexicon, everyEntryIsStoredInLowerCase)
{
    // hit() does no folding of its own, so an entry with a capital letter could never match.
    for (const NamedList &list : allLists) {
        // toLower() leaves digits, blanks and punctuation alone, so entries with such characters
        // pass; only a letter that has a lower-case form can fail.
        for (const QString &word : list.words)
            EXPECT_EQ(word, word.toLower()) << list.name;
    }
}

TEST(PlannerLexicon, matchesPlainSubstringsWithoutWordBoundaries)
{
    struct Case
    {
        QString text;
        // Refers to the lexicon's own list, so a row follows later changes of that list.
        const QStringList &words;
        bool expected;
    };
    // Hits inside unrelated words are expected behaviour: "rapid" and "interesting" count as
    // server words, and "client" as a command-line word. Blanks in entries narrow this down. "на
    // gopher" must miss, so "на go" without a blank around it cannot be an entry, while "бот на
    // go" and "на go сервер" hit because a blank stands on one side.
    const Case cases[] = {
        {u"доработай сайт"_s, PlannerLexicon::improveWords, true},
        {u"ещё одну страницу"_s, PlannerLexicon::extendWords, true},
        {u"еще одну страницу"_s, PlannerLexicon::extendWords, true},
        {u"machine learning"_s, PlannerLexicon::appWords, true},
        {u"interesting"_s, PlannerLexicon::serverWords, true},
        {u"rapid"_s, PlannerLexicon::serverWords, true},
        {u"client"_s, PlannerLexicon::cliWords, true},
        {u"сайтов много"_s, PlannerLexicon::siteWords, true},
        {u"перепиши всё с нуля"_s, PlannerLexicon::rebuildWords, true},
        // The caller lower-cases: upper case never hits.
        {u"СДЕЛАЙ САЙТ"_s, PlannerLexicon::siteWords, false},
        {u"СДЕЛАЙ САЙТ"_s.toLower(), PlannerLexicon::siteWords, true},
        // "ё" and "е" are different letters.
        {u"ещё страниц"_s, PlannerLexicon::extendWords, true},
        {u"еще страниц"_s, PlannerLexicon::extendWords, true},
        // A blank at either end is part of the entry.
        {u"app store"_s, PlannerLexicon::productWords, true},
        {u"my app"_s, PlannerLexicon::productWords, false},
        {u"бот на go"_s, PlannerLexicon::languageWords, true},
        {u"на gopher"_s, PlannerLexicon::languageWords, false},
        {u"на go сервер"_s, PlannerLexicon::languageWords, true},
        {u"сделай дизайн"_s, PlannerLexicon::siteSubjectWords, true},
        {u"личный кабинет"_s, PlannerLexicon::featureWords, true},
        {u"прикрути оплату"_s, PlannerLexicon::featureWords, true},
        {u"что делает этот код"_s, PlannerLexicon::askWords, true},
        {u"пофикси баг"_s, PlannerLexicon::editWords, true},
        {u"зделай игру"_s, PlannerLexicon::buildVerbs, true},
        {u"по мокапу"_s, PlannerLexicon::continueWords, true},
        {u"мобильное приложение"_s, PlannerLexicon::mobileWords, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlannerLexicon::hit(c.text, c.words), c.expected) << c.text.toStdString();
}

} // namespace
} // namespace hv
