#include "editor/monaco_language.h"

#include "support/print_to.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// The extension comes without its dot and is matched as a whole in any case. js.map and a js with
// a leading space are not trimmed or split, so they end up as plaintext, as the empty extension
// does.
TEST(MonacoLanguage, mapsExtensionsWhateverTheirCaseAndEverythingElseIsPlainText)
{
    const struct
    {
        QString extension;
        QString language;
    } cases[] = {
        {u"html"_s, u"html"_s},
        {u"HTML"_s, u"html"_s},
        {u"Html"_s, u"html"_s},
        {u"htm"_s, u"html"_s},
        {u"tsx"_s, u"typescript"_s},
        {u"mts"_s, u"typescript"_s},
        {u"jsx"_s, u"javascript"_s},
        {u"cjs"_s, u"javascript"_s},
        {u"sass"_s, u"scss"_s},
        {u"plist"_s, u"xml"_s},
        {u"h"_s, u"c"_s},
        {u"hpp"_s, u"cpp"_s},
        {u"hxx"_s, u"cpp"_s},
        {u"conf"_s, u"ini"_s},
        {u"phtml"_s, u"php"_s},
        {u"jsonc"_s, u"json"_s},
        {u"markdown"_s, u"markdown"_s},
        {u"zsh"_s, u"shell"_s},
        {u"rs"_s, u"rust"_s},
        {u"kts"_s, u"kotlin"_s},
        {u"cs"_s, u"csharp"_s},
        {u"yml"_s, u"yaml"_s},
        {u"rb"_s, u"ruby"_s},
        {u"dart"_s, u"dart"_s},
        {QString(), u"plaintext"_s},
        {u"txt"_s, u"plaintext"_s},
        {u"toml"_s, u"plaintext"_s},
        {u"vue"_s, u"plaintext"_s},
        {u"lua"_s, u"plaintext"_s},
        {u"env"_s, u"plaintext"_s},
        {u"js.map"_s, u"plaintext"_s},
        {u" js"_s, u"plaintext"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(monacoLanguageId(c.extension), c.language) << c.extension.toStdString();
    }
}

TEST(MonacoLanguage, projectFilesGetTheirEncodedFileAddress)
{
    const struct
    {
        QString absolutePath;
        QByteArray address;
    } cases[] = {
        {u"/Users/me/site/index.html"_s, "file:///Users/me/site/index.html"_ba},
        {u"/home/me/my site/a b.js"_s, "file:///home/me/my%20site/a%20b.js"_ba},
        {u"/home/me/сайт/главная.html"_s,
         "file:///home/me/%D1%81%D0%B0%D0%B9%D1%82/%D0%B3%D0%BB%D0%B0%D0%B2%D0%BD%D0%B0%D1%8F.html"_ba},
        {u"/home/me/100%/#1?.txt"_s, "file:///home/me/100%25/%231%3F.txt"_ba},
    };
    for (const auto &c : cases) {
        // The relative path must have no effect here, hence the name ignored.txt.
        const QUrl address = monacoFileUri(c.absolutePath, u"ignored.txt");
        EXPECT_EQ(address.toEncoded(), c.address) << c.absolutePath.toStdString();
        EXPECT_EQ(address.toLocalFile(), c.absolutePath);
    }
}

// A missing absolute path and an empty one are treated alike. Backslashes become slashes before
// encoding, slashes stay as separators, and &, = and + are escaped while ' ( ) ! ~ * are left
// alone.
TEST(MonacoLanguage, filesOutsideAProjectGetAnAddressFromTheirRelativePath)
{
    const struct
    {
        std::optional<QString> absolutePath;
        QString relativePath;
        QByteArray address;
    } cases[] = {
        {std::nullopt, u"src/a b.js"_s, "file:///halvetor/src/a%20b.js"_ba},
        {QString(), u"src\\x.js"_s, "file:///halvetor/src/x.js"_ba},
        {std::nullopt,
         u"docs/читай.md"_s,
         "file:///halvetor/docs/%D1%87%D0%B8%D1%82%D0%B0%D0%B9.md"_ba},
        {std::nullopt, u"a/it's (1)!~*.txt"_s, "file:///halvetor/a/it's%20(1)!~*.txt"_ba},
        {std::nullopt,
         u"q/x?y#z&w=1+2%.txt"_s,
         "file:///halvetor/q/x%3Fy%23z%26w%3D1%2B2%25.txt"_ba},
        {std::nullopt, u"index.html"_s, "file:///halvetor/index.html"_ba},
    };
    for (const auto &c : cases) {
        const QUrl address = monacoFileUri(c.absolutePath, c.relativePath);
        EXPECT_TRUE(address.isValid()) << c.relativePath.toStdString();
        EXPECT_EQ(address.toEncoded(), c.address) << c.relativePath.toStdString();
    }
}

TEST(MonacoLanguage, addressesAreTheSameDocumentExactlyWhenTheyCompareEqual)
{
    EXPECT_EQ(monacoFileUri(std::nullopt, u"src/a b.js"),
              monacoFileUri(std::nullopt, u"src\\a b.js"));
    // A literal %20 in a file name is no space: its percent sign is encoded again, giving
    // a%2520b.js, so two different files do not share one document.
    EXPECT_NE(monacoFileUri(std::nullopt, u"src/a b.js"),
              monacoFileUri(std::nullopt, u"src/a%20b.js"));
    // Case is kept, so a.js and A.js are two documents.
    EXPECT_NE(monacoFileUri(std::nullopt, u"a.js"), monacoFileUri(std::nullopt, u"A.js"));
    EXPECT_EQ(monacoFileUri(u"/p/a.js"_s, u"a.js"), monacoFileUri(u"/p/a.js"_s, u"other.js"));
}

} // namespace
} // namespace hv
