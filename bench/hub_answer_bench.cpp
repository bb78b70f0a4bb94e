// How long one listing record whose siblings are thousands of split GGUF parts takes to become
// hits, as the newest-models watch reads it without any click: the time should grow with the
// number of parts, not with its square. Half of the families lack their second part.
//
// Usage: hub_answer_bench [Google Benchmark flags]

#include "library/hf_hub.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

namespace {

QByteArray _listing(int parts)
{
    QByteArray body = R"([{"id":"o/many","siblings":[)";
    for (int at = 0; at < parts; ++at) {
        const int family = at / 2;
        const bool whole = family % 2 == 0;
        const int index = whole ? at % 2 + 1 : 1;
        if (at > 0) {
            body += ',';
        }
        body += "{\"rfilename\":\"f" + QByteArray::number(family) + "-Q4_K_M-0000"
                + QByteArray::number(index)
                + "-of-00002.gguf\",\"size\":" + QByteArray::number(1000 + family) + "}";
    }
    body += "]}]";
    return body;
}

void hubAnswerOfSplitParts(benchmark::State &state)
{
    const QByteArray body = _listing(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(hv::HfHub::parseHits(body));
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(hubAnswerOfSplitParts)
    ->RangeMultiplier(2)
    ->Range(1000, 8000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace

BENCHMARK_MAIN();
