#pragma once

// What every journey needs: the window of one run of the program over a temporary home, the
// scripted chat server's answers for a site, the settings that point the program at that
// server, and the reset of what a new process would start afresh.

#include "../../runner/main_window.h"
#include "../../runner/register_plugins.h"
#include "core/json.h"
#include "workbench/theme_fade.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace hv {

class AppStart;
class CredentialStore;
class DialogPane;
class HalvetorApp;
class MessageView;
class Store;

namespace test {

// The chat script that answers a planned site build: every file of `order` streamed in four
// pieces, far enough apart to be seen arriving, then a short answer to whatever else is asked.
[[nodiscard]] Json siteScript(const QStringList &order);

// settings.json under `dataRoot` before the first start: remote inference at `baseUrl` + "/v1".
void writeRemoteSettings(const QString &dataRoot, const QString &baseUrl);

// The program starts again: its static parts begin afresh, as in a new process.
void resetForRestart();

// The window of one run of the program over the temporary home, shown and booted.
class AppRun
{
public:
    explicit AppRun(CredentialStore &credentials);
    ~AppRun();
    AppRun(const AppRun &) = delete;
    AppRun &operator=(const AppRun &) = delete;

    [[nodiscard]] Store &store() const;
    [[nodiscard]] MainWindow &window() { return _window; }
    [[nodiscard]] DialogPane &pane() const;
    [[nodiscard]] QList<MessageView *> shownMessages() const;
    // The texts of the shown messages, in their order.
    [[nodiscard]] QStringList shownTexts() const;

    // The one shown widget named `name` (several shown is an error too), or nullptr.
    template<typename T = QWidget>
    [[nodiscard]] T *shown(const QString &name) const
    {
        T *found = nullptr;
        for (T *widget : _window.findChildren<T *>(name)) {
            if (widget->isVisible()) {
                if (found) {
                    return nullptr;
                }
                found = widget;
            }
        }
        return found;
    }

private:
    MainWindow _window;
    Plugins _plugins;
    ThemeFade _fade;
    std::unique_ptr<AppStart> _run;
    HalvetorApp *_view = nullptr;
};

} // namespace test
} // namespace hv
