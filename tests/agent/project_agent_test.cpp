/*
 * Checks the path helpers of ProjectAgent, which work on strings alone and need no project on
 * disk. The first test pins the order in which planned files are written, through writeRank() and
 * the sorting built on it. The second covers a folder that a plan wrapped around the whole site:
 * sharedInventedPrefix() finds it, and flattenInventedRootPaths() and withoutWrapper() take it
 * off.
 */
#include "agent/project_agent.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(ProjectAgent, ordersStylesheetsScriptsAndPagesFirst)
{
    // Stylesheets come first, then scripts, the index page, other pages and the rest. about.html
    // is first in the input but lands behind index.html, because a lower rank wins over plan
    // order.
    EXPECT_EQ(ProjectAgent::orderWritePaths({u"about.html"_s,
                                             u"js/main.js"_s,
                                             u"index.html"_s,
                                             u"css/style.css"_s,
                                             u"app.php"_s}),
              (QStringList{u"css/style.css"_s,
                           u"js/main.js"_s,
                           u"index.html"_s,
                           u"about.html"_s,
                           u"app.php"_s}));
    // Equal ranks keep plan order; letter case does not matter.
    EXPECT_EQ(ProjectAgent::orderWritePaths({u"README"_s,
                                             u"b.CJS"_s,
                                             u"Docs/INDEX.HTM"_s,
                                             u"a.mjs"_s,
                                             u"STYLE.CSS"_s,
                                             u"x.css"_s}),
              (QStringList{u"STYLE.CSS"_s,
                           u"x.css"_s,
                           u"b.CJS"_s,
                           u"a.mjs"_s,
                           u"Docs/INDEX.HTM"_s,
                           u"README"_s}));
    // The rank looks at the file name and its extension. "myindex.html" is an ordinary page
    // because the whole name must be index, "css.php" is no stylesheet, and a folder or an empty
    // path falls into the last group.
    const std::pair<QString, int> ranks[] = {
        {u"index.htm"_s, 2},
        {u"pages/index.html"_s, 2},
        {u"myindex.html"_s, 3},
        {u"css.php"_s, 4},
        {u"js/"_s, 4},
        {u""_s, 4},
    };
    for (const auto &[path, rank] : ranks) {
        EXPECT_EQ(ProjectAgent::writeRank(path), rank) << path.toStdString();
    }
}

TEST(ProjectAgent, findsTheWrapperFolderAPlanInvented)
{
    // A wrapper is the first segment shared by all paths. The bare folder name may appear among
    // them, but a single file beside it or a second top folder means there is no wrapper, and the
    // result is an empty optional.
    const std::pair<QStringList, std::optional<QString>> cases[] = {
        {{u"mysite/index.html"_s, u"mysite/css/style.css"_s}, u"mysite"_s},
        {{u"mysite"_s, u"mysite/index.html"_s}, u"mysite"_s},
        // A root-level file other than the wrapper: nothing was wrapped.
        {{u"site/index.html"_s, u"README.md"_s}, std::nullopt},
        {{u"site/index.html"_s, u"blog/index.html"_s}, std::nullopt},
        // Common folder names are used on purpose, in any letter case.
        {{u"css/a.css"_s, u"css/b.css"_s}, std::nullopt},
        {{u"CSS/a.css"_s}, std::nullopt},
        {{u"Templates/x.html"_s}, std::nullopt},
        {{u"index.html"_s, u"about.html"_s}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto &[paths, wrapper] : cases) {
        EXPECT_EQ(ProjectAgent::sharedInventedPrefix(paths), wrapper)
            << paths.join(u' ').toStdString();
    }

    // The bare entry "mysite" has nothing left once the wrapper is taken off, so it is dropped:
    // three paths go in and two come out.
    EXPECT_EQ(ProjectAgent::flattenInventedRootPaths(
                  {u"mysite/index.html"_s, u"mysite"_s, u"mysite/css/style.css"_s}),
              (QStringList{u"index.html"_s, u"css/style.css"_s}));
    // Without a shared wrapper the list comes back unchanged, "site/" included.
    const QStringList unwrapped{u"site/index.html"_s, u"README.md"_s};
    EXPECT_EQ(ProjectAgent::flattenInventedRootPaths(unwrapped), unwrapped);
    // Only a whole first segment is a wrapper: "mysite2/x" does not start with "mysite/".
    EXPECT_EQ(ProjectAgent::withoutWrapper(u"mysite2/x"_s, u"mysite"_s), u"mysite2/x"_s);
}

} // namespace
} // namespace hv
