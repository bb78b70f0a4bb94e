/*
 * Builds paths under the models folder from text alone: a name is tested first and joined second,
 * and a name that fails gives an absent path, the same answer as a models folder that is not set
 * up.
 */
#include "library/models_folder.h"

#include "base/app_paths.h"
#include "core/errors.h"
#include "core/paths.h"

#include <QtDebug>

using namespace Qt::StringLiterals;

namespace hv {

bool ModelsFolder::isPlainRelative(QStringView rel)
{
    return isPlainRelativePath(rel);
}

std::optional<QString> ModelsFolder::within(const QString &root, const QString &rel)
{
    if (root.isEmpty() || !isPlainRelative(rel)) {
        return std::nullopt;
    }
    // Root "/m" and root "/m/" both turn "a.bin" into "/m/a.bin".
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
