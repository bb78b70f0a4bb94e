/*
 * Checks where the program keeps its data, which folders it creates there, and which folders it
 * lists for wiping or protection. Each test runs in a temporary home and steers the choice through
 * environment variables, links and files on disk. The usual path is init, which settles the root
 * and the layout, and then applyModelsDir, which may move the models elsewhere. AppPaths and
 * HostMachine keep their state between calls, so the fixture resets both around each test. A test
 * that needs a second init has to reset AppPaths itself first.
 */
#include "base/app_paths.h"

#include "base/device_fit.h"
#include "core/errors.h"
#include "platform/host_probe.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of
// WipeEntry, not in the unnamed one below. It makes a failed list comparison show kinds and paths.
void PrintTo(const WipeEntry &entry, std::ostream *out)
{
    *out << (entry.kind == WipeKind::ownFolder ? "own " : "user's ") << entry.path.toStdString();
}

namespace {

using test::runTask;

WipeEntry own(const QString &path)
{
    return {path, WipeKind::ownFolder};
}

WipeEntry users(const QString &path)
{
    return {path, WipeKind::userFolder};
}

// Records which folder the data folder asked to be measured.
class RecordingProbe final : public HostProbe
{
public:
    [[nodiscard]] QString os() const override { return u"linux"_s; }
    // Eight shifted by 30 bits is 8 GiB, or 8589934592 bytes. The LL suffix matters, as the value
    // does not fit a 32-bit int.
    [[nodiscard]] std::optional<qint64> ramBytes() override { return 8LL << 30; }
    // Notes the request and then reports 1 TiB free, so the tests can see which folder was
    // measured and how often.
    [[nodiscard]] std::optional<qint64> freeDiskBytes(const QString &folder) override
    {
        folders.append(folder);
        return 1LL << 40;
    }
    [[nodiscard]] QString gpuVendor() override { return u"none"_s; }

    QStringList folders;
};

// Resetting before a test as well as after it means that leftover state from elsewhere cannot
// change the result. GoogleTest builds the members before SetUp and destroys them after TearDown,
// so the temporary home outlasts both resets.
class AppPathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppPaths::resetForTests();
        HostMachine::setProbe(probe);
    }
    void TearDown() override
    {
        AppPaths::resetForTests();
        HostMachine::resetForTests();
    }

    [[nodiscard]] QString shareDir() const { return home.path() + u"/.local/share"_s; }
    [[nodiscard]] QString olderRoot() const { return shareDir() + u"/Murvo"_s; }

    test::TempHome home;
    // Shared, because HostMachine is handed the same object that the tests read the recorded
    // folders from.
    std::shared_ptr<RecordingProbe> probe = std::make_shared<RecordingProbe>();
};

// An ASSERT needs a function that returns void, and it leaves only this helper: after a failure
// here the calling test still runs on. The bytes reach the disk when file is destroyed at the end.
void _write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker keeps a missing file apart from an empty one.
QString _read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : u"<missing>"_s;
}

TEST_F(AppPathsTest, initCreatesTheLayoutAndProbesTheModelsFolder)
{
    // Asking for the root before init is an error, not a silent default.
    EXPECT_THROW(static_cast<void>(AppPaths::root()), StateError);
    runTask(AppPaths::init());
    const QString root = home.dataRoot();
    EXPECT_EQ(AppPaths::root(), root);
    for (const QString &folder : {AppPaths::models(),
                                  AppPaths::hub(),
                                  AppPaths::runtime(),
                                  AppPaths::chats(),
                                  AppPaths::training()}) {
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    }
    EXPECT_EQ(AppPaths::hub(), root + u"/Models/hub"_s);
    EXPECT_EQ(AppPaths::settingsFile(), root + u"/settings.json"_s);
    EXPECT_EQ(AppPaths::mlxVenv(), root + u"/Runtime/mlx-venv"_s);
    EXPECT_EQ(AppPaths::mlxLog(), root + u"/Runtime/mlx.log"_s);
    EXPECT_EQ(AppPaths::serverLog(), root + u"/Runtime/server.log"_s);
    EXPECT_FALSE(AppPaths::usesCustomModels());
    // One measurement, taken on the models folder and not on the data root, since the models may
    // be on another disk.
    EXPECT_EQ(probe->folders, QStringList{root + u"/Models"_s});
    EXPECT_EQ(HostMachine::current().gpuVendor, u"none"_s);

    try {
        // A second init without a reset must fail and not quietly change folders while the program
        // is using them.
        runTask(AppPaths::init());
        ADD_FAILURE() << "a second init must fail";
    } catch (const StateError &error) {
        EXPECT_TRUE(error.message().contains(u"'root'"_s)) << error.what();
    }
}

TEST_F(AppPathsTest, dataRootFollowsAnAbsoluteXdgDataHome)
{
    const test::TempProject xdg;
    // The trailing slash must not show up as a double slash in the root compared below.
    qputenv("XDG_DATA_HOME", QFile::encodeName(xdg.root() + u"/"_s));
    runTask(AppPaths::init());
    EXPECT_EQ(AppPaths::root(), xdg.root() + u"/Halvetor"_s);
    EXPECT_TRUE(QFileInfo(xdg.root() + u"/Halvetor/Chats"_s).isDir());

    // Without this reset the next init would throw, as the first one has already set the root.
    AppPaths::resetForTests();
    // A relative value is ignored, so the root goes back to the default place under the home.
    qputenv("XDG_DATA_HOME", "relative/share");
    runTask(AppPaths::init());
    EXPECT_EQ(AppPaths::root(), home.dataRoot());
}

TEST_F(AppPathsTest, olderDataFolderIsMovedIntoPlaceOnce)
{
    struct Case
    {
        const char *what;
        bool older;
        bool fresh;
    };
    for (const Case c :
         {Case{"only older", true, false}, Case{"both", true, true}, Case{"none", false, false}}) {
        AppPaths::resetForTests();
        // Both folders are cleared because each round leaves a data folder behind, which would
        // turn "only older" into "both" for the next one.
        QDir(home.dataRoot()).removeRecursively();
        QDir(olderRoot()).removeRecursively();
        if (c.older) {
            _write(olderRoot() + u"/settings.json"_s, "older");
        }
        if (c.fresh) {
            _write(home.dataRoot() + u"/settings.json"_s, "fresh");
        }
        runTask(AppPaths::init());
        EXPECT_EQ(AppPaths::root(), home.dataRoot()) << c.what;
        // If both folders exist, the new one's settings win and nothing is merged from the older
        // one.
        EXPECT_EQ(_read(AppPaths::settingsFile()),
                  c.fresh ? u"fresh"_s : (c.older ? u"older"_s : u"<missing>"_s))
            << c.what;
        // Only when the new folder was missing does the older one move away.
        EXPECT_EQ(QFileInfo::exists(olderRoot()), c.older && c.fresh) << c.what;
        // Both names are listed in all three cases, whether or not the folders exist on disk.
        EXPECT_EQ(AppPaths::dataDirsToWipe(),
                  (QList<WipeEntry>{own(home.dataRoot()), own(olderRoot())}))
            << c.what;
    }
}

TEST_F(AppPathsTest, olderFolderServesWhenTheMoveFails)
{
    _write(olderRoot() + u"/settings.json"_s, "older");
    // A dangling link at the new name: the folder does not exist, yet nothing can be moved there.
    QDir().mkpath(shareDir());
    // The link's target does not exist, so the new folder looks missing and the move is tried, but
    // the name is already taken and the move fails.
    ASSERT_TRUE(QFile::link(shareDir() + u"/nowhere"_s, home.dataRoot()));
    runTask(AppPaths::init());
    // After a failed move the program works in the older folder, so the user's settings stay in
    // reach. The layout is created there too.
    EXPECT_EQ(AppPaths::root(), olderRoot());
    EXPECT_EQ(_read(AppPaths::settingsFile()), u"older"_s);
    EXPECT_TRUE(QFileInfo(olderRoot() + u"/Models/hub"_s).isDir());
    // The folder in use comes first, so the order is the reverse of the usual one.
    EXPECT_EQ(AppPaths::dataDirsToWipe(),
              (QList<WipeEntry>{own(olderRoot()), own(home.dataRoot())}));
}

TEST_F(AppPathsTest, homeComesFromHomeEvenWhenEmpty)
{
    qputenv("USERPROFILE", "/profile");
    // HOME that is set but empty counts as an answer, and a bad one. USERPROFILE is consulted only
    // once HOME is unset, as shown further down.
    qputenv("HOME", "");
    try {
        static_cast<void>(AppPaths::homeDirectory());
        ADD_FAILURE() << "an empty HOME must not fall back";
    } catch (const StateError &error) {
        EXPECT_EQ(error.text(), u"Bad state: Не найден домашний каталог пользователя."_s);
    }
    EXPECT_THROW(runTask(AppPaths::init()), StateError);
    EXPECT_THROW(static_cast<void>(AppPaths::dataDirsToWipe()), StateError);
    // With no home, listing folders to wipe throws, but listing protected folders gives an empty
    // list, so its callers need no handler for this.
    EXPECT_TRUE(AppPaths::protectedDataFolders().isEmpty());

    qunsetenv("HOME");
    EXPECT_EQ(AppPaths::homeDirectory(), u"/profile"_s);
    qunsetenv("USERPROFILE");
    EXPECT_THROW(static_cast<void>(AppPaths::homeDirectory()), StateError);
    EXPECT_TRUE(AppPaths::protectedDataFolders().isEmpty());
}

TEST_F(AppPathsTest, defaultModelsFolderWrittenDifferentlyIsNoCustomFolder)
{
    runTask(AppPaths::init());
    const QString models = home.dataRoot() + u"/Models"_s;
    // All of these mean the default folder once trimmed and normalised. Compared as raw text, the
    // first three would pass for a custom folder, and the default one would then also be listed as
    // the user's.
    const QStringList texts{models + u"/"_s,
                            home.dataRoot() + u"/./Models"_s,
                            u"  "_s + models + u"//  "_s,
                            u"   "_s,
                            QString()};
    for (const QString &text : texts) {
        runTask(AppPaths::applyModelsDir(text));
        EXPECT_FALSE(AppPaths::usesCustomModels()) << text.toStdString();
        EXPECT_EQ(AppPaths::models(), models) << text.toStdString();
        EXPECT_EQ(AppPaths::hub(), models + u"/hub"_s);
    }
    // Just the program's two own folders, with no third entry for the user.
    EXPECT_EQ(AppPaths::dataDirsToWipe().size(), 2);
}

TEST_F(AppPathsTest, customModelsFolderHoldsTheHubAndIsWipedLast)
{
    runTask(AppPaths::init());
    const test::TempProject elsewhere;
    const QString custom = elsewhere.root() + u"/My Models"_s;
    // Outer spaces and the "/./" go, but the space inside "My Models" belongs to the name and
    // stays.
    runTask(AppPaths::applyModelsDir(u" "_s + custom + u"/./ "_s));
    EXPECT_TRUE(AppPaths::usesCustomModels());
    EXPECT_EQ(AppPaths::models(), custom);
    EXPECT_EQ(AppPaths::hub(), custom + u"/hub"_s);
    EXPECT_TRUE(QFileInfo(custom + u"/hub"_s).isDir());
    // The new choice is measured again, since its disk may have a different amount of free space.
    EXPECT_EQ(probe->folders.last(), custom);
    EXPECT_EQ(AppPaths::defaultModelsPath(), home.dataRoot() + u"/Models"_s);
    // The custom folder is marked as the user's and comes after the program's own folders.
    EXPECT_EQ(AppPaths::dataDirsToWipe(),
              (QList<WipeEntry>{own(home.dataRoot()), own(olderRoot()), users(custom)}));
    EXPECT_EQ(AppPaths::protectedDataFolders(), (QStringList{home.dataRoot(), olderRoot(), custom}));

    // Blank text is the way back to the default, and it also takes the former custom folder off
    // the protected list.
    runTask(AppPaths::applyModelsDir(u"   "_s));
    EXPECT_FALSE(AppPaths::usesCustomModels());
    EXPECT_EQ(AppPaths::protectedDataFolders(), (QStringList{home.dataRoot(), olderRoot()}));
}

TEST_F(AppPathsTest, aModelsFolderOfTheUsersIsNeverListedAsOurs)
{
    runTask(AppPaths::init());
    // Folders that hold far more than models: the home itself, the folder above the data root.
    for (const QString &folder : {home.path(), shareDir()}) {
        runTask(AppPaths::applyModelsDir(folder));
        const QList<WipeEntry> wipe = AppPaths::dataDirsToWipe();
        // Stops here on a shorter list, because last() and first(2) below need the entries to
        // exist.
        ASSERT_EQ(wipe.size(), 3) << folder.toStdString();
        // The home contains both data folders, so listing it as the program's own would claim
        // everything the user keeps there.
        EXPECT_EQ(wipe.last(), users(folder));
        for (const WipeEntry &entry : wipe.first(2)) {
            EXPECT_EQ(entry.kind, WipeKind::ownFolder) << entry.path.toStdString();
            EXPECT_TRUE(entry.path.endsWith(u"/Halvetor"_s) || entry.path.endsWith(u"/Murvo"_s))
                << entry.path.toStdString();
        }
    }
}

TEST_F(AppPathsTest, failedModelsFolderLeavesTheChoiceForTheCallerToUndo)
{
    runTask(AppPaths::init());
    // A plain file stands where the models folder should be, so no hub folder can be created below
    // it.
    const test::TempProject elsewhere{{u"taken"_s, "a file"}};
    const QString blocked = elsewhere.path(u"taken"_s);
    try {
        runTask(AppPaths::applyModelsDir(blocked));
        ADD_FAILURE() << "a file in the way must fail";
    } catch (const FileSystemError &error) {
        EXPECT_TRUE(error.text().startsWith(u"Creation failed, path = '"_s + blocked))
            << error.what();
    }
    // The choice is stored before the folders are created, so after the error it still names the
    // blocked path. A caller has to apply the former folder again to undo it.
    EXPECT_EQ(AppPaths::models(), blocked);
}

TEST_F(AppPathsTest, theFileSystemRootIsNoModelsFolder)
{
    runTask(AppPaths::init());
    const QString custom = home.path() + u"/models"_s;
    runTask(AppPaths::applyModelsDir(custom));
    const test::TempProject links;
    ASSERT_TRUE(QFile::link(u"/"_s, links.path(u"top"_s)));
    // Five ways to write the root. "/tmp/.." shows itself once normalised, but the link does so
    // only when it is resolved on disk.
    for (const QString &root : {u"/"_s, u" / "_s, u"//"_s, u"/tmp/.."_s, links.path(u"top"_s)}) {
        EXPECT_THROW(runTask(AppPaths::applyModelsDir(root)), StateError) << root.toStdString();
        // Unlike a folder that cannot be created, the root is refused before the choice is stored,
        // so the former custom folder stays in force.
        EXPECT_EQ(AppPaths::models(), custom) << root.toStdString();
    }
    EXPECT_EQ(AppPaths::dataDirsToWipe().last(), users(custom));
}

TEST_F(AppPathsTest, protectedFoldersBeforeInitAreAbsoluteAndNormalised)
{
    // No init has run, so the paths must come from the environment alone. "/data/../xdg//" has to
    // become "/xdg", or a comparison with a clean path would miss it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + u"/data/../xdg//"_s));
    EXPECT_EQ(AppPaths::protectedDataFolders(),
              (QStringList{home.path() + u"/xdg/Halvetor"_s, home.path() + u"/xdg/Murvo"_s}));
}

TEST_F(AppPathsTest, protectedFoldersAlsoNameTheirRealLocation)
{
    // The data lives behind a link, as when ~/.local/share points to another disk.
    const QString real = home.path() + u"/disk/share"_s;
    const QString linked = home.path() + u"/share"_s;
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QFile::link(real, linked));
    qputenv("XDG_DATA_HOME", QFile::encodeName(linked));
    runTask(AppPaths::init());
    // Each folder is followed by its real location, so a path reached past the link is covered
    // too. The older folder was never created here, yet its real location is listed, which means
    // that the link above it is resolved.
    EXPECT_EQ(AppPaths::protectedDataFolders(),
              (QStringList{linked + u"/Halvetor"_s,
                           real + u"/Halvetor"_s,
                           linked + u"/Murvo"_s,
                           real + u"/Murvo"_s}));
}

TEST_F(AppPathsTest, installedFoldersAreProtected)
{
    // An installed copy has the executable in bin and the resources in share/halvetor beside it.
    const test::TempProject prefix{{u"share/halvetor/assets/catalog.json"_s, "[]"},
                                   {u"bin/HALVETOR"_s, ""}};
    const QString share = prefix.root() + u"/share/halvetor"_s;
    const QString bin = prefix.root() + u"/bin"_s;
    // Taken before the executable folder is set, so the list can serve as the base for both
    // comparisons below.
    const QStringList dataFolders = AppPaths::protectedDataFolders();

    AppPaths::setExecutableDir(bin);
    EXPECT_EQ(AppPaths::resourcesDir(), share);
    EXPECT_EQ(AppPaths::protectedDataFolders(), dataFolders + (QStringList{share, bin}));

    // Run from a build tree, nothing beside the executable is an installed folder.
    const test::TempProject build{{u"runner/HALVETOR"_s, ""}};
    // Here there is no share folder with a catalog next to the executable's folder, so neither
    // that folder nor the build tree may join the protected list.
    AppPaths::setExecutableDir(build.root() + u"/runner"_s);
    EXPECT_NE(AppPaths::resourcesDir(), build.root() + u"/share/halvetor"_s);
    EXPECT_EQ(AppPaths::protectedDataFolders(), dataFolders);
}

TEST_F(AppPathsTest, resourcesAndBundledModels)
{
    // Works without init, as the resources do not depend on the data root.
    const QString resources = AppPaths::resourcesDir();
    EXPECT_TRUE(QFileInfo(resources + u"/assets/catalog.json"_s).isFile())
        << resources.toStdString();
    // An empty or blank name must give nothing; joined to the folder, it would name the models
    // folder itself.
    EXPECT_EQ(AppPaths::bundledModel(u""_s), std::nullopt);
    EXPECT_EQ(AppPaths::bundledModel(u"  "_s), std::nullopt);
    EXPECT_EQ(AppPaths::bundledModel(u"no-such-model.gguf"_s), std::nullopt);
    EXPECT_TRUE(AppPaths::isBundledPath(resources + u"/Models"_s));
    EXPECT_TRUE(AppPaths::isBundledPath(resources + u"/Models/./a/b.gguf"_s));
    // The comparison has to stop at a whole folder name, as "ModelsX" also starts with "Models".
    EXPECT_FALSE(AppPaths::isBundledPath(resources + u"/ModelsX/a.gguf"_s));
    // Normalised first, this path leaves the models folder, although its text begins with it.
    EXPECT_FALSE(AppPaths::isBundledPath(resources + u"/Models/../assets"_s));
    EXPECT_EQ(AppPaths::macAppBundle(), std::nullopt);
}

} // namespace
} // namespace hv
