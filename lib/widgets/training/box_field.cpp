/*
 * Wraps either a one-line or a multi-line Qt input in a shared shell and tells typing apart from
 * text set by code. User edits go through _edited() to the change action, while the owner's text
 * comes in through setBuiltText(), which compares it with the last known text before replacing
 * anything. The height is computed from the wrapped line count, so each change of a multi-line
 * text asks the layout for a new size.
 */
#include "widgets/training/box_field.h"

#include "widgets/controls/field_shell.h"
#include "widgets/controls/tone_follower.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

TextStyle _fieldTextStyle()
{
    return Type::row().withLineHeight(BoxField::lineHeight);
}

} // namespace

BoxField::BoxField(const QString &hint, int lines, Change onChange, QWidget *parent)
    : QWidget(parent)
    , _lines(std::max(1, lines))
    , _onChange(std::move(onChange))
{
    setObjectName(u"BoxField"_s);
    QWidget *input = nullptr;
    if (_lines == 1) {
        _line = new QLineEdit;
        _line->setFrame(false);
        _line->setPlaceholderText(hint);
        // QLineEdit adds 2 px of its own horizontal padding, so a margin of 10 puts the text at
        // the 12 px inset.
        _line->setTextMargins(insetX - 2, 0, insetX - 2, 0);
        _line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // textEdited is emitted for user edits and not for setText(), so this branch needs no
        // check of _setting.
        connect(_line, &QLineEdit::textEdited, this, [this] { _edited(); });
        input = _line;
    } else {
        _block = new QPlainTextEdit;
        _block->setFrameShape(QFrame::NoFrame);
        _block->setPlaceholderText(hint);
        _block->setTabChangesFocus(true);
        _block->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        _block->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _block->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _block->document()->setDocumentMargin(insetY);
        // textChanged also fires for setPlainText(), so _setting holds back the change action
        // then. The geometry is updated in both cases, because either may alter the line count.
        connect(_block, &QPlainTextEdit::textChanged, this, [this] {
            updateGeometry();
            if (!_setting) {
                _edited();
            }
        });
        input = _block;
    }
    input->setAttribute(Qt::WA_MacShowFocusRect, false);
    _shell = new FieldShell(input);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_shell);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _applyLook();
}

void BoxField::_applyLook()
{
    QWidget *field = input();
    field->setFont(_fieldTextStyle().font);
    if (_line) {
        FieldShell::plainLine(_line);
        return;
    }
    _block->viewport()->setAutoFillBackground(false);
    ToneFollower::follow(_block, [block = _block] {
        QPalette palette;
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, Palette::ivory());
        palette.setColor(QPalette::PlaceholderText, Palette::mute());
        palette.setColor(QPalette::Highlight, Palette::selection());
        palette.setColor(QPalette::HighlightedText, Palette::ivory());
        block->setPalette(palette);
    });
}

QWidget *BoxField::input() const
{
    return _line ? static_cast<QWidget *>(_line) : static_cast<QWidget *>(_block);
}

QString BoxField::text() const
{
    return _line ? _line->text() : _block->toPlainText();
}

// For example, after typing "ab" _built is "ab", so a build with "ab" changes nothing and leaves
// the cursor alone, while a build with "" differs from both texts and empties the field.
void BoxField::setBuiltText(const QString &text)
{
    // An unset _built differs from an empty one: the first build is applied even if its text is
    // empty.
    if (!_built) {
        _built = text;
        _setText(text);
        return;
    }
    if (text != *_built && text != this->text()) {
        _setText(text);
    }
    // Recorded even when the field was left alone, so the next build is compared with the newest
    // text from the owner.
    _built = text;
}

void BoxField::_setText(const QString &text)
{
    _setting = true;
    if (_line) {
        _line->setText(text);
        _line->setCursorPosition(static_cast<int>(text.size()));
    } else {
        _block->setPlainText(text);
        _block->moveCursor(QTextCursor::End);
    }
    _setting = false;
    updateGeometry();
}

// _built is updated before the action runs, so an action that leads straight back to
// setBuiltText() with the same text finds nothing to replace.
void BoxField::_edited()
{
    // The change action hands the text to the store, so the store now holds what is typed: a
    // later build with other text (the fields emptied after adding the pair) is news.
    _built = text();
    if (_onChange) {
        _onChange(text());
    }
}

void BoxField::setFieldEnabled(bool enabled)
{
    input()->setEnabled(enabled);
}

bool BoxField::fieldEnabled() const
{
    return input()->isEnabled();
}

int BoxField::_textHeight() const
{
    const double lineBox = _fieldTextStyle().lineBox();
    double lines = _lines;
    // Before the input has a width its wrapping means nothing, so the minimum line count is used.
    if (_block && _block->width() > 0) {
        const QTextDocument *document = _block->document();
        double height = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            // A paragraph counts as its wrapped lines, and as one while it has no laid-out lines.
            // With a minimum of 3, paragraphs wrapped to 3 and 2 lines give 5.
            height += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        }
        lines = std::max<double>(lines, height);
    }
    return static_cast<int>(std::ceil(lines * lineBox));
}

// The vertical size policy is fixed, so this height is what a layout gives the field. Three lines
// with a 20 px line box would make 60 + 2 * 8 = 76; the width of 120 is just a preference, as the
// field expands sideways.
QSize BoxField::sizeHint() const
{
    const int inner = _textHeight();
    return {120, inner + 2 * insetY};
}

} // namespace hv
