/*
 * Draws a caret over Qt text fields from an event filter. attach marks a field and puts the filter
 * on it and, for text edits, on the viewport too. When the target paints, the filter first lets it
 * paint itself, then fills caretRect on top and ends the original event. Focus, enabled and cursor
 * changes only ask for a repaint, because whether and where the caret shows is worked out afresh
 * at each paint.
 */
#include "workbench/text_caret.h"

#include "workbench/palette.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Set on a field while a caret paints it, so that a second polish does not attach it twice.
constexpr char caretProperty[] = "hvTextCaret";

bool _showsCaret(const QWidget *field)
{
    if (!field->hasFocus() || !field->isEnabled()) {
        return false;
    }
    if (const auto *line = qobject_cast<const QLineEdit *>(field)) {
        return !line->isReadOnly() && line->inputMask().isEmpty();
    }
    if (const auto *text = qobject_cast<const QTextEdit *>(field)) {
        return !text->isReadOnly();
    }
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(field)) {
        return !plain->isReadOnly();
    }
    return false;
}

} // namespace

TextCaret::TextCaret(QObject *parent)
    : QObject(parent)
{}

// Text edits are scroll areas: their text is painted on the viewport, and their cursorRect is in
// viewport coordinates.
QWidget *TextCaret::_paintTarget(QWidget *field)
{
    if (auto *text = qobject_cast<QTextEdit *>(field)) {
        return text->viewport();
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
        return plain->viewport();
    }
    return field;
}

QWidget *TextCaret::_fieldOf(QObject *target)
{
    auto *widget = qobject_cast<QWidget *>(target);
    if (!widget) {
        return nullptr;
    }
    if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QTextEdit *>(widget)
        || qobject_cast<QPlainTextEdit *>(widget)) {
        return widget;
    }
    QWidget *parent = widget->parentWidget();
    // Only the viewport counts as part of the field; other children, such as scroll bars, give
    // null.
    if (parent && _paintTarget(parent) == widget) {
        return parent;
    }
    return nullptr;
}

void TextCaret::attach(QWidget *field)
{
    auto *line = qobject_cast<QLineEdit *>(field);
    auto *text = qobject_cast<QTextEdit *>(field);
    auto *plain = qobject_cast<QPlainTextEdit *>(field);
    // The mark is on the field, not in this object, so a second attach from another TextCaret is
    // ignored as well.
    if ((!line && !text && !plain) || field->property(caretProperty).toBool()) {
        return;
    }
    field->setProperty(caretProperty, true);
    QWidget *target = _paintTarget(field);
    field->installEventFilter(this);
    if (target != field) {
        target->installEventFilter(this);
    }
    // The field updates only the narrow rectangle of its own caret; ours is a little wider.
    const auto repaint = [target] { target->update(); };
    if (line) {
        // The target is the connection's context, so the lambda is not called after the target is
        // destroyed.
        connect(line, &QLineEdit::cursorPositionChanged, target, repaint);
    } else if (text) {
        text->setCursorWidth(0);
        connect(text, &QTextEdit::cursorPositionChanged, target, repaint);
    } else {
        plain->setCursorWidth(0);
        connect(plain, &QPlainTextEdit::cursorPositionChanged, target, repaint);
    }
}

void TextCaret::detach(QWidget *field)
{
    // A field that was never attached keeps its own cursor width.
    if (!field->property(caretProperty).toBool()) {
        return;
    }
    field->setProperty(caretProperty, QVariant());
    field->removeEventFilter(this);
    _paintTarget(field)->removeEventFilter(this);
    if (auto *text = qobject_cast<QTextEdit *>(field)) {
        text->setCursorWidth(1);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
        plain->setCursorWidth(1);
    }
}

QRectF TextCaret::caretRect(const QWidget *field)
{
    if (!_showsCaret(field)) {
        return {};
    }
    QRect at;
    int left = 0;
    if (const auto *text = qobject_cast<const QTextEdit *>(field)) {
        at = text->cursorRect();
        left = at.left();
    } else if (const auto *plain = qobject_cast<const QPlainTextEdit *>(field)) {
        at = plain->cursorRect();
        left = at.left();
    } else {
        // A line edit's cursor rectangle is widened on both sides around the caret's place.
        at = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // Half the width, rounded up: a rectangle at 10 that is 9 wide puts the caret at 15.
        left = at.left() + (at.width() + 1) / 2;
    }
    // Not isEmpty: with the cursor width at 0 a text edit's rectangle has no width but still has a
    // height, and its caret must be drawn.
    if (at.isNull()) {
        return {};
    }
    return {double(left), double(at.top()), width, double(at.height())};
}

bool TextCaret::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn || type == QEvent::FocusOut || type == QEvent::EnabledChange) {
        if (auto *field = qobject_cast<QWidget *>(watched); field && _fieldOf(field) == field) {
            // The filter runs before the field handles the event; update only schedules a paint,
            // which then sees the new state.
            _paintTarget(field)->update();
        }
        return false;
    }
    if (type != QEvent::Paint || watched == _painting) {
        return false;
    }
    QWidget *field = _fieldOf(watched);
    auto *target = qobject_cast<QWidget *>(watched);
    // A text edit's own paint event, for its frame, passes untouched; only the viewport's gets a
    // caret.
    if (!field || !target || _paintTarget(field) != target) {
        return false;
    }
    // The field paints itself first (the event goes round its filters again, past this one),
    // then the caret goes on top, still inside the same paint event.
    QObject *outer = _painting;
    // The previous value is put back afterwards, so a paint of another target nested in this one
    // does not lose the outer mark.
    _painting = target;
    QCoreApplication::sendEvent(target, event);
    _painting = outer;
    const QRectF caret = caretRect(field);
    if (!caret.isEmpty()) {
        QPainter painter(target);
        // The caret is 1.2 wide: from x = 15 it covers pixel 15 fully and a fifth of pixel 16.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(caret, Palette::copper());
    }
    // Ends the original event; passing it on would paint the field again, over the caret.
    return true;
}

} // namespace hv
