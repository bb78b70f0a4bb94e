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
    // graph draws in software, so that the engine does too. A switch's value may hold spaces.
    [[nodiscard]] static QStringList ours(bool softwareScene);
    // The variable's switches as the engine reads them: words apart at spaces, where a stretch in
    // double quotes (the quotes dropped) keeps its spaces.
    [[nodiscard]] static QStringList split(const QString &given);
    // `flags` written so that split() reads them back: a switch with a space has its value (or,
    // without a value, all of it) in double quotes. A double quote cannot be written.
    [[nodiscard]] static QString joined(const QStringList &flags);
    // `given` with each of `added` that `given` does not set already (by the switch's name,
    // whatever its value). The script engine's switch is a list of its own: ours go into the
    // user's last one (the one the engine reads) unless the user names them there, in either
    // sense ("--max-lazy", "--no-max-lazy").
    [[nodiscard]] static QString merged(const QString &given, const QStringList &added);
    // Sets the variable; before the first profile is made.
    static void apply();
};

} // namespace hv
