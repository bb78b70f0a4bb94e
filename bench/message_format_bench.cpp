// What formatting an assistant's reply costs. The message view parses the last message again on
// every repaint, at most one per 50 ms while it streams, so one parse of a 100 KB reply has to
// stay well below the 2 ms that a whole refresh may take. The *Length shapes should report a
// linear complexity (BigO ~ N), also the one made to defeat naive scans (long runs of white
// space on one line, unmatched marks); site is a usual build reply (a few large files), mixed a
// dense worst case (a heading, a list, a quote and two small files every 600 characters).
// streamedReply parses a 100 KB reply at every prefix a 50 ms repaint would see while the model
// writes about 500 characters a second.
//
// After the rows, each shape is parsed at every length from 12,500 to 400,000 characters, the
// lengths taking turns run by run; printed last are each shape's cost per character at every
// doubling of the length against the one before (median and spread over the runs): a linear
// parse stays near 1.0x, and the goal is at most 1.2x at every doubling.

#include "workbench/message_format.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using Shape = std::function<QString(qsizetype)>;

constexpr qsizetype replyChars = 100 * 1024;
// Characters that arrive between two repaints at about 500 characters a second.
constexpr qsizetype charsPerRepaint = 25;

QString repeatTo(const QString &unit, qsizetype length)
{
    QString text;
    text.reserve(length + unit.size());
    while (text.size() < length) {
        text += unit;
    }
    return text;
}

// Prose, lists, a quote and files written as fences and as file blocks, as a site build replies.
QString mixedReply(qsizetype length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        text += QStringLiteral(
                    "### Шаг %1\n\nДобавляю страницу **%1** и стили к ней: сетка, `gap` и "
                    "*мягкие* тени.\n\n- разметка\n- стили\n  - тёмная тема\n1. проверить\n2. "
                    "отправить\n\n> Не забудьте обновить кэш "
                    "🙂\n\n```html "
                    "pages/page%1.html\n"
                    "<!doctype html>\n<html lang=\"ru\">\n<head>\n  <meta charset=\"utf-8\">\n"
                    "  <link rel=\"stylesheet\" href=\"page%1.css\">\n</head>\n<body>\n"
                    "  <main class=\"grid\">\n    <h1>Страница %1</h1>\n  </main>\n</body>\n"
                    "</html>\n```\n\n%%%HALVETOR CREATE pages/page%1.css\n.grid {\n  display: "
                    "grid;\n  gap: 16px;\n}\n%%%HALVETOR END\n\n---\n\n")
                    .arg(i);
    }
    return text;
}

// What a finished site build looks like: a few large files between short prose.
QString siteReply(qsizetype length)
{
    const qsizetype perFile = length / 4;
    QString text = QStringLiteral("Собрал сайт: страница, стили, скрипт и данные.\n\n");
    text += QStringLiteral("```html index.html\n")
            + repeatTo(QStringLiteral("    <li class=\"item\"><a href=\"#\">Пункт меню</a></li>\n"),
                       perFile)
            + QStringLiteral("```\n\nСтили:\n\n```css style.css\n")
            + repeatTo(QStringLiteral(".item > a:hover {\n  color: var(--accent);\n}\n"), perFile)
            + QStringLiteral("```\n\n%%%HALVETOR CREATE app.js\n")
            + repeatTo(QStringLiteral("  list.append(render(items[i], { compact: true }));\n"),
                       perFile)
            + QStringLiteral("%%%HALVETOR END\n\n```json data.json\n")
            + repeatTo(QStringLiteral("  { \"id\": 1, \"title\": \"Товар\", \"price\": 990 },\n"),
                       perFile)
            + QStringLiteral("```\n\nОткройте **index.html** в браузере.\n");
    return text;
}

// One file still being written: a fence that is open to the end.
QString writingReply(qsizetype length)
{
    return QStringLiteral("Пишу скрипт:\n\n```js app.js\n")
           + repeatTo(QStringLiteral(
                          "  const label = `Пункт ${index}: ${items[index].title}\\n`;\n"),
                      length);
}

// Prose only, so the loose-file reader is asked on every parse.
QString proseReply(qsizetype length)
{
    return repeatTo(QStringLiteral("Ответ на вопрос о сборке: сначала поставьте зависимости, потом "
                                   "запустите `npm test` и проверьте вывод.\n- пункт\n\n"),
                    length);
}

// A model stuck on white space, unmatched marks and openers, on one line with no breaks.
QString degenerateReply(qsizetype length)
{
    return QStringLiteral("Начало • ") + repeatTo(QStringLiteral(" \t "), length / 2)
           + repeatTo(QStringLiteral("`*a**%%%"), length / 2) + QStringLiteral(" - конец");
}

void parseShape(benchmark::State &state, const Shape &shape)
{
    const QString reply = shape(state.range(0));
    qsizetype blocks = 0;
    for (auto _ : state) {
        const QList<hv::ChatBlock> parsed = hv::MessageFormat::parse(reply);
        blocks = parsed.size();
        benchmark::DoNotOptimize(blocks);
    }
    state.SetComplexityN(reply.size());
    state.counters["blocks"] = double(blocks);
}

void applyRange(benchmark::internal::Benchmark *b)
{
    b->RangeMultiplier(2)
        ->Range(12500, 400000)
        ->Complexity(benchmark::oN)
        ->Unit(benchmark::kMicrosecond);
}

// Every repaint of one streamed 100 KB reply; the time is for the whole stream, the counter
// `perRepaint` the mean cost of one.
void streamedReply(benchmark::State &state, const Shape &shape)
{
    const QString reply = shape(replyChars);
    qsizetype repaints = 0;
    for (auto _ : state) {
        repaints = 0;
        for (qsizetype end = charsPerRepaint; end < reply.size() + charsPerRepaint;
             end += charsPerRepaint) {
            const QList<hv::ChatBlock> parsed = hv::MessageFormat::parse(
                reply.first(std::min(end, reply.size())));
            benchmark::DoNotOptimize(parsed.size());
            ++repaints;
        }
    }
    state.counters["repaints"] = double(repaints);
    state.counters["perRepaint"] = benchmark::Counter(double(repaints),
                                                      benchmark::Counter::kIsIterationInvariantRate
                                                          | benchmark::Counter::kInvert);
}

// The runs of one long formatted line.
void attributedLine(benchmark::State &state)
{
    const QString line = repeatTo(QStringLiteral("текст `код` и **жирный** с *курсивом* "),
                                  state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(hv::MessageFormat::attributed(line, Qt::white, 400, 14).size());
    }
    state.SetComplexityN(line.size());
}

double _median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nanoseconds per character of one call of `work`, the mean of the calls that fill 20 ms (as
// the repaints of a streaming reply follow each other, so that what one call leaves to the next,
// such as memory to take back from the system, is counted).
template<typename Work>
double _nsPerChar(qsizetype chars, const Work &work)
{
    QElapsedTimer clock;
    clock.start();
    int calls = 0;
    while (calls < 3 || clock.nsecsElapsed() < 20'000'000) {
        work();
        ++calls;
    }
    return double(clock.nsecsElapsed()) / calls / double(chars);
}

// Each shape's cost per character at every doubling of the length against the one before.
void _printGrowth(int runs)
{
    struct Row
    {
        const char *name;
        std::function<double(qsizetype)> run; // ns per character at a length
    };
    const auto parsing = [](Shape shape) {
        return [shape](qsizetype length) {
            const QString reply = shape(length);
            return _nsPerChar(reply.size(), [&reply] {
                benchmark::DoNotOptimize(hv::MessageFormat::parse(reply).size());
            });
        };
    };
    const std::vector<Row> rows{
        {"site", parsing(siteReply)},
        {"mixed", parsing(mixedReply)},
        {"writing", parsing(writingReply)},
        {"prose", parsing(proseReply)},
        {"degenerate", parsing(degenerateReply)},
        {"attributed line",
         [](qsizetype length) {
             const QString line = repeatTo(QStringLiteral("текст `код` и **жирный** с *курсивом* "),
                                           length);
             return _nsPerChar(line.size(), [&line] {
                 benchmark::DoNotOptimize(
                     hv::MessageFormat::attributed(line, Qt::white, 400, 14).size());
             });
         }},
    };
    const std::vector<qsizetype> lengths{12500, 25000, 50000, 100000, 200000, 400000};
    std::printf("\nCost per character at each doubling of the length against the one before, "
                "median [spread] of %d runs (goal: at most 1.20x):\n",
                runs);
    std::printf("%-16s", "shape");
    for (size_t i = 1; i < lengths.size(); ++i) {
        std::printf("  %21s",
                    (QString::number(lengths[i] / 1000.0) + QStringLiteral("k"))
                        .toUtf8()
                        .constData());
    }
    std::printf("  %9s\n", "ns/char");
    double worst = 0;
    for (const Row &row : rows) {
        // costs[length][run]
        std::vector<std::vector<double>> costs(lengths.size());
        for (int run = 0; run < runs; ++run) {
            for (size_t i = 0; i < lengths.size(); ++i) {
                costs[i].push_back(row.run(lengths[i]));
            }
        }
        std::printf("%-16s", row.name);
        for (size_t i = 1; i < lengths.size(); ++i) {
            std::vector<double> ratios;
            for (int run = 0; run < runs; ++run) {
                ratios.push_back(costs[i][size_t(run)] / costs[i - 1][size_t(run)]);
            }
            const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
            const double median = _median(ratios);
            worst = std::max(worst, median);
            std::printf("  %5.2fx [%4.2f..%4.2f]", median, *low, *high);
        }
        std::printf("  %9.2f\n", _median(costs.back()));
    }
    std::printf("worst growth per doubling %.2fx (goal: at most 1.20x)\n", worst);
}

} // namespace

BENCHMARK_CAPTURE(parseShape, siteLength, Shape(siteReply))->Apply(applyRange);
BENCHMARK_CAPTURE(parseShape, mixedLength, Shape(mixedReply))->Apply(applyRange);
BENCHMARK_CAPTURE(parseShape, writingLength, Shape(writingReply))->Apply(applyRange);
BENCHMARK_CAPTURE(parseShape, proseLength, Shape(proseReply))->Apply(applyRange);
BENCHMARK_CAPTURE(parseShape, degenerateLength, Shape(degenerateReply))->Apply(applyRange);
BENCHMARK_CAPTURE(streamedReply, site, Shape(siteReply))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streamedReply, mixed, Shape(mixedReply))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streamedReply, writing, Shape(writingReply))->Unit(benchmark::kMillisecond);
BENCHMARK(attributedLine)->Apply(applyRange);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    _printGrowth(7);
    return 0;
}
