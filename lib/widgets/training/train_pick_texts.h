#pragma once

#include <QString>

#include <optional>

namespace hv {

class ModelLibrary;
struct ModelOffer;
struct TrainAgent;
class TrainStudio;

// The texts of the agent and base rows and of the picker rows.
struct TrainPickTexts
{
    // The current agent's name, else the studio's trimmed name, else "Новый агент".
    [[nodiscard]] static QString agentRow(const TrainStudio &studio,
                                          const std::optional<TrainAgent> &current);
    // The agent's base name and whether its adapter is on disk, joined by " · ".
    [[nodiscard]] static QString agentDetail(const TrainAgent &agent);
    // Short name, memory, install note and fit word, the non-blank ones joined by " · ".
    [[nodiscard]] static QString baseDetail(const ModelLibrary &library, const ModelOffer &offer);
    [[nodiscard]] static QString installNote(bool installed);
    [[nodiscard]] static QString deleteAgentText(const QString &name);
    [[nodiscard]] static QString deleteBaseText(const QString &name);
};

} // namespace hv
