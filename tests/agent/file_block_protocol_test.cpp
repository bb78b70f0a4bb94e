#include "agent/file_block_protocol.h"

#include "agent/open_project.h"
#include "core/ecma_regex.h"
#include "project/file_patch.h"
#include "project/workspace.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

const QString previewOnly = u"Подготовил пакет правок. Нажмите «Разрешить», чтобы записать их в "
                            u"выбранный проект."_s;

QString block(const QString &opening, const QString &body = {})
{
    return u"%%%HALVETOR "_s + opening + u'\n' + body + u"%%%HALVETOR END"_s;
}

FileMutation mutation(const QString &path,
                      MutationKind kind,
                      const QString &before,
                      const QString &after)
{
    return {path, kind, before, after, std::nullopt};
}

TEST(FileBlockProtocol, readsEveryOperation)
{
    const test::TempProject project{{u"index.html"_s, "<p>old</p>\n"},
                                    {u"js/app.js"_s, "const a = 1;\nconst b = 2;\n"},
                                    {u"old.txt"_s, "bye\n"}};
    test::OpenProject open(project);
    const QString reply = u"Вот правки.\n"_s + block(u"UPDATE index.html"_s, u"<p>new</p>\n"_s)
                          + u'\n' + block(u"CREATE: css/site.css"_s, u"body {}\n"_s) + u'\n'
                          + block(u"PATCH js/app.js"_s,
                                  u"<<<<<<< SEARCH\nconst b = 2;\n=======\nconst b = 3;\n"
                                  u">>>>>>> REPLACE\n"_s)
                          + u'\n' + block(u"DELETE old.txt"_s) + u'\n' + block(u"MKDIR img"_s)
                          + u"\nГотово."_s;

    const PatchResult result = FileBlockProtocol::parse(reply, open.workspace, true);

    const QList<FileMutation> expected{
        mutation(u"index.html"_s, MutationKind::update, u"<p>old</p>\n"_s, u"<p>new</p>\n"_s),
        mutation(u"css/site.css"_s, MutationKind::create, {}, u"body {}\n"_s),
        mutation(u"js/app.js"_s,
                 MutationKind::update,
                 u"const a = 1;\nconst b = 2;\n"_s,
                 u"const a = 1;\nconst b = 3;\n"_s),
        mutation(u"old.txt"_s, MutationKind::delete_, u"bye\n"_s, {}),
        mutation(u"img"_s, MutationKind::mkdir, {}, {}),
    };
    EXPECT_EQ(result.mutations, expected);
    EXPECT_EQ(result.text,
              u"Вот правки.\n\n\n\n\n\nГотово.\n\nПакет правок готов — нажмите «Разрешить», "
              u"чтобы записать файлы в выбранный проект."_s);
}

TEST(FileBlockProtocol, acceptsLowerCaseMarkersAndLoosePaths)
{
    const test::TempProject project;
    test::OpenProject open(project);
    const QString reply = u"%%%halvetor update: ./Site\\index.html\r\n<html></html>\r\n"
                          u"%%%halvetor end"_s;

    const PatchResult result = FileBlockProtocol::parse(reply, open.workspace, false);

    ASSERT_EQ(result.mutations.size(), 1);
    EXPECT_EQ(result.mutations[0],
              mutation(u"Site/index.html"_s, MutationKind::create, {}, u"<html></html>\n"_s));
    EXPECT_EQ(result.text, u"Записал файлы в проект."_s);
}

TEST(FileBlockProtocol, createOverAnExistingFileCarriesItsText)
{
    const test::TempProject project{{u"index.html"_s, "<p>mine</p>"}, {u"empty.txt"_s, ""}};
    test::OpenProject open(project);
    const QString reply = block(u"CREATE index.html"_s, u"<p>model</p>\n"_s)
                          + block(u"CREATE empty.txt"_s, u"text\n"_s)
                          + block(u"CREATE new.txt"_s, u""_s);

    const PatchResult result = FileBlockProtocol::parse(reply, open.workspace, true);

    const QList<FileMutation> expected{
        mutation(u"index.html"_s, MutationKind::update, u"<p>mine</p>"_s, u"<p>model</p>\n"_s),
        mutation(u"empty.txt"_s, MutationKind::create, {}, u"text\n"_s),
        mutation(u"new.txt"_s, MutationKind::create, {}, {}),
    };
    EXPECT_EQ(result.mutations, expected);
}

TEST(FileBlockProtocol, createOverAFileThatIsNotTextStillSaysItReplacesIt)
{
    const test::TempProject project{{u"logo.txt"_s, QByteArray("\xff\xfe\x00\x01", 4)}};
    test::OpenProject open(project);

    const PatchResult result = FileBlockProtocol::parse(block(u"CREATE logo.txt"_s, u"x\n"_s),
                                                        open.workspace,
                                                        true);

    ASSERT_EQ(result.mutations.size(), 1);
    EXPECT_EQ(result.mutations[0].kind, MutationKind::update);
}

TEST(FileBlockProtocol, updateMakesNoChangeThatIsNotOne)
{
    const test::TempProject project{{u"same.txt"_s, "same\n"}, {u"empty.txt"_s, ""}};
    test::OpenProject open(project);
    const QString reply = block(u"UPDATE same.txt"_s, u"same\n"_s)
                          + block(u"UPDATE empty.txt"_s, u"filled\n"_s)
                          + block(u"UPDATE missing.txt"_s, u"new\n"_s)
                          + block(u"UPDATE nothing.txt"_s, u""_s);

    const PatchResult result = FileBlockProtocol::parse(reply, open.workspace, true);

    const QList<FileMutation> expected{
        mutation(u"empty.txt"_s, MutationKind::create, {}, u"filled\n"_s),
        mutation(u"missing.txt"_s, MutationKind::create, {}, u"new\n"_s),
    };
    EXPECT_EQ(result.mutations, expected);
    EXPECT_EQ(result.text, previewOnly);
}

TEST(FileBlockProtocol, theFirstOfTwoEqualChangesWins)
{
    const test::TempProject project{{u"a.txt"_s, "old\n"}};
    test::OpenProject open(project);
    const QString reply = block(u"CREATE b.txt"_s, u"one\n"_s)
                          + block(u"CREATE b.txt"_s, u"two\n"_s)
                          + block(u"UPDATE a.txt"_s, u"first\n"_s)
                          + block(u"UPDATE a.txt"_s, u"second\n"_s) + block(u"DELETE a.txt"_s);

    const PatchResult result = FileBlockProtocol::parse(reply, open.workspace, true);

    const QList<FileMutation> expected{
        mutation(u"b.txt"_s, MutationKind::create, {}, u"one\n"_s),
        mutation(u"a.txt"_s, MutationKind::update, u"old\n"_s, u"first\n"_s),
        mutation(u"a.txt"_s, MutationKind::delete_, u"old\n"_s, {}),
    };
    EXPECT_EQ(result.mutations, expected);
}

TEST(FileBlockProtocol, appliesTheHunksThatMatch)
{
    const test::TempProject project{{u"app.js"_s, "let a = 1;\nlet b = 2;\nlet c = 3;\n"}};
    test::OpenProject open(project);
    const struct
    {
        const char *name;
        QString body;
        std::optional<QString> after; // nothing: no change
    } cases[] = {
        {"absent search skipped",
         u"<<<<<<< SEARCH\nlet x = 9;\n=======\nlet x = 0;\n>>>>>>> REPLACE\n"
         u"<<<<<<< SEARCH\nlet b = 2;\n=======\nlet b = 20;\n>>>>>>> REPLACE\n"_s,
         u"let a = 1;\nlet b = 20;\nlet c = 3;\n"_s},
        {"later hunks see earlier ones",
         u"<<<< SEARCH\nlet a = 1;\n===\nlet a = 10;\n>>> REPLACE\n"
         u"<<<< search\nlet a = 10;\nlet b\n===\nlet a = 11;\nlet b\n>>> replace"_s,
         u"let a = 11;\nlet b = 2;\nlet c = 3;\n"_s},
        {"literal text, not a pattern",
         u"<<<<<<< SEARCH\n$1 = (.*)\n=======\nx\n>>>>>>> REPLACE\n"_s,
         std::nullopt},
        {"three < are not a hunk here",
         u"<<< SEARCH\nlet a = 1;\n=======\nlet a = 2;\n>>>>>>> REPLACE\n"_s,
         std::nullopt},
        {"empty search skipped",
         u"<<<<<<< SEARCH\n=======\nlet z;\n>>>>>>> REPLACE\n"_s,
         std::nullopt},
        {"no hunk at all", u"let a = 5;\n"_s, std::nullopt},
        {"the same text again",
         u"<<<<<<< SEARCH\nlet c = 3;\n=======\nlet c = 3;\n>>>>>>> REPLACE\n"_s,
         std::nullopt},
    };
    for (const auto &c : cases) {
        const PatchResult result = FileBlockProtocol::parse(block(u"PATCH app.js"_s, c.body),
                                                            open.workspace,
                                                            true);
        if (!c.after) {
            EXPECT_TRUE(result.mutations.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(result.mutations.size(), 1) << c.name;
        EXPECT_EQ(result.mutations[0].kind, MutationKind::update) << c.name;
        EXPECT_EQ(result.mutations[0].after, *c.after) << c.name;
    }
}

TEST(FileBlockProtocol, patchOfAMissingFileMakesNothing)
{
    const test::TempProject project;
    test::OpenProject open(project);
    const PatchResult result
        = FileBlockProtocol::parse(block(u"PATCH gone.js"_s,
                                         u"<<<<<<< SEARCH\na\n=======\nb\n>>>>>>> REPLACE\n"_s),
                                   open.workspace,
                                   true);
    EXPECT_TRUE(result.mutations.isEmpty());
    EXPECT_EQ(result.text, previewOnly);
}

TEST(FileBlockProtocol, refusesPathsOutsideTheRules)
{
    const QTemporaryDir outside;
    const test::TempProject project;
    project.symlink(u"out"_s, outside.path());
    test::OpenProject open(project);
    for (const QString &path : {u"../x.html"_s,
                                u"a\\..\\..\\x.html"_s,
                                u"a/b*.css"_s,
                                u"config.php"_s,
                                u"keys/server.PEM"_s,
                                u"my-secret.txt"_s,
                                u"config.production.php"_s,
                                u"conf/.env"_s,
                                u"out/x.html"_s}) {
        const PatchResult result
            = FileBlockProtocol::parse(u"Текст.\n"_s + block(u"CREATE "_s + path, u"body\n"_s),
                                       open.workspace,
                                       true);
        EXPECT_TRUE(result.mutations.isEmpty()) << path.toStdString();
        EXPECT_EQ(result.text, u"Текст."_s) << path.toStdString();
    }
}

TEST(FileBlockProtocol, capsBlocksAndBodies)
{
    const test::TempProject project;
    test::OpenProject open(project);
    QString many;
    for (int i = 0; i < 50; ++i) {
        many += block(u"CREATE f"_s + QString::number(i) + u".txt"_s, u"x\n"_s) + u"\n"_s;
    }
    const PatchResult capped = FileBlockProtocol::parse(u"Начало\n"_s + many + u"Конец"_s,
                                                        open.workspace,
                                                        false);
    EXPECT_EQ(capped.mutations.size(), FileBlockProtocol::maxBlocks);
    EXPECT_EQ(capped.mutations.last().path, u"f47.txt"_s);
    EXPECT_FALSE(capped.text.contains(u"HALVETOR"_s));
    EXPECT_TRUE(capped.text.startsWith(u"Начало\n"_s));

    const QString largest(FileBlockProtocol::maxBodyChars, u'a');
    const PatchResult sizes = FileBlockProtocol::parse(block(u"CREATE big.txt"_s, largest)
                                                           + block(u"CREATE bigger.txt"_s,
                                                                   largest + u'a'),
                                                       open.workspace,
                                                       true);
    ASSERT_EQ(sizes.mutations.size(), 1);
    EXPECT_EQ(sizes.mutations[0].path, u"big.txt"_s);
}

TEST(FileBlockProtocol, aReplyWithoutBlocksKeepsItsText)
{
    const test::TempProject project;
    test::OpenProject open(project);
    const PatchResult result = FileBlockProtocol::parse(u"  Ответ\r\nбез блоков\r  "_s,
                                                        open.workspace,
                                                        true);
    EXPECT_TRUE(result.mutations.isEmpty());
    EXPECT_EQ(result.text, u"  Ответ\nбез блоков\n  "_s);
}

TEST(FileBlockProtocol, anUnclosedBlockIsOrdinaryText)
{
    const test::TempProject project;
    test::OpenProject open(project);
    const QString reply = block(u"CREATE a.txt"_s, u"a\n"_s)
                          + u"\n%%%HALVETOR CREATE b.txt\nnever closed\n"_s;
    const PatchResult result = FileBlockProtocol::parse(reply, open.workspace, true);
    ASSERT_EQ(result.mutations.size(), 1);
    EXPECT_EQ(result.mutations[0].path, u"a.txt"_s);
    EXPECT_EQ(result.text,
              u"%%%HALVETOR CREATE b.txt\nnever closed\n\nПакет правок готов — нажмите "
              u"«Разрешить», чтобы записать файлы в выбранный проект."_s);
}

// The blocks are found by a plain search for their markers, the pattern tried only on their
// opening lines: what is cut out is what a global search for the whole pattern cut out, also
// where its backtracking finds a block that the opening line alone would not show.
TEST(FileBlockProtocol, theMarkersFoundByAPlainSearchCutWhatThePatternCut)
{
    static const QRegularExpression whole
        = ecmaRegex(u"%%%HALVETOR\\s+(CREATE|UPDATE|PATCH|DELETE|MKDIR)\\s*:?\\s*([^\\n]+)\\n"
                    u"([\\s\\S]*?)%%%HALVETOR\\s+END"_s,
                    EcmaFlag::ignoreCase);
    const QString replies[] = {
        u"Вот файлы.\n"_s + block(u"CREATE a.txt"_s, u"первый\n"_s) + u"\nи ещё\n"_s
            + block(u"update: b.txt"_s, u"второй\n"_s) + u"\nконец"_s,
        u"%%%halvetor create c.txt\nтело\n%%%Halvetor End tail"_s,
        u"%%%%HALVETOR CREATE d.txt\nx\n%%%HALVETOR END"_s,
        u"%%%HALVETOR CREATE e.txt\n100%%% and %%% here\n%%%HALVETOR ENDING"_s,
        u"%%%HALVETOR CREATE \n %%%HALVETOR END\ntail"_s,
        u"%%%HALVETOR CREATE f.txt\nunclosed\n%%%HALVETOR CREATE g.txt\ny\n%%%HALVETOR END"_s,
        u"%%%HALVETOR CREATE h.txt\r\nwindows\r\n%%%HALVETOR END\r\n"_s,
        u"%%%HALVETOR DELETE"_s,
        u"%%%HALVETOR END only"_s,
        u"%%%HALVETOR MKDIR\n\n  dir  \n%%%HALVETOR END"_s,
        u"no markers at all"_s,
    };
    for (const QString &reply : replies) {
        const QString text = FilePatch::normalizeNewlines(reply);
        QString expected;
        qsizetype position = 0;
        for (auto it = whole.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            expected += QStringView(text).sliced(position, m.capturedStart() - position);
            position = m.capturedEnd();
        }
        expected += QStringView(text).sliced(position);
        EXPECT_EQ(FileBlockProtocol::withoutBlocks(reply), expected) << reply.toStdString();
    }
}

} // namespace
} // namespace hv
