/*
 * Checks how a shared library is located from its bare name and how its entries are resolved:
 * either all the requested entries come back, or none do and the failure tells why. An object
 * keeps what it loaded from one call to the next, and setFileForTests points it at another file.
 * The cases that succeed need the built library to be in one of the two places that files() lists.
 */
#include "platform/own_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// The credential store's library, which the build puts beside the application's libraries.
const char *const built = "HvKeychain";

TEST(OwnLibrary, isLookedForBesideThisCodeThenInTheInstallLayout)
{
    // The tests link this code into their executable: its folder is the first place.
    const QString folder = QCoreApplication::applicationDirPath();
    // The bare name gains "lib" and ".so", and cleanPath folds the "..": for a program in
    // /opt/app/bin the second place is /opt/app/lib/libHvKeychain.so.
    EXPECT_EQ(OwnLibrary(built).files(),
              (QStringList{QDir::cleanPath(folder + u"/libHvKeychain.so"_s),
                           QDir::cleanPath(folder + u"/../lib/libHvKeychain.so"_s)}));
}

TEST(OwnLibrary, givesEveryEntryOrSaysWhyNot)
{
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notALibrary = dir.filePath(u"libNotALibrary.so"_s);
    QFile text(notALibrary);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an ELF file\n");
    text.close();

    using Kind = OwnLibrary::Failure::Kind;
    struct Case
    {
        const char *what;
        // Without a value the usual places are searched; a path takes their place.
        std::optional<QString> file;
        std::initializer_list<const char *> symbols;
        std::optional<Kind> failure; // none: every entry is given
    };
    const Case cases[] = {
        {"the built library", std::nullopt, {"hv_keychain_create"}, std::nullopt},
        {"an entry it lacks",
         std::nullopt,
         {"hv_keychain_create", "hv_no_such_entry"},
         Kind::lacksEntry},
        {"no file there", dir.filePath(u"libMissing.so"_s), {"hv_keychain_create"}, Kind::notFound},
        {"a file that is no library", notALibrary, {"hv_keychain_create"}, Kind::notLoaded},
    };
    for (const Case &c : cases) {
        // A new object for each case, since one that has loaded a library would carry it into the
        // next.
        OwnLibrary library(built);
        library.setFileForTests(c.file);
        OwnLibrary::Failure failure;
        const std::vector<QFunctionPointer> entries = library.entries(c.symbols, failure);
        if (!c.failure) {
            EXPECT_EQ(entries.size(), c.symbols.size()) << c.what;
            EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [](auto e) { return e; }))
                << c.what;
            continue;
        }
        // One missing entry empties the whole answer: the case asking for two entries, of which
        // the library has one, gets neither.
        EXPECT_TRUE(entries.empty()) << c.what;
        EXPECT_EQ(failure.kind, *c.failure) << c.what;
        if (*c.failure == Kind::lacksEntry) {
            // The library may have come from either of its two places, so only the end of the path
            // is fixed.
            EXPECT_TRUE(failure.detail.endsWith(u"libHvKeychain.so"_s)) << c.what;
        }
        if (*c.failure == Kind::notLoaded) {
            EXPECT_FALSE(failure.detail.isEmpty()) << c.what;
        }
    }
}

TEST(OwnLibrary, keepsWhatItLoadedUntilTestsPointElsewhere)
{
    OwnLibrary library(built);
    OwnLibrary::Failure failure;
    const auto first = library.entries({"hv_keychain_create"}, failure);
    // Two empty answers would also be equal, so the size is settled before the comparison below.
    ASSERT_EQ(first.size(), 1u);
    // The file it loaded, named again, keeps the entries; another file is looked at afresh.
    library.setFileForTests(library.files().last());
    EXPECT_EQ(library.entries({"hv_keychain_create"}, failure), first);
    library.setFileForTests(u"/nonexistent/libHvKeychain.so"_s);
    EXPECT_TRUE(library.entries({"hv_keychain_create"}, failure).empty());
    EXPECT_EQ(failure.kind, OwnLibrary::Failure::Kind::notFound);
}

} // namespace
} // namespace hv
