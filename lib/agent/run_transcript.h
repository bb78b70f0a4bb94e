#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace hv {

// The run console's text: the command line, the run's output as it came, and one closing line.
// Once the text passes `limit` characters only its last `kept` remain.
class RunTranscript final
{
public:
    static constexpr qsizetype limit = 120000;
    static constexpr qsizetype kept = 100000;

    // Starts over with "$ <command line>\n".
    void begin(const QString &commandLine);
    // Output of the run; false for an empty piece, which changes nothing.
    bool append(QStringView text);
    // The closing line of a run that ended by itself with this exit code.
    void finish(int exitCode);
    // The closing line of a run that could not be started or watched.
    void fail(const QString &error);
    // The closing line of a run that the user stopped; it never cuts the text.
    void stopped();
    // After stopped(): the processes of the run that would not end, by their numbers.
    void survived(const QList<qint64> &pids);
    void clear();

    [[nodiscard]] const QString &text() const { return _text; }

private:
    QString _text;
};

} // namespace hv
