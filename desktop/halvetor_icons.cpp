// Writes the program's icon, the brand mark on its ink square, as <dir>/<size>/halvetor.png for
// each size given.

#include "widgets/controls/halvetor_mark.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

// Returns 2 for a bad argument and 1 when a folder or image cannot be written. Each size is
// checked only when its turn comes, so with "64 abc" the 64 icon is already on disk when the run
// stops.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        std::fputs("usage: halvetor_icons DIR SIZE...\n", stderr);
        return 2;
    }
    const QDir out(arguments.at(1));
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        bool number = false;
        // The flag catches text such as "64px", for which toInt returns 0; the test after it also
        // turns away zero and negative numbers.
        const int size = arguments.at(i).toInt(&number);
        if (!number || size <= 0) {
            std::fprintf(stderr, "halvetor_icons: not a size: %s\n", qPrintable(arguments.at(i)));
            return 2;
        }
        const QString folder = out.filePath(QString::number(size));
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "halvetor_icons: cannot make %s\n", qPrintable(folder));
            return 1;
        }
        const QString path = QDir(folder).filePath(QStringLiteral("halvetor.png"));
        // The .png suffix of the path selects the image format.
        if (!hv::HalvetorMark::iconImage(size).save(path)) {
            std::fprintf(stderr, "halvetor_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
