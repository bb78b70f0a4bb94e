/*
 * Pins the two-way mapping between engines and their names, with its two answers to an unfamiliar
 * text: engineKindOf() returns nullopt, while ModelOffer::engine() falls back to llama.
 */
#include "base/engine_kind.h"

#include "base/model_offer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(EngineKind, namesAndKindsMatchBothWaysAndOtherTextsNameNone)
{
    const struct
    {
        EngineKind engine;
        QString name;
    } cases[] = {
        {EngineKind::llama, u"llama"_s},
        {EngineKind::mlx, u"mlx"_s},
        {EngineKind::vedorud, u"vedorud"_s},
        {EngineKind::kovrin, u"kovrin"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(engineKindName(c.engine), c.name);
        EXPECT_EQ(engineKindOf(c.name), c.engine) << c.name.toStdString();
    }
    // The match is exact, so letter case and a leading blank matter, and an empty text names no
    // engine.
    for (const QString &other : {QString(), u"MLX"_s, u" mlx"_s, u"gguf"_s}) {
        EXPECT_EQ(engineKindOf(other), std::nullopt) << other.toStdString();
    }
}

TEST(EngineKind, anOfferRunsOnTheEngineItsRuntimeNamesAndOnLlamaOtherwise)
{
    ModelOffer offer;
    EXPECT_EQ(offer.engine(), EngineKind::llama);
    offer.runtime = u"vedorud"_s;
    EXPECT_EQ(offer.engine(), EngineKind::vedorud);
    // Assigned directly, this text skips fromJson(), so the fallback has to happen in engine()
    // itself.
    offer.runtime = u"something new"_s;
    EXPECT_EQ(offer.engine(), EngineKind::llama);

    const ModelOffer read = ModelOffer::fromJson(Json{{"id", "k"}, {"runtime", "kovrin"}});
    EXPECT_EQ(read.engine(), EngineKind::kovrin);
    // The empty default turns a missing key into a failed comparison instead of an exception.
    EXPECT_EQ(read.toJson().value("runtime", std::string()), "kovrin");
}

} // namespace
} // namespace hv
