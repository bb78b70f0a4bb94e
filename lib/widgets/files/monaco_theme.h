#pragma once

#include <QJsonObject>
#include <QString>

namespace hv {

// The code editor's look: the two colour themes of the workbench and the editor's view options.
class MonacoTheme final
{
public:
    MonacoTheme() = delete;

    static constexpr const char *darkId = "halvetor-dark";
    static constexpr const char *lightId = "halvetor-light";
    // The editor's built-in themes, used until ours are defined.
    static constexpr const char *builtInDarkId = "vs-dark";
    static constexpr const char *builtInLightId = "vs";

    // The theme's definition as the editor takes it: base, inherit, token rules, colours.
    [[nodiscard]] static QJsonObject definition(bool light);
    // The theme id for a tone: ours once defined, else the built-in one.
    [[nodiscard]] static QString themeId(bool light, bool ownDefined);
    // Every view option of the editor, with `theme` as its theme.
    [[nodiscard]] static QJsonObject viewOptions(const QString &theme);
};

} // namespace hv
