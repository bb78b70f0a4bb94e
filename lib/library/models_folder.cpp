#include "library/models_folder.h"

#include "base/app_paths.h"
#include "core/errors.h"

#include <QtDebug>

using namespace Qt::StringLiterals;

namespace hv {

bool ModelsFolder::isPlainRelative(QStringView rel)
{
    if (rel.isEmpty() || rel.contains(QChar(u'\0'))) {
        return false;
    }
    for (const QStringView segment : rel.tokenize(u'/')) {
        if (segment.isEmpty() || segment == u"." || segment == u"..") {
            return false;
        }
    }
    return true;
}

std::optional<QString> ModelsFolder::within(const QString &root, const QString &rel)
{
    if (root.isEmpty() || !isPlainRelative(rel)) {
        return std::nullopt;
    }
    return root.endsWith(u'/') ? QString(root + rel) : QString(root + u'/' + rel);
}

std::optional<QString> ModelsFolder::resolve(const QString &rel)
{
    try {
        return within(AppPaths::models(), rel);
    } catch (const StateError &error) {
        qWarning("No models folder yet: %s", error.what());
        return std::nullopt;
    }
}

QString ModelsFolder::refusal()
{
    return u"Путь файла из Hugging Face ведёт за пределы папки моделей."_s;
}

} // namespace hv
