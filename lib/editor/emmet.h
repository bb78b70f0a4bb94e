#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace hv {

// One expansion: the markup and the offset in it where the cursor goes.
struct EmmetResult
{
    QString text;
    qsizetype cursor = 0;

    // The expansion in the code editor's snippet syntax: the text, escaped, with the final cursor
    // "$0" at `cursor`.
    [[nodiscard]] QString snippet() const;

    friend bool operator==(const EmmetResult &, const EmmetResult &) = default;
};

// An abbreviation as taken from a line: its text and the 0-based offset in the line where it
// begins.
struct EmmetAbbreviation
{
    QString abbreviation;
    qsizetype start = 0;

    friend bool operator==(const EmmetAbbreviation &, const EmmetAbbreviation &) = default;
};

struct EmmetHit
{
    QString abbreviation;
    qsizetype start = 0;
    EmmetResult result;
};

// Expands Emmet-style abbreviations into markup: ul>li*3 into a list of three items, div.card#main
// into a div with a class and an id, "!" into a whole page. Stateless.
class Emmet final
{
public:
    Emmet() = delete;

    // Bounds that keep a hostile abbreviation from hanging or exhausting the editor: an
    // abbreviation past any of them does not expand at all.
    static constexpr int maxRepeatCount = 1000;
    static constexpr int maxNestingDepth = 32;
    static constexpr qsizetype maxNodeCount = 10'000;
    static constexpr qsizetype maxExpansionLength = 100'000;

    // The expansion of the abbreviation that ends at the 0-based `column` of `line`, in a document
    // of the code editor's `language`; nothing when the language takes no abbreviations, nothing
    // before the cursor looks like one, or it does not expand.
    [[nodiscard]] static std::optional<EmmetHit> hit(QStringView line,
                                                     qsizetype column,
                                                     QStringView language);

    // The run of abbreviation characters that ends at `column` (clamped to the line); never holds
    // a space.
    [[nodiscard]] static std::optional<EmmetAbbreviation> takeAbbreviation(QStringView line,
                                                                           qsizetype column);

    // The expansion of a whole abbreviation; nothing on a syntax error or past the bounds.
    [[nodiscard]] static std::optional<EmmetResult> expand(QStringView abbreviation);

private:
    [[nodiscard]] static bool _looksLikeAbbreviation(QStringView abbreviation, QStringView language);
    [[nodiscard]] static EmmetResult _doctype();

    friend struct EmmetTest;
};

} // namespace hv
