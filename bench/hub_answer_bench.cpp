// How long one listing record whose siblings are thousands of split GGUF parts takes to become
// hits, as the newest-models watch reads it without any click: the time should grow with the
// number of parts, not with its square. Half of the families lack their second part. The second
// case reads two records of up to 200,000 siblings each; run it under `/usr/bin/time -v` with
// --benchmark_filter=TwoHostile/200000 for the peak memory.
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

// Two records of this many siblings each, about 21 MB for 200,000 as anyone may publish: one
// family of every part listed last part first, and first parts of families without a second.
QByteArray _twoHostileRecords(int parts)
{
    QByteArray body = R"([{"id":"o/a","siblings":[)";
    for (int index = parts; index >= 1; --index) {
        body += R"({"rfilename":"a-Q4_K_M-)" + QByteArray::number(index).rightJustified(6, '0')
                + "-of-" + QByteArray::number(parts).rightJustified(6, '0') + ".gguf\",\"size\":2}"
                + (index > 1 ? "," : "");
    }
    body += R"(]},{"id":"o/b","siblings":[{"rfilename":"b-Q8_0.gguf","size":7})";
    for (int family = 0; family < parts - 1; ++family) {
        body += R"(,{"rfilename":"b)" + QByteArray::number(family)
                + "-Q4_K_M-00001-of-00002.gguf\",\"size\":1}";
    }
    body += "]}]";
    return body;
}

void hubAnswerOfTwoHostileRecords(benchmark::State &state)
{
    const QByteArray body = _twoHostileRecords(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(hv::HfHub::parseHits(body));
    }
    state.counters["answer_MB"] = double(body.size()) / 1e6;
    state.SetComplexityN(state.range(0));
}

BENCHMARK(hubAnswerOfTwoHostileRecords)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace

BENCHMARK_MAIN();
