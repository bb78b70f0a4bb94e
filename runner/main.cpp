#include "base/app_paths.h"
#include "base/catalog.h"
#include "core/errors.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>

namespace {

// The start-up root: nothing awaits it, so every failure ends here and is printed.
QCoro::Task<void> _startDataFolder()
{
    try {
        co_await hv::AppPaths::init();
        co_await hv::Catalog::load();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "HALVETOR: %s\n", hv::errorText(error).toLocal8Bit().constData());
    } catch (...) {
        std::fprintf(stderr, "HALVETOR: start-up failed\n");
    }
}

} // namespace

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
    QTimer::singleShot(0, &window, [] { static_cast<void>(_startDataFolder()); });
    return QApplication::exec();
}
