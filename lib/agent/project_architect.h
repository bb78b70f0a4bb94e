#pragma once

#include "agent/planner_brief.h"
#include "base/model_offer.h"
#include "core/json.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace hv {

class Workspace;

// The second opinion on the file plan of a new product: a small local model (the architect)
// proposes a JSON plan, which is read leniently and merged with the rule plan so that the result
// keeps what the build needs: no secret files, no invented wrapper folder, every requested page,
// the rule plan's stylesheets and scripts, at most maxSteps files.
class ProjectArchitect final
{
public:
    ProjectArchitect() = delete;

    using StatusCallback = std::function<void(const QString &text)>;

    static constexpr int contextSize = 4096;
    static constexpr int replyTokens = 2048;
    static constexpr int retryReplyTokens = 2560;
    static constexpr double temperature = 0.2;
    static constexpr double retryTemperature = 0.15;
    static constexpr qsizetype maxSteps = 24;
    static constexpr qsizetype maxListedPaths = 40;

    // Whether an offer is the architect model, which the library never lists, selects or deletes.
    [[nodiscard]] static bool isOffer(const ModelOffer &offer);
    // Whether this machine can run the architect's MLX build: Apple silicon under macOS.
    [[nodiscard]] static bool hostRunsMlx();
    // The architect offer to use: the MLX build where the host runs MLX, else the GGUF build, so
    // that a planned build never waits for a model this machine cannot load.
    [[nodiscard]] static std::optional<ModelOffer> offerOf(const QList<ModelOffer> &offers,
                                                           bool runsMlx = hostRunsMlx());
    // A new product whose plan writes files.
    [[nodiscard]] static bool needed(const PlannerBrief &brief);
    // A size in decimal gigabytes with one decimal, as the texts about the architect's download
    // give it.
    [[nodiscard]] static QString gigabytes(qint64 bytes);
    // The dialog's line that asks for `offer`, the architect, to be downloaded first.
    [[nodiscard]] static QString downloadRequest(const ModelOffer &offer);

    // Asks the architect at `modelPath` for a plan and merges it with `brief`, the rule plan; a
    // second call follows once when the merged plan lacks requested pages. Failures of the model
    // call (LlmException, LlmCancelled) pass out. The workspace must outlive the call.
    static QCoro::Task<PlannerBrief> plan(QString modelPath,
                                          StatusCallback onStatus,
                                          QString request,
                                          PlannerBrief brief,
                                          const Workspace &workspace);

    // The architect's brief from its reply, or nothing when the reply holds no plan with a file.
    [[nodiscard]] static std::optional<PlannerBrief> fromRaw(const QString &reply,
                                                             const PlannerBrief &ruleBrief);
    // The candidate's steps without wrapper folder and secrets, topped up from the rule plan,
    // only files, at most maxSteps; the rule brief itself when no file remains.
    [[nodiscard]] static PlannerBrief enforce(const PlannerBrief &candidate,
                                              const PlannerBrief &ruleBrief);

private:
    friend struct ProjectArchitectTest;

    // The first object of the reply (reasoning blocks removed) whose "steps" is a list.
    [[nodiscard]] static std::optional<Json> _planJson(const QString &reply);
    [[nodiscard]] static QString _system(const PlannerBrief &ruleBrief);
    [[nodiscard]] static QString _user(const QString &request,
                                       const PlannerBrief &ruleBrief,
                                       const Workspace &workspace);
    [[nodiscard]] static bool _isSecret(const QString &path);
};

} // namespace hv
