/*
 * Checks the target widget in-process, turns its points into display pixels and leaves the real
 * input to an xdotool child process. The sending calls each build one argument list and end in
 * _xdotool, which keeps the event loop turning until the child exits. Failures return false and
 * leave their text in one string shared by the whole process; success does not clear it, so
 * lastError() means something only right after a false. None of the sending calls ask missing()
 * themselves, so a caller does that first.
 */
#include "x_input.h"

#include "support/run_task.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace hv::test {

namespace {

// xdotool returns once the server has the events; delivering them is the window's part.
constexpr int xdotoolLimitMs = 20000;
// A drag moves in this many steps, dragPause seconds apart, so that the toolkit sees it start
// and follows it.
constexpr int dragSteps = 12;
// Between typed keys, so that every key press is its own event for the window.
constexpr int typeDelayMs = 12;

QString &_lastError()
{
    static QString text;
    return text;
}

bool _fail(const QString &text)
{
    _lastError() = text;
    return false;
}

QString _describe(const QWidget *widget)
{
    if (!widget) {
        return u"nothing"_s;
    }
    // Gives the class name, then the object name if there is one, as in "QPushButton save".
    const QString name = widget->objectName();
    return QString::fromUtf8(widget->metaObject()->className())
           + (name.isEmpty() ? QString() : u" "_s + name);
}

} // namespace

std::optional<QString> XInput::missing()
{
    if (QGuiApplication::platformName() != u"xcb"_s) {
        return u"the window is not on an X display (platform "_s + QGuiApplication::platformName()
               + u')';
    }
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) {
        return u"xdotool is not installed (scripts/setup installs it)"_s;
    }
    return std::nullopt;
}

bool XInput::click(const QWidget &widget, std::optional<QPoint> local)
{
    if (!widget.isVisible()) {
        return _fail(_describe(&widget) + u" is not shown"_s);
    }
    const QPoint point = local.value_or(widget.rect().center());
    if (!widget.rect().contains(point)) {
        return _fail(_describe(&widget) + u" has no point ("_s + QString::number(point.x())
                     + u", "_s + QString::number(point.y()) + u')');
    }
    const QPoint global = widget.mapToGlobal(point);
    // Whatever is drawn on top at that point is what a real click reaches.
    QWidget *under = QApplication::widgetAt(global);
    // A child under the pointer counts as a hit, since it is part of the widget. Where no widget
    // of this application lies at the point, `under` is null and the click fails as covered by
    // "nothing".
    if (under != &widget && !widget.isAncestorOf(under)) {
        return _fail(_describe(&widget) + u" is covered by "_s + _describe(under));
    }
    // widgetAt() above takes Qt's device-independent coordinates, while xdotool needs display
    // pixels, hence the second conversion of the same point.
    const QPoint screen = _onScreen(widget, point);
    return _xdotool({u"mousemove"_s,
                     u"--sync"_s,
                     QString::number(screen.x()),
                     QString::number(screen.y()),
                     u"click"_s,
                     u"1"_s});
}

bool XInput::drag(const QWidget &from, QPoint fromLocal, const QWidget &to, QPoint toLocal)
{
    if (!from.isVisible() || !to.isVisible()) {
        return _fail(_describe(from.isVisible() ? &to : &from) + u" is not shown"_s);
    }
    const QString dragPause = u"0.05"_s;
    const QPoint start = _onScreen(from, fromLocal);
    const QPoint end = _onScreen(to, toLocal);
    QStringList arguments{u"mousemove"_s,
                          u"--sync"_s,
                          QString::number(start.x()),
                          QString::number(start.y()),
                          u"mousedown"_s,
                          u"1"_s};
    for (int step = 1; step <= dragSteps; ++step) {
        // Multiplying before dividing makes the last step land exactly on `end`: over 100 pixels,
        // step 1 moves 8 and step 12 moves 100, where adding up rounded steps of 8 would stop at
        // 96.
        const QPoint at = start + (end - start) * step / dragSteps;
        arguments << u"sleep"_s << dragPause << u"mousemove"_s << QString::number(at.x())
                  << QString::number(at.y());
    }
    // The pause lets the window handle the last move before the button goes up.
    arguments << u"sleep"_s << dragPause << u"mouseup"_s << u"1"_s;
    return _xdotool(arguments);
}

bool XInput::type(const QString &text)
{
    // The whole text is checked before anything is sent, so a refused text types nothing. Tab and
    // newline are below 0x20 and refused too; such keys go through key().
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) {
            return _fail(u"only printable ASCII can be typed on the virtual display: "_s + text);
        }
    }
    // "--" ends the options, so a text such as "-5" is typed and not read as a flag.
    return _xdotool({u"type"_s, u"--delay"_s, QString::number(typeDelayMs), u"--"_s, text});
}

bool XInput::key(const QString &chord)
{
    return _xdotool({u"key"_s, chord});
}

QString XInput::lastError()
{
    return _lastError();
}

QPoint XInput::_onScreen(const QWidget &widget, QPoint local)
{
    const QPoint global = widget.mapToGlobal(local);
    const QWindow *window = widget.window()->windowHandle();
    // A top-level widget without a native window yet has no handle, and the ratio falls back to 1.
    // At ratio 1.5, a global x of 101 becomes 151.5 and rounds to 152.
    const double ratio = window ? window->devicePixelRatio() : 1.0;
    return {qRound(global.x() * ratio), qRound(global.y() * ratio)};
}

bool XInput::_xdotool(const QStringList &arguments)
{
    QProcess process;
    process.setProgram(u"xdotool"_s);
    process.setArguments(arguments);
    process.start();
    // The event loop keeps running meanwhile: the window takes each event as it comes.
    if (!spinUntil([&process] { return process.state() == QProcess::NotRunning; }, xdotoolLimitMs)) {
        process.kill();
        // Gives the killed child up to a second to end before `process` is destroyed on return.
        process.waitForFinished(1000);
        return _fail(u"xdotool "_s + arguments.join(u' ') + u" did not end"_s);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return _fail(u"xdotool "_s + arguments.join(u' ') + u" failed: "_s
                     + QString::fromUtf8(process.readAllStandardError()).trimmed());
    }
    return true;
}

} // namespace hv::test
