#pragma once

#include "core/result.h"

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace hv {

class WebSurface;

// Loads the web engine's library the first time a web surface is asked for, so that a window
// without web pages never starts the engine. The library lives beside the application's own
// library (in the build tree and under the install prefix alike).
class WebSurfaceLoader final
{
public:
    WebSurfaceLoader() = delete;

    static constexpr const char *libraryName = "HvWebView";

    // A new surface, child of `parent`; or why there is none, in words for the user.
    [[nodiscard]] static Result<WebSurface *> create(QWidget *parent);
    // Where the library is looked for, in order.
    [[nodiscard]] static QStringList candidates();
    // Looks only at `file` from now on (empty: the usual places again). Tests call it; a
    // library already loaded stays loaded.
    static void setLibraryForTests(std::optional<QString> file);
};

} // namespace hv
