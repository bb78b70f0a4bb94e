// A sheet of every shared control in each of its states, in both tones.

#include "screen_states.h"
#include "state/store.h"
#include "widgets/controls/busy_mark.h"
#include "widgets/controls/chevron.h"
#include "widgets/controls/disclosure_mark.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/field_shell.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/icon_chip.h"
#include "widgets/controls/outline_bar_button.h"
#include "widgets/controls/stage_frame.h"
#include "widgets/controls/stage_head.h"
#include "widgets/controls/thinking_dots.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace hv::screens {
namespace {

// A stand-in glyph until the painted glyphs exist: a ring.
Glyph _ring(double size)
{
    Glyph glyph;
    glyph.key = u"ring"_s;
    glyph.size = size;
    glyph.paint = [](QPainter &painter, const QRectF &box, const QColor &color) {
        painter.setPen(QPen(color, 1.2));
        // The inset keeps the 1.2 wide stroke inside the box: a box of 16 by 16 gets an ellipse of
        // 12 by 12.
        painter.drawEllipse(box.adjusted(2, 2, -2, -2));
    };
    return glyph;
}

void _hover(QWidget *widget)
{
    // sendEvent() delivers the event before it returns, and the real pointer does not move, so
    // several controls can look hovered at the same time.
    QEnterEvent event(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(widget, &event);
}

void _press(QWidget *widget)
{
    // The control gets its enter event first, as it would from a real pointer. No release follows
    // the press, so the control stays held down for the picture.
    _hover(widget);
    QMouseEvent press(QEvent::MouseButtonPress,
                      QPointF(3, 3),
                      QPointF(3, 3),
                      Qt::LeftButton,
                      Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// Lays out one row per control, with its caption in column 0 and its states in the columns after
// it. The constructor only builds the resting controls and notes in _later which state each one is
// to take; putInStates() sends the events afterwards, when the sheet is shown.
class Sheet final : public QWidget
{
public:
    Sheet()
    {
        // The ground is painted in paintEvent() instead.
        setAutoFillBackground(false);
        auto *grid = new QGridLayout(this);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setHorizontalSpacing(20);
        grid->setVerticalSpacing(14);
        int row = 0;
        // Captures row by reference, so each caption lands in the row that is current when it is
        // called; row must be advanced before the next caption.
        const auto caption = [&](const QString &text) {
            grid->addWidget(new ElidedLabel(text, &Type::overline), row, 0);
        };
        const QStringList states{u"покой"_s, u"наведение"_s, u"нажатие"_s, u"выключена"_s};

        caption(u"FILLBUTTON"_s);
        // The index is the state: 0 at rest, 1 hovered, 2 pressed, 3 disabled. Column i + 1 leaves
        // column 0 to the caption.
        for (int i = 0; i < 4; ++i) {
            auto *button = new FillButton(u"Сохранить"_s);
            button->setAction([] {});
            button->setButtonEnabled(i != 3);
            grid->addWidget(button, row, i + 1, Qt::AlignLeft);
            // The disabled button is queued too, but putInStates() has no event for state 3 and
            // passes over it.
            _later.append({button, i});
        }
        ++row;
        caption(u"ICONCHIP"_s);
        for (int i = 0; i < 4; ++i) {
            auto *chip = new IconChip(_ring(16));
            chip->setOnTap([] {});
            // The fourth chip shows the selected look, which is set directly, so it is not queued
            // for an event below.
            chip->setSelected(i == 3);
            chip->setToolTip(u"Настройки"_s);
            grid->addWidget(chip, row, i + 1, Qt::AlignLeft);
            if (i < 3) {
                _later.append({chip, i});
            }
        }
        ++row;
        caption(u"OUTLINEBARBUTTON"_s);
        // Only the three pointer states are shown here, and the fourth column stays empty.
        for (int i = 0; i < 3; ++i) {
            auto *button = new OutlineBarButton(u"Новый файл"_s, _ring(11));
            button->setOnTap([] {});
            button->setFixedWidth(220);
            grid->addWidget(button, row, i + 1);
            _later.append({button, i});
        }
        ++row;
        caption(u"FIELDSHELL"_s);
        auto *field = new QLineEdit(u"http://127.0.0.1:8080"_s);
        field->setFrame(false);
        field->setStyleSheet(u"background: transparent; padding: 8px 12px;"_s);
        auto *shell = new FieldShell(field);
        shell->setFixedWidth(260);
        grid->addWidget(shell, row, 1, 1, 2);
        ++row;
        caption(u"STAGEHEAD · FRAME"_s);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The title is deliberately too long for the frame of 420 set below, which it also shares
        // with a button, so the picture shows it cut off.
        auto *head = new StageHead(u"Редактор — очень длинный заголовок, который обрезается"_s,
                                   _ring(15));
        head->setTrailing(new FillButton(u"Сохранить"_s));
        column->addWidget(head);
        column->addWidget(new Hairline(false));
        // Takes up the height left under the head and its line, which keeps both at the top of the
        // frame.
        column->addStretch(1);
        auto *frame = new StageFrame(content);
        frame->setFixedSize(420, 140);
        grid->addWidget(frame, row, 1, 1, 3);
        ++row;
        caption(u"MARKS"_s);
        auto *marks = new QWidget;
        auto *line = new QHBoxLayout(marks);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(18);
        line->addWidget(new DisclosureMark(false, 9, Tint::of(Tint::Role::mist)));
        line->addWidget(new DisclosureMark(true, 9, Tint::of(Tint::Role::mist)));
        line->addWidget(new ChevronIcon(9, Tint::of(Tint::Role::mist)));
        line->addWidget(new BusyMark(7));
        line->addWidget(new ThinkingDots(5));
        auto *vertical = new Hairline(true);
        // The line's height is set by hand, as it stands in a row beside small marks.
        vertical->setFixedHeight(24);
        line->addWidget(vertical);
        line->addStretch(1);
        grid->addWidget(marks, row, 1, 1, 3);
        ++row;
        // The state names come last, under the columns they describe, and use the same i + 1
        // offset as the controls.
        for (int i = 0; i < 4; ++i) {
            grid->addWidget(new ElidedLabel(states.at(i), &Type::meta), row, i + 1);
        }
        // The empty row below the last one absorbs spare height, so the rows above keep their
        // natural spacing.
        grid->setRowStretch(row + 1, 1);
        resize(1200, 560);
    }

    // Hover and press reach the controls once they are on screen.
    void putInStates()
    {
        // Must run after show(); the caller also settles the scene in between.
        for (const auto &[widget, state] : _later) {
            if (state == 1) {
                _hover(widget);
            } else if (state == 2) {
                _press(widget);
            }
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The colour is asked for on each paint and not stored in the sheet.
        painter.fillRect(rect(), Palette::ink());
    }

private:
    // The pointers do not own the widgets: the grid gives them to the sheet as children, so they
    // live as long as it does.
    QList<std::pair<QWidget *, int>> _later;
};

void _controlSheet(Scene &scene)
{
    for (const bool light : {false, true}) {
        scene.store().setLightTheme(light);
        scene.settle();
        // A new sheet for each tone is built after the theme has changed, so no hover or press
        // carries over from the dark picture to the light one.
        Sheet sheet;
        sheet.show();
        scene.settle(50);
        sheet.putInStates();
        scene.settle(300);
        scene.shoot(light ? u"controls-light"_s : u"controls-dark"_s, &sheet);
    }
    // The loop ends in the light tone, so the dark one is put back for the scenes that follow.
    scene.store().setLightTheme(false);
    scene.settle();
}

const Registration controls(110, u"controls"_s, &_controlSheet);

} // namespace
} // namespace hv::screens
