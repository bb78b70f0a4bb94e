// What the dialog costs on screen, in the dialog pane at the size the main window gives it by
// default, each figure including the layout and the paint that the event loop does afterwards:
//
// - streamingRefresh/N: one refresh while a 100 KB reply (a short introduction and a site file
//   still being written) grows at the end of a dialog of N earlier turns. The store notifies at
//   most every 50 ms, bringing about 25 characters; the refresh plus its paint must stay within
//   2 ms, the same for 0, 200 and 2,000 earlier turns.
// - openDialog/N: the pane showing a project's dialog of N messages where it showed an empty
//   one, up to its first painted frame; within 100 ms for 2,000 messages.
//
// Each case runs several times and reports its median and spread (least and greatest run); the
// "paints" counter tells how many times a message was painted per refresh. Last come the ratios
// of the long dialog's medians to the short one's, the same work where little is to be seen.

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "library/hub_request.h"
#include "library/model_library.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "runtime/local_llm.h"
#include "state/store.h"
#include "state/store_fixture.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "widgets/dialog/dialog_pane.h"
#include "widgets/dialog/message_view.h"
#include "widgets/shell/shell_layout.h"
#include "workbench/workbench_style.h"

#include <QApplication>
#include <QPaintEvent>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

constexpr qsizetype replyChars = 100 * 1024;
// About 500 characters a second arrive: this many between two 50 ms refreshes.
constexpr qsizetype charsPerRefresh = 25;
// The main window's content size when nothing was saved, both side columns open.
constexpr QSize windowSize{1440, 860};
constexpr int repetitions = 9;

QString _repeatTo(const QString &unit, qsizetype length)
{
    QString text;
    text.reserve(length + unit.size());
    while (text.size() < length) {
        text += unit;
    }
    return text;
}

QString _streamedReply()
{
    return u"## План\n\nСделаю главную страницу со списком товаров:\n\n- шапка\n- каталог\n\n"
           u"```html index.html\n<!doctype html>\n<html lang=\"ru\">\n<body>\n  <ul>\n"_s
           + _repeatTo(
               u"    <li class=\"item\"><a href=\"#\">Пункт меню</a> — 990 ₽</li>\n"_s,
               replyChars);
}

// An earlier turn: a prompt, or a finished reply with prose, a list and a file card.
hv::AssistantMessage _earlier(int i)
{
    const QString id = QString::number(1700000000000000LL + i);
    if (i % 2 == 0) {
        return {u"user"_s, u"Добавь раздел "_s + QString::number(i) + u" на страницу."_s, id};
    }
    return {u"assistant"_s,
            u"Добавил раздел **"_s + QString::number(i)
                + u"**.\n\n- разметка\n- стили\n\n> Проверьте на телефоне.\n\n```css style.css\n"
                  u".section { margin: 0 auto; }\n```\n\nГотово."_s,
            id};
}

// Counts the paints of message views.
class PaintCount final : public QObject
{
public:
    int paints = 0;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<hv::MessageView *>(watched)) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Dialog
{
    hv::test::TempHome home;
    hv::MemoryCredentialStore credentials;
    std::unique_ptr<hv::AppSettings> settings;
    std::unique_ptr<hv::Workspace> workspace;
    std::unique_ptr<hv::ModelLibrary> library;
    std::unique_ptr<hv::Store> store;
    std::unique_ptr<hv::DialogPane> pane;
    PaintCount counter;

    Dialog()
    {
        hv::test::runTask(hv::AppPaths::init());
        settings = std::make_unique<hv::AppSettings>(credentials, hv::AppPaths::settingsFile());
        hv::LocalLlm::setSettings(settings.get());
        workspace = std::make_unique<hv::Workspace>(*settings);
        library = std::make_unique<hv::ModelLibrary>(*settings);
        store = std::make_unique<hv::Store>(*workspace, *library, *settings);
        pane = std::make_unique<hv::DialogPane>(*store);
        const hv::ShellLayout shell = hv::ShellLayout::of(windowSize,
                                                          hv::ShellLayout::projectsOpen,
                                                          hv::ShellLayout::modelsOpen);
        pane->resize(shell.centre.size());
        pane->show();
        QApplication::instance()->installEventFilter(&counter);
        settle();
    }
    ~Dialog()
    {
        QApplication::instance()->removeEventFilter(&counter);
        pane.reset();
        store.reset();
        library.reset();
        workspace.reset();
        hv::LocalLlm::reset();
        settings.reset();
        hv::AppPaths::resetForTests();
    }

    QList<hv::AssistantMessage> &messages() { return hv::StoreTest::messages(*store); }

    // What the event loop does after a refresh: the posted layouts and the paint.
    static void settle() { QCoreApplication::processEvents(); }

    // One refresh of the pane as a notification brings it, up to its painted frame.
    void refresh()
    {
        pane->refreshNow();
        settle();
    }
};

QList<hv::AssistantMessage> _dialogOf(int earlier)
{
    QList<hv::AssistantMessage> messages;
    for (int i = 0; i < earlier; ++i) {
        messages.append(_earlier(i));
    }
    return messages;
}

void _spread(benchmark::internal::Benchmark *bench)
{
    bench->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min",
                            [](const std::vector<double> &runs) {
                                return *std::min_element(runs.begin(), runs.end());
                            })
        ->ComputeStatistics("max",
                            [](const std::vector<double> &runs) {
                                return *std::max_element(runs.begin(), runs.end());
                            })
        ->Unit(benchmark::kMillisecond);
}

void streamingRefresh(benchmark::State &state)
{
    Dialog dialog;
    const QString reply = _streamedReply();
    QList<hv::AssistantMessage> &messages = dialog.messages();
    messages = _dialogOf(static_cast<int>(state.range(0)));
    messages.append({u"assistant"_s, {}, QString::number(1800000000000000LL), {}, true});
    hv::StoreTest::setBusy(*dialog.store, true);
    // The refreshes of the last tenth of the reply, where it is largest.
    qsizetype length = reply.size() * 9 / 10;
    messages.last().text = reply.left(length);
    dialog.refresh();
    int paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        length += charsPerRefresh;
        if (length > reply.size()) {
            length = reply.size() * 9 / 10;
            messages.last().text = reply.left(length);
            dialog.refresh();
            length += charsPerRefresh;
        }
        messages.last().text = reply.left(length);
        dialog.counter.paints = 0;
        state.ResumeTiming();
        dialog.refresh();
        paints += dialog.counter.paints;
    }
    hv::StoreTest::setBusy(*dialog.store, false);
    state.counters["paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
}

void openDialog(benchmark::State &state)
{
    Dialog dialog;
    const QList<hv::AssistantMessage> full = _dialogOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        dialog.messages().clear();
        dialog.refresh();
        state.ResumeTiming();
        dialog.messages() = full;
        dialog.refresh();
    }
}

BENCHMARK(streamingRefresh)->Arg(0)->Arg(200)->Arg(2000)->Apply(_spread);
BENCHMARK(openDialog)->Arg(200)->Arg(2000)->Apply(_spread);

// The console's report, keeping each case's median for the ratios printed last.
class MedianReporter final : public benchmark::ConsoleReporter
{
public:
    MedianReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Color : OO_None)
    {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                const std::string name = run.run_name.str();
                medians[name.substr(0, name.find("/repeats"))] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // `of` against `against`, when both ran.
    void printRatio(const char *what, const std::string &of, const std::string &against) const
    {
        const auto a = medians.find(of);
        const auto b = medians.find(against);
        if (a != medians.end() && b != medians.end() && b->second > 0) {
            std::printf("%s: %.2f ms / %.2f ms = %.2fx\n",
                        what,
                        a->second,
                        b->second,
                        a->second / b->second);
        }
    }

    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's own look: its scroll bars and palette are what a refresh paints.
    hv::WorkbenchStyle::apply();
    // The catalogue's watch of the newest models stays on this machine: a closed loopback port.
    hv::HubRequest::connection().host = QStringLiteral("http://127.0.0.1:9");
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The reference of a long dialog is the same work in a short one: the ratios stay near 1
    // when a refresh or an opening costs what can be seen, not the length of the dialog.
    reporter.printRatio("streaming refresh, 2,000 earlier turns against none",
                        "streamingRefresh/2000",
                        "streamingRefresh/0");
    reporter.printRatio("opening a dialog of 2,000 messages against 200",
                        "openDialog/2000",
                        "openDialog/200");
    benchmark::Shutdown();
    return 0;
}
