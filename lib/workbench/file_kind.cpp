/*
 * Sorts file names into kinds by extension alone, without touching the disk, and turns a kind into
 * its text form. fileKindFor() looks the extension up in three fixed sets, built once on first
 * use; a name found in none of them is a plain file.
 */
#include "workbench/file_kind.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace hv {

FileKind fileKindFor(const QString &name)
{
    static const QSet<QString>
        images{u"png"_s, u"jpg"_s, u"jpeg"_s, u"gif"_s, u"webp"_s, u"svg"_s, u"ico"_s, u"bmp"_s};
    static const QSet<QString> configs{u"json"_s,
                                       u"yml"_s,
                                       u"yaml"_s,
                                       u"toml"_s,
                                       u"xml"_s,
                                       u"plist"_s,
                                       u"env"_s,
                                       u"ini"_s,
                                       u"lock"_s};
    static const QSet<QString> code{u"swift"_s, u"dart"_s, u"php"_s, u"js"_s,   u"ts"_s,
                                    u"tsx"_s,   u"jsx"_s,  u"py"_s,  u"go"_s,   u"rs"_s,
                                    u"rb"_s,    u"java"_s, u"kt"_s,  u"cs"_s,   u"c"_s,
                                    u"h"_s,     u"cpp"_s,  u"hpp"_s, u"html"_s, u"htm"_s,
                                    u"css"_s,   u"scss"_s, u"sql"_s, u"sh"_s,   u"md"_s};
    // With no dot the extension stays empty and matches no set. A leading dot counts: ".env" gives
    // "env", a config, while "a.tar.gz" gives "gz", a plain file.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (images.contains(extension)) {
        return FileKind::image;
    }
    if (configs.contains(extension)) {
        return FileKind::config;
    }
    if (code.contains(extension)) {
        return FileKind::code;
    }
    return FileKind::file;
}

QString fileKindText(FileKind kind)
{
    switch (kind) {
    case FileKind::file:
        return u"FileKind.file"_s;
    case FileKind::code:
        return u"FileKind.code"_s;
    case FileKind::image:
        return u"FileKind.image"_s;
    case FileKind::config:
        return u"FileKind.config"_s;
    }
    // Reached only by a value outside the enumerators, which reads as a plain file.
    return u"FileKind.file"_s;
}

} // namespace hv
