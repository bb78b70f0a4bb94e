/*
 * Checks, on plain strings and without a server, how typed text becomes a base address and how the
 * request addresses are built from a base. Both tests walk a table and print the input of a
 * failing row.
 */
#include "runtime/llm_endpoint.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(LlmEndpoint, normalizeAcceptsOnlyHttpAddressesWithAHost)
{
    const struct
    {
        QString typed;
        std::optional<QString> base;
    } cases[] = {
        {u"localhost:8080/"_s, u"http://localhost:8080"_s},
        {u"  https://10.0.0.7/api/v1/ "_s, u"https://10.0.0.7/api/v1"_s},
        {u"http://10.0.0.5:8000"_s, u"http://10.0.0.5:8000"_s},
        {u"HTTP://Example.org//"_s, u"http://example.org/"_s},
        {u"ftp://x"_s, std::nullopt},
        {u"http://"_s, std::nullopt},
        {u"   "_s, std::nullopt},
        {QString(), std::nullopt},
        {u"http://exa mple.org"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LlmEndpoint::normalize(c.typed), c.base) << c.typed.toStdString();
    }
}

TEST(LlmEndpoint, buildsChatModelsAndHealthAddresses)
{
    // A path that already ends in /v1, or in the full chat address, is not extended twice. The
    // query stays on the chat and models addresses. Health sits at the root of the host and drops
    // path, query and user name, but keeps the port.
    const struct
    {
        QString base, chat, models, health;
    } cases[] = {
        {u"http://10.0.0.5:8000"_s,
         u"http://10.0.0.5:8000/v1/chat/completions"_s,
         u"http://10.0.0.5:8000/v1/models"_s,
         u"http://10.0.0.5:8000/health"_s},
        {u"https://10.0.0.7/api/v1"_s,
         u"https://10.0.0.7/api/v1/chat/completions"_s,
         u"https://10.0.0.7/api/v1/models"_s,
         u"https://10.0.0.7/health"_s},
        {u"https://10.0.0.7/openai"_s,
         u"https://10.0.0.7/openai/v1/chat/completions"_s,
         u"https://10.0.0.7/openai/v1/models"_s,
         u"https://10.0.0.7/health"_s},
        {u"http://h/v1/chat/completions"_s,
         u"http://h/v1/chat/completions"_s,
         u"http://h/v1/models"_s,
         u"http://h/health"_s},
        {u"http://h/"_s,
         u"http://h/v1/chat/completions"_s,
         u"http://h/v1/models"_s,
         u"http://h/health"_s},
        {u"https://10.0.0.7:8443/api/v1?x=1"_s,
         u"https://10.0.0.7:8443/api/v1/chat/completions?x=1"_s,
         u"https://10.0.0.7:8443/api/v1/models?x=1"_s,
         u"https://10.0.0.7:8443/health"_s},
        {u"http://user:pw@h:9/p"_s,
         u"http://user:pw@h:9/p/v1/chat/completions"_s,
         u"http://user:pw@h:9/p/v1/models"_s,
         u"http://h:9/health"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LlmEndpoint::chatCompletions(c.base), c.chat) << c.base.toStdString();
        EXPECT_EQ(LlmEndpoint::models(c.base), c.models) << c.base.toStdString();
        EXPECT_EQ(LlmEndpoint::health(c.base), c.health) << c.base.toStdString();
    }
}

} // namespace
} // namespace hv
