#pragma once

#include "base/json.h"
#include "base/model_offer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace hv {

class CredentialStore;

// The editor state that lets a project reopen with its tabs and split layout.
struct EditorSession
{
    QStringList tabs;
    std::optional<QString> active;
    QString center = QStringLiteral("dialog");
    std::optional<Json> splits; // the split-layout object, kept raw

    [[nodiscard]] static EditorSession fromJson(const Json &object);
    [[nodiscard]] Json toJson() const;
};

// The user's persisted settings (settings.json under the data root). One object per run, shared
// by reference; whoever changes a field calls save() at once.
class AppSettings final
{
public:
    AppSettings();
    ~AppSettings();
    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

    std::optional<QString> selectedId;
    std::optional<QString> projectRoot;
    QStringList recents;
    QList<ModelOffer> imported;
    bool projectsOpen = true;
    bool modelsOpen = true;
    QString theme = QStringLiteral("dark");
    QString inferenceMode = QStringLiteral("local");
    QString remoteUrl;
    QString remoteApiKey; // kept in the credential store, never in the file
    QString remoteModel;
    QString modelsDir;
    // Keyed by project root path; insertion order kept.
    std::vector<std::pair<QString, std::unique_ptr<EditorSession>>> sessions;

    // The session stored under exactly that path, created with defaults when missing.
    [[nodiscard]] EditorSession &sessionFor(const QString &projectPath);
};

} // namespace hv
