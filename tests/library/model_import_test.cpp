#include "core/errors.h"
#include "library/format_error.h"
#include "library/model_copy.h"
#include "library/model_library.h"
#include "library_peers.h"

#include <QDirIterator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::readFile;
using test::runTask;
using test::writeFile;

void link(const QString &target, const QString &at)
{
    QDir().mkpath(QFileInfo(at).path());
    ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
}

// Every entry below `folder`, relative, links not followed, sorted.
QStringList treeOf(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries.append(QDir(folder).relativeFilePath(it.next()));
    }
    entries.sort();
    return entries;
}

class ModelImport : public test::EngineFixture
{
protected:
    [[nodiscard]] QString picked(const QString &rel) const
    {
        return home.path() + u"/picked/"_s + rel;
    }

    // A folder that passes as an MLX model: configuration and one weights file directly inside.
    static void modelFolder(const QString &folder)
    {
        writeFile(folder + u"/config.json"_s, QByteArray(64, '{'));
        test::sparseFile(folder + u"/model.safetensors"_s, 4000, "weights");
    }
};

TEST_F(ModelImport, ggufFileIsCopiedRegisteredSelectedWarmedAndSaved)
{
    const QString source = picked(u"Tiny.Q4_K_M.gguf"_s);
    test::sparseFile(source, 5000);
    ModelLibrary &lib = makeLibrary();
    test::SignalLog changes(&lib, &ModelLibrary::changed);

    runTask(lib.importFiles({source}));

    const QString copy = models(u"Tiny.Q4_K_M.gguf"_s);
    EXPECT_EQ(QFileInfo(copy).size(), 5000);
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_EQ(treeOf(models()), (QStringList{u"Tiny.Q4_K_M.gguf"_s, u"hub"_s}));
    ASSERT_EQ(lib.imported().size(), 1);
    const ModelOffer &offer = lib.imported().front();
    EXPECT_EQ(offer.id, u"imported-tiny.q4_k_m"_s);
    EXPECT_EQ(offer.name, u"Tiny.Q4_K_M"_s);
    EXPECT_EQ(offer.shortName, u"Tiny.Q4_K_M"_s);
    EXPECT_EQ(offer.blurb, u"Добавлена с этого компьютера."_s);
    EXPECT_EQ(offer.quant, u"GGUF"_s);
    EXPECT_EQ(offer.sizeBytes, 5000);
    EXPECT_EQ(offer.ram, u"зависит от размера"_s);
    EXPECT_EQ(offer.sourceLabel, u"свой файл"_s);
    EXPECT_EQ(offer.filename, u"Tiny.Q4_K_M.gguf"_s);
    EXPECT_EQ(offer.origin, u"imported"_s);
    EXPECT_EQ(offer.runtime, u"llama"_s);
    EXPECT_FALSE(offer.recommended);
    EXPECT_EQ(offer.repoId, std::nullopt);

    EXPECT_EQ(lib.selectedId(), offer.id);
    EXPECT_EQ(lib.selected(), offer);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(LocalLlm::binding().runtime, u"llama"_s);
    EXPECT_TRUE(test::spinUntil([&] { return host.warmed == QStringList{copy}; }));
    const Json saved = savedFile();
    EXPECT_EQ(saved["selectedId"], "imported-tiny.q4_k_m");
    ASSERT_EQ(saved["imported"].size(), 1U);
    EXPECT_EQ(saved["imported"][0]["filename"], "Tiny.Q4_K_M.gguf");
}

TEST_F(ModelImport, importingTheSameGgufAgainReplacesFileAndOffer)
{
    const QString source = picked(u"chat.gguf"_s);
    test::sparseFile(source, 3000);
    ModelLibrary &lib = makeLibrary();
    runTask(lib.importFiles({source}));
    test::sparseFile(source, 7000);

    runTask(lib.importFiles({source}));

    ASSERT_EQ(lib.imported().size(), 1);
    EXPECT_EQ(lib.imported().front().sizeBytes, 7000);
    EXPECT_EQ(QFileInfo(models(u"chat.gguf"_s)).size(), 7000);
}

TEST_F(ModelImport, ggufAlreadyInTheModelsFolderIsRegisteredInPlace)
{
    const QString own = models(u"own.gguf"_s);
    writeFile(own, "GGUF" + QByteArray(3000, 'x'));
    ModelLibrary &lib = makeLibrary();

    runTask(lib.importFiles({own}));

    EXPECT_EQ(readFile(own), "GGUF" + QByteArray(3000, 'x'));
    ASSERT_EQ(lib.imported().size(), 1);
    EXPECT_EQ(lib.imported().front().filename, u"own.gguf"_s);
    EXPECT_TRUE(lib.isInstalled(lib.imported().front()));
}

TEST_F(ModelImport, aFolderOfTheUsersKeepsWhatIsTheirsUnderAModelsName)
{
    const test::TempProject mine{{u"chat.gguf"_s, "my notes, not weights"},
                                 {u"hub/tiny/config.json"_s, "{\"mine\": true}"},
                                 {u"hub/tiny/readme.md"_s, "mine"}};
    runTask(AppPaths::applyModelsDir(mine.root()));
    ASSERT_TRUE(AppPaths::usesCustomModels());
    const QString gguf = picked(u"chat.gguf"_s);
    test::sparseFile(gguf, 3000);
    modelFolder(picked(u"tiny"_s));
    const QStringList before = treeOf(mine.root());
    ModelLibrary &lib = makeLibrary();
    for (const QString &pick : {gguf, picked(u"tiny"_s)}) {
        SCOPED_TRACE(pick.toStdString());
        try {
            runTask(lib.importFiles({pick}));
            ADD_FAILURE() << "a file of the user's was in the way";
        } catch (const FormatError &error) {
            EXPECT_TRUE(error.message().startsWith(u"В папке моделей уже есть «"_s))
                << error.what();
        }
    }
    EXPECT_EQ(treeOf(mine.root()), before);
    EXPECT_EQ(mine.read(u"chat.gguf"_s), "my notes, not weights");
    EXPECT_TRUE(lib.imported().isEmpty());

    // What the system copied there itself it replaces as before.
    const QString other = picked(u"other.gguf"_s);
    test::sparseFile(other, 3000);
    runTask(lib.importFiles({other}));
    test::sparseFile(other, 5000);
    runTask(lib.importFiles({other}));
    EXPECT_EQ(QFileInfo(mine.path(u"other.gguf"_s)).size(), 5000);
    ASSERT_EQ(lib.imported().size(), 1);
}

TEST_F(ModelImport, picksThatAreNoModelAreSkippedSilently)
{
    writeFile(picked(u"renamed.gguf"_s), QByteArray(2000, 'x'));
    writeFile(picked(u"notes.txt"_s), "notes on the GGUF format");
    // No configuration beside the weights.
    test::sparseFile(picked(u"NoConfig/model.safetensors"_s), 4000, "weights");
    // Weights only in a subfolder.
    writeFile(picked(u"Nested/config.json"_s), QByteArray(64, '{'));
    test::sparseFile(picked(u"Nested/inner/model.safetensors"_s), 4000, "weights");
    ModelLibrary &lib = makeLibrary();

    runTask(lib.importFiles({picked(u"renamed.gguf"_s),
                             picked(u"notes.txt"_s),
                             picked(u"NoConfig"_s),
                             picked(u"NoConfig/model.safetensors"_s),
                             picked(u"Nested"_s),
                             picked(u"Nested/config.json"_s)}));

    EXPECT_TRUE(lib.imported().isEmpty());
    EXPECT_EQ(lib.selectedId(), std::nullopt);
    EXPECT_EQ(treeOf(models()), QStringList{u"hub"_s});
}

TEST_F(ModelImport, aFolderIsImportedWholeByItselfItsWeightsOrItsConfig)
{
    struct Case
    {
        QString folder;
        QStringList picks; // relative to the folder; "" is the folder itself
        QString runtime;
        QString quant;
        QString blurb;
    };
    const QString mlxBlurb = u"Папка модели с этого компьютера. Запуск через MLX."_s;
    const QList<Case> cases{
        {u"Qwen-Mini"_s, {u"model.safetensors"_s, u"config.json"_s}, u"mlx"_s, u"MLX"_s, mlxBlurb},
        {u"Phi-Small"_s, {u""_s}, u"mlx"_s, u"MLX"_s, mlxBlurb},
        {u"OLMoE-Vedorud"_s,
         {u"config.json"_s},
         u"vedorud"_s,
         u"Vedorud"_s,
         u"Папка Vedorud с этого компьютера. Эксперты читаются с диска."_s},
    };
    ModelLibrary &lib = makeLibrary();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const QString folder = picked(c.folder);
        modelFolder(folder);
        writeFile(folder + u"/tokenizer/vocab.json"_s, "{}");
        QStringList paths;
        for (const QString &pick : c.picks) {
            paths.append(pick.isEmpty() ? folder : folder + u'/' + pick);
        }

        runTask(lib.importFiles(paths));

        const QString target = AppPaths::hub() + u'/' + c.folder;
        EXPECT_EQ(treeOf(target),
                  (QStringList{u"config.json"_s,
                               u"model.safetensors"_s,
                               u"tokenizer"_s,
                               u"tokenizer/vocab.json"_s}));
        const ModelOffer &offer = lib.imported().back();
        EXPECT_EQ(offer.id, u"imported-"_s + c.folder.toLower());
        EXPECT_EQ(offer.name, c.folder);
        EXPECT_EQ(offer.filename, u"hub/"_s + c.folder);
        EXPECT_EQ(offer.runtime, c.runtime);
        EXPECT_EQ(offer.quant, c.quant);
        EXPECT_EQ(offer.blurb, c.blurb);
        EXPECT_EQ(offer.sizeBytes, 64 + 4000 + 2);
        EXPECT_EQ(offer.origin, u"imported"_s);
        EXPECT_TRUE(lib.isInstalled(offer));
    }
    EXPECT_EQ(lib.imported().size(), cases.size());
    // The first import was selected; later ones leave the selection alone.
    EXPECT_EQ(lib.selectedId(), u"imported-qwen-mini"_s);
    EXPECT_EQ(LocalLlm::binding().runtime, u"mlx"_s);
}

TEST_F(ModelImport, aFolderCopiedOntoOrIntoItselfIsRefusedAndKept)
{
    struct Case
    {
        const char *what;
        QString source;
        QString keep; // a file of the user's that must survive
    };
    const QString hubFolder = AppPaths::hub();
    const QList<Case> cases{
        {"the target itself", hubFolder + u"/Placed"_s, hubFolder + u"/Placed/notes.txt"_s},
        {"a folder holding the target", models(), models(u"keep.gguf"_s)},
        {"a folder inside the target",
         hubFolder + u"/Outer/deep/Outer"_s,
         hubFolder + u"/Outer/notes.txt"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        modelFolder(c.source);
        writeFile(c.keep, "mine");
        const QStringList before = treeOf(models());
        ModelLibrary &lib = makeLibrary();
        test::SignalLog changes(&lib, &ModelLibrary::changed);

        try {
            runTask(lib.importFiles({c.source}));
            ADD_FAILURE() << "imported";
        } catch (const FormatError &error) {
            EXPECT_EQ(error.message(), ModelCopy::intoItselfRefusal());
        }

        EXPECT_EQ(treeOf(models()), before);
        EXPECT_EQ(readFile(c.keep), "mine");
        EXPECT_TRUE(lib.imported().isEmpty());
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(settings->imported, QList<ModelOffer>());
    }
}

TEST_F(ModelImport, linksAreCopiedAsFilesButNeverFollowedOutOfTheSourceOrInALoop)
{
    const QString source = picked(u"snapshot"_s);
    modelFolder(source);
    // The hub's cache keeps its weights as links to blobs outside the model folder.
    writeFile(picked(u"blobs/abc"_s), "GGUF-free weights " + QByteArray(2000, 'w'));
    link(picked(u"blobs/abc"_s), source + u"/linked.safetensors"_s);
    writeFile(source + u"/sub/data.txt"_s, "data");
    writeFile(picked(u"outside/secret.txt"_s), "not the model's");
    link(source, source + u"/self"_s);
    link(source, source + u"/sub/back"_s);
    link(picked(u"outside"_s), source + u"/out"_s);
    link(source + u"/sub"_s, source + u"/alias"_s);
    link(source + u"/missing"_s, source + u"/broken"_s);
    ModelLibrary &lib = makeLibrary();

    runTask(lib.importFiles({source}));

    const QString target = AppPaths::hub() + u"/snapshot"_s;
    EXPECT_EQ(treeOf(target),
              (QStringList{u"alias"_s,
                           u"alias/data.txt"_s,
                           u"config.json"_s,
                           u"linked.safetensors"_s,
                           u"model.safetensors"_s,
                           u"sub"_s,
                           u"sub/data.txt"_s}));
    const QFileInfo linked(target + u"/linked.safetensors"_s);
    EXPECT_FALSE(linked.isSymLink());
    EXPECT_EQ(readFile(linked.filePath()), readFile(picked(u"blobs/abc"_s)));
    EXPECT_FALSE(QFileInfo(target + u"/alias"_s).isSymLink());
}

TEST_F(ModelImport, aFailedCopyLeavesTheEarlierInstallAndNoPartialCopy)
{
    const QString source = picked(u"Breaks"_s);
    modelFolder(source);
    ModelLibrary &lib = makeLibrary();
    runTask(lib.importFiles({source}));
    const QString target = AppPaths::hub() + u"/Breaks"_s;
    const QStringList installed = treeOf(target);
    // A file that opens but cannot be read.
    link(u"/proc/self/mem"_s, source + u"/zz-unreadable.bin"_s);

    EXPECT_THROW(runTask(lib.importFiles({source})), FileSystemError);

    EXPECT_EQ(treeOf(target), installed);
    EXPECT_FALSE(ModelCopy::existsOnDisk(ModelCopy::temporaryName(target)));
    EXPECT_TRUE(lib.isInstalled(lib.imported().front()));
    EXPECT_EQ(lib.imported().size(), 1);
}

TEST_F(ModelImport, aFailureAtALaterPathKeepsAndSavesTheEarlierImports)
{
    const QString good = picked(u"good.gguf"_s);
    test::sparseFile(good, 4000);
    ModelLibrary &lib = makeLibrary();
    test::SignalLog changes(&lib, &ModelLibrary::changed);

    EXPECT_THROW(runTask(lib.importFiles({good, picked(u"vanished.gguf"_s), picked(u"x.gguf"_s)})),
                 FileSystemError);

    ASSERT_EQ(lib.imported().size(), 1);
    EXPECT_EQ(lib.selectedId(), u"imported-good"_s);
    EXPECT_EQ(settings->imported, lib.imported());
    EXPECT_EQ(savedFile()["selectedId"], "imported-good");
    EXPECT_EQ(changes.count(), 1);

    // With nothing brought in, the failure changes nothing.
    changes.clear();
    EXPECT_THROW(runTask(lib.importFiles({picked(u"vanished.gguf"_s)})), FileSystemError);
    EXPECT_EQ(changes.count(), 0);
}

} // namespace
} // namespace hv
