/*
 * Keeps one constant table of settings per engine and hands out a reference to the one asked for.
 * The tables are function-local statics, built on first use and shared by later callers, so a
 * returned reference stays good for the life of the program. A field that a table leaves out takes
 * its default from the struct.
 */
#include "runtime/engine_traits.h"

using namespace Qt::StringLiterals;

namespace hv {

const EngineTraits &engineTraits(EngineKind engine)
{
    // No upper bound on the context (0), and an empty refusal, since this engine takes images.
    static const EngineTraits llama{
        .chatModel = u"local"_s,
        .heavy = false,
        .contextCap = 32768,
        .minContext = 8192,
        .maxContext = 0,
        .imageRefusal = {},
        .takesRepeatPenalty = true,
        .boundsMaxTokens = false,
        .takesReasoningEffort = false,
    };
    static const EngineTraits mlx{
        .chatsOverHttp = false,
        .chatModel = u"local"_s,
        .heavy = false,
        .contextCap = 32768,
        .minContext = 4096,
        .maxContext = 0,
        .imageRefusal = u"Эта модель не видит картинки. Выберите Qwen 2.5 VL в каталоге."_s,
        .takesRepeatPenalty = false,
        .boundsMaxTokens = false,
        .takesReasoningEffort = false,
    };
    // The one table that sets its own writing and answering contexts; the others keep 32768 and
    // 16384.
    static const EngineTraits vedorud{
        .chatModel = u"vedorud"_s,
        .heavy = true,
        .contextCap = 131072,
        .minContext = 16384,
        .maxContext = 131072,
        .imageRefusal = u"Vedorud не видит картинки. Это текстовый режим: эксперты с диска."_s,
        .takesRepeatPenalty = false,
        .boundsMaxTokens = true,
        .takesReasoningEffort = false,
        .writingContext = 65536,
        .answeringContext = 32768,
    };
    static const EngineTraits kovrin{
        .chatModel = u"kovrin"_s,
        .heavy = true,
        .contextCap = 131072,
        .minContext = 32768,
        .maxContext = 131072,
        .imageRefusal = u"Kovrin в HALVETOR пока текст. Картинки в этом режиме не читаются."_s,
        .takesRepeatPenalty = false,
        .boundsMaxTokens = false,
        .takesReasoningEffort = true,
    };
    switch (engine) {
    case EngineKind::mlx:
        return mlx;
    case EngineKind::vedorud:
        return vedorud;
    case EngineKind::kovrin:
        return kovrin;
    // Leaves the switch for the return below, which also serves a value outside the enumerators.
    case EngineKind::llama:
        break;
    }
    return llama;
}

} // namespace hv
