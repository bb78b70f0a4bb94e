// What one repaint of a streaming reply costs the dialog: a 100 KB reply (a short introduction
// and a site file still being written) grows at the end of a dialog of earlier turns, and every
// 50 ms the thread gives each message view its message again and lays the column out. Only the
// last message is parsed and laid out again, so the cost per refresh must stay within 2 ms and
// be the same for 0 and 200 earlier turns.

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "library/model_library.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "runtime/local_llm.h"
#include "state/store.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "widgets/dialog/message_view.h"

#include <QApplication>
#include <QVBoxLayout>

#include <memory>

#include <benchmark/benchmark.h>

namespace {

using namespace Qt::StringLiterals;

constexpr qsizetype replyChars = 100 * 1024;
// About 500 characters a second arrive: this many between two 50 ms refreshes.
constexpr qsizetype charsPerRefresh = 25;
constexpr int threadWidth = 820;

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

struct Dialog
{
    hv::test::TempHome home;
    hv::MemoryCredentialStore credentials;
    std::unique_ptr<hv::AppSettings> settings;
    std::unique_ptr<hv::Workspace> workspace;
    std::unique_ptr<hv::ModelLibrary> library;
    std::unique_ptr<hv::Store> store;
    QWidget thread;
    QList<hv::MessageView *> views;
    QList<hv::AssistantMessage> messages;

    explicit Dialog(int earlier)
    {
        hv::test::runTask(hv::AppPaths::init());
        settings = std::make_unique<hv::AppSettings>(credentials, hv::AppPaths::settingsFile());
        hv::LocalLlm::setSettings(settings.get());
        workspace = std::make_unique<hv::Workspace>(*settings);
        library = std::make_unique<hv::ModelLibrary>(*settings);
        store = std::make_unique<hv::Store>(*workspace, *library, *settings);
        auto *column = new QVBoxLayout(&thread);
        column->setSpacing(0);
        for (int i = 0; i < earlier; ++i) {
            messages.append(_earlier(i));
        }
        messages.append({u"assistant"_s, {}, QString::number(1800000000000000LL), {}, true});
        for (const hv::AssistantMessage &message : messages) {
            auto *view = new hv::MessageView(*store, &thread);
            view->setMessage(message, false);
            column->addWidget(view);
            views.append(view);
        }
        thread.resize(threadWidth, 800);
        thread.show();
        column->activate();
    }
    ~Dialog()
    {
        views.clear();
        store.reset();
        library.reset();
        workspace.reset();
        hv::LocalLlm::reset();
        settings.reset();
        hv::AppPaths::resetForTests();
    }

    // One refresh of the thread: every view is given its message, the column lays out.
    void refresh(bool live)
    {
        for (qsizetype i = 0; i < views.size(); ++i) {
            views.at(i)->setMessage(messages.at(i), live && i == views.size() - 1);
        }
        thread.layout()->activate();
    }
};

void streamingRefresh(benchmark::State &state)
{
    Dialog dialog(static_cast<int>(state.range(0)));
    const QString reply = _streamedReply();
    // The refreshes of the last tenth of the reply, where it is largest.
    qsizetype length = reply.size() * 9 / 10;
    dialog.messages.last().text = reply.left(length);
    dialog.refresh(true);
    for (auto _ : state) {
        length += charsPerRefresh;
        if (length > reply.size()) {
            state.PauseTiming();
            length = reply.size() * 9 / 10;
            dialog.messages.last().text = reply.left(length);
            dialog.refresh(true);
            state.ResumeTiming();
            continue;
        }
        state.PauseTiming();
        // The window's own turn: what the refresh posted (repaints, layout requests) is handled
        // outside the measurement, as the event loop would between two refreshes.
        QCoreApplication::processEvents();
        QString text = reply.left(length);
        state.ResumeTiming();
        dialog.messages.last().text = std::move(text);
        dialog.refresh(true);
    }
}

BENCHMARK(streamingRefresh)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
