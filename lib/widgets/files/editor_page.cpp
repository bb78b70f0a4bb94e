/*
 * Finds the editor's page and the Monaco library on disk and describes them to a web surface. find
 * checks two folder layouts under the resources folder, in order, and its result is what
 * workerScripts and surfacePage build their paths from.
 */
#include "widgets/files/editor_page.h"

#include "base/app_paths.h"
#include "core/ecma_regex.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Both files must be there for the same pair, so a page from one layout is never joined with a
// library from the other.
bool _complete(const EditorPageFolders &folders)
{
    return QFileInfo(folders.page + u"/editor.html"_s).isFile()
           && QFileInfo(folders.monaco + u"/vs/loader.js"_s).isFile();
}

} // namespace

Result<EditorPageFolders> EditorPageFolders::find()
{
    const QString resources = AppPaths::resourcesDir();
    const QList<EditorPageFolders> choices{
        {resources + u"/editor"_s, resources + u"/monaco"_s},
        {resources + u"/lib/editor/page"_s, resources + u"/node_modules/monaco-editor/min"_s},
    };
    for (const EditorPageFolders &choice : choices) {
        if (_complete(choice)) {
            return EditorPageFolders{QDir::cleanPath(choice.page), QDir::cleanPath(choice.monaco)};
        }
    }
    return Result<EditorPageFolders>::failure(u"Не найдены файлы редактора в "_s
                                              + QDir::toNativeSeparators(resources) + u"."_s);
}

QJsonObject EditorPageFolders::workerScripts() const
{
    static const QRegularExpression workerFile = ecmaRegex(u"^([a-z]+)\\.worker-[\\w-]+\\.js$"_s);
    QJsonObject scripts;
    const QStringList files
        = QDir(monaco + u"/vs/assets"_s).entryList({u"*.worker-*.js"_s}, QDir::Files, QDir::Name);
    // The file pattern is loose and the expression decides: "ts.worker-a1.js" gives "ts" with
    // "vs/assets/ts.worker-a1.js". If two files share a name before the dot, the later in name
    // order replaces the earlier.
    for (const QString &file : files) {
        const QRegularExpressionMatch match = workerFile.match(file);
        if (match.hasMatch()) {
            scripts.insert(match.captured(1), QString(u"vs/assets/"_s + file));
        }
    }
    return scripts;
}

WebSurface::Page EditorPageFolders::surfacePage(const QColor &background) const
{
    WebSurface::Page result;
    result.site = u"editor"_s;
    result.folders.insert(QString(), page);
    // The paths from workerScripts begin with this same "vs", so the two must change together.
    result.folders.insert(u"vs"_s, monaco + u"/vs"_s);
    // The web channel's own script, built into the web engine's library.
    result.folders.insert(u"qtwebchannel"_s, u":/qtwebchannel"_s);
    result.entry = u"editor.html"_s;
    result.background = background;
    return result;
}

} // namespace hv
