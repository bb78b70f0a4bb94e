// The web-view tests run on a real (virtual) display: the web engine cannot paint offscreen.

#include <QApplication>

#include <gtest/gtest.h>

// Read by the address sanitizer before main. The web engine trips the new/delete type check
// inside its own library; everything else stays checked.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

// What the web engine keeps at exit is its own; a leak of ours is still reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n";
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
