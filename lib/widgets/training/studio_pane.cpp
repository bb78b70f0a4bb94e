/*
 * Lays out the studio's column of examples, entry fields and journal, and paints the single
 * example tile. Edits and clicks go to the store, and `sync` brings its state back into the
 * widgets, so the pane holds no examples itself. The text helpers decide whether a text takes one
 * line or the full number of lines. A tile's height and its painting both rest on that decision
 * and on one text width, and must keep doing so, or text would leave the frame. The journal is
 * extended in place while its log grows, and rewritten otherwise.
 */
#include "widgets/training/studio_pane.h"

#include "core/detached.h"
#include "core/text.h"
#include "state/store.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/field_shell.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/tone_follower.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/training/box_field.h"
#include "widgets/training/example_list.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr int numberGap = 4;
constexpr int chipGap = 8;
constexpr int journalInset = 10;

TextStyle _small()
{
    return Type::caption().withSize(StudioPane::smallSize);
}

// The text laid out at `width` into at most `maxLines` lines, the last one holding the rest.
QStringList _wrap(const QString &flat, const TextStyle &style, double width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(flat, style.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The floor of one pixel keeps the line width positive in a very narrow tile.
        line.setLineWidth(std::max(1.0, width));
        // With `maxLines` 2 the first line is cut where it wraps, and the second takes everything
        // from its own start to the end of the text. That overlong last line is what later shows
        // the ellipsis.
        if (lines.size() == maxLines - 1) {
            lines.append(flat.mid(line.textStart()));
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines.isEmpty()) {
        lines.append(QString());
    }
    return lines;
}

// Whether `text`, trimmed and with its line breaks read as spaces, fits on one line `width`
// wide. The advances of its characters (kept per font) are summed until they pass the width by a
// margin, so that a whole file is told from its first line's worth of characters; only a text
// within 2 % of the width is shaped whole. The tile draws by the same answer, so a text read as
// fitting is drawn on one line (cut with an ellipsis should shaping make it a little wider).
bool _fitsOneLine(QStringView text, const TextStyle &style, double width)
{
    // The cache lives as long as the program and has no lock, so this function belongs on one
    // thread. It is keyed by font, then by UTF-16 unit.
    static QHash<QString, QHash<char16_t, double>> advancesByFont;
    const QStringView shown = trimmedView(text);
    QHash<char16_t, double> &advances = advancesByFont[style.font.key()];
    // Built only when a character is missing from the cache, so repeated measuring with known
    // characters creates no metrics.
    std::optional<QFontMetricsF> metrics;
    // For a width of 200 a sum above 206 is over and a sum below 194 fits. Anything between is
    // measured whole, because kerning and shaping can move the real width away from the plain sum.
    const double clearlyOver = width * 1.02 + 2;
    double sum = 0;
    bool plain = true;
    for (const QChar c : shown) {
        // Half of a surrogate pair has no advance of its own, so the sum is given up and the whole
        // text is measured instead.
        if (c.isSurrogate()) {
            plain = false;
            break;
        }
        const char16_t unit = c == u'\n' ? u' ' : c.unicode();
        auto known = advances.constFind(unit);
        if (known == advances.cend()) {
            if (!metrics) {
                metrics.emplace(style.font);
            }
            known = advances.insert(unit, metrics->horizontalAdvance(QChar(unit)));
        }
        sum += *known;
        if (sum > clearlyOver) {
            return false;
        }
    }
    if (plain && sum < width * 0.98 - 2) {
        return true;
    }
    const QString flat = shown.toString().replace(u'\n', u' ');
    return QFontMetricsF(style.font).horizontalAdvance(flat) <= width;
}

// How many characters of `text` the advances of its characters take to pass `width`.
qsizetype _reach(QStringView text, const TextStyle &style, double width)
{
    const QFontMetricsF metrics(style.font);
    double sum = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        // An average width stands in for each surrogate half. That is close enough, since the
        // caller adds spare characters and checks the resulting lines.
        sum += text[at].isSurrogate() ? metrics.averageCharWidth()
                                      : metrics.horizontalAdvance(text[at]);
        if (sum > width) {
            return at + 1;
        }
    }
    return text.size();
}

// The text wrapped at `width` into at most `maxLines` lines (one when it fits, else
// `maxLines`), the last one cut with an ellipsis when more would follow.
QStringList _lines(const QString &text, const TextStyle &style, double width, int maxLines)
{
    const QString flat = trimmed(text).replace(u'\n', u' ');
    if (maxLines <= 1 || _fitsOneLine(flat, style, width)) {
        return {flat};
    }
    // An answer is often a whole file: only its start is laid out when that start already runs
    // past the last line, which then ends in the same ellipsis as the whole text would.
    const qsizetype cut = _reach(flat, style, (maxLines + 0.2) * width) + 16;
    QStringList lines;
    if (flat.size() > cut) {
        lines = _wrap(flat.first(cut), style, width, maxLines);
        // The shortened start counts only if it fills all the lines and its last one is too wide.
        // Otherwise the text would seem to end where it was cut, with no ellipsis, so the whole
        // text is wrapped below.
        if (lines.size() != maxLines || style.advance(lines.constLast()) <= width) {
            lines.clear();
        }
    }
    if (lines.isEmpty()) {
        lines = _wrap(flat, style, width, maxLines);
    }
    // A text just over one line, or one that wraps into fewer lines than expected, is padded with
    // empty ones, because `_lineCount` has already reserved `maxLines` lines for it.
    while (lines.size() < maxLines) {
        lines.append(QString());
    }
    return lines;
}

// How many lines `_lines` gives, without laying out a text that clearly fits or clearly not.
int _lineCount(const QString &text, const TextStyle &style, double width, int maxLines)
{
    return maxLines <= 1 || _fitsOneLine(text, style, width) ? 1 : maxLines;
}

TextStyle _journalStyle()
{
    return Type::mono()
        .withSize(StudioPane::journalSize)
        .withLineHeight(StudioPane::journalLineHeight)
        .withColor(Palette::mute());
}

Pressable *_textLink(const QString &text, const QString &name)
{
    auto *link = new Pressable;
    link->setObjectName(name);
    const TextStyle style = _small();
    // Rounding up and adding two pixels keeps the label from being cut by a fraction of a pixel.
    link->setFixedSize(static_cast<int>(std::ceil(style.advance(text))) + 2,
                       FillButton::buttonHeight);
    link->setPainter([text, link](QPainter &painter, const QRectF &box, bool hover, bool) {
        const bool live = hover && link->active();
        // The style is fetched anew at each painting, so the link takes the palette's current
        // colours.
        _small()
            .withColor(live ? Palette::ivory() : Palette::copper())
            .drawLine(painter, box, text, Qt::AlignLeft);
    });
    return link;
}

} // namespace

// ---- tile ----

ExampleTile::ExampleTile(QWidget *parent)
    : QWidget(parent)
    , _remove(new Pressable(this))
{
    setObjectName(u"ExampleTile"_s);
    _remove->setObjectName(u"ExampleTile.remove"_s);
    _remove->setToolTip(u"Убрать"_s);
    _remove->setPainter([this](QPainter &painter, const QRectF &box, bool hover, bool down) {
        // The cross is drawn in every state; only its backing depends on the pointer, and it is
        // left out while the chip is inactive.
        if ((hover || down) && _remove->active()) {
            QPainterPath shape;
            shape.addRoundedRect(box, 6, 6);
            painter.fillPath(shape, down ? Palette::press() : Palette::hover());
        }
        Type::row()
            .withSize(16)
            .withColor(Palette::mute())
            .drawLine(painter, box, u"×"_s, Qt::AlignHCenter);
    });
    // Not Fixed: a fixed policy caps the height at the size hint, which is measured at whatever
    // width the tile had before, so a narrower list would squeeze the wrapped text out of the
    // frame. The list's trailing stretch takes the spare height instead.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ExampleTile::setExample(qsizetype index, const TrainExample &example)
{
    // The index is compared too, because the tile paints it as its number: removing an earlier
    // example changes this tile even though its texts stay the same.
    if (index == _index && example.user == _user && example.assistant == _assistant) {
        return;
    }
    _index = index;
    _user = example.user;
    _assistant = example.assistant;
    updateGeometry();
    update();
}

void ExampleTile::setOnRemove(std::function<void()> onRemove)
{
    _remove->setOnTap(std::move(onRemove));
}

void ExampleTile::setRemoveEnabled(bool enabled)
{
    // The list calls this for every tile in view on each placement, scrolling included, so an
    // unchanged state must not cost a repaint.
    if (enabled == _remove->tapEnabled()) {
        return;
    }
    _remove->setTapEnabled(enabled);
    _remove->update();
}

// The number's column and the chip's column are taken off along the whole height, so no line of
// text runs under the remove chip. Measuring and painting share this width; if they differed, they
// could count different numbers of lines.
double ExampleTile::_textWidth(int width)
{
    return std::max(1, width - 2 * padding - numberWidth - numberGap - chipGap - chipSide);
}

int ExampleTile::heightFor(int width, const QString &user, const QString &assistant)
{
    const TextStyle row = Type::row();
    const TextStyle small = _small();
    const double text = _textWidth(width);
    const double height = _lineCount(user, row, text, maxLines) * row.lineBox()
                          + _lineCount(assistant, small, text, maxLines) * small.lineBox();
    // The chip sets the least inner height, so short texts cannot make the tile too low for it.
    return static_cast<int>(std::ceil(std::max<double>(height, chipSide) + 2 * padding));
}

int ExampleTile::heightForWidth(int width) const
{
    return heightFor(width, _user, _assistant);
}

QSize ExampleTile::sizeHint() const
{
    // A tile not laid out yet may be very narrow, which would make its texts wrap needlessly, so
    // the hint assumes at least 240.
    const int width = std::max(this->width(), 240);
    return {width, heightForWidth(width)};
}

void ExampleTile::resizeEvent(QResizeEvent *)
{
    _remove->setGeometry(width() - padding - chipSide, padding - 2, chipSide, chipSide);
}

void ExampleTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, Palette::panelLift());
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(shape);

    const TextStyle row = Type::row();
    const TextStyle small = _small();
    small.withColor(Palette::copper())
        .drawLine(painter,
                  QRectF(padding, padding, numberWidth, row.lineBox()),
                  QString::number(_index + 1),
                  Qt::AlignLeft);
    const double left = padding + numberWidth + numberGap;
    const double width = _textWidth(this->width());
    double y = padding;
    // `y` moves on by one line box for each entry, padding lines included, so the answer starts
    // right below the room counted for the user's text.
    for (const QString &line : _lines(_user, row, width, maxLines)) {
        row.drawLine(painter, QRectF(left, y, width, row.lineBox()), line, Qt::AlignLeft);
        y += row.lineBox();
    }
    const TextStyle muted = small.withColor(Palette::mute());
    for (const QString &line : _lines(_assistant, small, width, maxLines)) {
        muted.drawLine(painter, QRectF(left, y, width, small.lineBox()), line, Qt::AlignLeft);
        y += small.lineBox();
    }
}

// ---- studio column ----

StudioPane::StudioPane(Store &store, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _count(new ElidedLabel(QString(), &Type::overline))
    , _list(new ExampleList)
    , _cue(new BoxField(u"Как вызовете в диалоге"_s,
                        2,
                        [&store](const QString &text) { store.training().setUserDraft(text); }))
    , _system(new BoxField(u"Система — роль модели"_s,
                           2,
                           [&store](const QString &text) { store.training().setSystemDraft(text); }))
    , _answer(
          new BoxField(u"Эталон вручную: HTML, CSS, PHP, экран…"_s,
                       3,
                       [&store](const QString &text) { store.training().setAssistantDraft(text); }))
    , _add(new FillButton(u"Добавить"_s))
    , _fromDialog(_textLink(u"Из диалога"_s, u"trainFromDialog"_s))
    , _journalSection(new QWidget)
    , _journalText(new QTextEdit)
{
    setObjectName(u"StudioPane"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *head = new QWidget;
    auto *headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(inset, inset, inset, 8);
    headColumn->setSpacing(6);
    headColumn->addWidget(_count);
    headColumn->addWidget(new WrappedText(
        u"Эталоны собираются из файлов. Ниже можно добавить пару вручную или из диалога."_s,
        &Type::caption));
    column->addWidget(head);

    Store *removing = &store;
    _list->setOnRemove([removing](qsizetype i) {
        runDetached(removing->training().removeExample(i), u"Removing an example:"_s);
    });
    // The only stretch in the column: the list takes the spare height, while the fields and the
    // journal keep to their own.
    column->addWidget(_list, 1);

    column->addWidget(new Hairline(false));
    auto *pair = new QWidget;
    auto *pairColumn = new QVBoxLayout(pair);
    pairColumn->setContentsMargins(inset, 12, inset, 12);
    pairColumn->setSpacing(fieldGap);
    auto *fields = new QHBoxLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(fieldGap);
    _cue->setObjectName(u"trainCue"_s);
    _system->setObjectName(u"trainSystem"_s);
    _answer->setObjectName(u"trainAnswer"_s);
    // Aligned to the top so that two fields of different heights still begin on one line.
    fields->addWidget(_cue, 1, Qt::AlignTop);
    fields->addWidget(_system, 1, Qt::AlignTop);
    pairColumn->addLayout(fields);
    pairColumn->addWidget(_answer);
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(linkGap);
    _add->setObjectName(u"trainAdd"_s);
    _add->setAction(
        [&store] { runDetached(store.training().addDraft(), u"Adding a typed example:"_s); });
    _fromDialog->setOnTap(
        [&store] { runDetached(store.addTrainFromDialog(), u"Adding the dialog's pair:"_s); });
    actions->addWidget(_add);
    actions->addWidget(_fromDialog);
    actions->addStretch(1);
    pairColumn->addLayout(actions);
    column->addWidget(pair);

    auto *journalColumn = new QVBoxLayout(_journalSection);
    journalColumn->setContentsMargins(0, 0, 0, 0);
    journalColumn->setSpacing(0);
    journalColumn->addWidget(new Hairline(false));
    auto *journalInner = new QWidget;
    auto *innerColumn = new QVBoxLayout(journalInner);
    innerColumn->setContentsMargins(inset, 12, inset, inset);
    innerColumn->setSpacing(8);
    innerColumn->addWidget(new ElidedLabel(u"ЖУРНАЛ"_s, &Type::overline));
    _journalText->setObjectName(u"trainJournal"_s);
    _journalText->setReadOnly(true);
    _journalText->setFrameShape(QFrame::NoFrame);
    // Has to follow `setReadOnly`, which sets interaction flags of its own and would drop
    // selection by keyboard.
    _journalText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _journalText->setAcceptRichText(false);
    _journalText->setLineWrapMode(QTextEdit::WidgetWidth);
    _journalText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _journalText->document()->setDocumentMargin(journalInset);
    _journalText->viewport()->setAutoFillBackground(false);
    // A palette stores colours by value, so it is built in a function that can run again when the
    // tone changes.
    ToneFollower::follow(_journalText, [journal = _journalText] {
        QPalette palette;
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, _journalStyle().color);
        journal->setPalette(palette);
    });
    _journalBox = new FieldShell(_journalText);
    // With a fixed height a long log scrolls inside its box instead of taking room from the list.
    _journalBox->setFixedHeight(journalMaxHeight);
    innerColumn->addWidget(_journalBox);
    journalColumn->addWidget(journalInner);
    column->addWidget(_journalSection);
    _journalSection->hide();
}

QList<ExampleTile *> StudioPane::tiles() const
{
    return _list->tiles();
}

QWidget &StudioPane::journal() const
{
    return *_journalBox;
}

bool StudioPane::journalShown() const
{
    // Tells whether the section is switched on, even while the pane itself is not on screen.
    return !_journalSection->isHidden();
}

QString StudioPane::journalText() const
{
    return _journalText->toPlainText();
}

// Safe to repeat is not assumed of the drafts alone: the list compares its rows and the journal
// compares its log, so a call with nothing new leaves both texts as they are.
void StudioPane::sync()
{
    const TrainStudio &studio = _store.training().studio();
    const bool idle = !studio.busy();
    _count->setText(u"ЭТАЛОНЫ · "_s + QString::number(studio.examples().size()));
    _list->setExamples(studio.examples(), idle);

    _cue->setBuiltText(studio.userDraft());
    _system->setBuiltText(studio.systemDraft());
    _answer->setBuiltText(studio.assistantDraft());
    _cue->setFieldEnabled(idle);
    _system->setFieldEnabled(idle);
    _answer->setFieldEnabled(idle);
    _add->setButtonEnabled(idle);
    _fromDialog->setTapEnabled(idle);
    _fromDialog->update();

    const QString log = trimmed(studio.log());
    _journalSection->setVisible(!log.isEmpty());
    if (log != _journalShown) {
        QScrollBar *bar = _journalText->verticalScrollBar();
        // Read before the text changes, because new lines raise the maximum. A reader who has
        // scrolled up is not pulled back down.
        const bool atEnd = bar->value() >= bar->maximum();
        // A plain-text document spaces its lines by the font's own height; the journal's style
        // asks for 1.45 times its size.
        QTextBlockFormat pitch;
        pitch.setLineHeight(_journalStyle().lineBox(), QTextBlockFormat::FixedHeight);
        QTextDocument &document = *_journalText->document();
        // The test for an empty journal matters, since every text starts with an empty one. The
        // first log, and a log that does not continue the shown one, go through the full rewrite
        // below.
        if (!_journalShown.isEmpty() && log.startsWith(_journalShown)) {
            // A run writes its journal line by line: only the new lines are laid out.
            QTextCursor end(&document);
            end.movePosition(QTextCursor::End);
            const int from = end.position();
            // Both texts are trimmed, so the added part brings its own line break: with "a" shown
            // and "a\nb" as the log, "\nb" is inserted and opens a new block.
            end.insertText(log.sliced(_journalShown.size()));
            QTextCursor added(&document);
            added.setPosition(from);
            added.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            // The line height belongs to the block format, so it is merged into the blocks the
            // insertion touched; the earlier ones already carry it.
            added.mergeBlockFormat(pitch);
        } else {
            _journalText->setPlainText(log);
            QTextCursor all(&document);
            all.select(QTextCursor::Document);
            all.mergeBlockFormat(pitch);
        }
        _journalShown = log;
        if (atEnd) {
            bar->setValue(bar->maximum());
        }
    }
    _journalText->setFont(_journalStyle().font);
}

} // namespace hv
