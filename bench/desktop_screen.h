#pragma once

// The offscreen platform's one screen is 800 x 800 unless told otherwise, and the program fits
// its window to the screen it opens on: offscreen it would draw an 880 x 800 window where a
// desktop gets 1440 x 860. Benchmarks that start the program give the offscreen platform a
// screen of a desktop's size instead (1440 x 900, the X11 runs' Xvfb), so that the program's
// window is the one a user sees and the size of the reference windows beside it.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace hvbench {

// Points QT_QPA_PLATFORM in `env` at the offscreen platform with a 1440 x 900 screen, described
// by a file written into `folder`, which must outlive the processes started with `env`. A
// platform the environment names already is kept. False when the file cannot be written.
inline bool useDesktopScreen(QProcessEnvironment &env, const QString &folder)
{
    if (env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        return true;
    }
    const QString path = QDir(folder).filePath(QStringLiteral("offscreen-screen.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, )"
                      R"("width": 1440, "height": 900}]})")
               < 0) {
        return false;
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + path);
    return true;
}

} // namespace hvbench
