#pragma once

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <vector>

namespace hv {

// One of the application's own libraries, lib<name>.so, that the program loads the first time it
// needs what the library holds, and keeps for the rest of the process. It is looked for beside
// the module that holds this code (the application's library, or the executable when the code is
// linked in whole), then in lib/ beside the executable's folder (the install layout).
class OwnLibrary final
{
public:
    // Why the entry points could not be had.
    struct Failure
    {
        enum class Kind { notFound, notLoaded, lacksEntry };
        Kind kind = Kind::notFound;
        // The loader's words for `notLoaded`, the file for `lacksEntry`.
        QString detail;
    };

    explicit OwnLibrary(const char *name)
        : _name(name)
    {}

    // Where the library is looked for, in order.
    [[nodiscard]] QStringList files() const;
    // The entry points `symbols`, in their order, from the first place whose library has them
    // all, loading it at the first call; empty, with `failure` said, when no place has. The
    // same symbols are asked at every call.
    [[nodiscard]] std::vector<QFunctionPointer> entries(std::initializer_list<const char *> symbols,
                                                        Failure &failure);
    // Looks only at `file` from now on (empty: the usual places again). Tests call it; a library
    // already loaded stays loaded.
    void setFileForTests(std::optional<QString> file);

private:
    const char *_name;
    std::optional<QString> _forcedFile;
    std::vector<QFunctionPointer> _entries;
    QString _loadedFrom;
};

} // namespace hv
