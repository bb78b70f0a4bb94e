/*
 * Runs tables of inputs through the repair of paths and texts that come from model replies, and
 * checks how file changes are named. A path comes out relative with forward slashes, or empty when
 * it is rejected. Texts get LF line breaks and the "<" that a doctype has lost. Mutations are
 * identified by the name of their kind and their path.
 */
#include "project/file_patch.h"

#include "project/file_mutation.h"
#include "support/print_to.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// The rows also fix the order of the repairs. Blanks are trimmed before quotes are stripped, so
// blanks inside the quotes survive. Backslashes are turned before a leading "./" is dropped, so
// ".\a\b" becomes "a/b".
TEST(FilePatch, normalizesPathsFromModelReplies)
{
    const struct
    {
        QString input;
        QString expected; // "" means rejected
    } cases[] = {
        {u"  \"./a/b.js\"  "_s, u"a/b.js"_s},
        {u"a\\b.js"_s, u"a/b.js"_s},
        {u"///x"_s, u"x"_s},
        {u"`/css/style.css`"_s, u"css/style.css"_s},
        {u"'`\"x.txt\"`'"_s, u"x.txt"_s},
        {u"\" a.txt \""_s, u" a.txt "_s}, // only the outer blanks are trimmed
        {u"/./a"_s, u"./a"_s},            // a "./" exposed after the slashes stays
        {u"a\rb"_s, u"ab"_s},
        {u"a\r\nb"_s, u""_s}, // a line break inside a name is no path
        {u"\\etc\\x"_s, u"etc/x"_s},
        {u".\\a\\b"_s, u"a/b"_s},
        {QStringView(u"a\0b.txt", 7).toString(), u""_s},
        {u"a\tb"_s, u""_s},
        {u"a\u001fb"_s, u""_s},
        {u"\ufeffindex.html"_s, u"index.html"_s},
        {u"////"_s, u""_s},
        {u"a/../b"_s, u""_s},
        {u"..\\x"_s, u""_s},
        {u"a/b*.css"_s, u""_s},
        {u"a?b"_s, u""_s},
        {u"<a>"_s, u""_s},
        {u"a|b"_s, u""_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FilePatch::normalize(c.input), c.expected) << c.input.toStdString();
    }
}

TEST(FilePatch, repairsNewlinesAndLostDoctypeBrackets)
{
    EXPECT_EQ(FilePatch::normalizeNewlines(u"a\r\nb\rc"_s), u"a\nb\nc"_s);
    EXPECT_EQ(FilePatch::normalizeNewlines(u"!doctype html\n<html>"_s), u"<!DOCTYPE html\n<html>"_s);
    EXPECT_EQ(FilePatch::normalizeNewlines(u"x\r\n!DocType html"_s), u"x\n<!DOCTYPE html"_s);
    // With the bracket in place the "!" does not begin a line, so the word keeps its letter case.
    EXPECT_EQ(FilePatch::normalizeNewlines(u"<!doctype html>"_s), u"<!doctype html>"_s);
    EXPECT_EQ(FilePatch::normalizeNewlines(u"say !doctype"_s), u"say !doctype"_s);
}

// The plain pass gives what the pattern "(^|\n)!DOCTYPE" (letter case ignored) over the text with
// LF breaks gave, and a text that needs nothing comes back shared.
TEST(FilePatch, newlinesAreRepairedInOnePassAsThePatternDid)
{
    // In "a\r\r\nb" the first CR is a break by itself and the CRLF is one more, which gives two
    // LFs. The doctype is matched as a prefix: "!DOCTYPEhtml" is repaired, while "!doctyp" is too
    // short.
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        {u"a\r\r\nb\n\rc\r"_s, u"a\n\nb\n\nc\n"_s},
        {u"x\r!doctype html"_s, u"x\n<!DOCTYPE html"_s},
        {u"\n!DOCTYPEhtml\n!doctyp\n!doctype"_s, u"\n<!DOCTYPEhtml\n!doctyp\n<!DOCTYPE"_s},
        {u"Привет\n!dOcTyPe\r\n"_s, u"Привет\n<!DOCTYPE\n"_s},
        {u" !doctype\n\u00a0!doctype"_s, u" !doctype\n\u00a0!doctype"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FilePatch::normalizeNewlines(c.text), c.expected) << c.text.toStdString();
    }
    QString clean = u"nothing to change"_s;
    clean += u"\n!doc"_s; // its own data, so that sharing can show
    // An equal copy would fail here. The "!doc" at a line start is a near miss that must not cause
    // a copy either.
    EXPECT_TRUE(FilePatch::normalizeNewlines(clean).isSharedWith(clean));
}

TEST(FileMutation, identityIsKindNameAndPath)
{
    const FileMutation create{u"index.html"_s, MutationKind::create, {}, u"x"_s, {}};
    const FileMutation update{u"index.html"_s, MutationKind::update, u"x"_s, u"y"_s, {}};
    const FileMutation remove{u"a.txt"_s, MutationKind::delete_, u"x"_s, {}, {}};
    EXPECT_EQ(create.id(), u"create:index.html"_s);
    EXPECT_EQ(update.id(), u"update:index.html"_s);
    EXPECT_EQ(remove.id(), u"delete:a.txt"_s);
    EXPECT_EQ(mutationKindText(MutationKind::mkdir), u"MutationKind.mkdir"_s);
    for (const auto kind :
         {MutationKind::create, MutationKind::update, MutationKind::delete_, MutationKind::mkdir}) {
        EXPECT_EQ(mutationKindFromName(mutationKindName(kind)), kind);
    }
    // The underscore belongs to the enumerator alone, since delete is a C++ keyword; the name used
    // in ids is "delete".
    EXPECT_EQ(mutationKindFromName(u"delete_"), std::nullopt);
}

} // namespace
} // namespace hv
