#pragma once

#include "runtime/engine_host.h"

#include <QString>

namespace hv {

// Which engine serves a model path, and the context sizes each engine accepts. The tests take a
// strict precedence: Kovrin, then Vedorud, then MLX, then llama.cpp. `runtime` is the name of
// the engine the model library bound for the selected offer (engineKindName), or empty.
class EngineChoice final
{
public:
    EngineChoice() = delete;

    [[nodiscard]] static EngineKind engineOf(const QString &path, const QString &runtime);
    [[nodiscard]] static bool usesKovrin(const QString &path, const QString &runtime);
    [[nodiscard]] static bool usesVedorud(const QString &path, const QString &runtime);
    [[nodiscard]] static bool usesMlx(const QString &path, const QString &runtime);

    // Path heuristics, independent of the binding; the model import uses the Vedorud one too.
    [[nodiscard]] static bool looksLikeKovrin(const QString &path);
    [[nodiscard]] static bool looksLikeVedorud(const QString &path);

    // The context size an engine is started with for a wanted size.
    [[nodiscard]] static int clampContext(EngineKind engine, int size);
};

} // namespace hv
