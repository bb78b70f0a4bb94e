#include "core/errors.h"
#include "state/app_start.h"
#include "workbench/dialog_file_picker.h"
#include "workbench/palette.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <memory>

namespace {

void _report(const std::exception &error)
{
    std::fprintf(stderr, "HALVETOR: %s\n", hv::errorText(error).toLocal8Bit().constData());
}

// The start-up roots: nothing awaits them, so every failure ends here and is printed.
QCoro::Task<void> _boot(hv::Store *store)
{
    try {
        co_await store->boot();
    } catch (const std::exception &error) {
        _report(error);
    }
}

QCoro::Task<void> _start(std::unique_ptr<hv::AppStart> *run,
                         hv::FilePicker *picker,
                         QPointer<QMainWindow> window)
{
    try {
        hv::AppStart::Options options;
        options.store.picker = picker;
        options.store.applyTone = [](bool light) { hv::Palette::setLight(light); };
        *run = co_await hv::AppStart::start(std::move(options));
        if (window) {
            hv::Store *store = &(*run)->store();
            QTimer::singleShot(200, window, [store] { _boot(store); });
        }
    } catch (const std::exception &error) {
        _report(error);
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
    hv::DialogFilePicker picker(&window);
    std::unique_ptr<hv::AppStart> run;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&run] {
        if (run) {
            run->shutdown();
        }
    });
    window.show();
    QTimer::singleShot(0, &window, [&run, &picker, &window] {
        _start(&run, &picker, QPointer<QMainWindow>(&window));
    });
    const int code = QApplication::exec();
    run.reset();
    return code;
}
