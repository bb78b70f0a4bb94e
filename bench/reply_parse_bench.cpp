// How fast the reply parsers read a finished reply, and how their cost grows with its length, up
// to 400,000 characters: the file-block reader and then the fence, loose and site readers, as a
// reply is reviewed, and the tool-call reader of the agent loop.
//
// The realistic replies open with a thinking block and hold 50 files of six kinds (HTML, CSS,
// JavaScript, Python, Markdown, JSON) with Russian prose between them, named the ways models name
// them, as fenced code blocks or as file blocks. Every shape should report a linear complexity
// (BigO ~ N); the last shapes are replies made to defeat lazy patterns (openers that never close,
// long runs of blank lines, lines of hunk headers). The reference is a memchr scan for line
// breaks over the same UTF-8 bytes. After the rows, the 400,000-character realistic replies and
// the scan take turns run by run, both as the pure parse and through ReplyRoad::checkReply, the
// call the store makes for a finished reply; the medians (MB of UTF-8 per second) and spreads,
// and the time of a 25,000-character reply through that call, come last.
//
// Usage: reply_parse_bench [Google Benchmark flags]
//        reply_parse_bench --reviews=fences|blocks|store N
//            N reviews of the 25,000-character, 50-file reply and nothing else, for counting the
//            system calls of one review: strace -f -c -o out reply_parse_bench --reviews=fences 100

#include "agent/fenced_file_reply.h"
#include "agent/file_block_protocol.h"
#include "agent/planner_brief.h"
#include "agent/reply_road.h"
#include "agent/tool_call_json.h"
#include "base/app_settings.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using Shape = std::function<QString(qsizetype)>;

QString repeatTo(const QString &unit, qsizetype length)
{
    QString text;
    text.reserve(length + unit.size());
    while (text.size() < length) {
        text += unit;
    }
    return text;
}

constexpr int _files = 50;

// The text of file `n` of a realistic reply, about `length` characters, and its path.
std::pair<QString, QString> _file(int n, qsizetype length)
{
    const QString i = QString::number(n);
    QString path;
    QString head;
    QString unit;
    QString tail;
    switch (n % 6) {
    case 0:
        path = QStringLiteral("site/page") + i + QStringLiteral(".html");
        head = QStringLiteral(
                   "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
                   "<title>Страница ")
               + i
               + QStringLiteral("</title>\n<link rel=\"stylesheet\" href=\"../css/style.css\">\n"
                                "</head>\n<body>\n");
        unit = QStringLiteral("<section class=\"block-") + i
               + QStringLiteral("\">\n  <h2>Раздел о доставке</h2>\n  <p>Мы привозим заказы по "
                                "всему городу, в удобное для вас время.</p>\n</section>\n");
        tail = QStringLiteral("</body>\n</html>");
        break;
    case 1:
        path = QStringLiteral("css/style") + i + QStringLiteral(".css");
        head = QStringLiteral("/* Стили страницы ") + i + QStringLiteral(" */\n");
        unit = QStringLiteral(".block-") + i
               + QStringLiteral(" {\n  margin: 0 auto;\n  padding: 1rem 2rem;\n  color: #333;\n  "
                                "font-family: \"PT Sans\", sans-serif;\n}\n");
        break;
    case 2:
        path = QStringLiteral("js/app") + i + QStringLiteral(".js");
        head = QStringLiteral("// Поведение страницы\n");
        unit = QStringLiteral("function show") + i
               + QStringLiteral("(event) {\n  const item = document.querySelector('.block');\n  "
                                "item.textContent = 'Готово: ' + event.type;\n}\n");
        break;
    case 3:
        path = QStringLiteral("tools/step") + i + QStringLiteral(".py");
        head = QStringLiteral("import sys\n\n");
        unit = QStringLiteral("def step_") + i
               + QStringLiteral("(value):\n    \"\"\"Шаг обработки: проверяет и округляет "
                                "значение.\"\"\"\n    return round(value * 1.5, 2)\n\n");
        break;
    case 4:
        path = QStringLiteral("docs/note") + i + QStringLiteral(".md");
        head = QStringLiteral("# Заметка ") + i + QStringLiteral("\n\n");
        unit = QStringLiteral("## Раздел\n\nОписание шага: что делает модуль, какие данные он "
                              "принимает и что возвращает.\n\n");
        break;
    default:
        path = QStringLiteral("data/config") + i + QStringLiteral(".json");
        head = QStringLiteral("{\n  \"name\": \"Магазин\",\n  \"items\": [\n");
        unit = QStringLiteral(
            "    {\"title\": \"Товар\", \"price\": 1200, \"note\": \"в наличии\"},\n");
        tail = QStringLiteral("    {\"title\": \"Последний\", \"price\": 1}\n  ]\n}");
        break;
    }
    const qsizetype body = std::max<qsizetype>(0, length - head.size() - tail.size());
    return {path, head + repeatTo(unit, body) + tail};
}

const QString &_prose()
{
    static const QString text = QStringLiteral(
        "Этот файл отвечает за свою часть проекта: он подключается к остальным, не ломает "
        "прежнее поведение и читается без пояснений. Проверьте его после записи.\n\n");
    return text;
}

QString _thinking()
{
    return QStringLiteral("<think>\n")
           + repeatTo(QStringLiteral("Нужно разложить сайт по файлам "
                                     "и назвать каждый. "),
                      1500)
           + QStringLiteral("\n</think>\n\nВот проект целиком, файл за файлом.\n\n");
}

// A model's reply of about `length` characters with 50 fenced files, named in the header, in
// the prose before the fence, in a heading line, or by the first body line.
QString fencedFiles(qsizetype length)
{
    QString text = _thinking();
    const qsizetype each
        = std::max<qsizetype>(200, (length - text.size()) / _files - _prose().size() - 40);
    static const char *const languages[]
        = {"html", "css", "javascript", "python", "markdown", "json"};
    for (int n = 0; n < _files; ++n) {
        const auto [path, body] = _file(n, each);
        const QString language = QString::fromLatin1(languages[n % 6]);
        switch (n % 4) {
        case 0:
            text += QStringLiteral("```") + language + u' ' + path + u'\n' + body;
            break;
        case 1:
            text += QStringLiteral("Файл: `") + path + QStringLiteral("`\n\n```") + language + u'\n'
                    + body;
            break;
        case 2:
            text += QStringLiteral("### ") + path + QStringLiteral("\n```") + language + u'\n'
                    + body;
            break;
        default:
            text += QStringLiteral("```") + language + QStringLiteral("\n") + path + u'\n' + body;
            break;
        }
        text += QStringLiteral("\n```\n\n") + _prose();
    }
    return text;
}

// The same files as file blocks, with the same prose between them.
QString fileBlocks(qsizetype length)
{
    QString text = _thinking();
    const qsizetype each
        = std::max<qsizetype>(200, (length - text.size()) / _files - _prose().size() - 40);
    for (int n = 0; n < _files; ++n) {
        const auto [path, body] = _file(n, each);
        text += QStringLiteral("%%%HALVETOR CREATE ") + path + u'\n' + body
                + QStringLiteral("\n%%%HALVETOR END\n\n") + _prose();
    }
    return text;
}

QString oneUnclosedFence(qsizetype length)
{
    return QStringLiteral("Вот скрипт:\n```js app.js\n")
           + repeatTo(QStringLiteral("const value = document.title.length + 1;\n"), length);
}

QString looseSite(qsizetype length)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><title>Дом</title></head><body>\n")
           + repeatTo(QStringLiteral("<p>Абзац текста на главной странице сайта.</p>\n"), length)
           + QStringLiteral("</body></html>\n")
           + repeatTo(QStringLiteral(".item { margin: 0; }\n"), length / 4);
}

QString unclosedOpeners(qsizetype length)
{
    return repeatTo(QStringLiteral("%%%HALVETOR CREATE a.txt\n<<<<<<< SEARCH\n```x\n<think>\n"),
                    length);
}

QString blankRuns(qsizetype length)
{
    return QStringLiteral("```\n") + repeatTo(QStringLiteral("\n \n\t\n"), length)
           + QStringLiteral("x\n```");
}

QString hunkHeaders(qsizetype length)
{
    return QStringLiteral("path: a.css\n") + repeatTo(QStringLiteral("<<<<<<< SEARCH\n"), length);
}

QString hunkAfterHeaders(qsizetype length)
{
    return hunkHeaders(length) + QStringLiteral("=======\nx\n>>>>>>> REPLACE");
}

class Project final
{
public:
    Project()
        : _settings(_store, _home.filePath(QStringLiteral("settings.json")))
        , _workspace(_settings)
    {
        _workspace.open(_root.path());
    }
    [[nodiscard]] const hv::Workspace &workspace() const { return _workspace; }

private:
    QTemporaryDir _home;
    QTemporaryDir _root;
    hv::MemoryCredentialStore _store;
    hv::AppSettings _settings;
    hv::Workspace _workspace;
};

// The review of a finished reply: file blocks first, then fences and the lenient readers.
qsizetype _review(const QString &reply, const hv::Workspace &workspace)
{
    const hv::PatchResult blocks = hv::FileBlockProtocol::parse(reply, workspace, true);
    const QList<hv::FileMutation> fences = hv::FencedFileReply::parseFences(reply, workspace, true);
    return blocks.mutations.size() + fences.size();
}

// The store's call for a finished reply in a project that may be changed.
qsizetype _checked(const QString &reply, const hv::Workspace &workspace)
{
    hv::PlannerBrief brief;
    brief.mode = hv::PlannerMode::edit;
    return hv::ReplyRoad::checkReply(reply,
                                     brief,
                                     QStringLiteral("Сделай сайт"),
                                     true,
                                     nullptr,
                                     workspace)
        .batch.size();
}

// Line breaks in the reply's UTF-8 bytes, the way the fastest reader would touch each byte once.
qsizetype _lineBreaks(const QByteArray &bytes)
{
    qsizetype count = 0;
    const char *at = bytes.constData();
    const char *const end = at + bytes.size();
    while (const void *found = std::memchr(at, '\n', size_t(end - at))) {
        ++count;
        at = static_cast<const char *>(found) + 1;
    }
    return count;
}

void parseReply(benchmark::State &state, const Shape &shape)
{
    const Project project;
    const QString reply = shape(state.range(0));
    qsizetype changes = 0;
    for (auto _ : state) {
        changes = _review(reply, project.workspace());
        benchmark::DoNotOptimize(changes);
    }
    state.SetComplexityN(reply.size());
    state.SetBytesProcessed(state.iterations() * reply.toUtf8().size());
    state.counters["changes"] = double(changes);
}

void memchrScan(benchmark::State &state, const Shape &shape)
{
    const QByteArray bytes = shape(state.range(0)).toUtf8();
    for (auto _ : state) {
        benchmark::DoNotOptimize(_lineBreaks(bytes));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void parseToolCall(benchmark::State &state, const Shape &shape)
{
    const QString reply = shape(state.range(0));
    bool found = false;
    for (auto _ : state) {
        found = hv::ToolCallJson::parseCall(reply).has_value();
        benchmark::DoNotOptimize(found);
    }
    state.SetComplexityN(reply.size());
    state.counters["found"] = found ? 1 : 0;
}

void applyRange(benchmark::internal::Benchmark *b)
{
    b->RangeMultiplier(2)
        ->Range(25000, 400000)
        ->Complexity(benchmark::oN)
        ->Unit(benchmark::kMillisecond);
}

double _median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The 400,000-character realistic replies and the memchr scan in turn, run by run.
void _printPairs(int runs)
{
    const Project project;
    const QString fenced = fencedFiles(400000);
    const QString blocks = fileBlocks(400000);
    const QByteArray fencedBytes = fenced.toUtf8();
    const QByteArray blockBytes = blocks.toUtf8();
    const QString smallFenced = fencedFiles(25000);
    const QString smallBlocks = fileBlocks(25000);
    std::vector<double> fencedRates;
    std::vector<double> blockRates;
    std::vector<double> scanRates;
    std::vector<double> storeFencedRates;
    std::vector<double> storeBlockRates;
    std::vector<double> smallFencedMs;
    std::vector<double> smallBlockMs;
    qsizetype fencedChanges = 0;
    qsizetype blockChanges = 0;
    qsizetype storeFencedChanges = 0;
    qsizetype storeBlockChanges = 0;
    const auto rate = [](qsizetype bytes, const auto &work) {
        QElapsedTimer clock;
        clock.start();
        work();
        return double(bytes) / (double(clock.nsecsElapsed()) / 1e9) / 1e6;
    };
    const auto milliseconds = [](const auto &work) {
        QElapsedTimer clock;
        clock.start();
        work();
        return double(clock.nsecsElapsed()) / 1e6;
    };
    for (int i = 0; i < runs; ++i) {
        scanRates.push_back(
            rate(fencedBytes.size(), [&] { benchmark::DoNotOptimize(_lineBreaks(fencedBytes)); }));
        fencedRates.push_back(rate(fencedBytes.size(),
                                   [&] { fencedChanges = _review(fenced, project.workspace()); }));
        blockRates.push_back(
            rate(blockBytes.size(), [&] { blockChanges = _review(blocks, project.workspace()); }));
        storeFencedRates.push_back(rate(fencedBytes.size(), [&] {
            storeFencedChanges = _checked(fenced, project.workspace());
        }));
        storeBlockRates.push_back(rate(blockBytes.size(), [&] {
            storeBlockChanges = _checked(blocks, project.workspace());
        }));
        smallFencedMs.push_back(milliseconds([&] { _checked(smallFenced, project.workspace()); }));
        smallBlockMs.push_back(milliseconds([&] { _checked(smallBlocks, project.workspace()); }));
    }
    const auto report = [](const char *name, const std::vector<double> &values, qsizetype changes) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        std::printf("%-34s median %9.1f MB/s   spread %.1f .. %.1f",
                    name,
                    _median(values),
                    *low,
                    *high);
        if (changes >= 0) {
            std::printf("   (%lld changes)", static_cast<long long>(changes));
        }
        std::printf("\n");
    };
    std::printf("\n400,000 characters (%lld and %lld bytes of UTF-8), %d runs each in turn:\n",
                static_cast<long long>(fencedBytes.size()),
                static_cast<long long>(blockBytes.size()),
                runs);
    report("memchr scan of the same bytes", scanRates, -1);
    report("50 fenced files, reviewed", fencedRates, fencedChanges);
    report("50 file blocks, reviewed", blockRates, blockChanges);
    report("50 fenced files, store's call", storeFencedRates, storeFencedChanges);
    report("50 file blocks, store's call", storeBlockRates, storeBlockChanges);
    const auto reportMs = [](const char *name, const std::vector<double> &values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        std::printf("%-34s median %9.2f ms     spread %.2f .. %.2f\n",
                    name,
                    _median(values),
                    *low,
                    *high);
    };
    std::printf("25,000 characters, 50 files, through the store's call:\n");
    reportMs("fenced files", smallFencedMs);
    reportMs("file blocks", smallBlockMs);
    std::printf("fenced files %.1f MB/s, file blocks %.1f MB/s (goal: at least 50 MB/s each, "
                "linear); through the store's call %.1f and %.1f MB/s, %.2f and %.2f ms at "
                "25,000 characters (goal: under 1 ms); memchr %.0f MB/s\n",
                _median(fencedRates),
                _median(blockRates),
                _median(storeFencedRates),
                _median(storeBlockRates),
                _median(smallFencedMs),
                _median(smallBlockMs),
                _median(scanRates));
}

BENCHMARK_CAPTURE(parseReply, fencedFiles, Shape(fencedFiles))->Apply(applyRange);
BENCHMARK_CAPTURE(parseReply, fileBlocks, Shape(fileBlocks))->Apply(applyRange);
BENCHMARK_CAPTURE(memchrScan, fencedFiles, Shape(fencedFiles))
    ->Arg(400000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parseReply, oneUnclosedFence, Shape(oneUnclosedFence))->Apply(applyRange);
BENCHMARK_CAPTURE(parseReply, looseSite, Shape(looseSite))->Apply(applyRange);
BENCHMARK_CAPTURE(parseReply, unclosedOpeners, Shape(unclosedOpeners))->Apply(applyRange);
BENCHMARK_CAPTURE(parseReply, blankRuns, Shape(blankRuns))->Apply(applyRange);
BENCHMARK_CAPTURE(parseToolCall, hunkHeaders, Shape(hunkHeaders))->Apply(applyRange);
BENCHMARK_CAPTURE(parseToolCall, hunkAfterHeaders, Shape(hunkAfterHeaders))->Apply(applyRange);

// Runs `count` reviews of the 25,000-character reply of `kind`; false for an unknown kind.
bool _countedReviews(const QString &kind, int count)
{
    const Project project;
    const QString reply = kind == QStringLiteral("blocks") ? fileBlocks(25000) : fencedFiles(25000);
    qsizetype changes = 0;
    for (int i = 0; i < count; ++i) {
        if (kind == QStringLiteral("fences")) {
            changes += hv::FencedFileReply::parseFences(reply, project.workspace(), true).size();
        } else if (kind == QStringLiteral("blocks")) {
            changes
                += hv::FileBlockProtocol::parse(reply, project.workspace(), true).mutations.size();
        } else if (kind == QStringLiteral("store")) {
            changes += _checked(reply, project.workspace());
        } else {
            return false;
        }
    }
    std::printf("%d reviews, %lld changes\n", count, static_cast<long long>(changes));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode.startsWith(QStringLiteral("--reviews="))) {
        return _countedReviews(mode.mid(10), std::atoi(argv[2])) ? 0 : 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    _printPairs(15);
    return 0;
}
