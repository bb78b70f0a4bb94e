#pragma once

#include <QWidget>

namespace hv {

// A 1 px rule in line: 1 px wide and as tall as its slot when vertical, else 1 px high and as
// wide as its slot.
class Hairline final : public QWidget
{
    Q_OBJECT
public:
    explicit Hairline(bool vertical, QWidget *parent = nullptr);

    [[nodiscard]] bool vertical() const { return _vertical; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _vertical;
};

} // namespace hv
