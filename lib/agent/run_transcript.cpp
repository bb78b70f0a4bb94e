/*
 * Builds one string in call order: begin() replaces it, and the output and closing calls add to
 * its end. Output, finish() and fail() go through append(), which can cut the front off, while
 * stopped() and survived() add to the string directly and may leave it past the limit.
 */
#include "agent/run_transcript.h"

#include "core/text.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace hv {

void RunTranscript::begin(const QString &commandLine)
{
    _text = u"$ "_s + commandLine + u"\n"_s;
}

bool RunTranscript::append(QStringView text)
{
    if (text.isEmpty()) {
        return false;
    }
    _text.append(text);
    if (_text.size() > limit) {
        // Cutting to 100000 rather than to 120000 leaves room for 20000 more characters before the
        // next cut, so a long run is not cut again on every piece.
        _text = tailUtf16(_text, kept);
    }
    return true;
}

void RunTranscript::finish(int exitCode)
{
    if (exitCode == 0) {
        append(u"\n— готово\n"_s);
    } else {
        append(QString(u"\n— код "_s + QString::number(exitCode) + u"\n"_s));
    }
}

void RunTranscript::fail(const QString &error)
{
    append(QString(u"\n"_s + error + u"\n"_s));
}

void RunTranscript::stopped()
{
    _text.append(u"\n— остановлено\n"_s);
}

void RunTranscript::survived(const QList<qint64> &pids)
{
    if (pids.isEmpty()) {
        return;
    }
    QStringList numbers;
    for (const qint64 pid : pids) {
        numbers.append(QString::number(pid));
    }
    _text.append(u"— не остановились процессы "_s + numbers.join(u", "_s)
                 + u": они ещё работают\n"_s);
}

void RunTranscript::clear()
{
    _text.clear();
}

} // namespace hv
