#pragma once

#include "agent/planner_brief.h"
#include "agent/project_read.h"
#include "core/clock.h"
#include "project/file_mutation.h"
#include "runtime/local_llm.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace hv {

class Workspace;

// The outcome of one planned build.
struct ProjectBuildResult
{
    // Folders first, then the files in the order they were written.
    QList<FileMutation> mutations;
    // One paragraph for the dialog.
    QString comment;
    // The user stopped the build; `mutations` hold what was finished until then.
    bool stopped = false;
};

// Writes a planned project one file per model call, in write order: every answer is checked,
// asked for once more when it is cut off, empty or a copied stock template, and turned into a
// change. Later files see the palette, menu and page titles of the files written before them.
// Nothing is written to disk: the changes wait for the user's approval.
class ProjectBuild final
{
public:
    ProjectBuild() = delete;

    using DraftCallback = std::function<void(const QString &path, const QString &text)>;

    // The dialog is rewritten at most this often while a file streams…
    static constexpr std::chrono::milliseconds dialogInterval{40};
    // …except while the streamed text is at most this long.
    static constexpr qsizetype shortDraftChars = 60;
    static constexpr qsizetype maxDigestChars = 2200;
    // The current text of an existing file shown to the model, with and without related files.
    static constexpr qsizetype currentTextWithPack = 5000;
    static constexpr qsizetype currentTextAlone = 8000;

    // Whether the brief writes and names at least one file to write.
    [[nodiscard]] static bool usesPipeline(const PlannerBrief &brief);

    // Runs the build. `onDialog` gets the whole dialog text of the run each time it changes,
    // `onDraft` a file's text while it streams and once accepted, `onStatus` a short progress
    // line. A stop by the user, during a model call or between two files, ends the run with a
    // stopped result that keeps the files finished so far. `workspace` must outlive the run;
    // `clock` times the dialog throttle (the steady clock when empty).
    static QCoro::Task<ProjectBuildResult> run(PlannerBrief brief,
                                               QStringList images,
                                               QString modelPath,
                                               TextCallback onDialog,
                                               DraftCallback onDraft,
                                               TextCallback onStatus,
                                               double temperature,
                                               QString request,
                                               bool siteMode,
                                               std::optional<QString> referenceText,
                                               const Workspace &workspace,
                                               MillisClock clock = {});

    // The mutations whose path is planned or a parent folder of a planned path, lies inside the
    // project and is not protected; order kept.
    [[nodiscard]] static QList<FileMutation> constrainToPlan(const QList<FileMutation> &mutations,
                                                             const QStringList &plannedPaths,
                                                             const Workspace &workspace);
    // A create or update of `path` with the answer's text, or nothing when the text does not
    // pass the checks, equals the file on disk, or the path is not writable.
    [[nodiscard]] static std::optional<FileMutation> mutationFor(const QString &path,
                                                                 const QString &body,
                                                                 const Workspace &workspace);

    // Whether the answer can stand as the file; `strict` asks complete pages and full sheets.
    [[nodiscard]] static bool isPlausible(const QString &path, const QString &text, bool strict);
    // Whether the text is, or copies, a well-known free site template.
    [[nodiscard]] static bool looksLikeStockTemplate(const QString &text);

    // The file's text in a model reply: the fenced file that names it, else the whole reply
    // stripped to the file.
    [[nodiscard]] static QString bodyFromRaw(const QString &reply,
                                             const QString &path,
                                             const Workspace &workspace);
    // The reply without a wrapping fence, and a page cut to start at its document.
    [[nodiscard]] static QString stripToBody(const QString &reply, const QString &path);

    // What the files written so far settle for `path`: the palette, the menu and the pages' titles;
    // "" when nothing is settled yet. `written` wins over the disk.
    [[nodiscard]] static QString syncDigest(const QStringList &planPaths,
                                            const QString &path,
                                            const Workspace &workspace,
                                            const ProjectRead::Written &written);

    // The dialog text with the streaming file below it in an open fence.
    [[nodiscard]] static QString liveChat(const QString &dialogText,
                                          const QString &path,
                                          const QString &text);
    // The fence language of a path.
    [[nodiscard]] static QString fenceLang(const QString &path);

private:
    friend struct ProjectBuildTest;

    // What every model call of a run shares.
    struct Caller
    {
        QString modelPath;
        QStringList images;
        TextCallback onDialog;
        DraftCallback onDraft;
        MillisClock clock;
        // The run's dialog buffer, read while a file streams; owned by the run.
        const QString *dialog = nullptr;
    };

    // Which streamed chunks of one call rewrite the dialog: the first one, every one of at most
    // shortDraftChars, and otherwise one per dialogInterval.
    class DialogThrottle final
    {
    public:
        explicit DialogThrottle(MillisClock clock);
        [[nodiscard]] bool admit(qsizetype textLength);

    private:
        MillisClock _clock;
        std::optional<std::chrono::milliseconds> _last;
    };

    // The prompt texts of one file.
    struct Prompt
    {
        QString system;
        QString user;
    };

    [[nodiscard]] static bool _needsRetry(const QString &path, const QString &body, bool siteMode);

    // One model call for `path`, streamed into the draft and the dialog.
    static QCoro::Task<QString> _generate(
        Caller caller, QString path, QString system, QString user, int predict, double temperature);
    // One file to ask for and what its prompt is built from.
    struct FileJob
    {
        PlannerBrief brief;
        QStringList planPaths;
        QString request;
        // What the files written so far settle for this one.
        QString sheet;
        bool siteMode = false;
        double temperature = 0.3;
        PlannerStep step;
        std::optional<QString> referenceText;
        ProjectRead::Written written;
        // Asked once more after `previous`, a reply that was cut off, empty or a stock template.
        bool retry = false;
        QString previous;
    };

    // Asks for one file and gives its body. `workspace` is the run's.
    static QCoro::Task<QString> _writeOne(FileJob job, Caller caller, const Workspace &workspace);
    [[nodiscard]] static Prompt _promptFor(const FileJob &job, const Workspace &workspace);
    [[nodiscard]] static QString _systemFor(const PlannerBrief &brief,
                                            bool isCss,
                                            bool isPage,
                                            const QString &path,
                                            bool retry,
                                            bool siteMode);
    [[nodiscard]] static int _predictFor(const QString &path, bool retry);
    [[nodiscard]] static double _temperatureFor(const QString &path,
                                                bool siteMode,
                                                double runTemperature);
    [[nodiscard]] static QString _comment(const PlannerBrief &brief,
                                          const QList<FileMutation> &mutations,
                                          const QStringList &failed,
                                          bool stopped = false);

    // The inner text of the first `tag` element, tags stripped; "" when empty.
    [[nodiscard]] static QString _tagText(const QString &html, const QString &tag);
    // Tags become blanks, white-space runs one blank, trimmed.
    [[nodiscard]] static QString _stripTags(const QString &html);
    // The links of a menu as "label → address", else the element itself in short.
    [[nodiscard]] static QString _compressNav(const QString &element);
    [[nodiscard]] static QString _clip(const QString &text, qsizetype limit);
    // The first :root block on one line, or "" when it is too short to hold a palette.
    [[nodiscard]] static QString _rootBlock(const QString &css);
};

} // namespace hv
