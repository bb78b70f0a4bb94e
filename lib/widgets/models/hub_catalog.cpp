/*
 * Shows the model catalogue as an overlay that dims its parent and centres a panel with filters, a
 * search field and either a scrolling card grid or a message. The library holds the query, offers
 * and hits; the dialog keeps the tabs and one card per key. Library changes are gathered by a
 * timer into one refresh, which selects the entries, reuses or creates cards and rearranges the
 * grid when needed. Taps travel back by key to the store, and closing cuts the library off before
 * the deferred deletion.
 */
#include "widgets/models/hub_catalog.h"

#include "core/detached.h"
#include "core/text.h"
#include "library/model_library.h"
#include "state/store.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/field_shell.h"
#include "widgets/controls/text_link.h"
#include "widgets/controls/tone_follower.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/models/model_card.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr int linkInset = 6;
constexpr int searchHeight = 36;
constexpr int searchInset = 12;

} // namespace

// The dialog becomes a child of the window, not of `context`, so it can cover the whole window. It
// deletes itself after closing, so a caller must not keep the plain pointer beyond that.
HubCatalogDialog *HubCatalog::open(QWidget *context, Store &store, std::function<void()> onImport)
{
    runDetached(store.loadCatalog(), u"Loading the catalogue failed:"_s);
    return new HubCatalogDialog(context->window(), store, std::move(onImport));
}

int CatalogGrid::columnsFor(int width)
{
    // The fewest columns that keep every card at most its widest.
    const int usable = std::max(0, width);
    // One extra gap makes each column count as a card plus a gap. If the widest card were 300 and
    // the gap 10, a width of 610 would give 620 / 310 = 2 columns, and 620 would already give 3
    // columns of 200.
    return std::max(1, int(std::ceil(double(usable + gap) / double(ModelCard::maxWidth + gap))));
}

QRect CatalogGrid::cardRect(int index, int width)
{
    const int columns = columnsFor(width);
    // Kept fractional, with each edge rounded on its own, so errors do not add up and the last
    // card ends at the full width. At a width of 621 with 3 columns and a gap of 10, the cards are
    // 200, 201 and 200 wide.
    const double cardWidth = double(width - gap * (columns - 1)) / columns;
    const int column = index % columns;
    const int row = index / columns;
    const int left = int(std::round(column * (cardWidth + gap)));
    const int right = int(std::round(column * (cardWidth + gap) + cardWidth));
    return QRect(left, row * (ModelCard::cardHeight + gap), right - left, ModelCard::cardHeight);
}

int CatalogGrid::heightFor(int cards, int width, bool more)
{
    const int columns = columnsFor(width);
    // Division rounded up: 7 cards in 3 columns make 9 / 3 = 3 rows, and no cards make 2 / 3 = 0
    // rows, for which no gap may be subtracted.
    const int rows = (cards + columns - 1) / columns;
    const int grid = rows > 0 ? rows * ModelCard::cardHeight + (rows - 1) * gap : 0;
    return grid + (more ? moreHeight : 0);
}

CatalogGrid::CatalogGrid(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"HubCatalog.grid"_s);
}

// Takes the cards in display order, and a card's place in the list decides its cell. Cards left
// out are neither hidden nor deleted here; the dialog deletes them before calling.
void CatalogGrid::place(const QList<ModelCard *> &cards, bool more)
{
    _cards.clear();
    for (ModelCard *card : cards) {
        _cards.append(card);
    }
    _more = more;
    _layout();
    update();
}

void CatalogGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layout();
}

void CatalogGrid::_layout()
{
    const int w = width();
    for (qsizetype i = 0; i < _cards.size(); ++i) {
        // A null entry leaves its cell blank and still counts towards the height.
        if (ModelCard *card = _cards[i]) {
            card->setGeometry(cardRect(int(i), w));
            // A child created after its parent became visible stays hidden until it is shown
            // explicitly.
            card->show();
        }
    }
    // The scroll area resizes the grid to its viewport, so this minimum is what makes the grid
    // taller than the viewport and gives the bar a range. It is recomputed on resize, as the
    // number of columns may change.
    setMinimumHeight(heightFor(int(_cards.size()), w, _more));
}

void CatalogGrid::paintEvent(QPaintEvent *)
{
    if (!_more) {
        return;
    }
    QPainter painter(this);
    // Measured from the widget's bottom, where heightFor has added room for this line below the
    // last row.
    const QRectF line(0, height() - moreHeight, width(), moreHeight);
    Type::caption().drawLine(painter, line, u"Ещё модели…"_s, Qt::AlignHCenter);
}

HubCatalogDialog::HubCatalogDialog(QWidget *over, Store &store, std::function<void()> onImport)
    : QWidget(over)
    , _store(store)
    , _library(store.library())
    , _onImport(std::move(onImport))
    , _panel(new QWidget(this))
    , _import(new TextLink(u"Свой файл"_s, &Type::caption, Tint::of(Tint::Role::mist)))
    , _close(new TextLink(u"Закрыть"_s, &Type::caption, Tint::of(Tint::Role::mist)))
    , _caption(new WrappedText(QString(), &Type::caption))
    , _filters(new CatalogFilters([this](EngineTab tab) { setEngineTab(tab); },
                                  [this](LicenseTab tab) { setLicenseTab(tab); }))
    , _search(new QLineEdit)
    , _scroll(new QScrollArea)
    , _grid(new CatalogGrid)
    , _message(new WrappedText(QString(), &Type::caption))
{
    setObjectName(u"HubCatalog"_s);
    setFocusPolicy(Qt::StrongFocus);
    _panel->setObjectName(u"HubCatalog.panel"_s);
    auto *column = new QVBoxLayout(_panel);
    column->setContentsMargins(padding);
    column->setSpacing(rowGap);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new ElidedLabel(u"Каталог моделей"_s, &Type::title), 1);
    _import->setObjectName(u"HubCatalog.import"_s);
    _import->setInset(linkInset);
    _import->setOnTap([this] {
        // An empty std::function throws when called, hence the test. The tap itself does not close
        // the catalogue.
        if (_onImport) {
            _onImport();
        }
    });
    _close->setObjectName(u"HubCatalog.close"_s);
    _close->setInset(linkInset);
    _close->setOnTap([this] { close(); });
    header->addWidget(_import);
    header->addWidget(_close);
    column->addLayout(header);

    _caption->setObjectName(u"HubCatalog.caption"_s);
    column->addWidget(_caption);
    column->addWidget(_filters);

    _search->setObjectName(u"HubCatalog.search"_s);
    _search->setFrame(false);
    _search->setTextMargins(searchInset, 0, searchInset, 0);
    _search->setFixedHeight(searchHeight);
    _search->setAttribute(Qt::WA_MacShowFocusRect, false);
    ToneFollower::follow(_search, [search = _search] {
        QPalette colours;
        colours.setColor(QPalette::Base, Qt::transparent);
        colours.setColor(QPalette::Text, Palette::ivory());
        colours.setColor(QPalette::PlaceholderText, Palette::mute());
        colours.setColor(QPalette::Highlight, Palette::selection());
        colours.setColor(QPalette::HighlightedText, Palette::ivory());
        search->setPalette(colours);
    });
    _search->setFont(Type::row().font);
    _search->setText(_library.catalogQuery());
    // textEdited reports typing only, so filling in the stored query above does not send it back
    // to the store.
    connect(_search, &QLineEdit::textEdited, this, [this](const QString &text) {
        _store.setCatalogQuery(text);
    });
    column->addWidget(new FieldShell(_search));

    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    _scroll->setObjectName(u"HubCatalog.scroll"_s);
    _scroll->setWidget(_grid);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _grid->setAutoFillBackground(false);
    bodyColumn->addWidget(_scroll, 1);
    _message->setObjectName(u"HubCatalog.message"_s);
    _message->setAlignment(Qt::AlignHCenter);
    _messageBox = new QWidget;
    auto *messageColumn = new QVBoxLayout(_messageBox);
    messageColumn->setContentsMargins(0, 0, 0, 0);
    messageColumn->addStretch(1);
    messageColumn->addWidget(_message);
    messageColumn->addStretch(1);
    // The message box and the scroll area share the same space with equal stretch; _refresh keeps
    // just one of them visible.
    bodyColumn->addWidget(_messageBox, 1);
    column->addWidget(body, 1);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _onScroll(); });

    // A burst of library changes restarts this timer and ends in one refresh from the event loop.
    // The delay also keeps the refresh, which deletes cards, out of the call that changed the
    // library, which may be a card's own tap handler.
    _pending.setSingleShot(true);
    _pending.setInterval(0);
    connect(&_pending, &QTimer::timeout, this, [this] { _refresh(); });
    connect(&_library, &ModelLibrary::changed, this, [this] { _pending.start(); });

    // The event filter reports only later resizes of the parent, so the first size is taken by
    // hand.
    setGeometry(over->rect());
    over->installEventFilter(this);
    // Filled before it is shown, so the panel does not first appear empty.
    _refresh();
    raise();
    show();
    setFocus(Qt::PopupFocusReason);
}

QRect HubCatalogDialog::panel() const
{
    return _panel->geometry();
}

QString HubCatalogDialog::message() const
{
    return _message->text();
}

QString HubCatalogDialog::caption() const
{
    return _caption->text();
}

QList<ModelCard *> HubCatalogDialog::cards() const
{
    QList<ModelCard *> shown;
    for (const QString &key : _order) {
        if (ModelCard *found = card(key)) {
            shown.append(found);
        }
    }
    return shown;
}

ModelCard *HubCatalogDialog::card(const QString &key) const
{
    // Uses find because operator[] on the map would add an empty entry for an unknown key.
    const auto found = _cards.find(key);
    return found == _cards.end() ? nullptr : found->second.data();
}

void HubCatalogDialog::setEngineTab(EngineTab tab)
{
    if (tab == _engine) {
        return;
    }
    _engine = tab;
    // The refresh comes before the jump because it decides whether the grid is visible, which
    // _jumpTop tests. It also passes the new tab to the filter chips.
    _refresh();
    _jumpTop();
}

void HubCatalogDialog::setLicenseTab(LicenseTab tab)
{
    if (tab == _license) {
        return;
    }
    _license = tab;
    _refresh();
    _jumpTop();
}

void HubCatalogDialog::refreshNow()
{
    _pending.stop();
    _refresh();
}

void HubCatalogDialog::_refresh()
{
    // This run covers any change still waiting, so the queued refresh is dropped.
    _pending.stop();
    _filters->setTabs(_engine, _license);
    _caption->setText(CatalogFilter::caption(_engine));
    _search->setPlaceholderText(CatalogFilter::searchHint(_engine));

    // Fetched when the first hit asks and then reused, so a refresh reads the installed offers at
    // most once, and not at all without admitted hits. The callback holds a reference to this
    // local, so the listing must not leave the function.
    std::optional<QList<ModelOffer>> installed;
    const CatalogListing listing{
        .engine = _engine,
        .license = _license,
        .query = trimmed(_library.catalogQuery()),
        .offers = _library.libraryOffers(),
        .offerInstalled = [this](const ModelOffer &offer) { return _library.isInstalled(offer); },
        .hits = _library.hits(),
        .hitInstalled =
            [this, &installed](const HubHit &hit) {
                if (!installed) {
                    installed = _library.installedOffers();
                }
                return ModelLibrary::holdsHubWeights(*installed, hit);
            },
        .loading = _library.loading(),
        .loadingMore = _library.loadingMore(),
        .failure = _library.catalogMessage(),
    };
    // The entries point into `listing`, which therefore has to stay alive until the cards below
    // have been filled.
    const CatalogSelection selection = CatalogFilter::select(listing);
    const QString &message = selection.message;
    QSet<QString> keys;
    for (const CatalogEntry &entry : selection.entries) {
        keys.insert(entry.key);
    }

    // Cards stay for the keys still shown; the others go.
    for (auto it = _cards.begin(); it != _cards.end();) {
        // A card that was destroyed elsewhere leaves a null pointer; its entry goes too, and
        // deleting null does nothing.
        if (!keys.contains(it->first) || !it->second) {
            delete it->second.data();
            it = _cards.erase(it);
        } else {
            ++it;
        }
    }
    QStringList order;
    order.reserve(selection.entries.size());
    for (const CatalogEntry &entry : selection.entries) {
        // For a new key this inserts a null pointer, which the next test turns into a new card. A
        // known key keeps its card and only gets fresh content.
        QPointer<ModelCard> &card = _cards[entry.key];
        if (!card) {
            // The callback outlives this refresh and its entries, so it captures a copy of the
            // key.
            const QString key = entry.key;
            card = new ModelCard([this, key](ModelCard::Action action) { _act(key, int(action)); },
                                 _grid);
            card->setObjectName(u"ModelCard."_s + key);
        }
        // select sets exactly one of the two pointers, so an entry without an offer has a hit.
        if (entry.offer) {
            card->setOffer(*entry.offer);
        } else {
            card->setHit(*entry.hit);
        }
        // The state is looked up by the id the card reports, so the card must have its offer or
        // hit first.
        card->setState(CardState::of(card->offerId(), entry.installed, _library));
        order.append(entry.key);
    }
    // When only the content or state of cards changed, the grid is left as it is. `_order` must be
    // set before cards() is called, since that function reads it.
    if (order != _order || selection.more != _grid->showsMore()) {
        _order = order;
        _grid->place(cards(), selection.more);
    }

    _message->setText(message);
    // The style is replaced only when the flag flips, not on each refresh.
    if (selection.danger != _danger) {
        _danger = selection.danger;
        _message->setStyle(selection.danger ? WrappedText::Style(
                               [] { return Type::caption().withColor(Palette::danger()); })
                                            : WrappedText::Style(&Type::caption));
    }
    _messageBox->setVisible(!message.isEmpty());
    _scroll->setVisible(message.isEmpty());
}

// Finds the offer or hit again by key, because the library may have changed since the card was
// filled; if it is gone, a tap to select or download does nothing.
void HubCatalogDialog::_act(const QString &key, int action)
{
    const auto which = ModelCard::Action(action);
    if (key.startsWith(CatalogFilter::offerPrefix)) {
        const QString id = key.mid(CatalogFilter::offerPrefix.size());
        // Handled before the search, so a download can be cancelled even if its offer has left the
        // list.
        if (which == ModelCard::Action::cancel) {
            _store.cancelModelDownload(id);
            return;
        }
        for (const ModelOffer &offer : _library.libraryOffers()) {
            if (offer.id != id) {
                continue;
            }
            // Selecting closes the catalogue; the remaining action downloads the offer and leaves
            // it open.
            if (which == ModelCard::Action::select) {
                _store.selectModel(offer);
                close();
            } else {
                runDetached(_store.downloadModel(offer), u"A download failed:"_s);
            }
            return;
        }
        return;
    }
    const QString hitKey = key.mid(CatalogFilter::hitPrefix.size());
    for (const HubHit &hit : _library.hits()) {
        if (hit.key() != hitKey) {
            continue;
        }
        if (which == ModelCard::Action::cancel) {
            // The store knows a hub download by an id built from the repository and file name, not
            // by the hit's key.
            _store.cancelModelDownload(ModelLibrary::hubOfferId(hit.id, hit.filename));
            return;
        }
        // Copied first: the install outlives this loop over the library's list.
        const HubHit chosen = hit;
        // Selecting and downloading a hit both start the installation; selecting closes the
        // catalogue as well.
        runDetached(_store.installHubModel(chosen), u"Installing a hub model failed:"_s);
        if (which == ModelCard::Action::select) {
            close();
        }
        return;
    }
}

void HubCatalogDialog::_onScroll()
{
    if (!CatalogFilter::showsHub(_engine)) {
        return;
    }
    const QScrollBar *bar = _scroll->verticalScrollBar();
    // A maximum of 0 means there is nothing to scroll, so no page is requested. If pageAhead were
    // 400 and the maximum 2000, loading would begin at a value of 1600.
    if (bar->maximum() > 0 && bar->maximum() - bar->value() <= pageAhead) {
        runDetached(_store.loadCatalog(true), u"Loading the next catalogue page failed:"_s);
    }
}

void HubCatalogDialog::_jumpTop()
{
    // While a message replaces the grid there is no visible list to move.
    if (_scroll->isVisible()) {
        _scroll->verticalScrollBar()->setValue(0);
    }
}

// QWidget::close is not virtual, so a call through a QWidget pointer does not reach this function
// and skips the steps below.
void HubCatalogDialog::close()
{
    // A second call before the deferred deletion does nothing, so closed() is emitted once.
    if (_closed) {
        return;
    }
    _closed = true;
    // The object lives on until the event loop deletes it; stopping the timer and disconnecting
    // from the library keep a refresh from running in between.
    _pending.stop();
    disconnect(&_library, nullptr, this, nullptr);
    hide();
    // Deletion is deferred because this is often called from a handler of the dialog's own
    // children, such as the close link or a card, which must return first.
    deleteLater();
    Q_EMIT closed();
}

void HubCatalogDialog::_place()
{
    // The panel keeps the margin on both sides up to its largest size; in a window smaller than
    // the margins it shrinks to 0 instead of going negative.
    const int w = std::max(0, std::min(maxWidth, width() - 2 * margin));
    const int h = std::max(0, std::min(maxHeight, height() - 2 * margin));
    _panel->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void HubCatalogDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _place();
}

bool HubCatalogDialog::event(QEvent *event)
{
    // The window's chords sleep while the catalogue stands.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool HubCatalogDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The base class's answer is returned below, so the parent still handles its own resize after
    // the overlay has followed it.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void HubCatalogDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor backdrop = Palette::ink();
    backdrop.setAlphaF(float(backdropOpacity));
    painter.fillRect(rect(), backdrop);
    QPainterPath shape;
    // The half-pixel inset keeps the one-pixel border sharp, as whole coordinates would spread it
    // over two pixels.
    shape.addRoundedRect(QRectF(panel()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, Palette::panel());
    painter.setPen(QPen(Palette::lineStrong(), 1));
    painter.drawPath(shape);
}

void HubCatalogDialog::mousePressEvent(QMouseEvent *event)
{
    // Accepted wherever it lands, so a press does not pass through the overlay to the window
    // beneath; one outside the panel also closes the catalogue.
    event->accept();
    if (!panel().contains(event->position().toPoint())) {
        close();
    }
}

void HubCatalogDialog::keyPressEvent(QKeyEvent *event)
{
    // Also reached from a focused child that leaves the key unhandled, since Qt passes ignored key
    // presses up to the parent.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace hv
