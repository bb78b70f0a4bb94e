// One request through the window: typed into the composer, streamed into the thread by the
// scripted chat server, approved in the review card and undone from the notice; then a request
// stopped from the composer, and a restart that shows the same dialog.

#include "agent/project_agent.h"
#include "agent/project_planner.h"
#include "journey_window.h"
#include "library/loopback_hub.h"
#include "platform/memory_credential_store.h"
#include "runtime/fake_openai_server.h"
#include "state/store.h"
#include "support/test_support.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/text_link.h"
#include "widgets/dialog/composer_bar.h"
#include "widgets/dialog/dialog_fixture.h"
#include "widgets/dialog/dialog_pane.h"
#include "widgets/dialog/dialog_thread.h"
#include "widgets/dialog/message_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::AppRun;
using test::spinFor;
using test::spinUntil;

// The test hands this same text to the planner and types it into the composer, so the scripted
// answers are built for the very request the program receives.
const QString siteRequest = u"Сделай сайт кофейни"_s;
const QString question = u"Объясни, что это за проект"_s;

// Sends Qt events straight to the widget at its centre. A failed ASSERT returns from this helper
// only, so the calling test records the failure and still runs its next line.
void _click(QWidget &widget)
{
    ASSERT_TRUE(widget.isVisible()) << widget.objectName().toStdString();
    QTest::mouseMove(&widget, widget.rect().center());
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, widget.rect().center());
}

// Clicks into the composer's field, types `text` and presses Enter.
void _type(DialogPane &pane, const QString &text)
{
    ComposerField &field = pane.composer().field();
    _click(field);
    // The focus is waited for because the keys go to the edit right after the click; Enter then
    // submits what was typed.
    ASSERT_TRUE(spinUntil([&field] { return field.edit().hasFocus(); }, 3000));
    test::typeText(&field.edit(), text);
    QTest::keyClick(&field.edit(), Qt::Key_Return);
}

// The home, the project folder, the server and the credentials are declared outside the inner
// block, so both runs share them. The first run ends with that block, and the second can show the
// dialog only from what the first one left behind.
TEST(DialogJourney, aRequestStreamsIsApprovedUndoneStoppedAndSurvivesARestart)
{
    test::TempHome home;
    // The library's newest-models watch asks this server, never the real hub.
    test::LoopbackHub hub;
    QTemporaryDir projectDir;
    ASSERT_TRUE(projectDir.isValid());
    const QString root = QDir(projectDir.path()).filePath(u"zerno"_s);
    ASSERT_TRUE(QDir().mkpath(root));
    // Set before the AppRun, whose constructor starts the program and waits for the project's
    // session.
    qputenv("HALVETOR_PROJECT", root.toUtf8());

    // The script answers by position, one answer per path, so this list has to follow the order in
    // which the files are requested. In another order a stylesheet's text could be the answer for
    // a page.
    const QStringList order = ProjectAgent::orderWritePaths(
        ProjectPlanner::plan(siteRequest, {}, u"site"_s).writePaths());
    // An empty list would let the loops over the paths below pass without checking a single file.
    ASSERT_FALSE(order.isEmpty());
    test::FakeOpenAiServer server(test::siteScript(order));
    ASSERT_TRUE(server.started());
    // Needs the server's address, so the server starts first; the settings must be on disk before
    // the first run reads them.
    test::writeRemoteSettings(home.dataRoot(), server.baseUrl());
    MemoryCredentialStore credentials;
    QStringList dialogBefore;
    {
        AppRun run(credentials);
        Store &store = run.store();
        DialogPane &pane = run.pane();
        ASSERT_TRUE(pane.isVisible());
        EXPECT_TRUE(pane.emptyBody().isVisible());

        // From here to the end of the stream the test sees both sides: the store turns busy first,
        // and the widgets follow on a later turn of the loop.
        _type(pane, siteRequest);
        ASSERT_TRUE(spinUntil([&store] { return store.busy(); }, 3000));
        spinFor(30); // the screens refresh once the loop is back
        EXPECT_TRUE(store.draft().isEmpty());
        EXPECT_TRUE(pane.thread().isVisible());
        EXPECT_TRUE(pane.composer().showsStop());
        EXPECT_FALSE(pane.composer().field().edit().isEnabled());

        // The reply streams: its message is in the thread, live, and its text grows.
        bool sawLive = false;
        // Holds distinct texts, so polls that find the reply unchanged do not count as growth.
        QStringList seenTexts;
        // The condition does the sampling too: each poll records the live reply before it asks
        // whether the store is done. Two shown messages are the request and its reply, hence index
        // 1.
        ASSERT_TRUE(spinUntil(
            [&] {
                const QList<MessageView *> shown = run.shownMessages();
                if (shown.size() == 2 && shown[1]->message().streaming) {
                    sawLive = true;
                    if (!seenTexts.contains(shown[1]->message().text)) {
                        seenTexts.append(shown[1]->message().text);
                    }
                }
                return !store.busy();
            },
            30000))
            << server.requests().size() << " requests; "
            << (store.messages().isEmpty() ? std::string()
                                           : store.messages().last().text.toStdString());
        EXPECT_TRUE(sawLive);
        EXPECT_GE(seenTexts.size(), 3) << "the reply grew in steps";
        spinFor(50);

        StatusColumn &status = pane.thread().status();
        ASSERT_TRUE(status.reviewCard().isVisible());
        EXPECT_TRUE(status.reviewCard().text().startsWith(u"Модель просит изменить "_s));
        // Before approval the changes are only pending in the store, and the disk must not have
        // them yet.
        for (const QString &path : order) {
            EXPECT_FALSE(QFileInfo::exists(root + u'/' + path)) << path.toStdString();
        }

        // The files are checked with no wait after the click, so approving has to write them
        // before the click returns. The card and the notice get 50 ms more, because the widgets
        // refresh later than the store.
        _click(status.approveButton());
        for (const QString &path : order) {
            EXPECT_TRUE(QFileInfo::exists(root + u'/' + path))
                << path.toStdString() << " " << store.notice().value_or(u"-"_s).toStdString() << " "
                << store.pendingMutations().size();
        }
        spinFor(50);
        EXPECT_FALSE(status.reviewCard().isVisible());
        ASSERT_TRUE(status.noticeRow().isVisible());
        EXPECT_TRUE(store.notice().value_or(QString()).startsWith(u"Записано: "_s));

        // The project folder was empty before the batch, so undoing it means the files are gone,
        // not put back to an earlier text.
        _click(status.undoLink());
        for (const QString &path : order) {
            EXPECT_FALSE(QFileInfo::exists(root + u'/' + path)) << path.toStdString();
        }
        spinFor(50);
        EXPECT_EQ(store.notice(), u"Последний пакет отменён"_s);

        // A stop from the composer while the reply has not sent a token.
        server.setScript(
            Json{{"chat", Json::array({Json{{"events", Json::array({Json{{"hang", true}}})}}})}});
        _type(pane, question);
        // Four messages are the site request and its reply, then the question and its still empty
        // reply; waiting for all four makes sure the stop hits the second request.
        ASSERT_TRUE(
            spinUntil([&store] { return store.busy() && store.messages().size() == 4; }, 10000));
        spinFor(100);
        // The send button serves as the stop button while a request runs, so its state is checked
        // before the click.
        ASSERT_TRUE(pane.composer().showsStop());
        _click(pane.composer().send());
        ASSERT_TRUE(spinUntil([&store] { return !store.busy(); }, 10000));
        spinFor(50);
        // Fatal on a wrong count because the next lines index the list. Stopping adds no message:
        // the question stays at 2 and the reply at 3 now holds the stop text.
        ASSERT_EQ(store.messages().size(), 4);
        EXPECT_EQ(store.messages()[2].text, question);
        EXPECT_EQ(store.messages()[3].text, u"Запрос остановлен."_s);
        const QList<MessageView *> shown = run.shownMessages();
        ASSERT_EQ(shown.size(), 4);
        EXPECT_EQ(shown[3]->message().text, u"Запрос остановлен."_s);
        EXPECT_TRUE(pane.meta().savedMark().isVisible());
        // Copies the texts out, since the store goes away with the run at the end of this block.
        for (const AssistantMessage &message : store.messages()) {
            dialogBefore.append(message.text);
        }
    }

    // Belongs between the two runs: the first AppRun has been shut down and the next has not yet
    // started.
    test::resetForRestart();
    AppRun again(credentials);
    DialogPane &pane = again.pane();
    // The screens catch up with the booted store on the loop's next turn.
    EXPECT_TRUE(spinUntil([&] { return again.shownTexts() == dialogBefore; }, 10000))
        << again.shownTexts().join(u"\n---\n"_s).toStdString();
    EXPECT_FALSE(pane.emptyBody().isVisible());
}

// Covers a plain answer that contains a code block: it must arrive whole, leave nothing to approve
// and write nothing to the project.
TEST(DialogJourney, aQuestionAboutAFileIsAnsweredWholeWithNothingToApprove)
{
    test::resetForRestart(); // a window of its own, after the journey before
    test::TempHome home;
    test::LoopbackHub hub;
    QTemporaryDir projectDir;
    ASSERT_TRUE(projectDir.isValid());
    // No text file to index: the one completion answers.
    const QString root = QDir(projectDir.path()).filePath(u"tools"_s);
    ASSERT_TRUE(QDir().mkpath(root));
    qputenv("HALVETOR_PROJECT", root.toUtf8());

    const QString answer = u"## Функции в src/util.py\n\nВ файле две функции для строк.\n\n"
                           u"```python\ndef slug(text):\n    return text.strip().lower()"
                           u".replace(' ', '-')\n```\n\n- `slug` делает часть адреса;\n"
                           u"- `title` делает первую букву заглавной.\n\n"
                           u"Обе возвращают новую строку."_s;
    Json events = Json::array();
    // The pieces cover 0 to 49, 50 to 129 and 130 to the end, so together they give the answer
    // exactly. The first cut falls inside a sentence; the second falls inside the code block,
    // which opens at 58 and closes at 134, so the block is unfinished for a while. Cutting the
    // QString before the conversion to UTF-8 keeps each Cyrillic letter in one piece.
    for (const QString &piece : {answer.left(50), answer.mid(50, 80), answer.mid(130)}) {
        events.push_back({{"delta", piece.toStdString()}});
        events.push_back({{"delay", 20}});
    }
    events.push_back({{"done", true}});
    test::FakeOpenAiServer server(Json{{"chat", Json::array({Json{{"events", events}}})}});
    ASSERT_TRUE(server.started());
    test::writeRemoteSettings(home.dataRoot(), server.baseUrl());
    MemoryCredentialStore credentials;
    AppRun run(credentials);
    Store &store = run.store();
    DialogPane &pane = run.pane();

    _type(pane, u"Что делают функции в src/util.py?"_s);
    // Waits for the store and the widget together: the request is over, the shown text equals the
    // whole answer, Markdown marks included, and the message is no longer marked as streaming.
    ASSERT_TRUE(spinUntil(
        [&] {
            const QList<MessageView *> shown = run.shownMessages();
            return !store.busy() && shown.size() == 2 && shown[1]->message().text == answer
                   && !shown[1]->message().streaming;
        },
        30000))
        << (store.messages().isEmpty() ? std::string() : store.messages().last().text.toStdString());
    // The fenced code in the reply must not be taken for a change to the file named in the
    // question.
    EXPECT_TRUE(store.pendingMutations().isEmpty());
    EXPECT_FALSE(pane.thread().status().reviewCard().isVisible());
    EXPECT_FALSE(QFileInfo::exists(root + u"/src/util.py"_s));
}

} // namespace
} // namespace hv
