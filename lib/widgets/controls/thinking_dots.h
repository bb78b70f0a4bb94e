#pragma once

#include "workbench/animation_clock.h"

#include <QWidget>

#include <array>

namespace hv {

// Three accent dots 5 px across, 4 px apart, through which a brightness wave runs every 1080 ms
// from left to right; each dot lags its left neighbour by a third of the cycle. When the desktop
// asks for less motion the dots stand at full opacity.
class ThinkingDots final : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds cycle{1080};
    static constexpr double gap = 4;

    explicit ThinkingDots(double dotSize = 5, QWidget *parent = nullptr);

    // The three opacities at the wave's value `t` (0..1).
    [[nodiscard]] static std::array<double, 3> opacitiesAt(double t);
    [[nodiscard]] std::array<double, 3> opacities() const;
    [[nodiscard]] bool waving() const { return _wave.running(); }
    [[nodiscard]] double waveValue() const { return _wave.value(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _followMotion();

    double _dot;
    Animation _wave;
};

} // namespace hv
