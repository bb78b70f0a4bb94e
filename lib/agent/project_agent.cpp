/*
 * Tidies the file paths of a plan by sorting them into writing order and by removing a single
 * folder wrapped around the whole plan. Flattening first looks for such a wrapper, then strips it
 * from each path. All of it works on the strings alone; the disk is not consulted.
 */
#include "agent/project_agent.h"

#include "core/paths.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Folders that projects hold on purpose; a plan that puts everything in one of them invented
// nothing. Compared lower-cased.
const QSet<QString> &_commonFolders()
{
    // clang-format off
    static const QSet<QString> names{
        u"css"_s, u"js"_s, u"src"_s, u"lib"_s, u"app"_s, u"assets"_s, u"public"_s, u"static"_s,
        u"images"_s, u"img"_s, u"fonts"_s, u"api"_s, u"includes"_s, u"templates"_s, u"views"_s,
        u"components"_s, u"pages"_s, u"content"_s, u"data"_s, u"tests"_s, u"docs"_s,
        u"scripts"_s, u"styles"_s, u"media"_s, u"uploads"_s, u"partials"_s, u"layouts"_s,
        u"inc"_s,
    };
    // clang-format on
    return names;
}

} // namespace

// The sort is stable, so paths of equal rank keep plan order: about.html, index.html, app.js,
// style.css becomes style.css, app.js, index.html, about.html.
QStringList ProjectAgent::orderWritePaths(const QStringList &paths)
{
    QStringList ordered = paths;
    std::stable_sort(ordered.begin(), ordered.end(), [](const QString &a, const QString &b) {
        return writeRank(a) < writeRank(b);
    });
    return ordered;
}

// Only the lower-cased file name counts, so blog/index.html also ranks 2. A .php file, or a name
// without a dot, ranks 4.
int ProjectAgent::writeRank(const QString &path)
{
    const QString name = lastSegment(path).toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot >= 0 ? name.mid(dot) : QString();
    if (extension == u".css") {
        return 0;
    }
    if (extension == u".js" || extension == u".mjs" || extension == u".cjs") {
        return 1;
    }
    if (name == u"index.html" || name == u"index.htm") {
        return 2;
    }
    if (extension == u".html" || extension == u".htm") {
        return 3;
    }
    return 4;
}

// site/index.html with site/css/a.css gives "site"; adding readme.md or docs/a.md gives nothing.
// An entry that is just "site" is allowed, since it names the wrapper itself.
std::optional<QString> ProjectAgent::sharedInventedPrefix(const QStringList &paths)
{
    std::optional<QString> prefix;
    for (const QString &path : paths) {
        const qsizetype slash = path.indexOf(u'/');
        if (slash < 0) {
            continue;
        }
        const QString first = path.left(slash);
        if (prefix && *prefix != first) {
            return std::nullopt;
        }
        prefix = first;
    }
    if (!prefix) {
        return std::nullopt;
    }
    // A single other root-level entry means the plan did not wrap everything.
    const bool onlyWrapperAtRoot = std::all_of(paths.begin(), paths.end(), [&](const QString &p) {
        return p.contains(u'/') || p == *prefix;
    });
    if (!onlyWrapperAtRoot || _commonFolders().contains(prefix->toLower())) {
        return std::nullopt;
    }
    return prefix;
}

// Removes one level only. The wrapper's own entry becomes empty and is dropped, so the result can
// be shorter than the input.
QStringList ProjectAgent::flattenInventedRootPaths(const QStringList &paths)
{
    const std::optional<QString> wrapper = sharedInventedPrefix(paths);
    if (!wrapper) {
        return paths;
    }
    QStringList flat;
    for (const QString &path : paths) {
        if (QString inner = withoutWrapper(path, *wrapper); !inner.isEmpty()) {
            flat.append(std::move(inner));
        }
    }
    return flat;
}

QString ProjectAgent::withoutWrapper(const QString &path, const QString &wrapper)
{
    if (path == wrapper) {
        return {};
    }
    // The slash is part of the compared prefix, so wrapper "site" leaves site2/a.css untouched.
    const QString start = wrapper + u'/';
    return path.startsWith(start) ? path.mid(start.size()) : path;
}

} // namespace hv
