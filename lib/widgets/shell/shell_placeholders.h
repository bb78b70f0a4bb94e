#pragma once

#include <QWidget>

namespace hv {

class Store;

// Stand-ins for the panes that are not built yet: each shows the pane's title row and one line
// saying the pane comes later; the side panes keep their fold buttons working.
struct ShellPlaceholders final
{
    ShellPlaceholders() = delete;

    [[nodiscard]] static QWidget *modelsPane(Store &store);

    // The line every stand-in shows.
    [[nodiscard]] static QString laterText();
};

} // namespace hv
