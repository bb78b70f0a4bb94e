#pragma once

#include <QWidget>

namespace hv {

class HalvetorMark;

// The assistant's avatar: a 28 px circle on panel with a 1 px border (copper while live, else
// lineStrong) and the brand mark at 16 px in its middle, clipped to the circle and animated
// while live.
class ModelAvatar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int diameter = 28;
    static constexpr double markSide = 16;

    explicit ModelAvatar(bool live = false, QWidget *parent = nullptr);

    void setLive(bool live);
    [[nodiscard]] bool live() const { return _live; }
    [[nodiscard]] HalvetorMark &mark() const { return *_mark; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _live;
    HalvetorMark *_mark;
};

} // namespace hv
