/*
 * Checks the prompt text that ProjectAnalyst::promptPack() builds from a request, an indexed
 * workspace and the planned paths. The tests write a temporary project, open and index it, and
 * then read the pack as text: profile, file listing, fragments and, at the end, the request. They
 * pin which files are listed, which contents are sent, how fragments are ranked, and where the
 * size limits cut. The listing comes from the index and the contents from the disk, so a test that
 * changes files must index again to see new counts. The last test feeds the same workspace to
 * ProjectPlanner::run().
 */
#include "agent/project_analyst.h"
#include "agent/project_planner.h"
#include "base/app_settings.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// The start of the writing instruction. Requests to create or edit carry it and questions do not,
// so its presence shows how the request was understood.
const QString instructionStart = u"Нужно создать или изменить файлы выбранного проекта."_s;
// A question made of stop words only: no request tokens, so no file is read for scoring.
const QString question = u"что это?"_s;

// A workspace opened on a temporary project and indexed, under a temporary home.
class ProjectPack : public ::testing::Test
{
protected:
    // The workspace is not opened here, so a test can also look at the state without a project.
    ProjectPack()
        : settings(store, home.path() + u"/settings.json"_s)
        , workspace(settings)
    {}

    // The pack works from the index, so files have to be written before this call; later ones are
    // not seen until the next index run.
    void openProject(const test::TempProject &project)
    {
        workspace.open(project.root());
        test::runTask(workspace.index());
    }
    [[nodiscard]] QString name(const test::TempProject &project) const
    {
        // The pack names a project by the last part of its root, which differs for each temporary
        // folder.
        return QFileInfo(project.root()).fileName();
    }
    // The "--- path" lines of the pack, in order.
    [[nodiscard]] static QStringList fragmentPaths(const QString &pack)
    {
        QStringList paths;
        for (const QString &line : pack.split(u'\n')) {
            // The marker is four characters long, hence mid(4). A line of file content starting
            // with it would be taken for a path, so test files must not contain one.
            if (line.startsWith(u"--- "))
                paths.append(line.mid(4));
        }
        return paths;
    }

    // The order of these members matters: C++ builds them as declared and destroys them in
    // reverse. settings needs home and store, and workspace needs settings.
    test::TempHome home;
    MemoryCredentialStore store;
    AppSettings settings;
    Workspace workspace;
};

TEST_F(ProjectPack, describesAnEmptyProject)
{
    const test::TempProject project;
    openProject(project);
    const QString n = name(project);
    // The whole text is compared, which also shows that the listing and fragment sections are left
    // out completely when there are no files. The mixed-repository line takes the place of the
    // extension counts.
    EXPECT_EQ(ProjectAnalyst::promptPack(u"привет"_s, workspace, {}),
              u"Проект: "_s + n
                  + u"\n\nсмешанный репозиторий"
                    u"\n\nОтвечай по репозиторию целиком, не по одному открытому файлу."
                    u"\n\nРепозиторий «"_s
                  + n
                  + u"», 0 текстовых файлов."
                    u"\n\nАвтотестов в дереве не видно. В корне нет README.md."
                    u"\n\nЗапрос пользователя:\nпривет"_s);
}

TEST_F(ProjectPack, packsWithoutAProject)
{
    // An edit request keeps its writing instruction even though no project is open.
    const QString pack = ProjectAnalyst::promptPack(u"исправь баг"_s, workspace, {});
    EXPECT_TRUE(pack.startsWith(u"Проект: проект не выбран\n\nсмешанный репозиторий\n\n"_s));
    EXPECT_FALSE(pack.contains(u"Файлы проекта"_s));
    EXPECT_TRUE(pack.contains(instructionStart));
}

TEST_F(ProjectPack, listsSecretFilesButNeverSendsThem)
{
    // Each value is different and numbered, so a failure tells which file leaked. The word "token"
    // is in all of the contents or paths that matter for ranking, which makes the files attractive
    // to the request below.
    const test::TempProject project{
        {u".env"_s, "TOKEN=env-token-1"},
        {u"config.php"_s, "<?php $token = 'php-token-2';"},
        {u"site/config.local.php"_s, "<?php $token = 'php-token-3';"},
        {u"keys/server.pem"_s, "token pem-token-4"},
        {u"docs/secret-notes.md"_s, "token notes-token-5"},
        {u".npmrc"_s, "//registry/:_authToken=npm-token-6"},
        {u".ssh/config"_s, "token ssh-token-7"},
        {u"wp-config.php"_s, "<?php $token = 'wp-token-8';"},
        {u"index.php"_s, "<?php require 'config.php'; echo $token;"},
    };
    // A hard link to .env under an innocent name holds the same secret.
    ASSERT_EQ(::link(QFile::encodeName(project.path(u".env"_s)).constData(),
                     QFile::encodeName(project.path(u"token-notes.txt"_s)).constData()),
              0);
    // Indexing comes after the link is made, so the second name is part of the scan. A check by
    // file name alone would let it through.
    openProject(project);
    // An edit request whose token names the secrets by content and by path.
    const QString pack = ProjectAnalyst::promptPack(u"исправь token в config.php и .env"_s,
                                                    workspace,
                                                    {u"config.php"_s, u".env"_s});

    // The key file is not a text file, so it is not even listed.
    EXPECT_FALSE(pack.contains(u"server.pem"_s));
    // The line breaks on both sides make sure the path stands on a line of its own in the listing
    // and is not just mentioned in the request.
    for (const QString &listed :
         {u".env"_s, u"config.php"_s, u"site/config.local.php"_s, u"docs/secret-notes.md"_s})
        EXPECT_TRUE(pack.contains(u"\n"_s + listed + u"\n"_s)) << listed.toStdString();
    for (const QString &secret : {u"env-token-1"_s,
                                  u"php-token-2"_s,
                                  u"php-token-3"_s,
                                  u"pem-token-4"_s,
                                  u"notes-token-5"_s,
                                  u"npm-token-6"_s,
                                  u"ssh-token-7"_s,
                                  u"wp-token-8"_s})
        EXPECT_FALSE(pack.contains(secret)) << secret.toStdString();
    // index.php matches the request too and is sent, so the others are missing because they are
    // withheld and not for lack of a match.
    EXPECT_EQ(fragmentPaths(pack), QStringList{u"index.php"_s});
}

TEST_F(ProjectPack, ranksByPlanPathTokensSelectionAndContent)
{
    const test::TempProject project{
        {u"b.txt"_s, "x"},
        {u"a.txt"_s, "x"},
        {u"README.md"_s, "x"},
        {u"src/basket.js"_s, "x"},
        {u"lib/util.js"_s, "const basket = 'товары';"},
        {u"lib/plan.js"_s, "x"},
    };
    openProject(project);
    // The selection adds only a little: a.txt gets 3 against 1 for b.txt, and stays below
    // README.md with 5.
    workspace.setSelectedPath(u"a.txt"_s);
    // The planned path is written with a backslash and other letter case, and must still find
    // lib/plan.js.
    const QString pack = ProjectAnalyst::promptPack(u"объясни basket товары"_s,
                                                    workspace,
                                                    {u"LIB\\Plan.JS"_s});
    // plan 13; util 1 + 2 tokens in content (6) = 7 ties with basket.js 1 + 6 by path; README 5;
    // the selected a.txt 3; b.txt 1.
    EXPECT_EQ(fragmentPaths(pack),
              (QStringList{u"lib/plan.js"_s,
                           u"lib/util.js"_s,
                           u"src/basket.js"_s,
                           u"README.md"_s,
                           u"a.txt"_s,
                           u"b.txt"_s}));
    EXPECT_FALSE(pack.contains(instructionStart));
}

TEST_F(ProjectPack, takesMoreFragmentsWhenAPlanIsGiven)
{
    test::TempProject project;
    // Seven equal files, so only the limit on the number of fragments can make a difference.
    for (int i = 1; i <= 7; ++i)
        project.write(u"f%1.txt"_s.arg(i), "x");
    openProject(project);
    EXPECT_EQ(fragmentPaths(ProjectAnalyst::promptPack(question, workspace, {})).size(), 5);
    // The planned file does not exist in the project. Having any real path in the plan is enough
    // to raise the limit from five.
    EXPECT_EQ(fragmentPaths(ProjectAnalyst::promptPack(question, workspace, {u"new.txt"_s})).size(),
              7);
    // A blank planned path is no plan.
    EXPECT_EQ(fragmentPaths(ProjectAnalyst::promptPack(question, workspace, {u" "_s})).size(), 5);
}

TEST_F(ProjectPack, countsTheHeaderAndFragmentsButNotTheRequest)
{
    const test::TempProject project{{u"main.go"_s, QByteArray(200, 'g')}};
    openProject(project);
    // Under the question budget of 3200 a request far longer than the budget still leaves room
    // for the fragment: only the header and the fragments count.
    const QString longRequest = u"объясни "_s + QString(5000, u'я');
    const QString pack = ProjectAnalyst::promptPack(longRequest, workspace, {});
    EXPECT_EQ(fragmentPaths(pack), QStringList{u"main.go"_s});
    // The request closes the pack and is not shortened.
    EXPECT_TRUE(pack.endsWith(u"Запрос пользователя:\n"_s + longRequest));
}

TEST_F(ProjectPack, aLongListingLeavesNoRoomForAnyFragment)
{
    test::TempProject project;
    const QString longName = QString(80, u'n');
    // Numbers are padded to two digits so that the order by name is also the order by number.
    for (int i = 0; i < 45; ++i)
        project.write(u"%1_%2.txt"_s.arg(i, 2, 10, QChar(u'0')).arg(longName), "x");
    openProject(project);
    const QString pack = ProjectAnalyst::promptPack(question, workspace, {});
    // The heading counts all 45 files although the listing stops after forty, numbers 00 to 39. A
    // name has 2 + 1 + 80 + 4 = 87 characters, so forty of them take 3480, more than the 3200 a
    // question may use.
    EXPECT_TRUE(pack.contains(u"Файлы проекта (45):\n"_s));
    EXPECT_TRUE(pack.contains(u"39_"_s + longName));
    EXPECT_FALSE(pack.contains(u"40_"_s + longName));
    EXPECT_FALSE(pack.contains(u"Фрагменты файлов:"_s));

    // The edit intent lists up to 120 paths and has the room.
    const QString edit = ProjectAnalyst::promptPack(u"исправь"_s, workspace, {});
    EXPECT_TRUE(edit.contains(u"44_"_s + longName));
    EXPECT_EQ(fragmentPaths(edit).size(), 16);
}

TEST_F(ProjectPack, stopsTheWalkAtTheFirstFragmentOverBudget)
{
    // The write budget: 9000 in all, 1800 per file. Four cut fragments fit; the fifth passes the
    // total and ends the walk, so the small file ranked after it is not taken either.
    test::TempProject project;
    // The files are cut to 1800 characters each, so four take 7200. A fifth would bring the
    // contents alone to 9000, and the path lines push the total over the limit.
    for (int i = 1; i <= 5; ++i)
        project.write(u"cart%1.js"_s.arg(i), QByteArray(5000, 'c'));
    project.write(u"tiny.txt"_s, "t");
    openProject(project);
    const QString pack = ProjectAnalyst::promptPack(u"сделай cart сайт"_s, workspace, {});
    EXPECT_EQ(fragmentPaths(pack),
              (QStringList{u"cart1.js"_s, u"cart2.js"_s, u"cart3.js"_s, u"cart4.js"_s}));
    // The cut is exact and leaves no mark: the next fragment follows after one blank line.
    EXPECT_TRUE(pack.contains(u"--- cart1.js\n"_s + QString(1800, u'c') + u"\n\n--- cart2.js"_s));
    EXPECT_TRUE(pack.contains(instructionStart));
}

TEST_F(ProjectPack, cutsGeneratedStylesheetsShortEvenUnderTheEditBudget)
{
    // The rules take 9 × 40 + 11 × 41 = 811 characters, so a cut at 800 falls inside the last rule
    // and not in the padding. The added blanks bring the file to 3811.
    QByteArray css;
    for (int i = 1; i <= 20; ++i)
        css += ".bg-gradient-primary-" + QByteArray::number(i) + " { color: #"
               + QByteArray::number(100 + i) + "; }\n";
    css += QByteArray(3000, ' ');
    const test::TempProject project{{u"css/app.css"_s, css},
                                    {u"css/plain.css"_s, QByteArray(3000, 'p')}};
    openProject(project);
    const QString pack = ProjectAnalyst::promptPack(u"исправь стили"_s, workspace, {});
    const QString generated = QString::fromUtf8(css);
    EXPECT_TRUE(pack.contains(u"--- css/app.css\n"_s + generated.left(800) + u"\n\n"_s));
    // One character more must not be there, which fixes the limit at exactly 800.
    EXPECT_FALSE(pack.contains(generated.left(801)));
    // A stylesheet of 3000 characters is sent whole for the same request, so the file type alone
    // does not cause the short cut.
    EXPECT_TRUE(pack.contains(u"--- css/plain.css\n"_s + QString(3000, u'p')));
}

TEST_F(ProjectPack, skipsFilesThatVanishedAfterTheScan)
{
    const test::TempProject project{{u"gone.txt"_s, "gone"}, {u"kept.txt"_s, "kept"}};
    openProject(project);
    // Removed after indexing, so the index still knows the file. The listing keeps it and counts
    // two files, while the fragment is skipped without an error.
    project.remove(u"gone.txt"_s);
    const QString pack = ProjectAnalyst::promptPack(u"объясни gone kept"_s, workspace, {});
    EXPECT_EQ(fragmentPaths(pack), QStringList{u"kept.txt"_s});
    EXPECT_TRUE(pack.contains(u"Файлы проекта (2):\ngone.txt\nkept.txt"_s));
}

TEST_F(ProjectPack, profilesTheProject)
{
    test::TempProject project{
        {u"README.md"_s, "# x"},
        {u"tests/a_test.py"_s, "x"},
        {u"api/includes/db.php"_s, "x"},
        {u"api/config/app.php"_s, "x"},
        {u"api/users/list.php"_s, "x"},
        {u"api/auth.php"_s, "x"},
        {u".env"_s, "x"},
    };
    // Seven pages and the four files under api/ make 11 PHP files, one more than the endpoint list
    // needs.
    for (int i = 0; i < 7; ++i)
        project.write(u"pages/p%1.php"_s.arg(i), "x");
    project.write(u"web/app.js"_s, "x");
    openProject(project);
    const QString pack = ProjectAnalyst::promptPack(question, workspace, {});
    // Sections are separated by a blank line, so the parts have fixed positions: project,
    // extensions, instruction, purpose, folders, endpoints.
    const QStringList parts = pack.split(u"\n\n"_s);
    ASSERT_GE(parts.size(), 6);
    // 11 PHP files: the endpoints under api/ are listed, sorted, without includes and config.
    EXPECT_EQ(parts[1], u".php 11, .md 1, .py 1, .js 1"_s);
    EXPECT_EQ(parts[3], u"Репозиторий «"_s + name(project) + u"», 15 текстовых файлов."_s);
    // The folder counts add up to the 15 files: 7 + 4 + 2 + 1 + 1. The entry "//" stands for the
    // root, here README.md and .env.
    EXPECT_EQ(parts[4], u"Каталоги: pages/ (7), api/ (4), // (2), tests/ (1), web/ (1)"_s);
    EXPECT_EQ(parts[5], u"API:\napi/auth.php\napi/users/list.php"_s);
    // Both notices are left out because tests/ and a root README.md exist; the empty project gets
    // both.
    EXPECT_FALSE(pack.contains(u"Автотестов"_s));
    EXPECT_FALSE(pack.contains(u"В корне нет README.md."_s));

    // With 10 PHP files there is no endpoint list.
    project.remove(u"pages/p0.php"_s);
    // Needed after the removal: without a new index the count would stay at 11.
    test::runTask(workspace.index());
    EXPECT_FALSE(ProjectAnalyst::promptPack(question, workspace, {}).contains(u"API:\n"_s));
}

TEST_F(ProjectPack, choosesThePurposeLine)
{
    struct Case
    {
        QStringList files;
        QString purpose; // "%1" stands for the project name
    };
    // Twenty files are enough for the PHP line. The eleven in profilesTheProject are not, and that
    // project gets the general line.
    QStringList php;
    for (int i = 0; i < 20; ++i)
        php.append(u"p%1.php"_s.arg(i));
    // The rows also fix which rule wins. Three Swift files beat a package.json but two are not
    // enough, package.json beats pubspec.yaml, and it counts only in the root: under web/ the Dart
    // line is chosen.
    const Case cases[] = {
        // The application's own checkout, by the project guard's marker.
        {{u"lib/runtime/local_llm.cpp"_s, u"runner/CMakeLists.txt"_s},
         u"Клиент HALVETOR: локальный ИИ, проект слева, модель справа, диалог в центре."_s},
        {{u"halvetor/lib/runtime/local_llm.cpp"_s, u"halvetor/CMakeLists.txt"_s},
         u"Клиент HALVETOR: локальный ИИ, проект слева, модель справа, диалог в центре."_s},
        // An ordinary Flutter project, and a runtime file without the rest of the checkout.
        {{u"lib/main.dart"_s, u"pubspec.yaml"_s}, u"Dart-проект «%1»."_s},
        {{u"lib/main.dart"_s}, u"Репозиторий «%1», 1 текстовых файлов."_s},
        {{u"src/lib/runtime/local_llm.cpp"_s}, u"Репозиторий «%1», 1 текстовых файлов."_s},
        {php, u"Серверная часть на PHP: кабинеты, API и служебные скрипты."_s},
        {{u"a.swift"_s, u"b.swift"_s, u"c.swift"_s, u"package.json"_s}, u"Swift-проект «%1»."_s},
        {{u"package.json"_s, u"pubspec.yaml"_s}, u"JavaScript/Node-проект «%1»."_s},
        {{u"web/package.json"_s, u"pubspec.yaml"_s}, u"Dart-проект «%1»."_s},
        {{u"a.swift"_s, u"b.swift"_s}, u"Репозиторий «%1», 2 текстовых файлов."_s},
    };
    for (const Case &c : cases) {
        // A new project for each row, opened in the same workspace, so the previous row's files
        // must not count any more.
        test::TempProject project;
        for (const QString &file : c.files)
            project.write(file, "x");
        openProject(project);
        // Some lines have no place for a name, and arg() on such a string makes Qt print a
        // warning, so it is called only where "%1" is present.
        const QString expected = c.purpose.contains(u"%1"_s) ? c.purpose.arg(name(project))
                                                             : c.purpose;
        const QStringList parts
            = ProjectAnalyst::promptPack(question, workspace, {}).split(u"\n\n"_s);
        ASSERT_GE(parts.size(), 4);
        EXPECT_EQ(parts[3], expected) << c.files.join(u' ').toStdString();
    }
}

TEST_F(ProjectPack, plannerReadsTheWorkspaceIndex)
{
    const test::TempProject project{{u"go.mod"_s, "module x"}, {u"cmd/main.go"_s, "package main"}};
    // Has to run before the project is opened. With no files to extend, a request to add a page is
    // planned as a new product.
    const PlannerBrief none = ProjectPlanner::run(u"добавь страницу"_s, workspace, {});
    EXPECT_EQ(plannerModeName(none.mode), u"PlannerMode.create"_s);
    EXPECT_TRUE(none.architecture.startsWith(u"Продукт «проект не выбран»"_s));

    openProject(project);
    const PlannerBrief brief = ProjectPlanner::run(u"добавь страницу"_s, workspace, {});
    // The same request now extends the project, and the stack comes from its Go files, since the
    // request does not name a language.
    EXPECT_EQ(plannerModeName(brief.mode), u"PlannerMode.extend"_s);
    EXPECT_EQ(brief.stack, u"go"_s);
    EXPECT_TRUE(brief.architecture.startsWith(u"Продукт «"_s + name(project) + u"»"_s));
    EXPECT_TRUE(brief.architecture.contains(u"В проекте уже есть файлы (2)."_s));
}

} // namespace
} // namespace hv
