/*
 * Builds the dialog stage as a column of head, body, composer and model line, and keeps it in step
 * with the store. DialogPane::refresh drives it: it syncs the head and the model line, picks the
 * thread or the empty body, and syncs the one it shows. Data flows one way, from the store through
 * the sync methods into labels and visibility. Taps go the other way, calling the store directly
 * or opening the menu, and the widgets change at a later sync. The composer is a StoreView of its
 * own, so refresh leaves it out.
 */
#include "widgets/dialog/dialog_pane.h"

#include "core/detached.h"
#include "project/workspace.h"
#include "state/store.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/halvetor_mark.h"
#include "widgets/controls/icon_chip.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/stage_frame.h"
#include "widgets/controls/state_fade.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/dialog/composer_bar.h"
#include "widgets/dialog/dialog_menu.h"
#include "widgets/dialog/dialog_thread.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

const QString headTitle = u"Диалог с персонажем"_s;
const QString hintSeparator = u" • "_s;
const QString clearLabel = u"Очистить"_s;

// Shared by the hint, the clear label and the measuring of that label's width, so the measured and
// the painted text use the same font.
TextStyle _hintStyle()
{
    return Type::meta().withSize(DialogHead::hintSize);
}

// The baseline that centres a line of `font` in `box`.
double _baseline(const QFont &font, const QRectF &box)
{
    const QFontMetricsF metrics(font);
    // Text reaches from baseline - ascent to baseline + descent, so its middle lies (ascent -
    // descent) / 2 above the baseline. In a box 44 high with ascent 12 and descent 4 the baseline
    // is 22 + 4 = 26, and the text fills 14 to 30, with equal space on both sides.
    return box.center().y() + (metrics.ascent() - metrics.descent()) / 2;
}

} // namespace

// ---- the head ----

// The title and, in a smaller style, the hint after it, sharing one baseline and one ellipsis.
class DialogHead::Title final : public QWidget
{
public:
    explicit Title(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"DialogHead.title"_s);
        // Together with the zero minimum width below, this lets the title take spare room and
        // shrink to nothing in a narrow pane; the painting then elides the text.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setHint(std::optional<QString> hint)
    {
        // sync passes the hint on every refresh, so an unchanged one must not cause a repaint.
        if (hint == _hint) {
            return;
        }
        _hint = std::move(hint);
        update();
    }
    [[nodiscard]] const std::optional<QString> &hint() const { return _hint; }

    [[nodiscard]] QSize minimumSizeHint() const override
    {
        // Rounded up so that a fractional line height does not lose its last pixel row.
        return {0, static_cast<int>(std::ceil(Type::title().lineBox()))};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const TextStyle title = Type::title();
        const TextStyle hint = _hintStyle();
        const QRectF box(rect());
        const double baseline = _baseline(title.font, box);
        const QFontMetricsF titleMetrics(title.font);
        const QString shownTitle = titleMetrics.elidedText(headTitle, Qt::ElideRight, box.width());
        painter.setFont(title.font);
        painter.setPen(title.color);
        painter.drawText(QPointF(0, baseline), shownTitle);
        // A shortened title has already used up the width, so the hint is left out instead of
        // following an ellipsis.
        if (!_hint || shownTitle != headTitle) {
            return;
        }
        const double left = titleMetrics.horizontalAdvance(headTitle);
        // The separator is elided together with the hint in the width the title leaves: in a box
        // of 300 with a title of 180, both share 120.
        const QString shownHint = QFontMetricsF(hint.font).elidedText(hintSeparator + *_hint,
                                                                      Qt::ElideRight,
                                                                      box.width() - left);
        painter.setFont(hint.font);
        painter.setPen(hint.color);
        painter.drawText(QPointF(left, baseline), shownHint);
    }

private:
    std::optional<QString> _hint;
};

// The bin and "Очистить"; it brightens under the pointer only while it can clear.
class DialogHead::ClearControl final : public Pressable
{
public:
    explicit ClearControl(QWidget *parent)
        : Pressable(parent)
        , _fade(this)
    {
        setObjectName(u"DialogHead.clear"_s);
        _fade.setState(0);
        const TextStyle style = _hintStyle();
        // The width is measured from the label and rounded up, with one spare pixel against
        // cutting its end: an advance of 57.4 gives 13 + 6 + 57.4 = 76.4, then 77, then 78. It is
        // fixed here once, so a change of label or style must go through the same constants.
        setFixedSize(static_cast<int>(
                         std::ceil(clearGlyphSize + clearGlyphGap + style.advance(clearLabel)))
                         + 1,
                     headHeight);
        setPainter([this](QPainter &painter, const QRectF &box, bool, bool) {
            const QColor color = _fade.blend(
                [](int lit) { return lit ? Palette::ivory() : Palette::mute(); });
            // The same sum as in the fixed size: glyph, gap, then the label in what remains, so
            // the two must change together.
            const QRectF glyphBox(box.left(),
                                  box.center().y() - clearGlyphSize / 2,
                                  clearGlyphSize,
                                  clearGlyphSize);
            trashGlyph().draw(painter, glyphBox, color);
            const double textLeft = glyphBox.right() + clearGlyphGap;
            _hintStyle().withColor(color).drawLine(painter,
                                                   QRectF(textLeft,
                                                          box.top(),
                                                          box.right() - textLeft,
                                                          box.height()),
                                                   clearLabel,
                                                   Qt::AlignLeft);
        });
    }

protected:
    void stateChanged() override
    {
        // Hover counts as lit only in combination with active(), so a control that cannot clear
        // stays in the muted colour under the pointer.
        _fade.setState(hover() && active() ? 1 : 0);
        update();
    }

private:
    StateFade _fade;
};

// The head keeps a plain reference to the store, so the store must outlive it.
DialogHead::DialogHead(Store &store, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _title(new Title(this))
    , _clear(new ClearControl(this))
    , _more(new IconChip(dotsGlyph(Tint::of(Tint::Role::mute)), this))
{
    setObjectName(u"DialogHead"_s);
    setFixedHeight(headHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(leftInset, 0, rightInset, 0);
    row->setSpacing(0);
    row->addWidget(new GlyphView(dialogGlyph(Tint::of(Tint::Role::mist)), this),
                   0,
                   Qt::AlignVCenter);
    row->addSpacing(glyphGap);
    // The stretch gives the title all leftover width and pushes the clear control and the chip to
    // the right edge.
    row->addWidget(_title, 1);
    row->addSpacing(controlsGap);
    row->addWidget(_clear, 0, Qt::AlignVCenter);
    row->addSpacing(controlsGap);
    row->addWidget(_more, 0, Qt::AlignVCenter);

    // Capturing the parameter by reference binds to the store itself, so the handler stays valid
    // after the constructor returns.
    _clear->setOnTap([&store] { store.clearDialog(); });
    _more->setObjectName(u"DialogHead.more"_s);
    _more->setToolTip(u"Ещё"_s);
    // window() is asked at the tap, because during construction the head may not yet sit in its
    // final window.
    _more->setOnTap([this, &store] { DialogMenu::openOver(window(), store); });
}

Pressable &DialogHead::clearControl() const
{
    return *_clear;
}

QString DialogHead::titleText(const std::optional<QString> &hint)
{
    // The full text without any eliding, whatever the painted title has room for. A hint that is
    // present but empty still brings the separator.
    return hint ? headTitle + hintSeparator + *hint : headTitle;
}

void DialogHead::sync()
{
    _title->setHint(_store.dialogFileHint());
    // Clearing is also possible without messages while a request runs; with no messages and no
    // request the control goes dead.
    _clear->setTapEnabled(!_store.messages().isEmpty() || _store.busy());
}

// ---- the meta line ----

DialogMeta::DialogMeta(Store &store, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _model(new ElidedLabel(QString(), &Type::meta))
    , _saved(new QWidget)
{
    setObjectName(u"DialogMeta"_s);
    auto *row = new QHBoxLayout(this);
    // The same side padding as the composer's, so the line starts and ends level with the
    // composer's content.
    row->setContentsMargins(ComposerBar::padding, 0, ComposerBar::padding, 0);
    row->setSpacing(0);
    row->addWidget(_model, 1);
    _saved->setObjectName(u"DialogMeta.saved"_s);
    auto *saved = new QHBoxLayout(_saved);
    saved->setContentsMargins(0, 0, 0, 0);
    saved->setSpacing(0);
    Glyph check = circleCheckGlyph(Tint::of(Tint::Role::sage));
    check.size = checkSize;
    saved->addWidget(new GlyphView(check), 0, Qt::AlignVCenter);
    saved->addSpacing(checkGap);
    auto *label = new ElidedLabel(u"Сохранено"_s, &Type::meta);
    // The fixed policy holds the label to its size hint, so in a narrow pane the model name gives
    // way first.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    saved->addWidget(label, 0, Qt::AlignVCenter);
    // Icon, gap and label sit in one widget, so sync can show or hide the mark with a single call.
    row->addWidget(_saved);
}

void DialogMeta::sync()
{
    _model->setText(u"Модель: "_s + _store.modelReadout());
    _saved->setVisible(_store.dialogPersisted());
}

// ---- the empty body ----

EmptyDialog::EmptyDialog(Store &store, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _title(new ElidedLabel(QString(),
                             [] {
                                 // Passed as a function, so the style, with its palette colour, is
                                 // made when the label calls it.
                                 TextStyle style = Type::title()
                                                       .withSize(titleSize)
                                                       .withWeight(titleWeight)
                                                       .withColor(Palette::ivory());
                                 // Absolute spacing is in pixels: each letter moves 0.2 px closer
                                 // to the one before, whatever the font size.
                                 style.font.setLetterSpacing(QFont::AbsoluteSpacing,
                                                             titleLetterSpacing);
                                 return style;
                             }))
    , _caption(new WrappedText(QString(),
                               [] {
                                   return Type::caption()
                                       .withSize(captionSize)
                                       .withLineHeight(captionLineHeight);
                               }))
    , _button(new IconChip)
    , _buttonSpace(new QWidget)
{
    setObjectName(u"EmptyDialog"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(DialogThread::sideInset, spaceAbove, DialogThread::sideInset, 24);
    column->setSpacing(0);
    column->addWidget(new HalvetorMark(markSide, false), 0, Qt::AlignHCenter);
    column->addSpacing(titleGap);
    _title->setObjectName(u"EmptyDialog.title"_s);
    _title->setAlignment(Qt::AlignHCenter);
    column->addWidget(_title);
    column->addSpacing(captionGap);
    _caption->setObjectName(u"EmptyDialog.caption"_s);
    _caption->setAlignment(Qt::AlignHCenter);
    _caption->setMaxWidth(captionMostWidth);
    column->addWidget(_caption);
    // The gap is a widget and not layout spacing, because it has to disappear along with the
    // button.
    _buttonSpace->setFixedHeight(buttonGap);
    column->addWidget(_buttonSpace);
    _button->setObjectName(u"EmptyDialog.button"_s);
    column->addWidget(_button, 0, Qt::AlignHCenter);
    // Takes the height left over, so the content stays at the top of a tall pane.
    column->addStretch(1);
}

void EmptyDialog::sync()
{
    _title->setText(_store.emptyTitle());
    _caption->setText(_store.emptyCaption());
    Offer offer = Offer::none;
    // The order decides: without a project folder the folder button wins, even if the backend is
    // missing too. With a folder, remote mode and no backend the settings are offered; with a
    // folder and no backend outside remote mode there is no button.
    if (!_store.workspace().root()) {
        offer = Offer::folder;
    } else if (!_store.hasBackend() && _store.remoteMode()) {
        offer = Offer::settings;
    }
    // Glyph, tooltip and handler are replaced only when the offer changes, not on every refresh.
    // _offer starts as none, which matches the new button without a handler.
    if (offer != _offer) {
        _offer = offer;
        // A local reference lets the handlers capture the store and not this widget.
        Store &store = _store;
        if (offer == Offer::folder) {
            _button->setGlyph(folderPlusGlyph());
            _button->setToolTip(u"Открыть папку"_s);
            _button->setOnTap(
                [&store] { runDetached(store.pickProject(), u"Opening a project failed:"_s); });
        } else if (offer == Offer::settings) {
            _button->setGlyph(gearGlyph(gearSize));
            _button->setToolTip(u"Настройки сервера"_s);
            _button->setOnTap([&store] { store.showSettings(); });
        } else {
            _button->setOnTap({});
        }
    }
    // Kept outside the change check: if the very first offer is none, the block above is skipped,
    // and the button and its gap must still be hidden.
    _button->setVisible(offer != Offer::none);
    _buttonSpace->setVisible(offer != Offer::none);
}

// ---- the pane ----

DialogPane::DialogPane(Store &store, QWidget *parent)
    : StoreView(store, parent)
    , _head(new DialogHead(store))
    , _thread(new DialogThread(store))
    , _emptyScroll(new QScrollArea)
    , _empty(new EmptyDialog(store))
    , _composer(new ComposerBar(store))
    , _meta(new DialogMeta(store))
{
    // The parts are created without a parent; the layouts, the scroll area and the frame adopt
    // them as they are added.
    setObjectName(u"DialogPane"_s);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_head);
    column->addWidget(new Hairline(false));

    _emptyScroll->setObjectName(u"DialogPane.empty"_s);
    _emptyScroll->setFrameShape(QFrame::NoFrame);
    _emptyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body follows the viewport's width, so the caption wraps to it, and the area scrolls
    // vertically when the pane is too low.
    _emptyScroll->setWidgetResizable(true);
    _emptyScroll->viewport()->setAutoFillBackground(false);
    _emptyScroll->setWidget(_empty);
    // Both bodies have stretch 1, but refresh shows one at a time, and a hidden widget takes no
    // room in the layout, so the visible one gets the whole height.
    column->addWidget(_emptyScroll, 1);
    column->addWidget(_thread, 1);

    auto *foot = new QVBoxLayout;
    foot->setContentsMargins(footInsetX, footInsetTop, footInsetX, footInsetBottom);
    foot->setSpacing(0);
    foot->addWidget(_composer);
    foot->addSpacing(metaGap);
    foot->addWidget(_meta);
    column->addLayout(foot);

    auto *frame = new StageFrame(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    // Asked for last, since refresh() uses the head, both bodies and the model line, which must
    // exist by then.
    refreshNow();
    scheduleRefresh();
}

void DialogPane::refresh()
{
    Store &store = this->store();
    _head->sync();
    const bool empty = store.dialogIsEmpty();
    _emptyScroll->setVisible(empty);
    _thread->setVisible(!empty);
    // The hidden body is not synced and may hold old content; it is brought up to date in the same
    // pass that shows it again.
    if (empty) {
        _empty->sync();
    } else {
        _thread->sync();
    }
    _meta->sync();
}

} // namespace hv
