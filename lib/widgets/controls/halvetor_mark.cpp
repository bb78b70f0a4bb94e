/*
 * Draws an emblem and a product name, and supplies the emblem as a window icon. While the loop
 * runs, each tick repaints the widget, and paintEvent() turns the loop's progress into seconds for
 * the static paint(), which picks plain figures, flying cubes or falling cubes by that time. The
 * cubes come from sampling the two figure outlines on a grid, so the outlines shape both forms of
 * the emblem. _sync() decides whether the loop runs, and a negative time means the plain figures,
 * which is also how the icon gets its picture.
 */
#include "widgets/controls/halvetor_mark.h"

#include "workbench/palette.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QShowEvent>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The phases of the cycle, in seconds.
constexpr double cycleSeconds = 4.4;
// Time one cube spends in the air. The longest delay the grid allows is 12 * 0.016 + 0.1 + 12 *
// 0.005 = 0.352, so the last cube lands by 1.552, just before the figures start to fade in. Longer
// delays or flights need the later phases moved too.
constexpr double flight = 1.2;
constexpr double gapsCloseAt = 1.24;
constexpr double gapsCloseFor = 0.34;
constexpr double figuresInAt = 1.56;
constexpr double figuresInFor = 0.3;
constexpr double cubesBackAt = 2.35;
constexpr double cubesBackFor = 0.22;
// The fall takes over before the fade back to cubes would end at 2.57; by then the cubes are at
// about 0.95 opacity.
constexpr double fallAt = 2.52;

// Scales fractions of the square to side s, so one outline serves both the drawing, in pixels, and
// the cube grid, in cells.
QPainterPath _figure(std::initializer_list<QPointF> fractions, double s)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &point : fractions) {
        if (first) {
            path.moveTo(point * s);
            first = false;
        } else {
            path.lineTo(point * s);
        }
    }
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

// Replaces the colour's alpha instead of multiplying it, so any transparency the colour came with
// is lost.
QColor _withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

} // namespace

// The loop isn't started here, even with animate set: showEvent() does that through _sync(). The
// easing is linear because paint() eases each phase itself and needs evenly running time.
HalvetorMark::HalvetorMark(double side, bool animate, QWidget *parent)
    : QWidget(parent)
    , _side(side)
    , _animate(animate)
    , _cycle(cycle, QEasingCurve(QEasingCurve::Linear), this)
{
    // Rounded up so that a fractional side still fits: 20.5 gives a box of 21.
    const int box = static_cast<int>(std::ceil(side));
    resize(box, box);
    setMinimumSize(box, box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&_cycle, &Animation::ticked, this, qOverload<>(&QWidget::update));
    connect(&AnimationClock::motion(), &MotionNotifier::changed, this, [this] {
        // A hidden mark can ignore the change, since showEvent() reads the motion setting again.
        if (isVisible()) {
            _sync();
        }
    });
}

void HalvetorMark::setAnimate(bool animate)
{
    if (_animate == animate) {
        return;
    }
    _animate = animate;
    _sync();
}

void HalvetorMark::setRoundClip(bool round)
{
    _roundClip = round;
    update();
}

double HalvetorMark::cycleTime() const
{
    // A progress of 0.5 gives 2.2 seconds, when the plain figures are holding.
    return _cycle.running() ? _cycle.value() * cycleSeconds : -1.0;
}

QSize HalvetorMark::sizeHint() const
{
    const int box = static_cast<int>(std::ceil(_side));
    return {box, box};
}

void HalvetorMark::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _sync();
}

void HalvetorMark::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The loop is left stopped, so the next showEvent() finds it not running and starts the cycle
    // from the beginning.
    _cycle.stop();
}

void HalvetorMark::_sync()
{
    if (!_animate || AnimationClock::reduceMotion()) {
        _cycle.stop();
        _cycle.jumpTo(0.0);
        // A stopped loop can't be relied on for another tick, so the plain figures are asked for
        // here.
        update();
        return;
    }
    // A loop that is already running is left alone, so repeated calls don't throw it back to its
    // start.
    if (!_cycle.running() && isVisible()) {
        _cycle.start(0.0, 1.0, Animation::Repeat::loop);
    }
}

void HalvetorMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_roundClip) {
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        painter.setClipPath(circle);
    }
    paint(painter, QRectF(rect()), _side, cycleTime(), Palette::ivory(), Palette::copper());
}

QPainterPath HalvetorMark::_halvetorFirstPath(double s)
{
    // A peak: from a single apex at the top it widens by less than a cell per row on either
    // side and stands on the second figure's foot.
    return _figure({{0.56, 0.0}, {0.96, 0.8}, {0.16, 0.8}}, s);
}

QPainterPath HalvetorMark::_halvetorSecondPath(double s)
{
    // A post on the left with a foot along the bottom fifth whose toe slopes out to the right.
    return _figure({{0.04, 0.08}, {0.36, 0.08}, {0.36, 0.8}, {0.88, 0.8}, {0.98, 1.0}, {0.04, 1.0}},
                   s);
}

// Cubic ease, slow at both ends: 0.25 gives 0.0625, 0.75 gives 0.9375, and the halves meet at 0.5.
// Clamping lets paint() pass times outside a phase, which give 0 before it and 1 after it.
double HalvetorMark::_easeInOutCubic(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    if (x < 0.5) {
        return 4 * x * x * x;
    }
    const double rest = 2 - 2 * x;
    return 1 - rest * rest * rest / 2;
}

const QList<HalvetorMark::AssembleCube> &HalvetorMark::_cubesOfMark()
{
    static const QList<AssembleCube> cubes = _buildCubes();
    return cubes;
}

QList<HalvetorMark::AssembleCube> HalvetorMark::_buildCubes()
{
    enum Cell { empty, first, second };
    // Value initialisation sets each cell to 0, so empty must stay the first enumerator.
    std::array<std::array<Cell, cells>, cells> grid{};
    // At a side of 13 one path unit is one cell, so a cell's centre is its column and row plus
    // 0.5. The first figure is tested first and takes shared cells, as it is also painted on top.
    const QPainterPath firstPath = _halvetorFirstPath(cells);
    const QPainterPath secondPath = _halvetorSecondPath(cells);
    for (int row = 0; row < cells; ++row) {
        for (int col = 0; col < cells; ++col) {
            const QPointF centre(col + 0.5, row + 0.5);
            if (firstPath.contains(centre)) {
                grid[row][col] = first;
            } else if (secondPath.contains(centre)) {
                grid[row][col] = second;
            }
        }
    }
    // Gives the leftmost and rightmost columns of a kind in a row, or nothing if the row has none.
    // Cells between them may be of another kind.
    const auto ends = [&grid](int row, Cell kind) -> std::optional<std::pair<int, int>> {
        std::optional<std::pair<int, int>> found;
        for (int col = 0; col < cells; ++col) {
            if (grid[row][col] == kind) {
                found = found ? std::pair{found->first, col} : std::pair{col, col};
            }
        }
        return found;
    };

    // The first figure from its apex down: one cell at the top, then each side at most one
    // column further out than on the last row that had cells.
    int apex = -1;
    for (int row = 0; row < cells && apex < 0; ++row) {
        if (ends(row, first)) {
            apex = row;
        }
    }
    if (apex >= 0) {
        // Keeps the apex cell nearest to column 6, the middle of 13; on a tie the strict
        // comparison keeps the left one.
        int keep = -1;
        for (int col = 0; col < cells; ++col) {
            if (grid[apex][col] == first && (keep < 0 || std::abs(col - 6) < std::abs(keep - 6))) {
                keep = col;
            }
        }
        for (int col = 0; col < cells; ++col) {
            if (col != keep && grid[apex][col] == first) {
                grid[apex][col] = empty;
            }
        }
        int left = keep;
        int right = keep;
        for (int row = apex + 1; row < cells; ++row) {
            if (!ends(row, first)) {
                continue;
            }
            for (int col = 0; col < cells; ++col) {
                if (grid[row][col] == first && (col < left - 1 || col > right + 1)) {
                    grid[row][col] = empty;
                }
            }
            // The limits follow what was kept, not what was sampled. If a row loses all its cells,
            // the last limits stand.
            if (const auto kept = ends(row, first)) {
                left = kept->first;
                right = kept->second;
            }
        }
    }

    // The second figure's foot: its right end steps out at most one column a row.
    constexpr int bandTop = static_cast<int>(0.8 * cells);
    std::optional<int> lastRight;
    // 0.8 * 13 is 10.4, cut to 10, so the foot is rows 10 to 12. Their right ends are columns 10,
    // 11 and 11.
    for (int row = bandTop; row < cells; ++row) {
        if (!ends(row, second)) {
            continue;
        }
        if (lastRight) {
            for (int col = *lastRight + 2; col < cells; ++col) {
                if (grid[row][col] == second) {
                    grid[row][col] = empty;
                }
            }
        }
        // Reading the result unchecked needs a cell left in the row. There is one, because the
        // foot starts at column 1 in each of these rows, left of anything cleared above.
        lastRight = ends(row, second)->second;
    }

    QList<AssembleCube> cubes;
    for (int row = 0; row < cells; ++row) {
        for (int col = 0; col < cells; ++col) {
            if (grid[row][col] == empty) {
                continue;
            }
            AssembleCube cube;
            cube.firstFigure = grid[row][col] == first;
            cube.col = col;
            cube.row = row;
            // The first figure comes from the right and sends its rightmost columns first, 0.1 s
            // behind the second, which comes from the left and sends its leftmost first. The first
            // figure's cell at column 7, row 0 waits 5 * 0.016 + 0.1 = 0.18 s.
            cube.delay = cube.firstFigure ? (12 - col) * 0.016 + 0.1 + row * 0.005
                                          : col * 0.016 + row * 0.005;
            // Lower rows let go first, so the mark crumbles from the bottom: row 12 waits at most
            // 0.024 s, row 0 at least 0.216 s.
            cube.fallDelay = (col % 5) * 0.006 + (12 - row) * 0.018;
            // A repeatable scatter from -6 to 6, so each loop falls alike. Column 3, row 2 gives
            // 73 % 13 - 6 = 2, a drift to the right.
            cube.drift = (row * 11 + col * 17) % 13 - 6;
            cubes.append(cube);
        }
    }
    return cubes;
}

void HalvetorMark::_drawFigures(QPainter &painter,
                                QPointF origin,
                                double s,
                                double opacity,
                                const QColor &second,
                                const QColor &first)
{
    if (opacity <= 0) {
        return;
    }
    painter.save();
    painter.translate(origin);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_withOpacity(second, opacity));
    painter.drawPath(_halvetorSecondPath(s));
    painter.setBrush(_withOpacity(first, opacity));
    painter.drawPath(_halvetorFirstPath(s));
    painter.restore();
}

void HalvetorMark::_drawCubes(QPainter &painter,
                              QPointF origin,
                              double s,
                              double clock,
                              double gap,
                              double opacity,
                              const QColor &second,
                              const QColor &first)
{
    if (opacity <= 0) {
        return;
    }
    const double g = s / cells;
    // A gap of 1 takes a fifth off the cube's side and 0 makes neighbours touch. With s at 26 a
    // cell is 2 and the cube 1.6.
    const double inset = 0.2 * g * gap;
    const double side = std::max(g - inset, 0.5);
    // One path a figure, so that touching cubes show no seams between them; overlapping cubes
    // in flight stay filled.
    QPainterPath firstCubes;
    QPainterPath secondCubes;
    firstCubes.setFillRule(Qt::WindingFill);
    secondCubes.setFillRule(Qt::WindingFill);
    for (const AssembleCube &cube : _cubesOfMark()) {
        const double p = std::clamp((clock - cube.delay) / flight, 0.0, 1.0);
        // Fast start, soft landing: halfway through its flight a cube has covered about 94% of the
        // way.
        const double e = 1 - std::pow(1 - p, 4);
        // Both starts lie wholly outside the square, so when the square fills its box the clip
        // hides the cubes until they fly in.
        const double startX = cube.firstFigure ? origin.x() + s + 1.4 * g + cube.col * 1.1
                                               : origin.x() - 1.4 * g - (cells - cube.col) * 1.1;
        const double startY = origin.y() + cube.row * g
                              + ((cube.col + cube.row) % 6 - 2) * 0.28 * g;
        const double endX = origin.x() + cube.col * g;
        const double endY = origin.y() + cube.row * g;
        const QRectF square(startX + (endX - startX) * e + inset / 2,
                            startY + (endY - startY) * e + inset / 2,
                            side,
                            side);
        (cube.firstFigure ? firstCubes : secondCubes).addRect(square);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(_withOpacity(second, opacity));
    painter.drawPath(secondCubes);
    painter.setBrush(_withOpacity(first, opacity));
    painter.drawPath(firstCubes);
}

void HalvetorMark::_drawFall(QPainter &painter,
                             QPointF origin,
                             double s,
                             double fall,
                             const QColor &second,
                             const QColor &first)
{
    const double g = s / cells;
    QPainterPath firstCubes;
    QPainterPath secondCubes;
    firstCubes.setFillRule(Qt::WindingFill);
    secondCubes.setFillRule(Qt::WindingFill);
    for (const AssembleCube &cube : _cubesOfMark()) {
        // Seconds since this cube let go, held at 0 until then so that it waits in its cell. The
        // cubes have full cell size, as in the phase before, so nothing jumps at the handover.
        const double phi = std::max(fall - cube.fallDelay, 0.0);
        const QRectF square(origin.x() + cube.col * g + cube.drift * 0.127 * s * phi,
                            origin.y() + cube.row * g + s * (1.73 * phi * phi + 0.13 * phi),
                            g,
                            g);
        (cube.firstFigure ? firstCubes : secondCubes).addRect(square);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(_withOpacity(second, 1));
    painter.drawPath(secondCubes);
    painter.setBrush(_withOpacity(first, 1));
    painter.drawPath(firstCubes);
}

void HalvetorMark::paint(QPainter &painter,
                         const QRectF &box,
                         double side,
                         double t,
                         const QColor &second,
                         const QColor &first)
{
    painter.save();
    // Intersecting keeps a clip the caller has set, such as the circle from paintEvent();
    // replacing it would undo the round clip.
    painter.setClipRect(box, Qt::IntersectClip);
    const QPointF origin(box.center().x() - side / 2, box.center().y() - side / 2);
    if (t < 0) {
        _drawFigures(painter, origin, side, 1, second, first);
    } else if (t >= fallAt) {
        _drawFall(painter, origin, side, t - fallAt, second, first);
    } else if (t >= cubesBackAt) {
        const double back = _easeInOutCubic((t - cubesBackAt) / cubesBackFor);
        // A clock of 10 is past any delay plus flight, so the cubes stand in their cells, without
        // gaps, while the figures fade out under the same easing.
        _drawCubes(painter, origin, side, 10, 0, back, second, first);
        _drawFigures(painter, origin, side, 1 - back, second, first);
    } else {
        const double closed = _easeInOutCubic((t - gapsCloseAt) / gapsCloseFor);
        const double figures = _easeInOutCubic((t - figuresInAt) / figuresInFor);
        // At 1.7 s the figures are at about 0.41 and the cubes at 0.59. From 1.86 s the figures
        // stand alone until the cubes return.
        if (figures < 1) {
            _drawCubes(painter, origin, side, t, 1 - closed, 1 - figures, second, first);
        }
        if (figures > 0) {
            _drawFigures(painter, origin, side, figures, second, first);
        }
    }
    painter.restore();
}

QImage HalvetorMark::iconImage(int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the area outside the rounded corners is never
    // painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, pixels, pixels);
    const double corner = pixels * 0.22;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(Palette::dark.ink));
    painter.drawRoundedRect(box, corner, corner);
    paint(painter,
          box,
          pixels * 0.64,
          -1,
          QColor::fromRgba(Palette::dark.ivory),
          QColor::fromRgba(Palette::dark.copper));
    return image;
}

namespace {

// The icon drawn at the size asked, each time it is asked: the desktop keeps its own copy of
// what it shows, so the program holds no pictures of the icon while it runs.
class MarkIconEngine final : public QIconEngine
{
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        // The largest square that fits, centred. An empty rectangle returns early, because a
        // QPainter can't open an image of no size.
        const int side = std::min(rect.width(), rect.height());
        if (side <= 0) {
            return;
        }
        const QPoint corner(rect.x() + (rect.width() - side) / 2,
                            rect.y() + (rect.height() - side) / 2);
        painter->drawImage(corner, HalvetorMark::iconImage(side));
    }

    // QIconEngine's own leaves the pixmap unfilled around what paint() draws.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image it draws on is moved away.
            QPainter painter(&image);
            paint(&painter, image.rect(), mode, state);
        }
        return QPixmap::fromImage(std::move(image));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int pixels : HalvetorMark::iconSizes) {
            sizes.append(QSize(pixels, pixels));
        }
        return sizes;
    }

    // The engine has no state, so a new one equals a copy.
    [[nodiscard]] QIconEngine *clone() const override { return new MarkIconEngine; }
};

} // namespace

QIcon HalvetorMark::windowIcon()
{
    // QIcon takes ownership of the engine.
    return QIcon(new MarkIconEngine);
}

HalvetorWordmark::HalvetorWordmark(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"HalvetorWordmark"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

TextStyle HalvetorWordmark::style()
{
    TextStyle style = Type::wordmark().withSize(13.5).withWeight(600);
    // Absolute spacing is in pixels, not a percentage. sizeHint() and paintEvent() both go through
    // style(), so the measured width includes it.
    style.font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return style;
}

QString HalvetorWordmark::text()
{
    return u"HALVETOR"_s;
}

QSize HalvetorWordmark::sizeHint() const
{
    const TextStyle brand = style();
    // Rounded up so that a fraction of a pixel isn't cut off the last letter.
    return {static_cast<int>(std::ceil(brand.advance(text()))),
            static_cast<int>(std::ceil(brand.lineBox()))};
}

void HalvetorWordmark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    style().drawLine(painter, QRectF(rect()), text(), Qt::AlignLeft);
}

} // namespace hv
