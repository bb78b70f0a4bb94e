#include "widgets/controls/field_shell.h"

#include "widgets/controls/tone_follower.h"
#include "workbench/palette.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace hv {

FieldShell::FieldShell(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , _child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child);
    }
}

void FieldShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, Palette::panelLift());
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(path);
}

void FieldShell::plainLine(QLineEdit *field)
{
    // No style sheet: one that names a colour paints the hint in that colour at half strength,
    // and keeps a copy of the palette that a later tone switch does not reach.
    ToneFollower::follow(field, [field] {
        QPalette colours = field->palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        colours.setColor(QPalette::Text, Palette::ivory());
        colours.setColor(QPalette::PlaceholderText, Palette::mute());
        colours.setColor(QPalette::Highlight, Palette::selection());
        colours.setColor(QPalette::HighlightedText, Palette::ivory());
        field->setPalette(colours);
    });
}

} // namespace hv
