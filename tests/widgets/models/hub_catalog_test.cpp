/*
 * Checks the model catalogue at two levels: layout, filter and card-text functions run over tables
 * of inputs, and the dialog is driven by clicks and keys against listings and files that the
 * fixture supplies. The two levels meet in the entry keys, "offer:" plus an offer's id and "hit:"
 * plus a repository's id, which name the expected cards and their order. A dialog test prepares
 * settings, replies and files first, then calls makeStore(), then open(), and then waits for cards
 * before it looks at anything. Answers arrive through the event loop, so state is polled with a
 * refresh on each try instead of being read once.
 */
#include "widgets/models/hub_catalog.h"

#include "models_fixture.h"
#include "widgets/controls/text_link.h"
#include "widgets/models/model_card.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::HttpReply;
using test::spinFor;
using test::spinUntil;

// Builds an offer with a source, so it counts as downloadable; tests that need one without a
// source reset remoteURL. The name falls back to the id. Only the "llama" runtime adds an
// extension: id "ready" gives the file name ready.gguf, which the selection test relies on when it
// puts that file on disk. An empty licence leaves licenseLabel untouched.
ModelOffer _offer(const QString &id,
                  const QString &runtime,
                  const QString &licence = {},
                  const QString &name = {})
{
    ModelOffer offer;
    offer.id = id;
    offer.name = name.isEmpty() ? id : name;
    offer.runtime = runtime;
    offer.filename = id + (runtime == u"llama"_s ? u".gguf"_s : QString());
    offer.origin = u"imported"_s;
    offer.remoteURL = u"http://127.0.0.1:1/"_s + id;
    if (!licence.isEmpty()) {
        offer.licenseLabel = licence;
    }
    return offer;
}

// The id and the quant decide the format in these tests: an id ending in "-mlx" is MLX, a quant
// such as Q4_K_M makes a GGUF hit, and neither gives the HF label.
HubHit _hit(const QString &id, const QString &licence = u"mit"_s, const QString &quant = {})
{
    HubHit hit;
    hit.id = id;
    hit.license = licence;
    hit.quant = quant;
    return hit;
}

TEST(CatalogGridLayout, fitsAsManyColumnsAsKeepCardsAtMost340Wide)
{
    // The widths sit on both sides of each step. Two cards of 340 and a gap of 12 make 692, so 693
    // needs a third column. At 1036 three cards share 1012 pixels, which does not divide evenly,
    // so the edge check below also catches lost rounding pixels.
    const std::pair<int, int> widths[]
        = {{200, 1}, {340, 1}, {341, 2}, {692, 2}, {693, 3}, {1036, 3}};
    for (const auto &[width, columns] : widths) {
        EXPECT_EQ(CatalogGrid::columnsFor(width), columns) << width;
        // Index columns - 1 is the last card of the first row. QRect::right() is left + width - 1,
        // hence the comparison with width - 1.
        const QRect last = CatalogGrid::cardRect(columns - 1, width);
        EXPECT_LE(last.width(), ModelCard::maxWidth) << width;
        EXPECT_EQ(last.right(), width - 1) << "the last column ends at the edge, " << width;
    }
    // With three columns, index 3 wraps to the first place of the second row.
    EXPECT_EQ(CatalogGrid::cardRect(3, 1036).topLeft(),
              QPoint(0, ModelCard::cardHeight + CatalogGrid::gap));
    // Four cards in three columns take two rows, with one gap between them and none below. With no
    // cards, the line for more models is the whole height and no gap is added.
    EXPECT_EQ(CatalogGrid::heightFor(4, 1036, false), 2 * ModelCard::cardHeight + CatalogGrid::gap);
    EXPECT_EQ(CatalogGrid::heightFor(0, 1036, true), CatalogGrid::moreHeight);
}

TEST(CatalogFilterTests, engineQueryAndLicence)
{
    struct Case
    {
        EngineTab tab;
        QStringList offers; // runtimes admitted
        bool mlxHit;
        bool ggufHit;
        bool hfHit;
    };
    // The loop below collects admitted runtimes in this order, so each row must list its runtimes
    // in the same order. Comparing whole lists catches a runtime wrongly let in as well as one
    // left out.
    const QStringList runtimes{u"llama"_s, u"mlx"_s, u"vedorud"_s, u"kovrin"_s, u"other"_s};
    // A runtime without a tab of its own, "other", lands under GGUF. The Kovrin and Vedorud tabs
    // admit none of the three hits.
    const Case cases[] = {
        {EngineTab::all, runtimes, true, true, true},
        {EngineTab::kovrin, {u"kovrin"_s}, false, false, false},
        {EngineTab::gguf, {u"llama"_s, u"other"_s}, false, true, true},
        {EngineTab::mlx, {u"mlx"_s}, true, false, false},
        {EngineTab::vedorud, {u"vedorud"_s}, false, false, false},
    };
    const HubHit mlx = _hit(u"o/model-mlx"_s);
    const HubHit gguf = _hit(u"o/model"_s, u"mit"_s, u"Q4_K_M"_s);
    const HubHit hf = _hit(u"o/model-safetensors"_s);
    // Guards the sample itself: if this hit were labelled as anything but HF, the hfHit column
    // would no longer test the fallback to GGUF.
    ASSERT_EQ(hf.formatLabel(), u"HF"_s);
    for (const Case &each : cases) {
        QStringList admitted;
        for (const QString &runtime : runtimes) {
            if (CatalogFilter::offerOnEngine(each.tab, _offer(u"x"_s, runtime))) {
                admitted.append(runtime);
            }
        }
        EXPECT_EQ(admitted, each.offers) << CatalogFilter::chip(each.tab).toStdString();
        EXPECT_EQ(CatalogFilter::hitOnEngine(each.tab, mlx), each.mlxHit);
        EXPECT_EQ(CatalogFilter::hitOnEngine(each.tab, gguf), each.ggufHit);
        EXPECT_EQ(CatalogFilter::hitOnEngine(each.tab, hf), each.hfHit) << "HF counts as GGUF";
    }

    ModelOffer offer = _offer(u"Qwen-7B"_s, u"llama"_s);
    offer.shortName = u"Qwen"_s;
    offer.blurb = u"Быстрая модель"_s;
    offer.quant = u"Q4_K_M"_s;
    // An empty query admits everything, and case is ignored for Cyrillic as well as Latin. "7b
    // qwen" lies in no single field: it matches where "Qwen-7B" ends and the next field's "Qwen"
    // begins, so the fields are joined with a space before the search.
    EXPECT_TRUE(CatalogFilter::matchesQuery(offer, QString()));
    EXPECT_TRUE(CatalogFilter::matchesQuery(offer, u"быстрая"_s));
    EXPECT_TRUE(CatalogFilter::matchesQuery(offer, u"q4_k"_s));
    EXPECT_TRUE(CatalogFilter::matchesQuery(offer, u"7b qwen"_s)) << "across the joined fields";
    // The runtime is not searched, although this offer's runtime is "llama".
    EXPECT_FALSE(CatalogFilter::matchesQuery(offer, u"llama"_s));

    // A missing label counts as free, and spaces around a label do not matter. Free and paid are
    // exact opposites, so each offer passes one of those two tabs and also passes the tab for all.
    const std::pair<QString, bool> licences[]
        = {{QString(), true}, {u"  Бесплатно "_s, true}, {u"mit"_s, true}, {u"llama3"_s, false}};
    for (const auto &[label, free] : licences) {
        ModelOffer licensed = offer;
        licensed.licenseLabel = label;
        const HubLicense verdict = CatalogFilter::offerLicense(licensed);
        EXPECT_EQ(verdict.free, free) << label.toStdString();
        EXPECT_EQ(CatalogFilter::licenseOk(LicenseTab::all, verdict), true);
        EXPECT_EQ(CatalogFilter::licenseOk(LicenseTab::free, verdict), free);
        EXPECT_EQ(CatalogFilter::licenseOk(LicenseTab::paid, verdict), !free);
    }
}

TEST(CatalogFilterTests, selectsSortsAndDeduplicatesTheCardsOrSaysWhyThereAreNone)
{
    // Named Zeta, so it can come first only because it is recommended, not through the alphabet.
    ModelOffer recommended = _offer(u"r"_s, u"llama"_s, {}, u"Zeta"_s);
    recommended.recommended = true;
    // Named Aaa, so it would lead the plain offers if it were kept. It has no URL and is not
    // reported as installed, so it must be dropped.
    ModelOffer sourceless = _offer(u"nosrc"_s, u"llama"_s, {}, u"Aaa"_s);
    sourceless.remoteURL.reset();
    // Deliberately unsorted, with two offers sharing the id "b" to exercise the removal of
    // duplicates.
    const QList<ModelOffer> offers{
        _offer(u"b"_s, u"llama"_s, {}, u"beta"_s),
        _offer(u"a"_s, u"llama"_s, {}, u"Alpha"_s),
        recommended,
        _offer(u"m"_s, u"mlx"_s, {}, u"Mlx"_s),
        sourceless,
        _offer(u"b"_s, u"llama"_s, {}, u"Beta again"_s),
        _offer(u"p"_s, u"llama"_s, u"llama3"_s, u"Paid"_s),
    };
    const QList<HubHit> hits{
        _hit(u"o/model"_s, u"mit"_s, u"Q4_K_M"_s),
        _hit(u"o/model-mlx"_s),
        _hit(u"o/paid"_s, u"llama3"_s, u"Q8_0"_s),
        _hit(u"o/model"_s, u"mit"_s, u"Q4_K_M"_s),
    };
    // After the recommended offer, names sort without regard to case: Alpha, beta, Mlx, Paid. A
    // case-sensitive sort would put beta last. Hits follow the offers and keep the hub's order,
    // minus the repeated o/model.
    const QStringList allOffers{u"offer:r"_s, u"offer:a"_s, u"offer:b"_s, u"offer:m"_s, u"offer:p"_s};
    const QStringList allHits{u"hit:o/model"_s, u"hit:o/model-mlx"_s, u"hit:o/paid"_s};
    const QString failure = u"Hugging Face не ответил."_s;
    // The defaults describe a finished, unfiltered listing with both sources filled, so a row
    // names only what differs from that.
    struct Given
    {
        EngineTab engine = EngineTab::all;
        LicenseTab license = LicenseTab::all;
        QString query{};
        bool noOffers = false;
        bool noHits = false;
        bool loading = false;
        bool loadingMore = false;
        bool failed = false;
    };
    struct Shown
    {
        QStringList keys{};
        QString message{};
        bool danger = false;
        bool more = false;
    };
    struct Case
    {
        const char *name;
        Given given;
        Shown shown;
    };
    // Cards win over any message. Without cards, loading comes before failure, which is why the
    // row for the first page sets both and expects the reading text. Next comes the failure, the
    // only message marked as danger, and last an empty result, worded by whether there is a query.
    // Tabs without the hub ignore its loading and failure. The line for more models needs cards to
    // stand under.
    const Case cases[] = {
        {"everything", {}, {.keys = allOffers + allHits}},
        {"free GGUF",
         {.engine = EngineTab::gguf, .license = LicenseTab::free},
         {.keys = {u"offer:r"_s, u"offer:a"_s, u"offer:b"_s, u"hit:o/model"_s}}},
        {"paid", {.license = LicenseTab::paid}, {.keys = {u"offer:p"_s, u"hit:o/paid"_s}}},
        {"MLX",
         {.engine = EngineTab::mlx, .loadingMore = true},
         {.keys = {u"offer:m"_s, u"hit:o/model-mlx"_s}, .more = true}},
        // The search picks offers; the hub's hits are the hub's answer to it.
        {"a search", {.query = u"alp"_s}, {.keys = QStringList{u"offer:a"_s} + allHits}},
        {"a tab without the hub",
         {.engine = EngineTab::vedorud, .loading = true, .loadingMore = true, .failed = true},
         {.message = u"Нет моделей под эти фильтры."_s}},
        {"a search without the hub",
         {.engine = EngineTab::kovrin, .query = u"x"_s},
         {.message = u"Ничего не нашлось."_s}},
        {"the first page loads",
         {.query = u"none"_s, .noHits = true, .loading = true, .loadingMore = true, .failed = true},
         {.message = u"Читаю Hugging Face…"_s}},
        {"the first page failed",
         {.engine = EngineTab::gguf, .noOffers = true, .noHits = true, .failed = true},
         {.message = failure, .danger = true}},
        {"a failure with offers to show", {.noHits = true, .failed = true}, {.keys = allOffers}},
        {"loading with offers to show",
         {.noHits = true, .loading = true, .loadingMore = true},
         {.keys = allOffers, .more = true}},
        // Hits that the tabs leave out still count as a first page.
        {"a failure after hits",
         {.license = LicenseTab::paid, .query = u"none"_s, .failed = true},
         {.keys = {u"hit:o/paid"_s}}},
    };
    for (const Case &c : cases) {
        const Given &given = c.given;
        const CatalogListing listing{
            .engine = given.engine,
            .license = given.license,
            .query = given.query,
            .offers = given.noOffers ? QList<ModelOffer>() : offers,
            .offerInstalled = [](const ModelOffer &offer) { return offer.id == u"a"_s; },
            .hits = given.noHits ? QList<HubHit>() : hits,
            .hitInstalled = [](const HubHit &hit) { return hit.id == u"o/model"_s; },
            .loading = given.loading,
            .loadingMore = given.loadingMore,
            .failure = given.failed ? std::optional<QString>(failure) : std::nullopt,
        };
        const CatalogSelection selection = CatalogFilter::select(listing);
        QStringList keys;
        for (const CatalogEntry &entry : selection.entries) {
            keys.append(entry.key);
            // Installed state comes from the two callbacks alone, which single out offer "a" and
            // hit "o/model".
            EXPECT_EQ(entry.installed, entry.key == u"offer:a"_s || entry.key == u"hit:o/model"_s)
                << c.name << ' ' << entry.key.toStdString();
            // Comparing the two null checks for inequality demands that exactly one pointer is
            // set: an entry is an offer or a hit, never both or neither.
            EXPECT_NE(entry.offer == nullptr, entry.hit == nullptr) << c.name;
        }
        EXPECT_EQ(keys, c.shown.keys) << c.name;
        EXPECT_EQ(selection.message, c.shown.message) << c.name;
        EXPECT_EQ(selection.danger, c.shown.danger) << c.name;
        EXPECT_EQ(selection.more, c.shown.more) << c.name;
    }
    // The first of two offers with one id stands.
    const CatalogSelection first = CatalogFilter::select(
        {.offers = offers,
         .offerInstalled = [](const ModelOffer &) { return false; },
         .hitInstalled = [](const HubHit &) { return false; }});
    // Index 2 is the offer "b", after "r" and "a". Both duplicates have the key "offer:b", so the
    // key lists above cannot tell which one was kept; only the name can.
    ASSERT_GE(first.entries.size(), 3);
    EXPECT_EQ(first.entries[2].offer->name, u"beta"_s);
}

// An offer's card asks to pay exactly when the licence filter does not list it as free.
TEST(ModelCardText, anOffersLicenceLineFollowsTheFiltersVerdict)
{
    struct Case
    {
        QString label;
        QString url;
        bool free;
        bool payLink;
    };
    const QString apache = u"https://www.apache.org/licenses/LICENSE-2.0"_s;
    // The pay link needs both a licence that is not free and a URL to open. The last row has an
    // unrecognised licence, so it is not free, but with no URL the link stays hidden.
    const Case cases[] = {
        {QString(), QString(), true, false},
        {u"Бесплатно"_s, apache, true, false},
        {u"Apache 2.0"_s, apache, true, false},
        {u"MIT"_s, u"https://example.org/LICENSE"_s, true, false},
        {u"llama3"_s, u"https://example.org/terms"_s, false, true},
        {u"Своя лицензия"_s, QString(), false, false},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.label.toStdString());
        ModelOffer offer = _offer(u"m"_s, u"llama"_s, each.label);
        if (!each.url.isEmpty()) {
            offer.licenseUrl = each.url;
        }
        const CardFace face = CardFace::fromOffer(offer);
        // The card and the filter must agree, or a card listed under the free tab could still ask
        // for payment.
        EXPECT_EQ(face.license.free, CatalogFilter::offerLicense(offer).free);
        EXPECT_EQ(face.license.free, each.free);
        EXPECT_EQ(face.license.label, each.label.isEmpty() ? u"бесплатно"_s : each.label);

        ModelCard card([](ModelCard::Action) {});
        card.resize(ModelCard::maxWidth, ModelCard::cardHeight);
        card.setOffer(offer);
        // The card is never shown, so isVisible() would be false in every row. isVisibleTo() asks
        // whether the link would show if the card did.
        EXPECT_EQ(card.licenseLink().isVisibleTo(&card), each.payLink);
    }
}

TEST(ModelCardText, progressIsAWholePercentOrLoading)
{
    // 37.4 rounds down to 37 and 99.5 rounds up to 100. Zero progress gives the loading text, not
    // "0%".
    EXPECT_EQ(ModelCard::progressText(0.374), u"37%"_s);
    EXPECT_EQ(ModelCard::progressText(0.995), u"100%"_s) << "halves away from zero";
    EXPECT_EQ(ModelCard::progressText(0), u"Загрузка…"_s);
}

// Opens the dialog over the fixture's store and acts on it as a user would, through clicks on
// chips, cards and links.
class HubCatalogTest : public test::ModelsFixture
{
protected:
    // Call makeStore() first, because the store is dereferenced here. The import count starts
    // again with each dialog. The returned reference is good only while the dialog lives; after an
    // action that closes it, use the dialog pointer instead.
    HubCatalogDialog &open()
    {
        QWidget &host = makeWindow();
        imports = 0;
        dialog = HubCatalog::open(&host, *store, [this] { ++imports; });
        return *dialog;
    }

    // Lets the library's answers land, then refreshes.
    void settle(int ms = 30)
    {
        spinFor(ms);
        // Events handled during the wait may have destroyed the dialog, and the QPointer is null
        // by then.
        if (dialog) {
            dialog->refreshNow();
        }
    }

    // Counts offers and hits together and wants the exact number. Refreshing inside the condition
    // lets each try see what has just arrived. The dialog must stay open throughout, as there is
    // no null check here.
    bool waitForCards(int count)
    {
        return spinUntil([&] {
            dialog->refreshNow();
            return dialog->cards().size() == count;
        });
    }

    void clickEngine(EngineTab tab)
    {
        click(dialog->filters(), dialog->filters().chipRect(tab).center().toPoint());
    }
    void clickLicence(LicenseTab tab)
    {
        click(dialog->filters(), dialog->filters().chipRect(tab).center().toPoint());
    }

    // Becomes null when the dialog is destroyed, which is how the tests notice that it closed.
    QPointer<HubCatalogDialog> dialog;
    int imports = 0;
};

TEST_F(HubCatalogTest, filtersByEngineAndLicence)
{
    settings->imported = {_offer(u"free-gguf"_s, u"llama"_s),
                          _offer(u"paid-mlx"_s, u"mlx"_s, u"llama3"_s),
                          _offer(u"big-vedorud"_s, u"vedorud"_s),
                          _offer(u"kovrin-build"_s, u"kovrin"_s)};
    ModelOffer bare = _offer(u"bare"_s, u"llama"_s);
    bare.remoteURL.reset(); // neither installed nor downloadable: never shown
    settings->imported.append(bare);
    list({{u"acme/Free-GGUF"_s, u"apache-2.0"_s},
          {u"acme/Paid-MLX"_s, u"gemma"_s},
          {u"acme/Plain-safetensors"_s, u"mit"_s}});
    makeStore();
    HubCatalogDialog &view = open();
    // Four offers with a source and three hits; an eighth card would mean that the bare offer got
    // through.
    ASSERT_TRUE(waitForCards(7));
    EXPECT_EQ(view.caption(), CatalogFilter::caption(EngineTab::all));
    EXPECT_EQ(view.search().placeholderText(), u"Поиск на Hugging Face"_s);

    struct Case
    {
        EngineTab engine;
        LicenseTab licence;
        QStringList keys;
    };
    // All rows run in one dialog, each starting from the tabs the previous row left. The first row
    // needs no click, so it also checks that the dialog opens with both filters on all. Offers
    // without a licence count as free, and "gemma" counts as paid.
    const Case cases[] = {
        {EngineTab::all,
         LicenseTab::all,
         {u"offer:big-vedorud"_s,
          u"offer:free-gguf"_s,
          u"offer:kovrin-build"_s,
          u"offer:paid-mlx"_s,
          u"hit:acme/Free-GGUF"_s,
          u"hit:acme/Paid-MLX"_s,
          u"hit:acme/Plain-safetensors"_s}},
        {EngineTab::gguf,
         LicenseTab::all,
         {u"offer:free-gguf"_s, u"hit:acme/Free-GGUF"_s, u"hit:acme/Plain-safetensors"_s}},
        {EngineTab::gguf,
         LicenseTab::free,
         {u"offer:free-gguf"_s, u"hit:acme/Free-GGUF"_s, u"hit:acme/Plain-safetensors"_s}},
        {EngineTab::mlx, LicenseTab::paid, {u"offer:paid-mlx"_s, u"hit:acme/Paid-MLX"_s}},
        {EngineTab::mlx, LicenseTab::free, {}},
        {EngineTab::kovrin, LicenseTab::all, {u"offer:kovrin-build"_s}},
        {EngineTab::vedorud, LicenseTab::paid, {}},
        {EngineTab::all, LicenseTab::paid, {u"offer:paid-mlx"_s, u"hit:acme/Paid-MLX"_s}},
    };
    for (const Case &each : cases) {
        // A chip is clicked only when the tab has to change, so moving from the second row to the
        // third clicks the licence alone.
        if (each.engine != view.engineTab()) {
            clickEngine(each.engine);
        }
        if (each.licence != view.licenseTab()) {
            clickLicence(each.licence);
        }
        const QString label = CatalogFilter::chip(each.engine) + u" / "_s
                              + CatalogFilter::chip(each.licence);
        const std::string name = label.toStdString();
        EXPECT_EQ(view.engineTab(), each.engine) << name;
        EXPECT_EQ(view.licenseTab(), each.licence) << name;
        // Read straight after the click with no wait, so a tab change has to rebuild the cards at
        // once.
        EXPECT_EQ(view.cardKeys(), each.keys) << name;
        EXPECT_EQ(view.caption(), CatalogFilter::caption(each.engine)) << name;
        EXPECT_EQ(view.search().placeholderText(), CatalogFilter::searchHint(each.engine)) << name;
        if (each.keys.isEmpty()) {
            EXPECT_EQ(view.message(), u"Нет моделей под эти фильтры."_s) << name;
        } else {
            EXPECT_EQ(view.message(), QString()) << name;
        }
    }

    // A search filters the offers; the hub's hits are the hub's answer to it.
    clickEngine(EngineTab::kovrin);
    clickLicence(LicenseTab::paid);
    view.search().setFocus();
    QTest::keyClicks(&view.search(), u"zz"_s);
    settle();
    // The query reaches the library even on the Kovrin tab, which shows no hits. With a query
    // present, the empty message changes from the one about filters to the one about finding
    // nothing.
    EXPECT_EQ(library->catalogQuery(), u"zz"_s);
    EXPECT_EQ(view.message(), u"Ничего не нашлось."_s);
}

TEST_F(HubCatalogTest, aTabChangeScrollsBackToTheTopAndTheSameTabKeepsThePlace)
{
    QList<test::ListedRepo> repos;
    // Thirty cards make the grid taller than its view; without a scroll range neither check on the
    // position would mean anything.
    for (int i = 0; i < 30; ++i) {
        repos.append({u"acme/Model-"_s + QString::number(i) + u"-GGUF"_s, u"mit"_s});
    }
    list(repos);
    makeStore();
    HubCatalogDialog &view = open();
    ASSERT_TRUE(waitForCards(30));
    settle();
    QScrollBar *bar = view.scroll().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // A place away from the top, so that keeping it and returning to zero can be told apart.
    bar->setValue(bar->maximum() / 3);
    const int place = bar->value();
    clickEngine(EngineTab::all); // the tab already chosen
    EXPECT_EQ(bar->value(), place);
    clickEngine(EngineTab::gguf);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(HubCatalogTest, scrollingNearTheEndLoadsTheNextPage)
{
    QList<test::ListedRepo> first;
    for (int i = 0; i < 30; ++i) {
        first.append({u"acme/First-"_s + QString::number(i) + u"-GGUF"_s, u"mit"_s});
    }
    // The first listing leads on to a further page, which the next call serves under the cursor
    // "next".
    list(first, {}, true);
    list({{u"acme/Second-GGUF"_s, u"mit"_s}}, "next");
    makeStore();
    HubCatalogDialog &view = open();
    ASSERT_TRUE(waitForCards(30));
    settle();
    EXPECT_EQ(requestsFor("/api/models?cursor=next"), 0) << "nothing before the user scrolls";

    // On the Kovrin tab nothing pages.
    clickEngine(EngineTab::kovrin);
    // The empty grid leaves the scroll bar at its end, yet that must not count as reaching the end
    // of the list. The request count checked after the return to the other tab covers this visit
    // too.
    EXPECT_TRUE(view.cardKeys().isEmpty());
    clickEngine(EngineTab::all);
    settle();
    QScrollBar *bar = view.scroll().verticalScrollBar();
    ASSERT_GT(bar->maximum(), HubCatalogDialog::pageAhead);
    // Stops 50 pixels short of the trigger point. The trigger includes its own limit: a value of
    // exactly maximum - pageAhead, set further down, starts the load.
    bar->setValue(bar->maximum() - HubCatalogDialog::pageAhead - 50);
    settle();
    EXPECT_EQ(requestsFor("/api/models?cursor=next"), 0) << "still far from the end";
    bar->setValue(bar->maximum() - HubCatalogDialog::pageAhead);
    // setValue() signals the change directly, so the load has begun before any event is processed.
    // The refresh that follows runs before the reply can be handled and therefore catches the line
    // for more models.
    EXPECT_TRUE(library->loadingMore());
    view.refreshNow();
    EXPECT_TRUE(view.grid().showsMore()) << "Ещё модели… under the grid";
    ASSERT_TRUE(waitForCards(31));
    EXPECT_EQ(view.cardKeys().last(), u"hit:acme/Second-GGUF"_s);
    EXPECT_FALSE(view.grid().showsMore());
    // Exactly one request, although the refreshes repeated while the page was on its way.
    EXPECT_EQ(requestsFor("/api/models?cursor=next"), 1);
}

TEST_F(HubCatalogTest, aShortGridNeverAsksForANextPage)
{
    // A next page exists, but one card cannot fill the view. The bar's range is then zero and its
    // position is already the end, so a test of position alone would fetch page after page without
    // any scrolling.
    list({{u"acme/Only-GGUF"_s, u"mit"_s}}, {}, true);
    makeStore();
    HubCatalogDialog &view = open();
    ASSERT_TRUE(waitForCards(1));
    // A longer wait than usual, to give an unwanted request time to show up in the count.
    settle(100);
    EXPECT_EQ(view.scroll().verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(requestsFor("/api/models?cursor=next"), 0);
}

TEST_F(HubCatalogTest, listingStatesShowInsteadOfTheGrid)
{
    HttpReply slow = HttpReply::json("[]");
    // Holding the body back for 400 ms keeps the library loading well past the 30 ms of settle(),
    // so the reading message can be observed.
    slow.chunks = {{"[]", 400}};
    pages[""] = slow;
    makeStore();
    HubCatalogDialog &view = open();
    settle();
    EXPECT_EQ(view.message(), u"Читаю Hugging Face…"_s);
    EXPECT_FALSE(view.scroll().isVisible());
    ASSERT_TRUE(spinUntil([&] {
        view.refreshNow();
        return !library->loading();
    }));
    EXPECT_EQ(view.message(), u"Ничего не нашлось."_s) << "the library's own message";

    // Replaces the first page while the dialog is open; the request caused by typing receives this
    // error.
    pages[""] = HttpReply::text(500, "down");
    view.search().setFocus();
    QTest::keyClicks(&view.search(), u"x"_s); // one character reloads at once
    ASSERT_TRUE(spinUntil([&] {
        view.refreshNow();
        // The message is an optional that is dereferenced below, so the wait also requires it to
        // be set.
        return !library->loading() && library->catalogMessage();
    }));
    EXPECT_EQ(view.message(), *library->catalogMessage());
    EXPECT_FALSE(view.message().isEmpty());

    // An offer that passes shows instead of the message.
    const QString file = home.path() + u"/x-model.gguf"_s; // the search text is "x"
    test::writeFile(file, test::ggufBytes(4096));
    // The hub's failure still stands at this point. The imported offer matches the query "x", and
    // a card that can be shown takes precedence over the error.
    test::runTask(library->importFiles({file}));
    settle();
    EXPECT_EQ(view.message(), QString());
    EXPECT_EQ(view.cardKeys(), QStringList{u"offer:imported-x-model"_s});
}

TEST_F(HubCatalogTest, selectingAnInstalledModelClosesAndDownloadKeepsTheDialogOpen)
{
    // It has no source, so only the file written below makes it count as installed and earns it a
    // card. The file's name must match the one _offer() derives from the id.
    ModelOffer installed = _offer(u"ready"_s, u"llama"_s);
    installed.remoteURL.reset();
    test::writeFile(AppPaths::models() + u"/ready.gguf"_s, test::ggufBytes(4096));
    ModelOffer other = _offer(u"other"_s, u"llama"_s);
    other.remoteURL = hub.server.url(u"/files/other.gguf"_s);
    // The download has to fail quickly, so that the error line on the card can be checked.
    routes["/files/other.gguf"] = HttpReply::text(404, "no");
    settings->imported = {installed, other};
    makeStore();
    HubCatalogDialog &view = open();
    ASSERT_TRUE(waitForCards(2));

    // «Свой файл» runs the import with the dialog still open.
    click(view.importLink());
    EXPECT_EQ(imports, 1);
    EXPECT_TRUE(dialog);

    ModelCard *failing = view.card(u"offer:other"_s);
    ASSERT_TRUE(failing);
    // This card pointer is read again after the refresh, so the dialog must keep the same widget
    // for a key and not build a new one.
    click(*failing, failing->buttonRect().center().toPoint());
    EXPECT_TRUE(dialog) << "a download keeps the dialog";
    ASSERT_TRUE(spinUntil([&] { return !library->isBusy(u"other"_s); }));
    settle();
    EXPECT_FALSE(failing->state().error.isEmpty()) << "the failure is the card's error line";

    ModelCard *ready = view.card(u"offer:ready"_s);
    ASSERT_TRUE(ready);
    EXPECT_TRUE(ready->state().installed);
    click(*ready, ready->buttonRect().center().toPoint());
    EXPECT_EQ(library->selectedId(), u"ready"_s);
    // Destruction happens through the event loop, so it is polled. The view and its cards must not
    // be touched from here on.
    EXPECT_TRUE(spinUntil([&] { return gone(dialog); }));
}

TEST_F(HubCatalogTest, aClickOnTheBackdropCloses)
{
    makeStore();
    HubCatalogDialog &view = open();
    settle();
    // A copy of the rectangle, so the second point can be worked out without relying on the dialog
    // after a click.
    const QRect panel = view.panel();
    click(view, panel.topLeft() + QPoint(30, 30));
    EXPECT_TRUE(dialog) << "a click inside the panel keeps it";
    // Halfway between the dialog's corner and the panel's corner, which is on the backdrop as long
    // as the panel leaves a margin there.
    click(view, QPoint(panel.left() / 2, panel.top() / 2));
    EXPECT_TRUE(spinUntil([&] { return gone(dialog); }));
}

TEST_F(HubCatalogTest, aHubRepositoryInstallsFromItsCard)
{
    const QByteArray config = R"({"model_type":"llama"})";
    list({{u"acme/Tiny-MLX"_s, u"mit"_s}});
    serveRepo(u"acme/Tiny-MLX"_s,
              {{u"config.json"_s, config}, {u"model.safetensors"_s, QByteArray(30000, 'w')}},
              6,
              20);
    makeStore();
    HubCatalogDialog &view = open();
    ASSERT_TRUE(waitForCards(1));
    ModelCard *card = view.cards().first();
    EXPECT_EQ(card->face().engineLabel, u"MLX"_s);
    EXPECT_FALSE(card->state().installed);
    click(*card);
    // The id under which the repository becomes an offer. Progress, errors and the selection are
    // all looked up by it, not by the repository's name.
    const QString id = ModelLibrary::hubOfferId(u"acme/Tiny-MLX"_s);
    // Waits for busy first; otherwise the next wait could succeed before the install had even
    // started.
    ASSERT_TRUE(spinUntil([&] { return library->isBusy(id); }));
    ASSERT_TRUE(spinUntil([&] { return !library->isBusy(id); }));
    settle();
    // value() gives an empty string for an absent id, so this means that no error was recorded.
    EXPECT_EQ(library->errors().value(id), QString());
    EXPECT_TRUE(card->state().installed);
    // The slash between owner and repository becomes two underscores, so each repository has a
    // single folder under hub.
    EXPECT_TRUE(QFile::exists(AppPaths::models() + u"/hub/acme__Tiny-MLX/model.safetensors"_s));
    // Installing from the hub also selects the model, but unlike choosing an installed one it
    // leaves the dialog open.
    EXPECT_EQ(library->selectedId(), id);
    // The installed offer is one of the library's now: its card shows beside the hit's.
    EXPECT_TRUE(view.card(u"offer:"_s + id));
}

} // namespace
} // namespace hv
