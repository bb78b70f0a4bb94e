/*
 * Checks the card that shows a file's code inside a reply: its texts, folding, copying, the box it
 * uses while code is being written, the pulse of a folded card, and the layout of changed lines
 * only. Tests give a card its inputs, replace them through setInputs() to play a growing reply,
 * and click its named controls. The fixture resizes a card whenever it reports a new shape and
 * puts the shared animation clock in manual mode, so the pulse moves only by advance(). The copy
 * confirmation runs on real time instead, which is why its test waits.
 */
#include "widgets/dialog/file_card.h"

#include "support/test_support.h"
#include "widgets/controls/pressable.h"
#include "widgets/dialog/code_text.h"
#include "widgets/dialog/formatted_line.h"
#include "workbench/animation_clock.h"
#include "workbench/palette.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

// There is no break at the end, so _lines(3) counts as three lines and _lines(0) is empty. A
// longer result begins with every shorter one, so going from 80 to 120 only appends.
QString _lines(int n)
{
    QStringList lines;
    for (int i = 0; i < n; ++i) {
        lines.append(u"line "_s + QString::number(i));
    }
    return lines.join(u'\n');
}

class Cards : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The palette and the clock keep state for the whole process, so a test must not start
        // with what an earlier one left.
        Palette::resetForTests();
        AnimationClock::resetForTests();
        AnimationClock::setManual(true);
    }
    void TearDown() override
    {
        // The cards go first, so that no pulse is still alive when the clock is reset.
        cards.clear();
        AnimationClock::resetForTests();
    }

    // The returned reference stays valid when more cards are shown: a growing vector moves the
    // pointers, not the cards.
    FileCard &show(FileCard::Inputs inputs, int width = 520)
    {
        auto card = std::make_unique<FileCard>(u"file-0-x"_s, std::move(inputs));
        card->resize(width, static_cast<int>(card->heightAt(width)));
        card->show();
        // No layout manages the card, so this takes the owner's part and gives it the height it
        // now needs. The raw pointer is captured because the unique_ptr is moved away below, and
        // the card as context ends the connection with its life.
        QObject::connect(card.get(), &FileCard::reshaped, card.get(), [raw = card.get(), width] {
            raw->resize(width, static_cast<int>(raw->heightAt(width)));
        });
        cards.push_back(std::move(card));
        return *cards.back();
    }

    static Pressable *link(FileCard &card, const QString &name)
    {
        return card.findChild<Pressable *>(name);
    }
    // A null point stands for the centre. QPoint(0, 0) is null too, so the exact corner cannot be
    // asked for. The assertion leaves only this helper, not the test that called it.
    static void click(QWidget *widget, QPoint at = {})
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
    }
    static QString linkText(FileCard &card)
    {
        return card.copied() ? u"Скопировано"_s : u"Копировать"_s;
    }

    std::vector<std::unique_ptr<FileCard>> cards;
};

TEST(FileCardTexts, metaCountsLinesWithTheRussianPlural)
{
    // The last digit picks the form, except that 11 to 14 take the same one as 5. So 21 goes like
    // 1 and 22 like 3, while 111 and 112 go like 11 and 12.
    const std::pair<int, QString> cases[] = {
        {1, u"css · 1 строка"_s},
        {3, u"css · 3 строки"_s},
        {5, u"css · 5 строк"_s},
        {11, u"css · 11 строк"_s},
        {12, u"css · 12 строк"_s},
        {14, u"css · 14 строк"_s},
        {21, u"css · 21 строка"_s},
        {22, u"css · 22 строки"_s},
        {111, u"css · 111 строк"_s},
        {112, u"css · 112 строк"_s},
    };
    for (const auto &[n, meta] : cases) {
        EXPECT_EQ(FileCard::metaFor(_lines(n), u"css"_s, false), meta) << n;
    }
    // Empty code counts 0 lines, though splitting it would give one piece. "a\n" counts 2, the
    // second piece being empty, and without a language the separator goes too.
    EXPECT_EQ(FileCard::metaFor({}, u"html"_s, false), u"html · 0 строк"_s);
    EXPECT_EQ(FileCard::metaFor(u"a\n"_s, {}, false), u"2 строки"_s)
        << "pieces between line breaks";
    EXPECT_EQ(FileCard::metaFor(_lines(3), u"css"_s, true), u"Пишет…"_s);
}

TEST(FileCardTexts, titleAndKindComeFromPathOrLanguage)
{
    EXPECT_EQ(FileCard::titleFor({}, {}), u"файл"_s);
    EXPECT_EQ(FileCard::titleFor({}, u"html"_s), u"html"_s);
    EXPECT_EQ(FileCard::titleFor(u"src/app.js"_s, u"js"_s), u"src/app.js"_s);
    EXPECT_EQ(fileKindFor(FileCard::titleFor({}, u"html"_s)), FileKind::file)
        << "no dot in the title: the generic kind, not code";
    EXPECT_EQ(fileKindFor(FileCard::titleFor(u"src/app.js"_s, {})), FileKind::code);
    // The number keeps two cards for the same path in one message apart. The language stands in
    // when there is no path.
    EXPECT_EQ(FileCard::keyFor(2, u"index.html"_s, u"html"_s), u"file-2-index.html"_s);
    EXPECT_EQ(FileCard::keyFor(0, {}, u"css"_s), u"file-0-css"_s);
}

TEST_F(Cards, aFinishedCardStartsFoldedAndTheHeadFlipsItButTheLinksDoNot)
{
    bool opened = false;
    FileCard &card = show(
        {u"body {}\n"_s, u"css"_s, u"style.css"_s, false, [&opened] { opened = true; }});
    EXPECT_FALSE(card.expanded());
    EXPECT_EQ(card.codeText(), nullptr) << "a folded card builds no body";

    click(card.findChild<Pressable *>(u"FileCard.head"_s),
          card.headRect().center() - QPoint(100, 0));
    EXPECT_TRUE(card.expanded());
    ASSERT_NE(card.codeText(), nullptr);
    EXPECT_EQ(card.codeText()->shownText(), u"body {}\n"_s);

    click(link(card, u"FileCard.open"_s));
    EXPECT_TRUE(opened);
    click(link(card, u"FileCard.copy"_s));
    EXPECT_TRUE(card.expanded()) << "a link runs alone";

    click(card.findChild<Pressable *>(u"FileCard.head"_s), QPoint(20, 10));
    EXPECT_FALSE(card.expanded());
}

TEST_F(Cards, copyPutsTheExactCodeOnTheClipboardAndConfirmsForItsTime)
{
    // Indentation, a tab, a literal backslash and trailing spaces would be changed by trimming or
    // by any conversion on the way to the clipboard.
    const QString code = u"    indented();\n\tconst s = \"a\\nb\";  "_s;
    FileCard &card = show({code, u"js"_s, {}, false, {}});
    card.setCopyConfirmation(1000ms);
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(link(card, u"FileCard.open"_s)->isVisibleTo(&card), false) << "no path, no open link";

    click(link(card, u"FileCard.copy"_s));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
    EXPECT_TRUE(card.copied());
    // The first wait ends at 1000 ms. The second click comes at about 300, so its wait ends at
    // about 1300. The check falls at about 1100, between the two, and only the first wait can have
    // ended the confirmation.
    test::spinFor(300);
    click(link(card, u"FileCard.copy"_s)); // a second click starts its own wait
    test::spinFor(800);
    EXPECT_FALSE(card.copied()) << "the first click's wait ends the confirmation";
}

TEST_F(Cards, anEmptyCodeShowsAnEllipsisAndCannotBeCopied)
{
    FileCard &card = show({{}, u"html"_s, {}, false, {}});
    EXPECT_EQ(card.meta(), u"html · 0 строк"_s);
    card.toggle();
    EXPECT_EQ(card.codeText(), nullptr);
    EXPECT_FALSE(link(card, u"FileCard.copy"_s)->active());
    // With a known text in place, copying the empty code would show up as a change.
    QGuiApplication::clipboard()->setText(u"before"_s);
    click(link(card, u"FileCard.copy"_s));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"before"_s);
    EXPECT_FALSE(card.copied());
}

TEST_F(Cards, aCardWrittenFollowsItsEndAndStaysOpenWhenWritingEnds)
{
    FileCard &card = show({_lines(4), u"html"_s, u"index.html"_s, true, {}});
    EXPECT_TRUE(card.expanded()) << "first shown while written: open";
    EXPECT_EQ(card.meta(), u"Пишет…"_s);
    EXPECT_FALSE(card.findChild<WritePulse *>()->isVisible()) << "no pulse while open";

    FileCard::Inputs grown{_lines(80), u"html"_s, u"index.html"_s, true, {}};
    card.setInputs(grown);
    EXPECT_LE(card.heightAt(card.width()),
              FileCard::headHeight + 1 + 12 + FileCard::writingBodyHeight + 14)
        << "the body is a box of at most 360 px";
    // The first value is the offset, the second the furthest one possible. The latter has to be
    // above 0, or the two would be equal in a box that does not scroll at all.
    const auto [offset, greatest] = card.scrollPosition();
    EXPECT_GT(greatest, 0);
    EXPECT_EQ(offset, greatest) << "the box jumped to the end of the code";

    grown.code = _lines(120);
    card.setInputs(grown);
    EXPECT_EQ(card.scrollPosition().first, card.scrollPosition().second);
    // Going from 80 to 120 lines adds 40, and the bound leaves one line to spare.
    EXPECT_LE(card.codeText()->lastRelaid(), 41) << "only the new lines are laid out";

    grown.writing = false;
    card.setInputs(grown);
    EXPECT_TRUE(card.expanded());
    EXPECT_GT(card.heightAt(card.width()), 1000) << "the whole code at full height";
    EXPECT_EQ(card.meta(), u"html · 120 строк"_s);
}

TEST_F(Cards, aCardFoldedWhileWrittenPulsesAndOneStartingToBeWrittenOpens)
{
    FileCard &card = show({u"a"_s, u"css"_s, u"a.css"_s, true, {}});
    // A card first shown while written is open, so this toggle folds it.
    card.toggle();
    auto *pulse = card.findChild<WritePulse *>();
    ASSERT_NE(pulse, nullptr);
    EXPECT_TRUE(pulse->isVisible());
    EXPECT_TRUE(pulse->pulsing());
    // Writing was already on, so this is growth and not a start, and the fold is kept. Further
    // down the flag turns from false to true, and that change is what opens a card.
    card.setInputs({u"a\nb"_s, u"css"_s, u"a.css"_s, true, {}});
    EXPECT_FALSE(card.expanded()) << "folded by the user: stays folded";

    FileCard &later = show({u"x"_s, u"css"_s, u"b.css"_s, false, {}});
    EXPECT_FALSE(later.expanded());
    later.setInputs({u"x"_s, u"css"_s, u"b.css"_s, true, {}});
    EXPECT_TRUE(later.expanded()) << "writing turned on: the card opens";
}

TEST_F(Cards, thePulseBreathesBetweenAQuarterAndFullIn640MsEachWay)
{
    WritePulse pulse;
    pulse.show();
    EXPECT_DOUBLE_EQ(pulse.opacity(), WritePulse::faintest);
    // The way up takes 640 ms. At 320 the easing is at half the range: 0.25 + 0.75 / 2 = 0.625.
    // The 640 ms after the peak lead back down.
    AnimationClock::advance(320ms);
    EXPECT_NEAR(pulse.opacity(), 0.625, 0.01) << "ease-in-out: half way at half time";
    AnimationClock::advance(320ms);
    EXPECT_NEAR(pulse.opacity(), 1.0, 0.01);
    AnimationClock::advance(640ms);
    EXPECT_NEAR(pulse.opacity(), WritePulse::faintest, 0.01);

    // The pulse is at its faintest here, so reduced motion has to lift it to full opacity and not
    // just freeze it.
    AnimationClock::setReduceMotion(true);
    EXPECT_FALSE(pulse.pulsing());
    EXPECT_DOUBLE_EQ(pulse.opacity(), 1.0);
}

TEST(CodeText, aGrowingCodeLaysOutOnlyItsChangedLines)
{
    CodeText code;
    code.setCode(_lines(500));
    code.resize(400, 100);
    const double tall = code.heightAt(400);
    EXPECT_EQ(code.lastRelaid(), 500);
    code.setCode(_lines(500) + u"\nmore"_s);
    EXPECT_EQ(code.lastRelaid(), 1) << "only the added line";
    code.setCode(_lines(500) + u"\nmore and more"_s);
    EXPECT_EQ(code.lastRelaid(), 1) << "only the line that grew";
    EXPECT_GT(code.heightAt(400), tall);
    // Points outside the text go to its nearest end: below it the offset is the text's size, above
    // and to the left it is 0.
    EXPECT_EQ(code.offsetAt(QPointF(0, code.heightAt(400) + 50)), code.shownText().size());
    EXPECT_EQ(code.offsetAt(QPointF(-5, -5)), 0);
}

} // namespace
} // namespace hv
