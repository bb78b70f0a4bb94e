#include "project/write_scope.h"

#include "base/app_settings.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "support/test_support.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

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

    test::TempHome home;
    MemoryCredentialStore credentials;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Workspace> workspace;
};

TEST_F(WriteScopeTest, isGrantedOnlyForAProjectThatMayBeChangedAndTestsEachPath)
{
    EXPECT_FALSE(workspace->writeScope()) << "no project is open";
    const test::TempProject guarded{{u"Halvetor.app/"_s, {}}};
    workspace->open(guarded.path(u"Halvetor.app"_s));
    EXPECT_FALSE(workspace->writeScope());

    const test::TempProject project{{u"index.html"_s, "<p>"}};
    workspace->open(project.root());
    const std::optional<WriteScope> scope = workspace->writeScope();
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->urlFor(u"css/site.css"_s), project.path(u"css/site.css"_s));
    for (const QString &refused :
         {u"../outside.txt"_s, QString(), u"a\nb.txt"_s, u"/etc/passwd"_s}) {
        EXPECT_FALSE(scope->allows(refused)) << refused.toStdString();
    }
    const QList<FileMutation> batch{{u"index.html"_s, MutationKind::update, u"<p>"_s, u"<h1>"_s, {}},
                                    {u"../outside.txt"_s, MutationKind::create, {}, u"x"_s, {}},
                                    {u"js/app.js"_s, MutationKind::create, {}, u"go()"_s, {}}};
    const QList<FileMutation> kept = scope->filter(batch);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].path, u"index.html"_s);
    EXPECT_EQ(kept[1].path, u"js/app.js"_s);
}

TEST_F(WriteScopeTest, grantsNothingOnceAnotherProjectIsOpen)
{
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

    const std::optional<WriteScope> current = workspace->writeScope();
    ASSERT_TRUE(current);
    EXPECT_EQ(workspace->apply({{u"new.txt"_s, MutationKind::create, {}, u"x"_s, {}}}, *current), 1);
    EXPECT_EQ(second.read(u"new.txt"_s), QByteArray("x"));
}

} // namespace
} // namespace hv
