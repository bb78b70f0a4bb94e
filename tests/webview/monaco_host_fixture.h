#pragma once

// A store over a temporary project and one code-editor host showing its group's active file,
// in a real web view.

#include "state/store_fixture.h"
#include "widgets/files/monaco_bridge.h"
#include "widgets/files/monaco_host.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace hv {

struct MonacoHostTest
{
    static MonacoBridge *bridge(MonacoHost &host) { return host._bridge; }
    static bool ready(const MonacoHost &host) { return host._ready; }
    static bool themesDefined(const MonacoHost &host) { return host._themesDefined; }
    static bool saveAction(const MonacoHost &host) { return host._saveAction; }
    static bool completionSource(const MonacoHost &host) { return host._completionSource; }
    static bool syncing(const MonacoHost &host) { return host._syncing; }
    static QStringList docPaths(const MonacoHost &host)
    {
        QStringList paths;
        for (const auto &entry : host._docs) {
            paths.append(entry.first);
        }
        return paths;
    }
    static std::optional<QString> shownPath(const MonacoHost &host) { return host._shownPath; }
    static int pageLoads(const MonacoHost &host) { return host._pageLoads; }
};

namespace test {

// The warnings logged while it lives (passed on as well), e.g. the page's script errors.
class MessageLog final
{
public:
    MessageLog()
    {
        _current() = this;
        _previous = qInstallMessageHandler(&MessageLog::_handle);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(_previous);
        _current() = nullptr;
    }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    // The warnings that hold `part`, ignoring case.
    [[nodiscard]] QStringList matching(const QString &part) const
    {
        return _warnings.filter(part, Qt::CaseInsensitive);
    }

private:
    static MessageLog *&_current()
    {
        static MessageLog *current = nullptr;
        return current;
    }
    static void _handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        MessageLog *log = _current();
        if (log && (type == QtWarningMsg || type == QtCriticalMsg)) {
            log->_warnings.append(message);
        }
        if (log && log->_previous) {
            log->_previous(type, context, message);
        }
    }

    QtMessageHandler _previous = nullptr;
    QStringList _warnings;
};

class MonacoHostFixture : public StoreFixture
{
protected:
    void SetUp() override
    {
        // Saving is what Ctrl+S does in these tests, not the autosave.
        autosaveDelay = std::chrono::milliseconds(600000);
        StoreFixture::SetUp();
        // Also the hosts that the panes build themselves wait as long as patientOptions().
        MonacoHost::setDefaultReadyTimeout(patientOptions().readyTimeout);
    }
    void TearDown() override
    {
        host.reset();
        spinFor(20);
        MonacoHost::setDefaultReadyTimeout({});
        StoreFixture::TearDown();
    }

    // A machine busy with builds can take longer than the product's 20 s to start the page.
    static MonacoHost::Options patientOptions()
    {
        MonacoHost::Options options;
        options.readyTimeout = std::chrono::minutes(2);
        return options;
    }

    // Opens `path` in the store and shows it in a host of the focused group.
    MonacoHost &showFile(Store &opened,
                         const QString &path,
                         MonacoHost::Options options = patientOptions())
    {
        opened.openFile(path);
        groupId = opened.focusedGroup().value_or(QString());
        host = std::make_unique<MonacoHost>(opened, groupId, std::move(options));
        host->resize(900, 560);
        host->setActive(true);
        host->setActivePath(opened.activeFor(groupId));
        host->show();
        host->activateWindow();
        QApplication::setActiveWindow(host.get());
        return *host;
    }

    // Waits until the page is up and shows the document of the host's active path.
    bool waitShown(MonacoHost &shown, int ms = 150000)
    {
        return spinUntil(
            [&shown] {
                return MonacoHostTest::ready(shown) && !MonacoHostTest::syncing(shown)
                       && MonacoHostTest::shownPath(shown) == shown.activePath();
            },
            ms);
    }

    // Asks the page and waits for its answer.
    QJsonValue ask(MonacoHost &asked, const QString &op, const QJsonObject &args = {})
    {
        std::optional<QJsonValue> answer;
        MonacoHostTest::bridge(asked)
            ->send(op, args, [&answer](bool ok, const QJsonValue &result, const QString &error) {
                EXPECT_TRUE(ok) << error.toStdString();
                answer = result;
            });
        EXPECT_TRUE(spinUntil([&answer] { return answer.has_value(); }, 10000)) << op.toStdString();
        return answer.value_or(QJsonValue());
    }
    [[nodiscard]] QString editorText(MonacoHost &asked)
    {
        return ask(asked, u"look"_qs).toObject().value(u"text"_qs).toString();
    }

    // Gives the editor the keyboard focus, then types into it.
    void type(MonacoHost &typed, const QString &text)
    {
        focusEditor(typed);
        QTest::keyClicks(QApplication::focusWidget(), text);
    }
    void press(MonacoHost &typed, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        focusEditor(typed);
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    void focusEditor(MonacoHost &typed)
    {
        QWidget *view = typed.findChild<QWidget *>(u"MonacoHostView"_qs);
        ASSERT_NE(view, nullptr);
        if (!view->isAncestorOf(QApplication::focusWidget())) {
            // Without a window manager nothing activates the window but the test itself.
            typed.activateWindow();
            QApplication::setActiveWindow(&typed);
            view->setFocus();
            ask(typed, u"focus"_qs);
            ASSERT_TRUE(spinUntil([view] {
                return view->isAncestorOf(QApplication::focusWidget());
            })) << (QApplication::focusWidget()
                        ? QApplication::focusWidget()->metaObject()->className()
                        : "none")
                << " active "
                << (QApplication::activeWindow()
                        ? QApplication::activeWindow()->metaObject()->className()
                        : "none");
        }
    }

    QString groupId;
    std::unique_ptr<MonacoHost> host;
};

} // namespace test
} // namespace hv
