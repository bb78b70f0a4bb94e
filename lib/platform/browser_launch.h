#pragma once

#include "core/result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace hv {

// One desktop browser the HTML preview can use.
struct BrowserKind
{
    QString id;    // "chrome", "yandex", "edge", "firefox"
    QString label; // the name shown to the user
    QString mark;  // one letter
    // Executable names to look for on PATH, in order of preference.
    QStringList executables;

    friend bool operator==(const BrowserKind &, const BrowserKind &) = default;
};

// Opens HTML files of the project in an installed desktop browser.
class BrowserLaunch final
{
public:
    BrowserLaunch() = delete;

    // Chrome, Yandex, Edge, Firefox, in the order the preview bar shows them.
    [[nodiscard]] static const QList<BrowserKind> &browsers();

    // Whether the last segment (after the last "/" or "\"), lower-cased, ends with ".html" or
    // ".htm".
    [[nodiscard]] static bool isHtml(QStringView path);
    // The first of the browser's executables found on PATH, as an absolute path; looked up anew
    // on every call.
    [[nodiscard]] static std::optional<QString> findExecutable(const BrowserKind &browser);
    // Starts the browser detached with the file as its one argument (no shell). Fails with
    // "<label> не установлен." when none of its executables is on PATH, and with
    // "Не удалось открыть <label>." when it cannot be started.
    [[nodiscard]] static Result<void> openFile(const BrowserKind &browser,
                                               const QString &absolutePath);
};

} // namespace hv
