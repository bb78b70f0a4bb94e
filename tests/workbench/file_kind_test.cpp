/*
 * Checks by table which kind a file name gets from its ending, and the text form of two kinds.
 */
#include "workbench/file_kind.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(FileKinds, byTheTextAfterTheLastDot)
{
    // Case is ignored, as photo.JPG and app.INI show. A leading dot counts, so .env has the ending
    // env. The only dot of docs.old/readme is in the folder, which leaves no known ending, and
    // name. has an empty one; both are plain files.
    const struct
    {
        const char *name;
        FileKind kind;
    } cases[] = {
        {".env", FileKind::config},
        {"Makefile", FileKind::file},
        {"photo.JPG", FileKind::image},
        {"README.md", FileKind::code},
        {"archive.tar.gz", FileKind::file},
        {"docs.old/readme", FileKind::file},
        {"site/index.htm", FileKind::code},
        {"Cargo.lock", FileKind::config},
        {"icon.svg", FileKind::image},
        {"main.rs", FileKind::code},
        {"notes.txt", FileKind::file},
        {"name.", FileKind::file},
        {"config/app.INI", FileKind::config},
        {"a.b.c.tsx", FileKind::code},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(fileKindFor(QString::fromUtf8(row.name)), row.kind) << row.name;
    }
    EXPECT_EQ(fileKindText(FileKind::code), QStringLiteral("FileKind.code"));
    EXPECT_EQ(fileKindText(FileKind::config), QStringLiteral("FileKind.config"));
}

} // namespace
} // namespace hv
