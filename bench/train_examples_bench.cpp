// What a long list of reference examples costs the training pane, in a window of the real size
// (1440 x 860) with 2,000 examples gathered from a site: opening the pane, one refresh while a
// run writes its journal, one refresh after an example is removed from the top of the view, and
// scrolling one page. Each measures the whole turn of the event loop that the change asks for,
// the refresh and its paint included. Opening must stay within 100 ms, a refresh within 2 ms.
// The counter `tilesPainted` is how many example tiles one measured turn painted.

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
#include "training/train_studio.h"
#include "widgets/training/studio_pane.h"
#include "widgets/training/train_pane.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>

#include <memory>

#include <benchmark/benchmark.h>

namespace hv {

// The studio's examples and journal as a gathering and a run would leave them.
struct TrainStudioTest
{
    static void setExamples(TrainStudio &studio, QList<TrainExample> examples)
    {
        studio._examples = std::move(examples);
        Q_EMIT studio.changed();
    }
    static void appendLog(TrainStudio &studio, const QString &text) { studio._appendLog(text); }
    static void clearLog(TrainStudio &studio) { studio._log.clear(); }
};

} // namespace hv

namespace {

using namespace Qt::StringLiterals;

constexpr int examplesShown = 2000;
constexpr QSize windowSize(1440, 860);

QString _repeatTo(const QString &unit, qsizetype length)
{
    QString text;
    text.reserve(length + unit.size());
    while (text.size() < length) {
        text += unit;
    }
    return text;
}

// Requests of one to three lines over whole files of 1 to 6 KB, as gathered from a project.
QList<hv::TrainExample> _examples(int count)
{
    QList<hv::TrainExample> examples;
    examples.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        QString user = u"Напиши полный файл `pages/page"_s + n + u".html` проекта «kofeinya»."_s;
        if (i % 3 == 1) {
            user += u" Только содержимое файла, без пояснений и без markdown, с тёмной темой и "
                    u"сеткой карточек товаров."_s;
        }
        const QString assistant
            = u"<!doctype html>\n<html lang=\"ru\">\n<head><title>Страница "_s + n
              + u"</title></head>\n<body>\n"_s
              + _repeatTo(
                  u"  <li class=\"item\"><a href=\"#\">Пункт меню</a> — 990 ₽</li>\n"_s,
                  1024 * (1 + i % 6))
              + u"</body>\n</html>\n"_s;
        examples.append({u"ex-"_s + n, user, assistant, {}});
    }
    return examples;
}

// Counts the paints of example tiles.
class TilePaints final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<hv::ExampleTile *>(watched)) {
            ++count;
        }
        return false;
    }
};

struct Studio
{
    hv::test::TempHome home;
    hv::MemoryCredentialStore credentials;
    std::unique_ptr<hv::AppSettings> settings;
    std::unique_ptr<hv::Workspace> workspace;
    std::unique_ptr<hv::ModelLibrary> library;
    std::unique_ptr<hv::Store> store;
    std::unique_ptr<hv::TrainPane> pane;
    TilePaints paints;

    explicit Studio(int examples)
    {
        hv::test::runTask(hv::AppPaths::init());
        settings = std::make_unique<hv::AppSettings>(credentials, hv::AppPaths::settingsFile());
        hv::LocalLlm::setSettings(settings.get());
        workspace = std::make_unique<hv::Workspace>(*settings);
        library = std::make_unique<hv::ModelLibrary>(*settings);
        store = std::make_unique<hv::Store>(*workspace, *library, *settings);
        if (!hv::test::spinUntil([this] { return store->training().studio().loaded(); })) {
            qFatal("The training draft did not load");
        }
        hv::TrainStudioTest::setExamples(hv::StoreTest::trainStudio(*store), _examples(examples));
        QCoreApplication::processEvents();
        QCoreApplication::instance()->installEventFilter(&paints);
    }
    ~Studio()
    {
        QCoreApplication::instance()->removeEventFilter(&paints);
        pane.reset();
        store.reset();
        library.reset();
        workspace.reset();
        hv::LocalLlm::reset();
        settings.reset();
        hv::AppPaths::resetForTests();
    }

    // The pane built, shown at the window's size and painted.
    void open()
    {
        pane = std::make_unique<hv::TrainPane>(*store);
        pane->resize(windowSize);
        pane->show();
        settle();
    }
    // One turn of the loop: the refresh a notification scheduled, then the paint it asked for.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    [[nodiscard]] QScrollBar &bar() const
    {
        return *pane->findChild<QAbstractScrollArea *>(u"trainExamples"_s)->verticalScrollBar();
    }
    // The index of the first example whose tile can be seen.
    [[nodiscard]] qsizetype firstInView() const
    {
        auto *list = pane->findChild<QAbstractScrollArea *>(u"trainExamples"_s);
        for (hv::ExampleTile *tile : pane->studio().tiles()) {
            if (tile->mapTo(list->viewport(), QPoint(0, tile->height())).y() > 0) {
                return tile->index();
            }
        }
        return 0;
    }
};

void openPane(benchmark::State &state)
{
    const int examples = static_cast<int>(state.range(0));
    Studio studio(examples);
    for (auto _ : state) {
        studio.paints.count = 0;
        studio.open();
        state.PauseTiming();
        state.counters["tilesPainted"] = studio.paints.count;
        studio.pane.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["examples"] = examples;
}

// A run writes a line to its journal: the pane refreshes, the list has nothing to change.
void refreshJournal(benchmark::State &state)
{
    Studio studio(examplesShown);
    studio.open();
    hv::TrainStudio &train = hv::StoreTest::trainStudio(*studio.store);
    int iteration = 0;
    int painted = 0;
    for (auto _ : state) {
        if (++iteration % 40 == 0) {
            state.PauseTiming();
            hv::TrainStudioTest::clearLog(train);
            Studio::settle();
            state.ResumeTiming();
        }
        studio.paints.count = 0;
        hv::TrainStudioTest::appendLog(train,
                                       u"Iter "_s + QString::number(iteration)
                                           + u": Train loss 1.284, Learning Rate 1.000e-05, It/sec "
                                             u"0.412, Tokens/sec 611.2\n"_s);
        Studio::settle();
        painted = studio.paints.count;
    }
    state.counters["tilesPainted"] = painted;
}

// The first example in view is removed: every tile in view shows another example.
void refreshRemove(benchmark::State &state)
{
    Studio studio(examplesShown);
    studio.open();
    hv::TrainStudio &train = hv::StoreTest::trainStudio(*studio.store);
    studio.bar().setValue(studio.bar().maximum() / 2);
    Studio::settle();
    int painted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<hv::TrainExample> fewer = train.examples();
        fewer.removeAt(studio.firstInView());
        if (fewer.size() < examplesShown / 2) {
            fewer = _examples(examplesShown);
        }
        studio.paints.count = 0;
        state.ResumeTiming();
        hv::TrainStudioTest::setExamples(train, std::move(fewer));
        Studio::settle();
        painted = studio.paints.count;
    }
    state.counters["tilesPainted"] = painted;
}

// One page down, as the scroll bar's track or Page Down moves it.
void scrollPage(benchmark::State &state)
{
    Studio studio(examplesShown);
    studio.open();
    QScrollBar *bar = &studio.bar();
    int painted = 0;
    for (auto _ : state) {
        studio.paints.count = 0;
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        Studio::settle();
        painted = studio.paints.count;
    }
    state.counters["tilesPainted"] = painted;
}

} // namespace

BENCHMARK(openPane)->Arg(examplesShown / 4)->Arg(examplesShown)->Unit(benchmark::kMillisecond);
BENCHMARK(refreshJournal)->Unit(benchmark::kMillisecond);
BENCHMARK(refreshRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(scrollPage)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    using namespace Qt::StringLiterals;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The catalogue's watch of the newest models stays on this machine: a closed loopback port.
    hv::HubRequest::connection().host = u"http://127.0.0.1:9"_s;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
