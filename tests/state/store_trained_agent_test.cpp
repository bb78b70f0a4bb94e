/*
 * Checks what a selected trained agent adds to a request answered by a server, and to the batch of
 * file changes made from the reply. SetUp lays out the agent's folder, its base model and the
 * settings that select it. The test then computes the plan's write order, queues one prepared
 * answer for each path and submits the request through the store. It reads the sent body for the
 * reference block, the pending changes for the added sheet, folder and pictures, and finally the
 * project after applying them.
 */
#include "agent/project_agent.h"
#include "agent/project_planner.h"
#include "core/text.h"
#include "library/model_library.h"
#include "state/reply_fixture.h"
#include "training/agent_folder.h"
#include "training/train_studio.h"

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::chatAnswer;
using test::runTask;
using test::TempProject;

// Used both to compute the plan and as the submitted draft; with two different texts the queued
// answers could miss the files being asked for.
const QString trainedSiteRequest = u"Сделай сайт кофейни"_s;

// Its text differs from the style answer the server gives, so a match later proves that the sheet
// came from the examples. The picture path is relative to css/, which makes it img/logo.png in the
// project.
const QString referenceSheet = u"body { margin: 0; font-family: Georgia, serif; }\n"
                               u".hero { background: url(../img/logo.png) no-repeat; }\n"_s;

// A page of the reply: it links a style sheet the plan does not write and shows the logo.
QString page(const QString &title)
{
    return u"<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><title>"_s + title
           + u"</title><link rel=\"stylesheet\" href=\"css/site.css\"></head>\n<body><header>"
             u"<img src=\"img/logo.png\" alt=\"Зерно\"></header><main><h1>"_s
           + title
           + u"</h1><p>Свежая обжарка каждый день, завтраки до полудня.</p></main></body>\n"
             u"</html>"_s;
}

// A store in remote mode whose selected model is the trained agent "Cafe": its folder holds
// the training data, the reference layout and the logo among its assets.
class StoreTrainedAgent : public test::ReplyFixture
{
protected:
    void SetUp() override
    {
        ReplyFixture::SetUp();
        folder = AgentFolder::forName(u"Cafe"_s);
        // The prompts come from TrainStudio::promptForFile, which ties each answer to its path:
        // the sheet to css/site.css and the page to index.html.
        const QList<TrainExample> examples{
            {u"1"_s, TrainStudio::promptForFile(u"cafe"_s, u"css/site.css"_s), referenceSheet, {}},
            {u"2"_s, TrainStudio::promptForFile(u"cafe"_s, u"index.html"_s), page(u"Кафе"_s), {}},
        };
        write(folder.data() + u"/train.jsonl"_s, TrainingJsonl::encode(examples));
        write(folder.adapterFile(), "adapter");
        write(folder.assets() + u"/img/logo.png"_s, QByteArray(120, 'p'));
        // The base the adapter goes on.
        write(AppPaths::models() + u"/hub/base/config.json"_s, R"({"model_type": "qwen2", "x": 1})");
        write(AppPaths::models() + u"/hub/base/model.safetensors"_s, QByteArray(4096, 'w'));
        write(folder.treeFile(),
              R"({"dirs": ["css", "img"], "files": ["index.html", "css/site.css", "img/logo.png"]})");
        agent.id = u"trained-cafe"_s;
        agent.name = u"Cafe"_s;
        agent.runtime = u"mlx"_s;
        agent.origin = u"imported"_s;
        agent.purpose = u"design"_s;
        agent.filename = u"hub/base"_s;
        agent.adapterPath = folder.adapters();
        // The settings must name the agent before the test opens its store, as the library is
        // expected to have it selected right away.
        settings->imported = {agent};
        settings->selectedId = agent.id;
    }

    // Creates missing parent folders and replaces an existing file. ASSERT_TRUE leaves only this
    // helper, so after a failure SetUp goes on with the failure recorded.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    AgentFolder folder;
    ModelOffer agent;
};

TEST_F(StoreTrainedAgent, itsRequestCarriesItsExamplesAndItsBatchGetsTheSheetFoldersAndPictures)
{
    // The answers are served in sequence, so they have to be queued in the very order in which the
    // files will be written.
    const QStringList order = ProjectAgent::orderWritePaths(
        ProjectPlanner::plan(trainedSiteRequest, {}, u"site"_s).writePaths());
    QList<Json> answers;
    for (const QString &path : order) {
        if (path.endsWith(u".css"_s)) {
            answers.append(chatAnswer(u"body { color: #222; margin: 0 auto; }"_s));
        } else if (path.endsWith(u".js"_s)) {
            answers.append(chatAnswer(u"document.body.classList.add('ready');"_s));
        } else {
            answers.append(chatAnswer(page(ProjectPlanner::pageLabel(path))));
        }
    }
    serve(answers);
    TempProject project;
    Store &s = openStore(project);
    ASSERT_TRUE(library->selected().has_value());
    s.updateDraft(trainedSiteRequest);
    runTask(s.submit());

    // The reference block of the trained agent went out with the request.
    const QList<Json> bodies = chatBodies();
    ASSERT_FALSE(bodies.isEmpty());
    const QString sent = QString::fromUtf8(json::dump(bodies.first()));
    EXPECT_TRUE(sent.contains(u"Эталоны только для школы вёрстки."_s)) << sent.toStdString();
    EXPECT_TRUE(sent.contains(u"Структура эталона. Создай все папки и файлы:"_s));
    EXPECT_TRUE(sent.contains(u"img/logo.png"_s));

    // The batch: the linked sheet from the examples, the missing folder and the picture copies.
    const QList<FileMutation> &batch = s.pendingMutations();
    // Returns a pointer into the pending list, or null when no change has that id. The pointers
    // are good only while the list is unchanged, so applyMutations() comes after their last use.
    const auto find = [&batch](const QString &id) -> const FileMutation * {
        for (const FileMutation &mutation : batch) {
            if (mutation.id() == id) {
                return &mutation;
            }
        }
        return nullptr;
    };
    const FileMutation *sheet = find(u"create:css/site.css"_s);
    ASSERT_NE(sheet, nullptr);
    // The reference text ends in a line break, which the stored change no longer has; hence the
    // trimmed comparison here and after applying.
    EXPECT_EQ(sheet->after, trimmed(referenceSheet));
    EXPECT_NE(find(u"mkdir:img"_s), nullptr);
    const FileMutation *logo = find(u"create:img/logo.png"_s);
    ASSERT_NE(logo, nullptr);
    // The picture is carried as the path of its source and not as text, and its bytes are compared
    // after applying.
    EXPECT_EQ(logo->sourcePath, folder.assets() + u"/img/logo.png"_s);
    // The sheet in css/ refers to the picture beside itself as well.
    EXPECT_NE(find(u"create:css/img/logo.png"_s), nullptr);

    // Only now is the project written; until here the changes were merely pending.
    s.applyMutations();
    EXPECT_EQ(project.read(u"img/logo.png"_s), QByteArray(120, 'p'));
    EXPECT_EQ(QString::fromUtf8(project.read(u"css/site.css"_s)), trimmed(referenceSheet));
}

} // namespace
} // namespace hv
