/*
 * Drives AgentTools through parsed JSON calls on temporary projects and compares the ToolResult
 * that comes back: its text, its status line, its done flag and the FileMutation it may carry. The
 * fixture builds the files and links, opens the project on them, and hands the workspace and the
 * `pending` texts to exec by way of run(). A change is looked for in the returned mutation, not on
 * disk, so a test that wants a later call to meet a new text puts it into `pending` itself. Two
 * plain tests call applyPatch directly, and another reaches the line helpers through a forwarding
 * struct.
 */
#include "agent/agent_tools.h"

#include "agent/open_project.h"
#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

// Forwards to the two underscore-named helpers. It stands in hv and outside the unnamed namespace
// below, because a type of the same name in there would be a different one to a friend declaration
// in a header.
struct AgentToolsTest
{
    // The result is one line of `text`, trimmed, or nullopt when no line comes close enough to
    // `search`.
    static std::optional<QString> nearestHint(const QString &text, const QString &search)
    {
        return AgentTools::_nearestHint(text, search);
    }
    // `position` is an offset into the string in QChar units, not a line number; the line around
    // it comes back trimmed.
    static QString lineText(const QString &text, qsizetype position)
    {
        return AgentTools::_lineText(text, position);
    }
};

namespace {

const QByteArray menuPage = "<html>\n<body>\n  <nav class=\"menu\">Меню</nav>\n</body>\n</html>\n";
const QByteArray style = ".menu {\n    color: red;\n}\n";

// Builds the call that exec takes from literal JSON.
AgentCall call(const char *args)
{
    // The parse result is dereferenced unchecked, so `args` must be valid JSON. The map has a name
    // because it is used twice: toolName reads the tool from it, and the call then carries a copy
    // of the whole map.
    const Json map = *json::parse(args);
    return AgentCall{AgentCall::toolName(map), map};
}

// A project with ordinary files, secrets and links that lead out of it.
class AgentToolsProject : public ::testing::Test
{
protected:
    // Several of the hidden files contain "menu", so that a search for the word would expose them
    // if it looked inside. big.txt and whole.txt bracket the length a read returns whole: 4001
    // characters are one too many, 4000 just fit.
    AgentToolsProject()
        : project{
            {u"index.html"_s, menuPage},
            {u"css/style.css"_s, style},
            {u"config.php"_s, "<?php $db = 'x';"},
            {u"config.production.php"_s, "<?php $db = 'prod';"},
            {u".env"_s, "KEY=menu"},
            {u"certs/site.pem"_s, "menu"},
            {u"config.php.bak"_s, "<?php $db = 'menu-bak';"},
            {u"config.php~"_s, "<?php $db = 'menu-tilde';"},
            {u".env.orig"_s, "KEY=menu-orig"},
            {u"big.txt"_s, QByteArray(4001, 'a')},
            {u"whole.txt"_s, QByteArray(4000, 'b')},
        }
    {
        outside.path();
        // The text contains "menu" as well: a search that followed the links would list it and
        // break the exact comparison in the test below.
        QFile file(outside.path() + u"/leak.txt"_s);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("menu outside");
        file.close();
        // One link leads to a file and the other to a folder, so both the last part of a path
        // (leak.txt) and a part in its middle (ext/leak.txt) can lead outside.
        project.symlink(u"leak.txt"_s, outside.path() + u"/leak.txt"_s);
        project.symlink(u"ext"_s, outside.path());
        // Harmless names of the secret file: a link to it and a second name of its own.
        project.symlink(u"notes.txt"_s, project.path(u".env"_s));
        // A hard link has no target to resolve: keys.txt is an ordinary entry for the same inode
        // as .env, so following links cannot tell the two apart. link() returns 0 on success and
        // needs both names on one file system, which the shared project folder gives.
        EXPECT_EQ(::link(QFile::encodeName(project.path(u".env"_s)).constData(),
                         QFile::encodeName(project.path(u"keys.txt"_s)).constData()),
                  0);
        // Opened last, when the files and links are in place.
        open = std::make_unique<test::OpenProject>(project);
    }

    [[nodiscard]] const Workspace &workspace() const { return open->workspace; }
    // Runs one call, with changes allowed unless `writing` is false. exec leaves `pending` as it
    // is (the search test further down passes it a const one), so two calls in a row start from
    // the same texts unless the test calls pending.set between them.
    ToolResult run(const char *args, bool writing = true)
    {
        return AgentTools::exec(writing, call(args), pending, workspace());
    }

    // Members are destroyed in reverse order, so the opened project goes before the folders it was
    // opened on. Keep `open` declared after `project`.
    QTemporaryDir outside;
    test::TempProject project;
    std::unique_ptr<test::OpenProject> open;
    // Starts empty in each test, since GoogleTest builds a new fixture object for every TEST_F.
    PendingTexts pending;
};

// A question or an end of work sets `done`; an unknown tool gives a message and leaves it false.
TEST_F(AgentToolsProject, dispatchesByToolAndRefusesChangesWhenOnlyAsking)
{
    // A comment of blanks counts as none, so the stock phrase is the answer; the null comment of
    // "finish" below falls back in the same way.
    const ToolResult ask = run(R"({"tool": "question", "comment": " "})");
    EXPECT_EQ(ask.text, u"Нужно уточнение."_s);
    EXPECT_TRUE(ask.done);
    const ToolResult done = run(R"({"tool": "done", "message": "Поправил меню."})");
    EXPECT_EQ(done.text, u"Поправил меню."_s);
    EXPECT_TRUE(done.done);
    EXPECT_EQ(run(R"({"tool": "finish", "comment": null})").text, u"Готово."_s);

    const ToolResult unknown = run(R"({"tool": "run", "path": "index.html"})");
    EXPECT_EQ(unknown.text, u"Неизвестный tool «run»."_s);
    EXPECT_FALSE(unknown.done);

    // Three calls, two of them split over adjacent literals that the compiler joins. Each runs
    // first with writing off and then with writing on: the second run yields a mutation, which
    // shows that the refusal came from the mode and not from a faulty call.
    for (const char *change : {R"({"tool": "write", "path": "a.txt", "content": "x"})",
                               R"({"tool": "patch", "path": "index.html", "search": "Меню",)"
                               R"( "replace": "Menu"})",
                               R"({"tool": "mkdir", "path": "img"})"}) {
        SCOPED_TRACE(change);
        const ToolResult refused = run(change, false);
        EXPECT_EQ(refused.text, u"Запись в режиме вопроса запрещена."_s);
        EXPECT_EQ(refused.status, QString());
        EXPECT_FALSE(refused.mutation);
        EXPECT_TRUE(run(change, true).mutation);
    }
}

TEST_F(AgentToolsProject, refusesSecretsLinksOutAndRefusedPaths)
{
    // Each call with the exact answer it must get; despite the name, writes, patches and folders
    // are among them. The .bak, ~ and .orig rows check that a suffix does not uncover a hidden
    // name. ext/new.js and a/secret-notes.md do not exist, so their refusal has to come from the
    // path itself. A null or empty path is told apart from a refused one by its own message.
    const std::pair<const char *, QString> reads[] = {
        {R"({"tool": "read", "path": "config.php"})", u"Файл недоступен."_s},
        {R"({"tool": "read", "path": "config.production.php"})", u"Файл недоступен."_s},
        {R"({"tool": "read", "path": ".env"})", u"Файл недоступен."_s},
        {R"({"tool": "read", "path": "certs/site.pem"})", u"Файл недоступен."_s},
        {R"({"tool": "read", "path": "config.php.bak"})", u"Файл недоступен."_s},
        {R"({"tool": "read", "path": "config.php~"})", u"Файл недоступен."_s},
        {R"({"tool": "read", "path": ".env.orig"})", u"Файл недоступен."_s},
        {R"({"tool": "read", "path": "../outside.txt"})", u"Файл недоступен."_s},
        {R"({"tool": "read", "path": "leak.txt"})", u"Файл недоступен."_s},
        {R"({"tool": "read", "path": "ext/leak.txt"})", u"Файл недоступен."_s},
        {R"({"tool": "read", "path": null})", u"Нужен path."_s},
        {R"({"tool": "write", "path": "ext/new.js", "content": "x"})", u"Файл недоступен."_s},
        {R"({"tool": "write", "path": "leak.txt", "content": "x"})", u"Файл недоступен."_s},
        {R"({"tool": "write", "path": "a/secret-notes.md", "content": "x"})", u"Файл недоступен."_s},
        {R"({"tool": "patch", "path": "leak.txt", "search": "menu", "replace": "x"})",
         u"Файл недоступен."_s},
        {R"({"tool": "patch", "path": ".env", "search": "KEY", "replace": "X"})",
         u"Файл недоступен."_s},
        {R"({"tool": "mkdir", "path": "ext/sub"})", u"Папка недоступна."_s},
        {R"({"tool": "mkdir", "path": "../up"})", u"Папка недоступна."_s},
        {R"({"tool": "mkdir", "path": ""})", u"Нужен path."_s},
    };
    // Besides the text, a refused call must leave the status empty and carry no mutation.
    for (const auto &[args, text] : reads) {
        SCOPED_TRACE(args);
        const ToolResult result = run(args);
        EXPECT_EQ(result.text, text);
        EXPECT_EQ(result.status, QString());
        EXPECT_FALSE(result.mutation);
    }

    // The file read is judged, not the name it was asked by.
    for (const char *args : {R"({"tool": "read", "path": "notes.txt"})",
                             R"({"tool": "read", "path": "keys.txt"})",
                             R"({"tool": "patch", "path": "notes.txt", "search": "KEY",)"
                             R"( "replace": "X"})"}) {
        SCOPED_TRACE(args);
        const ToolResult result = run(args);
        // The wording is left open here; what matters is that the content does not come through,
        // whether as the text read or as the line a failed patch quotes as close.
        EXPECT_FALSE(result.text.contains(u"KEY"_s)) << result.text.toStdString();
        EXPECT_FALSE(result.mutation);
    }

    // Neither the secrets, their copies, their other names nor the file behind the link show up
    // in a search.
    EXPECT_EQ(run(R"({"tool": "search", "query": "MENU"})").text,
              u"css/style.css:1:.menu {\nindex.html:3:<nav class=\"menu\">Меню</nav>"_s);
    // The one substring covers config.php, config.production.php and both copies, so the tree must
    // leave out the names too, not just the contents.
    EXPECT_FALSE(run(R"({"tool": "tree"})").text.contains(u"config"_s));
}

TEST_F(AgentToolsProject, readsPreparedTextsFirstAndCutsLongFiles)
{
    // Another tool name, the key "file" instead of "path" and a leading "./" give the same read;
    // the status shows the path without the "./".
    const ToolResult read = run(R"({"tool": "read_file", "file": "./css/style.css"})");
    EXPECT_EQ(read.text, QString::fromUtf8(style));
    EXPECT_EQ(read.status, u"Читаю css/style.css"_s);

    // One prepared text covers a file that exists on disk, the other has no file at all; reads
    // must return both from `pending`.
    pending.set(u"css/style.css"_s, u".menu { color: blue; }"_s);
    pending.set(u"js/new.js"_s, u"const menuOpen = false;"_s);
    EXPECT_EQ(run(R"({"tool": "read", "path": "css/style.css"})").text, u".menu { color: blue; }"_s);
    EXPECT_EQ(run(R"({"tool": "read", "path": "js/new.js"})").text, u"const menuOpen = false;"_s);
    // The prepared files come first, in the order they were prepared.
    EXPECT_EQ(run(R"({"tool": "grep", "query": " Menu "})").text,
              u"css/style.css:1:.menu { color: blue; }\njs/new.js:1:const menuOpen = false;\n"
              u"index.html:3:<nav class=\"menu\">Меню</nav>"_s);

    // Of 4001 characters the first 4000 are kept and the marker follows on a line of its own; the
    // 4000 of whole.txt come back without it.
    EXPECT_EQ(run(R"({"tool": "read", "path": "big.txt"})").text,
              QString(4000, u'a') + u"\n… обрезано"_s);
    EXPECT_EQ(run(R"({"tool": "read", "path": "whole.txt"})").text, QString(4000, u'b'));

    // A missing file is reported as missing, in other words than a refused one, and the status is
    // worded differently from the text.
    const ToolResult missing = run(R"({"tool": "read", "path": "nope.txt"})");
    EXPECT_EQ(missing.text, u"Нет файла nope.txt."_s);
    EXPECT_EQ(missing.status, u"Нет nope.txt"_s);

    // Only the start of the heading is compared, so the rest of the tree may change with the
    // fixture.
    const ToolResult tree = run(R"({"tool": "ls"})");
    EXPECT_TRUE(tree.text.startsWith(u"Дерево проекта ("_s));
    EXPECT_EQ(tree.status, u"Смотрю дерево"_s);
}

// Twenty files match and twelve lines come back, one for each of the first twelve files.
TEST(AgentTools, searchStopsAtTwelveFilesAndCountsLines)
{
    test::TempProject project;
    for (int i = 0; i < 20; ++i) {
        project.write(QStringLiteral("f%1.txt").arg(i, 2, 10, QChar(u'0')),
                      i == 0 ? "needle first\nsecond" : "one\ntwo\n  a Needle here  \nfour");
    }
    // Holds no hit; by name it comes before f00.txt, so listing it would shift the first line
    // checked below.
    project.write(u"empty.txt"_s, "nothing");
    test::OpenProject open(project);
    const PendingTexts pending;
    const ToolResult found = AgentTools::exec(true,
                                              call(R"({"tool": "search", "q": "needle"})"),
                                              pending,
                                              open.workspace);
    // The split would give thirteen parts if the text ended with a line break, so the size check
    // covers that too.
    const QStringList hits = found.text.split(u'\n');
    ASSERT_EQ(hits.size(), 12);
    EXPECT_EQ(hits[0], u"f00.txt:1:needle first"_s);
    // Index 11 is the twelfth file; the blanks on both sides of its line are gone, while the
    // letter case stays as in the file.
    EXPECT_EQ(hits[11], u"f11.txt:3:a Needle here"_s);
    EXPECT_EQ(found.status, u"Ищу «needle»"_s);

    const ToolResult none = AgentTools::exec(true,
                                             call(R"({"tool": "search", "query": "absent"})"),
                                             pending,
                                             open.workspace);
    EXPECT_EQ(none.text, u"Нет вхождений «absent»."_s);
    EXPECT_EQ(AgentTools::exec(true,
                               call(R"({"tool": "search", "query": null})"),
                               pending,
                               open.workspace)
                  .text,
              u"Нужен query."_s);
}

TEST_F(AgentToolsProject, patchPreparesAnUpdateOrSaysWhatIsClose)
{
    const ToolResult patched = run(R"({"tool": "edit", "path": "css/style.css",)"
                                   R"( "search": "color: red;\n", "replace": "color: blue;\n"})");
    ASSERT_TRUE(patched.mutation);
    // `before` and `after` hold the whole file and not just the fragment, so the lines around the
    // colour must come through unchanged.
    EXPECT_EQ(*patched.mutation,
              (FileMutation{u"css/style.css"_s,
                            MutationKind::update,
                            QString::fromUtf8(style),
                            u".menu {\n    color: blue;\n}\n"_s,
                            {}}));
    EXPECT_EQ(patched.text, u"Правка css/style.css применена."_s);
    EXPECT_EQ(patched.status, u"Правка css/style.css"_s);

    // The file still says red: the patch above gave a mutation and altered neither the disk nor
    // `pending`. Replacing a fragment by itself changes nothing and is answered like a fragment
    // not found, with the very line as the close one.
    const ToolResult same = run(R"({"tool": "patch", "path": "css/style.css",)"
                                R"( "search": "color: red;", "replace": "color: red;"})");
    EXPECT_FALSE(same.mutation);
    EXPECT_EQ(same.text,
              u"Фрагмент не найден в css/style.css. Близко: color: red; Прочитай файл и повтори "
              u"patch."_s);
    // No line resembles the search, so the sentence with the close line is left out of the
    // message. The call has no "replace" either, and the answer is still about the fragment.
    EXPECT_EQ(run(R"({"tool": "patch", "path": "css/style.css", "search": "zzz qqq"})").text,
              u"Фрагмент не найден в css/style.css. Прочитай файл и повтори patch."_s);
    EXPECT_EQ(run(R"({"tool": "patch", "path": "css/style.css", "search": " "})").text,
              u"Нужен search."_s);
    EXPECT_EQ(run(R"({"tool": "patch", "path": "new.css", "search": "a"})").text,
              u"Нет файла new.css. Сначала read или write."_s);

    // A file written earlier in the run is patched as written.
    pending.set(u"new.css"_s, u"a { }"_s);
    // new.css exists in `pending` alone; the same path was answered as missing before the text was
    // set.
    const ToolResult onPending = run(R"({"tool": "patch", "path": "new.css", "search": "a",)"
                                     R"( "replace": "b"})");
    ASSERT_TRUE(onPending.mutation);
    EXPECT_EQ(onPending.mutation->before, u"a { }"_s);
    EXPECT_EQ(onPending.mutation->after, u"b { }"_s);
}

// The rows go from the strictest match to the loosest.
TEST(AgentTools, applyPatchTriesExactThenTrimmedThenWhiteSpaceTolerant)
{
    struct Case
    {
        const char *name;
        QString text;
        QString search;
        QString replace;
        // nullopt stands both for no match and for a match whose replacement leaves the text as it
        // was.
        std::optional<QString> expected;
    };
    // The tolerant match needs a search of at least six characters: "a = b" has five and gets
    // none, "a = b;" has six. Its span is bounded by the search length, here 6 x 6 = 36: with 30
    // spaces the span is 1 + 30 + 4 = 35 and is replaced, with 40 it is 45 and is refused. White
    // space around the span stays in the text, as the row on punctuation shows with its
    // indentation and line break.
    const Case cases[] = {
        {"exact, first occurrence only",
         u"a = 1; a = 1;"_s,
         u"a = 1;"_s,
         u"b = 2;"_s,
         u"b = 2; a = 1;"_s},
        {"exact, unchanged", u"x y"_s, u"x"_s, u"x"_s, std::nullopt},
        {"empty search", u"x"_s, u""_s, u"y"_s, std::nullopt},
        {"trimmed, with the replacement trimmed",
         u"<p>hi</p>"_s,
         u"<p>hi</p>\n"_s,
         u"  <p>hey</p>\n"_s,
         u"<p>hey</p>"_s},
        {"indentation",
         u"if (x) {\n        go();\n}"_s,
         u"if (x) {\n  go();\n}"_s,
         u"if (x) {\n  stop();\n}"_s,
         u"if (x) {\n  stop();\n}"_s},
        {"line breaks between words",
         u"<a href=\"/\">Главная\n   страница</a>"_s,
         u"Главная страница</a>"_s,
         u"Домой</a>"_s,
         u"<a href=\"/\">Домой</a>"_s},
        {"spacing around punctuation, the span without the white space around it",
         u"  if(a==b){\n    go();\n  }\n"_s,
         u"if (a == b) {"_s,
         u"if (a === b) {"_s,
         u"  if (a === b) {\n    go();\n  }\n"_s},
        {"tolerant, unchanged", u"call( x )"_s, u"call(x)"_s, u"call( x )"_s, std::nullopt},
        {"five characters get no tolerant attempt", u"a  =  b"_s, u"a = b"_s, u"c"_s, std::nullopt},
        {"within six times the needle",
         u"a"_s + QString(30, u' ') + u"= b;"_s,
         u"a = b;"_s,
         u"c;"_s,
         u"c;"_s},
        {"beyond six times the needle",
         u"a"_s + QString(40, u' ') + u"= b;"_s,
         u"a = b;"_s,
         u"c;"_s,
         std::nullopt},
        {"beyond four times the needle with only spaces between words",
         u"alpha"_s + QString(60, u' ') + u"beta"_s,
         u"alpha beta"_s,
         u"x"_s,
         std::nullopt},
        {"pattern characters are literal",
         u"x = a.b(c)+[d]"_s,
         u"a.b(c) + [d]"_s,
         u"e"_s,
         u"x = e"_s},
        {"letter case counts", u"Hello World"_s, u"hello   world"_s, u"x"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentTools::applyPatch(c.text, c.search, c.replace), c.expected);
    }
}

TEST(AgentTools, longWhiteSpaceRunsKeepTheTolerantMatchLinear)
{
    // Each punctuation mark asks for white space on both sides; a run of 200000 spaces between
    // them must not make the match try every split of the run.
    const QString text = u"(("_s + QString(200000, u' ') + u"x"_s;
    // The text has two opening brackets and the search asks for three, so the match must fail
    // after meeting the long run. No time is asserted; trying every split would show as a test
    // that hardly ends.
    EXPECT_EQ(AgentTools::applyPatch(text, u"( ( ( y"_s, u"z"_s), std::nullopt);
    const QString withCall = text + u" f( a );"_s;
    // A call after the long run is still found. The space before `f` is outside the span, hence
    // the " z" in the result.
    EXPECT_EQ(AgentTools::applyPatch(withCall, u"f ( a ) ;"_s, u"z"_s), text + u" z"_s);
}

TEST_F(AgentToolsProject, writeStoresTheFileTextOnly)
{
    // The content arrives with a thinking block and a code fence around it; both must go and leave
    // the one line of code.
    const ToolResult created = run(
        R"({"tool": "write", "path": "js/app.js", "content": "<think>план</think>\n```js\n)"
        R"(const open = true;\n```"})");
    ASSERT_TRUE(created.mutation);
    // The path is new, so the kind is create and `before` is empty. The 18 in the message below is
    // the length of "const open = true;" after the clean-up, not that of the content sent.
    EXPECT_EQ(*created.mutation,
              (FileMutation{u"js/app.js"_s, MutationKind::create, {}, u"const open = true;"_s, {}}));
    EXPECT_EQ(created.text, u"Записал js/app.js (18 символов)."_s);
    EXPECT_EQ(created.status, u"Пишу js/app.js"_s);

    // The tool is called "create" and the text comes under "body", yet the kind is update: it
    // follows from the file being there already.
    const ToolResult updated = run(
        R"({"tool": "create", "path": "css/style.css", "body": "a { }"})");
    ASSERT_TRUE(updated.mutation);
    EXPECT_EQ(updated.mutation->kind, MutationKind::update);
    EXPECT_EQ(updated.mutation->before, QString::fromUtf8(style));

    // A fence with nothing in it is empty once unwrapped and gets the same answer as a null
    // content, so no empty file comes of it.
    EXPECT_EQ(run(R"({"tool": "write", "path": "a.txt", "content": "```\n\n```"})").text,
              u"Пустой content. Для нового файла после JSON дай забор ```."_s);
    EXPECT_EQ(run(R"({"tool": "write", "path": "a.txt", "content": null})").text,
              u"Пустой content. Для нового файла после JSON дай забор ```."_s);

    // The call itself, copied from a plain fence into the content, is not the file.
    const ToolResult echoed = run(
        R"({"tool": "write", "path": "index.html",)"
        R"( "content": "```\n{'tool': 'write', 'path': './index.html'}\n```"})");
    // The echoed call is recognised although it has single quotes, which JSON does not allow, and
    // writes the path with a leading "./".
    EXPECT_FALSE(echoed.mutation);
    EXPECT_EQ(echoed.text,
              u"В content попал сам вызов write, а не текст файла. Дай код файла "
              u"после JSON в заборе ```."_s);
    // A JSON file is written.
    EXPECT_TRUE(run(R"({"tool": "write", "path": "package.json",)"
                    R"( "content": "{\"name\": \"shop\", \"version\": \"1.0.0\"}"})")
                    .mutation);
}

TEST_F(AgentToolsProject, folderBecomesAMkdirChange)
{
    const ToolResult folder = run(R"({"tool": "makedir", "path": "img/icons"})");
    ASSERT_TRUE(folder.mutation);
    // A folder has no texts, so everything after the kind is empty.
    EXPECT_EQ(*folder.mutation, (FileMutation{u"img/icons"_s, MutationKind::mkdir, {}, {}, {}}));
    EXPECT_EQ(folder.text, u"Папка img/icons в пакете."_s);
    EXPECT_EQ(folder.status, u"Папка img/icons"_s);
    // No such folder exists in the fixture: the name alone is enough for the refusal.
    EXPECT_EQ(run(R"({"tool": "mkdir", "path": "secrets"})").text, u"Папка недоступна."_s);
}

TEST(AgentTools, nearestLineAndLineOfAHit)
{
    using T = AgentToolsTest;
    const QString text = u"<header>\n  <nav class=\"menu\">\n  <a class=\"menu-link\">Меню</a>\n"_s;
    EXPECT_EQ(T::nearestHint(text, u"<NAV class='menu top'>"_s), u"<nav class=\"menu\">"_s);
    // The first line with the best count wins.
    EXPECT_EQ(T::nearestHint(text, u"class menu"_s), u"<nav class=\"menu\">"_s);
    // Both pieces occur inside «Меню», yet two letters are not enough for a hint.
    EXPECT_EQ(T::nearestHint(text, u"ме ню"_s), std::nullopt);
    EXPECT_EQ(T::nearestHint(text, u"footer"_s), std::nullopt);
    // The matching word stands behind 130 other letters, past the cut at 120: the whole line is
    // compared first and shortened afterwards.
    EXPECT_EQ(T::nearestHint(u"x\n"_s + QString(130, u'w') + u" word"_s, u"word"_s),
              QString(120, u'w') + u"\n… обрезано"_s);

    // Offset 5 is the blank between b and c, and offset 2 is the first character after the line
    // break; both belong to the second line. The last check has no line break on either side.
    EXPECT_EQ(T::lineText(u"a\n  b c  \nd"_s, 5), u"b c"_s);
    EXPECT_EQ(T::lineText(u"a\n  b c  \nd"_s, 2), u"b c"_s);
    EXPECT_EQ(T::lineText(u"abc"_s, 0), u"abc"_s);
}

} // namespace
} // namespace hv
