/*
 * Turns a catalogue offer or a hub hit into the texts of one card, lays the card out by hand,
 * paints it and routes its taps to the callback it was given. Content is kept apart from state:
 * CardFace holds the texts and the licence, CardState holds busy, installed, progress and error,
 * and a setter given an equal value returns without repainting. The lower part is stacked upward
 * from the bottom edge (error, action row, licence, stats), the texts run downward from the top,
 * and the description takes the room left between. Painting and the two child links use the same
 * rectangles, so the links must be placed again whenever the size, the licence, the busy flag or
 * the error changes.
 */
#include "widgets/models/model_card.h"

#include "core/paths.h"
#include "core/text.h"
#include "library/model_library.h"
#include "widgets/controls/text_link.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/models/catalog_filters.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr int sectionGap = 8;
constexpr int statsGap = 16;
// Used by both _placeLinks and _paintActionRow, so the cancel link and the progress text start at
// the same height under the bar.
constexpr int barTextGap = 6;
constexpr double runningShare = 0.3; // the width of the running bar's piece
constexpr std::chrono::milliseconds runningCycle{1400};

TextStyle _engineStyle()
{
    return Type::meta().withWeight(600).withColor(Palette::copper());
}

TextStyle _titleStyle()
{
    return Type::row().withSize(15).withWeight(600).withColor(Palette::ivory()).withLineHeight(1.3);
}

TextStyle _descriptionStyle()
{
    return Type::caption().withLineHeight(1.4);
}

// The colour is a parameter so that the lines measured in _actionRow and _licenseLine and the
// lines painted later share one font and height.
TextStyle _smallStyle(const QColor &color)
{
    return Type::meta().withColor(color);
}

TextStyle _buttonStyle()
{
    return Type::caption().withWeight(600).withColor(Palette::onAccent());
}

// A description of nothing but spaces counts as missing and gets the placeholder too.
QString _descriptionOf(const QString &text)
{
    const QString description = trimmed(text);
    return description.isEmpty() ? u"Описание появится после карточки Hugging Face."_s
                                 : description;
}

} // namespace

// The subtitle is the part of the id before the first slash: "org/model" gives "org". An id
// without a slash is used whole, since left(-1) would not express that case clearly.
CardFace CardFace::fromHit(const HubHit &hit)
{
    CardFace face;
    const qsizetype slash = hit.id.indexOf(u'/');
    face.title = lastSegment(hit.id);
    face.subtitle = slash >= 0 ? hit.id.left(slash) : hit.id;
    face.description = hit.description;
    face.ramLabel = hit.ramLabel();
    face.diskLabel = hit.diskLabel();
    face.engineLabel = hit.formatLabel();
    face.license = HubLicense::of(hit.license, hit.id, hit.gated);
    face.recommended = false;
    return face;
}

namespace {

// The llama case leaves the switch and shares the final return, which also gives a value outside
// the enumerators a label. With no default case, compilers can still warn when a new engine is not
// handled here.
QString _engineLabel(EngineKind engine)
{
    switch (engine) {
    case EngineKind::mlx:
        return u"MLX"_s;
    case EngineKind::vedorud:
        return u"Vedorud"_s;
    case EngineKind::kovrin:
        return u"Kovrin"_s;
    case EngineKind::llama:
        break;
    }
    return u"GGUF"_s;
}

} // namespace

CardFace CardFace::fromOffer(const ModelOffer &offer)
{
    CardFace face;
    face.title = offer.listName();
    face.subtitle = offer.name;
    face.description = offer.blurb;
    face.ramLabel = offer.ram;
    const EngineKind engine = offer.engine();
    // Two engines report their disk need through ssdLabel, the rest through sizeLabel; both land
    // in the same field, so painting needs no knowledge of the engine.
    face.diskLabel = engine == EngineKind::vedorud || engine == EngineKind::kovrin
                         ? offer.ssdLabel()
                         : offer.sizeLabel();
    face.engineLabel = _engineLabel(engine);
    // An absent label and a blank one both become empty here, so the single isEmpty test below
    // covers them.
    const QString label = trimmed(offer.licenseLabel.value_or(QString()));
    // A card never asks to pay for what the licence filter lists as free (Apache 2.0, MIT).
    face.license.free = CatalogFilter::offerLicense(offer).free;
    face.license.label = label.isEmpty() ? u"бесплатно"_s : label;
    face.license.url = offer.licenseUrl;
    face.recommended = offer.recommended;
    return face;
}

// Ids the library has no entry for fall back to progress 0 and an empty error. A busy offer with
// progress 0 is then shown with the moving bar, not a filled one.
CardState CardState::of(const QString &offerId, bool installed, const ModelLibrary &library)
{
    CardState state;
    state.busy = library.isBusy(offerId);
    state.installed = installed;
    state.progress = library.progress().value(offerId, 0.0);
    state.error = library.errors().value(offerId);
    return state;
}

// Rounds to a whole percent: 0.426 becomes 42.6 and then "43%". Zero means the amount is not known
// yet, which matches the moving bar in _paintActionRow.
QString ModelCard::progressText(double progress)
{
    if (progress > 0) {
        return QString::number(std::lround(progress * 100)) + u'%';
    }
    return u"Загрузка…"_s;
}

// `act` must hold a callable, because the taps invoke it without testing it. The links are
// children of the card, so Qt deletes them with it.
ModelCard::ModelCard(std::function<void(Action)> act, QWidget *parent)
    : Pressable(parent)
    , _act(std::move(act))
    , _cancel(new TextLink(u"Отмена"_s,
                           &Type::meta,
                           Tint::of(Tint::Role::mist),
                           Tint::of(Tint::Role::ivory),
                           this))
    , _pay(new TextLink(
          u"оплатить"_s,
          [] { return Type::meta().withWeight(500); },
          Tint::of(Tint::Role::copper),
          Tint::of(Tint::Role::ivory),
          this))
    , _fade(this)
    , _running(runningCycle, Animation::easeInOut())
{
    setObjectName(u"ModelCard"_s);
    _cancel->setObjectName(u"ModelCard.cancel"_s);
    _pay->setObjectName(u"ModelCard.license"_s);
    _cancel->setOnTap([this] { _act(Action::cancel); });
    // The address is read from _face at the moment of the tap, so this one handler serves whatever
    // face the card is given later.
    _pay->setOnTap([this] {
        if (_face.license.url) {
            HubLicense::open(trimmed(*_face.license.url));
        }
    });
    _cancel->hide();
    _pay->hide();
    setOnTap([this] { _tap(); });
    // The looks are numbered 0 at rest, 1 hovered, 2 pressed; stateChanged and the blends in
    // paintEvent rely on the same numbers.
    _fade.setState(0);
    _running.setFollowsMotionPreference(false);
    // A tick invalidates the action row alone, which lets paintEvent take its short path while the
    // bar moves.
    connect(&_running, &Animation::ticked, this, [this] { update(_actionRow().toAlignedRect()); });
}

// Clearing _hit matters when a card switches kind: otherwise going back to the same hit would look
// unchanged to setHit and keep the offer's face.
void ModelCard::setOffer(const ModelOffer &offer)
{
    if (_offer && *_offer == offer) {
        return;
    }
    _offer = offer;
    _hit.reset();
    _offerId = offer.id;
    _setFace(CardFace::fromOffer(offer));
}

// The mirror of setOffer. The card's offer id is derived from the hit's id and filename together,
// as a hit carries no offer id of its own.
void ModelCard::setHit(const HubHit &hit)
{
    if (_hit && *_hit == hit) {
        return;
    }
    _hit = hit;
    _offer.reset();
    _offerId = ModelLibrary::hubOfferId(hit.id, hit.filename);
    _setFace(CardFace::fromHit(hit));
}

// The counter rises before the comparison, so it counts faces built, including those that turn out
// equal and cause no repaint. The links are placed again because the licence decides whether the
// pay link shows.
void ModelCard::_setFace(CardFace face)
{
    ++_faceBuilds;
    if (face == _face) {
        return;
    }
    _face = std::move(face);
    _placeLinks();
    update();
}

void ModelCard::setState(const CardState &state)
{
    if (state == _state) {
        return;
    }
    // Must be computed before _state is overwritten. Busy shows or hides the cancel link, and an
    // error lifts the action row; a change of installed alters only what is drawn inside that row,
    // so it needs no new layout.
    const bool layoutChanged = state.busy != _state.busy || state.error != _state.error;
    _state = state;
    const bool running = _state.busy && _state.progress <= 0;
    // Starts only when the animation is idle: repeated busy updates without progress would
    // otherwise throw the bar back to its start each time.
    if (running && !_running.running()) {
        _running.start(0, 1, Animation::Repeat::pingPong);
    } else if (!running && _running.running()) {
        _running.stop();
    }
    if (layoutChanged) {
        _placeLinks();
        update();
    } else {
        // Progress: only the action row changes.
        update(_actionRow().toAlignedRect());
    }
}

// The whole card is the tap target. Installed is tested first, so an installed model can be
// selected even while busy; otherwise a busy card ignores the tap and leaves cancelling to its
// link. An error does not block a tap, so it serves as a retry.
void ModelCard::_tap()
{
    if (_state.installed) {
        _act(Action::select);
    } else if (!_state.busy) {
        _act(Action::download);
    }
}

// Pressed wins over hovered. The whole card is repainted because its fill and border depend on the
// look, not just the button.
void ModelCard::stateChanged()
{
    _fade.setState(down() ? 2 : hover() ? 1 : 0);
    update();
}

void ModelCard::resizeEvent(QResizeEvent *event)
{
    Pressable::resizeEvent(event);
    _placeLinks();
}

// The anchor of the lower stack. An error takes one small line plus lineGap at the bottom, and
// since the licence and stats are measured from this row, they move up with it and the description
// loses that room.
QRectF ModelCard::_actionRow() const
{
    double bottom = height() - inset;
    if (!_state.error.isEmpty()) {
        bottom -= _smallStyle(Palette::danger()).lineBox() + lineGap;
    }
    return QRectF(inset, bottom - actionHeight, width() - 2 * inset, actionHeight);
}

QRectF ModelCard::_licenseLine() const
{
    const double box = _smallStyle(Palette::copper()).lineBox();
    return QRectF(inset, _actionRow().top() - sectionGap - box, width() - 2 * inset, box);
}

// Empty while busy, when the bar replaces the button. The width is the label rounded up plus 24
// px, 12 on either side of the centred text: 51.3 px gives 52 + 24 = 76. The labels must match
// those drawn in _paintActionRow.
QRectF ModelCard::buttonRect() const
{
    if (_state.busy) {
        return {};
    }
    const QString label = _state.installed ? u"Выбрать"_s : u"Скачать"_s;
    const double w = std::ceil(_buttonStyle().advance(label)) + 24;
    const QRectF row = _actionRow();
    return QRectF(row.right() - w, row.top(), w, actionHeight);
}

// Reads _state and _face, so callers assign those first. Cancel goes at the right end under the
// bar; the pay link takes the start of the licence line.
void ModelCard::_placeLinks()
{
    const QRectF row = _actionRow();
    _cancel->setVisible(_state.busy);
    if (_state.busy) {
        const QSize size = _cancel->sizeHint();
        _cancel->setGeometry(int(row.right()) - size.width(),
                             int(row.top() + barHeight + barTextGap),
                             size.width(),
                             size.height());
    }
    // The optional is tested before it is dereferenced, and a blank address counts as none, so no
    // link appears that would lead nowhere.
    const bool payLink = !_face.license.free && _face.license.url
                         && !trimmed(*_face.license.url).isEmpty();
    _pay->setVisible(payLink);
    if (payLink) {
        const QRectF line = _licenseLine();
        const QSize size = _pay->sizeHint();
        _pay->setGeometry(int(line.left()), int(line.top()), size.width(), size.height());
    }
}

void ModelCard::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel keeps the 1 px border inside the widget: at a width of 340 the path runs from
    // 0.5 to 339.5 and the stroke covers 0 to 340.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    // Filled before the short path below, because the action row needs its old text and bar
    // covered before it is drawn again.
    painter.fillPath(shape, _fade.blend([](int look) {
        return look == 2 ? Palette::press() : look == 1 ? Palette::hover() : Palette::panelLift();
    }));
    // Progress repaints the action row alone: the texts above it are not laid out again.
    if (_actionRow().toAlignedRect().contains(event->rect())) {
        _paintActionRow(painter);
        return;
    }
    painter.setPen(
        QPen(_fade.blend([](int look) { return look > 0 ? Palette::copper() : Palette::line(); }),
             1));
    painter.drawPath(shape);

    const double left = inset;
    const double textWidth = width() - 2 * inset;
    double y = inset;
    const TextStyle engine = _engineStyle();
    engine.drawLine(painter,
                    QRectF(left, y, textWidth, engine.lineBox()),
                    _face.engineLabel,
                    Qt::AlignLeft);
    if (_face.recommended) {
        engine.drawLine(painter,
                        QRectF(left, y, textWidth, engine.lineBox()),
                        u"реком."_s,
                        Qt::AlignRight);
    }
    y += engine.lineBox() + lineGap;
    const TextStyle title = _titleStyle();
    // y advances by the lines really produced, so a short title leaves more room for the
    // description.
    for (const QString &line : WrappedText::lines(_face.title, title, textWidth, titleLines)) {
        title.drawLine(painter, QRectF(left, y, textWidth, title.lineBox()), line, Qt::AlignLeft);
        y += title.lineBox();
    }
    const QString subtitle = trimmed(_face.subtitle);
    // Skips a subtitle that would only repeat the title, as for an offer whose list name and name
    // are the same.
    if (!subtitle.isEmpty() && subtitle != _face.title) {
        const TextStyle meta = Type::meta();
        meta.drawLine(painter, QRectF(left, y, textWidth, meta.lineBox()), subtitle, Qt::AlignLeft);
        y += meta.lineBox();
    }
    y += lineGap;

    const QRectF licence = _licenseLine();
    const TextStyle small = _smallStyle(Palette::mist());
    const double statsTop = licence.top() - lineGap - small.lineBox();
    const TextStyle description = _descriptionStyle();
    // Only whole lines are drawn: 70 px of room with 18.2 px lines gives 3.85, so 3. The room can
    // be negative when the title is long and an error lifts the stats, hence the clamp at 0.
    const int fits = int(std::floor((statsTop - sectionGap - y) / description.lineBox()));
    const int lines = std::clamp(fits, 0, descriptionLines);
    if (lines > 0) {
        for (const QString &line :
             WrappedText::lines(_descriptionOf(_face.description), description, textWidth, lines)) {
            description.drawLine(painter,
                                 QRectF(left, y, textWidth, description.lineBox()),
                                 line,
                                 Qt::AlignLeft);
            y += description.lineBox();
        }
    }

    const QString ram = u"RAM  "_s + _face.ramLabel;
    const QString disk = u"диск  "_s + _face.diskLabel;
    const double ramWidth = std::ceil(small.advance(ram));
    small.drawLine(painter, QRectF(left, statsTop, textWidth, small.lineBox()), ram, Qt::AlignLeft);
    small.drawLine(painter,
                   QRectF(left + ramWidth + statsGap,
                          statsTop,
                          textWidth - ramWidth - statsGap,
                          small.lineBox()),
                   disk,
                   Qt::AlignLeft);

    // Three cases share this line: a free licence shows the fixed word, a visible pay link draws
    // itself as a child widget so nothing is painted under it, and otherwise the licence's own
    // label is shown.
    if (_face.license.free) {
        _smallStyle(Palette::copper()).drawLine(painter, licence, u"бесплатно"_s, Qt::AlignLeft);
    } else if (!_pay->isVisible()) {
        _smallStyle(Palette::copper()).drawLine(painter, licence, _face.license.label, Qt::AlignLeft);
    }

    _paintActionRow(painter);
    if (!_state.error.isEmpty()) {
        // Drawn in the strip that _actionRow left free below itself, using the same line height.
        const TextStyle danger = _smallStyle(Palette::danger());
        danger.drawLine(painter,
                        QRectF(left,
                               height() - inset - danger.lineBox(),
                               textWidth,
                               danger.lineBox()),
                        _state.error,
                        Qt::AlignLeft);
    }
}

void ModelCard::_paintActionRow(QPainter &painter) const
{
    const TextStyle small = _smallStyle(Palette::mist());
    const QRectF row = _actionRow();
    if (_state.busy) {
        const QRectF track(row.left(), row.top(), row.width(), barHeight);
        QPainterPath trackShape;
        trackShape.addRoundedRect(track, barHeight / 2, barHeight / 2);
        painter.fillPath(trackShape, Palette::ink());
        QRectF filled = track;
        if (_state.progress > 0) {
            // The piece slides within the track: on 300 px it is 90 px wide, and its left edge
            // goes from 0 to 210 as the value goes from 0 to 1, then back.
            filled.setWidth(track.width() * std::clamp(_state.progress, 0.0, 1.0));
        } else {
            const double piece = track.width() * runningShare;
            filled = QRectF(track.left() + (track.width() - piece) * _running.value(),
                            track.top(),
                            piece,
                            barHeight);
        }
        QPainterPath bar;
        bar.addRoundedRect(filled, barHeight / 2, barHeight / 2);
        painter.fillPath(bar, Palette::copper());
        // Stops short of the cancel link, whose width was set by _placeLinks when the card became
        // busy.
        const QRectF text(row.left(),
                          row.top() + barHeight + barTextGap,
                          row.width() - _cancel->width() - sectionGap,
                          small.lineBox());
        small.drawLine(painter, text, progressText(_state.progress), Qt::AlignLeft);
    } else {
        const QRectF button = buttonRect();
        const QString status = _state.installed ? u"Уже справа"_s : u"Скачать в HALVETOR"_s;
        _smallStyle(_state.installed ? Palette::sage() : Palette::mute())
            .drawLine(painter,
                      QRectF(row.left(),
                             row.top(),
                             button.left() - row.left() - sectionGap,
                             row.height()),
                      status,
                      Qt::AlignLeft);
        QPainterPath fill;
        fill.addRoundedRect(button, 8, 8);
        painter.fillPath(fill, down() ? Palette::copperDeep() : Palette::copper());
        _buttonStyle().drawLine(painter,
                                button,
                                _state.installed ? u"Выбрать"_s : u"Скачать"_s,
                                Qt::AlignHCenter);
    }
}

} // namespace hv
