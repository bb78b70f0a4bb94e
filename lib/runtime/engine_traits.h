#pragma once

#include "base/engine_kind.h"

#include <QString>

namespace hv {

// What sets one engine apart from the others, decided here once for every component that asks.
struct EngineTraits
{
    // Whether it answers chats over HTTP; the MLX worker speaks a line protocol of its own.
    bool chatsOverHttp = true;
    // The model name its chat server expects in the request body.
    QString chatModel;
    // Heavy engines read experts from the disk: longer first-token and idle limits, a larger
    // context ceiling.
    bool heavy = false;
    // The largest context a grown request may ask of it.
    int contextCap = 0;
    // The context it is started with is clamped to these bounds; 0 for no upper bound.
    int minContext = 8192;
    int maxContext = 0;
    // The refusal when the user turn carries images; empty when the engine reads them.
    QString imageRefusal;
    // Request fields: `repeat_penalty` is sent, `max_tokens` is bounded by the served context,
    // `reasoning_effort` is "medium".
    bool takesRepeatPenalty = false;
    bool boundsMaxTokens = false;
    bool takesReasoningEffort = false;
    // The context of the dialog's single completion: when the reply is to write files, and when
    // it only answers.
    int writingContext = 32768;
    int answeringContext = 16384;
};

[[nodiscard]] const EngineTraits &engineTraits(EngineKind engine);

} // namespace hv
