#pragma once

#include "core/result.h"
#include "widgets/files/web_surface.h"

#include <QColor>
#include <QJsonObject>
#include <QString>

namespace hv {

// Where the editor page and the code editor's own files are on this machine.
struct EditorPageFolders
{
    QString page;   // editor.html and its script
    QString monaco; // the code editor's "vs" folder lives inside it

    // Installed under <prefix>/share/halvetor (editor/, monaco/), else in the source tree
    // (lib/editor/page, and node_modules/monaco-editor/min as the set-up script installs it).
    [[nodiscard]] static Result<EditorPageFolders> find();
    // The scripts of the code editor's workers, by kind ("editor", "css", "html", "json", "ts"),
    // each as the page's address of it: vs/assets/<kind>.worker-<hash>.js.
    [[nodiscard]] QJsonObject workerScripts() const;
    // The surface's page for these folders.
    [[nodiscard]] WebSurface::Page surfacePage(const QColor &background) const;
};

} // namespace hv
