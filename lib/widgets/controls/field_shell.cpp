#include "widgets/controls/field_shell.h"

#include "workbench/palette.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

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
    QPalette colours = field->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, Palette::ivory());
    colours.setColor(QPalette::PlaceholderText, Palette::mute());
    colours.setColor(QPalette::Highlight, Palette::selection());
    colours.setColor(QPalette::HighlightedText, Palette::ivory());
    field->setPalette(colours);
    field->setStyleSheet(
        u"QLineEdit { background: transparent; border: none; color: %1; "
        u"selection-background-color: %2; selection-color: %1; "
        u"lineedit-password-character: 8226; }"_s.arg(Palette::ivory().name(QColor::HexArgb),
                                                      Palette::selection().name(QColor::HexArgb)));
}

} // namespace hv
