/*
 * Turns the log of an engine that failed to start into a sentence for the user. The log is
 * lowercased and searched for known phrases in a fixed order, and the first group that matches
 * decides the cause. The message puts that sentence before the engine's own last lines, or passes
 * those on alone.
 */
#include "runtime/start_failure.h"

#include "core/ecma_regex.h"

#include <QDir>

#include <initializer_list>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The needles must be lowercase, since the text they are sought in already is.
bool _mentions(const QString &lower, std::initializer_list<QStringView> needles)
{
    for (const QStringView needle : needles) {
        if (lower.contains(needle)) {
            return true;
        }
    }
    return false;
}

} // namespace

QString homeAsTilde(const QString &path, const QString &home)
{
    const QString root = QDir::cleanPath(home);
    if (root.isEmpty() || root == u"/"_s) {
        return path;
    }
    if (path == root) {
        return u"~"_s;
    }
    // The slash keeps a neighbour apart: with home /home/u, /home/u/m.gguf becomes ~/m.gguf, but
    // /home/u2/m.gguf stays whole.
    if (path.startsWith(root + u'/')) {
        return u"~"_s + path.sliced(root.size());
    }
    return path;
}

bool startFailedOnPort(const QString &log)
{
    const QString lower = log.toLower();
    return _mentions(lower, {u"couldn't bind", u"could not bind", u"address already in use"});
}

QString startFailureCause(const QString &log, const StartFailure &start)
{
    const QString lower = log.toLower();
    // Memory first: a load that runs out of it also reports that the model did not load.
    if (_mentions(lower,
                  {u"failed to allocate",
                   u"unable to allocate",
                   u"cannot allocate memory",
                   u"out of memory",
                   u"std::bad_alloc"})) {
        return u"Модели не хватило памяти: закройте другие программы или выберите модель поменьше."_s;
    }
    // Checked before the damaged-file phrases, so a log that holds both is not answered with
    // advice to download the file again.
    if (lower.contains(u"unknown model architecture"_s)) {
        static const QRegularExpression named = ecmaRegex(
            u"unknown model architecture: '([^'\\n]{1,64})'"_s);
        // Taken from the log as written, to keep the name's capitals. A name that is absent or
        // over 64 characters is left out of the sentence.
        const QString architecture = named.match(log).captured(1);
        const QString which = architecture.isEmpty() ? QString() : u" («"_s + architecture + u"»)";
        return u"Движок не знает архитектуру этой модели"_s + which
               + u": выберите в каталоге другую модель."_s;
    }
    if (_mentions(lower,
                  {u"error loading model",
                   u"failed to load model",
                   u"not within the file bounds",
                   u"invalid magic",
                   u"failed to read magic",
                   u"gguf_init_from_file"})) {
        return u"Файл модели "_s + homeAsTilde(start.modelPath, start.home)
               + u" повреждён или скачан не полностью: удалите его и скачайте заново."_s;
    }
    if (startFailedOnPort(log)) {
        return u"Сервер модели не смог открыть порт "_s + QString::number(start.port)
               + u": его заняла другая программа. Повторите запрос."_s;
    }
    // Empty tells startFailureText to show the tail without a sentence.
    return {};
}

QString startFailureText(const QString &log, const QString &tail, const StartFailure &start)
{
    const QString cause = startFailureCause(log, start);
    if (cause.isEmpty()) {
        return tail;
    }
    return tail.isEmpty() ? cause : cause + u"\n\n"_s + tail;
}

} // namespace hv
