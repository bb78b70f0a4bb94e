#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace hv {

// The kind of work a request asks for. Code compares modes by their order: keep it.
enum class PlannerMode { ask, edit, create, extend };

// "PlannerMode." followed by the value's name.
[[nodiscard]] QString plannerModeName(PlannerMode mode);

// One step of a file plan.
struct PlannerStep
{
    QString kind;  // "mkdir" or "write"
    QString path;  // project-relative, "/" separators, no leading "/"
    QString brief; // one line on the file's content for the writer model; empty for "mkdir"

    [[nodiscard]] bool isFolder() const { return kind == QLatin1StringView("mkdir"); }

    friend bool operator==(const PlannerStep &, const PlannerStep &) = default;
};

// The planner's verdict on one request. Treated as immutable: whoever needs another verdict
// builds a new brief.
struct PlannerBrief
{
    QString query;
    PlannerMode mode = PlannerMode::ask;
    QString stack;
    QString architecture;
    QList<PlannerStep> steps;
    std::optional<int> requestedPages; // 1 to 12
    QStringList forbidden = forbiddenTexts();

    // The three things no plan may touch, in this order: the application's own folders as this
    // run has them (data root and installed folders), the secret files, climbing paths and an
    // invented wrapper folder.
    [[nodiscard]] static QStringList forbiddenTexts();

    [[nodiscard]] QStringList writePaths() const;
    [[nodiscard]] bool writes() const;
    [[nodiscard]] QStringList pagePaths() const;
    [[nodiscard]] bool isSite() const;
    [[nodiscard]] std::optional<QString> firstWritePath() const;
    [[nodiscard]] QString stackLabel() const;
    // The shared menu of a multi-page site, or "".
    [[nodiscard]] QString menuBlock() const;
    // The plan block appended to the writer model's system prompt; "" for a question.
    [[nodiscard]] QString toSystemBlock() const;
};

} // namespace hv
