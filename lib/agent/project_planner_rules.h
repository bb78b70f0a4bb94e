#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <utility>

namespace hv {

// One spelling of a language name that the stack rules and the writer model should see one way.
struct SpellingRule
{
    QRegularExpression pattern; // letter case ignored
    QString text;
};

// A language the request names: any of `words` contained or any of `matches` matching, or the
// `also` test, and none of `unless` contained. Runs on the lower-cased request.
struct NamedStackRule
{
    QString stack;
    QStringList words;
    QList<QRegularExpression> matches;
    QStringList unless;
    bool (*also)(const QString &t) = nullptr;

    [[nodiscard]] bool holds(const QString &t) const;
};

// A stack shown by the project's files. `has` tests a file name (the whole path or its last
// segments), `ext` a path ending. A row holds when either test holds, or both when `both`.
struct PathStackRule
{
    QString stack;
    QStringList has;
    QStringList ext;
    bool both = false;
};

// Number words that name a page count.
struct PageCountPhrase
{
    QStringList phrases;
    int count;
};

// The ordered rule tables of the planner's detection. In every table the first row that holds
// decides, so the order of the rows is part of the rules.
class ProjectPlannerRules final
{
public:
    ProjectPlannerRules() = delete;

    [[nodiscard]] static const QList<SpellingRule> &spellings();
    [[nodiscard]] static const QList<NamedStackRule> &namedStacks();
    [[nodiscard]] static const QList<PathStackRule> &pathStacks();
    // The stack of a server product by its words; PHP when no row holds.
    [[nodiscard]] static const QList<std::pair<QStringList, QString>> &serverStacks();
    // Patterns whose first group is a page count, tried in this order.
    [[nodiscard]] static const QList<QRegularExpression> &pageCountPatterns();
    [[nodiscard]] static const QList<PageCountPhrase> &pageCountPhrases();
};

} // namespace hv
