#pragma once

#include "workbench/animation_clock.h"
#include "workbench/type.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QWidget>

#include <chrono>

namespace hv {

// The brand mark: two overlapping filled figures in a square, the second in ivory and the first
// in copper over it. Static, or looping every 4400 ms: the emblem assembles itself from cubes
// that fly in from both sides, holds as the plain mark, and falls apart out of its box. The
// loop stands still (plain figures) while the desktop asks for less motion. The square is
// centred in the widget, which may be larger; nothing is drawn outside the widget.
class HalvetorMark final : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds cycle{4400};
    // The cube grid over the square.
    static constexpr int cells = 13;

    explicit HalvetorMark(double side, bool animate = false, QWidget *parent = nullptr);

    void setAnimate(bool animate);
    [[nodiscard]] bool animate() const { return _animate; }
    [[nodiscard]] double side() const { return _side; }
    // Clips to the circle inscribed in the widget instead of its rectangle (the avatar).
    void setRoundClip(bool round);
    // Seconds into the cycle, or -1 while the mark stands still.
    [[nodiscard]] double cycleTime() const;

    // The mark at `t` seconds into its cycle (-1: the plain figures) with its square of `side`
    // centred in `box`, clipped to the box.
    static void paint(QPainter &painter,
                      const QRectF &box,
                      double side,
                      double t,
                      const QColor &second,
                      const QColor &first);
    // The application's icon: the plain mark on a rounded ink square of the dark tone.
    [[nodiscard]] static QImage iconImage(int pixels);
    [[nodiscard]] static QIcon windowIcon();
    static constexpr int iconSizes[] = {16, 24, 32, 48, 64, 128, 256};

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct HalvetorMarkTest;

    // One cube of the animated mark, in its cell of the grid.
    struct AssembleCube
    {
        bool firstFigure = false;
        int col = 0;
        int row = 0;
        double delay = 0;
        double fallDelay = 0;
        int drift = 0;
    };

    // The figures in a square of side s at the origin: the first narrows to an apex at the
    // top, the second rests on the bottom with a foot across its lowest fifth.
    [[nodiscard]] static QPainterPath _halvetorFirstPath(double s);
    [[nodiscard]] static QPainterPath _halvetorSecondPath(double s);
    // Built once, shared by every mark.
    [[nodiscard]] static const QList<AssembleCube> &_cubesOfMark();
    [[nodiscard]] static QList<AssembleCube> _buildCubes();
    [[nodiscard]] static double _easeInOutCubic(double x);
    static void _drawFigures(QPainter &painter,
                             QPointF origin,
                             double s,
                             double opacity,
                             const QColor &second,
                             const QColor &first);
    static void _drawCubes(QPainter &painter,
                           QPointF origin,
                           double s,
                           double clock,
                           double gap,
                           double opacity,
                           const QColor &second,
                           const QColor &first);
    static void _drawFall(QPainter &painter,
                          QPointF origin,
                          double s,
                          double fall,
                          const QColor &second,
                          const QColor &first);
    // Runs or stops the loop by the animate flag and the desktop's motion request.
    void _sync();

    double _side;
    bool _animate;
    bool _roundClip = false;
    Animation _cycle;
};

// The product name in the brand style: "HALVETOR", 13.5 px, weight 600, letter spacing 1.4.
class HalvetorWordmark final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double letterSpacing = 1.4;

    explicit HalvetorWordmark(QWidget *parent = nullptr);

    [[nodiscard]] static TextStyle style();
    [[nodiscard]] static QString text();

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace hv
