#pragma once

#include <QMap>
#include <QString>

class QWebEngineProfile;

namespace hv {

// The web engine's side of the pages we show: one private profile for the whole application
// whose only source of pages is our own URL scheme, answered from local folders.
class LocalScheme final
{
public:
    LocalScheme() = delete;

    static constexpr const char *name = "halvetor";

    // Makes the scheme known to the web engine. Before the first profile or page exists.
    static void registerScheme();
    // The profile every surface uses: kept in memory only, no request but to our scheme (and the
    // page's own blob: and data: addresses), no file access. Made at the first call.
    [[nodiscard]] static QWebEngineProfile *profile();
    // From now on <scheme>://<site>/<prefix>/<rest> is answered from folders[prefix]/<rest>, and
    // any other path from folders[""].
    static void serve(const QString &site, const QMap<QString, QString> &folders);
    // A page asked for a file, or went: the memory the pages freed goes back to the system once
    // they have been quiet for a second. Does nothing before the profile exists.
    static void pagesChanged();
    // The local file for a request path of a site, or empty when there is none: a path that
    // leaves its folder (by "..", or by a link to elsewhere) gives none.
    [[nodiscard]] static QString fileFor(const QMap<QString, QString> &folders, const QString &path);
};

} // namespace hv
