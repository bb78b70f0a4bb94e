// How many streamed tokens per second the completion gateway absorbs, against `curl -N` reading
// the same stream from the same server: the cost of the HTTP reader, the event-stream parser and
// the visible text, far above any model's speed.
//
// The paired rows stream one event per HTTP chunk from a server that made the whole stream
// beforehand and writes it at once, so that the server costs nothing per event; curl and the
// gateway take turns, run by run, on the same bytes. The plain and markup replies have the same
// bytes per token and the same preamble length, so the two rows differ only in the markup. The
// packed rows (256 events to a chunk, written one chunk at a time) and the first-token row
// measure the gateway alone.
//
// The first-request row starts fresh processes in turn: this program (as a child that preloads
// the transfer library the way the window does at the user's first key or click, waits for the
// load to end and then makes one request), the same child without that preload, and `curl`. The
// child's time runs from the call to the first visible text; curl's is its own clock from the start of the transfer
// to the first byte of the answer, which is no later than its first text. The last lines printed
// are the ratio to curl and the first request's difference to curl's first transfer.
//
// The fresh-process pairs stream the paired rows' markup reply through such a child, one request
// in a process of its own, against curl reading it: the whole reply in a process whose heap has
// not grown yet, as the user's first reply of a session.
//
// Usage: chat_stream_bench [Google Benchmark flags]   (curl must be on PATH for the ratio)

#include "platform/curl_library.h"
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
#include <optional>
#include <string>
#include <utility>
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

// One completion of the model at `model`, through the engine host set beforehand.
QString _complete(const QString &model, hv::TextCallback onDelta)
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

    QString complete(hv::TextCallback onDelta) { return _complete(model, std::move(onDelta)); }

    // Seconds curl takes for the same stream by its own clock (from the start of the
    // connection to the last byte, or to the first with `timer` "time_starttransfer"); nothing
    // when it fails.
    std::optional<double> curl(const QString &timer = QStringLiteral("time_total")) const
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
                       QStringLiteral("%{") + timer + QStringLiteral("}"),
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

// The child of the first-request row, in a process of its own: the transfer library preloaded
// as the window preloads it (and the load awaited: a user's first request comes later), unless
// `preload` is off, then one request to the server on `port`. Prints the nanoseconds from the
// call to the first visible text, to the whole reply, and those the preload took.
int _firstRequestChild(int port, bool preload)
{
    qint64 preloadNs = 0;
    if (preload) {
        QElapsedTimer clock;
        clock.start();
        QFuture<bool> loaded = hv::CurlLibrary::preload();
        loaded.waitForFinished();
        preloadNs = clock.nsecsElapsed();
        if (!loaded.result()) {
            return 2;
        }
    }
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("model.gguf"));
    QFile(model).open(QIODevice::WriteOnly);
    FixedHost host(port);
    hv::LocalLlm::reset();
    hv::LocalLlm::setEngineHost(&host);
    QElapsedTimer clock;
    qint64 first = -1;
    clock.start();
    _complete(model, [&](const QString &) {
        if (first < 0) {
            first = clock.nsecsElapsed();
        }
    });
    const qint64 whole = clock.nsecsElapsed();
    hv::LocalLlm::reset();
    if (first < 0) {
        return 3;
    }
    std::printf("%lld %lld %lld\n",
                static_cast<long long>(first),
                static_cast<long long>(whole),
                static_cast<long long>(preloadNs));
    return 0;
}

struct FirstRequests
{
    std::vector<double> preloaded; // milliseconds to the first text
    std::vector<double> cold;      // the same, the library loaded by the request
    std::vector<double> curl;      // milliseconds to curl's first byte
    std::vector<double> preload;   // milliseconds the preload took, off the request's path
};

FirstRequests &_firstRequests()
{
    static FirstRequests runs;
    return runs;
}

struct ChildRequest
{
    double firstMs = 0;
    double wholeMs = 0;
    double preloadMs = 0;
};

// Milliseconds of a fresh child's first request and of its preload; nothing when it fails.
std::optional<ChildRequest> _firstRequestOf(int port, bool preload)
{
    QProcess process;
    QStringList arguments{QStringLiteral("--first-request"), QString::number(port)};
    if (!preload) {
        arguments << QStringLiteral("--no-preload");
    }
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 3) {
        return std::nullopt;
    }
    return ChildRequest{fields[0].toDouble() / 1e6,
                        fields[1].toDouble() / 1e6,
                        fields[2].toDouble() / 1e6};
}

// Fresh processes in turn: curl's first transfer, the product's first request after the
// preload, and without it.
void firstRequest(benchmark::State &state)
{
    Gateway gateway(hv::Json::array({{{"delta", "first"}}, {{"done", true}}}));
    if (!gateway.server.started()) {
        state.SkipWithError("the scripted server did not start");
        return;
    }
    FirstRequests &runs = _firstRequests();
    runs = {};
    for (auto _ : state) {
        const std::optional<double> curl = gateway.curl(QStringLiteral("time_starttransfer"));
        if (!curl) {
            state.SkipWithError("curl failed (is it on PATH?)");
            return;
        }
        const auto preloaded = _firstRequestOf(gateway.server.port(), true);
        const auto cold = _firstRequestOf(gateway.server.port(), false);
        if (!preloaded || !cold) {
            state.SkipWithError("the child request failed");
            return;
        }
        state.SetIterationTime(preloaded->firstMs / 1e3);
        runs.curl.push_back(*curl * 1e3);
        runs.preloaded.push_back(preloaded->firstMs);
        runs.preload.push_back(preloaded->preloadMs);
        runs.cold.push_back(cold->firstMs);
    }
    state.counters["first_ms"] = _median(runs.preloaded);
    state.counters["curl_first_ms"] = _median(runs.curl);
    state.counters["without_preload_ms"] = _median(runs.cold);
}

// The markup reply of the paired rows, each run a fresh child after its preload against curl.
void freshStream(benchmark::State &state)
{
    const int64_t tokens = state.range(0);
    Gateway gateway(_events(tokens, markup, 1, true));
    if (!gateway.server.started()) {
        state.SkipWithError("the scripted server did not start");
        return;
    }
    Pairs &pairs = _pairs()["fresh"];
    pairs = {tokens, {}, {}};
    for (auto _ : state) {
        const std::optional<double> curl = gateway.curl();
        const auto child = _firstRequestOf(gateway.server.port(), true);
        if (!curl || !child) {
            state.SkipWithError(!curl ? "curl failed (is it on PATH?)" : "the child request failed");
            return;
        }
        state.SetIterationTime(child->wholeMs / 1e3);
        pairs.curl.push_back(*curl);
        pairs.product.push_back(child->wholeMs / 1e3);
    }
    state.counters["of_curl"] = _median(pairs.curl) / _median(pairs.product);
}

void _printFirstRequests()
{
    const FirstRequests &runs = _firstRequests();
    if (runs.preloaded.empty()) {
        return;
    }
    const auto spread = [](const std::vector<double> &values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        char text[96];
        std::snprintf(text, sizeof text, "%.2f ms (%.2f .. %.2f)", _median(values), *low, *high);
        return std::string(text);
    };
    std::vector<double> over;
    std::vector<double> coldOver;
    for (size_t i = 0; i < runs.preloaded.size(); ++i) {
        over.push_back(runs.preloaded[i] - runs.curl[i]);
        coldOver.push_back(runs.cold[i] - runs.curl[i]);
    }
    const auto [overLow, overHigh] = std::minmax_element(over.begin(), over.end());
    std::printf("first request of a fresh process, %zu runs: HALVETOR %s after the preload "
                "(the preload took %s beside), %s loading the library itself; curl's first "
                "transfer %s\n",
                runs.preloaded.size(),
                spread(runs.preloaded).c_str(),
                spread(runs.preload).c_str(),
                spread(runs.cold).c_str(),
                spread(runs.curl).c_str());
    std::printf("first request over curl's first transfer (medians): %+.2f ms (runs %+.2f .. "
                "%+.2f), without the preload %+.2f ms   (goal: at most 3 ms)\n",
                _median(over),
                *overLow,
                *overHigh,
                _median(coldOver));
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
BENCHMARK(freshStream)->Arg(100000)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(firstToken)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(firstRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 3 && arguments[1] == QStringLiteral("--first-request")) {
        return _firstRequestChild(arguments[2].toInt(),
                                  !arguments.contains(QStringLiteral("--no-preload")));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    _printPairs();
    _printFirstRequests();
    return 0;
}
