/*
 * Checks how LocalScheme::fileFor turns a request path into a file path: a first segment that is a
 * key of the folder map picks that folder, and the folder under the empty key serves the other
 * paths. A path that does not end at a file inside its folder must give an empty string.
 */
#include "webview/local_scheme.h"

#include "support/temp_project.h"

#include <QFile>

#include <gtest/gtest.h>

namespace hv::test {
namespace {

using namespace Qt::StringLiterals;

TEST(LocalScheme, servesOnlyFilesInsideTheirFolders)
{
    TempProject tree{{u"page/editor.html"_s, "<html>"},
                     {u"page/sub/x.js"_s, "x"},
                     {u"monaco/vs/loader.js"_s, "l"},
                     {u"secret.txt"_s, "s"}};
    // The link's own path lies inside page and only its target lies outside, so comparing path
    // text alone would let it through.
    tree.symlink(u"page/leak.txt"_s, tree.path(u"secret.txt"_s));
    const QMap<QString, QString> folders{{QString(), tree.path(u"page"_s)},
                                         {u"vs"_s, tree.path(u"monaco/vs"_s)}};
    struct Case
    {
        QString path;
        QString file; // empty: refused
    };
    // The refused climbs with forward slashes lead to a file that exists: from monaco/vs,
    // "../../secret.txt" is the project's secret.txt. They are thus refused for leaving the
    // folder, not for a missing file.
    const QList<Case> cases{
        {u"/editor.html"_s, tree.path(u"page/editor.html"_s)},
        {u"/sub/x.js"_s, tree.path(u"page/sub/x.js"_s)},
        {u"/vs/loader.js"_s, tree.path(u"monaco/vs/loader.js"_s)},
        {u"/vs"_s, QString()},            // a folder, not a file
        {u"/../secret.txt"_s, QString()}, // out by ".."
        {u"/vs/../../secret.txt"_s, QString()},
        {u"/leak.txt"_s, QString()}, // out by a link
        {u"/missing.js"_s, QString()},
        {u"/"_s, QString()},
        {u"/sub\\..\\..\\secret.txt"_s, QString()},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.path.toStdString());
        EXPECT_EQ(LocalScheme::fileFor(folders, test.path), test.file);
    }
    EXPECT_EQ(LocalScheme::fileFor({}, u"/editor.html"_s), QString()) << "no folders, no files";
    // The web channel's script is built into the web engine's library.
    EXPECT_EQ(LocalScheme::fileFor({{u"qtwebchannel"_s, u":/qtwebchannel"_s}},
                                   u"/qtwebchannel/qwebchannel.js"_s),
              u":/qtwebchannel/qwebchannel.js"_s);
}

} // namespace
} // namespace hv::test
