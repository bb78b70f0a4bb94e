#include "workbench/app_lifecycle.h"

#include "state/store_fixture.h"

namespace hv {
namespace {

using test::TempProject;

class Lifecycle : public test::StoreFixture
{
protected:
    // A store with `page.html` open and edited, not yet saved.
    Store &editedStore()
    {
        Store &made = openStore(project);
        made.openFile(QStringLiteral("page.html"));
        made.updateDocumentText(QStringLiteral("<p>edited</p>"), QStringLiteral("page.html"));
        return made;
    }

    TempProject project{{QStringLiteral("page.html"), "<p>first</p>"}};
    int shutdowns = 0;
};

class LifecycleLoss
    : public Lifecycle
    , public ::testing::WithParamInterface<AppLifecycle::Phase>
{};

TEST_P(LifecycleLoss, savesTheDocumentsAndTheSessionAndStopsTheServerOnlyAtTheEnd)
{
    const AppLifecycle::Phase phase = GetParam();
    Store &edited = editedStore();
    AppLifecycle lifecycle(edited, {.shutdownRuntime = [this] { ++shutdowns; }});
    lifecycle.handle(phase);
    EXPECT_EQ(project.read(QStringLiteral("page.html")), "<p>edited</p>");
    EXPECT_FALSE(edited.showDirty());
    EXPECT_NE(savedSettings().dump().find("page.html"), std::string::npos)
        << "the editor session is stored with the open tab";
    const bool end = phase == AppLifecycle::Phase::detached;
    EXPECT_EQ(shutdowns, end ? 1 : 0);
    lifecycle.handle(phase);
    EXPECT_EQ(shutdowns, end ? 1 : 0) << "the end comes once";
}

INSTANTIATE_TEST_SUITE_P(Phases,
                         LifecycleLoss,
                         ::testing::Values(AppLifecycle::Phase::inactive,
                                           AppLifecycle::Phase::hidden,
                                           AppLifecycle::Phase::paused,
                                           AppLifecycle::Phase::detached));

TEST_F(Lifecycle, aReturnRefreshesTheProjectOnlyOnceBooted)
{
    Store &opened = openStore(project);
    opened.openFile(QStringLiteral("page.html"));
    AppLifecycle lifecycle(opened, {.shutdownRuntime = [this] { ++shutdowns; }});
    project.write(QStringLiteral("page.html"), "<p>changed outside</p>");

    lifecycle.handle(AppLifecycle::Phase::resumed);
    test::spinFor(100);
    EXPECT_EQ(opened.activeDocument()->text, QStringLiteral("<p>first</p>"));

    lifecycle.setBooted(true);
    lifecycle.handle(AppLifecycle::Phase::resumed);
    EXPECT_TRUE(test::spinUntil([&opened] {
        return opened.activeDocument()->text == QStringLiteral("<p>changed outside</p>");
    }));
    EXPECT_EQ(shutdowns, 0);
}

TEST(LifecyclePhases, qtsApplicationStatesStandForTheDesktops)
{
    EXPECT_EQ(AppLifecycle::phaseOf(Qt::ApplicationActive), AppLifecycle::Phase::resumed);
    EXPECT_EQ(AppLifecycle::phaseOf(Qt::ApplicationInactive), AppLifecycle::Phase::inactive);
    EXPECT_EQ(AppLifecycle::phaseOf(Qt::ApplicationHidden), AppLifecycle::Phase::hidden);
    EXPECT_EQ(AppLifecycle::phaseOf(Qt::ApplicationSuspended), AppLifecycle::Phase::paused);
}

} // namespace
} // namespace hv
