#pragma once

#include "agent/agent_call.h"
#include "project/file_mutation.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace hv {

class Workspace;

// The texts that the changes of one agent run have given their files so far; the tools read
// them before the disk. Paths are project-relative, normalised.
class PendingTexts final
{
public:
    void set(const QString &path, const QString &text);
    [[nodiscard]] std::optional<QString> text(const QString &path) const;
    // In the order each path was first prepared.
    [[nodiscard]] const QStringList &paths() const { return _paths; }

private:
    QStringList _paths;
    QHash<QString, QString> _texts;
};

// What one tool answers: the text for the model's journal, the step line for the user ("" for
// none), the prepared change, and whether the run ends with `text` as its comment.
struct ToolResult
{
    QString text;
    QString status;
    std::optional<FileMutation> mutation;
    bool done = false;
};

// The tools of the agent loop: tree, read, search, patch, write, mkdir, ask and done. They read
// the project through the workspace only (so a symbolic link out of the project is never
// followed), never show or change a secret file, and never write: a change comes back as a
// mutation for the user's approval. Every refusal is an ordinary result whose text tells the
// model what to do instead.
class AgentTools final
{
public:
    AgentTools() = delete;

    static constexpr qsizetype maxReadChars = 4000;
    static constexpr qsizetype maxSearchHits = 12;
    static constexpr qsizetype maxHintChars = 120;
    // A search shorter than this (trimmed) is only matched exactly.
    static constexpr qsizetype minFuzzyChars = 6;

    // Runs the call's tool. `writing` is false in question mode, where every change is refused.
    [[nodiscard]] static ToolResult exec(bool writing,
                                         const AgentCall &call,
                                         const PendingTexts &pending,
                                         const Workspace &workspace);
    // `text` with the first occurrence of `search` replaced: exactly, else with both trimmed,
    // else with white space between words (and around punctuation) allowed to differ. Nothing
    // when the search is not found or the result is the text unchanged.
    [[nodiscard]] static std::optional<QString> applyPatch(const QString &text,
                                                           const QString &search,
                                                           const QString &replace);
    // At most `limit` UTF-16 units of `text`, followed by "\n… обрезано" when it was longer.
    [[nodiscard]] static QString clip(const QString &text, qsizetype limit);

private:
    friend struct AgentToolsTest;

    // Empty, secret, or not resolving inside the project (for writing: or protected).
    [[nodiscard]] static bool _blocked(const Workspace &workspace,
                                       const QString &path,
                                       bool writable);
    // The answer to a call whose path is missing, refused or blocked; nothing when it may be used.
    [[nodiscard]] static std::optional<ToolResult> _refusePath(const AgentCall &call,
                                                               const QString &path,
                                                               const Workspace &workspace,
                                                               bool writable,
                                                               const QString &refused);
    [[nodiscard]] static std::optional<QString> _current(const QString &path,
                                                         const PendingTexts &pending,
                                                         const Workspace &workspace);
    [[nodiscard]] static ToolResult _tree(const Workspace &workspace);
    [[nodiscard]] static ToolResult _read(const AgentCall &call,
                                          const PendingTexts &pending,
                                          const Workspace &workspace);
    [[nodiscard]] static ToolResult _search(const AgentCall &call,
                                            const PendingTexts &pending,
                                            const Workspace &workspace);
    [[nodiscard]] static ToolResult _patch(const AgentCall &call,
                                           const PendingTexts &pending,
                                           const Workspace &workspace);
    [[nodiscard]] static ToolResult _write(const AgentCall &call,
                                           const PendingTexts &pending,
                                           const Workspace &workspace);
    [[nodiscard]] static ToolResult _folder(const AgentCall &call, const Workspace &workspace);

    // Start and length of the first span that matches the trimmed search with white space
    // allowed to differ, within the length limits.
    [[nodiscard]] static std::optional<std::pair<qsizetype, qsizetype>> _fuzzySpan(
        const QString &text, const QString &search);
    // The line of `text` that shares most words with `search`, clipped; nothing when none does.
    [[nodiscard]] static std::optional<QString> _nearestHint(const QString &text,
                                                             const QString &search);
    // The whole line that holds `position`, trimmed.
    [[nodiscard]] static QString _lineText(const QString &text, qsizetype position);
};

} // namespace hv
