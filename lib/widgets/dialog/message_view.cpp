/*
 * Shows one message of the conversation: a bubble with images, text or blocks, the time, and an
 * avatar beside it. setMessage() compares the new message with the shown one, updates images,
 * blocks and the avatar or resend button in that order, then lays everything out once. Assistant
 * blocks are matched to existing views by key, so a streaming reply rebuilds only what changed.
 * _layout() both measures and places, and it fills the bubble and image boxes that painting and
 * timeRect() read. Mouse and keys go to one selection that runs across the texts of all blocks,
 * collected again after each relayout.
 */
#include "widgets/dialog/message_view.h"

#include "core/detached.h"
#include "state/store.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/model_avatar.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/rounded_box.h"
#include "widgets/controls/state_fade.h"
#include "widgets/dialog/file_card.h"
#include "widgets/dialog/formatted_line.h"
#include "widgets/dialog/message_block.h"
#include "workbench/message_format.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

constexpr double userBubbleMargin = 168;
constexpr double userBubbleLeast = 240;
constexpr double userBubbleMost = 2000;
// Applied as share times the row minus the margin, then clamped: a 1000 px row gives 940 - 36 =
// 904, and a 300 px row gives 246, raised to 320.
constexpr double assistantBubbleShare = 0.94;
constexpr double assistantBubbleMargin = 36;
constexpr double assistantBubbleLeast = 320;
constexpr double assistantBubbleMost = 1900;
constexpr double resendGlyph = 14;
constexpr double resendPadding = 4;
// The whole button is 14 + 2 * 4 = 22 px; bubbleWidthLimit() sets aside the same amount beside a
// user bubble.
constexpr double resendSide = resendGlyph + 2 * resendPadding;
constexpr double resendDisabledOpacity = 0.4;
constexpr QRgb userAvatarFill = 0xFFC4A07A;
// Images are kept at up to this many times their shown height, for sharp high-density screens.
constexpr double imageDensity = 3;

int _viewPx(double value)
{
    return static_cast<int>(std::round(value));
}

TextStyle _timeStyle()
{
    return Type::meta().withSize(MessageView::timeSize).withLineHeight(1.0);
}

// The resend control: the circular arrow, dimmed while it cannot act.
class ResendButton final : public Pressable
{
public:
    explicit ResendButton(QWidget *parent)
        : Pressable(parent)
        , _fade(this)
    {
        setObjectName(u"ResendButton"_s);
        setToolTip(u"Отправить снова"_s);
        setFixedSize(_viewPx(resendSide), _viewPx(resendSide));
        _fade.setState(0);
        // The fade gives the colour between idle and hovered. A disabled button bypasses it and
        // uses the idle colour at 0.4 of its opacity, so a fade still running does not light a
        // button that cannot act.
        setPainter([this](QPainter &painter, const QRectF &box, bool, bool) {
            QColor color = _fade.blend(
                [](int lit) { return lit ? Palette::ivory() : Palette::mute(); });
            if (!tapEnabled()) {
                color = Palette::mute();
                color.setAlphaF(color.alphaF() * resendDisabledOpacity);
            }
            redoGlyph().draw(painter, box, color);
        });
    }

protected:
    void stateChanged() override
    {
        // Hovering a disabled button does not light it. The repaint is requested separately
        // because the disabled look can change while the fade's target stays the same.
        _fade.setState(hover() && tapEnabled() ? 1 : 0);
        update();
    }

private:
    StateFade _fade;
};

// The user's avatar: a warm circle with a head and shoulders, the same in both tones.
class UserAvatar final : public QWidget
{
public:
    explicit UserAvatar(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"UserAvatar"_s);
        setFixedSize(_viewPx(MessageView::avatarSide), _viewPx(MessageView::avatarSide));
        // Presses on the avatar fall through to the message view beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(userAvatarFill));
        painter.drawEllipse(QRectF(rect()));
        personGlyph().draw(painter, QRectF(rect()), Palette::ink());
    }
};

} // namespace

// The height depends on how the text wraps, so the size policy asks layouts to use
// heightForWidth(). Click focus is what lets the copy and select-all keys arrive after a press on
// the text.
MessageView::MessageView(Store &store, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _selection(*this)
{
    setObjectName(u"MessageView"_s);
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The preferred width is clamped first and then cut to the room left beside the avatar, so the
// lower bound cannot push a bubble out of a narrow row. For a user in a 1000 px row the preferred
// width is 1000 - 168 = 832; in a 300 px row it is 132, raised to 240 and then limited by the
// room. A negative room ends as 0.
double MessageView::bubbleWidthLimit(bool user, double rowWidth)
{
    if (user) {
        const double room = rowWidth - userIndent - resendSide - resendGap - avatarGap - avatarSide;
        return std::max(0.0,
                        std::min(std::clamp(rowWidth - userBubbleMargin,
                                            userBubbleLeast,
                                            userBubbleMost),
                                 room));
    }
    const double room = rowWidth - avatarSide - avatarGap;
    return std::max(0.0,
                    std::min(std::clamp(assistantBubbleShare * rowWidth - assistantBubbleMargin,
                                        assistantBubbleLeast,
                                        assistantBubbleMost),
                             room));
}

// Returns whether the view was updated. Changes are sorted by what they cost: text or streaming
// brings the blocks up to date, images are looked up apart, and a change in live, resend or time
// alone touches only the avatar, the button and the layout.
bool MessageView::setMessage(const AssistantMessage &message, bool live)
{
    const bool roleChanged = !_shown || message.isUser() != _message.isUser();
    // Streaming counts as a text change because its end removes the thinking mark and the writing
    // state of a card even when no character was added.
    const bool textChanged = roleChanged || message.text != _message.text
                             || message.streaming != _message.streaming;
    // While an image is still being read, this stays true, so each call asks the store again even
    // for an otherwise unchanged message.
    const bool imagesChanged = !_shown || message.images != _message.images || _imagesPending;
    const bool canResend = !_store.working();
    // A message's own moment never changes: its time is read again only for another id, or
    // when the id names no moment and the time is the current one.
    bool fixedMoment = false;
    const qlonglong micros = message.id.toLongLong(&fixedMoment);
    fixedMoment = fixedMoment && micros > 1000000000000LL;
    // An id that is not a number, or is 1000000000000 or less, has its clock read on every call,
    // so a new time there is enough to get past the early return.
    QString time = _shown && fixedMoment && message.id == _message.id ? _time : message.clock();
    _lastRebuilt = 0;
    if (!textChanged && !imagesChanged && live == _live && canResend == _canResend && time == _time
        && message.id == _message.id) {
        return false; // an earlier turn: nothing to parse, lay out or paint
    }
    _message = message;
    _live = live;
    _canResend = canResend;
    _shown = true;
    _time = std::move(time);
    // User and assistant messages share no child widgets, so a change of role drops them all and
    // the sync steps below start from nothing.
    if (roleChanged) {
        qDeleteAll(_blocks);
        _blocks.clear();
        delete _userText;
        _userText = nullptr;
        delete _modelAvatar;
        _modelAvatar = nullptr;
        delete _userAvatar;
        _userAvatar = nullptr;
        delete _resend;
        _resend = nullptr;
        _selection.clear();
    }
    if (imagesChanged) {
        _syncImages();
    }
    if (textChanged) {
        // Blocks can report a new shape while the list is half updated and may hold a null slot;
        // the flag makes _relayout() ignore those reports, and the call below lays out once at the
        // end.
        _syncing = true;
        _syncBlocks();
        _syncing = false;
    }
    // Must come before the layout, which moves the avatar and the resend button without checking
    // that they exist.
    _syncChrome();
    _relayout();
    return true;
}

// Estimates the height from the text alone, without parsing or making a widget. Lines are counted
// by characters per line, and code between fences adds only the head of its card, as though it
// were folded.
int MessageView::guessHeight(const AssistantMessage &message,
                             double rowWidth,
                             double lineHeight,
                             double charWidth)
{
    const bool user = message.isUser();
    const double limit = bubbleWidthLimit(user, rowWidth);
    const double inner = std::max(1.0, limit - 2 * bubblePaddingX - (user ? 0 : timeRoom));
    const qsizetype perLine
        = std::max<qsizetype>(1, static_cast<qsizetype>(inner / std::max(1.0, charWidth)));
    const QString &text = message.text;
    double lines = 0;
    qsizetype cards = 0;
    bool inCode = false;
    qsizetype start = 0;
    // The bound includes the end of the text, so an empty message and a final line break each
    // count as one blank line, or half a line height.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            end = text.size();
        }
        const QStringView line = QStringView(text).sliced(start, end - start);
        // A fence line opens or closes a card and only the opening one is counted. In a user's
        // message the backticks are ordinary text, as that text is shown plain.
        if (!user && line.trimmed().startsWith(u"```")) {
            cards += inCode ? 0 : 1;
            inCode = !inCode;
        } else if (!inCode) {
            // Rounds up to whole lines: 130 characters at 60 per line give (130 + 59) / 60 = 3.
            lines += line.trimmed().isEmpty()
                         ? 0.5 // the gap between paragraphs
                         : static_cast<double>((line.size() + perLine - 1) / perLine);
        }
        start = end + 1;
    }
    double height = lines * lineHeight
                    + static_cast<double>(cards) * (FileCard::headHeight + FileCard::spaceBelow);
    if (inCode && message.streaming) {
        height += FileCard::writingBodyHeight; // the card being written is open
    }
    // One row is assumed however many images there are; wrapping is known only once their widths
    // are.
    if (!message.images.isEmpty()) {
        height += imageHeight + imageSpacing;
    }
    const double bubble = height + 2 * bubblePaddingY;
    return static_cast<int>(std::ceil(std::max(bubble, avatarSide) + spaceAfter));
}

// Looks for what a new view of the same message would lack: a selection, the keyboard focus, or a
// card in a state other than its usual one.
bool MessageView::holdsUserState() const
{
    const QWidget *focused = QApplication::focusWidget();
    if (_selection.hasSelection() || _selection.dragging()
        || (focused && (focused == this || isAncestorOf(focused)))) {
        return true;
    }
    for (const MessageBlock *block : _blocks) {
        // A card is expected to be open while it is written and folded afterwards, so a mismatch
        // counts as the user's doing, as does a card that still reports having been copied.
        if (const FileCard *card = block->card();
            card && (card->expanded() != card->inputs().writing || card->copied())) {
            return true;
        }
    }
    return false;
}

bool MessageView::showsCheck() const
{
    return !_message.isUser() && !_message.streaming;
}

// Builds a new list in the message's order and takes over the images it already has, with their
// cut pixmaps, so an added picture does not load or scale the others again. Paths no longer in the
// message fall away with the old list.
void MessageView::_syncImages()
{
    _imagesPending = false;
    QList<Image> kept;
    for (const QString &path : _message.images) {
        auto known = std::find_if(_images.begin(), _images.end(), [&path](const Image &image) {
            return image.path == path;
        });
        if (known != _images.end()) {
            kept.append(*known);
            continue;
        }
        const std::optional<QImage> image = _store.thumbnails().thumbnail(path,
                                                                          ThumbnailFit::height,
                                                                          _viewPx(imageHeight
                                                                                  * imageDensity));
        if (!image) {
            _imagesPending = true; // shown once the store has read it
            continue;
        }
        if (image->isNull()) {
            // This does not set the pending flag, so a missing file alone does not cause another
            // lookup on the next call.
            continue; // a missing file is left out without a placeholder
        }
        kept.append({path, QPixmap::fromImage(*image), {}});
    }
    _images = std::move(kept);
}

void MessageView::_syncBlocks()
{
    if (_message.isUser()) {
        if (!_userText) {
            _userText = new FormattedLine(this);
            _userText->show();
        }
        FormattedLine::Line line;
        line.text = _message.text;
        line.plain = true;
        // Reserves space after the last word for the time, since a user bubble has no separate
        // column for it.
        line.trailing = userTimeRoom;
        _userText->setLine(line);
        _lastRebuilt = 1;
        return;
    }
    const QList<ChatBlock> parsed = MessageFormat::parse(_message.text);
    MessageBlock::Context context;
    context.streaming = _message.streaming;
    context.open = [this](const QString &path, const QString &code) {
        _store.openGenerated(path, code);
    };
    // Walks the blocks and their views side by side. If the second block turns from a paragraph
    // into a quote, its key goes from paragraph-1 to quote-1 and only that view is replaced; the
    // first keeps its widget.
    for (qsizetype i = 0; i < parsed.size(); ++i) {
        const ChatBlock &block = parsed.at(i);
        const QString key = MessageBlock::keyFor(block, i);
        if (i < _blocks.size() && _blocks.at(i)->key() != key) {
            delete _blocks.at(i);
            // Leaves a null slot so the later views keep their indices; the next step fills it at
            // once.
            _blocks[i] = nullptr;
        }
        if (i >= _blocks.size() || !_blocks.at(i)) {
            MessageBlock *made = MessageBlock::make(block, i, this);
            connect(made, &MessageBlock::reshaped, this, &MessageView::_relayout);
            made->show();
            if (i < _blocks.size()) {
                _blocks[i] = made;
            } else {
                _blocks.append(made);
            }
        }
        const bool isLast = i == parsed.size() - 1;
        // Code is left out because its card shows the writing state itself.
        const bool liveTail = isLast && _message.streaming
                              && !std::holds_alternative<CodeBlock>(block);
        // Also needed right after make(), as a new view has no content and a code view no card
        // until it is presented.
        if (_blocks.at(i)->present(block, liveTail, isLast, context)) {
            ++_lastRebuilt;
        }
    }
    // Views past the end belong to blocks the new text no longer has, for example when two blocks
    // have merged into one.
    while (_blocks.size() > parsed.size()) {
        delete _blocks.takeLast();
    }
}

void MessageView::_syncChrome()
{
    const bool user = _message.isUser();
    if (user) {
        if (!_userAvatar) {
            _userAvatar = new UserAvatar(this);
            _userAvatar->show();
        }
        if (!_resend) {
            _resend = new ResendButton(this);
            _resend->setOnTap([this] {
                const AssistantMessage message = _message; // the store may rebuild the thread
                Store &store = _store;
                runDetached(store.resend(message), u"Sending the message again failed:"_s);
            });
            _resend->show();
        }
        // Set on every update, since the store can start or finish work while the button stays.
        _resend->setTapEnabled(_canResend);
    } else if (!_modelAvatar) {
        _modelAvatar = new ModelAvatar(false, this);
        _modelAvatar->setObjectName(u"ModelAvatar"_s);
        _modelAvatar->show();
    }
    if (_modelAvatar) {
        // The avatar is lit by the caller's live flag or by the streaming of this message,
        // whichever holds.
        _modelAvatar->setLive(_live || _message.streaming);
    }
}

// Runs after setMessage() and whenever a card folds or opens. With no width yet the layout is left
// to resizeEvent(), but the parent is still told that the height may have changed. The pieces are
// collected last because a reshaped card may offer a different code text than before.
void MessageView::_relayout()
{
    if (_syncing) {
        return; // the message's own layout follows its blocks
    }
    if (width() > 0) {
        _layout(width());
    }
    updateGeometry();
    _collectPieces();
    update();
}

// The order of this list is the reading order, which is what a selection across several blocks
// follows.
void MessageView::_collectPieces()
{
    QList<SelectableText *> pieces;
    if (_userText) {
        pieces.append(_userText);
    }
    for (MessageBlock *block : _blocks) {
        block->collectPieces(pieces);
    }
    _selection.setPieces(pieces);
}

// Works in three steps: find how wide the content needs to be, stack it from the top in
// coordinates of its own, then shift it into the bubble. It returns the height of the whole row
// and moves the children as it goes, so it needs the avatar and button made by _syncChrome().
double MessageView::_layout(double width)
{
    const bool user = _message.isUser();
    const double limit = bubbleWidthLimit(user, width);
    // The assistant's time has a column to the right of the content, while the user's shares the
    // content's width and so must fit inside it.
    const double free = user ? 0 : timeRoom;
    const double inner = std::max(1.0, std::floor(limit - 2 * bubblePaddingX - free));

    const TextStyle timeStyle = _timeStyle();
    // Same sum as in timeRect(); the two have to stay in step, or the time is drawn wider than the
    // bubble allowed for.
    const double timeWidth = std::ceil(timeStyle.advance(_time))
                             + (showsCheck() ? checkGap + checkGlyph(checkSize, true).boxWidth()
                                             : 0);
    const double timeHeight = std::max(timeStyle.lineBox(), showsCheck() ? checkSize : 0.0);

    // How wide the content must be: its widest part, no wider than the bubble allows.
    QList<QSizeF> imageSizes;
    for (const Image &image : _images) {
        const QSizeF size = image.pixmap.size();
        // Images share one height and keep their proportions until the bubble's width cuts them;
        // an 800 by 400 picture asks for twice the image height in width.
        const double shownWidth = std::min(inner, size.width() * imageHeight / size.height());
        imageSizes.append({shownWidth, imageHeight});
    }
    double natural = 0;
    double rowWidth = 0;
    for (const QSizeF &size : imageSizes) {
        const double next = rowWidth > 0 ? rowWidth + imageSpacing + size.width() : size.width();
        // An image that would pass the inner width starts a new row: two 300 px images in 500 px
        // take two rows, and the natural width stays 300.
        rowWidth = next > inner ? size.width() : next;
        natural = std::max(natural, rowWidth);
    }
    if (_userText) {
        natural = std::max({natural, _userText->widestAt(inner), timeWidth});
    }
    for (MessageBlock *block : _blocks) {
        natural = std::max(natural, block->widestAt(inner));
    }
    const double content = std::min(inner, std::ceil(natural));
    const double bubbleWidth = content + 2 * bubblePaddingX + free;

    // The content from the top: images, then the text or the blocks.
    double y = 0;
    _imageBoxes.clear();
    double x = 0;
    for (const QSizeF &size : imageSizes) {
        // Rows break where they did above, because the content is at least as wide as the widest
        // row. The half pixel absorbs rounding, so a row that fits exactly is not split.
        if (x > 0 && x + size.width() > content + 0.5) {
            x = 0;
            y += imageHeight + imageSpacing;
        }
        _imageBoxes.append(QRectF(QPointF(x, y), size));
        x += size.width() + imageSpacing;
    }
    if (!imageSizes.isEmpty()) {
        y += imageHeight + imageSpacing;
    }
    QList<std::pair<QWidget *, QRectF>> placed;
    if (_userText) {
        const double h = std::ceil(_userText->heightAt(inner));
        placed.append({_userText, QRectF(0, y, content, h)});
        y += h;
    }
    for (MessageBlock *block : _blocks) {
        y += block->spaceAbove();
        // Measured at the inner width, the one widestAt() used, so the lines break as they did
        // when the bubble's width was chosen; the widget itself is then cut to the narrower
        // content.
        const double h = std::ceil(block->heightAt(inner));
        placed.append({block, QRectF(0, y, content, h)});
        y += h + block->spaceBelow();
    }
    // A very short message still gets enough height for the time and its lift from the bottom.
    const double stack = std::max(y, timeHeight + timeLift);
    const double bubbleHeight = stack + 2 * bubblePaddingY;

    if (user) {
        const double avatarLeft = width - avatarSide;
        // The user's side is built from the right edge inwards, so a short bubble stays next to
        // the avatar and the resend button follows its left edge.
        const double bubbleLeft = avatarLeft - avatarGap - bubbleWidth;
        _bubble = QRectF(bubbleLeft, 0, bubbleWidth, bubbleHeight);
        _userAvatar->move(_viewPx(avatarLeft), 0);
        _resend->move(_viewPx(bubbleLeft - resendGap - resendSide), _viewPx(resendDrop));
    } else {
        _bubble = QRectF(avatarSide + avatarGap, 0, bubbleWidth, bubbleHeight);
        _modelAvatar->move(0, 0);
    }
    // Only now is the bubble's corner known, as on the user's side it depends on the final width,
    // so the stacked boxes are moved into place together.
    const QPointF origin = _bubble.topLeft() + QPointF(bubblePaddingX, bubblePaddingY);
    for (auto &[widget, box] : placed) {
        const QRect target = box.translated(origin).toRect();
        if (widget->geometry() != target) {
            widget->setGeometry(target);
        }
    }
    for (QRectF &box : _imageBoxes) {
        box.translate(origin);
    }
    // A bubble lower than the avatar does not shrink the row below the avatar's height.
    return std::max(bubbleHeight, avatarSide) + spaceAfter;
}

// Measuring goes through the same pass as placing, hence the cast: the children are moved for the
// width asked about, and resizeEvent() lays out again at the width finally given. Before the first
// message there are no avatars to place, so it answers 0 without a layout.
int MessageView::heightForWidth(int width) const
{
    if (!_shown) {
        return 0;
    }
    auto *self = const_cast<MessageView *>(this);
    return static_cast<int>(std::ceil(self->_layout(width)));
}

QSize MessageView::sizeHint() const
{
    // 720 stands in for the width until the view has been given one.
    const int w = width() > 0 ? width() : 720;
    return {w, heightForWidth(w)};
}

void MessageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_shown) {
        _layout(width());
    }
}

namespace {

// An image as its box shows it: scaled to cover the box (an image cut to the bubble's width loses
// its sides, not its proportions) and its corners rounded. Made once per box size, so a paint
// copies it instead of scaling the picture again.
QPixmap _cutToBox(const QPixmap &pixmap, QSizeF size, double ratio)
{
    // The pixmap is sized in device pixels and then marked with the ratio, so the drawing below
    // works in logical units: a box of 100 by 50 at ratio 2 is stored as 200 by 100.
    QPixmap cut((size * ratio).toSize());
    cut.setDevicePixelRatio(ratio);
    cut.fill(Qt::transparent);
    QPainter painter(&cut);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(QPointF(), size);
    QPainterPath clip;
    clip.addRoundedRect(box, MessageView::imageRadius, MessageView::imageRadius);
    painter.setClipPath(clip);
    // Finds the middle part of the picture that fills the box. A 400 by 200 picture for a 100 by
    // 100 box is scaled to 200 by 100, so one unit of the box is 2 source pixels; the part is 200
    // by 200 and starts at (400 - 200) / 2 = 100 from the left.
    const QSizeF source = QSizeF(pixmap.size()).scaled(size, Qt::KeepAspectRatioByExpanding);
    const double scale = pixmap.width() / source.width();
    const QSizeF part = size * scale;
    painter.drawPixmap(box,
                       pixmap,
                       QRectF(QPointF((pixmap.width() - part.width()) / 2,
                                      (pixmap.height() - part.height()) / 2),
                              part));
    return cut;
}

} // namespace

void MessageView::paintEvent(QPaintEvent *)
{
    if (!_shown) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted before the rest because texts and blocks are child widgets that draw themselves over
    // it.
    RoundedBox{.radius = bubbleRadius, .fill = Palette::panelLift()}.paint(painter, _bubble);

    const double ratio = devicePixelRatioF();
    for (qsizetype i = 0; i < _imageBoxes.size() && i < _images.size(); ++i) {
        const QRectF box = _imageBoxes.at(i);
        Image &image = _images[i];
        const QSize pixels = (box.size() * ratio).toSize();
        // The ratio is checked besides the size because different boxes can share a pixel count:
        // 100 at ratio 2 and 200 at ratio 1 are both 200 pixels wide.
        if (image.shown.size() != pixels || image.shown.devicePixelRatio() != ratio) {
            image.shown = _cutToBox(image.pixmap, box.size(), ratio);
        }
        painter.drawPixmap(box.topLeft(), image.shown);
    }

    const TextStyle timeStyle = _timeStyle();
    const QRectF row = timeRect();
    double right = row.right();
    if (showsCheck()) {
        const Glyph check = checkGlyph(checkSize, true, Tint::of(Tint::Role::mute));
        const QRectF area(right - check.boxWidth(), row.top(), check.boxWidth(), row.height());
        check.draw(painter, area, Palette::mute());
        // The time is right-aligned against the check, or against the edge of the row when there
        // is none.
        right = area.left() - checkGap;
    }
    timeStyle.drawLine(painter,
                       QRectF(row.left(), row.top(), right - row.left(), row.height()),
                       _time,
                       Qt::AlignRight);
}

// Measured back from the bubble's lower right corner, so it is valid only after a layout has set
// the bubble.
QRectF MessageView::timeRect() const
{
    const TextStyle style = _timeStyle();
    const double width = std::ceil(style.advance(_time))
                         + (showsCheck() ? checkGap + checkGlyph(checkSize, true).boxWidth() : 0);
    const double height = std::max(style.lineBox(), showsCheck() ? checkSize : 0.0);
    const double bottom = _bubble.bottom() - bubblePaddingY - timeLift;
    const double right = _bubble.right() - bubblePaddingX;
    return {right - width, bottom - height, width, height};
}

// Covers the controls inside the view where a press must not start a selection: the resend button
// and the heads of the cards. A head's rectangle is in its card's coordinates and is mapped to
// this view before the test.
bool MessageView::_outsideSelection(QPointF at) const
{
    if (_resend && _resend->geometry().contains(at.toPoint())) {
        return true;
    }
    for (MessageBlock *block : _blocks) {
        if (FileCard *card = block->card()) {
            const QRect head(card->mapTo(this, card->headRect().topLeft()), card->headRect().size());
            if (head.contains(at.toPoint())) {
                return true;
            }
        }
    }
    return false;
}

void MessageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // A right press is kept here so that it does not reach the parent, and it leaves the
        // selection alone for the menu to use; other buttons are passed on.
        event->setAccepted(event->button() == Qt::RightButton);
        return;
    }
    if (_outsideSelection(event->position())) {
        event->ignore();
        return;
    }
    _selection.press(event->position());
    event->accept();
}

void MessageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || _outsideSelection(event->position())) {
        event->ignore();
        return;
    }
    // Qt delivers the second press of a double click as this event instead of a press, so the
    // click count is handed over here.
    _selection.press(event->position(), 2);
    event->accept();
}

void MessageView::mouseMoveEvent(QMouseEvent *event)
{
    if (_selection.dragging()) {
        _selection.drag(event->position());
        event->accept();
        return;
    }
    event->ignore();
}

void MessageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && _selection.dragging()) {
        // The release point is applied first, as the pointer may have moved since the last move
        // event.
        _selection.drag(event->position());
        _selection.release();
        event->accept();
        return;
    }
    event->ignore();
}

void MessageView::contextMenuEvent(QContextMenuEvent *event)
{
    _selection.showMenu(event->globalPos());
    event->accept();
}

void MessageView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        _selection.copy();
        event->accept();
    } else if (event->matches(QKeySequence::SelectAll)) {
        _selection.selectAll();
        event->accept();
    } else {
        QWidget::keyPressEvent(event);
    }
}

void MessageView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Opening a menu takes the focus with the popup reason; clearing then would leave its copy
    // command nothing to copy. Losing the focus in other ways ends the selection.
    if (event->reason() != Qt::PopupFocusReason) {
        _selection.clear();
    }
}

} // namespace hv
