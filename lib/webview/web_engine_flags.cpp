#include "webview/web_engine_flags.h"

#include <QByteArray>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

const char *const variable = "QTWEBENGINE_CHROMIUM_FLAGS";

QString _nameOf(const QString &flag)
{
    const qsizetype equals = flag.indexOf(u'=');
    return equals < 0 ? flag : flag.left(equals);
}

} // namespace

QStringList WebEngineFlags::ours(bool softwareScene)
{
    QStringList flags{
        // Every page shares one renderer process; without it each editor group's view starts
        // its own.
        u"--renderer-process-limit=1"_s,
        // The engine's unsandboxed helpers start directly rather than from a zygote of their
        // own, which otherwise stays for the whole run.
        u"--no-unsandboxed-zygote"_s,
        // The script engine's young generation of every page and worker stays small: an
        // editor's allocations are short-lived and few.
        u"--js-flags=--max-semi-space-size=1"_s,
    };
    if (softwareScene) {
        // Frames the window's software scene graph can show; the GPU process stays away.
        flags.append(u"--disable-gpu"_s);
    }
    return flags;
}

QString WebEngineFlags::merged(const QString &given, const QStringList &added)
{
    QStringList flags = given.split(u' ', Qt::SkipEmptyParts);
    QStringList names;
    for (const QString &flag : std::as_const(flags)) {
        names.append(_nameOf(flag));
    }
    for (const QString &flag : added) {
        if (!names.contains(_nameOf(flag))) {
            flags.append(flag);
            names.append(_nameOf(flag));
        }
    }
    return flags.join(u' ');
}

void WebEngineFlags::apply()
{
    const QString given = QString::fromLocal8Bit(qgetenv(variable));
    const bool softwareScene = QQuickWindow::graphicsApi() == QSGRendererInterface::Software;
    qputenv(variable, merged(given, ours(softwareScene)).toLocal8Bit());
}

} // namespace hv
