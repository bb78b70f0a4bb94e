#include "core/errors.h"
#include "main_window.h"
#include "platform/font_config_warmup.h"
#include "platform/quit_signals.h"
#include "register_plugins.h"
#include "state/app_start.h"
#include "widgets/controls/halvetor_mark.h"
#include "widgets/shell/halvetor_app.h"
#include "workbench/theme_fade.h"
#include "workbench/type.h"
#include "workbench/workbench_style.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QtMessageHandler previousHandler = nullptr;
// What Qt said while it looked for a display; passed on once it found one.
QList<std::pair<QtMsgType, QString>> heldMessages;

// Qt ends the process when it finds no display, after a few lines of its own: in that case only
// one line of ours says why.
void _displayGuard(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fputs("HALVETOR: нужен графический сеанс — не удалось открыть экран "
                   "(переменная DISPLAY или WAYLAND_DISPLAY).\n",
                   stderr);
        std::_Exit(1);
    }
    heldMessages.append({type, message});
}

void _releaseHeldMessages()
{
    qInstallMessageHandler(previousHandler);
    for (const auto &[type, message] : std::as_const(heldMessages)) {
        qt_message_output(type, QMessageLogContext(), message);
    }
    heldMessages.clear();
}

void _fail(const QString &text)
{
    std::fprintf(stderr, "HALVETOR: %s\n", text.toUtf8().constData());
    QCoreApplication::exit(1);
}

void _raise(hv::MainWindow *window)
{
    window->show();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}

// The start-up order, then the root view in the window; nobody awaits it, so every failure
// ends here and ends the program.
QCoro::Task<void> _start(std::unique_ptr<hv::AppStart> *run,
                         hv::Plugins *plugins,
                         hv::ThemeFade *fade,
                         hv::FontConfigWarmup *fonts,
                         QPointer<hv::MainWindow> window)
{
    std::optional<QString> runningChannel;
    try {
        hv::AppStart::Options options;
        options.store.picker = plugins->picker.get();
        options.store.applyTone = [fade](bool light) { fade->toward(light); };
        // What a removal left in place is read before the program ends.
        options.store.tellBeforeExit = [window](const QString &text, std::function<void()> done) {
            auto *box = new QMessageBox(QMessageBox::Warning,
                                        u"HALVETOR"_s,
                                        text,
                                        QMessageBox::Ok,
                                        window);
            box->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(box, &QMessageBox::finished, box, [done] { done(); });
            box->open();
        };
        options.raiseWindow = [window] {
            if (window) {
                _raise(window);
            }
        };
        *run = co_await hv::AppStart::start(std::move(options));
        if (!window) {
            co_return;
        }
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            hv::WorkbenchStyle::apply();
        }
        // The window's first text needs the font configuration read.
        fonts->wait();
        auto *root = new hv::HalvetorApp((*run)->store(), *fade);
        // The icon is drawn in seven sizes, none of which the first frame needs.
        QObject::connect(root, &hv::HalvetorApp::firstFrame, root, [] {
            QApplication::setWindowIcon(hv::HalvetorMark::windowIcon());
        });
        window->setCentralWidget(root);
        window->show();
        window->raise();
        window->activateWindow();
    } catch (const hv::AlreadyRunning &running) {
        runningChannel = running.channel();
    } catch (const std::exception &error) {
        _fail(hv::errorText(error));
    } catch (...) {
        _fail(u"не удалось запустить программу."_s);
    }
    if (!runningChannel) {
        co_return;
    }
    // Another instance holds the data folder: it is asked to show its window, and this one ends.
    bool raised = false;
    try {
        raised = co_await hv::AppStart::raiseRunning(*runningChannel);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "HALVETOR: %s\n", hv::errorText(error).toUtf8().constData());
    }
    if (raised) {
        QCoreApplication::exit(0);
    } else {
        _fail(hv::AlreadyRunning::text());
    }
}

} // namespace

int main(int argc, char **argv)
{
    // While the application starts, the fonts' configuration is read on a thread of its own.
    hv::FontConfigWarmup fonts;
    hv::prepareWebViewBeforeApplication();
    previousHandler = qInstallMessageHandler(_displayGuard);
    QApplication app(argc, argv);
    hv::settleWebViewEnvironment();
    _releaseHeldMessages();
    QApplication::setApplicationName(u"Halvetor"_s);
    QGuiApplication::setDesktopFileName(u"halvetor"_s);
    QApplication::setFont(hv::Type::font(hv::Type::systemFamilies(), 13));

    // A logout, a kill or Ctrl+C ends the program through its quit path, which saves.
    hv::QuitSignals quitSignals;
    // Signals that keep coming once the quit path has run must not end the process by
    // themselves: the handlers stay until it has exited.
    quitSignals.keepUntilExit();
    QObject::connect(&quitSignals, &hv::QuitSignals::requested, &app, [] {
        QCoreApplication::quit();
    });

    hv::MainWindow window;
    hv::Plugins plugins = hv::registerGeneratedPlugins(window);
    hv::ThemeFade fade;
    std::unique_ptr<hv::AppStart> run;
    QTimer::singleShot(0, &window, [&run, &plugins, &fade, &fonts, &window] {
        _start(&run, &plugins, &fade, &fonts, QPointer<hv::MainWindow>(&window));
    });
    const int code = QApplication::exec();
    // The root view goes first (it disposes the store), then the services in reverse order.
    delete window.takeCentralWidget();
    if (run) {
        run->shutdown();
    }
    return code;
}
