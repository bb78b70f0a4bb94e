// The reference of the start-up benchmark: an empty main window of the same size, built with the
// project's own options, that reports its first painted frame as HALVETOR does.

#include <QApplication>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPainter>
#include <QTimer>

#include <ctime>

namespace {

Q_LOGGING_CATEGORY(lcStartup, "hv.startup", QtWarningMsg)

class Page final : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x0C, 0x10, 0x14));
        if (!_painted) {
            _painted = true;
            QTimer::singleShot(0, this, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                qCInfo(lcStartup).nospace()
                    << "first frame "
                    << (static_cast<qint64>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            });
        }
    }

private:
    bool _painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("empty"));
    window.setMinimumSize(880, 640);
    window.resize(1440, 860);
    window.setCentralWidget(new Page);
    window.show();
    return QApplication::exec();
}
