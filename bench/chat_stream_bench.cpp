// How many streamed tokens per second the completion gateway absorbs from a local server that
// sends as fast as it can: the cost of the HTTP reader, the event-stream parser and the visible
// text, far above any model's speed.

#include "runtime/fake_openai_server.h"
#include "runtime/local_llm.h"
#include "support/run_task.h"

#include <QCoreApplication>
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

void streamedTokens(benchmark::State &state)
{
    const auto tokens = state.range(0);
    hv::test::FakeOpenAiServer server(hv::Json{
        {"chat", {{{"events", {{{"flood", "tok "}, {"count", tokens}}, {{"done", true}}}}}}}});
    if (!server.started()) {
        state.SkipWithError("the scripted server did not start");
        return;
    }
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("model.gguf"));
    QFile(model).open(QIODevice::WriteOnly);
    FixedHost host(server.port());
    hv::LocalLlm::reset();
    hv::LocalLlm::setEngineHost(&host);

    qint64 deltas = 0;
    for (auto _ : state) {
        hv::CompleteOptions options;
        options.onDelta = [&deltas](const QString &) { ++deltas; };
        const QString reply = hv::test::runTask(hv::LocalLlm::complete(8192,
                                                                       {},
                                                                       model,
                                                                       0,
                                                                       QStringLiteral("sys"),
                                                                       QStringLiteral("go"),
                                                                       0.0,
                                                                       std::move(options)),
                                                std::chrono::minutes(5));
        benchmark::DoNotOptimize(reply.size());
    }
    hv::LocalLlm::reset();
    state.SetItemsProcessed(state.iterations() * tokens);
    state.counters["tokens/s"] = benchmark::Counter(double(state.iterations() * tokens),
                                                    benchmark::Counter::kIsRate);
    state.counters["deltas"] = double(deltas) / double(state.iterations());
}

} // namespace

BENCHMARK(streamedTokens)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
