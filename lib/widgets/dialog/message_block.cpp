/*
 * Turns one parsed block of a reply into a widget: make() picks the view class by the block's
 * type, present() hands it the block, and heightAt() places its children at a width and returns
 * the height they take. A code view has no card until its first present(), so that call must come
 * before measuring. A repeated present() with the same block and flags stops early and touches
 * nothing. The gaps around a block are kept through setSpace() and left out of heightAt(). Layout
 * also stores the text height and row tops that painting reads, so rules and marks are drawn from
 * the last heightAt().
 */
#include "widgets/dialog/message_block.h"

#include "widgets/controls/hairline.h"
#include "widgets/controls/thinking_dots.h"
#include "widgets/dialog/code_text.h"
#include "widgets/dialog/file_card.h"
#include "widgets/dialog/formatted_line.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

constexpr double bodySize = 14;
constexpr int headingWeight = 600;
// Indexed by level - 1 once setBlock has brought the level into 1 to 3, so the entry count and
// that clamp must change together.
constexpr double headingSizes[] = {16, 14, 13};
constexpr double headingAboveFirstLevel = 16;
constexpr double headingAbove = 12;
constexpr double headingBelow = 6;
constexpr double quoteRule = 2;
constexpr double quoteRuleGap = 12;
constexpr double bulletColumn = 18;
constexpr double numberColumn = 22;
constexpr double listRowGap = 4;
constexpr double dividerSpace = 10;
// The thinking mark on a line of its own right under a quote, heading or divider.
constexpr double tailDotsBelow = 8;

// Widget geometry takes whole pixels while the layout adds up in doubles; rounding happens only
// here, at the point of placing, so fractions do not pile up from row to row.
int _blockPx(double value)
{
    return static_cast<int>(std::round(value));
}

// The thinking dots on their own line under a block, shown while the block is the live tail.
class TailDots final
{
public:
    // The dots are created as a child of the owner, which frees them if they are still shown when
    // the view is destroyed; that is why this class needs no destructor. It must be a member of
    // the owner, since it keeps a reference to it.
    explicit TailDots(QWidget &owner)
        : _owner(owner)
    {}

    // Asking for the state already in force does nothing, so a view can call this on every update
    // without restarting the dots.
    void setShown(bool shown)
    {
        if (shown && !_dots) {
            _dots = new ThinkingDots(FormattedLine::dotSize, &_owner);
            _dots->show();
        } else if (!shown && _dots) {
            delete _dots;
            _dots = nullptr;
        }
    }
    // Zero while hidden, so a view adds it to its text height without asking whether the dots are
    // there.
    [[nodiscard]] double height() const
    {
        return _dots ? FormattedLine::dotSize + tailDotsBelow : 0;
    }
    void place(double top)
    {
        if (_dots) {
            _dots->move(0, _blockPx(top));
        }
    }

private:
    QWidget &_owner;
    ThinkingDots *_dots = nullptr;
};

// A paragraph or a heading: one formatted line.
class LineView final : public MessageBlock
{
public:
    LineView(QString key, QWidget *parent)
        : MessageBlock(std::move(key), parent)
        , _line(new FormattedLine(this))
        , _tail(*this)
    {
        setObjectName(u"MessageBlock.line"_s);
    }

    // A heading shows the thinking mark as dots on their own line, a paragraph lets the formatted
    // line carry it. The paragraph branch leaves _tail alone: the two kinds have different keys,
    // so a view made for a paragraph is not reused for a heading and its _tail stays hidden.
    void setBlock(const ChatBlock &block, bool liveTail, bool isLast, const Context &) override
    {
        FormattedLine::Line line;
        if (const auto *heading = std::get_if<HeadingBlock>(&block)) {
            // Out-of-range levels are pulled in before indexing: level 5 becomes 3 and gets 13 px,
            // level 0 becomes 1 and gets 16 px.
            const int level = std::clamp(heading->level, 1, 3);
            line.text = heading->text;
            line.size = headingSizes[level - 1];
            line.color = Tint::of(Tint::Role::ivory);
            line.weight = headingWeight;
            setSpace(level == 1 ? headingAboveFirstLevel : headingAbove, isLast ? 0 : headingBelow);
            _tail.setShown(liveTail);
        } else {
            line.text = std::get<ParagraphBlock>(block).text;
            line.size = bodySize;
            line.thinking = liveTail;
            setSpace(0, isLast ? 0 : blockGap);
        }
        _line->setLine(line);
    }
    double heightAt(double width) override
    {
        // Rounded up, so the integer height given to the line is never less than its text needs:
        // 33.2 becomes 34.
        const double text = std::ceil(_line->heightAt(width));
        _line->setGeometry(0, 0, _blockPx(width), _blockPx(text));
        _tail.place(text);
        return text + _tail.height();
    }
    double widestAt(double width) override { return _line->widestAt(width); }
    void collectPieces(QList<SelectableText *> &pieces) const override { pieces.append(_line); }

private:
    FormattedLine *_line;
    TailDots _tail;
};

// A quote: a rule down its left side and the text beside it.
class QuoteView final : public MessageBlock
{
public:
    QuoteView(QString key, QWidget *parent)
        : MessageBlock(std::move(key), parent)
        , _line(new FormattedLine(this))
        , _tail(*this)
    {
        setObjectName(u"MessageBlock.quote"_s);
    }

    void setBlock(const ChatBlock &block, bool liveTail, bool isLast, const Context &) override
    {
        FormattedLine::Line line;
        line.text = std::get<QuoteBlock>(block).text;
        line.size = bodySize;
        line.color = Tint::of(Tint::Role::mist);
        _line->setLine(line);
        _tail.setShown(liveTail);
        setSpace(0, isLast ? 0 : blockGap);
    }
    // The text gets what is left beside the rule and its gap: at width 300 the indent is 2 + 12 =
    // 14 and the text wraps at 286. The lower bound of 1 keeps the measured width positive when
    // the bubble is narrower than the indent.
    double heightAt(double width) override
    {
        const double indent = quoteRule + quoteRuleGap;
        _textHeight = std::ceil(_line->heightAt(std::max(1.0, width - indent)));
        _line->setGeometry(_blockPx(indent),
                           0,
                           _blockPx(std::max(1.0, width - indent)),
                           _blockPx(_textHeight));
        _tail.place(_textHeight);
        return _textHeight + _tail.height();
    }
    // Measures at the same reduced width as heightAt() and adds the indent back, so the bubble
    // leaves room for the rule as well as the words.
    double widestAt(double width) override
    {
        const double indent = quoteRule + quoteRuleGap;
        return indent + _line->widestAt(std::max(1.0, width - indent));
    }
    void collectPieces(QList<SelectableText *> &pieces) const override { pieces.append(_line); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Uses the text height rather than the widget's, so the rule ends with the quote and does
        // not run down beside the thinking dots.
        painter.fillRect(QRectF(0, 0, quoteRule, _textHeight), Palette::lineStrong());
    }

private:
    FormattedLine *_line;
    TailDots _tail;
    double _textHeight = 0;
};

// A bullet or numbered list: a row per item, its mark in a column of its own. The numbers
// count from 1 whatever the reply wrote.
class ListView final : public MessageBlock
{
public:
    ListView(QString key, bool numbered, QWidget *parent)
        : MessageBlock(std::move(key), parent)
        , _numbered(numbered)
    {
        setObjectName(numbered ? u"MessageBlock.numbered"_s : u"MessageBlock.bullets"_s);
    }

    void setBlock(const ChatBlock &block, bool liveTail, bool isLast, const Context &) override
    {
        const QStringList &items = _numbered ? std::get<NumberedBlock>(block).items
                                             : std::get<BulletsBlock>(block).items;
        // Rows are reused from the top and only the surplus or shortfall at the end is deleted or
        // made, so a list that grows item by item keeps the widgets of its earlier rows.
        while (_lines.size() > items.size()) {
            delete _lines.takeLast();
        }
        while (_lines.size() < items.size()) {
            auto *line = new FormattedLine(this);
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            line->show();
            _lines.append(line);
        }
        for (qsizetype i = 0; i < items.size(); ++i) {
            FormattedLine::Line line;
            line.text = items.at(i);
            line.size = bodySize;
            line.thinking = liveTail && i == items.size() - 1;
            _lines.at(i)->setLine(line);
        }
        setSpace(0, isLast ? 0 : blockGap);
        // The marks are painted by this widget, not by the rows, so a change in the rows alone
        // would not redraw them.
        update();
    }
    // Rebuilds _rowTops along with the rows' geometry, and paintEvent draws one mark per entry.
    // The row gap is added after the last row too: rows 20 and 40 high start at 0 and 24, and the
    // list returns 68.
    double heightAt(double width) override
    {
        const double column = _numbered ? numberColumn : bulletColumn;
        const double inner = std::max(1.0, width - column);
        double y = 0;
        _rowTops.clear();
        for (FormattedLine *line : _lines) {
            const double h = std::ceil(line->heightAt(inner));
            line->setGeometry(_blockPx(column), _blockPx(y), _blockPx(inner), _blockPx(h));
            _rowTops.append(y);
            y += h + listRowGap;
        }
        return y;
    }
    // The mark column is counted even for a list without items, so the result is at least 18 for
    // bullets and 22 for numbers.
    double widestAt(double width) override
    {
        const double column = _numbered ? numberColumn : bulletColumn;
        double widest = 0;
        for (FormattedLine *line : _lines) {
            widest = std::max(widest, line->widestAt(std::max(1.0, width - column)));
        }
        return column + widest;
    }
    void collectPieces(QList<SelectableText *> &pieces) const override
    {
        for (FormattedLine *line : _lines) {
            pieces.append(line);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const TextStyle mark = Type::reading().withSize(bodySize).withColor(
            _numbered ? Palette::mute() : Palette::mist());
        const double column = _numbered ? numberColumn : bulletColumn;
        for (qsizetype i = 0; i < _rowTops.size(); ++i) {
            const QString text = _numbered ? QString::number(i + 1) + u'.' : u"•"_s;
            // The box is one line high from the row's top, which puts the mark beside the first
            // line of an item that wraps.
            mark.drawLine(painter,
                          QRectF(0, _rowTops.at(i), column, mark.lineBox()),
                          text,
                          Qt::AlignLeft);
        }
    }

private:
    bool _numbered;
    QList<FormattedLine *> _lines;
    QList<double> _rowTops;
};

// A code block: its file card.
class CodeView final : public MessageBlock
{
public:
    CodeView(QString key, QWidget *parent)
        : MessageBlock(std::move(key), parent)
    {
        setObjectName(u"MessageBlock.code"_s);
    }

    // Ignores the live tail and last-block flags: writing is shown by the card itself, and the
    // space below stays even when the card ends the message. The card is made on the first call
    // and given new inputs on later ones.
    void setBlock(const ChatBlock &block, bool, bool, const Context &context) override
    {
        const auto &code = std::get<CodeBlock>(block);
        // The block's writing flag counts only while the message streams, so a reply that ended
        // inside a code block does not leave its card in the writing state.
        FileCard::Inputs inputs{code.code,
                                code.lang,
                                code.path,
                                context.streaming && code.writing,
                                {}};
        // Without a path there is no file to open, so the card gets an empty callback. Path and
        // code are captured by value because the block belongs to the caller and may be gone by
        // the time the callback runs.
        if (!code.path.isEmpty() && context.open) {
            inputs.open = [open = context.open, path = code.path, text = code.code] {
                open(path, text);
            };
        }
        setSpace(0, FileCard::spaceBelow);
        if (!_card) {
            // A card first shown while its file is written starts open.
            _card = new FileCard(key(), std::move(inputs), this);
            _card->show();
            // The card's own signal is passed on as the block's, so the message listens to one
            // signal whatever the block's type.
            connect(_card, &FileCard::reshaped, this, &MessageBlock::reshaped);
            return;
        }
        // std::function cannot be compared, so only the presence of the callback is checked; the
        // path and code it captured are covered by the comparisons of those fields. Equal inputs
        // are not set again, which leaves the card untouched when only the message's flags
        // changed.
        const FileCard::Inputs &shown = _card->inputs();
        const bool same = shown.code == inputs.code && shown.lang == inputs.lang
                          && shown.path == inputs.path && shown.writing == inputs.writing
                          && static_cast<bool>(shown.open) == static_cast<bool>(inputs.open);
        if (!same) {
            _card->setInputs(std::move(inputs));
        }
    }
    double heightAt(double width) override
    {
        const double h = std::ceil(_card->heightAt(width));
        _card->setGeometry(0, 0, _blockPx(width), _blockPx(h));
        return h;
    }
    // Claims the full width, so a message with a code block stretches its bubble to the limit.
    double widestAt(double width) override { return width; }
    void collectPieces(QList<SelectableText *> &pieces) const override;
    [[nodiscard]] FileCard *card() const override { return _card; }

private:
    FileCard *_card = nullptr;
};

// Adds nothing while there is no card or the card has no code text, so the selection receives no
// null piece.
void CodeView::collectPieces(QList<SelectableText *> &pieces) const
{
    if (CodeText *code = _card ? _card->codeText() : nullptr) {
        pieces.append(code);
    }
}

// A divider: a hairline across the bubble.
class DividerView final : public MessageBlock
{
public:
    DividerView(QString key, QWidget *parent)
        : MessageBlock(std::move(key), parent)
        , _rule(new Hairline(false, this))
        , _tail(*this)
    {
        setObjectName(u"MessageBlock.divider"_s);
    }

    void setBlock(const ChatBlock &, bool liveTail, bool, const Context &) override
    {
        _tail.setShown(liveTail);
        setSpace(dividerSpace, dividerSpace);
    }
    double heightAt(double width) override
    {
        _rule->setGeometry(0, 0, _blockPx(width), 1);
        _tail.place(1);
        return 1 + _tail.height();
    }
    // A divider asks for no width of its own and takes whatever the rest of the message needs.
    double widestAt(double) override { return 0; }
    void collectPieces(QList<SelectableText *> &) const override {}

private:
    QWidget *_rule;
    TailDots _tail;
};

} // namespace

MessageBlock::MessageBlock(QString key, QWidget *parent)
    : QWidget(parent)
    , _key(std::move(key))
{}

// The flags are compared along with the block because they change its look: when a second block
// arrives, the first is no longer last and must gain its gap below, though its text is the same.
// The first call always passes, since _shown is still empty.
bool MessageBlock::present(const ChatBlock &block,
                           bool liveTail,
                           bool isLast,
                           const Context &context)
{
    if (_shown && *_shown == block && _liveTail == liveTail && _isLast == isLast
        && _streaming == context.streaming) {
        return false;
    }
    _shown = block;
    _liveTail = liveTail;
    _isLast = isLast;
    _streaming = context.streaming;
    setBlock(block, liveTail, isLast, context);
    return true;
}

void MessageBlock::setSpace(double above, double below)
{
    _above = above;
    _below = below;
}

// The index is part of the key, so a view is reused only at the same place. Code blocks take the
// card's key instead, which also depends on path and language.
QString MessageBlock::keyFor(const ChatBlock &block, qsizetype index)
{
    if (const auto *code = std::get_if<CodeBlock>(&block)) {
        return FileCard::keyFor(index, code->path, code->lang);
    }
    // Indexed by the variant's index, so the order must follow the alternatives of ChatBlock. The
    // code entry is not reached, as code returns above, but it holds the place that keeps the
    // divider aligned.
    static const QString kinds[] = {u"paragraph-"_s,
                                    u"heading-"_s,
                                    u"quote-"_s,
                                    u"bullets-"_s,
                                    u"numbered-"_s,
                                    u"code-"_s,
                                    u"divider-"_s};
    return kinds[block.index()] + QString::number(index);
}

// The new view has its key but no content yet, so the caller must follow with present().
MessageBlock *MessageBlock::make(const ChatBlock &block, qsizetype index, QWidget *parent)
{
    QString key = keyFor(block, index);
    return std::visit(
        [&](const auto &value) -> MessageBlock * {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ParagraphBlock> || std::is_same_v<T, HeadingBlock>) {
                return new LineView(std::move(key), parent);
            } else if constexpr (std::is_same_v<T, QuoteBlock>) {
                return new QuoteView(std::move(key), parent);
            } else if constexpr (std::is_same_v<T, BulletsBlock>) {
                return new ListView(std::move(key), false, parent);
            } else if constexpr (std::is_same_v<T, NumberedBlock>) {
                return new ListView(std::move(key), true, parent);
            } else if constexpr (std::is_same_v<T, CodeBlock>) {
                return new CodeView(std::move(key), parent);
            } else {
                // Takes whichever alternative the branches above do not name; a type added to
                // ChatBlock would land here unless it gets its own branch.
                return new DividerView(std::move(key), parent);
            }
        },
        block);
}

} // namespace hv
