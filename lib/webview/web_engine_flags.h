#pragma once

#include <QString>
#include <QStringList>

namespace hv {

// The switches the web engine starts with. The engine reads them from QTWEBENGINE_CHROMIUM_FLAGS
// once, when the first profile is made; we add ours there and keep every switch the user set.
class WebEngineFlags final
{
public:
    WebEngineFlags() = delete;

    // What our pages need of the engine, and no more; `softwareScene` when the web view's scene
    // graph draws in software, so that the engine does too.
    [[nodiscard]] static QStringList ours(bool softwareScene);
    // `given` with each of `added` appended that `given` does not set already (by the switch's
    // name, whatever its value).
    [[nodiscard]] static QString merged(const QString &given, const QStringList &added);
    // Sets the variable; before the first profile is made.
    static void apply();
};

} // namespace hv
