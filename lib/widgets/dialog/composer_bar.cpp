/*
 * Lets the user write a message, attach images and send it, with the Store holding the state.
 * Typing goes from ComposerEdit through ComposerField::_textChanged into the store's draft;
 * refresh brings the store's state back into the widgets, and ComposerField::sync writes the draft
 * into the edit when the two differ. The _syncing flag keeps that write from returning to the
 * store as typing. The field's height follows its text up to a line limit, and the send button
 * doubles as the stop button while the store is busy.
 */
#include "widgets/dialog/composer_bar.h"

#include "core/detached.h"
#include "state/store.h"
#include "widgets/controls/chord.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/rounded_box.h"
#include "widgets/controls/state_fade.h"
#include "widgets/controls/tone_follower.h"
#include "widgets/dialog/pending_shot.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

const QString hintEmpty = u"Напишите сообщение…"_s;
const QString hintImages = u"Что сделать с этим экраном"_s;
constexpr double planeSize = 16;
constexpr double stopSize = 12;
// The field's width before its layout gives it one.
constexpr int fieldHintWidth = 240;

double _lineBox()
{
    // The font's own spacing, since that is what QTextEdit lays its lines out by; _textLines
    // divides the document's height by it.
    return QFontMetricsF(Type::reading().font).lineSpacing();
}

} // namespace

// ---- the edit ----

ComposerEdit::ComposerEdit(Keys keys, QWidget *parent)
    : QTextEdit(parent)
    , _keys(std::move(keys))
{
    setObjectName(u"ComposerField.edit"_s);
    // Pasted text loses its formatting, in keeping with a draft that is plain text.
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // A margin would add to the document's height and upset the line count taken from it.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

void ComposerEdit::keyPressEvent(QKeyEvent *event)
{
    // Repeats of a held key go straight to the editor, so holding Enter or Escape sends or stops
    // once at most.
    if (event->isAutoRepeat()) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    // `busy` may be left unset, but `stop` has to be there when it returns true, and `submit` is
    // called without a check. Escape while idle falls through to the editor.
    if (key == Qt::Key_Escape && _keys.busy && _keys.busy()) {
        _keys.stop();
        event->accept();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (event->modifiers() & Qt::ShiftModifier) {
            // A paragraph break, so the text reads back with "\n" rather than U+2028.
            textCursor().insertText(u"\n"_s);
            ensureCursorVisible();
            event->accept();
            return;
        }
        _keys.submit();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// ---- the field ----

ComposerField::ComposerField(Store &store, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _edit(new ComposerEdit({.busy = [&store] { return store.busy(); },
                              .submit =
                                  [&store] {
                                      runDetached(store.submit(), u"Sending the message failed:"_s);
                                  },
                              .stop = [&store] { store.stop(); }},
                             this))
{
    setObjectName(u"ComposerField"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    _syncing = true;
    _edit->setPlainText(store.draft());
    _edit->moveCursor(QTextCursor::End);
    _syncing = false;
    // Both connections are made after the first setPlainText, so loading the draft neither writes
    // it back nor runs _fit.
    connect(_edit, &QTextEdit::textChanged, this, &ComposerField::_textChanged);
    connect(_edit->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged,
            this,
            &ComposerField::_fit);
    ToneFollower::follow(_edit, [edit = _edit] {
        // A busy composer is disabled but keeps its text and hint in their usual colours.
        const QColor text = Type::reading().color;
        // Starting from the edit's own palette keeps the roles not set below.
        QPalette colours = edit->palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        colours.setColor(QPalette::Text, text);
        colours.setColor(QPalette::Disabled, QPalette::Text, text);
        colours.setColor(QPalette::PlaceholderText, Palette::mute());
        colours.setColor(QPalette::Disabled, QPalette::PlaceholderText, Palette::mute());
        colours.setColor(QPalette::Highlight, Palette::selection());
        colours.setColor(QPalette::HighlightedText, text);
        edit->setPalette(colours);
    });
}

int ComposerField::boxHeight(int lines, double lineBox)
{
    const int shown = std::clamp(lines, 1, mostLines);
    // Two lines of 22.5 px give 45 px, or leastBoxHeight if that is more. Lines beyond mostLines
    // add no height and are reached by scrolling.
    return std::max(leastBoxHeight, static_cast<int>(std::ceil(shown * lineBox)));
}

int ComposerField::_textLines() const
{
    const double height = _edit->document()->size().height();
    // Wrapped lines count too, as the document's height includes them. Rounding to the nearest
    // absorbs small differences: 66.4 px at 22 px a line is 3.
    return std::max(1, static_cast<int>(std::lround(height / _lineBox())));
}

void ComposerField::sync()
{
    const bool busy = _store.busy();
    // The focus is given up before the edit is disabled, because Qt would otherwise pass it on to
    // the next widget. _refocus remembers that it was here.
    if (busy && _edit->hasFocus()) {
        _edit->clearFocus();
        _refocus = true;
    }
    _edit->setEnabled(!busy);
    if (!busy && _refocus) {
        _refocus = false;
        // The next request is typed at once, unless the user has put the focus elsewhere.
        const QWidget *focused = QApplication::focusWidget();
        // No focus at all, or focus on a widget that contains the edit, counts as not having been
        // moved by the user.
        if (!focused || focused->isAncestorOf(_edit)) {
            _edit->setFocus(Qt::OtherFocusReason);
        }
    }
    _edit->setPlaceholderText(_store.pendingImages().isEmpty() ? hintEmpty : hintImages);

    const TextStyle reading = Type::reading();
    // Setting a font makes the edit lay its text out again, so an equal one is left alone.
    if (_edit->font() != reading.font) {
        _edit->setFont(reading.font);
    }
    // After typing, draft and edit agree and nothing is replaced. This matters because
    // setPlainText clears the undo history and loses the cursor's place.
    if (_store.draft() != _edit->toPlainText()) {
        _syncing = true;
        _edit->setPlainText(_store.draft());
        _edit->moveCursor(QTextCursor::End);
        _syncing = false;
        _fit();
    }
}

void ComposerField::_textChanged()
{
    if (_syncing) {
        return;
    }
    const QString text = _edit->toPlainText();
    if (text != _store.draft()) {
        _store.updateDraft(text);
    }
}

void ComposerField::_fit()
{
    const int height = boxHeight(_textLines(), _lineBox());
    if (height != this->height()) {
        // Tells the layout that sizeHint has changed; the new height arrives later as a resize.
        updateGeometry();
    }
    // The edit is placed again even at an unchanged height, because the number of lines can change
    // within leastBoxHeight. resizeEvent ignores its argument, so null will do.
    resizeEvent(nullptr);
}

QSize ComposerField::sizeHint() const
{
    return {fieldHintWidth, boxHeight(_textLines(), _lineBox())};
}

QSize ComposerField::minimumSizeHint() const
{
    // The width may shrink to nothing, but the height has to hold the lines shown.
    return {0, sizeHint().height()};
}

void ComposerField::mousePressEvent(QMouseEvent *event)
{
    // The edit can be lower than the field, so a click above or below it also puts the cursor to
    // work.
    if (_edit->isEnabled()) {
        _edit->setFocus(Qt::MouseFocusReason);
    }
    event->accept();
}

void ComposerField::resizeEvent(QResizeEvent *)
{
    const double lineBox = _lineBox();
    const int lines = std::clamp(_textLines(), 1, mostLines);
    // One pixel more than the rounded text height, but no more than the field has. The edit is
    // then centred: 24 px in a field of 40 px starts at 8.
    const int editHeight = std::min(height(), static_cast<int>(std::ceil(lines * lineBox)) + 1);
    _edit->setGeometry(0, (height() - editHeight) / 2, width(), editHeight);
}

// ---- the controls ----

class ComposerBar::AttachButton final : public Pressable
{
public:
    explicit AttachButton(QWidget *parent)
        : Pressable(parent)
        , _fade(this)
    {
        setObjectName(u"ComposerAttach"_s);
        setToolTip(u"Фото или скриншот"_s);
        // As high as the send button, so the two line up at the bottom of the row.
        setFixedSize(clipSide, sendSide);
        _fade.setState(0);
        setPainter([this](QPainter &painter, const QRectF &box, bool, bool) {
            const QColor color = _fade.blend(
                [](int lit) { return lit ? Palette::ivory() : Palette::mute(); });
            clipIcon().draw(painter, box, color);
        });
    }

protected:
    void stateChanged() override
    {
        _fade.setState(hover() && active() ? 1 : 0);
        update();
    }

private:
    StateFade _fade;
};

// Sends or stops, depending on _stop, which picks the icon and the tooltip. What a tap does is set
// from outside, in ComposerBar::refresh.
class ComposerBar::SendButton final : public Pressable
{
public:
    // Inside the class these names hide `rest` and `pressed` of ControlLook, whose values differ:
    // pressed is 2 in both, but 1 is `hovered` here.
    enum Look { rest, hovered, pressed };

    explicit SendButton(QWidget *parent)
        : Pressable(parent)
        , _fade(this)
    {
        setObjectName(u"ComposerSend"_s);
        setFixedSize(sendSide, sendSide);
        _fade.setState(rest);
        setPainter([this](QPainter &painter, const QRectF &box, bool, bool) {
            const QColor fill = _fade.blend([](int look) {
                if (look == pressed) {
                    return Palette::copperDeep();
                }
                QColor color = Palette::copper();
                if (look == hovered) {
                    // Scales the alpha the colour already has, so hovering lets more of the bar
                    // show through.
                    color.setAlphaF(color.alphaF() * sendHoverOpacity);
                }
                return color;
            });
            QPainterPath shape;
            shape.addRoundedRect(box, sendRadius, sendRadius);
            painter.fillPath(shape, fill);
            if (_stop) {
                stopIcon(stopSize).draw(painter, box, Palette::onAccent());
            } else {
                planeGlyph().draw(painter, box, Palette::onAccent());
            }
        });
    }

    void setStop(bool stop)
    {
        if (stop == _stop) {
            return;
        }
        _stop = stop;
        setToolTip(stop ? u"Остановить "_s + Chord::of(u"."_s) : u"Отправить ⏎"_s);
        update();
    }
    [[nodiscard]] bool stop() const { return _stop; }

protected:
    void stateChanged() override
    {
        // The order decides: a button that is not active rests even under the pointer, and being
        // down wins over hovering.
        _fade.setState(!active() ? rest : down() ? pressed : hover() ? hovered : rest);
        update();
    }

private:
    // Starts as true so that the constructor's setStop(false) counts as a change and sets the
    // first tooltip.
    bool _stop = true;
    StateFade _fade;
};

// ---- the bar ----

ComposerBar::ComposerBar(Store &store, QWidget *parent)
    : StoreView(store, parent)
    , _shots(new ShotRow([&store](const QString &path) { store.removePendingImage(path); },
                         [&store](const QString &path) {
                             return store.thumbnails().thumbnail(path,
                                                                 ThumbnailFit::cover,
                                                                 PendingShot::decodedSide);
                         },
                         this))
    , _shotsSpace(new QWidget(this))
    , _attach(new AttachButton(this))
    , _field(new ComposerField(store, this))
    , _send(new SendButton(this))
{
    setObjectName(u"ComposerBar"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A widget rather than layout spacing, so refresh can hide the gap together with the shots.
    _shotsSpace->setFixedHeight(shotsSpaceBelow);
    _send->setStop(false);
    _attach->setOnTap(
        [&store] { runDetached(store.attachImages(), u"Attaching images failed:"_s); });

    _column = new QVBoxLayout(this);
    QVBoxLayout *column = _column;
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(0);
    column->addWidget(_shots);
    column->addWidget(_shotsSpace);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Bottom alignment keeps both buttons beside the last line while the field grows upwards.
    row->addWidget(_attach, 0, Qt::AlignBottom);
    row->addWidget(_field, 1, Qt::AlignBottom);
    row->addSpacing(sendGap);
    row->addWidget(_send, 0, Qt::AlignBottom);
    column->addLayout(row);
    // refresh() reaches _column and the child widgets, so this comes after they are all built.
    refreshNow();
    scheduleRefresh();
}

Pressable &ComposerBar::send() const
{
    return *_send;
}

void ComposerBar::refresh()
{
    Store &store = this->store();
    const bool busy = store.busy();
    const QStringList &images = store.pendingImages();
    _shots->setPaths(images);
    _shots->setVisible(!images.isEmpty());
    _shotsSpace->setVisible(!images.isEmpty());
    // The thumbnails' squares keep the padding above them; their remove buttons reach into it.
    const int top = images.isEmpty() ? padding : padding - PendingShot::removeReach;
    // With images the top margin shrinks by removeReach, the part of the padding that the remove
    // buttons use.
    _column->setContentsMargins(padding, top, padding, padding);

    _attach->setTapEnabled(!busy);

    _field->sync();

    _stop = busy;
    _send->setStop(busy);
    // The tap is replaced together with the icon, so the button does what it shows. Stopping stays
    // possible for as long as the store is busy, while sending also waits until working() is
    // false.
    if (busy) {
        _send->setOnTap([&store] { store.stop(); });
        _send->setTapEnabled(true);
    } else {
        _send->setOnTap([&store] { runDetached(store.submit(), u"Sending the message failed:"_s); });
        _send->setTapEnabled(!store.working());
    }
    update();
}

void ComposerBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    RoundedBox{.radius = radius, .fill = Palette::panelLift(), .border = Palette::line()}
        .paint(painter, rect());
}

} // namespace hv
