/*
 * Composes the captions of agent and base rows and the questions of the delete confirmations.
 * Detail lines collect their non-blank parts first and join them last, so a missing part leaves no
 * stray separator.
 */
#include "widgets/training/train_pick_texts.h"

#include "base/device_fit.h"
#include "core/text.h"
#include "library/model_library.h"
#include "training/train_studio.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace hv {

// A current agent's name is returned untouched, even if blank; trimming and the fallback apply
// only to the studio's name. Without a current agent, " Бот " gives "Бот" and a name of spaces
// gives "Новый агент".
QString TrainPickTexts::agentRow(const TrainStudio &studio, const std::optional<TrainAgent> &current)
{
    if (current) {
        return current->name;
    }
    const QString name = trimmed(studio.name());
    return name.isEmpty() ? u"Новый агент"_s : name;
}

QString TrainPickTexts::agentDetail(const TrainAgent &agent)
{
    QStringList parts;
    const QString base = trimmed(agent.baseName.value_or(QString()));
    if (!base.isEmpty()) {
        parts.append(base);
    }
    // This part is added in either case, so the line is never empty even when the agent has no
    // base name.
    parts.append(agent.hasAdapter ? u"адаптер на диске"_s : u"без адаптера"_s);
    return parts.join(u" · "_s);
}

QString TrainPickTexts::installNote(bool installed)
{
    return installed ? u"на диске"_s : u"нет на диске"_s;
}

QString TrainPickTexts::baseDetail(const ModelLibrary &library, const ModelOffer &offer)
{
    QString fit;
    switch (HostMachine::fit(offer).kind) {
    case DeviceFitKind::yes:
        fit = u"подходит"_s;
        break;
    case DeviceFitKind::tight:
        fit = u"впритык"_s;
        break;
    case DeviceFitKind::no:
        fit = u"не подойдёт"_s;
        break;
    // Leaves the fit word empty; the loop below then drops it, and the line ends with the install
    // note.
    case DeviceFitKind::unknown:
        break;
    }
    QStringList parts;
    for (const QString &part :
         {offer.shortName, offer.ram, installNote(library.isInstalled(offer)), fit}) {
        const QString text = trimmed(part);
        if (!text.isEmpty()) {
            parts.append(text);
        }
    }
    return parts.join(u" · "_s);
}

QString TrainPickTexts::deleteAgentText(const QString &name)
{
    return u"«"_s + name
           + u"» будет стёрт с диска: адаптер, эталоны этого прогона и запись в каталоге. "
             u"Основа MLX останется."_s;
}

QString TrainPickTexts::deleteBaseText(const QString &name)
{
    return u"«"_s + name
           + u"» будет стёрта с диска. Агенты, обученные на ней, не запустятся, пока основу не "
             u"скачаете снова."_s;
}

} // namespace hv
