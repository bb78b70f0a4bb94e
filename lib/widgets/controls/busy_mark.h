#pragma once

#include "workbench/animation_clock.h"

#include <QWidget>

namespace hv {

// A pulsing accent dot, 7 px across: opacity 0.28 + 0.72 x ease-in-out(t), t going 0 to 1 in
// 720 ms and back. It moves whatever the desktop asks about motion. Shown while the project is
// indexed.
class BusyMark final : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds half{720};

    explicit BusyMark(double diameter = 7, QWidget *parent = nullptr);

    [[nodiscard]] double opacity() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double _diameter;
    Animation _pulse;
};

} // namespace hv
