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
    // Screens are measured and pictured with the same fonts and scale everywhere.
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")) {
        qputenv("FONTCONFIG_FILE", HV_SOURCE_DIR "/tests/support/fonts.conf");
    }
    qputenv("QT_FONT_DPI", "96");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("HALVETOR_REDUCE_MOTION", "0");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
