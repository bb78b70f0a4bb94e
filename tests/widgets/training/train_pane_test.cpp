/*
 * Checks the training pane from its pure calculations up to whole user journeys. The first tests
 * call the layout, text and row arithmetic directly or paint a single widget, with no store behind
 * them. The fixture's tests build a store with a fake trainer, show a pane on it and act through
 * clicks and typed keys, then compare the widgets with the studio state held by the store. Work
 * that finishes later is awaited with spinUntil on the store's state; settle then brings the pane
 * up to date before its widgets are read.
 */
#include "widgets/training/train_pane.h"

#include "base/catalog.h"
#include "library/model_library.h"
#include "state/store_fixture.h"
#include "training/agent_folder.h"
#include "training/train_run_fixture.h"
#include "training/train_studio.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/training/agent_pick_dialog.h"
#include "widgets/training/agent_row.h"
#include "widgets/training/base_pick_dialog.h"
#include "widgets/training/base_row.h"
#include "widgets/training/box_field.h"
#include "widgets/training/delete_confirm.h"
#include "widgets/training/disk_pick_row.h"
#include "widgets/training/example_list.h"
#include "widgets/training/picker_row.h"
#include "widgets/training/setup_pane.h"
#include "widgets/training/studio_pane.h"
#include "widgets/training/train_body_layout.h"
#include "widgets/training/train_pick_texts.h"
#include "widgets/training/train_pickers.h"
#include "workbench/animation_clock.h"
#include "workbench/palette.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;
using test::spinUntil;
using test::TempProject;
using Fake = test::TrainRunFixture;

// The two shapes meet at one exact width. Stacked, the setup part takes 42% of the height (800 *
// 0.42 = 336), then comes a one-pixel rule and the studio gets the rest. Side by side, the setup
// part is fixed at 268 pixels, so a body of 680 leaves 680 - 268 - 1 = 411 for the studio.
TEST(TrainBodyLayout, standsSideBySideFrom680PixelsAndStacksBelow)
{
    const TrainBodyLayout narrow = TrainBodyLayout::of({679, 800});
    EXPECT_FALSE(narrow.sideBySide);
    EXPECT_EQ(narrow.setup, QRect(0, 0, 679, 336));
    EXPECT_EQ(narrow.rule, QRect(0, 336, 679, 1));
    EXPECT_EQ(narrow.studio, QRect(0, 337, 679, 463));

    const TrainBodyLayout wide = TrainBodyLayout::of({680, 800});
    EXPECT_TRUE(wide.sideBySide);
    EXPECT_EQ(wide.setup, QRect(0, 0, 268, 800));
    EXPECT_EQ(wide.rule, QRect(268, 0, 1, 800));
    EXPECT_EQ(wide.studio, QRect(269, 0, 411, 800));

    struct Case
    {
        int height;
        int setupHeight;
    };
    // The stacked setup height is the 42% share held between 220 and 340: 400 gives 168 and is
    // raised to 220, 1000 gives 420 and is cut to 340, 600 gives 252 unchanged. A body of 100 is
    // lower than the minimum, so the setup part takes all 100 and no more.
    for (const Case &c : {Case{400, 220}, Case{1000, 340}, Case{600, 252}, Case{100, 100}}) {
        SCOPED_TRACE(c.height);
        const TrainBodyLayout stacked = TrainBodyLayout::of({500, c.height});
        EXPECT_EQ(stacked.setup.height(), c.setupHeight);
        // QRect::bottom() is top + height - 1, so this holds for an empty studio too: at height
        // 100 it is a rectangle of height 0 whose top is 100 and whose bottom is 99.
        EXPECT_EQ(stacked.studio.bottom(), c.height - 1);
        EXPECT_GE(stacked.studio.height(), 0);
    }
}

TEST(TrainPaneTexts, trainButtonAndPickerRows)
{
    // The busy flag decides first: an idle button keeps its own label even when a download notice
    // is still passed in. While busy, a notice turns the label into the download word without the
    // name or percentage, and no notice means the training word.
    EXPECT_EQ(TrainPane::trainButtonLabel(false, u"Скачиваю «X»…"_s), u"Обучить"_s);
    EXPECT_EQ(TrainPane::trainButtonLabel(true, u"Скачиваю «X» · 40%"_s), u"Скачиваю"_s);
    EXPECT_EQ(TrainPane::trainButtonLabel(true, std::nullopt), u"Обучение"_s);

    TrainAgent agent;
    agent.name = u"Кафе"_s;
    // The base name is padded on purpose: the detail line trims it before joining the parts with a
    // dot. A name of blanks alone counts as missing, and its separator goes with it, so the second
    // agent's line holds nothing but the adapter part.
    agent.baseName = u"  LoRA поверх Coder 3B "_s;
    agent.hasAdapter = true;
    EXPECT_EQ(TrainPickTexts::agentDetail(agent), u"LoRA поверх Coder 3B · адаптер на диске"_s);
    agent.baseName = u" "_s;
    agent.hasAdapter = false;
    EXPECT_EQ(TrainPickTexts::agentDetail(agent), u"без адаптера"_s);
    EXPECT_EQ(TrainPickTexts::deleteAgentText(u"Кафе"_s),
              u"«Кафе» будет стёрт с диска: адаптер, эталоны этого прогона и запись в каталоге. "
              u"Основа MLX останется."_s);
}

TEST(ExampleTileLayout, heightFollowsTheWrappedTextAtEveryWidth)
{
    // Line boxes: the request 13 px at 1.2, the answer 12 px at 1.4, 10 px padding around.
    constexpr int oneAndOne = 53; // ceil(15.6 + 16.8 + 20)
    constexpr int twoAndOne = 68; // ceil(31.2 + 16.8 + 20)
    constexpr int oneAndTwo = 70; // ceil(15.6 + 33.6 + 20)
    constexpr int twoAndTwo = 85; // ceil(31.2 + 33.6 + 20)
    const QString shortCue = u"лендинг"_s;
    const QString shortAnswer = u"<p>Эспрессо</p>"_s;
    QString longCue;
    QString longAnswer;
    // Twelve repeats overflow two lines even at 1000 pixels, the widest case they are used in, so
    // these texts show that the height stops growing at two lines.
    for (int i = 0; i < 12; ++i) {
        longCue += u"Напиши полный файл index.html проекта «кофейня» "_s;
        longAnswer += u"Папки: css, img\nФайлы: index.html, css/style.css, app.py\n"_s;
    }
    QString wholeFile;
    while (wholeFile.size() < 60000) {
        wholeFile += u"  <li class=\"item\"><a href=\"#\">Пункт меню</a></li>\n"_s;
    }
    // About 400 px on one line at 12 px: two lines in a narrow tile, one in a wide one.
    const QString folders
        = u"Папки: css, img\nФайлы: index.html, css/style.css, app.py, README.md"_s;

    struct Case
    {
        int width;
        QString user;
        QString assistant;
        int height;
    };
    // The folder text contains a line feed, yet from 680 pixels up it is given the height of one
    // line. Line feeds in an answer therefore count as spaces when it is measured and do not force
    // a break.
    const QList<Case> cases = {
        {240, shortCue, shortAnswer, oneAndOne},
        {379, shortCue, shortAnswer, oneAndOne},
        {1000, shortCue, shortAnswer, oneAndOne},
        {240, longCue, shortAnswer, twoAndOne},
        {379, longCue, shortAnswer, twoAndOne},
        {1000, longCue, shortAnswer, twoAndOne},
        {240, shortCue, longAnswer, oneAndTwo},
        {680, shortCue, longAnswer, oneAndTwo},
        {240, longCue, longAnswer, twoAndTwo},
        {379, longCue, longAnswer, twoAndTwo},
        {680, longCue, longAnswer, twoAndTwo},
        {1000, longCue, longAnswer, twoAndTwo},
        {240, shortCue, folders, oneAndTwo},
        {379, shortCue, folders, oneAndTwo},
        {680, shortCue, folders, oneAndOne},
        {1000, shortCue, folders, oneAndOne},
        // A whole file as the answer is two lines like any long one, however long it is.
        {240, shortCue, wholeFile, oneAndTwo},
        {1000, longCue, wholeFile, twoAndTwo},
        {3000, shortCue, wholeFile, oneAndTwo},
        // Blank texts still keep one line each, and a tiny width never collapses the tile.
        {240, QString(), QString(), oneAndOne},
        {10, longCue, longAnswer, twoAndTwo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.user.left(12).toStdString() << " / "
                                        << c.assistant.left(12).toStdString());
        EXPECT_EQ(ExampleTile::heightFor(c.width, c.user, c.assistant), c.height);
    }

    // A live tile must agree with the static measurement, since the list sizes rows that have no
    // tile. The same texts give 85 at 379 pixels, where the folder text wraps, and 68 at 1000,
    // where it fits on one line.
    ExampleTile tile;
    tile.setExample(0, TrainExample{u"1"_s, longCue, folders, {}});
    EXPECT_EQ(tile.heightForWidth(379), twoAndTwo);
    EXPECT_EQ(tile.heightForWidth(1000), twoAndOne);
}

// Covers the arithmetic that lets the list know where every row stands without building it. The
// arguments after the heights are the space above the first row, the gap between rows and the
// space below the last one.
TEST(ExampleRows, standsTheRowsGapApartAndFindsTheOnesInABand)
{
    const QList<int> heights{53, 68, 53, 85};
    const ExampleRows rows = ExampleRows::of(heights, 4, 8, 16);
    // Each top is the previous top plus that row's height plus the gap: 4, 4 + 53 + 8 = 65, 65 +
    // 68 + 8 = 141, 141 + 53 + 8 = 202. With no rows the height is just the two outer spaces, 4 +
    // 16 = 20.
    EXPECT_EQ(rows.tops, (QList<int>{4, 65, 141, 202}));
    EXPECT_EQ(rows.height, 202 + 85 + 16);
    EXPECT_EQ(ExampleRows::of({}, 4, 8, 16).height, 20);

    struct Case
    {
        int top;
        int extent;
        qsizetype first;
        qsizetype past;
    };
    // A band covers the pixels from top up to, but not including, top + extent. Row 0 covers 4 to
    // 56 and row 1 starts at 65, so the band 56 + 9 ends at pixel 64 and meets row 0 alone.
    for (const Case &c : {
             Case{0, 4, 0, 0},      // the lead alone
             Case{0, 5, 0, 1},      // one pixel of the first row
             Case{56, 9, 0, 1},     // its last pixel and the gap after it
             Case{57, 8, 1, 1},     // the gap alone
             Case{60, 100, 1, 3},   // the second row's middle into the third
             Case{0, 1000, 0, 4},   // all of them
             Case{286, 10, 3, 4},   // the last pixel of the last row
             Case{287, 100, 4, 4},  // the bottom margin
             Case{5000, 100, 4, 4}, // far past the end
         }) {
        SCOPED_TRACE(testing::Message() << c.top << "+" << c.extent);
        // The result is half open: first is the first row met and past is one after the last. When
        // a band meets no row the two are equal, so a loop from first to past runs zero times,
        // also in a gap or beyond the end.
        const auto [first, past] = rows.meeting(heights, c.top, c.extent);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(past, c.past);
    }
    EXPECT_EQ(ExampleRows::of({}, 4, 8, 16).meeting({}, 0, 100),
              (std::pair<qsizetype, qsizetype>{0, 0}));
}

TEST(PickerRowLook, itsChevronPointsDown)
{
    PickerRow row;
    row.setText(u"Кофейня"_s);
    row.resize(240, PickerRow::rowHeight);
    const QImage image = row.grab().toImage();
    // The chevron's 9 x 9 box sits at the right inset, centred in height; look a little around it.
    const QRect around(240 - PickerRow::insetX - 9 - 2, (PickerRow::rowHeight - 9) / 2 - 2, 13, 13);
    // The reference colour comes from the row itself, 4 pixels left of the searched square, so the
    // test does not depend on the palette's actual values.
    const QColor fill = image.pixelColor(around.left() - 4, PickerRow::rowHeight / 2);
    QRect ink;
    for (int y = around.top(); y <= around.bottom(); ++y) {
        for (int x = around.left(); x <= around.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int delta = std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green())
                              + std::abs(c.blue() - fill.blue());
            // The differences of the three channels are added up, and faint ones are ignored so
            // that soft edge pixels do not widen the measured shape. Uniting one-pixel rectangles
            // grows ink into the bounding box of everything drawn there.
            if (delta > 60) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    ASSERT_FALSE(ink.isEmpty());
    // Pointing down the open side is at the top: wider than tall; pointing right it is taller.
    EXPECT_GT(ink.width(), ink.height() + 1) << ink.width() << " x " << ink.height();
}

// A store over a catalogue with one MLX base on disk, the fake trainer as the MLX python, and
// the training pane shown at a chosen size.
class TrainPaneTest : public test::StoreFixture
{
protected:
    // The base fixture goes first because home is used right after it. The global palette, clock,
    // memory and catalogue are put into a known state before a store exists, and tuneOptions has
    // to be set before a test calls makeStore or openStore, or the store would not get the MLX
    // double. With the clock manual and never advanced here, animations do not move by themselves.
    void SetUp() override
    {
        StoreFixture::SetUp();
        Palette::resetForTests();
        AnimationClock::resetForTests();
        AnimationClock::setManual(true);
        Fake::setMemory(16);
        base = Fake::installMlxBase(home.path() + u"/catalog.json"_s);
        Fake::installTrainer();
        tuneOptions = [this](Store::Options &options) { options.mlx = &mlx; };
    }
    // The order matters: the pane was built on the store, so it goes first, and the store is
    // stopped before the base fixture tears down. The process-wide singletons are reset last,
    // which also drops the host probe that one test installs, so nothing leaks into the next test.
    // The check on store covers a test that ended before making one.
    void TearDown() override
    {
        pane.reset();
        if (store) {
            store->stop();
        }
        StoreFixture::TearDown();
        Catalog::resetForTests();
        HostMachine::resetForTests();
        AnimationClock::resetForTests();
        Palette::resetForTests();
    }

    // Builds the pane after the studio has finished loading, so that a late load cannot overwrite
    // what a test sets up. The fixture owns the pane, and the returned reference is valid until
    // the next call of show or the end of the test.
    TrainPane &show(Store &made, QSize size = {1000, 760})
    {
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a reference.
        EXPECT_TRUE(spinUntil([&made] { return made.training().studio().loaded(); }));
        pane = std::make_unique<TrainPane>(made);
        pane->resize(size);
        pane->show();
        QApplication::processEvents();
        pane->refreshNow();
        return *pane;
    }

    // Brings the pane in line with the store: queued events are delivered, the refresh is run at
    // once, and a second pass handles the layout and paint events which that refresh posted. It
    // does not wait for background work; use spinUntil for that first.
    void settle()
    {
        QApplication::processEvents();
        pane->refreshNow();
        QApplication::processEvents();
    }

    // Presses the middle of a widget that must be on screen. A failed assertion leaves this helper
    // but not the calling test. Whether the control accepts taps is not checked, which lets the
    // busy test click disabled controls and see that nothing happens.
    static void click(QWidget &widget)
    {
        ASSERT_TRUE(widget.isVisible()) << widget.objectName().toStdString();
        QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.rect().center());
    }

    // Finds an open dialog by its type, anywhere below the pane. Hidden instances are skipped,
    // because a dialog that was closed may still exist as a child. Null means none is open, and
    // callers use that both as a precondition and as the expected result.
    template<typename T>
    T *sheet()
    {
        const QList<T *> found = pane->findChildren<T *>();
        for (T *item : found) {
            if (item->isVisible()) {
                return item;
            }
        }
        return nullptr;
    }

    static void type(BoxField &field, const QString &text)
    {
        // A key press that carries the text, as an input method delivers it: QTest's own key
        // clicks only know ASCII.
        QWidget *input = field.input();
        // The event is sent, not posted, so the field has handled the whole text when this
        // returns. Tests rely on it when they read the studio's draft or name straight after
        // typing, without settling first.
        input->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(input, &press);
    }

    // An agent folder of the training folder as a run leaves it.
    static void agentOnDisk(const QString &name, const QByteArray &trainJsonl)
    {
        // What is written here comes back in the pane: the base name and the adapter file make up
        // the picker's detail line, the cue fills the cue field once the agent is loaded, and each
        // line of the training data becomes an example. Call it before the store is made, or
        // rescan afterwards, for the store to know the agent.
        const AgentFolder folder = AgentFolder::forName(name);
        test::writeFile(folder.metaFile(),
                        json::dump(Json{{"name", name.toStdString()},
                                        {"baseId", "base-coder-3b"},
                                        {"baseName", "Qwen Coder 3B"},
                                        {"cue", "сайт кафе"}}));
        test::writeFile(folder.data() + u"/train.jsonl"_s, trainJsonl);
        test::writeFile(folder.adapterFile(), "weights");
    }

    ModelOffer base;
    // The store's options hold a plain pointer to this double, so it has to live as long as the
    // store uses it.
    test::MlxDouble mlx;
    std::unique_ptr<TrainPane> pane;
};

TEST_F(TrainPaneTest, foldsItsColumnsAt680Pixels)
{
    Store &s = makeStore();
    // The stage frame keeps its margin around the body on both sides.
    constexpr int frame = 2 * 8;
    // A pane of 679 + 16 = 695 pixels leaves a body of 679, one short of the side-by-side layout.
    // Equal widths of the two parts are the sign that they are stacked.
    TrainPane &shown = show(s, {679 + frame, 700});
    EXPECT_FALSE(shown.sideBySide());
    EXPECT_EQ(shown.setup().width(), shown.studio().width());
    EXPECT_LE(shown.setup().height(), TrainBodyLayout::stackedMax);

    shown.resize(680 + frame, 700);
    // No refresh is asked for here: resizing alone has to refold the columns.
    QApplication::processEvents();
    EXPECT_TRUE(shown.sideBySide());
    EXPECT_EQ(shown.setup().width(), TrainBodyLayout::setupWidth);
    EXPECT_GT(shown.studio().width(), 0);
}

TEST_F(TrainPaneTest, exampleTilesHoldTheirTextAndStandEightPixelsApartAtEveryWidth)
{
    Store &s = makeStore();
    TrainPane &shown = show(s, {1000, 760});
    // The examples are put straight into the studio, which skips the fields and the add button.
    // They differ in length so that some wrap to two lines at certain widths and the tiles get
    // unequal heights.
    TrainStudioTest::setExamples(
        StoreTest::trainStudio(s),
        {TrainExample{u"1"_s,
                      u"Создай ту же структуру папок и файлов, что у эталона."_s,
                      u"Папки: css, img\nФайлы: index.html, css/style.css, app.py, README.md"_s,
                      {}},
         TrainExample{u"2"_s,
                      u"Напиши полный файл `index.html` проекта «kofeinya». Только содержимое "
                      u"файла, без пояснений и без markdown."_s,
                      u"<!doctype html>\n<html lang=\"ru\">\n<head><title>Кофейня</title>"_s,
                      {}},
         TrainExample{u"3"_s, u"лендинг"_s, u"<p>Эспрессо</p>"_s, {}}});
    settle();
    // The stage frame keeps 8 px around the body; 696 leaves the 680 px body of the first
    // side-by-side layout. Widening again must shrink the tiles back. A short list (stacked
    // under the setup column) shows only some tiles: the rows out of view are measured alike.
    for (const int width : {696, 695, 520, 1000, 1400, 696}) {
        SCOPED_TRACE(width);
        shown.resize(width, 760);
        settle();
        const QList<ExampleTile *> tiles = shown.studio().tiles();
        // An empty list has no first element, so the test must stop here before the next line
        // reads one.
        ASSERT_FALSE(tiles.isEmpty());
        EXPECT_EQ(tiles.first()->index(), 0);
        for (qsizetype i = 0; i < tiles.size(); ++i) {
            const ExampleTile &tile = *tiles.at(i);
            // A tile that kept its height from the previous width would fail here, whether the
            // pane has just been narrowed or widened.
            EXPECT_EQ(tile.height(), tile.heightForWidth(tile.width())) << "tile " << i;
            if (i > 0) {
                // QRect::bottom() is the last pixel inside the rectangle, so one more is
                // subtracted to get the free pixels between two tiles. For a tile from 4 to 56 and
                // the next one at 65, that is 65 - 56 - 1 = 8.
                EXPECT_EQ(tile.y() - tiles.at(i - 1)->geometry().bottom() - 1, StudioPane::tileGap)
                    << "gap before tile " << i;
            }
        }
        // The expected height is built from the examples and not from the tiles, because some rows
        // may be out of view. Three examples have two gaps between them, plus the space above the
        // first and below the last. The first tile's width serves for all, since tiles share one
        // width.
        int column = ExampleList::lead + StudioPane::inset + 2 * StudioPane::tileGap;
        for (const TrainExample &example : s.training().studio().examples()) {
            column += ExampleTile::heightFor(tiles.first()->width(),
                                             example.user,
                                             example.assistant);
        }
        EXPECT_EQ(shown.studio().exampleList().columnHeight(), column);
    }
}

// Examples with ids "e0", "e1", … and short texts.
QList<TrainExample> manyExamples(int count)
{
    // The number in the id equals the starting position, so after a removal the ids show which
    // rows moved. The texts are short enough to keep each row at one line of request and one of
    // answer.
    QList<TrainExample> examples;
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        examples.append({u"e"_s + n, u"запрос "_s + n, u"<p>ответ "_s + n + u"</p>"_s, {}});
    }
    return examples;
}

TEST_F(TrainPaneTest, aLongListBuildsTilesForTheRowsInViewAndScrollsThroughAllOfThem)
{
    Store &s = makeStore();
    TrainPane &shown = show(s, {1000, 760});
    TrainStudioTest::setExamples(StoreTest::trainStudio(s), manyExamples(400));
    settle();
    StudioPane &studio = shown.studio();
    ExampleList &list = studio.exampleList();
    QWidget &view = *list.viewport();
    QScrollBar &bar = *list.verticalScrollBar();
    // Holds for any scroll position: the tiles form an unbroken run of rows starting at first,
    // each has the right size and spacing, and together they cover the view. A failed assertion
    // inside leaves the lambda only, and the test goes on.
    const auto checkView = [&](qsizetype first) {
        const QList<ExampleTile *> tiles = studio.tiles();
        ASSERT_FALSE(tiles.isEmpty());
        // A one-line tile is 53 pixels high, so a pane of 760 pixels has room for about 15. The
        // limit is loose on purpose, yet far below the 400 tiles of a list that builds them all.
        EXPECT_LT(tiles.size(), 40) << "only the rows in view";
        EXPECT_EQ(tiles.first()->index(), first);
        for (qsizetype i = 0; i < tiles.size(); ++i) {
            const ExampleTile &tile = *tiles.at(i);
            EXPECT_TRUE(tile.isVisible());
            EXPECT_EQ(tile.index(), first + i);
            EXPECT_EQ(tile.height(), tile.heightForWidth(tile.width()));
            EXPECT_EQ(tile.width(), view.width() - 2 * StudioPane::inset);
            if (i > 0) {
                EXPECT_EQ(tile.y() - tiles.at(i - 1)->geometry().bottom() - 1, StudioPane::tileGap);
            }
        }
        // The view's top may fall into a gap, never below a whole tile.
        EXPECT_LE(tiles.first()->y(), std::max(ExampleList::lead, StudioPane::tileGap));
        // Together with the check above, this pins the first tile to the top edge: it must still
        // reach into the view, so a row scrolled fully out keeps no tile.
        EXPECT_GE(tiles.first()->geometry().bottom(), 0);
        // The last tile has to reach the bottom edge, unless there are no more examples to show.
        EXPECT_TRUE(tiles.last()->geometry().bottom() >= view.height() - 1
                    || tiles.last()->index() == 399)
            << "the view is filled to its bottom";
    };
    checkView(0);
    EXPECT_EQ(studio.tiles().first()->y(), ExampleList::lead);
    // The scroll range is the content height minus the visible height, so adding the view back
    // must give the whole column, including the rows that have no tiles.
    EXPECT_EQ(list.columnHeight(), bar.maximum() + view.height());

    // The wheel over the tiles scrolls the list (a real wheel event goes on from the tile to
    // the view; a sent one does not).
    const QPointF at(40, 100);
    // The pixel delta is empty and the angle delta is -120, one notch of an ordinary wheel turned
    // down the page.
    QWheelEvent wheel(at,
                      view.mapToGlobal(at),
                      {},
                      {0, -120},
                      Qt::NoButton,
                      Qt::NoModifier,
                      Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(&view, &wheel);
    settle();
    EXPECT_GT(bar.value(), 0);
    checkView(studio.tiles().first()->index());

    bar.setValue(bar.maximum() / 2);
    settle();
    // All rows are equally high, so half of the scroll range lands near row 200 of 400. The wide
    // bounds leave room for the view's own height.
    const qsizetype middle = studio.tiles().first()->index();
    EXPECT_GT(middle, 100);
    EXPECT_LT(middle, 300);
    checkView(middle);

    // At the end the last example stands above the bottom margin.
    bar.setValue(bar.maximum());
    settle();
    checkView(studio.tiles().first()->index());
    EXPECT_EQ(studio.tiles().last()->index(), 399);
    // As bottom() is the last pixel inside the tile, the 1 turns it into the edge below it; from
    // there to the end of the view only the margin remains.
    EXPECT_EQ(studio.tiles().last()->geometry().bottom() + 1 + StudioPane::inset, view.height());

    // A narrower pane measures the rows again: the last one still ends the list.
    shown.resize(560, 760);
    // At 560 pixels the columns stack, so both the width of the rows and the height of the view
    // change. The scroll range changes with them, which is why the bar is sent to its new maximum
    // again after settling.
    settle();
    bar.setValue(bar.maximum());
    settle();
    checkView(studio.tiles().first()->index());
    EXPECT_EQ(studio.tiles().last()->index(), 399);
    EXPECT_EQ(studio.tiles().last()->geometry().bottom() + 1 + StudioPane::inset, view.height());

    // Emptied, the list shows its text and no tile.
    TrainStudioTest::setExamples(StoreTest::trainStudio(s), {});
    settle();
    EXPECT_TRUE(studio.tiles().isEmpty());
    // A range left over from the long list would let the user scroll through empty space.
    EXPECT_EQ(bar.maximum(), 0);
    auto *empty = list.findChild<WrappedText *>();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), u"Пока пусто — выберите папку, файл или этот проект."_s);
}

TEST_F(TrainPaneTest, theChipOfATileScrolledIntoViewRemovesItsOwnExample)
{
    Store &s = makeStore();
    TrainPane &shown = show(s, {1000, 760});
    TrainStudioTest::setExamples(StoreTest::trainStudio(s), manyExamples(300));
    settle();
    StudioPane &studio = shown.studio();
    // Row 150 is far below the first view, so its tile comes from scrolling. This catches a chip
    // that still removes the example its tile showed earlier.
    studio.exampleList().scrollToRow(150);
    settle();
    // Looks a tile up by the row it shows now and gives null for a row out of view. The tests
    // below look again after each removal, since a pointer taken earlier may then stand for
    // another row or be gone.
    const auto tileOf = [&studio](qsizetype index) -> ExampleTile * {
        for (ExampleTile *tile : studio.tiles()) {
            if (tile->index() == index) {
                return tile;
            }
        }
        return nullptr;
    };
    ExampleTile *doomed = tileOf(150);
    ASSERT_NE(doomed, nullptr) << "row 150 was scrolled into view";
    EXPECT_GE(doomed->y(), 0);
    EXPECT_LE(doomed->geometry().bottom(), studio.exampleList().viewport()->height());
    ExampleTile *before = tileOf(149);
    ASSERT_NE(before, nullptr);

    click(doomed->removeChip());
    // The click starts a removal that completes later, so the test waits for the studio's count
    // before it lets the pane refresh.
    ASSERT_TRUE(spinUntil([&s] { return s.training().studio().examples().size() == 299; }));
    settle();
    QStringList ids;
    for (const TrainExample &example : s.training().studio().examples()) {
        ids.append(example.id);
    }
    EXPECT_FALSE(ids.contains(u"e150"_s));
    EXPECT_EQ(ids.at(149), u"e149"_s);
    // Everything after the removed row moves up by one: e149 stays at 149 and e151 takes position
    // 150.
    EXPECT_EQ(ids.at(150), u"e151"_s);
    // The tiles in view are renumbered in order, and the one above is still the same tile.
    const QList<ExampleTile *> tiles = studio.tiles();
    for (qsizetype i = 1; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles.at(i)->index(), tiles.at(i - 1)->index() + 1);
    }
    // The same pointer shows that a removal does not rebuild the tiles of rows that did not move.
    EXPECT_EQ(tileOf(149), before);
    ASSERT_NE(tileOf(150), nullptr);

    // Removing the example now shown at 150 removes e151, not what stood there before.
    click(tileOf(150)->removeChip());
    ASSERT_TRUE(spinUntil([&s] { return s.training().studio().examples().size() == 298; }));
    // Position 150 held e151 after the first removal, so taking that one out leaves e152 there. A
    // chip bound to the number or example of an earlier state would leave a different id.
    EXPECT_EQ(s.training().studio().examples().at(150).id, u"e152"_s);
}

TEST_F(TrainPaneTest, aRefreshThatChangesNoExampleKeepsAndPaintsNoTile)
{
    Store &s = makeStore();
    TrainPane &shown = show(s, {1000, 760});
    TrainStudioTest::setExamples(StoreTest::trainStudio(s), manyExamples(300));
    // The journal appears with its first line and takes room in the studio. Writing that line
    // before counting starts keeps this change of layout out of the paint count.
    TrainStudioTest::appendLog(StoreTest::trainStudio(s), u"Loading pretrained model\n"_s);
    settle();
    QApplication::processEvents();
    StudioPane &studio = shown.studio();
    const QList<ExampleTile *> tiles = studio.tiles();
    ASSERT_FALSE(tiles.isEmpty());

    // Counts paint events without consuming them: returning false lets each tile handle its event
    // as usual. Qt forgets a filter object once it is destroyed, so the tiles may outlive it.
    struct Paints final : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } paints;
    for (ExampleTile *tile : tiles) {
        tile->installEventFilter(&paints);
    }
    for (int line = 0; line < 3; ++line) {
        TrainStudioTest::appendLog(StoreTest::trainStudio(s),
                                   u"Iter "_s + QString::number(line) + u": Train loss 2.3\n"_s);
        settle();
    }
    EXPECT_TRUE(studio.journalText().endsWith(u"Iter 2: Train loss 2.3"_s));
    // This compares widget pointers, so it fails if a refresh replaces tiles by new ones with
    // equal contents.
    EXPECT_EQ(studio.tiles(), tiles);
    EXPECT_EQ(paints.count, 0) << "the journal's refreshes repainted example tiles";

    // A change of one example in view repaints that tile, still the same one.
    QList<TrainExample> changed = s.training().studio().examples();
    // The id stays the same and only the request text changes, so the existing tile must take the
    // new text in place.
    changed[1].user = u"другой запрос"_s;
    TrainStudioTest::setExamples(StoreTest::trainStudio(s), changed);
    settle();
    QApplication::processEvents();
    EXPECT_EQ(studio.tiles(), tiles);
    // At least one, because Qt may split or repeat the painting of a single change.
    EXPECT_GE(paints.count, 1);
}

TEST_F(TrainPaneTest, theJournalSpacesItsLinesByItsStyle)
{
    Store &s = makeStore();
    TrainPane &shown = show(s);
    TrainStudioTest::appendLog(StoreTest::trainStudio(s),
                               u"Loading pretrained model\nStarting training..., iters: 200\n"
                               u"Iter 1: Val loss 2.914\nIter 10: Train loss 2.331\n"_s);
    settle();
    ASSERT_TRUE(shown.studio().journalShown());
    auto *journal = shown.findChild<QTextEdit *>(u"trainJournal"_s);
    ASSERT_NE(journal, nullptr);
    const QTextDocument &document = *journal->document();
    // The log ends with a line feed, yet there are four blocks for four lines: the final line feed
    // must not leave an empty line at the end of the journal.
    ASSERT_EQ(document.blockCount(), 4);
    // 12 px at a line height of 1.45.
    constexpr double pitch = 17.4;
    for (int i = 1; i < document.blockCount(); ++i) {
        QTextCursor previous(document.findBlockByNumber(i - 1));
        QTextCursor next(document.findBlockByNumber(i));
        // Cursor rectangles are in whole pixels, so a step of 17.4 is seen as 17 or 18, and the
        // tolerance of 1 covers that. The fixed spacing has to hold between each pair of
        // neighbouring lines.
        EXPECT_NEAR(journal->cursorRect(next).top() - journal->cursorRect(previous).top(), pitch, 1)
            << "line " << i;
    }
}

TEST_F(TrainPaneTest, showsTheStudioWithoutAProjectAndAnEmptyList)
{
    Store &s = makeStore();
    TrainPane &shown = show(s);
    // Nothing is open here, so there is no project to gather from and its button is hidden, while
    // the folder button does not depend on one.
    EXPECT_TRUE(shown.setup().projectButton().isHidden());
    EXPECT_FALSE(shown.setup().folderButton().isHidden());
    EXPECT_FALSE(shown.trainButton().tapEnabled()) << "no examples, nothing to train";
    EXPECT_EQ(shown.trainButton().label(), u"Обучить"_s);
    EXPECT_TRUE(shown.stopLink().isHidden());
    EXPECT_FALSE(shown.studio().journalShown());
    EXPECT_EQ(shown.shownOutcome(), std::nullopt);
    EXPECT_EQ(shown.setup().agentRow().text(), u"Новый агент"_s);
    EXPECT_EQ(shown.setup().baseRow().text(), u"Выберите основу"_s);
}

TEST_F(TrainPaneTest, addingTheTypedPairEmptiesCueAndAnswerButKeepsTheSystemText)
{
    Store &s = makeStore();
    TrainPane &shown = show(s);
    StudioPane &studio = shown.studio();
    type(studio.cueField(), u"лендинг кафе"_s);
    type(studio.systemField(), u"Ты верстальщик"_s);
    type(studio.answerField(), u"<html></html>"_s);
    // The draft is read without settling: each key press has to reach the studio at once, as the
    // add button takes the pair from there.
    EXPECT_EQ(s.training().studio().userDraft(), u"лендинг кафе"_s);

    click(studio.addButton());
    ASSERT_TRUE(spinUntil([&s] { return s.training().studio().examples().size() == 1; }));
    settle();
    EXPECT_EQ(studio.cueField().text(), QString());
    EXPECT_EQ(studio.answerField().text(), QString());
    // The system text is kept because it usually serves for a whole series of pairs; the example
    // stored below has its own copy of it.
    EXPECT_EQ(studio.systemField().text(), u"Ты верстальщик"_s);
    ASSERT_EQ(studio.tiles().size(), 1);
    EXPECT_EQ(s.training().studio().examples().at(0).system, u"Ты верстальщик"_s);
    EXPECT_TRUE(shown.trainButton().tapEnabled());

    // Typing again after the rebuild is the user's, not overwritten by the next refresh.
    type(studio.cueField(), u"ещё"_s);
    // Changing the name notifies the pane and makes it refresh. The cue field must keep what was
    // typed after the add had emptied it, and not be set back to the empty text.
    s.training().setName(u"Кафе"_s);
    settle();
    EXPECT_EQ(studio.cueField().text(), u"ещё"_s);

    // This time there is a cue but the answer is empty, so the add is refused and the reason
    // appears as the pane's outcome.
    click(studio.addButton());
    ASSERT_TRUE(spinUntil([&s] { return s.training().studio().error().has_value(); }));
    settle();
    EXPECT_EQ(shown.shownOutcome(), u"Нужны и запрос, и эталон ответа."_s);
}

TEST_F(TrainPaneTest, whileBusyEveryGatheringControlIsDisabled)
{
    const TempProject project{{u"index.html"_s, "<html><body>Кафе у моря и гор</body></html>"}};
    Store &s = openStore(project);
    TrainPane &shown = show(s);
    // One example and an open project are needed for the test to mean something: without the
    // example the train button would be disabled anyway, and without the project the project
    // button would be hidden.
    TrainStudioTest::setExamples(StoreTest::trainStudio(s),
                                 {TrainExample{u"1"_s, u"q"_s, u"a"_s, {}}});
    settle();
    EXPECT_FALSE(shown.setup().projectButton().isHidden());
    ASSERT_EQ(shown.studio().tiles().size(), 1);
    EXPECT_TRUE(shown.studio().tiles().at(0)->removeChip().tapEnabled());

    // Only the busy state is set and no trainer is started, so the pane can be examined for as
    // long as the test needs.
    TrainStudioTest::setBusy(StoreTest::trainStudio(s), true);
    settle();
    SetupPane &setup = shown.setup();
    StudioPane &studio = shown.studio();
    for (FillButton *button : {&setup.folderButton(),
                               &setup.fileButton(),
                               &setup.projectButton(),
                               &studio.addButton(),
                               &shown.trainButton()}) {
        EXPECT_FALSE(button->tapEnabled()) << button->label().toStdString();
    }
    for (BoxField *field :
         {&setup.nameField(), &studio.cueField(), &studio.systemField(), &studio.answerField()}) {
        EXPECT_FALSE(field->fieldEnabled()) << field->objectName().toStdString();
    }
    EXPECT_FALSE(studio.fromDialogLink().tapEnabled());
    EXPECT_FALSE(setup.agentRow().tapEnabled());
    EXPECT_FALSE(setup.baseRow().tapEnabled());
    EXPECT_FALSE(studio.tiles().at(0)->removeChip().tapEnabled());
    EXPECT_EQ(shown.trainButton().label(), u"Обучение"_s);
    EXPECT_FALSE(shown.stopLink().isHidden());

    // Looking disabled is not enough. These clicks are really delivered, and neither the picker
    // may open nor the example disappear.
    click(setup.agentRow());
    settle();
    EXPECT_EQ(sheet<AgentPickDialog>(), nullptr);
    click(studio.tiles().at(0)->removeChip());
    settle();
    EXPECT_EQ(s.training().studio().examples().size(), 1);

    // Stopping is the one action left open while busy. It has to end the busy state, report the
    // stop and give the controls back.
    click(shown.stopLink());
    settle();
    EXPECT_FALSE(s.training().studio().busy());
    EXPECT_EQ(shown.shownOutcome(), u"Обучение остановлено."_s);
    EXPECT_TRUE(setup.agentRow().tapEnabled());
}

TEST_F(TrainPaneTest, theTrainButtonRunsTheFakeTrainerIntoTheSelectedAgent)
{
    // The probe makes this machine count as one that can run MLX, so that the run is not refused;
    // the fixture's TearDown removes it again.
    HostMachine::setProbe(std::make_shared<test::MlxHostProbe>());
    Store &s = makeStore();
    TrainPane &shown = show(s);
    type(shown.setup().nameField(), u"Cafe"_s);
    EXPECT_EQ(s.training().studio().name(), u"Cafe"_s);
    type(shown.studio().cueField(), u"лендинг кафе"_s);
    type(shown.studio().answerField(), u"<html><body>эталон</body></html>"_s);
    click(shown.studio().addButton());
    ASSERT_TRUE(spinUntil([&s] { return s.training().studio().examples().size() == 1; }));
    settle();

    click(shown.trainButton());
    // The studio must be busy as soon as the click returns. Otherwise the wait on the next line
    // could succeed before the run had even begun.
    EXPECT_TRUE(s.training().studio().busy());
    ASSERT_TRUE(spinUntil([&s] { return !s.training().studio().busy(); }));
    settle();
    EXPECT_EQ(s.training().studio().error(), std::nullopt);
    EXPECT_EQ(Fake::trainerCalls().size(), 1);
    // The finished run becomes the selected model in the library, under an id made from the typed
    // name: Cafe gives trained-cafe.
    EXPECT_EQ(library->selectedId(), u"trained-cafe"_s);
    EXPECT_TRUE(shown.studio().journalShown());
    EXPECT_FALSE(shown.studio().journalText().isEmpty());
    // No base was picked in this test. The run settles on the one MLX base the fixture installed,
    // and the row then shows it.
    EXPECT_EQ(shown.setup().baseRow().text(), u"Qwen Coder 3B"_s);
    EXPECT_EQ(shown.setup().agentRow().text(), u"Cafe"_s);
}

// The picker lists the agents of the store's last scan: an agent folder made on disk later shows
// only after a rescan, and the rows of agents still listed are the same widgets after it.
TEST_F(TrainPaneTest, theAgentPickerKeepsItsRowsAndReadsNoDiskOnRefresh)
{
    // The folder exists before the store is made, so the store's first scan finds it. The picker
    // then has two rows: the one for a new agent and this one.
    agentOnDisk(u"Кафе"_s, "{}\n");
    Store &s = makeStore();
    show(s);
    click(pane->setup().agentRow());
    settle();
    AgentPickDialog *chooser = sheet<AgentPickDialog>();
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->rows().size(), 2);
    // Null once the row is deleted, so a row built anew at the same address is no match.
    const QPointer<DiskPickRow> cafe = chooser->rows().at(1);
    ASSERT_EQ(cafe->name(), u"Кафе"_s);

    agentOnDisk(u"Бар"_s, "{}\n");
    s.training().setName(u"Новое имя"_s); // a notification that is no rescan
    settle();
    chooser->refreshNow();
    ASSERT_EQ(chooser->rows().size(), 2) << "a refresh looked at the disk";
    // Comparing the widget itself shows that the refresh kept the row and did not build an equal
    // one.
    EXPECT_EQ(chooser->rows().at(1), cafe.data());

    s.training().rescanAgents();
    settle();
    chooser->refreshNow();
    ASSERT_EQ(chooser->rows().size(), 3);
    // The new agent is listed before the older one, so the kept row moves from position 1 to 2 and
    // has to be moved without being rebuilt.
    EXPECT_EQ(chooser->rows().at(1)->name(), u"Бар"_s);
    ASSERT_TRUE(cafe) << "the row of a listed agent was built anew";
    EXPECT_EQ(chooser->rows().at(2), cafe.data());
    EXPECT_EQ(cafe->detail(), u"Qwen Coder 3B · адаптер на диске"_s);
    // The child widgets are counted apart from the rows() list, since a row dropped from the list
    // but still a child would stay visible in the dialog.
    const QList<DiskPickRow *> laidOut = chooser->findChildren<DiskPickRow *>();
    EXPECT_EQ(laidOut.size(), 3) << "no row is left behind";
    // Positions are set when the layout runs, so pending events are handled before the rows'
    // coordinates are compared.
    QApplication::processEvents();
    EXPECT_LT(chooser->rows().at(1)->y(), cafe->y()) << "the rows stand in the store's order";
}

TEST_F(TrainPaneTest, anAgentIsLoadedBackThroughThePickerAndDeleted)
{
    // One line holds one conversation; its system, user and assistant messages together become a
    // single example when the agent is loaded.
    agentOnDisk(
        u"Кафе"_s,
        R"({"messages":[{"role":"system","content":"S"},{"role":"user","content":"q1"},{"role":"assistant","content":"a1"}]})"
        "\n");
    Store &s = makeStore();
    TrainPane &shown = show(s);
    const TrainStudio &studio = s.training().studio();

    click(shown.setup().agentRow());
    settle();
    AgentPickDialog *chooser = sheet<AgentPickDialog>();
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->rows().size(), 2);
    EXPECT_EQ(chooser->rows().at(0)->name(), u"Новый агент"_s);
    // The first row stands for an agent that does not exist yet, so there is nothing on disk to
    // delete.
    EXPECT_FALSE(chooser->rows().at(0)->deletable());
    EXPECT_EQ(chooser->rows().at(1)->detail(), u"Qwen Coder 3B · адаптер на диске"_s);
    click(chooser->rows().at(1)->main());
    // Loading reads the folder and finishes later. The name is awaited first, and only then are
    // the fields and the closed picker examined.
    ASSERT_TRUE(spinUntil([&studio] { return studio.name() == u"Кафе"_s; }));
    settle();
    EXPECT_EQ(sheet<AgentPickDialog>(), nullptr);
    EXPECT_EQ(studio.examples().size(), 1);
    EXPECT_EQ(shown.setup().agentRow().text(), u"Кафе"_s);
    EXPECT_EQ(shown.setup().nameField().text(), u"Кафе"_s);
    EXPECT_EQ(shown.studio().cueField().text(), u"сайт кафе"_s);
    EXPECT_EQ(shown.shownOutcome(), u"Агент «Кафе» — следующий прогон продолжит адаптер."_s);

    // Cancelling the confirmation keeps the agent; confirming deletes it, and the chooser stays.
    click(shown.setup().agentRow());
    settle();
    // The first picker closed when the agent was chosen, so it has to be looked up again. Its old
    // pointer must not be used.
    chooser = sheet<AgentPickDialog>();
    ASSERT_NE(chooser, nullptr);
    click(*chooser->rows().at(1)->deleteControl());
    settle();
    DeleteConfirm *confirm = sheet<DeleteConfirm>();
    ASSERT_NE(confirm, nullptr);
    click(confirm->cancelButton());
    settle();
    // The folders are scanned anew here, so this shows that nothing was deleted on disk, whatever
    // the picker displays.
    EXPECT_EQ(TrainStudio::agentsOnDisk(*library).size(), 1);
    click(*chooser->rows().at(1)->deleteControl());
    settle();
    confirm = sheet<DeleteConfirm>();
    ASSERT_NE(confirm, nullptr);
    click(confirm->deleteButton());
    ASSERT_TRUE(spinUntil([&] { return TrainStudio::agentsOnDisk(*library).isEmpty(); }));
    // The deleted agent was the one loaded in the studio, so its name has to be cleared as well;
    // this is awaited apart from the deletion on disk.
    ASSERT_TRUE(spinUntil([&studio] { return studio.name().isEmpty(); }));
    settle();
    EXPECT_FALSE(QFileInfo::exists(AgentFolder::forName(u"Кафе"_s).root));
    // The confirmation closes on its own, and the picker below it must be the same dialog as
    // before, now with the row for a new agent alone.
    ASSERT_EQ(sheet<AgentPickDialog>(), chooser);
    chooser->refreshNow();
    EXPECT_EQ(chooser->rows().size(), 1);
    EXPECT_EQ(shown.shownOutcome(), u"Агент «Кафе» удалён с диска."_s);
    EXPECT_EQ(shown.setup().agentRow().text(), u"Новый агент"_s);

    QTest::keyClick(chooser, Qt::Key_Escape);
    settle();
    EXPECT_EQ(sheet<AgentPickDialog>(), nullptr);
}

TEST_F(TrainPaneTest, anAgentOutsideTheTrainingFolderIsNotDeleted)
{
    const QString outside = home.path() + u"/mine/site"_s;
    test::writeFile(outside + u"/adapters/adapters.safetensors"_s, "weights");
    test::writeFile(outside + u"/index.html"_s, "<html></html>");
    ModelOffer agent;
    agent.id = u"trained-site"_s;
    agent.name = u"Сайт"_s;
    agent.runtime = u"mlx"_s;
    agent.origin = u"imported"_s;
    agent.filename = base.filename;
    agent.adapterPath = outside + u"/adapters"_s;
    // The agent is known from the settings and not from a scan of the training folder, so it must
    // be added before the store is made. Its adapter lies in a folder of the user's own, next to
    // an unrelated page.
    settings->imported.append(agent);
    Store &s = makeStore();
    TrainPane &shown = show(s);

    click(shown.setup().agentRow());
    settle();
    AgentPickDialog *chooser = sheet<AgentPickDialog>();
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->rows().size(), 2);
    click(*chooser->rows().at(1)->deleteControl());
    settle();
    DeleteConfirm *confirm = sheet<DeleteConfirm>();
    ASSERT_NE(confirm, nullptr);
    // Confirming is not enough: the studio refuses because the adapter's folder is outside the
    // training folder, and the refusal arrives as an error.
    click(confirm->deleteButton());
    ASSERT_TRUE(spinUntil([&s] { return s.training().studio().error().has_value(); }));
    settle();
    EXPECT_EQ(shown.shownOutcome(),
              u"Агента «Сайт» нельзя удалить: его папка лежит не в папке обучения HALVETOR."_s);
    // The refusal must be complete. Neither the user's files nor the entry in the library may be
    // touched, or the agent would be half deleted.
    EXPECT_TRUE(QFileInfo(outside + u"/index.html"_s).isFile());
    EXPECT_EQ(library->imported().size(), 1);
}

TEST_F(TrainPaneTest, theBasePickerSetsTheBase)
{
    Store &s = makeStore();
    TrainPane &shown = show(s);
    click(shown.setup().baseRow());
    settle();
    BasePickDialog *chooser = sheet<BasePickDialog>();
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->rows().size(), 1);
    EXPECT_TRUE(chooser->rows().at(0)->deletable());
    // Only the start and the end of the detail line are fixed, because what stands between them is
    // not pinned by this test.
    EXPECT_TRUE(chooser->rows().at(0)->detail().startsWith(u"Coder 3B · на диске"_s))
        << chooser->rows().at(0)->detail().toStdString();
    // This machine runs no MLX: the base does not fit here, whatever its memory and disk say.
    EXPECT_TRUE(chooser->rows().at(0)->detail().endsWith(u" · не подойдёт"_s))
        << chooser->rows().at(0)->detail().toStdString();
    // A base marked as unsuitable can still be chosen: the mark informs the user but does not
    // block the row. Choosing sets the studio's base and closes the picker.
    click(chooser->rows().at(0)->main());
    settle();
    EXPECT_EQ(s.training().studio().baseId(), u"base-coder-3b"_s);
    EXPECT_EQ(shown.setup().baseRow().text(), u"Qwen Coder 3B"_s);
    EXPECT_EQ(shown.setup().baseRow().note(), u"на диске"_s);
    EXPECT_EQ(sheet<BasePickDialog>(), nullptr);
}

} // namespace
} // namespace hv
