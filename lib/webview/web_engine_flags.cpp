#include "webview/web_engine_flags.h"

#include <QByteArray>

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

QStringList WebEngineFlags::ours()
{
    return {
        // Every page shares one renderer process; without it each editor group's view starts
        // its own.
        u"--renderer-process-limit=1"_s,
    };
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
    qputenv(variable, merged(given, ours()).toLocal8Bit());
}

} // namespace hv
