#pragma once

#include <QWidget>

class QLineEdit;

namespace hv {

// The frame of a text field: panelLift fill, a 1 px border in line, corners of 12, no inset
// (the field brings its own). The field is its one child and fills it.
class FieldShell final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double radius = 12;

    explicit FieldShell(QWidget *child, QWidget *parent = nullptr);

    [[nodiscard]] QWidget *child() const { return _child; }

    // Makes a one-line field (without a frame) inside a shell plain: no background of its own,
    // its text, hint and selection in the tone's colours, following every later tone switch.
    static void plainLine(QLineEdit *field);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_child;
};

} // namespace hv
