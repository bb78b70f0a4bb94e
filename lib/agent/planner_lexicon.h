#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace hv {

// The word lists that the planner and the request analyst judge a request by. Entries are lower
// case, mostly Russian stems so that one entry covers the inflected forms, and are matched as
// plain substrings: a leading or trailing blank is part of an entry ("app ", " на go").
class PlannerLexicon final
{
public:
    PlannerLexicon() = delete;

    // Whether some entry of `words` occurs in `text`. No case folding: callers lower-case first.
    [[nodiscard]] static bool hit(QStringView text, const QStringList &words);

    static const QStringList improveWords;
    static const QStringList extendWords;
    static const QStringList rebuildWords;
    static const QStringList siteWords;
    static const QStringList serverWords;
    static const QStringList appWords;
    static const QStringList cliWords;
    static const QStringList mobileWords;

    static const QStringList continueWords;
    // The extend phrases, in their order, followed by feature nouns.
    static const QStringList featureWords;
    static const QStringList productWords;
    static const QStringList buildVerbs;
    static const QStringList languageWords;
    static const QStringList askWords;
    static const QStringList siteSubjectWords;
    static const QStringList editWords;
};

} // namespace hv
