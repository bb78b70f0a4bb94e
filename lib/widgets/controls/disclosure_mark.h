#pragma once

#include "workbench/animation_clock.h"
#include "workbench/palette.h"

#include <QWidget>

namespace hv {

// The right-pointing chevron in a 9 x 9 box, turned a quarter clockwise (pointing down) while
// open; the turn takes 180 ms along ease-out-cubic.
class DisclosureMark final : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds turn{180};

    explicit DisclosureMark(bool open = false,
                            double size = 9,
                            Tint tint = Tint::of(Tint::Role::mute),
                            QWidget *parent = nullptr);

    void setOpen(bool open);
    void setTint(Tint tint);
    [[nodiscard]] bool open() const { return _open; }
    // The current turn in degrees, 0 closed and 90 open.
    [[nodiscard]] double angle() const { return _rotation.value() * 90.0; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _open;
    double _size;
    Tint _tint;
    Animation _rotation;
};

// The down-pointing chevron in a 9 x 9 box.
class ChevronIcon final : public QWidget
{
    Q_OBJECT
public:
    explicit ChevronIcon(double size = 9,
                         Tint tint = Tint::of(Tint::Role::mute),
                         QWidget *parent = nullptr);

    void setTint(Tint tint);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _size;
    Tint _tint;
};

} // namespace hv
