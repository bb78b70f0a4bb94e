/*
 * Pins how a Russian chat request is read by its words, and how a stylesheet made of numbered
 * rules is recognised. The tests pass literal text to static functions of ProjectAnalyst and
 * compare the answers, so they need no project folder or model and can run in any order. The first
 * table asks four separate yes-or-no questions about one request, which is why a row can name a
 * site without being a request to build one.
 */
#include "agent/project_analyst.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(ProjectAnalyst, readsTheIntentOfARequest)
{
    struct Case
    {
        QString request;
        bool build;
        bool edit;
        bool write;
        bool site;
    };
    const Case cases[] = {
        // The veto word wins, and nothing else asks to write.
        {u"сделай функцию сортировки"_s, false, false, false, false},
        // A question, yet the feature word "меню" still asks to write.
        {u"почему не работает меню"_s, false, false, true, false},
        {u"Сделай сайт кофейни"_s, true, false, true, true},
        {u"сайт кофейни"_s, true, false, true, true},
        {u"лендинг для автосервиса"_s, true, false, true, true},
        {u"напиши скрипт на python"_s, true, false, true, false},
        {u"напиши на python"_s, false, false, false, false},
        {u"напиши проект на python"_s, true, false, true, false},
        {u"что делает этот сайт"_s, false, false, false, true},
        {u"исправь баг в шапке"_s, false, true, true, false},
        {u"объясни и улучши код"_s, false, true, true, false},
        {u"объясни код"_s, false, false, false, false},
        {u"Доработай сайт"_s, false, true, true, true},
        {u"ПРИКРУТИ ОПЛАТУ"_s, false, false, true, false},
        {u"по мокапу"_s, false, false, true, false},
    };
    for (const Case &c : cases) {
        const std::string request = c.request.toStdString();
        EXPECT_EQ(ProjectAnalyst::looksLikeBuild(c.request), c.build) << request;
        EXPECT_EQ(ProjectAnalyst::looksLikeEdit(c.request), c.edit) << request;
        EXPECT_EQ(ProjectAnalyst::shouldWriteFiles(c.request), c.write) << request;
        EXPECT_EQ(ProjectAnalyst::looksLikeSite(c.request), c.site) << request;
    }
}

TEST(ProjectAnalyst, tokenizesRequestsIntoSearchWords)
{
    // Words come back in lower case and in request order, with repeats kept: "стили" appears twice
    // in the third row. Filler such as "проект" or "код" is dropped, and so are short pieces:
    // "main.go" leaves "main" and "api_v2" leaves "api".
    const std::pair<QString, QStringList> cases[] = {
        {u"Проанализируй проект и опиши файл main.go, пожалуйста!!!"_s, {u"main"_s}},
        {u"что это за код?"_s, {}},
        {u"Поправь СТИЛИ header-а и стили"_s, {u"поправь"_s, u"стили"_s, u"header"_s, u"стили"_s}},
        {u"ёжик123 и api_v2"_s, {u"ёжик123"_s, u"api"_s}},
    };
    for (const auto &[request, expected] : cases)
        EXPECT_EQ(ProjectAnalyst::_tokenize(request), expected) << request.toStdString();
}

// The rule needs a %1, which takes the numbers from 1 to times; with times at 0 the result is
// empty.
QString repeated(const QString &rule, int times)
{
    QString css;
    for (int i = 1; i <= times; ++i)
        css += rule.arg(i);
    return css;
}

TEST(ProjectAnalyst, spotsMachineWrittenStylesheets)
{
    EXPECT_TRUE(ProjectAnalyst::_looksLikeCssLoop(
        repeated(u".bg-gradient-primary-%1 { color: red }\n"_s, 16)));
    EXPECT_TRUE(ProjectAnalyst::_looksLikeCssLoop(repeated(u".to-primary-x-%1{}"_s, 16)));
    // The same rule text as in the first check with one copy fewer, so 15 against 16 marks the
    // threshold.
    EXPECT_FALSE(ProjectAnalyst::_looksLikeCssLoop(
        repeated(u".bg-gradient-primary-%1 { color: red }\n"_s, 15)));
    EXPECT_TRUE(ProjectAnalyst::_looksLikeCssLoop(repeated(u".grey-light-%1  {}\n"_s, 16)));
    // The patterns are case-sensitive.
    EXPECT_FALSE(ProjectAnalyst::_looksLikeCssLoop(repeated(u".BG-GRADIENT-%1 {}\n"_s, 20)));
}

} // namespace
} // namespace hv
