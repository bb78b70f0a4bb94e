#include "state/open_document.h"

#include "core/paths.h"

namespace hv {

QString OpenDocument::language() const
{
    const QString name = lastSegmentEitherSlash(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

} // namespace hv
