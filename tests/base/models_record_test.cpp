#include "base/models_record.h"

#include "base/app_paths.h"
#include "base/device_fit.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {

void PrintTo(const ModelsRecord::Entry &entry, std::ostream *out)
{
    *out << (entry.kind == ModelsRecord::Kind::whole ? "whole " : "holder ")
         << entry.path.toStdString();
}

namespace {

using test::runTask;

class ModelsRecordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppPaths::resetForTests();
        runTask(AppPaths::init());
    }
    void TearDown() override
    {
        AppPaths::resetForTests();
        HostMachine::resetForTests();
    }

    test::TempHome home;
};

TEST_F(ModelsRecordTest, aFolderOfTheUsersHoldsOnlyWhatWasNotedAsTheSystems)
{
    const test::TempProject mine{{u"hub/project/main.c"_s, "int main;"}, {u"notes.txt"_s, "mine"}};
    runTask(AppPaths::applyModelsDir(mine.root()));
    // The hub folder was there already: it stays the user's.
    EXPECT_TRUE(ModelsRecord::ownEntries(mine.root()).isEmpty());

    ModelsRecord::makeFolders(mine.path(u"hub/org--repo"_s));
    mine.write(u"hub/org--repo/model.gguf"_s, "GGUF");
    ModelsRecord::note(mine.path(u"hub/org--repo/model.gguf"_s));
    mine.write(u"model.gguf"_s, "GGUF");
    ModelsRecord::note(mine.path(u"model.gguf"_s));
    ModelsRecord::note(mine.path(u"missing.gguf"_s));       // nothing there: nothing noted
    ModelsRecord::note(home.path() + u"/elsewhere.gguf"_s); // outside the folder
    EXPECT_EQ(ModelsRecord::ownEntries(mine.root()),
              (QList<ModelsRecord::Entry>{
                  {mine.path(u"hub/org--repo/model.gguf"_s), ModelsRecord::Kind::whole},
                  {mine.path(u"hub/org--repo"_s), ModelsRecord::Kind::holder},
                  {mine.path(u"model.gguf"_s), ModelsRecord::Kind::whole},
              }));

    for (const QString &rel : {u"model.gguf"_s, u"hub/org--repo/model.gguf"_s, u"absent"_s}) {
        EXPECT_TRUE(ModelsRecord::mayReplace(mine.path(rel))) << rel.toStdString();
    }
    for (const QString &rel : {u"notes.txt"_s, u"hub"_s, u"hub/project"_s}) {
        EXPECT_FALSE(ModelsRecord::mayReplace(mine.path(rel))) << rel.toStdString();
    }
    EXPECT_FALSE(ModelsRecord::mayReplace(mine.root()));

    // The user puts a file of their own and a link in the place of the system's entries.
    ASSERT_TRUE(QFile::remove(mine.path(u"model.gguf"_s)));
    mine.write(u"model.gguf"_s, "my own");
    ASSERT_TRUE(QFile::remove(mine.path(u"hub/org--repo/model.gguf"_s)));
    mine.symlink(u"hub/org--repo/model.gguf"_s, mine.path(u"notes.txt"_s));
    EXPECT_FALSE(ModelsRecord::mayReplace(mine.path(u"model.gguf"_s)));
    EXPECT_FALSE(ModelsRecord::mayReplace(mine.path(u"hub/org--repo/model.gguf"_s)));
    EXPECT_EQ(ModelsRecord::ownEntries(mine.root()),
              (QList<ModelsRecord::Entry>{
                  {mine.path(u"hub/org--repo"_s), ModelsRecord::Kind::holder}}));

    // Noting the path again makes the new entry the system's.
    ModelsRecord::note(mine.path(u"model.gguf"_s));
    EXPECT_TRUE(ModelsRecord::mayReplace(mine.path(u"model.gguf"_s)));
}

TEST_F(ModelsRecordTest, theDefaultFolderAndAnUnreadableRecord)
{
    // The default models folder is the system's through and through: nothing is noted.
    QDir().mkpath(AppPaths::models() + u"/x"_s);
    ModelsRecord::note(AppPaths::models() + u"/x"_s);
    EXPECT_TRUE(ModelsRecord::mayReplace(AppPaths::models() + u"/x"_s));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::root() + u"/models-record.json"_s));

    const test::TempProject mine{{u"a.gguf"_s, "GGUF"}};
    runTask(AppPaths::applyModelsDir(mine.root()));
    ModelsRecord::note(mine.path(u"a.gguf"_s));
    // The hub folder that setting the folder made, and the model.
    ASSERT_EQ(ModelsRecord::ownEntries(mine.root()).size(), 2);
    // A damaged record names nothing: nothing is taken for the system's.
    QFile record(AppPaths::root() + u"/models-record.json"_s);
    ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    record.write("{not json");
    record.close();
    EXPECT_TRUE(ModelsRecord::ownEntries(mine.root()).isEmpty());
    EXPECT_FALSE(ModelsRecord::mayReplace(mine.path(u"a.gguf"_s)));
}

} // namespace
} // namespace hv
