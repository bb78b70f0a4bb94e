/*
 * Tests the pane that lists the models on disk, from the pure text and layout functions of its
 * rows up to a whole trip through the catalogue and back. Tests that need a model ready put its
 * file on disk and its offer in the settings, then build the store, then the pane on top of it.
 * Clicks go to the widgets, and their effect is read from the library, the settings and the look
 * of the rows. Downloads and removals finish later, so the tests poll for them and refresh the
 * pane or the catalogue by hand before they look.
 */
#include "widgets/models/models_pane.h"

#include "models_fixture.h"
#include "widgets/controls/pane_fold_button.h"
#include "widgets/controls/pane_label.h"
#include "widgets/controls/text_link.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/models/hub_catalog.h"
#include "widgets/models/model_card.h"
#include "widgets/models/offer_row.h"

#include <QFile>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::HttpReply;
using test::spinFor;
using test::spinUntil;

TEST(OfferRowText, sizesInDecimalUnitsAndTheBusyLine)
{
    // The unit is chosen from the byte count before rounding. 999'999'999 bytes is still under a
    // thousand million, so it stays in megabytes and rounds up to 1000 МБ, while one byte more
    // turns into 1,0 ГБ. Gigabytes carry one decimal after a comma.
    const std::pair<qint64, QString> sizes[] = {
        {0, u"0 МБ"_s},
        {734'000'000, u"734 МБ"_s},
        {999'999'999, u"1000 МБ"_s},
        {1'000'000'000, u"1,0 ГБ"_s},
        {1'500'000'000, u"1,5 ГБ"_s},
    };
    for (const auto &[bytes, text] : sizes) {
        EXPECT_EQ(OfferRow::sizeText(bytes), text) << bytes;
    }
    EXPECT_EQ(OfferRow::progressText(0.5, 0), u"Загрузка…"_s) << "no byte yet";
    // The share is rounded to the nearest whole percent, not cut: 0.996 gives 100% and 0.374 gives
    // 37%. A byte count of 0 wins over the share, so 0.5 above still shows the waiting word.
    EXPECT_EQ(OfferRow::progressText(0.996, 1'500'000'000), u"100%  ·  1,5 ГБ"_s);
    EXPECT_EQ(OfferRow::progressText(0.374, 734'000'000), u"37%  ·  734 МБ"_s);
}

TEST(OfferRowLayout, anErrorIsReadWholeOnUpToFourLines)
{
    OfferRowLook look;
    look.name = u"qwen2.5-coder-3b-q4_k_m"_s;
    look.installed = true;
    const int width = 250;
    OfferRowLook removing = look;
    removing.removing = true;
    // The state line of a removing row is one line high, which makes it the measure for the error
    // heights below, whatever font the test machine has.
    const double lineBox = OfferRow::layout(removing, width, false).stateLine.height();
    // The trailing space keeps the words apart when the sentence is repeated to make a longer
    // error.
    const QString reason = u"Не удалось удалить «qwen2.5-coder-3b-q4_k_m.gguf»: нет прав на запись "
                           u"в папку моделей. "_s;
    // The line count is given as a range, because where a text wraps depends on the font. A short
    // error must stay on one line, the sentence must wrap yet stay under the limit, and three of
    // them must be held at exactly the limit.
    struct Case
    {
        QString error;
        int fewest;
        int most;
    };
    for (const Case &c :
         {Case{u"Нет места."_s, 1, 1},
          Case{reason, 2, OfferRow::errorLines - 1},
          Case{reason + reason + reason, OfferRow::errorLines, OfferRow::errorLines}}) {
        SCOPED_TRACE(c.error.toStdString());
        look.error = c.error;
        const OfferRow::Geometry geometry = OfferRow::layout(look, width, false);
        EXPECT_GE(geometry.errorLines, c.fewest);
        EXPECT_LE(geometry.errorLines, c.most);
        EXPECT_DOUBLE_EQ(geometry.stateLine.height(), lineBox * geometry.errorLines);
        // The height is rounded up to a whole pixel: a bottom of 70.25 with its inset would give
        // 71, so no part of the last line is cut off.
        EXPECT_EQ(geometry.height,
                  int(std::ceil(geometry.stateLine.bottom() + OfferRow::bottomInset)))
            << "the row ends below the error's last line";
    }
}

class ModelsPaneTest : public test::ModelsFixture
{
protected:
    // A GGUF model on disk, among the imported offers.
    ModelOffer installed(const QString &id, const QString &blurb = {}, bool recommended = false)
    {
        ModelOffer offer;
        offer.id = id;
        offer.name = id;
        offer.blurb = blurb;
        offer.filename = id + u".gguf"_s;
        offer.origin = u"imported"_s;
        offer.recommended = recommended;
        // The file has to lie in the models folder under the offer's own filename, since an offer
        // whose file is missing is not listed.
        QFile weights(AppPaths::models() + u'/' + offer.filename);
        EXPECT_TRUE(weights.open(QIODevice::WriteOnly));
        weights.write(test::ggufBytes(4096));
        // The offer goes straight into the settings, and the tests do this before makeStore().
        settings->imported.append(offer);
        return offer;
    }

    // Needs makeStore() first, as it dereferences the store. The explicit refresh fills the rows
    // without waiting for a scheduled one, and the round of events delivers the pending layout, so
    // that positions and visibility can be read on return.
    ModelsPane &makePane()
    {
        QWidget &host = makeWindow();
        pane = new ModelsPane(*store, &host);
        pane->setGeometry(0, 0, 274, 800);
        pane->show();
        pane->refreshNow();
        QCoreApplication::processEvents();
        return *pane;
    }

    // The catalogue opened from the pane's link, once its one listed hit has its card; null when
    // it did not open or fill.
    HubCatalogDialog *openCatalogWithOneCard(ModelsPane &view)
    {
        click(view.catalogLink());
        HubCatalogDialog *catalog = view.catalog();
        // The listing comes over the loopback connection some time after the dialog opens, so each
        // turn refreshes the catalogue and counts its cards again. A null catalogue skips the
        // wait.
        const bool filled = catalog && spinUntil([&] {
                                catalog->refreshNow();
                                return catalog->cards().size() == 1;
                            });
        return filled ? catalog : nullptr;
    }

    // Gives queued work 20 ms of the event loop and then brings the rows up to date. Longer work,
    // such as a removal, needs spinUntil() around it or before it.
    void settle()
    {
        spinFor(20);
        pane->refreshNow();
    }

    // Names in the order the pane holds its rows, so a comparison checks the order too.
    [[nodiscard]] QStringList rowNames() const
    {
        QStringList names;
        for (const OfferRow *row : pane->rows()) {
            names.append(row->look().name);
        }
        return names;
    }

    // Owned by the fixture's window, its parent, and deleted with it in TearDown().
    ModelsPane *pane = nullptr;
};

TEST_F(ModelsPaneTest, withoutModelsOnlyTheTitleTheCaptionAndTheCatalogueLinkShow)
{
    makeStore();
    ModelsPane &view = makePane();
    EXPECT_EQ(view.label().title(), u"Модели"_s);
    EXPECT_TRUE(view.rows().isEmpty());
    EXPECT_TRUE(view.emptyCaption().isVisible());
    EXPECT_EQ(view.emptyCaption().text(), ModelsPane::emptyText());
    EXPECT_FALSE(view.remoteCaption().isVisible());
    EXPECT_TRUE(view.catalogLink().isVisible());

    // The fold button folds the column through the store.
    const bool open = store->modelsOpen();
    // The state is compared with the one read before the click, so the test does not depend on
    // which way the column starts.
    click(view.label().foldButton());
    EXPECT_NE(store->modelsOpen(), open);
}

TEST_F(ModelsPaneTest, remoteModeNamesTheServerAndSaysWhereTheAddressIsSet)
{
    const std::pair<QString, QString> cases[] = {
        {QString(), u"Адрес сервера задаётся в настройках"_s},
        {u"http://127.0.0.1:8080"_s,
         u"Ответы идут на сервер. Каталог ниже — только для локального режима."_s},
    };
    installed(u"local"_s);
    settings->inferenceMode = u"remote"_s;
    makeStore();
    ModelsPane &view = makePane();
    for (const auto &[address, caption] : cases) {
        // The address is changed behind the pane's back, so the caption follows only once the pane
        // is refreshed. The empty address comes first and asks for one to be set.
        settings->remoteUrl = address;
        view.refreshNow();
        EXPECT_EQ(view.label().title(), u"Сервер"_s);
        EXPECT_TRUE(view.remoteCaption().isVisible());
        EXPECT_EQ(view.remoteCaption().text(), caption) << address.toStdString();
    }
    // The models are still listed; a tap brings the answers back to this computer.
    ASSERT_EQ(rowNames(), QStringList{u"local"_s});
    // One tap does two things here: it leaves remote mode and selects the tapped model.
    click(*view.rows().first());
    EXPECT_EQ(settings->inferenceMode, u"local"_s);
    EXPECT_EQ(library->selectedId(), u"local"_s);
    settle();
    EXPECT_EQ(view.label().title(), u"Модели"_s);
    EXPECT_FALSE(view.remoteCaption().isVisible());
}

TEST_F(ModelsPaneTest, installedModelsAreListedAndATapSelectsOne)
{
    // The spaces around the blurb are there to be trimmed: the row must show it without them.
    installed(u"alpha"_s, u"  Быстрая.  "_s);
    installed(u"beta"_s, {}, true);
    // This offer is written out by hand because installed() would also create its file, and here
    // the file has to be missing.
    ModelOffer missing;
    missing.id = u"gone"_s;
    missing.name = u"gone"_s;
    missing.filename = u"gone.gguf"_s;
    missing.origin = u"imported"_s;
    settings->imported.append(missing);
    settings->selectedId = u"alpha"_s;
    makeStore();
    ModelsPane &view = makePane();

    EXPECT_EQ(rowNames(), (QStringList{u"alpha"_s, u"beta"_s}))
        << "a model not on disk is left out";
    EXPECT_FALSE(view.emptyCaption().isVisible());
    OfferRow *alpha = view.row(u"alpha"_s);
    OfferRow *beta = view.row(u"beta"_s);
    ASSERT_TRUE(alpha && beta);
    EXPECT_TRUE(alpha->look().selected);
    EXPECT_EQ(alpha->look().blurb, u"Быстрая."_s);
    EXPECT_TRUE(beta->look().recommended);
    EXPECT_FALSE(beta->look().selected);

    click(*beta);
    EXPECT_EQ(library->selectedId(), u"beta"_s);
    settle();
    EXPECT_EQ(view.row(u"beta"_s), beta) << "the row is kept, not made again";
    EXPECT_TRUE(beta->look().selected);
    EXPECT_FALSE(alpha->look().selected);
}

TEST_F(ModelsPaneTest, theDeleteLinkShowsUnderThePointerOnlyAndRemovesTheModel)
{
    installed(u"alpha"_s);
    installed(u"beta"_s);
    settings->selectedId = u"alpha"_s;
    makeStore();
    ModelsPane &view = makePane();
    OfferRow *beta = view.row(u"beta"_s);
    ASSERT_TRUE(beta);
    EXPECT_FALSE(beta->deleteLink().isVisible());
    enter(*beta);
    EXPECT_TRUE(beta->hover());
    EXPECT_TRUE(beta->deleteLink().isVisible());
    // The row's real height, with the pointer over it, is held against the layout computed for the
    // same look and width without the pointer.
    EXPECT_GT(beta->heightForWidth(beta->width()),
              OfferRow::layout(beta->look(), beta->width(), false).height)
        << "the link takes a line of its own";

    // An error takes the state line: no delete link then.
    ModelLibraryTest::setError(*library, u"beta"_s, u"Не удалось удалить файл с диска."_s);
    settle();
    enter(*beta);
    EXPECT_EQ(beta->look().error, u"Не удалось удалить файл с диска."_s);
    EXPECT_FALSE(beta->deleteLink().isVisible());

    // The error has to be cleared first, because the delete link stays hidden as long as the row
    // shows one.
    ModelLibraryTest::setError(*library, u"beta"_s, QString());
    library->rescan();
    settle();
    enter(*beta);
    ASSERT_TRUE(beta->deleteLink().isVisible());
    click(beta->deleteLink());
    // The file is removed in the background, so the disk and the list are checked only after the
    // library has stopped reporting the removal.
    EXPECT_TRUE(spinUntil([this] { return !library->isRemoving(u"beta"_s); }));
    settle();
    EXPECT_FALSE(QFile::exists(AppPaths::models() + u"/beta.gguf"_s));
    EXPECT_EQ(rowNames(), QStringList{u"alpha"_s}) << "an imported model leaves the list";
    EXPECT_EQ(library->selectedId(), u"alpha"_s);
}

TEST_F(ModelsPaneTest, aBusyOrRemovingRowIgnoresTaps)
{
    installed(u"alpha"_s);
    installed(u"beta"_s);
    settings->selectedId = u"alpha"_s;
    makeStore();
    ModelsPane &view = makePane();
    OfferRow *beta = view.row(u"beta"_s);
    ASSERT_TRUE(beta);
    OfferRowLook look = beta->look();
    for (const bool busy : {true, false}) {
        // The first turn makes the row busy and the second makes it removing, never both. The look
        // is set on the row itself, so no real download or removal has to run.
        look.busy = busy;
        look.removing = !busy;
        look.bytesDone = 0;
        beta->setLook(look);
        EXPECT_FALSE(beta->active());
        click(*beta);
        EXPECT_EQ(library->selectedId(), u"alpha"_s);
        EXPECT_EQ(beta->cancelLink().isVisible(), busy) << "Отмена only while busy";
    }
}

// The road a user takes: the catalogue from the pane, a download with its progress on the card,
// the model listed once it has arrived, then deleted from the pane.
TEST_F(ModelsPaneTest, aModelDownloadedInTheCatalogueIsListedAndDeletedFromThePane)
{
    list({{u"acme/Tiny-GGUF"_s, u"mit"_s}});
    // 40000 bytes in 20 pieces gives 2000 bytes every 40 ms, roughly 0.8 s in all, which leaves
    // the loop below time to catch the progress part way.
    serveRepo(u"acme/Tiny-GGUF"_s, {{u"tiny-Q4_K_M.gguf"_s, test::ggufBytes(40000)}}, 20, 40);
    makeStore();
    ModelsPane &view = makePane();
    HubCatalogDialog *catalog = openCatalogWithOneCard(view);
    ASSERT_TRUE(catalog);
    ModelCard *card = catalog->cards().first();
    EXPECT_EQ(card->face().title, u"Tiny-GGUF"_s);
    EXPECT_EQ(card->face().subtitle, u"acme"_s);
    click(*card, card->buttonRect().center().toPoint());

    const QString id = ModelLibrary::hubOfferId(u"acme/Tiny-GGUF"_s);
    QList<double> seen;
    QStringList texts;
    const bool done = spinUntil(
        [&] {
            catalog->refreshNow();
            if (card->state().busy && card->state().progress > 0) {
                seen.append(card->state().progress);
                texts.append(ModelCard::progressText(card->state().progress));
            }
            // Not being busy is not enough to stop on, since it could also hold before the
            // download begins. The imported offer shows that the model has arrived.
            return !library->isBusy(id) && !library->imported().isEmpty();
        },
        10000);
    ASSERT_TRUE(done);
    EXPECT_FALSE(seen.isEmpty()) << "the card followed the download";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(texts.isEmpty() || texts.first().endsWith(u'%'));
    EXPECT_EQ(catalog->card(u"hit:acme/Tiny-GGUF"_s), card) << "updated in place";
    // Progress changes the card's state only; its face was built once and must not be built again
    // for each step.
    EXPECT_EQ(card->faceBuilds(), 1);
    catalog->refreshNow();
    EXPECT_TRUE(card->state().installed);
    EXPECT_EQ(library->errors().value(id), QString());

    click(catalog->closeLink());
    // A closed dialog is deleted later, so each turn delivers the pending deletion and asks the
    // pane for its catalogue again.
    EXPECT_TRUE(spinUntil([&] { return gone(QPointer<HubCatalogDialog>(view.catalog())); }));
    settle();
    ASSERT_EQ(view.rows().size(), 1);
    OfferRow *row = view.rows().first();
    EXPECT_EQ(row->look().name, u"tiny-Q4_K_M"_s);
    EXPECT_TRUE(row->look().selected) << "the first model becomes the selection";

    enter(*row);
    ASSERT_TRUE(row->deleteLink().isVisible());
    click(row->deleteLink());
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return view.rows().isEmpty();
    }));
    // The repository's folder is its id with the slash turned into two underscores.
    EXPECT_FALSE(QFile::exists(AppPaths::models() + u"/hub/acme__Tiny-GGUF/tiny-Q4_K_M.gguf"_s));
    EXPECT_TRUE(view.emptyCaption().isVisible());
}

TEST_F(ModelsPaneTest, cancellingADownloadOnItsCardLeavesNoErrorAndNoFile)
{
    list({{u"acme/Slow-GGUF"_s, u"mit"_s}});
    // 80000 bytes in 40 pieces is 2000 bytes every 80 ms, over 3 s in all, so the cancel lands
    // well inside the download.
    serveRepo(u"acme/Slow-GGUF"_s, {{u"slow-Q4_K_M.gguf"_s, test::ggufBytes(80000)}}, 40, 80);
    makeStore();
    ModelsPane &view = makePane();
    HubCatalogDialog *catalog = openCatalogWithOneCard(view);
    ASSERT_TRUE(catalog);
    ModelCard *card = catalog->cards().first();
    click(*card);
    const QString id = ModelLibrary::hubOfferId(u"acme/Slow-GGUF"_s);
    // Waits until some bytes have come, so that the cancel has a partial download to clean up and
    // not merely a request.
    ASSERT_TRUE(spinUntil([&] {
        catalog->refreshNow();
        return card->state().busy && library->bytesDone().value(id) > 0;
    }));
    ASSERT_TRUE(card->cancelLink().isVisible());
    click(card->cancelLink());
    ASSERT_TRUE(spinUntil([&] { return !library->isBusy(id); }));
    catalog->refreshNow();
    EXPECT_FALSE(card->state().busy);
    EXPECT_EQ(card->state().error, QString());
    // A cancel is the user's own choice, so neither the card nor the library may record it as a
    // failure.
    EXPECT_TRUE(library->errors().isEmpty());
    EXPECT_FALSE(QFile::exists(AppPaths::models() + u"/hub/acme__Slow-GGUF/slow-Q4_K_M.gguf"_s));
    view.refreshNow();
    EXPECT_TRUE(view.rows().isEmpty());
}

} // namespace
} // namespace hv
