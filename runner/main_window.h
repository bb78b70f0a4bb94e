#pragma once

#include <QMainWindow>

class QScreen;

namespace hv {

// The one window of the application: titled "HALVETOR", never smaller than 880 x 640, opened at
// a content size of 1440 x 860 clamped to the screen's free area and centred on it, with its
// normal decorations. Nothing of its size or place is kept between runs.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr QSize minimum{880, 640};
    static constexpr QSize content{1440, 860};

    MainWindow();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _place();

    bool _placedWithFrame = false;
};

} // namespace hv
