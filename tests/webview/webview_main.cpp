// The web-view tests run on a real (virtual) display: the web engine cannot paint offscreen.

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

// Read by the address sanitizer before main. The web engine trips the new/delete type check
// inside its own library. Leaks are not reported, as in every other test executable: work left
// detached when a test ends is not freed at exit, and the web engine keeps some of its own.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0:new_delete_type_mismatch=0";
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The program's engine speaks Russian whatever the system's locale: so do the tests'.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
