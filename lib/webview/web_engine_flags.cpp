#include "webview/web_engine_flags.h"

#include <QByteArray>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

const char *const variable = "QTWEBENGINE_CHROMIUM_FLAGS";
// The engine's switch that carries the script engine's own switches, apart at spaces.
const QString scriptSwitch = u"js-flags"_s;

// A switch's name as the engine compares it: "--name" and "-name" are one switch.
QString _nameOf(const QString &flag)
{
    const qsizetype equals = flag.indexOf(u'=');
    QString name = equals < 0 ? flag : flag.left(equals);
    while (name.startsWith(u'-')) {
        name.remove(0, 1);
    }
    return name;
}

QString _valueOf(const QString &flag)
{
    const qsizetype equals = flag.indexOf(u'=');
    return equals < 0 ? QString() : flag.mid(equals + 1);
}

// The script engine's name of one of its switches, as it compares them: '_' and '-' alike, and
// a leading "no" (with or without a dash after it) only turns the switch off.
QString _scriptNameOf(const QString &flag)
{
    QString name = _nameOf(flag);
    name.replace(u'_', u'-');
    if (name.startsWith(u"no"_s)) {
        name.remove(0, name.startsWith(u"no-"_s) ? 3 : 2);
    }
    return name;
}

// `flags` with each of `added` whose name none of them has.
QStringList _withMissing(QStringList flags,
                         const QStringList &added,
                         QString (*nameOf)(const QString &))
{
    QStringList names;
    for (const QString &flag : std::as_const(flags)) {
        names.append(nameOf(flag));
    }
    for (const QString &flag : added) {
        if (!names.contains(nameOf(flag))) {
            flags.append(flag);
            names.append(nameOf(flag));
        }
    }
    return flags;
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
        // editor's allocations are short-lived and few. A function is compiled when it first
        // runs, not ahead of it on the parser's guess (a function in parentheses): most of the
        // editor's bundle never runs in a session.
        u"--js-flags=--max-semi-space-size=1 --max-lazy"_s,
    };
    if (softwareScene) {
        // Frames the window's software scene graph can show; the GPU process stays away.
        flags.append(u"--disable-gpu"_s);
    }
    return flags;
}

QStringList WebEngineFlags::split(const QString &given)
{
    QStringList flags;
    QString word;
    bool quoted = false;
    for (const QChar c : given) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u' ' && !quoted) {
            if (!word.isEmpty()) {
                flags.append(word);
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.isEmpty()) {
        flags.append(word);
    }
    return flags;
}

QString WebEngineFlags::joined(const QStringList &flags)
{
    QStringList words;
    for (const QString &flag : flags) {
        if (!flag.contains(u' ')) {
            words.append(flag);
            continue;
        }
        // The quotes open after the name, so that the switch still reads as one to a person.
        const qsizetype opens = flag.indexOf(u'=') + 1;
        words.append(flag.left(opens) + u'"' + flag.mid(opens) + u'"');
    }
    return words.join(u' ');
}

QString WebEngineFlags::merged(const QString &given, const QStringList &added)
{
    QStringList flags = split(given);
    QStringList others;
    for (const QString &flag : added) {
        qsizetype users = -1;
        for (qsizetype i = flags.size() - 1; i >= 0 && users < 0; --i) {
            if (_nameOf(flags.at(i)) == _nameOf(flag)) {
                users = i;
            }
        }
        if (users >= 0 && _nameOf(flag) == scriptSwitch) {
            const QStringList script
                = _withMissing(_valueOf(flags.at(users)).split(u' ', Qt::SkipEmptyParts),
                               _valueOf(flag).split(u' ', Qt::SkipEmptyParts),
                               _scriptNameOf);
            flags[users] = u"--"_s + scriptSwitch + u'=' + script.join(u' ');
        } else {
            others.append(flag);
        }
    }
    return joined(_withMissing(flags, others, _nameOf));
}

void WebEngineFlags::apply()
{
    const QString given = QString::fromLocal8Bit(qgetenv(variable));
    const bool softwareScene = QQuickWindow::graphicsApi() == QSGRendererInterface::Software;
    qputenv(variable, merged(given, ours(softwareScene)).toLocal8Bit());
}

} // namespace hv
