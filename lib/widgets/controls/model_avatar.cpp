/*
 * Paints a bordered circle behind a child mark and keeps both on one live flag: the border colour
 * is read from it at paint time, while the mark's animation is switched when the flag changes.
 */
#include "widgets/controls/model_avatar.h"

#include "widgets/controls/halvetor_mark.h"
#include "workbench/palette.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace hv {

ModelAvatar::ModelAvatar(bool live, QWidget *parent)
    : QWidget(parent)
    , _live(live)
    , _mark(new HalvetorMark(markSide, live, this))
{
    setObjectName(u"ModelAvatar"_s);
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside the border, so that cubes flying in or falling are cut by the circle.
    _mark->setRoundClip(true);
    _mark->setGeometry(rect().adjusted(1, 1, -1, -1));
}

void ModelAvatar::setLive(bool live)
{
    if (_live == live) {
        return;
    }
    _live = live;
    _mark->setAnimate(live);
    update();
}

void ModelAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(_live ? Palette::copper() : Palette::lineStrong(), 1));
    painter.setBrush(Palette::panel());
    // The pen is centred on its path, so half a pixel in, the 1 px stroke covers the outermost
    // pixel and is not cut.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace hv
