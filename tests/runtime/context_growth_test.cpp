#include "runtime/local_llm.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(LocalLlm, contextFromErrorReadsTheServersOverflowMessage)
{
    const ServedEngine llama{u"/m.gguf"_s, EngineKind::llama, 1, 8192};
    const ServedEngine vedorud{u"/v"_s, EngineKind::vedorud, 1, 16384};
    const struct
    {
        const char *name;
        QString text;
        int maxTokens;
        ServedEngine served;
        std::optional<int> size;
    } cases[] = {
        {"worked example",
         u"request (9000 tokens) exceeds the available context size, maximum context length is 8192"_s,
         4096,
         llama,
         16384},
        {"llama.cpp json",
         uR"({"error":{"message":"the request exceeds the available context size","n_prompt_tokens": 30000}})"_s,
         4096,
         llama,
         32768},
        {"vedorud may grow further",
         u"Context too long: at least 60000 TOKENS needed"_s,
         8192,
         vedorud,
         68608},
        {"vedorud cap", u"context exceeded, n_prompt_tokens: 200000"_s, 8192, vedorud, 131072},
        {"no prompt count: served + 2048", u"context length exceeded"_s, 1000, llama, 16384},
        {"limit decides", u"larger ctx needed; maximum context length is 20000"_s, 100, llama, 22048},
        {"unparsable count falls back",
         u"context exceeded n_prompt_tokens: 99999999999999999999"_s,
         0,
         llama,
         16384},
        {"multiple of 1024 kept", u"context exceeded, request (16128 tokens)"_s, 0, llama, 16384},
        {"rounded up", u"context exceeded, request (20000 tokens)"_s, 0, llama, 20480},
        {"no context word", u"prompt exceeds the limit"_s, 100, llama, std::nullopt},
        {"no overflow word", u"context is fine"_s, 100, llama, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LocalLlm::contextFromError(c.text, c.maxTokens, c.served), c.size) << c.name;
    }
}

} // namespace
} // namespace hv
