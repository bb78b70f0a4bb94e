// The training pane: side by side and stacked, a run under way with its journal, and the agent
// picker over the pane.

#include "base/app_paths.h"
#include "core/detached.h"
#include "screen_states.h"
#include "state/store.h"
#include "state/store_fixture.h"
#include "training/agent_folder.h"
#include "training/train_studio.h"
#include "training/training_fixture.h"
#include "widgets/training/agent_pick_dialog.h"
#include "widgets/training/base_row.h"
#include "widgets/training/delete_confirm.h"
#include "widgets/training/train_pane.h"
#include "widgets/training/train_pickers.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace hv::screens {
namespace {

// The stage frame's margins on both sides of the pane's body.
constexpr int frameMargins = 16;

// Makes the parent folders first, because QFile creates a file but not its folder. Truncate
// replaces what an earlier call wrote. If the file cannot be opened nothing is written, and the
// caller is not told.
void _write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
    }
}

// Two agents on disk, one trained to its adapter, and a few examples in the studio.
void _prepare(Store &store)
{
    const AgentFolder cafe = AgentFolder::forName(u"Кофейня"_s);
    _write(cafe.metaFile(),
           R"({"name": "Кофейня", "baseId": "mlx-qwen25-coder-3b", "baseName": "Qwen2.5 Coder 3B",)"
           R"( "cue": "сайт кофейни"})");
    _write(cafe.adapterFile(), "weights");
    const AgentFolder shop = AgentFolder::forName(u"Shop landing"_s);
    // This agent has no baseId, no cue and no adapter file, so the two folders differ in what they
    // hold.
    _write(shop.metaFile(), R"({"name": "Shop landing", "baseName": "Qwen2.5 Coder 7B"})");

    TrainStudio &studio = StoreTest::trainStudio(store);
    // The agent files above are written again on each call, but examples already in the studio are
    // kept, and then its name is left alone too.
    if (!studio.examples().isEmpty()) {
        return;
    }
    TrainStudioTest::setExamples(
        studio,
        {TrainExample{u"1"_s,
                      u"Создай ту же структуру папок и файлов, что у эталона."_s,
                      u"Папки: css, img\nФайлы: index.html, css/style.css, app.py, README.md"_s,
                      {}},
         TrainExample{u"2"_s,
                      u"Напиши полный файл `index.html` проекта «kofeinya». Только содержимое "
                      u"файла, без пояснений и без markdown."_s,
                      u"<!doctype html>\n<html lang=\"ru\">\n<head><title>Кофейня</title>"_s,
                      {}},
         TrainExample{u"3"_s,
                      u"лендинг кофейни с меню"_s,
                      u"<section class=\"menu\">Эспрессо · Капучино · Раф</section>"_s,
                      u"Ты верстальщик."_s}});
    studio.setName(u"Кофейня"_s);
}

// Takes one shared store through the pane's states. A state is set, settled and shot, then put
// back before the next one, since a tone, busy flag or journal left behind would show in later
// pictures. It ends on the dialog view.
void _trainStates(Scene &scene)
{
    Store &store = scene.store();
    _prepare(store);
    store.showTrain();
    scene.settle();
    scene.shoot(u"train-wide"_s);
    store.setLightTheme(true);
    scene.settle();
    scene.shoot(u"train-wide-light"_s);
    store.setLightTheme(false);
    scene.settle();

    // The pane alone at the last width that stacks and the first that stands side by side.
    for (const int body : {679, 680}) {
        TrainPane pane(store);
        // With the margins added the panes are 679 + 16 = 695 and 680 + 16 = 696 wide, one step on
        // each side of the switch. Each width gets a new pane without a parent, destroyed at the
        // end of its pass, so no layout carries over from the other width.
        pane.resize(body + frameMargins, 720);
        pane.show();
        scene.settle(200);
        scene.shoot(u"train-body-"_s + QString::number(body), &pane);
    }

    TrainStudio &studio = StoreTest::trainStudio(store);
    TrainStudioTest::setBusy(studio, true);
    TrainStudioTest::setStatus(studio, u"Запускаю LoRA, шагов: 200…"_s);
    // The journal agrees with the status above: 200 steps in both, with the train loss falling
    // from 2.331 at step 10 to 1.216 at step 40.
    TrainStudioTest::appendLog(
        studio,
        u"Loading pretrained model\nTrainable parameters: 0.412% (12.845M/3085.939M)\n"
        u"Starting training..., iters: 200\n"
        u"Iter 1: Val loss 2.914, Val took 1.204s\n"
        u"Iter 10: Train loss 2.331, Learning Rate 2.000e-05, It/sec 0.912, Tokens/sec 611.2\n"
        u"Iter 20: Train loss 1.874, Learning Rate 2.000e-05, It/sec 0.934, Tokens/sec 626.0\n"
        u"Iter 30: Train loss 1.502, Learning Rate 2.000e-05, It/sec 0.929, Tokens/sec 622.7\n"
        u"Iter 40: Train loss 1.216, Learning Rate 2.000e-05, It/sec 0.931, Tokens/sec 624.1\n"_s);
    scene.settle();
    scene.shoot(u"train-running"_s);
    TrainStudioTest::setBusy(studio, false);
    TrainStudioTest::setStatus(studio, std::nullopt);
    TrainStudioTest::clearLog(studio);
    // Emitted by hand once busy, status and journal are all back, so listeners read the idle state
    // as a whole.
    Q_EMIT studio.changed();
    scene.settle();

    // The base model on its way down before the run starts.
    TrainStudioTest::setBusy(studio, true);
    TrainStudioTest::setStatus(studio, u"Скачиваю «Qwen2.5 Coder 3B» · 40%"_s);
    Q_EMIT studio.changed();
    scene.settle();
    scene.shoot(u"train-base-downloading"_s);
    TrainStudioTest::setBusy(studio, false);
    TrainStudioTest::setStatus(studio, std::nullopt);
    Q_EMIT studio.changed();
    scene.settle();

    if (auto *base = scene.window().findChild<BaseRow *>()) {
        QTest::mouseClick(base, Qt::LeftButton, {}, base->rect().center());
        scene.settle();
        scene.shoot(u"train-base-picker"_s);
        // findChildren returns a list of its own, so dismissing a sheet does not disturb the loop.
        for (TrainSheet *sheet : scene.window().findChildren<TrainSheet *>()) {
            sheet->dismiss();
        }
        // The click was made up: no real pointer leaves the row.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(base, &leave);
        scene.settle();
    }

    // Searched for in the window, so the two panes made above cannot be found: they had no parent
    // there and are already gone.
    TrainPane *shown = scene.window().findChild<TrainPane *>();
    if (shown) {
        AgentPickDialog *picker = pickAgent(shown, store);
        scene.settle();
        scene.shoot(u"train-agent-picker"_s);
        // The picker has not been dismissed when the question is asked. The agent is whichever
        // agentsOnDisk lists first, so the picture depends on that order.
        confirmDeleteAgent(picker, store, TrainStudio::agentsOnDisk(store.library()).value(0));
        scene.settle();
        scene.shoot(u"train-agent-delete"_s);
        for (TrainSheet *sheet : scene.window().findChildren<TrainSheet *>()) {
            sheet->dismiss();
        }
        scene.settle();
    }
    store.showDialog();
    scene.settle();
}

const Registration trainStates(800, u"train"_s, &_trainStates);

} // namespace
} // namespace hv::screens
