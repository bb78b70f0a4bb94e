#include "base/app_settings.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "training/train_studio.h"
#include "training_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TrainExample example(const QString &user, const QString &assistant, const QString &system = {})
{
    return TrainExample{u"1"_s, user, assistant, system};
}

FileMutation write(const QString &path, const QString &after)
{
    return FileMutation{path, MutationKind::create, {}, after, std::nullopt};
}

// A studio and an open project in a fresh data folder; `agent` is a trained offer whose agent
// folder is Training/cafe.
class Feed : public test::TrainingFixture
{
protected:
    void SetUp() override
    {
        TrainingFixture::SetUp();
        settings = std::make_unique<AppSettings>(store, home.path() + u"/settings.json"_s);
        workspace = std::make_unique<Workspace>(*settings);
        workspace->open(project.path(u"site"_s));
        agent.id = u"trained-cafe"_s;
        agent.runtime = u"mlx"_s;
        agent.adapterPath = training(u"cafe/adapters"_s);
    }
    void TearDown() override
    {
        workspace->detachWatch();
        workspace.reset();
        settings.reset();
        TrainingFixture::TearDown();
    }

    void setExamples(QList<TrainExample> examples)
    {
        TrainStudioTest::setExamples(studio, std::move(examples));
    }

    test::TempProject project{{u"site/"_s, {}}};
    MemoryCredentialStore store;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Workspace> workspace;
    ModelOffer agent;
    TrainStudio studio;
};

TEST_F(Feed, trainingDataIsReadBackLineByLine)
{
    const QString file = training(u"cafe/data/train.jsonl"_s);
    test::writeFile(
        file,
        R"({"messages":[{"role":"system","content":"s"},{"role":"user","content":"u1"},{"role":"assistant","content":"a1"}]})"
        "\n\n"
        R"({"messages":[{"role":"user","content":"u2"}]})"
        "\n"
        R"({"messages":[{"role":"user","content":"u3"},{"role":"assistant","content":"  "}]})"
        "\n"
        "not json\n"
        R"({"messages":[{"role":"user","content":"old"},{"role":"user","content":" new "},5,{"role":"assistant","content":"a4"}]})"
        "\n"
        R"({"messages":[{"role":"user","content":7},{"role":"assistant","content":"a5"}]})"
        "\n"
        R"({"messages":{"role":"user"}})"
        "\n"
        R"({"messages":[{"role":"user","content":"u6","extra":1},{"role":"assistant","content":null},{"role":"assistant","content":"a6"}]})"
        "\n");
    const QList<TrainExample> read = TrainStudio::readChatJsonl(file);
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read[0].user, u"u1"_s);
    EXPECT_EQ(read[0].assistant, u"a1"_s);
    EXPECT_EQ(read[0].system, u"s"_s);
    EXPECT_EQ(read[1].user, u" new "_s);
    EXPECT_EQ(read[1].system, QString());
    EXPECT_EQ(read[2].assistant, u"a6"_s);
    EXPECT_TRUE(read[0].id.endsWith(u"-0"_s));
    EXPECT_TRUE(read[2].id.endsWith(u"-2"_s));
    EXPECT_EQ(TrainStudio::readChatJsonl(file), read); // stable ids

    // The agent is fed its own examples; without training data, or with none readable, the
    // studio's.
    setExamples({example(u"own"_s, u"answer"_s)});
    EXPECT_EQ(studio.examplesFor(agent), read);
    EXPECT_EQ(studio.examplesFor(std::nullopt), studio.examples());
    ModelOffer plain = agent;
    plain.adapterPath = u"  "_s;
    EXPECT_EQ(studio.examplesFor(plain), studio.examples());
    test::writeFile(file, "\n\n");
    EXPECT_EQ(studio.examplesFor(agent), studio.examples());
    QFile::remove(file);
    EXPECT_EQ(studio.examplesFor(agent), studio.examples());
}

TEST_F(Feed, webWorkIsToldByMarkupOrStyleRules)
{
    const std::pair<TrainExample, bool> cases[] = {
        {example(u"x"_s, u"<!DOCTYPE html>"_s), true},
        {example(u"<HTML lang=ru>"_s, u"x"_s), true},
        {example(u"x"_s, u"</body>"_s), true},
        {example(u"x"_s, u"h1 { Margin: 0 }"_s), true},
        {example(u"x"_s, u"{ font-size: 2em }"_s), true},
        {example(u"x"_s, u"#wrap {}"_s), true},
        {example(u"x"_s, u"margin without braces"_s), false},
        {example(u"x"_s, u"fn main() { println!() }"_s), false},
    };
    for (const auto &[item, web] : cases) {
        EXPECT_EQ(TrainStudio::looksLikeWeb({item}), web) << item.assistant.toStdString();
    }
    EXPECT_FALSE(TrainStudio::looksLikeWeb({}));
}

TEST_F(Feed, theCueCallsUpTheStudiosExamples)
{
    setExamples({example(u"Напиши `index.html`"_s, u"<html></html>"_s),
                 example(u"без обратных кавычек"_s, QString(2201, u'a'))});
    studio.setUserDraft(u"л"_s);
    EXPECT_EQ(studio.stylePackFor(u"л"_s, std::nullopt, studio.examples(), false, *workspace),
              std::nullopt);
    studio.setUserDraft(u"  лендинг "_s);
    EXPECT_EQ(studio.stylePackFor(u"сайт"_s, std::nullopt, studio.examples(), false, *workspace),
              std::nullopt);
    EXPECT_EQ(studio.stylePackFor(u"Лендинг"_s, std::nullopt, {}, false, *workspace), std::nullopt);

    const std::optional<QString> pack = studio.stylePackFor(u"Сделай Лендинг кафе"_s,
                                                            std::nullopt,
                                                            studio.examples(),
                                                            false,
                                                            *workspace);
    ASSERT_TRUE(pack.has_value());
    EXPECT_EQ(
        *pack,
        u"Эталоны на запрос «лендинг». Держи ту же школу вёрстки, сетки, CSS и приёмов. Тему, "
        "тексты и число страниц возьми из текущего задания, не копируй названия старых "
        "проектов.\n"
        "\n### Напиши `index.html`\n```\n<html></html>\n```\n"
        "\n### эталон\n```\n"_s
            + QString(2200, u'a') + u"\n…\n```\n"_s);
}

TEST_F(Feed, aTrainedAgentsBlockNamesItsLayoutAndKeepsToTheBudget)
{
    TrainStudioTest::setLayout(studio, EtalonLayout{{u"css"_s}, {u"css/style.css"_s}});
    // Each block is 21 characters around its answer: three blocks fill exactly 14000.
    const QList<TrainExample> exact{example(u"a"_s, QString(4646, u'x')),
                                    example(u"b"_s, QString(4646, u'y')),
                                    example(u"c"_s, QString(4645, u'z'))};
    const QString header
        = u"Эталоны только для школы вёрстки. Не цитируй этот блок в ответе. Сразу два отдельных "
          "файла: ```html index.html и ```css style.css. HTML и CSS нельзя склеивать в один "
          "кусок. CSS обязателен, путь как в эталоне (обычно style.css). Не подменяй на "
          "Tailwind-лендинг. Тема и тексты — из запроса, если их задали.\n"
          "\nСтруктура эталона. Создай все папки и файлы:\n"
          "Папки:\ncss/\nФайлы:\ncss/style.css\nПри создании сайта создай все эти папки и "
          "файлы.\n"_s;
    const std::optional<QString> full
        = studio.stylePackFor(u"любой запрос"_s, agent, exact, true, *workspace);
    ASSERT_TRUE(full.has_value());
    EXPECT_TRUE(full->startsWith(header));
    EXPECT_EQ(full->size() - header.size(), 14000);

    QList<TrainExample> over = exact;
    over[2].assistant += u'z';
    over.append(example(u"d"_s, u"short"_s));
    const std::optional<QString> cut = studio.stylePackFor(u"x"_s, agent, over, true, *workspace);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->size() - header.size(), 2 * (21 + 4646));
    EXPECT_FALSE(cut->contains(u"short"_s));

    const std::optional<QString> longAnswer = studio.stylePackFor(u"x"_s,
                                                                  agent,
                                                                  {example(u"a"_s,
                                                                           QString(6001, u'q'))},
                                                                  true,
                                                                  *workspace);
    ASSERT_TRUE(longAnswer.has_value());
    EXPECT_TRUE(longAnswer->endsWith(QString(6000, u'q') + u"\n…\n```\n"_s));
}

TEST_F(Feed, theAgentsLayoutComesFromItsFolderFirst)
{
    TrainStudioTest::setLayout(studio, EtalonLayout{{u"own"_s}, {}});
    EXPECT_EQ(studio.layoutFor(agent, *workspace).dirs, QStringList{u"own"_s});
    EXPECT_EQ(studio.layoutFor(std::nullopt, *workspace).dirs, QStringList{u"own"_s});

    const test::TempProject source{{u"src/img/a.png"_s, "png"}};
    test::writeFile(training(u"cafe/meta.json"_s),
                    (u"{\"sourceRoot\": \" %1 \"}"_s.arg(source.path(u"src"_s))).toUtf8());
    EXPECT_EQ(studio.layoutFor(agent, *workspace).files, QStringList{u"img/a.png"_s});

    test::writeFile(training(u"cafe/meta.json"_s), R"({"dirs": ["meta"], "files": []})");
    EXPECT_EQ(studio.layoutFor(agent, *workspace).dirs, QStringList{u"meta"_s});

    test::writeFile(training(u"cafe/tree.json"_s), "not json");
    EXPECT_EQ(studio.layoutFor(agent, *workspace).dirs, QStringList{u"meta"_s});
    test::writeFile(training(u"cafe/tree.json"_s), R"({"dirs": ["tree"]})");
    EXPECT_EQ(studio.layoutFor(agent, *workspace).dirs, QStringList{u"tree"_s});
}

TEST_F(Feed, missingLinkedStyleSheetsAreTakenFromTheExamples)
{
    const QList<TrainExample> examples{
        example(u"Напиши полный файл"_s, u"h1 { margin: 0; font-size: 2em; color: #333; }  "_s),
        example(u"short.css"_s, u"a{}"_s),
        example(u"Напиши `css/main.css`"_s, u"body { margin: 0; padding: 0; color: #000; }"_s),
        example(u"later.css"_s, u"p { margin: 1em; line-height: 1.5; color: #111; }"_s)};
    const FileMutation page
        = write(u"index.html"_s,
                u"<html><head><LINK rel=\"stylesheet\" href='./css/site.css'></head>"_s);

    const QList<FileMutation> added = studio.ensureEtalonStyles({page}, *workspace, examples);
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added[0], page);
    EXPECT_EQ(added[1], write(u"css/site.css"_s, u"body { margin: 0; padding: 0; color: #000; }"_s));

    // The batch writes the sheet itself; no page; no examples: unchanged.
    const QList<FileMutation> complete{page, write(u"css/site.css"_s, u"x"_s)};
    EXPECT_EQ(studio.ensureEtalonStyles(complete, *workspace, examples), complete);
    EXPECT_EQ(studio.ensureEtalonStyles({write(u"a.css"_s, u"x"_s)}, *workspace, examples),
              QList<FileMutation>{write(u"a.css"_s, u"x"_s)});
    EXPECT_EQ(studio.ensureEtalonStyles({page}, *workspace, {}), QList<FileMutation>{page});

    // A sheet on the web only: the reference sheet goes to style.css, over the one on disk.
    project.write(u"site/style.css"_s, "old");
    const FileMutation cdn = write(u"about.htm"_s,
                                   u"<link href=\"https://cdn.example/x.css\" rel=stylesheet>"_s);
    const QList<FileMutation> web = studio.ensureEtalonStyles({cdn}, *workspace, examples);
    ASSERT_EQ(web.size(), 2);
    EXPECT_EQ(web[1].path, u"style.css"_s);
    EXPECT_EQ(web[1].kind, MutationKind::update);
    EXPECT_EQ(web[1].before, u"old"_s);

    // A link that climbs out of the project is never proposed: the page gets style.css.
    const FileMutation climbing = write(u"index.html"_s, u"<link href=\"../../x.css\">"_s);
    const QList<FileMutation> inside = studio.ensureEtalonStyles({climbing}, *workspace, examples);
    ASSERT_EQ(inside.size(), 2);
    EXPECT_EQ(inside[1].path, u"style.css"_s);
}

TEST_F(Feed, layoutFoldersThatAreMissingComeFirst)
{
    TrainStudioTest::setLayout(studio,
                               EtalonLayout{{u"css"_s, u"img"_s, u"js"_s, u"js"_s}, {u"a.png"_s}});
    project.mkdir(u"site/css"_s);
    const QList<FileMutation> batch{write(u"index.html"_s, u"<html>"_s),
                                    FileMutation{u"img"_s, MutationKind::mkdir, {}, {}, {}}};
    const QList<FileMutation> result = studio.ensureEtalonLayout(batch, *workspace, std::nullopt);
    ASSERT_EQ(result.size(), 3);
    EXPECT_EQ(result[0], (FileMutation{u"js"_s, MutationKind::mkdir, {}, {}, {}}));
    EXPECT_EQ(result.mid(1), batch);

    TrainStudioTest::setLayout(studio, EtalonLayout{});
    EXPECT_EQ(studio.ensureEtalonLayout(batch, *workspace, std::nullopt), batch);
}

TEST_F(Feed, assetReferencesAreRelativePathsToImagesAndFonts)
{
    EXPECT_EQ(TrainStudio::assetRefsOf(
                  u"background: url( './img/a.png' ); b { background: url(/img/a.png) } "
                  "<img src='img/a.png'> <link href=\"fonts/F.WOFF2\"> url(img\\b.svg)"_s),
              (QStringList{u"fonts/F.WOFF2"_s, u"img/a.png"_s, u"img/b.svg"_s}));
    EXPECT_TRUE(
        TrainStudio::assetRefsOf(u"url(https://x.org/a.png) url(data:image/png;base64,xx.png) "
                                 "src=\"../secret/a.png\" src=\"page.html\" src=a.png"_s)
            .isEmpty());
    EXPECT_EQ(TrainStudio::assetDestsFor(u"img/a.png"_s,
                                         {u"css/style.css"_s,
                                          u"style.css"_s,
                                          u"./x.css"_s,
                                          u"css/more.css"_s}),
              (QStringList{u"css/img/a.png"_s, u"img/a.png"_s}));
}

TEST_F(Feed, assetsAreCopiedFromTheFolderThatHoldsMostOfThem)
{
    const test::TempProject first{{u"img/a.png"_s, "AAAA"}};
    const test::TempProject second{{u"img/a.png"_s, "BBBB"}, {u"img/b.png"_s, "BB"}};
    TrainStudioTest::setSourceRoot(studio, first.root());
    setExamples({example(u"x"_s, u"<img src=\"img/a.png\"><img src=\"img/b.png\">"_s)});
    const QStringList refs{u"img/a.png"_s, u"img/b.png"_s};
    EXPECT_EQ(studio.locateAssetRoot(std::nullopt, *workspace, refs), first.root());
    studio.rememberAssets(second.root()); // now the source root: ties keep the earlier
    EXPECT_EQ(studio.locateAssetRoot(std::nullopt, *workspace, refs), second.root());
    EXPECT_EQ(studio.locateAssetRoot(std::nullopt, *workspace, {}), std::nullopt);
    EXPECT_EQ(studio.locateAssetRoot(std::nullopt, *workspace, {u"none.png"_s}), std::nullopt);

    project.write(u"site/img/a.png"_s, "SAME"); // the same length: not copied again
    project.write(u"site/img/b.png"_s, "XXXXXX");
    const QList<FileMutation> batch{write(u"css/style.css"_s, u"p { background: url(img/b.png) }"_s),
                                    write(u"css/img/a.png"_s, u"written by the reply"_s)};
    const QList<FileMutation> copies = studio.assetMutations(std::nullopt, *workspace, batch);
    const QString source = second.path(u"img/b.png"_s);
    EXPECT_EQ(
        copies,
        (QList<FileMutation>{FileMutation{u"css/img/b.png"_s, MutationKind::create, {}, {}, source},
                             FileMutation{u"img/b.png"_s, MutationKind::update, {}, {}, source}}));
}

TEST_F(Feed, assetsFromTheProjectsNeighbourFolders)
{
    project.write(u"old-site/img/logo.svg"_s, "<svg/>");
    setExamples({example(u"x"_s, u"<img src=\"img/logo.svg\">"_s)});
    const QList<FileMutation> copies = studio.assetMutations(std::nullopt,
                                                             *workspace,
                                                             {write(u"index.html"_s, u"<p>"_s)});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].path, u"img/logo.svg"_s);
    EXPECT_EQ(copies[0].sourcePath, project.path(u"old-site/img/logo.svg"_s));
    // No layout of its own: the studio takes the layout of that folder.
    EXPECT_EQ(studio.layoutFor(std::nullopt, *workspace).files, QStringList{u"img/logo.svg"_s});
}

} // namespace
} // namespace hv
