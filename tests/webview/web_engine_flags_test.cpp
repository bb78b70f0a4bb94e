#include "webview/web_engine_flags.h"

#include <gtest/gtest.h>

namespace hv::test {
namespace {

using namespace Qt::StringLiterals;

TEST(WebEngineFlags, addsOursAndKeepsEverySwitchTheUserSet)
{
    struct Case
    {
        QString given;
        QString expected;
    };
    const QStringList ours{u"--renderer-process-limit=1"_s, u"--single-process"_s};
    const QList<Case> cases{
        {QString(), u"--renderer-process-limit=1 --single-process"_s},
        {u"--disable-gpu --no-sandbox"_s,
         u"--disable-gpu --no-sandbox --renderer-process-limit=1 --single-process"_s},
        // The user's own value of one of ours wins.
        {u"--renderer-process-limit=4"_s, u"--renderer-process-limit=4 --single-process"_s},
        {u"  --single-process   --x=a b "_s,
         u"--single-process --x=a b --renderer-process-limit=1"_s},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.given.toStdString());
        EXPECT_EQ(WebEngineFlags::merged(test.given, ours), test.expected);
    }
}

TEST(WebEngineFlags, theEngineDrawsWithoutTheGpuOnlyUnderASoftwareSceneGraph)
{
    const QStringList software = WebEngineFlags::ours(true);
    const QStringList accelerated = WebEngineFlags::ours(false);
    EXPECT_TRUE(software.contains(u"--disable-gpu"_s));
    EXPECT_FALSE(accelerated.contains(u"--disable-gpu"_s));
    for (const QStringList &flags : {software, accelerated}) {
        EXPECT_TRUE(flags.contains(u"--renderer-process-limit=1"_s));
        EXPECT_TRUE(flags.contains(u"--no-unsandboxed-zygote"_s));
    }
    // The user's own choice of the script engine's switches stands.
    EXPECT_EQ(WebEngineFlags::merged(u"--js-flags=--jitless"_s, software)
                  .split(u' ')
                  .filter(u"--js-flags"_s),
              QStringList{u"--js-flags=--jitless"_s});
}

} // namespace
} // namespace hv::test
