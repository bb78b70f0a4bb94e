/*
 * Checks the life of the root view: when it boots its store, how the tone reaches the first frame,
 * how a later theme switch fades, and that the store is disposed with the view. Boot is tied to a
 * painted frame plus a delay, so these tests spin the event loop in real time and wait for the
 * firstFrame signal. The store's tone changes go through the fixture's ThemeFade, which the view
 * shares, and colours are judged by a pixel of a grabbed image.
 */
#include "widgets/shell/halvetor_app.h"

#include "state/store_fixture.h"
#include "widgets/files/web_surface_loader.h"
#include "workbench/animation_clock.h"
#include "workbench/palette.h"
#include "workbench/theme_fade.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::TempProject;

// Makes the view without showing it, because several tests depend on what holds before the first
// frame.
class RootView : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The code editor stays unloaded: no web engine starts offscreen.
        WebSurfaceLoader::setLibraryForTests(u"/nonexistent/libHvWebView.so"_s);
        Palette::resetForTests();
        AnimationClock::resetForTests();
        // Set before makeStore() so that the store is created with it: each tone change the store
        // asks for then goes to the same fade the view was given.
        tuneOptions = [this](Store::Options &options) {
            options.applyTone = [this](bool light) { fade.toward(light); };
        };
    }
    void TearDown() override
    {
        // The view works on the store, so it goes before the base class cleans up.
        view.reset();
        StoreFixture::TearDown();
        WebSurfaceLoader::setLibraryForTests(std::nullopt);
        Palette::resetForTests();
    }

    HalvetorApp &makeView(std::chrono::milliseconds bootDelay = 60ms)
    {
        Store &made = makeStore();
        view = std::make_unique<HalvetorApp>(made, fade, HalvetorApp::Options{bootDelay});
        view->resize(1000, 700);
        return *view;
    }

    // A point of the window's ink below the menu bar: the centre stage's margin.
    static QPoint inkPoint(const HalvetorApp &app)
    {
        // Measured from the content's own top, so the menu bar's height, which depends on the
        // style, does not move the point off the ink.
        return {app.width() / 2, app.content()->geometry().top() + 52 + 3};
    }

    TempProject project{{QStringLiteral("index.html"), "<h1>hi</h1>"}};
    ThemeFade fade;
    std::unique_ptr<HalvetorApp> view;
};

TEST_F(RootView, bootsTheStoreOnlyAfterItsFirstFrameAndTheDelay)
{
    // Set before the store and the view exist, so that the boot finds a project to open.
    qputenv("HALVETOR_PROJECT", project.root().toUtf8());
    HalvetorApp &app = makeView();
    // The spy is attached before show(), otherwise the single firstFrame signal could be missed.
    QSignalSpy frames(&app, &HalvetorApp::firstFrame);
    // Twice the 60 ms delay: a timer started on construction instead of on the first frame would
    // have booted by now.
    test::spinFor(120);
    EXPECT_FALSE(app.booted()) << "not shown, nothing painted: no boot";

    app.show();
    ASSERT_TRUE(test::spinUntil([&frames] { return frames.count() == 1; }));
    EXPECT_FALSE(app.booted());
    ASSERT_TRUE(test::spinUntil([&app] { return app.booted(); }));
    EXPECT_TRUE(test::spinUntil([this] { return store->sessionReady(); }))
        << "the boot indexed the open project and restored its session";
}

TEST_F(RootView, aViewHiddenBeforeTheDelayNeverBoots)
{
    // The longer delay leaves time to hide the view after its first frame, and the 250 ms wait
    // below goes well past it.
    HalvetorApp &app = makeView(100ms);
    QSignalSpy frames(&app, &HalvetorApp::firstFrame);
    app.show();
    ASSERT_TRUE(test::spinUntil([&frames] { return frames.count() == 1; }));
    app.hide();
    test::spinFor(250);
    EXPECT_FALSE(app.booted());
}

TEST_F(RootView, theVeryFirstFrameHasTheSavedTone)
{
    // Must be written before makeView(), since the store is created there. grab() paints the
    // widget without showing it, so this is the first picture it gives.
    settings->theme = QStringLiteral("light");
    HalvetorApp &app = makeView();
    const QImage first = app.grab().toImage();
    EXPECT_EQ(first.pixelColor(inkPoint(app)).rgb(), QColor::fromRgba(Palette::light.ink).rgb());
}

TEST_F(RootView, aThemeSwitchAfterTheFirstFrameFadesAndSavesTheSetting)
{
    // The fade is checked at exact moments, which needs the manual clock.
    AnimationClock::setManual(true);
    HalvetorApp &app = makeView();
    QSignalSpy frames(&app, &HalvetorApp::firstFrame);
    app.show();
    ASSERT_TRUE(test::spinUntil([&frames] { return frames.count() == 1; }));
    store->toggleTheme();
    EXPECT_TRUE(fade.fading());
    // The setting is saved at the switch, while the fade is still running.
    EXPECT_EQ(settings->theme, QStringLiteral("light"));
    AnimationClock::advance(100ms);
    const QRgb middle = app.grab().toImage().pixelColor(inkPoint(app)).rgb();
    // At 100 of 200 ms the colour has left dark and not reached light. Testing for inequality
    // leaves the exact blend open.
    EXPECT_NE(middle, QColor::fromRgba(Palette::dark.ink).rgb());
    EXPECT_NE(middle, QColor::fromRgba(Palette::light.ink).rgb());
    AnimationClock::advance(100ms);
    EXPECT_EQ(app.grab().toImage().pixelColor(inkPoint(app)).rgb(),
              QColor::fromRgba(Palette::light.ink).rgb());
    store->toggleTheme();
    AnimationClock::advance(200ms);
    EXPECT_EQ(Palette::tone(), Palette::dark);
    EXPECT_EQ(settings->theme, QStringLiteral("dark"));
}

TEST_F(RootView, goingAwayDisposesTheStore)
{
    makeView();
    view.reset();
    // The fixture still holds the store, so it can be asked after the view is gone: disposed, but
    // not yet destroyed.
    EXPECT_TRUE(store->disposed());
}

} // namespace
} // namespace hv
