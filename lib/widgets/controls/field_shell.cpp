#include "widgets/controls/field_shell.h"

#include "workbench/palette.h"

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

} // namespace hv
