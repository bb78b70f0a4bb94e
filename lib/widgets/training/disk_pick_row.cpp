/*
 * Draws a rounded row whose text area and optional delete word are separate child controls, so a
 * tap on one does not trigger the other. The row paints the box beneath them, and the main control
 * paints the name, detail and hover tint on top. Adding or removing the delete control, like a
 * resize, ends in _place(), which divides the width between the two.
 */
#include "widgets/training/disk_pick_row.h"

#include "workbench/palette.h"
#include "workbench/type.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr int deleteGap = 12;

TextStyle _detailStyle()
{
    return Type::caption().withSize(DiskPickRow::detailSize).withColor(Palette::mute());
}

} // namespace

DiskPickRow::DiskPickRow(QString name,
                         QString detail,
                         std::function<void()> onTap,
                         std::function<void()> onDelete,
                         QWidget *parent)
    : QWidget(parent)
    , _name(std::move(name))
    , _detail(std::move(detail))
    , _main(new Pressable(this))
{
    setObjectName(u"DiskPickRow"_s);
    _main->setObjectName(u"DiskPickRow.pick"_s);
    _main->setOnTap(std::move(onTap));
    // Name and detail are read from the members at each paint, which is why the setters only need
    // to ask for a repaint.
    _main->setPainter([this](QPainter &painter, const QRectF &box, bool hover, bool) {
        if (hover) {
            QPainterPath shape;
            // The tint is drawn 1 px inside the box with a radius smaller by the same 1 px, so it
            // follows the border without covering it.
            shape.addRoundedRect(box.adjusted(1, 1, -1, -1), radiusPx - 1, radiusPx - 1);
            painter.fillPath(shape, Palette::hover());
        }
        const TextStyle row = Type::row();
        const TextStyle small = _detailStyle();
        const QRectF inner = box.adjusted(insetX, insetY, -insetX, -insetY);
        row.drawLine(painter,
                     QRectF(inner.left(), inner.top(), inner.width(), row.lineBox()),
                     _name,
                     Qt::AlignLeft);
        small.drawLine(painter,
                       QRectF(inner.left(),
                              inner.top() + row.lineBox(),
                              inner.width(),
                              small.lineBox()),
                       _detail,
                       Qt::AlignLeft);
    });
    setOnDelete(std::move(onDelete));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DiskPickRow::setName(const QString &name)
{
    if (name != _name) {
        _name = name;
        _main->update();
    }
}

void DiskPickRow::setOnTap(std::function<void()> onTap)
{
    _main->setOnTap(std::move(onTap));
}

void DiskPickRow::setDetail(const QString &detail)
{
    if (detail != _detail) {
        _detail = detail;
        _main->update();
    }
}

// An empty function removes the control and gives its space to the main area. Otherwise an
// existing control is kept and just gets the new handler, so repeated refreshes don't rebuild it.
void DiskPickRow::setOnDelete(std::function<void()> onDelete)
{
    if (!onDelete) {
        delete _delete;
        _delete = nullptr;
        _place();
        return;
    }
    if (!_delete) {
        _delete = new Pressable(this);
        _delete->setObjectName(u"DiskPickRow.delete"_s);
        _delete->setPainter([](QPainter &painter, const QRectF &box, bool hover, bool) {
            _detailStyle()
                .withColor(hover ? Palette::danger() : Palette::mute())
                .drawLine(painter, box, u"Удалить"_s, Qt::AlignRight);
        });
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        _delete->show();
    }
    _delete->setOnTap(std::move(onDelete));
    _place();
}

bool DiskPickRow::deletable() const
{
    return _delete != nullptr;
}

// The height is both insets plus one line of each style: line boxes of 20 and 16 would give 16 +
// 20 + 16 = 52. Neither text wraps, so it does not depend on the width.
QSize DiskPickRow::sizeHint() const
{
    const double height = 2 * insetY + Type::row().lineBox() + _detailStyle().lineBox();
    return {200, static_cast<int>(std::ceil(height))};
}

// For a width of 300 and a word 50 px wide, the zone is 74: the delete control runs from 226 to
// 288, leaving 12 px at the right edge, and the main area ends at 300 - 74 + 12 - 12 = 226. The
// word is right-aligned, so it starts at 238 and the space before it still belongs to the delete
// control.
void DiskPickRow::_place()
{
    int mainWidth = width();
    if (_delete) {
        const int word = static_cast<int>(std::ceil(_detailStyle().advance(u"Удалить"_s)));
        const int zone = word + 2 * insetX;
        _delete->setGeometry(width() - zone, 0, zone - insetX, height());
        mainWidth = width() - zone + insetX - deleteGap;
    }
    // In a row narrower than the delete zone the difference goes below zero, so the width is held
    // at 0.
    _main->setGeometry(0, 0, std::max(0, mainWidth), height());
}

void DiskPickRow::resizeEvent(QResizeEvent *)
{
    _place();
}

void DiskPickRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel shift centres the 1 px outline on whole pixels, so its straight edges stay
    // sharp under antialiasing and are not clipped by the widget's bounds.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radiusPx, radiusPx);
    painter.fillPath(shape, Palette::panelLift());
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(shape);
}

} // namespace hv
