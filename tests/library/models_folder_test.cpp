/*
 * Checks that a relative path can only name something below the models folder. The pure string
 * rules are tried first with a made-up root, then resolve() is tried against the data folder that
 * the application has set, including folder names built from repository ids.
 */
#include "library/models_folder.h"

#include "library_peers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(ModelsFolder, onlyPlainRelativePathsStayInside)
{
    // A path is judged by its segments between slashes: none may be empty, "." or "..". That
    // refuses a leading, doubled or trailing slash, while "..." and "a..b" are ordinary names. An
    // embedded null character is refused as well.
    const std::pair<QString, bool> cases[] = {
        {u"model.gguf"_s, true},
        {u"hub/owner__model/model-Q4_K_M.gguf"_s, true},
        {u"..."_s, true},
        {u"a..b/c"_s, true},
        {u""_s, false},
        {u".."_s, false},
        {u"."_s, false},
        {u"hub/.."_s, false},
        {u"hub/../../etc/passwd"_s, false},
        {u"/etc/passwd"_s, false},
        {u"a//b"_s, false},
        {u"a/./b"_s, false},
        {u"folder/"_s, false},
        {u"a\0b"_s, false},
    };
    for (const auto &[rel, inside] : cases) {
        EXPECT_EQ(ModelsFolder::isPlainRelative(rel), inside) << rel.toStdString();
        EXPECT_EQ(ModelsFolder::within(u"/data/Models"_s, rel).has_value(), inside);
    }
    EXPECT_EQ(ModelsFolder::within(u"/data/Models"_s, u"a/b"_s), u"/data/Models/a/b"_s);
    // A root that already ends in a slash must not produce a doubled one.
    EXPECT_EQ(ModelsFolder::within(u"/data/Models/"_s, u"a"_s), u"/data/Models/a"_s);
    EXPECT_EQ(ModelsFolder::within(QString(), u"a"_s), std::nullopt);
}

TEST(ModelsFolder, nothingResolvesBeforeTheDataFolderIsSet)
{
    // The data folder is process-wide state that an earlier test may have set.
    AppPaths::resetForTests();
    EXPECT_EQ(ModelsFolder::resolve(u"model.gguf"_s), std::nullopt);
}

class ModelsFolderResolve : public test::DataFolderFixture
{};

TEST_F(ModelsFolderResolve, repositoryFolderNamesFromTheHubAreConfined)
{
    EXPECT_EQ(ModelsFolder::resolve(u"hub/"_s + HfHub::folderName(u"owner/model"_s)),
              models(u"hub/owner__model"_s));
    // A repository id of ".." or "." would name the hub folder's parent or the folder itself.
    for (const QString &repo : {u".."_s, u"."_s, QString()}) {
        // The empty id leaves "hub/", which fails on its empty last segment.
        EXPECT_EQ(ModelsFolder::resolve(u"hub/"_s + HfHub::folderName(repo)), std::nullopt)
            << repo.toStdString();
    }
    // Every "/" becomes "__", so dots elsewhere make one ordinary name: "..__x", "owner__..".
    EXPECT_EQ(ModelsFolder::resolve(u"hub/"_s + HfHub::folderName(u"../x"_s)),
              models(u"hub/..__x"_s));
    EXPECT_EQ(ModelsFolder::resolve(u"hub/"_s + HfHub::folderName(u"owner/.."_s)),
              models(u"hub/owner__.."_s));
}

} // namespace
} // namespace hv
