#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace hv {

// A tab stop: the range [start, end) of a snippet's text; an empty range is the final cursor.
struct SnippetStop
{
    qsizetype start = 0;
    qsizetype end = 0;

    friend bool operator==(const SnippetStop &, const SnippetStop &) = default;
};

// One snippet of the editor's own table.
//
// Template syntax (live): "#name#" is a placeholder whose name stays in the text as a tab stop;
// "#END#" and "##" mark the final cursor and leave nothing. Body syntax (snippet): "|" marks the
// final cursor, everything else is plain text.
struct CompletionItem
{
    QString label;
    QString text;
    qsizetype cursor = 0;
    std::optional<QString> detail;
    QList<SnippetStop> stops;

    [[nodiscard]] static CompletionItem live(QString label,
                                             QStringView templateText,
                                             std::optional<QString> detail);
    [[nodiscard]] static CompletionItem snippet(QString label,
                                                QStringView body,
                                                std::optional<QString> detail = std::nullopt);

    // The snippet in the code editor's snippet syntax: placeholders as ${n:name}, the final cursor
    // as $0, and "$", "}" and "\" of the text escaped.
    [[nodiscard]] QString asMonacoSnippet() const;
};

// What the code editor asks for at a keystroke: the document's language id, the 1-based cursor
// line and column, and the cursor line's text when the editor sent it.
struct CompletionRequest
{
    QString language;
    int lineNumber = 1;
    int column = 1;
    std::optional<QString> lineText;
};

// 1-based, as the code editor counts.
struct EditorRange
{
    int startLineNumber = 1;
    int startColumn = 1;
    int endLineNumber = 1;
    int endColumn = 1;

    friend bool operator==(const EditorRange &, const EditorRange &) = default;
};

// One entry of the editor's suggestion list, in the editor's terms. Every suggestion is a snippet
// and its insert text is inserted as one.
struct CompletionSuggestion
{
    QString label;
    QString insertText;
    QString kind = QStringLiteral("Snippet");
    QString detail;
    std::optional<QString> documentation;
    std::optional<QString> sortText;
    EditorRange range;
    QString insertTextRules = QStringLiteral("InsertAsSnippet");
};

struct CompletionList
{
    QList<CompletionSuggestion> suggestions;
    bool incomplete = false;
};

class CompletionEngine final
{
public:
    CompletionEngine() = delete;

    // The snippets for an editor language id or a file extension, in table order.
    [[nodiscard]] static QList<CompletionItem> snippetsFor(QStringView language);

    // The snippet whose label is exactly `word`; nothing for an empty word.
    [[nodiscard]] static std::optional<CompletionItem> snippetNamed(QStringView language,
                                                                    QStringView word);

    // The suggestion list at a keystroke: the abbreviation expansion before the cursor first, when
    // there is one, then the snippets whose label starts with the word before the cursor.
    [[nodiscard]] static CompletionList suggest(const CompletionRequest &request);

private:
    [[nodiscard]] static QString _normalize(QStringView language);
    [[nodiscard]] static const QList<std::pair<QString, QList<CompletionItem>>> &_snippets();

    friend struct CompletionEngineTest;
};

// The run of ASCII letters, digits and "_" that ends at the 0-based `column` of `line` (clamped to
// the line).
[[nodiscard]] QString wordBefore(QStringView line, qsizetype column);

} // namespace hv
