#include "widgets/files/web_surface_loader.h"

#include "widgets/files/web_surface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using Prepare = void (*)();
using Create = WebSurface *(*)(QWidget *);

struct LoaderState
{
    std::optional<QString> forcedFile;
    Create create = nullptr;
    QString loadedFrom;
};

LoaderState &_state()
{
    static LoaderState state;
    return state;
}

// The folder of the module that holds this code: the application's library when it runs from
// it, the executable when the code is linked in whole.
QString _ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&_ownFolder), &info) == 0 || !info.dli_fname) {
        return {};
    }
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

QString _fileIn(const QString &folder)
{
    return QDir::cleanPath(folder + u"/lib"_s + QLatin1StringView(WebSurfaceLoader::libraryName)
                           + u".so"_s);
}

} // namespace

QStringList WebSurfaceLoader::candidates()
{
    if (_state().forcedFile) {
        return {*_state().forcedFile};
    }
    QStringList files;
    const QString own = _ownFolder();
    if (!own.isEmpty()) {
        files.append(_fileIn(own));
    }
    const QString beside = _fileIn(QCoreApplication::applicationDirPath() + u"/../lib"_s);
    if (!files.contains(beside)) {
        files.append(beside);
    }
    return files;
}

Result<WebSurface *> WebSurfaceLoader::create(QWidget *parent)
{
    LoaderState &state = _state();
    if (!state.create) {
        QString failure;
        for (const QString &file : candidates()) {
            if (!QFileInfo::exists(file)) {
                continue;
            }
            QLibrary library(file);
            if (!library.load()) {
                failure = u"Модуль веб-просмотра не загрузился: "_s + library.errorString();
                continue;
            }
            auto prepare = reinterpret_cast<Prepare>(library.resolve("hv_webview_prepare"));
            auto create = reinterpret_cast<Create>(library.resolve("hv_webview_create"));
            if (!prepare || !create) {
                failure = u"В модуле веб-просмотра нет нужных функций: "_s + file;
                continue;
            }
            prepare();
            state.create = create;
            state.loadedFrom = file;
            break;
        }
        if (!state.create) {
            if (failure.isEmpty()) {
                failure = u"Не найден модуль веб-просмотра "_s + QLatin1StringView(libraryName)
                          + u" рядом с программой."_s;
            }
            return Result<WebSurface *>::failure(failure);
        }
    }
    return state.create(parent);
}

void WebSurfaceLoader::setLibraryForTests(std::optional<QString> file)
{
    _state().forcedFile = std::move(file);
    if (_state().forcedFile && _state().loadedFrom != *_state().forcedFile) {
        _state().create = nullptr;
    }
}

} // namespace hv
