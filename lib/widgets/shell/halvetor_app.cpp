#include "widgets/shell/halvetor_app.h"

#include "core/detached.h"
#include "platform/curl_library.h"
#include "platform/desktop_motion.h"
#include "state/store.h"
#include "widgets/controls/shell_commands.h"
#include "widgets/shell/app_menu_bar.h"
#include "widgets/shell/app_shell.h"
#include "workbench/animation_clock.h"
#include "workbench/app_lifecycle.h"
#include "workbench/app_translations.h"
#include "workbench/palette.h"
#include "workbench/theme_fade.h"
#include "workbench/workbench_style.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QPainter>

#include <ctime>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Off unless asked for (QT_LOGGING_RULES="hv.startup.info=true"): the start-up benchmark reads
// the first frame's time on the monotonic clock from it.
Q_LOGGING_CATEGORY(lcStartup, "hv.startup", QtWarningMsg)

} // namespace

HalvetorApp::HalvetorApp(Store &store, ThemeFade &fade, QWidget *parent)
    : HalvetorApp(store, fade, Options{}, parent)
{}

HalvetorApp::HalvetorApp(Store &store, ThemeFade &fade, Options options, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _fade(fade)
    , _options(options)
    , _lifecycle(new AppLifecycle(store, this))
    , _commands(new ShellCommands(store, this))
    , _menuBar(new AppMenuBar(store, *_commands, this))
{
    setObjectName(u"HalvetorApp"_s);
    setAutoFillBackground(false);
    // The frame's language: Qt's own dialogs and field menus speak Russian like the rest.
    AppTranslations::install();
    connect(&_fade, &ThemeFade::settled, this, [] {
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            WorkbenchStyle::apply();
        }
    });
    _bootTimer.setSingleShot(true);
    connect(&_bootTimer, &QTimer::timeout, this, &HalvetorApp::_boot);
    setContent(new AppShell(store, *_commands));
}

HalvetorApp::~HalvetorApp()
{
    _bootTimer.stop();
    _fade.setLive(false);
    _store.dispose();
}

bool HalvetorApp::booted() const
{
    return _lifecycle->booted();
}

void HalvetorApp::setContent(QWidget *content)
{
    if (_content == content) {
        return;
    }
    delete _content.data();
    _content = content;
    if (content) {
        content->setParent(this);
        content->show();
    }
    _place();
}

void HalvetorApp::_place()
{
    // A menu bar that the desktop shows in its global menu stays hidden here.
    const int bar = _menuBar->isNativeMenuBar() ? 0 : _menuBar->heightForWidth(width());
    _menuBar->setGeometry(0, 0, width(), bar);
    if (_content) {
        _content->setGeometry(0, bar, width(), height() - bar);
    }
}

void HalvetorApp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::ink());
    if (!_painted) {
        _painted = true;
        // After this paint has reached the screen.
        QTimer::singleShot(0, this, &HalvetorApp::_afterFirstFrame);
    }
}

void HalvetorApp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _place();
}

void HalvetorApp::_afterFirstFrame()
{
    if (lcStartup().isInfoEnabled()) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        qCInfo(lcStartup).nospace()
            << "first frame " << (static_cast<qint64>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    }
    // Nothing moves before the first frame: the desktop's motion setting (a bus round trip) is
    // asked for after it.
    _motion = new DesktopMotion(this);
    AnimationClock::setReduceMotion(_motion->reduced());
    connect(_motion, &DesktopMotion::changed, this, [this] {
        AnimationClock::setReduceMotion(_motion->reduced());
    });
    _fade.setLive(true);
    // Every request the user waits for follows a key or a click: the first of them opens the
    // transfer library off the user's path, so the first request does not, and a window nobody
    // has touched yet does not hold the library.
    qApp->installEventFilter(this);
    Q_EMIT firstFrame();
    _bootTimer.start(_options.bootDelay);
}

bool HalvetorApp::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
        qApp->removeEventFilter(this);
        CurlLibrary::preload();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void HalvetorApp::_boot()
{
    if (!isVisible() || _store.disposed()) {
        return;
    }
    runDetached(_store.boot(), u"Boot failed:"_s);
    _lifecycle->setBooted(true);
    Q_EMIT bootedChanged();
}

} // namespace hv
