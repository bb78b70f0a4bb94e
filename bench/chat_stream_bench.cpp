// How many streamed tokens per second the completion gateway absorbs from a local server that
// sends as fast as it can, and how long the first token takes to show: the cost of the HTTP
// reader, the event-stream parser and the visible text, far above any model's speed.

#include "runtime/fake_openai_server.h"
#include "runtime/local_llm.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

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

enum Shape : int64_t { plain = 0, html = 1 };

// The reply: plain words, or a thinking block followed by HTML in which every token holds a
// '<', the shape that made the cleaning cost grow with the reply.
hv::Json _events(int64_t tokens, Shape shape, int64_t perChunk)
{
    hv::Json events = hv::Json::array();
    if (shape == html) {
        events.push_back({{"delta", "<think>"}});
        events.push_back({{"flood", "plan "}, {"count", 200}, {"per_chunk", perChunk}});
        events.push_back({{"delta", "</think>\n"}});
        events.push_back({{"flood", "<li>a</li>"}, {"count", tokens}, {"per_chunk", perChunk}});
    } else {
        events.push_back({{"flood", "tok "}, {"count", tokens}, {"per_chunk", perChunk}});
    }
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

    hv::test::FakeOpenAiServer server;
    QTemporaryDir dir;
    QString model;
    FixedHost host;
};

void streamedTokens(benchmark::State &state)
{
    const int64_t tokens = state.range(0);
    const auto shape = Shape(state.range(1));
    Gateway gateway(_events(tokens, shape, state.range(2)));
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
    state.counters["us/token"] = benchmark::Counter(double(state.iterations() * tokens),
                                                    benchmark::Counter::kIsRate
                                                        | benchmark::Counter::kInvert);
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

} // namespace

// Arguments: tokens, shape (0 plain, 1 HTML with a thinking block), events per HTTP chunk.
BENCHMARK(streamedTokens)
    ->Args({2000, plain, 256})
    ->Args({20000, plain, 256})
    ->Args({8000, html, 1})
    ->Args({16000, html, 1})
    ->Args({32000, html, 1})
    ->Args({32000, plain, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(firstToken)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
