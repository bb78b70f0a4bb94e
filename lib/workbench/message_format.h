#pragma once

#include "workbench/type.h"

#include <QColor>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <variant>

namespace hv {

// Consecutive plain lines, joined with one space.
struct ParagraphBlock
{
    QString text;

    friend bool operator==(const ParagraphBlock &, const ParagraphBlock &) = default;
};

// A line that begins "# ", "## " or "### ".
struct HeadingBlock
{
    QString text;
    int level = 1; // 1 to 3

    friend bool operator==(const HeadingBlock &, const HeadingBlock &) = default;
};

// Consecutive quote lines, joined with line breaks.
struct QuoteBlock
{
    QString text;

    friend bool operator==(const QuoteBlock &, const QuoteBlock &) = default;
};

// Consecutive bullet lines, one item a line.
struct BulletsBlock
{
    QStringList items;

    friend bool operator==(const BulletsBlock &, const BulletsBlock &) = default;
};

// Consecutive numbered lines, one item a line; the reply's own numbers are not kept.
struct NumberedBlock
{
    QStringList items;

    friend bool operator==(const NumberedBlock &, const NumberedBlock &) = default;
};

// A fenced block or a file block of the reply protocol.
struct CodeBlock
{
    // The block's lines exactly as the reply wrote them, joined with "\n", trailing white space
    // removed; the lines that open and close the block are not part of it.
    QString code;
    QString lang;         // a lower-case language word, or empty
    QString path;         // project-relative with "/", or empty
    bool writing = false; // the text ended while the block was still open

    friend bool operator==(const CodeBlock &, const CodeBlock &) = default;
};

// A line that is exactly "---", "***" or "___".
struct DividerBlock
{
    friend bool operator==(const DividerBlock &, const DividerBlock &) = default;
};

// One block of an assistant's reply.
using ChatBlock = std::variant<ParagraphBlock,
                               HeadingBlock,
                               QuoteBlock,
                               BulletsBlock,
                               NumberedBlock,
                               CodeBlock,
                               DividerBlock>;

// One styled stretch of a formatted line. Code runs are set in Type::monoFamilies(), the others
// in the line's own families.
struct InlineRun
{
    enum class Kind { plain, code, bold, italic };

    Kind kind = Kind::plain;
    QString text;
    QColor color;
    QColor background; // invalid: no background of its own
    qreal size = 0;
    std::optional<int> weight; // none: the line's own weight
    bool italic = false;

    friend bool operator==(const InlineRun &, const InlineRun &) = default;
};

// The text of an assistant message as blocks, and one line of it as styled runs: a small,
// forgiving subset of Markdown plus the file blocks of the reply protocol. A text cut anywhere
// (a reply still streaming in) always parses: a block still open at the end is marked writing.
// Pure: parse keeps no state between calls and caches nothing, and it is linear in the text,
// since a streaming reply is parsed again on every repaint.
class MessageFormat final
{
public:
    MessageFormat() = delete;

    // A text with fewer than two line breaks and longer than this is split into lines first.
    static constexpr qsizetype flattenAbove = 160;

    // Never empty: a text that makes no block is one paragraph of the whole normalised text.
    [[nodiscard]] static QList<ChatBlock> parse(const QString &text);
    // The clean-up that parse applies first; code (blocks and inline code) stays as written.
    [[nodiscard]] static QString normalize(const QString &text);
    // The runs of one line: inline code, bold, italic and plain text in `color` and `weight`.
    [[nodiscard]] static QList<InlineRun> attributed(QStringView text,
                                                     const QColor &color,
                                                     int weight,
                                                     qreal size);
    // The style a formatted line (a paragraph, heading, quote or list item) is drawn in before
    // its runs: the reading style at `size`, in `color` (the bright text colour when invalid) and
    // `weight` (regular when 0), with the line height that suits the size.
    [[nodiscard]] static TextStyle lineStyle(qreal size, const QColor &color = {}, int weight = 0);

private:
    friend struct MessageFormatTest;

    enum class LineRole : int;
    struct LineStep;
    class LineTracker;
    struct LinePass;

    struct FenceMeta
    {
        QString lang;
        QString path;
    };

    // The four replacements that split a long one-line text into list and heading lines.
    [[nodiscard]] static QString _flatten(QStringView text);
    // The path of a file-block start line, backslashes made "/"; none when the line is no start.
    [[nodiscard]] static std::optional<QString> _halvetorStart(QStringView trimmedLine);
    [[nodiscard]] static FenceMeta _fenceMeta(QStringView header);
    [[nodiscard]] static const QRegularExpression &_pathToken();
    // A path named by the first line of a code block ("# style.css", "- app.js"), or "".
    [[nodiscard]] static QString _pathFromBody(QStringView code);
    // The level (1 to 3) and text of a heading line.
    [[nodiscard]] static std::optional<std::pair<int, QString>> _heading(QStringView trimmedLine);
    // The item of a bullet line.
    [[nodiscard]] static std::optional<QString> _bullet(QStringView trimmedLine);
    // Each line of `text` ("\n" only) with its trimmed form and what it is to the code blocks,
    // then an `end` step when a block is still open; with `clean`, a line that begins outside code
    // is first cleaned as normalize cleans prose (`owned` keeps the cleaned texts).
    template<typename Visit>
    static void _walk(QStringView text, bool clean, QStringList &owned, const Visit &visit);
    // The line pass, over a text that is normalised or, with `clean`, cleaned as it is read.
    [[nodiscard]] static QList<ChatBlock> _blocks(const QString &text, bool clean);
    // Whether the loose-file reader could find something in a text.
    [[nodiscard]] static bool _mayHoldLooseFiles(const QString &text);
};

} // namespace hv
