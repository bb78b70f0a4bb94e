#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// Read by the address sanitizer before main. Work left detached when a test ends (a rescan, a
// reply still on its way) is not freed at exit; reporting it would fail passing tests at random.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
