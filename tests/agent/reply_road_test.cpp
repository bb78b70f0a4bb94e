/*
 * Checks how ReplyRoad turns a few flags into a sampling temperature, a repeat penalty, a route
 * and a decision to write files. Each test is a table of inputs and expected results run through
 * one loop. The two sampling tables hold every combination of their flags, while the route table
 * holds chosen ones, so a new flag needs rows of its own there.
 */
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
    // A trained agent with web examples gets 0.35 whatever the mode. Otherwise only the site mode
    // matters: 0.5 with it and 0.3 without.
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
        // The streamed flags print as 0 or 1 and show which row failed.
        EXPECT_DOUBLE_EQ(ReplyRoad::buildTemperature(c.trained, c.webExamples, c.siteMode),
                         c.temperature)
            << c.trained << c.webExamples << c.siteMode;
    }
}

TEST(ReplyRoad, theRouteAndTheWriteDecisionFollowTheRequest)
{
    using Road = ReplyRoad::Road;
    // The request is only a label for the failure message; nothing reads its words. The facts
    // alone decide the result.
    struct Case
    {
        const char *request;
        ReplyRoad::RouteFacts facts;
        Road road;
        bool write;
    };
    constexpr Road agent = Road::agent;
    constexpr Road planned = Road::planned;
    constexpr Road plain = Road::plain;
    // Facts not named in a row keep their defaults, and those named must follow the order of their
    // declaration. A question blocks writing unless the plan writes, or files are asked for
    // together with a design model or images. A build or pipeline takes the planned road only when
    // writing is allowed: with design it does, with just a question it stays plain.
    const Case cases[] = {
        {"a plain question", {.question = true}, plain, false},
        {"a plain chat line", {}, plain, false},
        {"asks for files", {.asksForFiles = true}, plain, true},
        // A question that names files still gets no files without a plan, design or images.
        {"a question for files", {.asksForFiles = true, .question = true}, plain, false},
        {"a plan that writes", {.planWrites = true}, plain, true},
        {"a question, a plan", {.planWrites = true, .question = true}, plain, true},
        {"a design model", {.design = true}, plain, true},
        {"a question, design", {.design = true, .question = true}, plain, false},
        {"design, files", {.asksForFiles = true, .design = true, .question = true}, plain, true},
        {"images", {.hasImages = true}, plain, true},
        {"a question, images", {.hasImages = true, .question = true}, plain, false},
        {"images, files", {.asksForFiles = true, .hasImages = true, .question = true}, plain, true},
        {"a build that writes", {.planWrites = true, .build = true}, planned, true},
        {"a pipeline that writes", {.planWrites = true, .pipeline = true}, planned, true},
        {"a design build", {.design = true, .build = true}, planned, true},
        {"a question, a build", {.question = true, .build = true}, plain, false},
        {"a question, a pipeline", {.question = true, .pipeline = true}, plain, false},
        // The agent loop takes the plan whatever the write decision says.
        {"the agent loop", {.agentLoop = true}, agent, false},
        {"the agent, a build", {.planWrites = true, .agentLoop = true, .build = true}, agent, true},
    };
    for (const Case &c : cases) {
        const ReplyRoad::Route route = ReplyRoad::route(c.facts);
        EXPECT_EQ(route.road, c.road) << c.request;
        EXPECT_EQ(route.write, c.write) << c.request;
        // The decision can also be asked for without a route, and both answers have to agree.
        EXPECT_EQ(ReplyRoad::writes(c.facts), c.write) << c.request;
    }
}

TEST(ReplyRoad, thePlainCompletionsSamplingFollowsTheWebExamplesThenTheDesignModel)
{
    // Web examples win over the design model for the temperature, but the penalty looks at the
    // design model alone: with both set, the values are 0.35 and 1.12.
    struct Case
    {
        bool design;
        bool webReference;
        double temperature;
        double repeatPenalty;
    };
    const Case cases[] = {
        {true, true, 0.35, 1.12},
        {false, true, 0.35, 1.0},
        {true, false, 0.6, 1.12},
        {false, false, 0.3, 1.0},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(ReplyRoad::plainTemperature(c.design, c.webReference), c.temperature)
            << c.design << c.webReference;
        EXPECT_DOUBLE_EQ(ReplyRoad::plainRepeatPenalty(c.design), c.repeatPenalty) << c.design;
    }
}

} // namespace
} // namespace hv
