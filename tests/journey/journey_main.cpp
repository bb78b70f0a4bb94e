// The journeys drive the real window on a real (virtual) display, as a person would.

#include "../../runner/register_plugins.h"

#include <QApplication>

#include <gtest/gtest.h>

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
    hv::prepareWebViewBeforeApplication();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
