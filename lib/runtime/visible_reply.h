#pragma once

#include <QString>
#include <QStringView>

namespace hv {

// What the user sees of a streamed reply while it grows: thinking blocks and end-of-turn tokens
// hidden, as ChatSse::visible would show the whole raw text. Each delta costs about its own
// length: the settled front is never looked at again, only the tail that a later delta can still
// change (a '<' that may start a tag, an open thinking block, blanks after a closed one).
class VisibleReply final
{
public:
    enum class Change {
        none,  // nothing the user sees changed
        blank, // the visible text is blank (the model is still thinking)
        grew,  // the visible text is not blank and differs from the one last reported as grew
    };

    Change append(QStringView delta);

    [[nodiscard]] const QString &raw() const { return _raw; }
    // The visible text now: the settled front and the tail as it reads so far.
    [[nodiscard]] QString visible() const;
    // Whether a non-blank visible text was ever reported.
    [[nodiscard]] bool seen() const { return _seen; }

private:
    enum class Mode {
        text,     // plain text; a '<' at `_at` may still become a tag
        blanks,   // blanks after a closed thinking block are dropped
        thinking, // inside a thinking block opened at `_at`, its end searched from `_from`; one
                  // that never closes hides everything after its opening
    };

    void _scan();
    [[nodiscard]] QStringView _tail() const;

    QString _raw;
    QString _shown; // visible text of the settled front
    qsizetype _at = 0;
    qsizetype _from = 0;
    Mode _mode = Mode::text;
    bool _shownBlank = true;
    bool _seen = false;
    qsizetype _reportedFront = -1; // size of `_shown` when a visible text was last reported
    QString _reportedTail;
};

} // namespace hv
