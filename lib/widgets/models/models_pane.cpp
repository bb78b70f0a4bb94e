/*
 * Builds the column of installed models once, in the constructor, and afterwards changes it only
 * through refresh(). That method collects one look per installed offer, deletes the rows whose
 * offer is gone, makes or reuses the others, and puts them into the layout again only when their
 * order changed. _rows finds a row by offer id and _order holds the sequence shown; rows() joins
 * the two. The rows' handlers carry an id and a guarded store pointer, so each tap is checked
 * against the library as it is then.
 */
#include "widgets/models/models_pane.h"

#include "core/detached.h"
#include "core/text.h"
#include "library/model_library.h"
#include "state/store.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/pane_fold_button.h"
#include "widgets/controls/pane_label.h"
#include "widgets/controls/state_fade.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/models/hub_catalog.h"
#include "widgets/models/offer_row.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Top margin shared by the server caption and the empty-list caption.
constexpr int modelsCaptionTop = 4;
constexpr int captionBottom = 8;

} // namespace

// "Каталог моделей" with the external-link glyph at the right: mist and mute at rest, ivory
// under the pointer.
class ModelsPane::CatalogLink final : public Pressable
{
public:
    CatalogLink()
        : _fade(this)
    {
        setObjectName(u"ModelsPane.catalog"_s);
        setFixedHeight(linkHeight);
        // 0 is rest and 1 is lit; the blend callbacks in paintEvent() get the same numbers.
        _fade.setState(0);
    }

protected:
    void stateChanged() override
    {
        _fade.setState(hover() ? 1 : 0);
        update();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(textInset, 0, -textInset, 0);
        // Text and glyph take their colours from one fade, so they light up in step although their
        // rest colours differ.
        const QColor text = _fade.blend(
            [](int lit) { return lit ? Palette::ivory() : Palette::mist(); });
        const QColor glyph = _fade.blend(
            [](int lit) { return lit ? Palette::ivory() : Palette::mute(); });
        QRectF label = box;
        // Ends the text 8 pixels before the glyph, so it gives up 20 pixels at a glyph size of 12.
        label.setRight(box.right() - linkGlyphSize - 8);
        Type::row()
            .withSize(linkTextSize)
            .withWeight(500)
            .withColor(text)
            .drawLine(painter, label, u"Каталог моделей"_s, Qt::AlignLeft);
        // A square against the right edge, centred in height: in a link 44 high it spans 16 to 28.
        const QRectF mark(box.right() - linkGlyphSize,
                          box.center().y() - linkGlyphSize / 2,
                          linkGlyphSize,
                          linkGlyphSize);
        externalLinkGlyph().draw(painter, mark, glyph);
    }

private:
    StateFade _fade;
};

QString ModelsPane::emptyText()
{
    return u"Скачайте модель в каталоге — она появится здесь."_s;
}

// Reads no state from the store: rows, title and the visibility of both captions are set by
// refresh(). The widgets are made without a parent and get one from the layouts they are added to.
ModelsPane::ModelsPane(Store &store, QWidget *parent)
    : StoreView(store, parent)
    , _label(new PaneLabel(u"Модели"_s,
                           new PaneFoldButton(PaneSide::right,
                                              u"Скрыть модели"_s,
                                              [&store] { store.toggleModels(); }),
                           shareGlyph(Tint::of(Tint::Role::mist))))
    , _remote(new WrappedText(QString(), &Type::caption))
    , _scroll(new QScrollArea)
    , _list(nullptr)
    , _empty(new WrappedText(emptyText(), &Type::caption))
    , _catalogLink(new CatalogLink)
{
    setObjectName(u"ModelsPane"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_label);

    // The caption sits in a box of its own so that refresh() can hide the text together with its
    // margins, through parentWidget().
    auto *remoteBox = new QWidget;
    auto *remoteLine = new QVBoxLayout(remoteBox);
    remoteLine->setContentsMargins(textInset, modelsCaptionTop, textInset, captionBottom);
    remoteLine->addWidget(_remote);
    _remote->setObjectName(u"ModelsPane.remote"_s);
    remoteBox->setObjectName(u"ModelsPane.remoteBox"_s);
    column->addWidget(remoteBox);

    auto *content = new QWidget;
    content->setObjectName(u"ModelsPane.list"_s);
    _list = new QVBoxLayout(content);
    _list->setContentsMargins(listInset, 0, listInset, listInset);
    _list->setSpacing(rowGap);
    auto *emptyBox = new QWidget;
    auto *emptyLine = new QVBoxLayout(emptyBox);
    // The list already insets by 8, so another 16 - 8 = 8 brings this caption to the same left
    // edge as the server caption.
    emptyLine->setContentsMargins(textInset - listInset, modelsCaptionTop, textInset - listInset, 0);
    emptyLine->addWidget(_empty);
    _empty->setObjectName(u"ModelsPane.empty"_s);
    // The empty caption stays at index 0 and the stretch stays last; refresh() counts on both when
    // it inserts rows from index 1.
    _list->addWidget(emptyBox);
    _list->addStretch(1);
    _scroll->setWidget(content);
    // Makes the content follow the viewport's width, which the rows need to wrap their text.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget(), which turns the content's background filling on.
    content->setAutoFillBackground(false);
    // The list takes all spare height, which keeps the hairline and the catalogue link at the
    // bottom.
    column->addWidget(_scroll, 1);

    column->addWidget(new Hairline(false));
    column->addWidget(_catalogLink);
    _catalogLink->setOnTap([this] { openCatalog(); });
    scheduleRefresh();
}

// Skips an id whose row no longer exists, so the result can be shorter than _order.
QList<OfferRow *> ModelsPane::rows() const
{
    QList<OfferRow *> shown;
    for (const QString &id : _order) {
        if (OfferRow *found = row(id)) {
            shown.append(found);
        }
    }
    return shown;
}

// Null both for an unknown id and for a row whose widget was destroyed. A lookup with find() adds
// no entry to the map.
OfferRow *ModelsPane::row(const QString &offerId) const
{
    const auto found = _rows.find(offerId);
    return found == _rows.end() ? nullptr : found->second.data();
}

void ModelsPane::openCatalog()
{
    // The pointer clears itself when the dialog is destroyed, so a tap is ignored while the
    // catalogue exists and opens a new one afterwards.
    if (_catalog) {
        return;
    }
    Store &owner = store();
    // The dialog's callback may run after the store has gone; it then does nothing.
    QPointer<Store> alive(&owner);
    _catalog = HubCatalog::open(this, owner, [alive] {
        if (alive) {
            runDetached(alive->importModels(), u"Importing models failed:"_s);
        }
    });
}

void ModelsPane::refresh()
{
    Store &store = this->store();
    const ModelLibrary &library = store.library();
    const bool remote = store.remoteMode();
    _label->setTitle(remote ? u"Сервер"_s : u"Модели"_s);
    _remote->parentWidget()->setVisible(remote);
    if (remote) {
        _remote->setText(
            store.remoteReady()
                ? u"Ответы идут на сервер. Каталог ниже — только для локального режима."_s
                : u"Адрес сервера задаётся в настройках"_s);
    }

    QStringList order;
    std::map<QString, OfferRowLook> looks;
    const std::optional<QString> &selectedId = library.selectedId();
    for (const ModelOffer &offer : library.libraryOffers()) {
        // The first offer with an id wins: installed offers a, b, a give the order a, b with a's
        // look from its first entry. Being busy earns no row unless the offer also passes
        // isInstalled().
        if (!library.isInstalled(offer) || looks.count(offer.id) > 0) {
            continue;
        }
        OfferRowLook look;
        look.name = offer.listName();
        look.blurb = trimmed(offer.blurb);
        look.installed = true;
        look.selected = selectedId && *selectedId == offer.id;
        look.busy = library.isBusy(offer.id);
        look.removing = library.isRemoving(offer.id);
        look.recommended = offer.recommended;
        // A missing entry reads as zero progress, zero bytes and an empty error, and an empty
        // error gives the row no error line.
        look.progress = library.progress().value(offer.id, 0.0);
        look.bytesDone = library.bytesDone().value(offer.id, 0);
        look.error = library.errors().value(offer.id);
        order.append(offer.id);
        looks.emplace(offer.id, std::move(look));
    }

    // Drops entries whose offer left the list or whose widget is already gone; deleting null does
    // nothing, and a deleted row leaves its layout by itself.
    for (auto it = _rows.begin(); it != _rows.end();) {
        if (!looks.count(it->first) || !it->second) {
            delete it->second.data();
            it = _rows.erase(it);
        } else {
            ++it;
        }
    }
    QPointer<Store> owner(&store);
    // An action finds its offer anew: the row keeps nothing of the library's.
    const auto offerOf = [owner](const QString &id) -> std::optional<ModelOffer> {
        // Returning nothing for a dead store also lets the select and delete handlers use owner
        // without a test of their own.
        if (!owner) {
            return std::nullopt;
        }
        const ModelLibrary &now = owner->library();
        for (const ModelOffer &offer : now.libraryOffers()) {
            if (offer.id == id && now.isInstalled(offer)) {
                return offer;
            }
        }
        return std::nullopt;
    };
    for (const QString &id : order) {
        // Adds an empty pointer for a new id, which the next test fills. A known row is kept, and
        // its hover and fade with it.
        QPointer<OfferRow> &row = _rows[id];
        if (!row) {
            row = new OfferRow(
                [offerOf, owner, id] {
                    if (const std::optional<ModelOffer> offer = offerOf(id)) {
                        owner->selectModel(*offer);
                    }
                },
                [owner, id] {
                    if (owner) {
                        owner->cancelModelDownload(id);
                    }
                },
                [offerOf, owner, id] {
                    if (const std::optional<ModelOffer> offer = offerOf(id)) {
                        runDetached(owner->deleteModel(*offer), u"Deleting a model failed:"_s);
                    }
                });
            row->setObjectName(u"OfferRow."_s + id);
        }
        // Called for each row on each refresh; the row returns early when its look is the same.
        row->setLook(looks.at(id));
    }
    if (order != _order) {
        // All rows come out first, leaving the caption and the stretch, so that the indices below
        // are exact: two rows go to 1 and 2, and the stretch ends at 3.
        for (const QString &id : order) {
            _list->removeWidget(_rows.at(id));
        }
        // After the empty caption, before the stretch.
        for (qsizetype i = 0; i < order.size(); ++i) {
            _list->insertWidget(int(i) + 1, _rows.at(order[i]));
        }
        _order = order;
    }
    _empty->parentWidget()->setVisible(order.isEmpty());
}

} // namespace hv
