#pragma once

#include <QString>

#include <optional>

namespace hv {

// The engine that runs a local model.
enum class EngineKind { llama, mlx, vedorud, kovrin };

// The text form the offers' JSON and the runtime binding hold: "llama", "mlx", "vedorud" or
// "kovrin".
[[nodiscard]] QString engineKindName(EngineKind engine);
// The engine one of those texts names; nothing for any other text (an empty binding among them).
[[nodiscard]] std::optional<EngineKind> engineKindOf(const QString &name);

} // namespace hv
