/*
 * Checks how file failures turn into Russian sentences for the user while the technical text stays
 * available for the log. fileErrorText composes a technical line from a step, a path and a system
 * message; userFileErrorText takes such a line apart again and rebuilds it around the caller's
 * verb. userErrorText does the same starting from an exception. The two directions must therefore
 * agree on the format of the line.
 */
#include "core/errors.h"

#include "support/print_to.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(Errors, aFileFailureReadsInRussianWithTheFileNameAndWhy)
{
    // The errno decides the reason, and several numbers may share one: 1 and 13 both read as
    // missing write permission. The step is not shown, so "Cannot create file" and "Cannot write
    // file" give the same opening. An unknown number such as 4000 is shown as it is, and a text
    // that is not a file failure comes back unchanged.
    const struct
    {
        QString text;
        QString shown;
    } cases[] = {
        {fileErrorText(u"Cannot write file"_s,
                       u"notes.txt"_s,
                       u"OS Error: Operation not permitted, errno = 1"_s),
         u"Не удалось сохранить «notes.txt»: нет прав на запись."_s},
        {fileErrorText(u"Cannot write file"_s,
                       u"src/a.py"_s,
                       u"OS Error: Permission denied, errno = 13"_s),
         u"Не удалось сохранить «src/a.py»: нет прав на запись."_s},
        {fileErrorText(u"Cannot write file"_s,
                       u"big.bin"_s,
                       u"OS Error: No space left on device, errno = 28"_s),
         u"Не удалось сохранить «big.bin»: на диске нет места."_s},
        {fileErrorText(u"Cannot create file"_s,
                       u"gone/notes.txt"_s,
                       u"OS Error: No such file or directory, errno = 2"_s),
         u"Не удалось сохранить «gone/notes.txt»: папки больше нет."_s},
        {fileErrorText(u"Cannot write file"_s,
                       u"db.lock"_s,
                       u"OS Error: Resource temporarily unavailable, errno = 11"_s),
         u"Не удалось сохранить «db.lock»: файл заблокирован другой программой."_s},
        {fileErrorText(u"Cannot write file"_s,
                       u"run.sh"_s,
                       u"OS Error: Text file busy, errno = 26"_s),
         u"Не удалось сохранить «run.sh»: файл занят другой программой."_s},
        // A name with a quote and parentheses of its own keeps them.
        {fileErrorText(u"Cannot write file"_s,
                       u"it's (old).txt"_s,
                       u"OS Error: Read-only file system, errno = 30"_s),
         u"Не удалось сохранить «it's (old).txt»: диск доступен только для чтения."_s},
        // Without a number, the system's message names the reason.
        {fileErrorText(u"Cannot open file"_s, u"a.txt"_s, u"Permission denied"_s),
         u"Не удалось сохранить «a.txt»: нет прав на запись."_s},
        {fileErrorText(u"Cannot write file"_s, u"a.txt"_s, u"OS Error: Odd, errno = 4000"_s),
         u"Не удалось сохранить «a.txt»: системная ошибка 4000."_s},
        {u"Запись отклонена"_s, u"Запись отклонена"_s},
    };
    for (const auto &c : cases) {
        // The verb is supplied by the caller and lands after «Не удалось», so it has to be an
        // infinitive.
        EXPECT_EQ(userFileErrorText(c.text, u"сохранить"_s), c.shown) << c.text.toStdString();
    }

    // The exception takes the same three parts as fileErrorText, and a different verb shows that
    // the sentence is not tied to saving.
    const FileSystemError failure(u"Cannot write file"_s,
                                  u"notes.txt"_s,
                                  u"OS Error: Disk quota exceeded, errno = 122"_s);
    EXPECT_EQ(userErrorText(failure, u"записать"_s),
              u"Не удалось записать «notes.txt»: исчерпана квота на диске."_s);
    EXPECT_EQ(errorText(failure), failure.text()) << "the log keeps the system's words";
    const std::runtime_error other("no model");
    // An exception that is no file failure keeps its own message, and the verb is dropped.
    EXPECT_EQ(userErrorText(other, u"записать"_s), u"no model"_s);
    // The bare reason matches the ending of the errno 28 row above, without the file name or the
    // full stop.
    EXPECT_EQ(osErrorReason(ENOSPC), u"на диске нет места"_s);
}

} // namespace
} // namespace hv
