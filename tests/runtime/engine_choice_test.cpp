/*
 * Checks how a model path and a bound runtime are turned into an engine, and how a requested
 * context size is fitted to that engine. The first test builds one temporary tree of small files
 * and runs a table of paths over it. The second needs no files, only numbers. A failure prints its
 * row, and the remaining rows still run.
 */
#include "runtime/engine_choice.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::TempProject;

// One row: the path, the bound runtime and the engine expected for the pair. The name only labels
// a failure.
struct ChoiceCase
{
    const char *name;
    QString relative; // inside the fixture's folder; empty for a blank path
    QString runtime;
    EngineKind engine;
};

TEST(EngineChoice, followsThePrecedenceOfTheEngineTests)
{
    const TempProject models({
        {u"qwen-mlx/config.json"_s, "{}"},
        {u"qwen-mlx/model.safetensors"_s, "w"},
        {u"mixed/config.json"_s, "{}"},
        {u"mixed/model.gguf"_s, "g"},
        {u"mixed-upper/config.json"_s, "{}"},
        {u"mixed-upper/MODEL.GGUF"_s, "g"},
        {u"nested/config.json"_s, "{}"},
        {u"nested/sub/model.gguf"_s, "g"},
        {u"no-config/model.safetensors"_s, "w"},
        {u"my-vedorud-weights/config.json"_s, "{}"},
        {u"vedorud-with-gguf/model.gguf"_s, "g"},
        {u"DeepSeek-V4-gguf/weights.bin"_s, "w"},
        {u"DeepSeek-V4-mlx/weights.bin"_s, "w"},
        {u"plain-shards/out-00000.safetensors"_s, "w"},
        {u"usage/.coli_usage"_s, ""},
        {u"glm/config.json"_s, R"({"model_type": "glm_moe_dsa"})"},
        {u"kovrin/qwen/IQ3_S/vedorud/config.json"_s, "{}"},
        {u"marked/.halvetor-ready"_s, "iq3_s"},
        {u"file.gguf"_s, "g"},
    });
    // Neighbouring rows change one thing to show which rule wins. The folder "mixed" holds
    // config.json and model.gguf: unbound it gives llama, bound to mlx it gives mlx. A llama
    // binding is weaker, since qwen-mlx still gives mlx with it.
    const ChoiceCase cases[] = {
        {"MLX folder", u"qwen-mlx"_s, u"llama"_s, EngineKind::mlx},
        {"config beside a gguf", u"mixed"_s, u""_s, EngineKind::llama},
        {"upper-case gguf", u"mixed-upper"_s, u""_s, EngineKind::llama},
        {"gguf only in a subfolder", u"nested"_s, u""_s, EngineKind::mlx},
        {"mlx binding wins over files", u"mixed"_s, u"mlx"_s, EngineKind::mlx},
        {"no config", u"no-config"_s, u""_s, EngineKind::llama},
        {"vedorud by name", u"my-vedorud-weights"_s, u"llama"_s, EngineKind::vedorud},
        {"vedorud name with gguf inside", u"vedorud-with-gguf"_s, u""_s, EngineKind::llama},
        {"deepseek-v4 named gguf", u"DeepSeek-V4-gguf"_s, u""_s, EngineKind::llama},
        {"deepseek-v4 without gguf", u"DeepSeek-V4-mlx"_s, u""_s, EngineKind::vedorud},
        {"vedorud shards", u"plain-shards"_s, u""_s, EngineKind::vedorud},
        {"vedorud usage file", u"usage"_s, u""_s, EngineKind::vedorud},
        {"vedorud config", u"glm"_s, u""_s, EngineKind::vedorud},
        {"kovrin before vedorud", u"kovrin/qwen/IQ3_S/vedorud"_s, u""_s, EngineKind::kovrin},
        {"kovrin marker", u"marked"_s, u""_s, EngineKind::kovrin},
        {"kovrin binding", u"qwen-mlx"_s, u"kovrin"_s, EngineKind::kovrin},
        {"vedorud binding", u"qwen-mlx"_s, u"vedorud"_s, EngineKind::vedorud},
        {"gguf file", u"file.gguf"_s, u""_s, EngineKind::llama},
        {"missing path", u"gone"_s, u""_s, EngineKind::llama},
        {"blank path", QString(), u""_s, EngineKind::llama},
    };
    for (const ChoiceCase &c : cases) {
        // Only the row built with QString() is null. It is asked as two spaces, so a path of
        // nothing but blanks must give llama.
        const QString path = c.relative.isNull() ? u"  "_s : models.path(c.relative);
        EXPECT_EQ(EngineChoice::engineOf(path, c.runtime), c.engine) << c.name;
    }
    // Backslashes and capitals must be accepted. A dash may follow the name but further letters
    // may not, so a plain prefix match would fail on kovrinish.
    EXPECT_TRUE(EngineChoice::looksLikeKovrin(u"C:\\Models\\Kovrin"_s));
    EXPECT_TRUE(EngineChoice::looksLikeKovrin(u"/m/kovrin-data/x"_s));
    EXPECT_FALSE(EngineChoice::looksLikeKovrin(u"/m/kovrinish/x"_s));
}

TEST(EngineChoice, clampsTheContextPerEngine)
{
    // Small sizes rise to the engine's floor: 4096 becomes 8192 for llama but stays 4096 for mlx,
    // where 1000 becomes 4096. At 200000 only vedorud and kovrin are cut, to 131072.
    const std::tuple<EngineKind, int, int> cases[] = {
        {EngineKind::llama, 4096, 8192},
        {EngineKind::mlx, 4096, 4096},
        {EngineKind::vedorud, 4096, 16384},
        {EngineKind::kovrin, 4096, 32768},
        {EngineKind::llama, 200000, 200000},
        {EngineKind::mlx, 200000, 200000},
        {EngineKind::vedorud, 200000, 131072},
        {EngineKind::kovrin, 200000, 131072},
        {EngineKind::mlx, 1000, 4096},
    };
    for (const auto &[engine, size, clamped] : cases) {
        EXPECT_EQ(EngineChoice::clampContext(engine, size), clamped) << int(engine) << " " << size;
    }
}

} // namespace
} // namespace hv
