// How many streamed tokens per second the completion gateway absorbs, against `curl -N` reading
// the same stream from the same server: the cost of the HTTP reader, the event-stream parser and
// the visible text, far above any model's speed.
//
// The paired rows stream one event per HTTP chunk from a server that made the whole stream
// beforehand and writes it at once, so that the server costs nothing per event; curl and the
// gateway take turns, run by run, on the same bytes. The plain and markup replies have the same
// bytes per token and the same preamble length, so the two rows differ only in the markup. The
// packed rows (256 events to a chunk, written one chunk at a time) and the first-token row
// measure the gateway alone. The last line printed is the ratio to curl.
//
// Usage: chat_stream_bench [Google Benchmark flags]   (curl must be on PATH for the ratio)

#include "runtime/fake_openai_server.h"
#include "runtime/local_llm.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// Serves one model on a fixed port: the server the benchmark started.
class FixedHost final : public hv::EngineHost
{
public:
    explicit FixedHost(int port)
        : _port(port)
    {}
    [[nodiscard]] hv::EngineKind engineOf(const QString &) const override
    {
        return hv::EngineKind::llama;
    }
    [[nodiscard]] bool isServing(const QString &) const override { return true; }
    QCoro::Task<hv::ServedEngine> ensureServer(QString modelPath, int) override
    {
        co_return hv::ServedEngine{modelPath, hv::EngineKind::llama, _port, 8192};
    }
    QCoro::Task<void> shutdownAndWait() override { co_return; }
    void abort() override {}

private:
    int _port;
};

enum Shape : int64_t { plain = 0, markup = 1 };

// The reply: a thinking block and then HTML in which every token holds a '<' (the shape that
// made the cleaning cost grow with the reply), or words of the same length after a preamble of
// the same length without tags.
hv::Json _events(int64_t tokens, Shape shape, int64_t perChunk, bool instant)
{
    const auto flood = [&](const char *piece, int64_t count) {
        hv::Json event{{"flood", piece}, {"count", count}, {"per_chunk", perChunk}};
        if (instant) {
            event["instant"] = true;
        }
        return event;
    };
    hv::Json events = hv::Json::array();
    events.push_back({{"delta", shape == markup ? "<think>" : "[think]"}});
    events.push_back(flood("plan ", 200));
    events.push_back({{"delta", shape == markup ? "</think>\n" : "[/think]\n"}});
    events.push_back(flood(shape == markup ? "<li>a</li>" : "item word ", tokens));
    events.push_back({{"done", true}});
    return events;
}

struct Gateway
{
    explicit Gateway(const hv::Json &events)
        : server(hv::Json{{"chat", {{{"events", events}}}}})
        , host(server.port())
    {
        model = dir.filePath(QStringLiteral("model.gguf"));
        QFile(model).open(QIODevice::WriteOnly);
        hv::LocalLlm::reset();
        hv::LocalLlm::setEngineHost(&host);
    }
    ~Gateway() { hv::LocalLlm::reset(); }

    QString complete(hv::TextCallback onDelta)
    {
        hv::CompleteOptions options;
        options.onDelta = std::move(onDelta);
        return hv::test::runTask(hv::LocalLlm::complete(8192,
                                                        {},
                                                        model,
                                                        0,
                                                        QStringLiteral("sys"),
                                                        QStringLiteral("go"),
                                                        0.0,
                                                        std::move(options)),
                                 std::chrono::minutes(5));
    }

    // Seconds curl takes for the same stream by its own clock (from the start of the
    // connection to the last byte); nothing when it fails.
    std::optional<double> curl() const
    {
        QProcess process;
        process.start(QStringLiteral("curl"),
                      {QStringLiteral("--silent"),
                       QStringLiteral("--no-buffer"),
                       QStringLiteral("--noproxy"),
                       QStringLiteral("*"),
                       QStringLiteral("--output"),
                       QStringLiteral("/dev/null"),
                       QStringLiteral("--write-out"),
                       QStringLiteral("%{time_total}"),
                       QStringLiteral("--header"),
                       QStringLiteral("Content-Type: application/json"),
                       QStringLiteral("--data"),
                       QStringLiteral(R"({"model":"local","stream":true})"),
                       server.baseUrl() + QStringLiteral("/v1/chat/completions")});
        if (!process.waitForFinished(300000) || process.exitCode() != 0) {
            return std::nullopt;
        }
        bool ok = false;
        const double seconds = process.readAllStandardOutput().trimmed().toDouble(&ok);
        return ok && seconds > 0 ? std::optional<double>(seconds) : std::nullopt;
    }

    hv::test::FakeOpenAiServer server;
    QTemporaryDir dir;
    QString model;
    FixedHost host;
};

double _median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Pairs
{
    int64_t tokens = 0;
    std::vector<double> product; // seconds per run
    std::vector<double> curl;
};

std::map<std::string, Pairs> &_pairs()
{
    static std::map<std::string, Pairs> pairs;
    return pairs;
}

// Arguments: tokens, shape. One event per HTTP chunk, curl and the gateway in turn.
void pairedStream(benchmark::State &state)
{
    const int64_t tokens = state.range(0);
    const auto shape = Shape(state.range(1));
    Gateway gateway(_events(tokens, shape, 1, true));
    if (!gateway.server.started()) {
        state.SkipWithError("the scripted server did not start");
        return;
    }
    Pairs &pairs = _pairs()[shape == markup ? "markup" : "plain"];
    pairs = {tokens, {}, {}};
    qint64 deltas = 0;
    for (auto _ : state) {
        const std::optional<double> curl = gateway.curl();
        if (!curl) {
            state.SkipWithError("curl failed (is it on PATH?)");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        const QString reply = gateway.complete([&deltas](const QString &) { ++deltas; });
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(reply.size());
        state.SetIterationTime(seconds);
        pairs.curl.push_back(*curl);
        pairs.product.push_back(seconds);
    }
    const double mine = _median(pairs.product);
    const double theirs = _median(pairs.curl);
    state.counters["tokens/s"] = double(tokens) / mine;
    state.counters["curl_tokens/s"] = double(tokens) / theirs;
    state.counters["of_curl"] = theirs / mine;
    state.counters["deltas"] = double(deltas) / double(state.iterations());
}

// Arguments: tokens, shape, events per HTTP chunk; the gateway alone.
void streamedTokens(benchmark::State &state)
{
    const int64_t tokens = state.range(0);
    const auto shape = Shape(state.range(1));
    Gateway gateway(_events(tokens, shape, state.range(2), false));
    if (!gateway.server.started()) {
        state.SkipWithError("the scripted server did not start");
        return;
    }
    qint64 deltas = 0;
    for (auto _ : state) {
        const QString reply = gateway.complete([&deltas](const QString &) { ++deltas; });
        benchmark::DoNotOptimize(reply.size());
    }
    state.SetItemsProcessed(state.iterations() * tokens);
    state.counters["tokens/s"] = benchmark::Counter(double(state.iterations() * tokens),
                                                    benchmark::Counter::kIsRate);
    state.counters["deltas"] = double(deltas) / double(state.iterations());
}

// From the call to the first visible text, over loopback to a server that answers at once.
void firstToken(benchmark::State &state)
{
    Gateway gateway(hv::Json::array({{{"delta", "first"}}, {{"done", true}}}));
    if (!gateway.server.started()) {
        state.SkipWithError("the scripted server did not start");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 nanoseconds = -1;
        clock.start();
        gateway.complete([&](const QString &) {
            if (nanoseconds < 0) {
                nanoseconds = clock.nsecsElapsed();
            }
        });
        state.SetIterationTime(double(nanoseconds) / 1e9);
    }
}

void _printPairs()
{
    std::string ratios;
    for (const auto &[name, pairs] : _pairs()) {
        if (pairs.product.empty()) {
            continue;
        }
        std::vector<double> mine;
        std::vector<double> theirs;
        std::vector<double> ratio;
        for (size_t i = 0; i < pairs.product.size(); ++i) {
            mine.push_back(double(pairs.tokens) / pairs.product[i]);
            theirs.push_back(double(pairs.tokens) / pairs.curl[i]);
            ratio.push_back(pairs.curl[i] / pairs.product[i]);
        }
        const auto [mineLow, mineHigh] = std::minmax_element(mine.begin(), mine.end());
        const auto [theirLow, theirHigh] = std::minmax_element(theirs.begin(), theirs.end());
        const auto [ratioLow, ratioHigh] = std::minmax_element(ratio.begin(), ratio.end());
        std::printf("%-6s one event per chunk, %zu pairs: HALVETOR %.0f tokens/s (%.0f .. %.0f), "
                    "curl -N %.0f tokens/s (%.0f .. %.0f)\n",
                    name.c_str(),
                    mine.size(),
                    double(pairs.tokens) / _median(pairs.product),
                    *mineLow,
                    *mineHigh,
                    double(pairs.tokens) / _median(pairs.curl),
                    *theirLow,
                    *theirHigh);
        char line[160];
        std::snprintf(line,
                      sizeof line,
                      "%s%s %.2f (pairs %.2f .. %.2f)",
                      ratios.empty() ? "" : ",  ",
                      name.c_str(),
                      _median(pairs.curl) / _median(pairs.product),
                      *ratioLow,
                      *ratioHigh);
        ratios += line;
    }
    if (!ratios.empty()) {
        std::printf("ratio to curl -N (medians): %s   (goal: at least 0.70)\n", ratios.c_str());
    }
}

} // namespace

BENCHMARK(pairedStream)
    ->Args({100000, plain})
    ->Args({100000, markup})
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(streamedTokens)
    ->Args({2000, plain, 256})
    ->Args({20000, plain, 256})
    ->Args({20000, markup, 256})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(firstToken)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    _printPairs();
    return 0;
}
