/*
 * Pins down which folders are off limits as projects: the application's data and install folders,
 * a custom models folder, and a source checkout with everything near enough below it. Some
 * verdicts rest on the text of the path and others on marker files, so the tests combine literal
 * paths with temporary folders. AppPaths keeps state for the whole process, so tests that depend
 * on a new home or models folder reset it before they ask the guard.
 */
#include "project/project_guard.h"

#include "base/app_paths.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

struct GuardCase
{
    const char16_t *path;
    bool isProtected;
};

TEST(ProjectGuard, judgesForeignDataAndInstallFoldersByText)
{
    const test::TempHome home;
    // Windows paths are judged as text on whatever platform the tests run. The rule varies with
    // the place: under Application Support a longer name is caught, while /Program
    // Files/HalvetorTools stays free. An empty path counts as protected.
    const GuardCase cases[] = {
        {u"/Users/u/Library/Application Support/Halvetor/Models", true},
        {u"/Users/u/Library/Application Support/Murvo/Chats/x.json", true},
        // A plain substring test: a sibling whose name starts with the product word is caught.
        {u"/Users/u/Library/Application Support/HalvetorNotes", true},
        {u"/Applications/Halvetor.app/Contents/MacOS", true},
        {u"/Users/u/halvetor.application/site", false},
        {u"/Users/u/work/Murvo.app", true},
        {u"C:\\Users\\u\\AppData\\Roaming\\Murvo\\x", true},
        {u"C:\\Users\\u\\AppData\\Local\\Halvetor", true},
        {u"C:\\Program Files (x86)\\Halvetor", true},
        {u"C:\\Program Files\\Murvo\\bin", true},
        {u"/Program Files/HalvetorTools", false},
        {u"/home/u/projects/site", false},
        {u"/home/u/projects/./site/../site//", false},
        {u"", true},
    };
    for (const GuardCase &c : cases) {
        const QString path = QString::fromUtf16(c.path);
        EXPECT_EQ(ProjectGuard::isProtected(path), c.isProtected) << path.toStdString();
    }
}

TEST(ProjectGuard, protectsThisMachinesDataFolders)
{
    const test::TempHome home;
    const QString share = home.path() + u"/.local/share"_s;
    AppPaths::resetForTests();
    // Each entry is appended to the share folder of the temporary home. The dot-dot entry keeps
    // its verdict, and /HalvetorTools shows that a longer name is not caught here.
    const GuardCase cases[] = {
        {u"/Halvetor", true},
        {u"/Halvetor/Models/hub/repo", true},
        {u"/Halvetor/../Halvetor/Chats", true},
        {u"/Murvo", true},
        {u"/Murvo/Training/agent", true},
        {u"/HalvetorTools/site", false},
        {u"/site", false},
    };
    for (const GuardCase &c : cases) {
        const QString path = share + QString::fromUtf16(c.path);
        EXPECT_EQ(ProjectGuard::isProtected(path), c.isProtected) << path.toStdString();
    }
}

TEST(ProjectGuard, protectsACustomModelsFolder)
{
    const test::TempHome home;
    const test::TempProject models{{u"weights/"_s, {}}};
    // The order matters: the reset drops earlier state, init sets the paths up, and applyModelsDir
    // then puts the chosen folder in place.
    AppPaths::resetForTests();
    test::runTask(AppPaths::init());
    test::runTask(AppPaths::applyModelsDir(models.root()));

    EXPECT_TRUE(ProjectGuard::isProtected(models.path(u"weights"_s)));
    EXPECT_TRUE(ProjectGuard::isProtected(models.root()));
    // This sibling begins with the same text as the models folder, so a bare prefix comparison
    // would wrongly protect it.
    EXPECT_FALSE(ProjectGuard::isProtected(models.root() + u"-site"_s));
    AppPaths::resetForTests();
}

TEST(ProjectGuard, findsTheSourceCheckoutUpToFifteenFoldersUp)
{
    const test::TempHome home;
    const test::TempProject checkout{
        {u"lib/runtime/local_llm.cpp"_s, "// runtime"},
        {u"runner/CMakeLists.txt"_s, "add_executable(HALVETOR)"},
    };
    // The loop ends with a path of the form root/d1/d2/.../d15. None of these folders is created,
    // so the climb has to work for a path that is not on disk.
    QString fifteen = checkout.root();
    for (int level = 1; level <= 15; ++level) {
        fifteen += u"/d"_s + QString::number(level);
    }
    const QString sixteen = fifteen + u"/d16"_s;

    EXPECT_TRUE(ProjectGuard::isProtected(checkout.root()));
    EXPECT_TRUE(ProjectGuard::isProtected(checkout.path(u"lib"_s)));
    EXPECT_TRUE(ProjectGuard::isProtected(fifteen));
    // Fifteen steps up from d16 end at d1, one short of the root that holds the markers.
    EXPECT_FALSE(ProjectGuard::isProtected(sixteen));
}

TEST(ProjectGuard, recognisesCheckoutsByTheirMarkersOnly)
{
    const test::TempProject nested{
        {u"halvetor/lib/runtime/local_llm.cpp"_s, "// runtime"},
        {u"halvetor/CMakeLists.txt"_s, "project(Halvetor)"},
    };
    const test::TempProject runtimeOnly{{u"lib/runtime/local_llm.cpp"_s, "// runtime"}};
    // Both manifests are present here, in the nested and in the plain layout, yet without
    // lib/runtime/local_llm.cpp neither layout is complete.
    const test::TempProject manifestOnly{{u"halvetor/CMakeLists.txt"_s, "project(Halvetor)"},
                                         {u"runner/CMakeLists.txt"_s, "add_executable(x)"}};

    EXPECT_TRUE(ProjectGuard::isApplicationRoot(nested.root()));
    EXPECT_TRUE(ProjectGuard::isProtected(nested.path(u"site/index.html"_s)));
    EXPECT_FALSE(ProjectGuard::isApplicationRoot(runtimeOnly.root()));
    EXPECT_FALSE(ProjectGuard::isApplicationRoot(manifestOnly.root()));
    EXPECT_TRUE(ProjectGuard::isApplicationRoot(u"/srv/anything/Halvetor.app"_s));
}

TEST(ProjectGuard, protectsThisVeryCheckout)
{
    // The build has to define HV_SOURCE_DIR as a string literal, since QStringLiteral takes
    // nothing else.
    const QString checkout = QStringLiteral(HV_SOURCE_DIR);
    EXPECT_TRUE(ProjectGuard::isSourceCheckout(checkout));
    EXPECT_TRUE(ProjectGuard::isProtected(checkout));
    EXPECT_TRUE(ProjectGuard::isProtected(checkout + u"/lib/core"_s));
    EXPECT_FALSE(ProjectGuard::allowsProject(checkout + u"/tests"_s));
}

TEST(ProjectGuard, protectsTheDataFolderReachedThroughALink)
{
    const test::TempProject disk{{u"real/.local/share/Halvetor/Models/"_s, {}}};
    disk.symlink(u"home"_s, disk.path(u"real"_s));
    const test::TempHome home;
    // HOME is set after the TempHome exists, so that the link is the home AppPaths finds once it
    // is reset.
    qputenv("HOME", QFile::encodeName(disk.path(u"home"_s)));
    AppPaths::resetForTests();

    // One folder under two spellings, through the link and directly: comparing with the text of
    // HOME alone would miss the second.
    EXPECT_TRUE(ProjectGuard::isProtected(disk.path(u"home/.local/share/Halvetor/Models"_s)));
    EXPECT_TRUE(ProjectGuard::isProtected(disk.path(u"real/.local/share/Halvetor/Models"_s)));
    EXPECT_FALSE(ProjectGuard::isProtected(disk.path(u"real/.local/share/Other"_s)));
}

TEST(ProjectGuard, allowsOnlyASetUnprotectedRoot)
{
    const test::TempHome home;
    const test::TempProject project{{u"index.html"_s, "<p>"}, {u"Halvetor.app/"_s, {}}};

    EXPECT_FALSE(ProjectGuard::allowsProject(std::nullopt));
    EXPECT_FALSE(ProjectGuard::allowsProject(u""_s));
    EXPECT_FALSE(ProjectGuard::allowsProject(u"   "_s));
    EXPECT_TRUE(ProjectGuard::allowsProject(project.root()));
    EXPECT_FALSE(ProjectGuard::allowsProject(u"/"_s));
    // Cleaning turns this into "/", so the whole disk is refused in either spelling.
    EXPECT_FALSE(ProjectGuard::allowsProject(u"//."_s));
    // Whatever it holds, a folder with the bundle's name is the application.
    EXPECT_FALSE(ProjectGuard::allowsProject(project.path(u"Halvetor.app"_s)));
}

} // namespace
} // namespace hv
