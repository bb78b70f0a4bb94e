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

} // namespace
} // namespace hv::test
