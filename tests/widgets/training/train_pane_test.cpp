#include "widgets/training/train_pane.h"

#include "base/catalog.h"
#include "library/model_library.h"
#include "state/store_fixture.h"
#include "training/agent_folder.h"
#include "training/train_run_fixture.h"
#include "training/train_studio.h"
#include "widgets/controls/fill_button.h"
#include "widgets/training/agent_pick_dialog.h"
#include "widgets/training/agent_row.h"
#include "widgets/training/base_pick_dialog.h"
#include "widgets/training/base_row.h"
#include "widgets/training/box_field.h"
#include "widgets/training/delete_confirm.h"
#include "widgets/training/disk_pick_row.h"
#include "widgets/training/picker_row.h"
#include "widgets/training/train_layout.h"
#include "widgets/training/train_pick_texts.h"
#include "widgets/training/train_pickers.h"
#include "widgets/training/train_setup_pane.h"
#include "widgets/training/train_studio_pane.h"
#include "workbench/animation_clock.h"
#include "workbench/palette.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;
using test::spinUntil;
using test::TempProject;
using Fake = test::TrainRunFixture;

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
    for (const Case &c : {Case{400, 220}, Case{1000, 340}, Case{600, 252}, Case{100, 100}}) {
        SCOPED_TRACE(c.height);
        const TrainBodyLayout stacked = TrainBodyLayout::of({500, c.height});
        EXPECT_EQ(stacked.setup.height(), c.setupHeight);
        EXPECT_EQ(stacked.studio.bottom(), c.height - 1);
        EXPECT_GE(stacked.studio.height(), 0);
    }
}

TEST(TrainPaneTexts, trainButtonAndPickerRows)
{
    EXPECT_EQ(TrainPane::trainButtonLabel(false, u"Скачиваю «X»…"_s), u"Обучить"_s);
    EXPECT_EQ(TrainPane::trainButtonLabel(true, u"Скачиваю «X» · 40%"_s), u"Скачиваю"_s);
    EXPECT_EQ(TrainPane::trainButtonLabel(true, std::nullopt), u"Обучение"_s);

    TrainAgent agent;
    agent.name = u"Кафе"_s;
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
    for (int i = 0; i < 12; ++i) {
        longCue += u"Напиши полный файл index.html проекта «кофейня» "_s;
        longAnswer += u"Папки: css, img\nФайлы: index.html, css/style.css, app.py\n"_s;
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
        // Blank texts still keep one line each, and a tiny width never collapses the tile.
        {240, QString(), QString(), oneAndOne},
        {10, longCue, longAnswer, twoAndTwo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.user.left(12).toStdString() << " / "
                                        << c.assistant.left(12).toStdString());
        EXPECT_EQ(ExampleTile::heightFor(c.width, c.user, c.assistant), c.height);
    }

    ExampleTile tile;
    tile.setExample(0, TrainExample{u"1"_s, longCue, folders, {}});
    EXPECT_EQ(tile.heightForWidth(379), twoAndTwo);
    EXPECT_EQ(tile.heightForWidth(1000), twoAndOne);
}

TEST(PickerRowLook, itsChevronPointsDown)
{
    PickerRow row;
    row.setText(u"Кофейня"_s);
    row.resize(240, PickerRow::rowHeight);
    const QImage image = row.grab().toImage();
    // The chevron's 9 x 9 box sits at the right inset, centred in height; look a little around it.
    const QRect around(240 - PickerRow::insetX - 9 - 2, (PickerRow::rowHeight - 9) / 2 - 2, 13, 13);
    const QColor fill = image.pixelColor(around.left() - 4, PickerRow::rowHeight / 2);
    QRect ink;
    for (int y = around.top(); y <= around.bottom(); ++y) {
        for (int x = around.left(); x <= around.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int delta = std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green())
                              + std::abs(c.blue() - fill.blue());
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
    void SetUp() override
    {
        StoreFixture::SetUp();
        Palette::resetForTests();
        AnimationClock::resetForTests();
        AnimationClock::setManual(true);
        Fake::setMemory(16);
        base.id = u"base-coder-3b"_s;
        base.name = u"Qwen Coder 3B"_s;
        base.shortName = u"Coder 3B"_s;
        base.runtime = u"mlx"_s;
        base.filename = u"hub/base-coder-3b"_s;
        base.sizeBytes = 2'000'000'000;
        Fake::installBase(base.filename);
        const QString catalog = home.path() + u"/catalog.json"_s;
        test::writeFile(catalog, json::dump(Json::array({base.toJson()})));
        runTask(Catalog::loadFrom(catalog));
        Fake::installTrainer();
        tuneOptions = [this](Store::Options &options) { options.mlx = &mlx; };
    }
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

    TrainPane &show(Store &made, QSize size = {1000, 760})
    {
        EXPECT_TRUE(spinUntil([&made] { return made.trainStudio().loaded(); }));
        pane = std::make_unique<TrainPane>(made);
        pane->resize(size);
        pane->show();
        QApplication::processEvents();
        pane->refreshNow();
        return *pane;
    }

    void settle()
    {
        QApplication::processEvents();
        pane->refreshNow();
        QApplication::processEvents();
    }

    static void click(QWidget &widget)
    {
        ASSERT_TRUE(widget.isVisible()) << widget.objectName().toStdString();
        QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.rect().center());
    }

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
        input->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(input, &press);
    }

    // An agent folder of the training folder as a run leaves it.
    static void agentOnDisk(const QString &name, const QByteArray &trainJsonl)
    {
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
    test::MlxDouble mlx;
    std::unique_ptr<TrainPane> pane;
};

TEST_F(TrainPaneTest, foldsItsColumnsAt680Pixels)
{
    Store &s = makeStore();
    // The stage frame keeps its margin around the body on both sides.
    constexpr int frame = 2 * 8;
    TrainPane &shown = show(s, {679 + frame, 700});
    EXPECT_FALSE(shown.sideBySide());
    EXPECT_EQ(shown.setup().width(), shown.studio().width());
    EXPECT_LE(shown.setup().height(), TrainBodyLayout::stackedMax);

    shown.resize(680 + frame, 700);
    QApplication::processEvents();
    EXPECT_TRUE(shown.sideBySide());
    EXPECT_EQ(shown.setup().width(), TrainBodyLayout::setupWidth);
    EXPECT_GT(shown.studio().width(), 0);
}

TEST_F(TrainPaneTest, exampleTilesHoldTheirTextAndStandEightPixelsApartAtEveryWidth)
{
    Store &s = makeStore();
    TrainPane &shown = show(s, {1000, 760});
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
    // side-by-side layout. Widening again must shrink the tiles back.
    for (const int width : {696, 695, 520, 1000, 1400, 696}) {
        SCOPED_TRACE(width);
        shown.resize(width, 760);
        settle();
        const QList<ExampleTile *> tiles = shown.studio().tiles();
        ASSERT_EQ(tiles.size(), 3);
        for (qsizetype i = 0; i < tiles.size(); ++i) {
            const ExampleTile &tile = *tiles.at(i);
            EXPECT_EQ(tile.height(), tile.heightForWidth(tile.width())) << "tile " << i;
            if (i > 0) {
                EXPECT_EQ(tile.y() - tiles.at(i - 1)->geometry().bottom() - 1, StudioPane::tileGap)
                    << "gap before tile " << i;
            }
        }
    }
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
    ASSERT_EQ(document.blockCount(), 4);
    // 12 px at a line height of 1.45.
    constexpr double pitch = 17.4;
    for (int i = 1; i < document.blockCount(); ++i) {
        QTextCursor previous(document.findBlockByNumber(i - 1));
        QTextCursor next(document.findBlockByNumber(i));
        EXPECT_NEAR(journal->cursorRect(next).top() - journal->cursorRect(previous).top(), pitch, 1)
            << "line " << i;
    }
}

TEST_F(TrainPaneTest, showsTheStudioWithoutAProjectAndAnEmptyList)
{
    Store &s = makeStore();
    TrainPane &shown = show(s);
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
    EXPECT_EQ(s.trainStudio().userDraft(), u"лендинг кафе"_s);

    click(studio.addButton());
    ASSERT_TRUE(spinUntil([&s] { return s.trainStudio().examples().size() == 1; }));
    settle();
    EXPECT_EQ(studio.cueField().text(), QString());
    EXPECT_EQ(studio.answerField().text(), QString());
    EXPECT_EQ(studio.systemField().text(), u"Ты верстальщик"_s);
    ASSERT_EQ(studio.tiles().size(), 1);
    EXPECT_EQ(s.trainStudio().examples().at(0).system, u"Ты верстальщик"_s);
    EXPECT_TRUE(shown.trainButton().tapEnabled());

    // Typing again after the rebuild is the user's, not overwritten by the next refresh.
    type(studio.cueField(), u"ещё"_s);
    s.setTrainName(u"Кафе"_s);
    settle();
    EXPECT_EQ(studio.cueField().text(), u"ещё"_s);

    click(studio.addButton());
    ASSERT_TRUE(spinUntil([&s] { return s.trainStudio().error().has_value(); }));
    settle();
    EXPECT_EQ(shown.shownOutcome(), u"Нужны и запрос, и эталон ответа."_s);
}

TEST_F(TrainPaneTest, whileBusyEveryGatheringControlIsDisabled)
{
    const TempProject project{{u"index.html"_s, "<html><body>Кафе у моря и гор</body></html>"}};
    Store &s = openStore(project);
    TrainPane &shown = show(s);
    TrainStudioTest::setExamples(StoreTest::trainStudio(s),
                                 {TrainExample{u"1"_s, u"q"_s, u"a"_s, {}}});
    settle();
    EXPECT_FALSE(shown.setup().projectButton().isHidden());
    ASSERT_EQ(shown.studio().tiles().size(), 1);
    EXPECT_TRUE(shown.studio().tiles().at(0)->removeChip().tapEnabled());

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

    click(setup.agentRow());
    settle();
    EXPECT_EQ(sheet<AgentPickDialog>(), nullptr);
    click(studio.tiles().at(0)->removeChip());
    settle();
    EXPECT_EQ(s.trainStudio().examples().size(), 1);

    click(shown.stopLink());
    settle();
    EXPECT_FALSE(s.trainStudio().busy());
    EXPECT_EQ(shown.shownOutcome(), u"Обучение остановлено."_s);
    EXPECT_TRUE(setup.agentRow().tapEnabled());
}

TEST_F(TrainPaneTest, theTrainButtonRunsTheFakeTrainerIntoTheSelectedAgent)
{
    HostMachine::setProbe(std::make_shared<test::MlxHostProbe>());
    Store &s = makeStore();
    TrainPane &shown = show(s);
    type(shown.setup().nameField(), u"Cafe"_s);
    EXPECT_EQ(s.trainStudio().name(), u"Cafe"_s);
    type(shown.studio().cueField(), u"лендинг кафе"_s);
    type(shown.studio().answerField(), u"<html><body>эталон</body></html>"_s);
    click(shown.studio().addButton());
    ASSERT_TRUE(spinUntil([&s] { return s.trainStudio().examples().size() == 1; }));
    settle();

    click(shown.trainButton());
    EXPECT_TRUE(s.trainStudio().busy());
    ASSERT_TRUE(spinUntil([&s] { return !s.trainStudio().busy(); }));
    settle();
    EXPECT_EQ(s.trainStudio().error(), std::nullopt);
    EXPECT_EQ(Fake::trainerCalls().size(), 1);
    EXPECT_EQ(library->selectedId(), u"trained-cafe"_s);
    EXPECT_TRUE(shown.studio().journalShown());
    EXPECT_FALSE(shown.studio().journalText().isEmpty());
    EXPECT_EQ(shown.setup().baseRow().text(), u"Qwen Coder 3B"_s);
    EXPECT_EQ(shown.setup().agentRow().text(), u"Cafe"_s);
}

// The picker lists the agents of the store's last scan: an agent folder made on disk later shows
// only after a rescan, and the rows of agents still listed are the same widgets after it.
TEST_F(TrainPaneTest, theAgentPickerKeepsItsRowsAndReadsNoDiskOnRefresh)
{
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
    s.setTrainName(u"Новое имя"_s); // a notification that is no rescan
    settle();
    chooser->refreshNow();
    ASSERT_EQ(chooser->rows().size(), 2) << "a refresh looked at the disk";
    EXPECT_EQ(chooser->rows().at(1), cafe.data());

    s.rescanTrainAgents();
    settle();
    chooser->refreshNow();
    ASSERT_EQ(chooser->rows().size(), 3);
    EXPECT_EQ(chooser->rows().at(1)->name(), u"Бар"_s);
    ASSERT_TRUE(cafe) << "the row of a listed agent was built anew";
    EXPECT_EQ(chooser->rows().at(2), cafe.data());
    EXPECT_EQ(cafe->detail(), u"Qwen Coder 3B · адаптер на диске"_s);
    const QList<DiskPickRow *> laidOut = chooser->findChildren<DiskPickRow *>();
    EXPECT_EQ(laidOut.size(), 3) << "no row is left behind";
    QApplication::processEvents();
    EXPECT_LT(chooser->rows().at(1)->y(), cafe->y()) << "the rows stand in the store's order";
}

TEST_F(TrainPaneTest, anAgentIsLoadedBackThroughThePickerAndDeleted)
{
    agentOnDisk(
        u"Кафе"_s,
        R"({"messages":[{"role":"system","content":"S"},{"role":"user","content":"q1"},{"role":"assistant","content":"a1"}]})"
        "\n");
    Store &s = makeStore();
    TrainPane &shown = show(s);
    const TrainStudio &studio = s.trainStudio();

    click(shown.setup().agentRow());
    settle();
    AgentPickDialog *chooser = sheet<AgentPickDialog>();
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->rows().size(), 2);
    EXPECT_EQ(chooser->rows().at(0)->name(), u"Новый агент"_s);
    EXPECT_FALSE(chooser->rows().at(0)->deletable());
    EXPECT_EQ(chooser->rows().at(1)->detail(), u"Qwen Coder 3B · адаптер на диске"_s);
    click(chooser->rows().at(1)->main());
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
    chooser = sheet<AgentPickDialog>();
    ASSERT_NE(chooser, nullptr);
    click(*chooser->rows().at(1)->deleteControl());
    settle();
    DeleteConfirm *confirm = sheet<DeleteConfirm>();
    ASSERT_NE(confirm, nullptr);
    click(confirm->cancelButton());
    settle();
    EXPECT_EQ(TrainStudio::agentsOnDisk(*library).size(), 1);
    click(*chooser->rows().at(1)->deleteControl());
    settle();
    confirm = sheet<DeleteConfirm>();
    ASSERT_NE(confirm, nullptr);
    click(confirm->deleteButton());
    ASSERT_TRUE(spinUntil([&] { return TrainStudio::agentsOnDisk(*library).isEmpty(); }));
    ASSERT_TRUE(spinUntil([&studio] { return studio.name().isEmpty(); }));
    settle();
    EXPECT_FALSE(QFileInfo::exists(AgentFolder::forName(u"Кафе"_s).root));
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
    click(confirm->deleteButton());
    ASSERT_TRUE(spinUntil([&s] { return s.trainStudio().error().has_value(); }));
    settle();
    EXPECT_EQ(shown.shownOutcome(),
              u"Агента «Сайт» нельзя удалить: его папка лежит не в папке обучения HALVETOR."_s);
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
    EXPECT_TRUE(chooser->rows().at(0)->detail().startsWith(u"Coder 3B · на диске"_s))
        << chooser->rows().at(0)->detail().toStdString();
    // This machine runs no MLX: the base does not fit here, whatever its memory and disk say.
    EXPECT_TRUE(chooser->rows().at(0)->detail().endsWith(u" · не подойдёт"_s))
        << chooser->rows().at(0)->detail().toStdString();
    click(chooser->rows().at(0)->main());
    settle();
    EXPECT_EQ(s.trainStudio().baseId(), u"base-coder-3b"_s);
    EXPECT_EQ(shown.setup().baseRow().text(), u"Qwen Coder 3B"_s);
    EXPECT_EQ(shown.setup().baseRow().note(), u"на диске"_s);
    EXPECT_EQ(sheet<BasePickDialog>(), nullptr);
}

} // namespace
} // namespace hv
