/*
 * Draws browser emblems from simple shapes and sets them out as clickable marks in a bar.
 * paintBrowserLogo picks the drawing by id; a BrowserMark calls it with the size and opacity of
 * two animations, whose ticks ask for the repaint. BrowserBar makes one mark per entry of
 * BrowserLaunch::browsers() and passes a tap to the store with the path it holds at that moment.
 * Whether a browser is installed flows the other way, from lookUpBrowsers into the marks, and
 * changes only their look and tooltip.
 */
#include "widgets/files/browser_bar.h"

#include "state/store.h"
#include "widgets/controls/state_fade.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <utility>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

void _chrome(QPainter &painter, const QRectF &box)
{
    const QPointF centre = box.center();
    const double r = box.width() / 2;
    const QRgb sectors[] = {0xFFEA4335, 0xFFFBBC05, 0xFF34A853};
    // Red at the top, yellow to the lower right, green to the lower left.
    for (int index = 0; index < 3; ++index) {
        QPainterPath sector;
        sector.moveTo(centre);
        sector.arcTo(box, 30 + index * -120.0, -120);
        sector.closeSubpath();
        painter.fillPath(sector, QColor::fromRgba(sectors[index]));
    }
    // The blue disc goes over the white one and leaves a ring of 0.12 r: in a 22 px box r is 11,
    // so the ring is about 1.3 px wide.
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(centre, r * 0.46, r * 0.46);
    painter.setBrush(QColor::fromRgba(0xFF4285F4));
    painter.drawEllipse(centre, r * 0.34, r * 0.34);
}

void _yandex(QPainter &painter, const QRectF &box)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFFFC3F1D));
    painter.drawEllipse(box);
    QFont font = Type::row().font;
    // The letter is 13 px high in a box of the mark's normal side and scales with it: a 44 px box
    // gives 26. The lower bound is there because Qt refuses a pixel size of zero.
    font.setPixelSize(qMax(1, qRound(13 * box.width() / BrowserMark::side)));
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, u"Я"_s);
}

void _edge(QPainter &painter, const QRectF &box)
{
    const double r = box.width() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFF0C63D4));
    painter.drawEllipse(box);
    painter.setBrush(QColor::fromRgba(0xFF36C5F4));
    // The lighter disc sits up and to the right, as y grows downwards. Its far edge is about 0.87
    // r from the centre, so a dark rim remains all round.
    painter.drawEllipse(box.center() + QPointF(r * 0.22, -r * 0.22), r * 0.56, r * 0.56);
    QPainterPath wave;
    wave.moveTo(box.left() + r * 0.15, box.top() + r * 1.3);
    wave.cubicTo(box.left() + r * 0.7,
                 box.top() + r * 0.95,
                 box.left() + r * 1.3,
                 box.top() + r * 1.65,
                 box.right() - r * 0.15,
                 box.top() + r * 1.2);
    painter.setPen(QPen(Qt::white, qMax(1.0, r * 0.22), Qt::SolidLine, Qt::RoundCap));
    // drawPath also fills an open curve, so without this the wave would be filled with the light
    // blue left in the brush.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(wave);
}

void _firefox(QPainter &painter, const QRectF &box)
{
    const double r = box.width() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFF20123A));
    painter.drawEllipse(box);
    painter.setBrush(QColor::fromRgba(0xFF4A1D6A));
    painter.drawEllipse(box.center() + QPointF(r * 0.12, -r * 0.1), r * 0.5, r * 0.5);
    QPainterPath flame;
    const QPointF c = box.center();
    // One closed outline in units of r around the centre: down the left side to the bottom, up the
    // right side, then back through the inside to the starting point. The hollow this leaves shows
    // the purple disc beneath.
    flame.moveTo(c + QPointF(-r * 0.15, -r * 0.92));
    flame.cubicTo(c + QPointF(-r * 1.05, -r * 0.55),
                  c + QPointF(-r * 1.0, r * 0.75),
                  c + QPointF(r * 0.05, r * 0.9));
    flame.cubicTo(c + QPointF(r * 0.8, r * 0.85),
                  c + QPointF(r * 0.98, r * 0.1),
                  c + QPointF(r * 0.72, -r * 0.35));
    flame.cubicTo(c + QPointF(r * 0.6, r * 0.35),
                  c + QPointF(-r * 0.25, r * 0.6),
                  c + QPointF(-r * 0.45, r * 0.05));
    flame.cubicTo(c + QPointF(-r * 0.6, -r * 0.35),
                  c + QPointF(-r * 0.35, -r * 0.7),
                  c + QPointF(-r * 0.15, -r * 0.92));
    painter.setBrush(QColor::fromRgba(0xFFFF7139));
    painter.drawPath(flame);
}

} // namespace

void paintBrowserLogo(QPainter &painter, const QRectF &box, const QString &id)
{
    // The drawing functions leave their own pen, brush and font behind; the save and restore
    // around them keep these and the clip from the caller.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath disc;
    disc.addEllipse(box);
    // Intersecting keeps a clip the caller has already set, where replacing it could paint outside
    // that area.
    painter.setClipPath(disc, Qt::IntersectClip);
    if (id == u"chrome"_s) {
        _chrome(painter, box);
    } else if (id == u"yandex"_s) {
        _yandex(painter, box);
    } else if (id == u"edge"_s) {
        _edge(painter, box);
    } else if (id == u"firefox"_s) {
        _firefox(painter, box);
    }
    painter.restore();
}

BrowserMark::BrowserMark(BrowserKind kind, QWidget *parent)
    : Pressable(parent)
    , _kind(std::move(kind))
    , _scale(StateFade::controlFade, QEasingCurve(QEasingCurve::Linear), this)
    , _opacity(StateFade::controlFade, QEasingCurve(QEasingCurve::Linear), this)
{
    setObjectName(u"BrowserMark."_s + _kind.id);
    setFixedSize(side, side);
    // Both animations start at rest in the state that _installed begins with, not installed.
    // setInstalled(false) returns early on a new mark, so the dimmed opacity has to be set here.
    _scale.jumpTo(1.0);
    _opacity.jumpTo(missingOpacity);
    connect(&_scale, &Animation::ticked, this, qOverload<>(&QWidget::update));
    connect(&_opacity, &Animation::ticked, this, qOverload<>(&QWidget::update));
    setToolTip(tipFor(_kind, false));
}

QString BrowserMark::tipFor(const BrowserKind &kind, bool installed)
{
    return installed ? kind.label : kind.label + u" не установлен"_s;
}

void BrowserMark::setInstalled(bool installed)
{
    // Repeated lookups with the same answer end here and leave a running fade alone.
    if (installed == _installed) {
        return;
    }
    _installed = installed;
    setToolTip(tipFor(_kind, installed));
    _opacity.animateTo(installed ? 1.0 : missingOpacity);
}

void BrowserMark::stateChanged()
{
    _scale.animateTo(hover() ? hoverScale : 1.0);
    update();
}

void BrowserMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(_opacity.value());
    const double size = side * _scale.value();
    // The centre is taken in floating point: QRect's own would be 10 for a 22 px side, not 11. The
    // box grows around it, so at 1.08 it is 23.76 px wide and starts at -0.88.
    const QPointF centre = QRectF(rect()).center();
    paintBrowserLogo(painter,
                     QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size),
                     _kind.id);
}

BrowserBar::BrowserBar(Store &store, QWidget *parent)
    : QWidget(parent)
    , _store(store)
{
    setObjectName(u"BrowserBar"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(sideInset, verticalInset, sideInset, verticalInset);
    row->setSpacing(spacing);
    for (const BrowserKind &kind : BrowserLaunch::browsers()) {
        auto *mark = new BrowserMark(kind, this);
        // `kind` is copied into the handler, while _path is read at the tap, so setPath needs no
        // new connection.
        mark->setOnTap([this, kind] { _store.previewHtml(_path, kind); });
        row->addWidget(mark);
        _marks.append(mark);
    }
    // The bar keeps to its layout's size: four marks would make it 20 + 4 * 22 + 3 * 8 = 132 px
    // wide and 34 px high.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Has to follow the loop, as it goes through _marks.
    lookUpBrowsers();
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app,
                &QGuiApplication::applicationStateChanged,
                this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive) {
                        lookUpBrowsers();
                    }
                });
    }
}

void BrowserBar::setPath(const QString &path)
{
    _path = path;
}

void BrowserBar::lookUpBrowsers()
{
    for (BrowserMark *mark : std::as_const(_marks)) {
        mark->setInstalled(BrowserLaunch::findExecutable(mark->kind()).has_value());
    }
}

void BrowserBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // A 1 px line is centred on its path, so the half pixel inset puts the border on whole pixels
    // inside the widget. Without it half the line would fall outside and be cut off.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(box, Palette::panelLift());
    painter.setPen(QPen(Palette::lineStrong(), 1));
    painter.drawPath(box);
}

} // namespace hv
