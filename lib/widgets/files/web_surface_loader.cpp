/*
 * Creates web surfaces through two functions looked up by name in a library loaded at run time,
 * and turns each way the lookup can fail into a sentence for the user. One shared library object
 * serves creation, the list of searched files and the tests' override.
 */
#include "widgets/files/web_surface_loader.h"

#include "platform/own_library.h"
#include "widgets/files/web_surface.h"

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using Prepare = void (*)();
using Create = WebSurface *(*)(QWidget *);

OwnLibrary &_library()
{
    static OwnLibrary library(WebSurfaceLoader::libraryName);
    return library;
}

} // namespace

QStringList WebSurfaceLoader::candidates()
{
    return _library().files();
}

Result<WebSurface *> WebSurfaceLoader::create(QWidget *parent)
{
    static Create loadedCreate = nullptr;
    OwnLibrary::Failure failure;
    const std::vector<QFunctionPointer> entries
        = _library().entries({"hv_webview_prepare", "hv_webview_create"}, failure);
    if (entries.empty()) {
        switch (failure.kind) {
        case OwnLibrary::Failure::Kind::notLoaded:
            return Result<WebSurface *>::failure(u"Модуль веб-просмотра не загрузился: "_s
                                                 + failure.detail);
        case OwnLibrary::Failure::Kind::lacksEntry:
            return Result<WebSurface *>::failure(u"В модуле веб-просмотра нет нужных функций: "_s
                                                 + failure.detail);
        case OwnLibrary::Failure::Kind::notFound:
            break;
        }
        return Result<WebSurface *>::failure(u"Не найден модуль веб-просмотра "_s
                                             + QLatin1StringView(libraryName)
                                             + u" рядом с программой."_s);
    }
    // The order of the names requested above gives the indexes: 0 prepares, 1 creates. The cast
    // checks nothing, so the aliases must match the library's real signatures.
    const auto create = reinterpret_cast<Create>(entries[1]);
    // Comparing addresses instead of keeping a flag means that a different library, such as one
    // set by a test, is prepared before its first surface.
    if (create != loadedCreate) {
        // The engine's set-up, once for each library loaded.
        reinterpret_cast<Prepare>(entries[0])();
        loadedCreate = create;
    }
    return create(parent);
}

void WebSurfaceLoader::setLibraryForTests(std::optional<QString> file)
{
    _library().setFileForTests(std::move(file));
}

} // namespace hv
