/*
 * Shows one file of a message as a card: a head row with title, status and links, and a body that
 * folds away. A change of state goes through _syncHead() and, where the body is concerned,
 * _syncBody(), which bring the parts in line with it; _arrange() then places them. The open body
 * is an ellipsis while the code is blank, a scrolling box of limited height while the file is
 * being written, and the whole code otherwise. _followEnd carries the wish to show the last lines
 * from the change to the next _arrange().
 */
#include "widgets/dialog/file_card.h"

#include "core/text.h"
#include "widgets/controls/disclosure_mark.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/glyph.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/rounded_box.h"
#include "widgets/controls/state_fade.h"
#include "widgets/dialog/code_text.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

constexpr double headPadding = 12;
constexpr double headGap = 8;
constexpr double linkGap = 12;
constexpr double disclosureSize = 9;
constexpr double glyphSize = 13;
constexpr double titleLetterSpacing = 0.2;
constexpr double bodyPaddingX = 14;
constexpr double bodyPaddingTop = 12;
constexpr double bodyPaddingBottom = 14;

// Rounds to the nearest pixel, where a plain cast would cut 12.9 down to 12.
int _px(double value)
{
    return static_cast<int>(std::round(value));
}

} // namespace

WritePulse::WritePulse(QWidget *parent)
    : QWidget(parent)
    , _pulse(half, Animation::easeInOut(), this)
{
    setObjectName(u"WritePulse"_s);
    // Rounded up, so that a fractional diameter does not cut off the edge of the dot.
    const int side = static_cast<int>(std::ceil(diameter));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // _follow() deals with the motion preference itself, by stopping the pulse and leaving a solid
    // dot.
    _pulse.setFollowsMotionPreference(false);
    connect(&_pulse, &Animation::ticked, this, qOverload<>(&QWidget::update));
    connect(&AnimationClock::motion(), &MotionNotifier::changed, this, [this] {
        // A hidden dot needs no action here, since showEvent() reads the preference again.
        if (isVisible()) {
            _follow();
        }
    });
}

// A running pulse maps its value from 0 to 1 onto faintest to 1.0. A stopped one gives full
// opacity, so with reduced motion the dot is still there but steady.
double WritePulse::opacity() const
{
    if (!_pulse.running()) {
        return 1.0;
    }
    return faintest + (1.0 - faintest) * _pulse.value();
}

void WritePulse::_follow()
{
    if (AnimationClock::reduceMotion()) {
        _pulse.stop();
    } else if (!_pulse.running()) {
        // Started only when at rest, so that a repeated call does not throw a running pulse back
        // to its faintest point.
        _pulse.start(0.0, 1.0, Animation::Repeat::pingPong);
    }
    update();
}

void WritePulse::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _follow();
}

void WritePulse::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Ends the ticks, and the repaints they ask for, while there is nothing to see. showEvent()
    // starts them again.
    _pulse.stop();
}

void WritePulse::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::copper());
    painter.setOpacity(opacity());
    painter.drawEllipse(QRectF(0, 0, diameter, diameter));
}

// The head row: one pressable that flips the body, with its hover look handed to the parts.
class FileCard::Head final : public Pressable
{
public:
    Head(FileCard &card)
        : Pressable(&card)
        , _card(card)
    {
        setObjectName(u"FileCard.head"_s);
    }

protected:
    // _syncHead() touches the title, links and other parts created after the head, so it must not
    // be reached before the card's constructor has made them.
    void stateChanged() override { _card._syncHead(); }

private:
    FileCard &_card;
};

// A text link of the head, its colour fading between its looks.
class FileCard::Link final : public Pressable
{
public:
    enum Look { rest, lit };

    Link(QWidget *parent, const QString &name, Tint restTint)
        : Pressable(parent)
        , _restTint(restTint)
        , _fade(this)
    {
        setObjectName(name);
        _fade.setState(rest);
        // The colour is worked out at each paint: the fade blends the colours that the lambda
        // gives for the two looks, so a change of look passes gradually from one to the other.
        setPainter([this](QPainter &painter, const QRectF &box, bool, bool) {
            const QColor color = _fade.blend(
                [this](int look) { return look == lit ? Palette::ivory() : _restTint.color(); });
            Type::meta().withColor(color).drawLine(painter, box, _text, Qt::AlignRight);
        });
    }

    void setText(const QString &text)
    {
        if (text == _text) {
            return;
        }
        _text = text;
        update();
    }
    [[nodiscard]] const QString &text() const { return _text; }
    // Rounded up to whole pixels, so that the box _arrange() makes from it is not narrower than
    // the text.
    [[nodiscard]] double textWidth() const { return std::ceil(Type::meta().advance(_text)); }
    // Holds the lit look without the pointer, as the copy link does while it confirms. Going
    // through stateChanged() lets hover and held be weighed in one place.
    void setLit(bool held)
    {
        _held = held;
        stateChanged();
    }

protected:
    void stateChanged() override
    {
        _fade.setState(_held || hover() ? lit : rest);
        update();
    }

private:
    QString _text;
    Tint _restTint;
    bool _held = false;
    StateFade _fade;
};

// The body while writing: the code in a box of at most writingBodyHeight, with a scroll bar
// once it is taller.
class FileCard::ScrollBox final : public QWidget
{
public:
    ScrollBox(QWidget *parent, CodeText *code)
        : QWidget(parent)
        , _code(code)
        , _bar(new QScrollBar(Qt::Vertical, this))
    {
        setObjectName(u"FileCard.scroll"_s);
        // The box becomes the parent of the code, so the code would be deleted along with it.
        // _syncBody() moves the code back to the card before it drops the box alone.
        _code->setParent(this);
        _bar->hide();
        connect(_bar, &QScrollBar::valueChanged, this, [this](int value) {
            _code->move(0, -value);
        });
    }

    // Lays the code out at `width`; returns the box's height.
    double heightAt(double width)
    {
        // Tried at the width of the last layout first, so a growing file is not laid out twice.
        const double narrow = width - _bar->sizeHint().width();
        // Say the limit is 300 and no bar is shown: code 320 high at full width turns the bar on
        // and is laid out again at the narrower width. With the bar already on, code that fits at
        // the narrow width is tried at full width, and the bar goes if it fits there too.
        double content = _code->heightAt(_barShown ? narrow : width);
        if (_barShown && content <= writingBodyHeight) {
            content = _code->heightAt(width);
            _barShown = content > writingBodyHeight;
        } else if (!_barShown && content > writingBodyHeight) {
            _barShown = true;
        }
        // The last layout has to be at the width the code will really have, which is the narrow
        // one when the bar is on.
        if (_barShown) {
            content = _code->heightAt(narrow);
        }
        // The full height is kept for arrange(), which derives the scroll range from it; the
        // caller gets the height cut to the limit.
        _content = content;
        return std::min(content, writingBodyHeight);
    }

    // Relies on the _barShown and _content left by heightAt(), which therefore has to run first at
    // the same width.
    void arrange(bool toEnd)
    {
        const int barWidth = _barShown ? _bar->sizeHint().width() : 0;
        _code->setGeometry(0,
                           -_bar->value(),
                           width() - barWidth,
                           static_cast<int>(std::ceil(_content)));
        _bar->setVisible(_barShown);
        _bar->setGeometry(width() - barWidth, 0, barWidth, height());
        // Code 450 high in a box of 300 gives a range of 0 to 150, and at the end the code lies at
        // y = -150. Code that fits gives 0 to 0.
        _bar->setRange(0, std::max(0, static_cast<int>(std::ceil(_content)) - height()));
        _bar->setPageStep(height());
        _bar->setSingleStep(static_cast<int>(Type::mono().lineBox()));
        if (toEnd) {
            _bar->setValue(_bar->maximum());
        }
        // The bar sends valueChanged only when its value differs, so the code's place is set here
        // in either case.
        _code->move(0, -_bar->value());
    }

    [[nodiscard]] std::pair<int, int> position() const { return {_bar->value(), _bar->maximum()}; }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        // An ignored wheel event goes on to the parent widget, so a box with nothing to scroll
        // does not hold it back.
        if (!_barShown) {
            event->ignore();
            return;
        }
        QCoreApplication::sendEvent(_bar, event);
    }

private:
    CodeText *_code;
    QScrollBar *_bar;
    bool _barShown = false;
    double _content = 0;
};

FileCard::FileCard(QString key, Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , _key(std::move(key))
    , _inputs(std::move(inputs))
    , _expanded(_inputs.writing)
    , _head(new Head(*this))
    , _disclosure(new DisclosureMark(_expanded, disclosureSize, Tint::of(Tint::Role::mute), _head))
    , _glyph(new GlyphView({}, _head))
    , _title(new ElidedLabel({}, {}, _head))
    , _pulse(new WritePulse(_head))
    , _meta(new ElidedLabel({}, {}, _head))
    , _open(new Link(_head, u"FileCard.open"_s, Tint::of(Tint::Role::mist)))
    , _copy(new Link(_head, u"FileCard.copy"_s, Tint::of(Tint::Role::mute)))
    , _rule(new Hairline(false, this))
{
    setObjectName(u"FileCard"_s);
    // These labels lie on top of the head, and letting the mouse through makes a click on them
    // reach it and flip the body. The two links take their own taps.
    _disclosure->setAttribute(Qt::WA_TransparentForMouseEvents);
    _title->setAttribute(Qt::WA_TransparentForMouseEvents);
    _meta->setAttribute(Qt::WA_TransparentForMouseEvents);
    _title->setStyle([this] {
        TextStyle style = Type::meta();
        style.font.setLetterSpacing(QFont::AbsoluteSpacing, titleLetterSpacing);
        // Hover and writing are read when the style is asked for, which is why _syncHead() calls
        // update() on the title even if its text is the same.
        return style.withColor(_inputs.writing || _head->hover() ? Palette::ivory()
                                                                 : Palette::mist());
    });
    _meta->setStyle([this] {
        return Type::meta().withColor(_inputs.writing ? Palette::copper() : Palette::mute());
    });
    _meta->setAlignment(Qt::AlignRight);
    _head->setOnTap([this] { toggle(); });
    _open->setText(u"Открыть"_s);
    _open->setOnTap([this] {
        if (_inputs.open) {
            // The call may destroy this card and _inputs.open with it. The local copy keeps the
            // function alive until it returns.
            const std::function<void()> open = _inputs.open; // the store may rebuild the thread
            open();
        }
    });
    _copy->setOnTap([this] { copyCode(); });
    _syncHead();
    _syncBody();
}

// Index 2 with path a/b.cpp gives file-2-a/b.cpp, and with no path but the language cpp it gives
// file-2-cpp. The index keeps two blocks of the same path apart.
QString FileCard::keyFor(qsizetype index, const QString &path, const QString &lang)
{
    return u"file-"_s + QString::number(index) + u'-' + (path.isEmpty() ? lang : path);
}

QString FileCard::titleFor(const QString &path, const QString &lang)
{
    if (!path.isEmpty()) {
        return path;
    }
    return lang.isEmpty() ? u"файл"_s : lang;
}

// Counts the newlines and adds one, so "a" is 1 and "a" followed by a newline is 2. Empty code is
// the one case that gives 0.
qsizetype FileCard::lineCount(const QString &code)
{
    return code.isEmpty() ? 0 : code.count(u'\n') + 1;
}

QString FileCard::lineNoun(qsizetype n)
{
    // Russian picks the noun by the last digit, except for 11 to 14: 1 and 21 take the first form,
    // 2 and 24 the second, and 5, 11, 12 and 111 the third. For 111 the last digit is 1, but 111 %
    // 100 is 11, so the first test fails.
    const qsizetype tens = n % 100;
    const qsizetype ones = n % 10;
    if (ones == 1 && tens != 11) {
        return u"строка"_s;
    }
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) {
        return u"строки"_s;
    }
    return u"строк"_s;
}

QString FileCard::metaFor(const QString &code, const QString &lang, bool writing)
{
    if (writing) {
        return u"Пишет…"_s;
    }
    const qsizetype n = lineCount(code);
    const QString count = QString::number(n) + u' ' + lineNoun(n);
    // Code of 12 lines in cpp gives the language, a middle dot and the count with its noun;
    // without a language just the count is left.
    return lang.isEmpty() ? count : lang + u" · "_s + count;
}

bool FileCard::_blank() const
{
    return isBlank(_inputs.code);
}

void FileCard::setInputs(Inputs inputs)
{
    // All three flags compare the old inputs with the new, so they have to be worked out before
    // the move below.
    const bool startsWriting = inputs.writing && !_inputs.writing;
    const bool grows = inputs.writing && inputs.code != _inputs.code;
    const bool reshapes = startsWriting || inputs.writing != _inputs.writing
                          || _blank() != isBlank(inputs.code);
    _inputs = std::move(inputs);
    // Only the start of writing opens the card. A card folded by hand during writing stays folded
    // as code arrives, and an open one stays open when writing ends.
    if (startsWriting) {
        _expanded = true;
    }
    // Adds to a request still waiting for _arrange() and does not cancel it.
    _followEnd = _followEnd || grows;
    _syncHead();
    _syncBody();
    if (_laidWidth > 0) {
        _arrange(); // the body follows the end at once, whether or not the card's size changes
    }
    updateGeometry();
    if (reshapes) {
        Q_EMIT reshaped();
    }
}

void FileCard::toggle()
{
    _expanded = !_expanded;
    // Opening a file still being written goes to its last lines.
    _followEnd = _expanded && _inputs.writing;
    _syncHead();
    _syncBody();
    // Before the first layout there is no width to place the parts in; resizeEvent() does it
    // later.
    if (_laidWidth > 0) {
        _arrange();
    }
    updateGeometry();
    Q_EMIT reshaped();
}

void FileCard::copyCode()
{
    // Blank code leaves the clipboard as it is.
    if (_blank()) {
        return;
    }
    QGuiApplication::clipboard()->setText(_inputs.code);
    _copied = true;
    _syncHead();
    // The confirmation differs in width from the usual label, so the links and the title beside
    // them have to be placed again, both now and when the label returns.
    _arrange();
    // Passing this as the context drops the call if the card is destroyed before the time is up.
    QTimer::singleShot(_confirmation, this, [this] {
        _copied = false;
        _syncHead();
        _arrange();
    });
}

void FileCard::_syncHead()
{
    _disclosure->setOpen(_expanded);
    _disclosure->setTint(Tint::of(_head->hover() ? Tint::Role::ivory : Tint::Role::mute));
    _glyph->setGlyph(fileGlyph(glyphSize,
                               kind(),
                               Tint::of(_inputs.writing ? Tint::Role::copper : Tint::Role::mist)));
    _title->setText(title());
    _title->update();
    _meta->setText(meta());
    _meta->update();
    // The dot stands in for the body: an open card already shows the code growing.
    _pulse->setVisible(_inputs.writing && !_expanded);
    _open->setVisible(static_cast<bool>(_inputs.open));
    _copy->setText(_copied ? u"Скопировано"_s : u"Копировать"_s);
    // Follows the same test as copyCode(), so the link takes no taps while there is nothing to
    // copy.
    _copy->setTapEnabled(!_blank());
    _copy->setLit(_copied);
    // Repaints the card itself, whose border colour depends on writing.
    update();
}

void FileCard::_syncBody()
{
    const bool showCode = _expanded && !_blank();
    const bool showEllipsis = _expanded && _blank();
    // Picks one of three bodies for an open card: ellipsis, boxed code or plain code. A folded
    // card has none of them, and its code widget is deleted.
    const bool boxed = showCode && _inputs.writing;
    if (showEllipsis && !_ellipsis) {
        _ellipsis = new ElidedLabel(
            u"…"_s, [] { return Type::mono().withColor(Palette::mute()); }, this);
        _ellipsis->setAttribute(Qt::WA_TransparentForMouseEvents);
        _ellipsis->show();
    } else if (!showEllipsis && _ellipsis) {
        delete _ellipsis;
        _ellipsis = nullptr;
    }
    if (!showCode) {
        // The code goes before the box. It may be the box's child, and deleting the box first
        // would delete it too and leave _code dangling for a second delete.
        delete _code;
        _code = nullptr;
        delete _scroll;
        _scroll = nullptr;
    } else {
        if (!_code) {
            _code = new CodeText(this);
        }
        if (boxed && !_scroll) {
            _scroll = new ScrollBox(this, _code);
            _scroll->show();
            // A new box starts at the last lines.
            _followEnd = true;
        } else if (!boxed && _scroll) {
            // Taken out first, or deleting the box would delete the code as well.
            _code->setParent(this);
            delete _scroll;
            _scroll = nullptr;
        }
        _code->setCode(_inputs.code);
        // Changing a widget's parent hides it, so the code has to be shown again after moving into
        // or out of the box.
        _code->show();
    }
    _rule->setVisible(_expanded);
}

double FileCard::heightAt(double width)
{
    if (!_expanded) {
        return headHeight;
    }
    const double inner = std::max(1.0, width - 2 * bodyPaddingX);
    // The height of one line serves for the ellipsis, when there is neither box nor code.
    double body = Type::mono().lineBox();
    if (_scroll) {
        body = _scroll->heightAt(inner);
    } else if (_code) {
        body = _code->heightAt(inner);
    }
    // The 1 is the rule under the head. A body of 40.2 counts as 41, so the card is headHeight + 1
    // + 12 + 41 + 14, or headHeight + 68. _arrange() uses the same sum and rounding, and the two
    // have to stay in step.
    return headHeight + 1 + bodyPaddingTop + std::ceil(body) + bodyPaddingBottom;
}

int FileCard::heightForWidth(int width) const
{
    // Measuring lays out the code and may switch the box's scroll bar on or off, hence the cast.
    // _arrange() measures again at the real width, so a trial at another width does not last.
    return static_cast<int>(std::ceil(const_cast<FileCard *>(this)->heightAt(width)));
}

QSize FileCard::sizeHint() const
{
    // A card that has no width yet is measured at 480.
    const int w = width() > 0 ? width() : 480;
    return {w, heightForWidth(w)};
}

CodeText *FileCard::codeText() const
{
    return _code;
}

QRect FileCard::headRect() const
{
    return _head->geometry();
}

std::pair<int, int> FileCard::scrollPosition() const
{
    return _scroll ? _scroll->position() : std::pair{0, 0};
}

void FileCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _arrange();
}

void FileCard::_arrange()
{
    const double w = width();
    _laidWidth = w;
    _head->setGeometry(0, 0, width(), _px(headHeight));
    const double mid = headHeight / 2;
    // The head is filled from both ends. At a width of 400 the glyph starts at 12 + 9 + 8 = 29 and
    // the title at 29 + 13 + 8 = 50, while from the right a copy link 60 wide takes 328 to 388 and
    // leaves 316 as the next right edge.
    double x = headPadding;
    _disclosure->move(_px(x), _px(mid - _disclosure->height() / 2.0));
    x += disclosureSize + headGap;
    _glyph->move(_px(x), _px(mid - glyphSize / 2));
    x += glyphSize + headGap;

    double right = w - headPadding;
    const double copyWidth = _copy->textWidth();
    _copy->setGeometry(_px(right - copyWidth), 0, _px(copyWidth), _px(headHeight));
    right -= copyWidth + linkGap;
    if (_inputs.open) {
        const double openWidth = _open->textWidth();
        _open->setGeometry(_px(right - openWidth), 0, _px(openWidth), _px(headHeight));
        right -= openWidth + linkGap;
    }
    const double metaWidth = std::ceil(Type::meta().advance(_meta->text()));
    // A long meta text stops at the place where the title would begin, leaving the title no width.
    const double metaLeft = std::max(x, right - metaWidth);
    _meta->setGeometry(_px(metaLeft), 0, _px(right - metaLeft), _px(headHeight));
    right = metaLeft - headGap;
    // Asks whether the dot would show if the head did, so its room is kept even when the card is
    // not yet on screen.
    if (_pulse->isVisibleTo(_head)) {
        _pulse->move(_px(right - WritePulse::diameter), _px(mid - WritePulse::diameter / 2));
        right -= WritePulse::diameter + headGap;
    }
    _title->setGeometry(_px(x), 0, std::max(0, _px(right - x)), _px(headHeight));

    // Inset by a pixel on each side, to stay clear of the card's border.
    _rule->setGeometry(1, _px(headHeight), std::max(0, width() - 2), 1);
    const double top = headHeight + 1 + bodyPaddingTop;
    const double inner = std::max(1.0, w - 2 * bodyPaddingX);
    if (_ellipsis) {
        _ellipsis->setGeometry(_px(bodyPaddingX), _px(top), _px(inner), _px(Type::mono().lineBox()));
    }
    if (_scroll) {
        const double box = _scroll->heightAt(inner);
        _scroll->setGeometry(_px(bodyPaddingX), _px(top), _px(inner), _px(std::ceil(box)));
        _scroll->arrange(_followEnd);
        // The request is used up here, so later layouts, such as a resize, leave the scroll
        // position to the reader.
        _followEnd = false;
    } else if (_code) {
        const double body = _code->heightAt(inner);
        _code->setGeometry(_px(bodyPaddingX), _px(top), _px(inner), _px(std::ceil(body)));
    }
}

void FileCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor border = _inputs.writing ? Palette::copper() : Palette::line();
    if (_inputs.writing) {
        // Scales the colour's own alpha, so a palette colour that is already translucent stays in
        // proportion.
        border.setAlphaF(border.alphaF() * writingBorderOpacity);
    }
    RoundedBox{.radius = cornerRadius, .fill = Palette::panel(), .border = border}.paint(painter,
                                                                                         rect());
}

} // namespace hv
