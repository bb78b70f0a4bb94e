/*
 * Paints a one-line row and keeps the little state it needs. The setters store text, note and tint
 * and ask for a repaint only when something differs, while a change of pointer or enabled state
 * steers the fade that blends the two backgrounds. Painting works from the right edge inwards, so
 * the text gets the width that the chevron and the note leave.
 */
#include "widgets/training/picker_row.h"

#include "widgets/controls/chevron.h"
#include "workbench/type.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr double chevronSide = 9;
constexpr int noteGap = 8;

} // namespace

PickerRow::PickerRow(QWidget *parent)
    : Pressable(parent)
    , _noteTint(Tint::of(Tint::Role::mute))
    , _fade(this)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _fade.setState(0);
}

void PickerRow::setText(const QString &text, bool muted)
{
    if (text != _text || muted != _muted) {
        _text = text;
        _muted = muted;
        update();
    }
}

void PickerRow::setNote(const QString &note, Tint tint)
{
    if (note != _note || !(tint == _noteTint)) {
        _note = note;
        _noteTint = tint;
        update();
    }
}

QSize PickerRow::sizeHint() const
{
    return {160, rowHeight};
}

void PickerRow::stateChanged()
{
    // Hover alone does not light the row: it must also be active.
    _fade.setState(hover() && active() ? 1 : 0);
    update();
}

void PickerRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, rowRadius, rowRadius);
    painter.fillPath(shape, _fade.blend([](int state) {
        return state == 1 ? Palette::hover() : Palette::panelLift();
    }));
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(shape);

    // In a row 160 wide the chevron spans 139 to 148, and a note 40 wide spans 91 to 131. `right`
    // then drops to 83, which leaves 71 for the text that starts at 12.
    double right = width() - insetX;
    const QRectF chevron(right - chevronSide,
                         (height() - chevronSide) / 2,
                         chevronSide,
                         chevronSide);
    paintChevron(painter, chevron, true, Palette::mute());
    right = chevron.left() - noteGap;
    if (!_note.isEmpty()) {
        const TextStyle note = Type::caption().withSize(noteSize).withColor(_noteTint.color());
        const double noteWidth = std::ceil(note.advance(_note));
        note.drawLine(painter,
                      QRectF(right - noteWidth, 0, noteWidth, height()),
                      _note,
                      Qt::AlignRight);
        right -= noteWidth + noteGap;
    }
    const TextStyle row = _muted ? Type::row().withColor(Palette::mute()) : Type::row();
    row.drawLine(painter,
                 QRectF(insetX, 0, std::max(0.0, right - insetX), height()),
                 _text,
                 Qt::AlignLeft);
}

} // namespace hv
