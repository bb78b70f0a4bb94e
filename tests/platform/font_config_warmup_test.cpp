#include "platform/font_config_warmup.h"

#include "support/child_end.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace hv {
namespace {

enum class Ending {
    atOnce,          // the program ends as the reading starts
    textMeanwhile,   // the first text is measured while the thread still reads
    textAfterWaiting // the window's order: wait, then the first text
};

// Run in a fresh process, whose fontconfig has read nothing yet.
void _warmUpAndEnd(Ending ending)
{
    {
        FontConfigWarmup fonts;
        if (ending == Ending::textAfterWaiting) {
            fonts.wait();
            fonts.wait();
        }
        if (ending != Ending::atOnce) {
            const QFontMetricsF metrics(QFont(QStringLiteral("Roboto"), 13));
            if (metrics.horizontalAdvance(QStringLiteral("HALVETOR")) <= 0) {
                test::endChild(2, "the text has no width");
            }
        }
    }
    test::endChild(0, "ok");
}

TEST(FontConfigWarmup, theReadingEndsWithItsObjectWhateverTheFirstTextDoes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    for (const Ending ending : {Ending::atOnce, Ending::textMeanwhile, Ending::textAfterWaiting}) {
        EXPECT_EXIT(_warmUpAndEnd(ending), ::testing::ExitedWithCode(0), "ok")
            << "ending " << static_cast<int>(ending);
    }
}

} // namespace
} // namespace hv
