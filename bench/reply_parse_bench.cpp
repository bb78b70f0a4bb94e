// How the reply parsers scale with the length of a reply, up to 400000 characters: the file-block
// reader and then the fence, loose and site readers, as a finished reply is reviewed, and the
// tool-call reader of the agent loop. Every shape should report a linear complexity (BigO ~ N);
// the last ones are replies made to defeat lazy patterns (openers that never close, long runs of
// blank lines, lines of hunk headers).

#include "agent/fenced_file_reply.h"
#include "agent/file_block_protocol.h"
#include "agent/tool_call_json.h"
#include "base/app_settings.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <functional>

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

QString manyFences(qsizetype length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        const QString name = QStringLiteral("css/part%1.css").arg(i);
        text += QStringLiteral(
                    "Файл: `%1`\n\n```css\n.block-%2 {\n  margin: 0;\n  padding: 1rem;\n}\n"
                    "```\n\n")
                    .arg(name)
                    .arg(i);
    }
    return text;
}

QString oneUnclosedFence(qsizetype length)
{
    return QStringLiteral("Вот скрипт:\n```js app.js\n")
           + repeatTo(QStringLiteral("const value = document.title.length + 1;\n"), length);
}

QString manyBlocks(qsizetype length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        text += QStringLiteral("%%%HALVETOR CREATE docs/note%1.md\n# Заметка %1\nТекст заметки.\n"
                               "%%%HALVETOR END\n")
                    .arg(i);
    }
    return text;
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

void parseReply(benchmark::State &state, const Shape &shape)
{
    const Project project;
    const QString reply = shape(state.range(0));
    qsizetype changes = 0;
    for (auto _ : state) {
        const hv::PatchResult blocks = hv::FileBlockProtocol::parse(reply,
                                                                    project.workspace(),
                                                                    true);
        const QList<hv::FileMutation> fences = hv::FencedFileReply::parseFences(reply,
                                                                                project.workspace(),
                                                                                true);
        changes = blocks.mutations.size() + fences.size();
        benchmark::DoNotOptimize(changes);
    }
    state.SetComplexityN(reply.size());
    state.counters["changes"] = double(changes);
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

} // namespace

BENCHMARK_CAPTURE(parseReply, manyFences, Shape(manyFences))->Apply(applyRange);
BENCHMARK_CAPTURE(parseReply, oneUnclosedFence, Shape(oneUnclosedFence))->Apply(applyRange);
BENCHMARK_CAPTURE(parseReply, manyBlocks, Shape(manyBlocks))->Apply(applyRange);
BENCHMARK_CAPTURE(parseReply, looseSite, Shape(looseSite))->Apply(applyRange);
BENCHMARK_CAPTURE(parseReply, unclosedOpeners, Shape(unclosedOpeners))->Apply(applyRange);
BENCHMARK_CAPTURE(parseReply, blankRuns, Shape(blankRuns))->Apply(applyRange);
BENCHMARK_CAPTURE(parseToolCall, hunkHeaders, Shape(hunkHeaders))->Apply(applyRange);
BENCHMARK_CAPTURE(parseToolCall, hunkAfterHeaders, Shape(hunkAfterHeaders))->Apply(applyRange);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
