/*
 * Checks which paths a workspace lets a caller change or read inside the open project. The tests
 * build temporary projects on disk, open one in the fixture's workspace, take a scope from
 * writeScope() and then question it, or pass it to apply(). A scope belongs to the project that
 * was open when it was taken, so the order of open() and writeScope() is part of what is tested.
 * Links and folders swapped in the middle of a test show what a scope remembers of the disk and
 * what it reads again.
 */
#include "project/write_scope.h"

#include "base/app_settings.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

class WriteScopeTest : public ::testing::Test
{
protected:
    WriteScopeTest()
        : settings(std::make_unique<AppSettings>(credentials, home.path() + u"/settings.json"_s))
        , workspace(std::make_unique<Workspace>(*settings))
    {}

    // The order of these members matters: settings is built from home and credentials, and
    // workspace from settings. Destruction runs the other way, so nothing outlives what it refers
    // to.
    test::TempHome home;
    MemoryCredentialStore credentials;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Workspace> workspace;
};

TEST_F(WriteScopeTest, isGrantedOnlyForAProjectThatMayBeChangedAndTestsEachPath)
{
    EXPECT_FALSE(workspace->writeScope()) << "no project is open";
    // Opening a folder of this name must yield no scope at all, so callers have to test the
    // optional before using it.
    const test::TempProject guarded{{u"Halvetor.app/"_s, {}}};
    workspace->open(guarded.path(u"Halvetor.app"_s));
    EXPECT_FALSE(workspace->writeScope());

    const test::TempProject project{{u"index.html"_s, "<p>"}};
    workspace->open(project.root());
    const std::optional<WriteScope> scope = workspace->writeScope();
    ASSERT_TRUE(scope);
    // The css folder does not exist yet: a path is granted for where it lies, not because
    // something is there.
    EXPECT_EQ(scope->urlFor(u"css/site.css"_s), project.path(u"css/site.css"_s));
    // In turn: a climb above the root, an empty path, a line break inside a name, and an absolute
    // path.
    for (const QString &refused :
         {u"../outside.txt"_s, QString(), u"a\nb.txt"_s, u"/etc/passwd"_s}) {
        EXPECT_FALSE(scope->allows(refused)) << refused.toStdString();
    }
    // The refused entry stands in the middle, so filter() has to drop that one alone and keep the
    // order of the rest: entries 0 and 2 come back as 0 and 1.
    const QList<FileMutation> batch{{u"index.html"_s, MutationKind::update, u"<p>"_s, u"<h1>"_s, {}},
                                    {u"../outside.txt"_s, MutationKind::create, {}, u"x"_s, {}},
                                    {u"js/app.js"_s, MutationKind::create, {}, u"go()"_s, {}}};
    const QList<FileMutation> kept = scope->filter(batch);
    // This must stop the test on failure, because the next lines index into the list.
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].path, u"index.html"_s);
    EXPECT_EQ(kept[1].path, u"js/app.js"_s);
}

TEST_F(WriteScopeTest, grantsNothingOnceAnotherProjectIsOpen)
{
    // Both projects hold the same relative path, so a refusal below comes from the change of
    // project and not from the path.
    const test::TempProject first{{u"index.html"_s, "<p>"}};
    const test::TempProject second{{u"index.html"_s, "<p>"}};
    workspace->open(first.root());
    const std::optional<WriteScope> scope = workspace->writeScope();
    ASSERT_TRUE(scope);

    workspace->open(second.root());
    EXPECT_FALSE(scope->allows(u"index.html"_s));
    EXPECT_TRUE(scope->filter({{u"new.txt"_s, MutationKind::create, {}, u"x"_s, {}}}).isEmpty());
    // A batch held with the first project's scope writes nothing into the second.
    EXPECT_EQ(workspace->apply({{u"new.txt"_s, MutationKind::create, {}, u"x"_s, {}}}, *scope), 0);
    EXPECT_TRUE(workspace->lastError().has_value());
    EXPECT_FALSE(second.exists(u"new.txt"_s));
    EXPECT_FALSE(first.exists(u"new.txt"_s));

    // The same batch goes through with a scope taken now, which shows that the old scope was the
    // reason for the 0 above.
    const std::optional<WriteScope> current = workspace->writeScope();
    ASSERT_TRUE(current);
    EXPECT_EQ(workspace->apply({{u"new.txt"_s, MutationKind::create, {}, u"x"_s, {}}}, *current), 1);
    EXPECT_EQ(second.read(u"new.txt"_s), QByteArray("x"));
}

// One scope answers many paths below the same folders from what it has read of them; the answers
// must be the ones a path tested alone gets, whatever was asked before it.
TEST_F(WriteScopeTest, answersEveryPathAsAloneWhateverItWasAskedBefore)
{
    const test::TempProject outside{{u"secret.txt"_s, "key"}, {u"Halvetor.app/"_s, {}}};
    const test::TempProject project{
        {u"index.html"_s, "<p>"},
        {u"src/app.js"_s, "go()"},
        {u"notes.txt"_s, "n"},
        // A source checkout of the application kept one folder down: "vendor" is its root.
        {u"vendor/halvetor/lib/runtime/local_llm.cpp"_s, "//"},
        {u"vendor/halvetor/CMakeLists.txt"_s, "#"},
    };
    // docs, out.txt and bundle lead out of the project, while inner and src/up stay inside it.
    // src/up points back at the root and so forms a loop: src/up/index.html is the root's
    // index.html, but src/up/docs/secret.txt leaves through docs. dangling names a target inside
    // the project that does not exist, and is refused all the same.
    project.symlink(u"docs"_s, outside.root());
    project.symlink(u"inner"_s, project.path(u"src"_s));
    project.symlink(u"dangling"_s, project.path(u"gone/none"_s));
    project.symlink(u"out.txt"_s, outside.path(u"secret.txt"_s));
    project.symlink(u"bundle"_s, outside.path(u"Halvetor.app"_s));
    project.symlink(u"src/up"_s, project.root());
    workspace->open(project.root());

    struct Case
    {
        QString rel;
        bool allowed;
    };
    // Folders still to be created are accepted, as in src/new/deep/file.js. notes.txt/child is
    // accepted although notes.txt is a plain file, so a yes speaks of the place and does not
    // promise that a write would succeed. src/../../outside.txt is refused because the first ".."
    // only returns to the root and the second passes it.
    const QList<Case> cases{
        {u"src/app.js"_s, true},
        {u"src/new/deep/file.js"_s, true},
        {u"inner/app.js"_s, true},
        {u"inner/more/next.js"_s, true},
        {u"src/up/index.html"_s, true},
        {u"src/up/docs/secret.txt"_s, false},
        {u"docs"_s, false},
        {u"docs/secret.txt"_s, false},
        {u"docs/new/b.txt"_s, false},
        {u"dangling"_s, false},
        {u"dangling/x.txt"_s, false},
        {u"out.txt"_s, false},
        {u"bundle/x.txt"_s, false},
        {u"vendor/lib.js"_s, false},
        {u"vendor/halvetor/x.txt"_s, false},
        {u"notes.txt/child"_s, true},
        {u"src/../index.html"_s, true},
        {u"src/../../outside.txt"_s, false},
    };
    const auto check = [&](const WriteScope &scope, const Case &c) {
        const std::optional<QString> url = scope.urlFor(c.rel);
        EXPECT_EQ(url.has_value(), c.allowed) << c.rel.toStdString();
        if (url) {
            // cleanPath works on the text alone: src/../index.html becomes index.html, but
            // inner/app.js keeps its link name and is not turned into src/app.js.
            EXPECT_EQ(*url, QDir::cleanPath(project.path(c.rel))) << c.rel.toStdString();
        }
    };
    // A fresh scope for each case gives the answer with nothing asked before it.
    for (const Case &c : cases) {
        const std::optional<WriteScope> alone = workspace->writeScope();
        ASSERT_TRUE(alone);
        check(*alone, c);
    }
    // Two separate scopes, so that the forward pass leaves nothing behind for the backward one.
    // Forward, src/up/docs/secret.txt is asked before docs itself; backward, after it.
    const std::optional<WriteScope> forward = workspace->writeScope();
    const std::optional<WriteScope> backward = workspace->writeScope();
    ASSERT_TRUE(forward && backward);
    for (const Case &c : cases) {
        check(*forward, c);
    }
    for (auto c = cases.crbegin(); c != cases.crend(); ++c) {
        check(*backward, *c);
    }
}

TEST_F(WriteScopeTest, aNewScopeReadsTheFoldersAnew)
{
    const test::TempProject outside{{u"a.js"_s, "x"}};
    const test::TempProject project{{u"lib/a.js"_s, "go()"}};
    workspace->open(project.root());
    const std::optional<WriteScope> before = workspace->writeScope();
    ASSERT_TRUE(before);
    // Asking here makes the first scope look at lib while it is still a real folder.
    ASSERT_TRUE(before->allows(u"lib/a.js"_s));
    EXPECT_EQ(before->readText(u"lib/a.js"_s), u"go()"_s);

    // Between two replies the folder becomes a link that leads out of the project.
    ASSERT_TRUE(QDir(project.path(u"lib"_s)).removeRecursively());
    project.symlink(u"lib"_s, outside.root());
    const std::optional<WriteScope> after = workspace->writeScope();
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->allows(u"lib/a.js"_s));
    // b.js exists on neither side, so a new file below the link is refused just like the existing
    // a.js.
    EXPECT_FALSE(after->allows(u"lib/b.js"_s));
    EXPECT_FALSE(after->readText(u"lib/a.js"_s));
}

TEST_F(WriteScopeTest, readsTheTextOfAConfinedFileAnewEachTime)
{
    const test::TempProject outside{{u"secret.txt"_s, "key"}};
    const test::TempProject project{{u"index.html"_s, "<p>"}};
    project.symlink(u"out.txt"_s, outside.path(u"secret.txt"_s));
    workspace->open(project.root());
    const std::optional<WriteScope> scope = workspace->writeScope();
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->readText(u"index.html"_s), u"<p>"_s);
    // The link's target exists and holds text, yet the result is empty because it lies outside the
    // project.
    EXPECT_FALSE(scope->readText(u"out.txt"_s));
    EXPECT_FALSE(scope->readText(u"missing.txt"_s));
    EXPECT_FALSE(scope->readText(u"../index.html"_s));
    // The same scope must return the new text, so file contents are not kept from the earlier
    // call.
    project.write(u"index.html"_s, "<h1>");
    EXPECT_EQ(scope->readText(u"index.html"_s), u"<h1>"_s);

    const test::TempProject second{{u"index.html"_s, "<b>"}};
    workspace->open(second.root());
    EXPECT_FALSE(scope->readText(u"index.html"_s)) << "another project is open";
}

// A hold makes the readers of one reply share one look at the disk: a folder turned into a link
// out of the project during the hold is still judged as it was when the hold began, by every
// scope taken on that thread. Once the hold ends, on another thread, or with another project
// open, a scope looks at the disk anew.
TEST_F(WriteScopeTest, aHeldScopeIsOneLookAtTheDiskForItsThreadAndProjectOnly)
{
    const test::TempProject outside{{u"a.js"_s, "x"}};
    const test::TempProject project{{u"lib/a.js"_s, "go()"}};
    workspace->open(project.root());
    // The folder has to go first, since the link takes its name. A failed ASSERT_TRUE in here
    // leaves only the lambda, not the test.
    const auto turnLibIntoALinkOut = [&] {
        ASSERT_TRUE(QDir(project.path(u"lib"_s)).removeRecursively());
        project.symlink(u"lib"_s, outside.root());
    };
    {
        const Workspace::ScopeHold hold = workspace->holdScope();
        // This question has to come before the swap, so that the hold sees lib as a folder.
        ASSERT_TRUE(workspace->writeScope()->allows(u"lib/a.js"_s));
        turnLibIntoALinkOut();
        // A hold taken inside another must join the look already in use; a new look would find the
        // link and refuse b.js.
        const Workspace::ScopeHold inner = workspace->holdScope();
        // b.js was not asked about before, so the yes rests on what is remembered of the folder
        // lib, not on a stored answer for this path.
        EXPECT_TRUE(workspace->writeScope()->allows(u"lib/b.js"_s))
            << "the folder as the hold first saw it";

        // Starts empty so that a thread that set nothing would fail the comparison with false. The
        // value is read only after join().
        std::optional<bool> elsewhere;
        std::thread other([&] { elsewhere = workspace->writeScope()->allows(u"lib/b.js"_s); });
        other.join();
        EXPECT_EQ(elsewhere, false) << "another thread takes its own look";
    }
    EXPECT_FALSE(workspace->writeScope()->allows(u"lib/b.js"_s)) << "the hold has ended";

    const test::TempProject second{{u"index.html"_s, "<b>"}};
    // This hold begins while the first project is open and is still alive when the second one
    // opens, yet it must not tie new scopes to the first.
    const Workspace::ScopeHold hold = workspace->holdScope();
    workspace->open(second.root());
    const std::optional<WriteScope> scope = workspace->writeScope();
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->urlFor(u"index.html"_s), second.path(u"index.html"_s))
        << "a scope of the project open now";
}

} // namespace
} // namespace hv
