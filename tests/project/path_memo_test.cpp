/*
 * Checks that a path memo gives the same answers as a whole resolution while asking for one as
 * rarely as it can. A counting resolver is passed in through a lambda on every lookup, so its list
 * of paths shows what the memo worked out without it. The input is real temporary folders and a
 * link, and the expected values start from canonical paths because the temporary folder may itself
 * lie behind a link.
 */
#include "project/path_memo.h"

#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// The whole resolution the memo stands in for, counting how often it is asked.
struct WholeResolution
{
    int asked = 0;
    QStringList paths;

    // canonicalFilePath gives an empty string for a path that is not on disk; that becomes nullopt
    // here, so a failed resolution cannot pass for an answer.
    std::optional<QString> operator()(const QString &path)
    {
        ++asked;
        paths.append(path);
        const QString real = QFileInfo(path).canonicalFilePath();
        return real.isEmpty() ? std::nullopt : std::optional<QString>(real);
    }
};

TEST(PathMemoTest, resolvesTheRootAndEachLinkOnceForAllPathsBelowThem)
{
    const test::TempProject outside{{u"secret.txt"_s, "key"}};
    const test::TempProject project{{u"src/app.js"_s, "go()"}, {u"css/site.css"_s, "a{}"}};
    project.symlink(u"docs"_s, outside.root());
    const QString root = QDir::cleanPath(project.root());
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    WholeResolution whole;
    const auto resolveWhole = [&whole](const QString &path) { return whole(path); };
    PathMemo memo;

    for (int n = 0; n < 20; ++n) {
        const QString name = u"/page"_s + QString::number(n) + u".js"_s;
        EXPECT_EQ(memo.resolved(root + u"/src"_s + name, root, resolveWhole),
                  realRoot + u"/src"_s + name);
        EXPECT_EQ(memo.resolved(root + u"/new/deep"_s + name, root, resolveWhole),
                  realRoot + u"/new/deep"_s + name);
    }
    EXPECT_EQ(memo.resolved(root + u"/css/site.css"_s, root, resolveWhole),
              realRoot + u"/css/site.css"_s);
    // Forty-one lookups, among them paths below new/deep that do not exist, lead to this one
    // request.
    EXPECT_EQ(whole.paths, QStringList{root}) << "only the root is resolved whole";

    const QString realOutside = QFileInfo(outside.root()).canonicalFilePath();
    // mid(5) cuts off "/docs", so "/docs/secret.txt" is expected at the outside root plus
    // "/secret.txt".
    for (const QString &below : {u"/docs/secret.txt"_s, u"/docs/new/a.txt"_s}) {
        EXPECT_EQ(memo.resolved(root + below, root, resolveWhole), realOutside + below.mid(5));
    }
    EXPECT_EQ(whole.paths, (QStringList{root, root + u"/docs"_s})) << "the link once";
}

TEST(PathMemoTest, findsApplicationRootsOnlyInFolders)
{
    const test::TempProject project{{u"vendor/halvetor/lib/runtime/local_llm.cpp"_s, "//"},
                                    {u"vendor/halvetor/CMakeLists.txt"_s, "#"},
                                    {u"notes.txt"_s, "n"}};
    PathMemo memo;
    EXPECT_TRUE(memo.isApplicationRoot(project.path(u"vendor"_s)));
    // The markers lie in this folder, yet its CMakeLists.txt stands beside lib and not in a runner
    // folder, so only the parent counts as a root.
    EXPECT_FALSE(memo.isApplicationRoot(project.path(u"vendor/halvetor"_s)));
    EXPECT_FALSE(memo.isApplicationRoot(project.path(u"notes.txt"_s)));
    EXPECT_FALSE(memo.isApplicationRoot(project.path(u"missing"_s)));
    // Nothing exists here: the bundle's name alone decides.
    EXPECT_TRUE(memo.isApplicationRoot(project.path(u"missing/Halvetor.app"_s)));
}

} // namespace
} // namespace hv
