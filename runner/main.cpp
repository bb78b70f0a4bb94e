#include <QApplication>
#include <QMainWindow>
#include <QScreen>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvetor"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("HALVETOR"));
    window.setMinimumSize(880, 640);
    window.resize(1440, 860);
    if (const QScreen *screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - window.rect().center());
    }
    window.show();
    return QApplication::exec();
}
