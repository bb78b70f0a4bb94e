#include "agent/reply_road.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(ReplyRoad, thePlannedBuildsTemperatureFollowsTheTrainedAgentThenTheSite)
{
    struct Case
    {
        bool trained;
        bool webExamples;
        bool siteMode;
        double temperature;
    };
    const Case cases[] = {
        {true, true, true, 0.35},
        {true, true, false, 0.35},
        {true, false, true, 0.5},
        {true, false, false, 0.3},
        // Web examples count only for a trained agent.
        {false, true, true, 0.5},
        {false, true, false, 0.3},
        {false, false, true, 0.5},
        {false, false, false, 0.3},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(ReplyRoad::buildTemperature(c.trained, c.webExamples, c.siteMode),
                         c.temperature)
            << c.trained << c.webExamples << c.siteMode;
    }
}

} // namespace
} // namespace hv
