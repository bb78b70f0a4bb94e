/*
 * Lists the agents on disk, resolves the studio's name to one of them, loads an agent into the
 * studio and deletes one. Library offers and training folders are gathered afresh for a listing
 * and merged by cleaned folder path, the same form that the name lookup and the deletion use.
 * Selecting an agent leaves base, cue, layout and examples as they were where the agent says
 * nothing about them. Saving and deleting suspend, and the studio may be destroyed meanwhile, so a
 * guarded pointer is tested before members are used again.
 */
#include "base/app_paths.h"
#include "core/clock.h"
#include "core/paths.h"
#include "core/text.h"
#include "library/model_library.h"
#include "training/agent_folder.h"
#include "training/train_studio.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The form in which folders are compared: " /t/a/ " and "/t/x/../a" both become "/t/a". This works
// on text alone and resolves no links; an empty path stays empty.
QString _normalDir(const QString &dir)
{
    return QDir::cleanPath(trimmed(dir));
}

bool _adapterIn(const QString &dir)
{
    return QFileInfo(AgentFolder{dir}.adapterFile()).isFile();
}

// The agent of an agent folder: its name, base and adapter from meta.json where it says them.
TrainAgent _folderAgent(const QString &dir, const QString &folderName)
{
    TrainAgent agent;
    // Defaults for a folder without a readable meta.json, so an agent with only an adapter still
    // gets a name.
    agent.name = folderName;
    agent.dir = dir;
    agent.hasAdapter = _adapterIn(dir);
    const std::optional<Json> meta = readAgentJson(AgentFolder{dir}.metaFile());
    if (!meta) {
        return agent;
    }
    try {
        const std::optional<QString> name = json::textOrNull(*meta, "name");
        if (name && !isBlank(*name)) {
            agent.name = *name;
        }
        agent.baseId = json::textOrNull(*meta, "baseId");
        agent.baseName = json::textOrNull(*meta, "baseName");
    } catch (const json::TypeError &) {
        // The base id and name are dropped together, even when only the second was faulty, so no
        // half-read base survives. A name taken before the fault stays.
        agent.baseId.reset();
        agent.baseName.reset();
    }
    return agent;
}

} // namespace

QList<TrainAgent> TrainStudio::agentsOnDisk(const ModelLibrary &library)
{
    QList<TrainAgent> found;
    // Offers are gathered before folders; the merge below keeps the earlier entry on a tie, which
    // is how an offer stays ahead of its own bare folder.
    for (const ModelOffer &offer : library.imported()) {
        if (!offer.adapterPath || isBlank(*offer.adapterPath)) {
            continue;
        }
        // The offer names the adapter folder, and the agent is its parent: "/t/a/adapters/" gives
        // the agent folder "/t/a". Cleaning first removes the trailing slash.
        const QString adapters = QDir::cleanPath(trimmed(*offer.adapterPath));
        TrainAgent agent;
        agent.name = offer.name;
        agent.dir = parentPath(adapters);
        agent.baseName = offer.blurb;
        agent.hasAdapter = QFileInfo(adapters + u"/adapters.safetensors"_s).isFile();
        agent.offer = offer;
        found.append(agent);
    }
    const QDir training(AppPaths::training());
    if (training.exists()) {
        const QFileInfoList folders = training.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot
                                                                 | QDir::Hidden,
                                                             QDir::Name);
        for (const QFileInfo &folder : folders) {
            if (folder.fileName().startsWith(u'_')) {
                continue;
            }
            const QString dir = folder.absoluteFilePath();
            // Either an adapter or a meta.json makes a folder an agent, so one that was prepared
            // but never finished training is listed too.
            if (!_adapterIn(dir) && !QFileInfo(AgentFolder{dir}.metaFile()).isFile()) {
                continue;
            }
            found.append(_folderAgent(dir, folder.fileName()));
        }
    }

    // Maps a cleaned folder path to its position in the table, so each folder yields one entry.
    QHash<QString, qsizetype> slotOf;
    QList<TrainAgent> table;
    for (TrainAgent &agent : found) {
        const QString key = _normalDir(agent.dir);
        const auto it = slotOf.constFind(key);
        if (it == slotOf.cend()) {
            slotOf.insert(key, table.size());
            table.append(std::move(agent));
            continue;
        }
        const TrainAgent &there = table.at(*it);
        // A later entry takes the slot only when it brings an adapter or an offer that the kept
        // one lacks; it replaces the whole entry, and fields are not combined.
        if ((agent.hasAdapter && !there.hasAdapter) || (agent.offer && !there.offer)) {
            table[*it] = std::move(agent);
        }
    }
    std::stable_sort(table.begin(), table.end(), [](const TrainAgent &a, const TrainAgent &b) {
        return a.name.toLower() < b.name.toLower();
    });
    return table;
}

std::optional<TrainAgent> TrainStudio::currentAgent(const ModelLibrary &library) const
{
    // A blank name matches nothing, so the disk scan is spared.
    if (trimmed(_name).isEmpty()) {
        return std::nullopt;
    }
    return currentAgentIn(agentsOnDisk(library));
}

std::optional<TrainAgent> TrainStudio::currentAgentIn(const QList<TrainAgent> &agents) const
{
    const QString name = trimmed(_name);
    if (name.isEmpty()) {
        return std::nullopt;
    }
    // Names are tried over the whole list before folders, so an exact match further down beats a
    // folder match higher up. The comparison is case-sensitive.
    for (const TrainAgent &agent : agents) {
        if (agent.name == name) {
            return agent;
        }
    }
    // Catches an agent whose meta.json or offer carries another name than the one typed, as long
    // as the typed name leads to the same folder.
    const QString folder = _normalDir(AgentFolder::forName(name).root);
    for (const TrainAgent &agent : agents) {
        if (_normalDir(agent.dir) == folder) {
            return agent;
        }
    }
    return std::nullopt;
}

void TrainStudio::_loadLayoutFile(const QString &dir)
{
    const std::optional<EtalonLayout> tree = agentLayoutOf(
        readAgentJson(AgentFolder{dir}.treeFile()));
    if (tree && !tree->isEmpty()) {
        _layout = *tree;
    }
}

QCoro::Task<void> TrainStudio::selectAgent(TrainAgent agent)
{
    _name = agent.name;
    // An agent found through its offer carries no base id; the base chosen before then stays.
    if (agent.baseId && !isBlank(*agent.baseId)) {
        _baseId = agent.baseId;
    }
    const AgentFolder folder{agent.dir};
    // Cue, source and layout are read in this order, and a value of the wrong type ends the
    // reading there, leaving the later ones untouched.
    if (const std::optional<Json> meta = readAgentJson(folder.metaFile())) {
        try {
            const QString cue = trimmed(json::textOrNull(*meta, "cue").value_or(QString()));
            if (!cue.isEmpty()) {
                _userDraft = cue;
            }
            const QString source = trimmed(
                json::textOrNull(*meta, "sourceRoot").value_or(QString()));
            if (!source.isEmpty()) {
                rememberAssets(source);
            }
            const EtalonLayout layout = EtalonLayout::fromJson(*meta);
            if (!layout.isEmpty()) {
                _layout = layout;
            }
        } catch (const json::TypeError &) {
            // What was read before the fault stays; meta.json is the agent's, not the user's.
        }
    }
    // Missing or unreadable training data gives an empty list, and then the studio's present
    // examples are kept.
    QList<TrainExample> read = readChatJsonl(folder.data() + u"/train.jsonl"_s);
    if (!read.isEmpty()) {
        // One time stamp serves the whole batch and the index keeps the ids apart: stem 1700 gives
        // "1700-0", "1700-1" and so on.
        const QString stem = QString::number(uniqueMicros());
        for (qsizetype i = 0; i < read.size(); ++i) {
            read[i].id = stem + u'-' + QString::number(i);
        }
        _examples = std::move(read);
    }
    // Runs after meta.json so that a non-empty tree.json overrides the layout found there.
    _loadLayoutFile(agent.dir);
    _error.reset();
    _status = agent.hasAdapter
                  ? u"Агент «"_s + agent.name + u"» — следующий прогон продолжит адаптер."_s
                  : u"Агент «"_s + agent.name + u"»."_s;
    QPointer<TrainStudio> self(this);
    co_await persist();
    if (self) {
        Q_EMIT changed();
    }
}

QCoro::Task<void> TrainStudio::selectNewAgent()
{
    // Only the name goes; base, examples, layout and assets remain as the preparation of the next
    // agent.
    _name.clear();
    _error.reset();
    _status = u"Новый агент. Дайте имя и прогоните LoRA."_s;
    QPointer<TrainStudio> self(this);
    co_await persist();
    if (self) {
        Q_EMIT changed();
    }
}

bool TrainStudio::isDeletableAgentDir(const QString &dir)
{
    const QString target = _normalDir(dir);
    // "." is refused because it would mean the current folder; a leading "_" marks entries of the
    // training folder that are not agents.
    if (target.isEmpty() || target == u"."_s || lastSegment(target).startsWith(u'_')) {
        return false;
    }
    const QString training = _normalDir(AppPaths::training());
    // Only a direct child passes: with the training folder "/t", "/t/a" is accepted while "/t/a/b"
    // and "/t" itself are not.
    if (!samePath(parentPath(target), training)) {
        return false;
    }
    const QFileInfo info(target);
    // isDir() follows links and would accept a link to a folder, hence the separate link test.
    return !info.isSymLink() && info.isDir();
}

QCoro::Task<void> TrainStudio::deleteAgent(ModelLibrary &library, TrainAgent agent)
{
    if (_busy) {
        co_return;
    }
    const QString quoted = u"«"_s + agent.name + u"»"_s;
    // A catalogue record whose folder is gone takes nothing from the disk with it, wherever it
    // pointed: the record goes.
    const QString named = _normalDir(agent.dir);
    const QFileInfo there(named);
    // exists() is also false for a link whose target is gone, so the link test keeps a dangling
    // link from counting as a vanished folder.
    const bool staleRecord = agent.offer && !named.isEmpty() && named != u"."_s && !there.exists()
                             && !there.isSymLink();
    if (!staleRecord && !isDeletableAgentDir(agent.dir)) {
        _status.reset();
        _error = u"Агента "_s + quoted
                 + u" нельзя удалить: его папка лежит не в папке обучения HALVETOR."_s;
        Q_EMIT changed();
        co_return;
    }
    const QString dir = _normalDir(agent.dir);
    QPointer<TrainStudio> self(this);
    // The library may go away during the deletion, and its error text is read afterwards.
    QPointer<ModelLibrary> owner(&library);
    co_await library.deleteTrainedFolder(dir, agent.offer);
    if (!self) {
        co_return;
    }
    // The outcome is judged from the disk; a link left behind counts as a failure even when it
    // leads nowhere.
    const bool left = QFileInfo(dir).exists() || QFileInfo(dir).isSymLink();
    if (left) {
        std::optional<QString> line;
        if (owner && agent.offer) {
            line = owner->errors().value(agent.offer->id);
        }
        _status.reset();
        _error = line && !line->isEmpty()
                     ? *line
                     : u"Не удалось удалить агента "_s + quoted + u" с диска."_s;
        Q_EMIT changed();
        co_return;
    }
    // Otherwise the studio would go on naming the deleted agent, and that name would be written
    // into the draft below.
    if (trimmed(_name) == agent.name) {
        _name.clear();
    }
    _status = u"Агент "_s + quoted + u" удалён с диска."_s;
    _error.reset();
    // Raised before the signal, so that a listener comparing the count already sees the new value.
    ++_agentRemovals;
    // Whoever lists the agents sees this one gone now, not once the draft is on disk.
    Q_EMIT changed();
    // No member is touched after this wait, so the studio needs no further check.
    co_await persist();
}

} // namespace hv
