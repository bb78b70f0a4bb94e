/*
 * Compares, character for character, the chat text that ChangeBatchText makes of a list of file
 * changes. toDialog and formatDialog write a comment, a fence per file and, when a project is
 * named, a closing line; replyDialog puts the blocks into the prose of a model's reply; dialogText
 * puts them after the agent's journal. commentOf and wrapLooseAsFences work on the reply alone.
 * The functions are called without any object or set-up, so the tests share nothing but the small
 * builders at the top.
 */
#include "agent/change_batch_text.h"

#include "support/print_to.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// `before` stays empty even when the kind is update; the expected texts are made from the path and
// `after`.
FileMutation textWrite(const QString &path,
                       const QString &after,
                       MutationKind kind = MutationKind::create)
{
    return {path, kind, {}, after, std::nullopt};
}

// An image has both texts empty and names its source file in the last field; that field is what
// tells it from a blank text file, where it is nullopt.
FileMutation image(const QString &path)
{
    return {path, MutationKind::create, {}, {}, u"/data/Training/agent/"_s + path};
}

// Invisible when shown. It fills the comment's place in the dialog while the agent is still
// working.
const QString zeroWidthSpace = u"\u200B"_s;

TEST(ChangeBatchText, writesOneFencePerFileAndTheClosingLine)
{
    // One change of each kind. The folder and the deletion appear neither as blocks nor in the
    // closing line; the created and the updated file appear in both, in the order of the batch.
    // Line breaks at the end of a file's text are dropped before the closing fence.
    const QList<FileMutation> batch{
        {u"css"_s, MutationKind::mkdir, {}, {}, std::nullopt},
        textWrite(u"index.html"_s, u"<p>page</p>\n\n"_s),
        textWrite(u"css/style.css"_s, u"body {}"_s, MutationKind::update),
        {u"old.txt"_s, MutationKind::delete_, u"bye"_s, {}, std::nullopt},
    };
    EXPECT_EQ(ChangeBatchText::toDialog(batch, u"  Готово "_s, u"site"_s),
              u"Готово\n\n```html index.html\n<p>page</p>\n```\n\n```css css/style.css\nbody {}\n"
              u"```\n\nЧтобы записать в «site»: `index.html`, `css/style.css`. Нажмите "
              u"«Разрешить»."_s);
    // Without a project name there is no closing line, and an empty comment gives way to the stock
    // one.
    EXPECT_EQ(ChangeBatchText::toDialog(batch, {}, std::nullopt),
              u"Подготовил файлы.\n\n```html index.html\n<p>page</p>\n```\n\n```css css/style.css"
              u"\nbody {}\n```"_s);
}

TEST(ChangeBatchText, namesTheFenceByTheExtension)
{
    // With no extension to use, the file name itself opens the fence and is not repeated as a
    // path.
    EXPECT_EQ(ChangeBatchText::formatDialog({{u"Makefile"_s, u"all:\n\tcc a.c"_s}}, u"Сборка"_s),
              u"Сборка\n\n```Makefile\nall:\n\tcc a.c\n```"_s);
    // The extension is put in lower case for the fence, while the path keeps its own letters.
    EXPECT_EQ(ChangeBatchText::formatDialog({{u"src/App.TSX"_s, u"x"_s}}, u"."_s),
              u".\n\n```tsx src/App.TSX\nx\n```"_s);
}

TEST(ChangeBatchText, aBatchWithoutTextsGivesTheCommentOrTheImages)
{
    // A folder, a deletion and a file of white space: none has a text to show, so the comment
    // stands alone, without a closing line even though a project is named.
    const QList<FileMutation> folders{{u"img"_s, MutationKind::mkdir, {}, {}, std::nullopt},
                                      {u"a.txt"_s, MutationKind::delete_, u"x"_s, {}, std::nullopt},
                                      textWrite(u"blank.txt"_s, u" \n "_s)};
    EXPECT_EQ(ChangeBatchText::toDialog(folders, u"Убрал лишнее."_s, u"site"_s), u"Убрал лишнее."_s);

    // Images have no text either, but they are listed by path and do get the closing line.
    const QList<FileMutation> images{image(u"img/a.png"_s), image(u"img/b.jpg"_s)};
    EXPECT_EQ(ChangeBatchText::toDialog(images, {}, u"site"_s),
              u"Подготовил файлы.\n\nКартинки эталона: `img/a.png`, `img/b.jpg`.\n\nЧтобы записать "
              u"в «site»: `img/a.png`, `img/b.jpg`. Нажмите «Разрешить»."_s);
}

TEST(ChangeBatchText, aReplysBatchKeepsAllItsProseAroundTheBlocks)
{
    const QList<FileMutation> batch{textWrite(u"src/util.py"_s, u"def slug(t):\n    return t\n"_s)};
    // The fence says `py`, from the file's extension, where the replies below say `python`: the
    // block is written anew from the batch and not copied out of the reply.
    const QString block = u"```py src/util.py\ndef slug(t):\n    return t\n```"_s;
    const QString closing = u"Чтобы записать в «app»: `src/util.py`. Нажмите «Разрешить»."_s;
    // In the second row the heading goes because it merely names the file, and the bash fence
    // because the batch has no such file; the two lines around that fence close up. Nothing is
    // left before the block there, so the stock comment opens the text. In the last row everything
    // from the doctype on counts as markup, the trailing CSS line included.
    const struct
    {
        const char *name;
        QString reply;
        QString text;
    } cases[] = {
        {"prose before and after",
         u"## Функция\n\nПервый абзац.\n\nВторой абзац.\n\n```python src/util.py\ndef slug(t):\n"
         u"    return t\n```\n\n- первый пункт;\n- второй пункт.\n\nИтог."_s,
         u"## Функция\n\nПервый абзац.\n\nВторой абзац.\n\n"_s + block
             + u"\n\n- первый пункт;\n- второй пункт.\n\nИтог.\n\n"_s + closing},
        {"a heading that only names the file and a fence the batch lacks",
         u"### src/util.py\n```python\ndef slug(t):\n    return t\n```\nЗапустите:\n```bash\n"
         u"python -m app\n```\nГотово."_s,
         u"Подготовил файлы.\n\n"_s + block + u"\n\nЗапустите:\nГотово.\n\n"_s + closing},
        {"file blocks and thinking",
         u"<think>план</think>Сделал.\n%%%HALVETOR CREATE src/util.py\ndef slug(t):\n    return "
         u"t\n%%%HALVETOR END\n\nПроверьте тесты."_s,
         u"Сделал.\n\n"_s + block + u"\n\nПроверьте тесты.\n\n"_s + closing},
        {"unfenced markup runs to the end",
         u"Страница:\n<!doctype html>\n<html><body>Текст страницы</body></html>\nbody { margin: 0 }"_s,
         u"Страница:\n\n"_s + block + u"\n\n"_s + closing},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ChangeBatchText::replyDialog(c.reply, batch, u"app"_s), c.text) << c.name;
    }
    // The fence names no path and its text is just "x", yet the batch's block takes its place.
    EXPECT_EQ(ChangeBatchText::replyDialog(u"```python\nx\n```\nПосле."_s, batch, std::nullopt),
              u"Подготовил файлы.\n\n"_s + block + u"\n\nПосле."_s);
}

TEST(ChangeBatchText, takesTheOpeningProseAsComment)
{
    // The limit is 400 characters, counted without the spaces that join the lines: 300 + 100 just
    // fit, although the result is 401 long, and the next line of a single letter is dropped with
    // what follows. A first line of 401 is over at once and leaves the stock comment.
    const QString longLine = QString(300, u'д');
    // Lines of a paragraph are joined by one space, while a double space inside a line stays. A
    // comment ends at the first blank line after it, at a fence, a file block, markup or CSS;
    // leading blank lines, headings and reference notes are passed over.
    const struct
    {
        const char *name;
        QString reply;
        QString comment;
    } cases[] = {
        {"first paragraph",
         u"\n\nСделал  сайт.\nТри страницы.\n\nВторой абзац."_s,
         u"Сделал  сайт. Три страницы."_s},
        {"opens with a fence", u"```html index.html\n<p>x</p>\n```"_s, u"Подготовил файлы."_s},
        {"stops at a fence", u"Вот файл:\n```css\nbody{}\n```"_s, u"Вот файл:"_s},
        {"stops at a file block",
         u"Готово.\n%%%halvetor create: notes.txt\nзаметки\n%%%HALVETOR END"_s,
         u"Готово."_s},
        {"stops at markup", u"Страница\n<!DOCTYPE html>\n<html>"_s, u"Страница"_s},
        {"stops at a tag", u"Итак\n<div class=\"a\">"_s, u"Итак"_s},
        {"stops at css", u"Стили\nbody { margin: 0 }"_s, u"Стили"_s},
        {"skips headings and reference notes",
         u"### index.html\nЭталон: пекарня\nСделал главную.\r\nГотово."_s,
         u"Сделал главную. Готово."_s},
        {"cut at the last whole line",
         longLine + u'\n' + QString(100, u'е') + u'\n' + QString(1, u'ж') + u'\n' + u"хвост"_s,
         longLine + u' ' + QString(100, u'е')},
        {"a first line too long", QString(401, u'з') + u"\nдальше"_s, u"Подготовил файлы."_s},
        {"nothing at all", u" \n\t"_s, u"Подготовил файлы."_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ChangeBatchText::commentOf(c.reply), c.comment) << c.name;
    }
}

TEST(ChangeBatchText, wrapsAnUnfencedSiteForDisplay)
{
    const QString page
        = u"<!DOCTYPE html>\n<html><head><title>Дом</title></head><body></body></html>"_s;
    // The prose stays outside the fence, and the page, which names no file, is given index.html.
    EXPECT_EQ(ChangeBatchText::wrapLooseAsFences(u"Вот страница.\n\n"_s + page),
              u"Вот страница.\n\n```html index.html\n"_s + page + u"\n```"_s);
    // nullopt means there is nothing to wrap: the page is already fenced here, stands in a file
    // block in the next check (its marker in lower case), and is missing altogether in the last.
    EXPECT_EQ(ChangeBatchText::wrapLooseAsFences(u"```html\n"_s + page + u"\n```"_s), std::nullopt);
    EXPECT_EQ(ChangeBatchText::wrapLooseAsFences(u"%%%halvetor create a.html\n"_s + page),
              std::nullopt);
    EXPECT_EQ(ChangeBatchText::wrapLooseAsFences(u"Просто ответ."_s), std::nullopt);
}

TEST(ChangeBatchText, writesTheAgentDialog)
{
    const QList<FileMutation> one{textWrite(u"app.py"_s, u"print(1)"_s)};
    // The third argument is false while the agent works: the zero-width space stands where the
    // comment will come, after the journal without its final line break.
    const QString live = ChangeBatchText::dialogText(u"· Прочитал app.py\n"_s, one, false);
    EXPECT_EQ(live,
              u"· Прочитал app.py\n\n"_s + zeroWidthSpace + u"\n\n```py app.py\nprint(1)\n```"_s);

    // A project is named here, but the closing line waits until the work is done.
    EXPECT_EQ(ChangeBatchText::dialogText({}, one, false, {}, u"site"_s),
              zeroWidthSpace + u"\n\n```py app.py\nprint(1)\n```"_s);
    EXPECT_EQ(ChangeBatchText::dialogText(u"журнал"_s, one, true, u"Готово."_s, u"site"_s),
              u"журнал\n\nГотово.\n\n```py app.py\nprint(1)\n```\n\nЧтобы записать в «site»: "
              u"`app.py`. Нажмите «Разрешить»."_s);
    // An image without a project name adds neither a list nor the stock comment; the journal and
    // the trimmed comment are the whole text.
    EXPECT_EQ(ChangeBatchText::dialogText(u"журнал\n"_s, {image(u"a.png"_s)}, true, u" Готово. "_s),
              u"журнал\n\nГотово."_s);
    // Blank parts count as missing, so the result is empty and not a run of line breaks.
    EXPECT_EQ(ChangeBatchText::dialogText(u"  "_s, {}, true, u"  "_s), QString());

    // A comment that is already the journal's last line is not said again; one that only ends
    // like it is.
    struct Case
    {
        QString journal;
        QList<FileMutation> mutations;
        QString comment;
        QString text;
    };
    // The comment must match from the start of a line: the third row drops one that spans two
    // lines, the fourth keeps one that matches from mid-line. In the last row the comment is
    // already in the journal but there is a file to show, so the stock phrase introduces the block
    // instead.
    const Case cases[] = {
        {u"· Читаю a\nНе знаю."_s, {}, u" Не знаю. "_s, u"· Читаю a\nНе знаю."_s},
        {u"Не знаю.\n"_s, {}, u"Не знаю."_s, u"Не знаю."_s},
        {u"· Читаю a\nЯ бы\nначал с меню."_s,
         {},
         u"Я бы\nначал с меню."_s,
         u"· Читаю a\nЯ бы\nначал с меню."_s},
        {u"· Читаю a\nсовсем Не знаю."_s,
         {},
         u"Не знаю."_s,
         u"· Читаю a\nсовсем Не знаю.\n\nНе знаю."_s},
        {u"· Правка app.py\nНе знаю."_s,
         one,
         u"Не знаю."_s,
         u"· Правка app.py\nНе знаю.\n\nПодготовил файлы.\n\n```py app.py\nprint(1)\n```"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ChangeBatchText::dialogText(c.journal, c.mutations, true, c.comment), c.text)
            << c.journal.toStdString();
    }
}

} // namespace
} // namespace hv
