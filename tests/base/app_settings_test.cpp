/*
 * Checks how AppSettings loads, saves and repairs settings.json, and how the remote key travels
 * apart from it through a credential store. The tests built on the fixture get a temporary home
 * and an in-memory store, put bytes or entries there, load settings, change fields and compare
 * what ends up on disk and in the store. The file is written as part of a save, while the store
 * answers later and in queue order, so tests await the save, the store's answer or both, depending
 * on what they look at. Store latency and availability are the levers for overlap, refusal and
 * destruction in mid-flight. Session parsing is also checked alone, without file or store.
 */
#include "base/app_settings.h"

#include "platform/memory_credential_store.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

// The store entry has the same name as the JSON member that older-style files in these tests
// carry. The expected log lines spell the name out separately, so a rename has to reach them too.
const QString keyEntry = u"remoteApiKey"_s;
// Compared as a whole string, so a change to the wording shown to the user has to be made here as
// well.
const QString unavailableNotice
    = u"Хранилище ключей недоступно: ключ сервера хранится только до закрытия программы."_s;

// A temporary home with the data root in place and an in-memory credential store.
class SettingsFile : public ::testing::Test
{
protected:
    // Opening a file for writing does not create its folder, so the folder is made first. The
    // settings file itself is left absent, which the missing-file test relies on.
    SettingsFile() { QDir().mkpath(home.dataRoot()); }

    [[nodiscard]] QString path() const { return home.dataRoot() + u"/settings.json"_s; }
    [[nodiscard]] QString backupPath() const { return path() + u".bak"_s; }

    void writeFile(const QByteArray &bytes) const { writeAt(path(), bytes); }
    // Truncation matters where one test writes several files to the same path: a shorter text must
    // not keep the tail of a longer one. The ASSERT macros return from this helper alone, so the
    // calling test runs on after a failure here.
    static void writeAt(const QString &where, const QByteArray &bytes)
    {
        QFile file(where);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // A file that cannot be opened reads as empty bytes, the same as an empty file. Tests that
    // care about absence therefore ask QFile::exists.
    [[nodiscard]] static QByteArray readAt(const QString &where)
    {
        QFile file(where);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    [[nodiscard]] QByteArray readFile() const { return readAt(path()); }
    // Text that does not parse turns into a default Json, so a broken file shows up as a failed
    // comparison on the expected member.
    [[nodiscard]] Json fileJson() const { return json::parse(readFile()).value_or(Json()); }

    // Every call builds a separate object over the same store and path. A second call within a
    // test thus plays the part of a restart, with the store's entries and log carried over.
    std::unique_ptr<AppSettings> load() { return test::runTask(AppSettings::load(store, path())); }
    // A save and the credential store's answer to it.
    static void save(AppSettings &settings)
    {
        // The two waits are both needed: save() finishes once the file is written, and settled()
        // once the store has dealt with the key. Checking the store after the first alone would
        // race with its latency. An exception from the file write leaves through the first line
        // and skips the second.
        test::runTask(settings.save());
        test::runTask(settings.settled());
    }

    // The key and its notice are left out, because they depend on the store rather than on the
    // file. EXPECT is used throughout, so one run lists every field that is off.
    static void expectDefaults(const AppSettings &s)
    {
        EXPECT_EQ(s.selectedId, std::nullopt);
        EXPECT_EQ(s.projectRoot, std::nullopt);
        EXPECT_TRUE(s.recents.isEmpty());
        EXPECT_TRUE(s.imported.isEmpty());
        EXPECT_TRUE(s.projectsOpen);
        EXPECT_TRUE(s.modelsOpen);
        EXPECT_EQ(s.theme, u"dark"_s);
        EXPECT_EQ(s.inferenceMode, u"local"_s);
        EXPECT_EQ(s.remoteUrl, QString());
        EXPECT_EQ(s.remoteModel, QString());
        EXPECT_EQ(s.modelsDir, QString());
        EXPECT_TRUE(s.sessions.empty());
    }

    // Tests keep their settings in local variables, which are destroyed before these members, so
    // the store outlives the settings that refer to it.
    test::TempHome home;
    MemoryCredentialStore store;
};

// The default arguments describe an empty session, so session({}) is also what unusable input is
// expected to yield.
EditorSession session(QStringList tabs,
                      std::optional<QString> active = std::nullopt,
                      QString center = u"dialog"_s,
                      std::optional<Json> splits = std::nullopt)
{
    return EditorSession{std::move(tabs), std::move(active), std::move(center), std::move(splits)};
}

// QCoro tasks start running when they are called, so both are under way before this function is
// entered. The order of the two awaits decides only whose end is noticed first, not which began
// first.
QCoro::Task<void> awaitBoth(QCoro::Task<void> first, QCoro::Task<void> second)
{
    co_await std::move(first);
    co_await std::move(second);
}

TEST_F(SettingsFile, missingFileGivesDefaultsAndTheStoreIsReadAtTheKeysFirstUse)
{
    // Filling the store this way leaves no log entry, so the empty log after loading speaks for
    // the settings alone.
    store.setEntry(keyEntry, u"sk-stored"_s);
    const auto settings = load();
    expectDefaults(*settings);
    EXPECT_TRUE(store.log().isEmpty()) << "loading opens no credential store";
    EXPECT_EQ(settings->remoteApiKey, QString());
    EXPECT_FALSE(settings->keyReadEnded());
    EXPECT_FALSE(QFile::exists(path()));

    // Two reads overlap here and a third follows after they end. One log entry in total means that
    // the overlapping call joins the running read and the late one uses its result.
    test::runTask(awaitBoth(settings->readKey(), settings->readKey()));
    EXPECT_TRUE(settings->keyReadEnded());
    EXPECT_EQ(settings->remoteApiKey, u"sk-stored"_s);
    EXPECT_EQ(settings->credentialNotice(), QString());
    test::runTask(settings->readKey());
    EXPECT_EQ(store.log(), QStringList{u"read remoteApiKey"_s}) << "read once, however often asked";
}

TEST_F(SettingsFile, aKeyGivenWhileTheStoreIsReadIsTheOneKept)
{
    store.setEntry(keyEntry, u"sk-stored"_s);
    const auto settings = load();
    // Set after loading, so the delay applies to the read below and leaves a gap in which the key
    // can be typed.
    store.setLatency(300ms);
    auto reading = settings->readKey();
    // The read is still waiting for its answer at this point. When sk-stored arrives it must not
    // replace the newer value, neither in memory nor in what the save hands to the store.
    settings->remoteApiKey = u"sk-typed"_s;
    auto saving = settings->save();
    test::runTask(awaitBoth(std::move(reading), std::move(saving)));
    test::runTask(settings->settled());
    EXPECT_EQ(settings->remoteApiKey, u"sk-typed"_s);
    EXPECT_EQ(store.entry(keyEntry), u"sk-typed"_s);

    // A save queued before the read lands first, and the read gives back what it stored.
    const auto again = load();
    // The store still holds sk-typed from the first half and the latency is still 300 ms, so the
    // result shows which of the two operations went first.
    again->remoteApiKey = u"sk-earlier"_s;
    // Started in a statement of its own, because the order in which function arguments are
    // evaluated is not fixed and the save has to be queued ahead of the read.
    auto earlier = again->save();
    test::runTask(awaitBoth(std::move(earlier), again->readKey()));
    EXPECT_EQ(again->remoteApiKey, u"sk-earlier"_s);
    EXPECT_EQ(store.entry(keyEntry), u"sk-earlier"_s);
}

TEST_F(SettingsFile, aReadStillRunningWhenTheSettingsGoTouchesNothing)
{
    store.setEntry(keyEntry, u"sk-stored"_s);
    auto settings = load();
    store.setLatency(200ms);
    auto reading = settings->readKey();
    // Destroys the settings while the coroutine is suspended. The task must still come to an end
    // when awaited, without reaching into the destroyed object.
    settings.reset();
    test::runTask(std::move(reading));
    // 300 ms outlasts the 200 ms latency, so a late answer arrives while the test is still
    // watching.
    test::spinFor(300);
    EXPECT_EQ(store.entry(keyEntry), u"sk-stored"_s);
}

TEST_F(SettingsFile, writesTheWholeFileInFixedOrderWithoutTheKey)
{
    // Built directly instead of through load(), so the key below is assigned without the store
    // having been read. Saving a non-empty key must work in that state too.
    AppSettings settings(store, path());
    settings.projectRoot = u"/home/u/site"_s;
    settings.recents = {u"/home/u/site"_s, u"/home/u/old"_s};
    ModelOffer offer;
    offer.id = u"local-7b"_s;
    offer.name = u"Local 7B"_s;
    offer.quant = u"Q4_K_M"_s;
    // Larger than a signed 32-bit integer can hold (2147483647), so a size narrowed on its way to
    // the file or back would fail the comparison.
    offer.sizeBytes = 4200000000;
    offer.filename = u"local-7b.gguf"_s;
    offer.origin = u"imported"_s;
    settings.imported = {offer};
    settings.projectsOpen = false;
    settings.theme = u"sepia"_s;
    settings.inferenceMode = u"remote"_s;
    settings.remoteUrl = u"http://127.0.0.1:8080"_s;
    settings.remoteApiKey = u"sk-secret"_s;
    settings.remoteModel = u"qwen"_s;
    // This reference is used again after another session has been added. Sessions therefore need
    // stable addresses, and asking for the same path twice has to return the same object, as the
    // address check below demands.
    EditorSession &site = settings.sessionFor(u"/home/u/site"_s);
    site.tabs = {u"src/main.rs"_s, u"Cargo.toml"_s};
    site.active = u"Cargo.toml"_s;
    site.center = u"editor"_s;
    site.splits = Json::parse(R"({"tree":{"leaf":1},"groups":[]})");
    (void)settings.sessionFor(u"/home/u/old"_s);
    EXPECT_EQ(&settings.sessionFor(u"/home/u/site"_s), &site);
    save(settings);

    // Compared byte for byte, so member order, two-space indentation and the absence of a final
    // newline are all part of the format. Unset optionals appear as null, with one exception: a
    // session without splits has no such member at all, as /home/u/old shows.
    const QByteArray golden = R"({
  "selectedId": null,
  "projectRoot": "/home/u/site",
  "recents": [
    "/home/u/site",
    "/home/u/old"
  ],
  "imported": [
    {
      "id": "local-7b",
      "name": "Local 7B",
      "shortName": "",
      "blurb": "",
      "quant": "Q4_K_M",
      "sizeBytes": 4200000000,
      "ram": "",
      "sourceLabel": "",
      "remoteURL": null,
      "filename": "local-7b.gguf",
      "recommended": false,
      "origin": "imported",
      "runtime": "llama"
    }
  ],
  "projectsOpen": false,
  "modelsOpen": true,
  "theme": "sepia",
  "inferenceMode": "remote",
  "remoteUrl": "http://127.0.0.1:8080",
  "remoteModel": "qwen",
  "modelsDir": "",
  "sessions": {
    "/home/u/site": {
      "tabs": [
        "src/main.rs",
        "Cargo.toml"
      ],
      "active": "Cargo.toml",
      "center": "editor",
      "splits": {
        "tree": {
          "leaf": 1
        },
        "groups": []
      }
    },
    "/home/u/old": {
      "tabs": [],
      "active": null,
      "center": "dialog"
    }
  }
})";
    EXPECT_EQ(readFile(), golden);
    EXPECT_EQ(store.entry(keyEntry), u"sk-secret"_s);

    const auto again = load();
    EXPECT_EQ(again->projectRoot, settings.projectRoot);
    EXPECT_EQ(again->recents, settings.recents);
    EXPECT_EQ(again->imported, settings.imported);
    EXPECT_EQ(again->theme, u"sepia"_s);
    EXPECT_EQ(again->inferenceMode, u"remote"_s);
    // The round trip of the key needs this extra step, since loading brings back only what the
    // file holds.
    test::runTask(again->readKey());
    EXPECT_EQ(again->remoteApiKey, u"sk-secret"_s);
    ASSERT_EQ(again->sessions.size(), 2u);
    EXPECT_EQ(again->sessions[0].first, u"/home/u/site"_s);
    EXPECT_EQ(*again->sessions[0].second, site);
    EXPECT_EQ(again->sessions[1].first, u"/home/u/old"_s);
}

// A wrong type in one member rejects the whole file, valid parts included. Loading must not touch
// such a file; the first save afterwards moves its bytes to the backup, and later saves leave that
// backup alone.
TEST_F(SettingsFile, badFileGivesDefaultsAndIsKeptAsBackupOnce)
{
    const struct
    {
        const char *what;
        QByteArray text;
    } cases[] = {
        {"invalid JSON", R"({"recents": [)"},
        {"top level not an object", R"(["/home/u/site"])"},
        {"number as inferenceMode", R"({"inferenceMode": 1, "recents": ["/a"]})"},
        {"number among recents", R"({"recents": ["/a", 2]})"},
        {"recents not an array", R"({"recents": "/a"})"},
        {"imported offer without id", R"({"imported": [{"name": "x"}]})"},
        {"imported element not an object", R"({"imported": ["x"]})"},
        {"imported offer with a wrongly typed key",
         R"({"imported": [{"id": "x", "sizeBytes": "1"}]})"},
        {"text as projectsOpen", R"({"projectsOpen": "yes"})"},
        {"number as selectedId", R"({"selectedId": 3})"},
        {"object as theme", R"({"theme": {}})"},
        {"number as remoteApiKey", R"({"remoteApiKey": 5})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one home, so the backup of the previous case would otherwise be mistaken
        // for this one's.
        QFile::remove(backupPath());
        // Swaps the closing brace for a valid sessions member. For example {"theme": {}} becomes
        // {"theme": {}, "sessions": {"/p": {"tabs": ["a"]}}}. The empty session list in
        // expectDefaults then proves that good data is dropped along with the bad. The array case
        // has no member list to extend and is written unchanged.
        const QByteArray original = c.text.chopped(1) + R"(, "sessions": {"/p": {"tabs": ["a"]}}})";
        writeFile(c.text.startsWith('{') ? original : c.text);
        const QByteArray before = readFile();

        const auto settings = load();
        expectDefaults(*settings);
        EXPECT_EQ(readFile(), before) << "reading alone leaves the file as it was";
        EXPECT_FALSE(QFile::exists(backupPath()));

        settings->recents = {u"/new"_s};
        save(*settings);
        // Also holds for the case with the number 5 as remoteApiKey: a value that is not a string
        // stays in the backup as written.
        EXPECT_EQ(readAt(backupPath()), before);
        EXPECT_EQ(fileJson()["recents"], Json::array({"/new"}));

        settings->recents = {u"/newer"_s};
        save(*settings);
        EXPECT_EQ(readAt(backupPath()), before) << "the backup is made once";
    }
}

// Null counts as not given, and an unknown word for inferenceMode or center falls back to the
// default, with case taken into account: REMOTE gives local and EDITOR gives dialog. Within
// sessions the damage stays local, so "/bad" is skipped and the tabs lose only the empty string
// and the 7.
TEST_F(SettingsFile, goodFileWithOddValuesReadsLeniently)
{
    writeFile(R"({
        "selectedId": null, "projectRoot": "/home/u/site", "recents": null,
        "inferenceMode": "REMOTE", "theme": "sepia", "projectsOpen": null, "modelsOpen": false,
        "futureOption": {"a": 1},
        "sessions": {
            "/bad": 4,
            "/good": {"tabs": ["src/a.ts", "", 7], "center": "EDITOR"}
        }
    })");
    const auto settings = load();
    EXPECT_EQ(settings->projectRoot, u"/home/u/site"_s);
    EXPECT_TRUE(settings->recents.isEmpty());
    EXPECT_EQ(settings->inferenceMode, u"local"_s);
    EXPECT_EQ(settings->theme, u"sepia"_s);
    EXPECT_TRUE(settings->projectsOpen);
    EXPECT_FALSE(settings->modelsOpen);
    ASSERT_EQ(settings->sessions.size(), 1u);
    EXPECT_EQ(settings->sessions[0].first, u"/good"_s);
    EXPECT_EQ(*settings->sessions[0].second, session({u"src/a.ts"_s}));

    save(*settings);
    const Json saved = fileJson();
    // The file is written anew from the known fields, so members that the settings do not know are
    // lost at the first save.
    EXPECT_FALSE(saved.contains("futureOption"));
    EXPECT_EQ(saved["theme"], "sepia");
    EXPECT_FALSE(QFile::exists(backupPath())) << "a file that read well needs no backup";
}

// Each field is judged by itself, and input that is not an object gives an empty session. Tabs
// keep their usable strings, splits must be an object, and center is matched exactly, so " editor"
// with its leading space becomes dialog.
TEST(EditorSession, fromJsonFallsBackPerField)
{
    const struct
    {
        const char *input;
        EditorSession expected;
    } cases[] = {
        {R"({})", session({})},
        {R"(5)", session({})},
        {R"({"tabs": "a.txt", "active": 3, "center": "dialog", "splits": [1]})", session({})},
        {R"({"tabs": ["a.txt", "", null, "b/c.rs"], "active": "", "center": "editor"})",
         session({u"a.txt"_s, u"b/c.rs"_s}, u""_s, u"editor"_s)},
        {R"({"active": "b/c.rs", "center": " editor", "splits": {"root": {"leaf": 0}}})",
         session({}, u"b/c.rs"_s, u"dialog"_s, Json::parse(R"({"root": {"leaf": 0}})"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(EditorSession::fromJson(Json::parse(c.input)), c.expected);
    }
    const EditorSession emptyActive = EditorSession::fromJson(Json::parse(R"({"active": ""})"));
    // The comparison above covers reading; this one covers writing, where an empty string and an
    // unset value must stay distinct.
    EXPECT_EQ(emptyActive.toJson()["active"], "") << "an empty active tab is not null";
}

TEST_F(SettingsFile, keyInTheFileMovesIntoTheStore)
{
    writeFile(
        R"({"recents": ["/a"], "remoteUrl": "http://127.0.0.1:9", "remoteApiKey": "sk-file"})");
    // Loading does the whole move on its own: when it returns, the store has the key and the file
    // has been rewritten without it. There is no save in this test.
    const auto settings = load();
    EXPECT_EQ(settings->remoteApiKey, u"sk-file"_s);
    EXPECT_EQ(store.entry(keyEntry), u"sk-file"_s);
    EXPECT_EQ(settings->credentialNotice(), QString());
    const Json saved = fileJson();
    EXPECT_FALSE(saved.contains("remoteApiKey"));
    EXPECT_EQ(saved["recents"], Json::array({"/a"}));
    EXPECT_EQ(saved["remoteUrl"], "http://127.0.0.1:9");
}

// The file loses the key even if the store will not take it, at the price that the key then lasts
// only as long as this object. The notice tells the user so, and it goes away once a later save
// succeeds in storing the key.
TEST_F(SettingsFile, refusedKeyFromTheFileLivesOnlyInMemory)
{
    writeFile(R"({"remoteUrl": "http://127.0.0.1:9", "remoteApiKey": "sk-file"})");
    store.setAvailable(false);
    const auto settings = load();
    EXPECT_EQ(settings->remoteApiKey, u"sk-file"_s);
    EXPECT_EQ(settings->credentialNotice(), unavailableNotice);
    EXPECT_FALSE(readFile().contains("sk-file")) << "the file loses the key at start-up";
    EXPECT_EQ(fileJson()["remoteUrl"], "http://127.0.0.1:9");

    settings->theme = u"light"_s;
    save(*settings);
    EXPECT_FALSE(readFile().contains("sk-file"));
    EXPECT_EQ(fileJson()["theme"], "light");
    EXPECT_EQ(settings->remoteApiKey, u"sk-file"_s);

    // Once the store answers again, the next save hands it the key kept in memory.
    store.setAvailable(true);
    save(*settings);
    EXPECT_EQ(store.entry(keyEntry), u"sk-file"_s);
    EXPECT_FALSE(readFile().contains("sk-file"));
    EXPECT_EQ(settings->credentialNotice(), QString());
}

TEST_F(SettingsFile, backupOfABadFileDoesNotKeepTheKey)
{
    const struct
    {
        const char *what;
        QByteArray file;
        QByteArray backup;
    } cases[] = {
        {"wrongly typed key elsewhere",
         R"({"recents": [1], "remoteApiKey" : "sk-file", "theme": "x"})",
         R"({"recents": [1], "remoteApiKey" : "", "theme": "x"})"},
        {"escaped quote in the key",
         R"({"remoteApiKey":"sk-\"q\\","recents":{}})",
         R"({"remoteApiKey":"","recents":{}})"},
        {"file cut off inside the key",
         R"({"recents": 2, "remoteApiKey": "sk-cut)",
         R"({"recents": 2, "remoteApiKey": "")"},
        {"key twice",
         R"({"remoteApiKey": "sk-1", "remoteApiKey": "sk-2", "x": [)",
         R"({"remoteApiKey": "", "remoteApiKey": "", "x": [)"},
        {"same name below the top level",
         R"({"projectsOpen": 1, "sessions": {"remoteApiKey": "sk-low"}})",
         R"({"projectsOpen": 1, "sessions": {"remoteApiKey": ""}})"},
        {"escaped name",
         R"({"remote\u0041piKey": "sk-esc", "recents": 1})",
         R"({"remote\u0041piKey": "", "recents": 1})"},
        {"escaped slash in a name",
         R"({"remoteApiKey\/": "x", "remoteApi\u004bey":"sk-k", "recents": 1})",
         R"({"remoteApiKey\/": "x", "remoteApi\u004bey":"", "recents": 1})"},
        {"top level an array",
         R"([{"remoteApiKey": "sk-arr"}, "remoteApiKey"])",
         R"([{"remoteApiKey": ""}, "remoteApiKey"])"},
        {"the name as a value stays",
         R"({"theme": "remoteApiKey", "recents": "remoteApiKey"})",
         R"({"theme": "remoteApiKey", "recents": "remoteApiKey"})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(backupPath());
        writeFile(c.file);
        const auto settings = load();
        expectDefaults(*settings);
        save(*settings);
        EXPECT_EQ(readAt(backupPath()), c.backup);
        // Every key in the table starts with sk-, so this one search covers all cases.
        EXPECT_FALSE(readFile().contains("sk-"));
    }
}

TEST_F(SettingsFile, aLargeDamagedFileIsKeptWithEveryKeyCleared)
{
    // Some 10 MiB of repeated members in a file cut off at the end: every key goes, every other
    // byte stays where it was.
    constexpr int members = 250000;
    QByteArray file = "{\"recents\": [1],\n";
    QByteArray backup = file;
    for (int i = 0; i < members; ++i) {
        // The number appears in the key and in the array beside it. For 7, the expected text loses
        // sk-7 and keeps the 7 in the array, so a cut that is too long or shifted shows up. The
        // array also repeats the name as a plain value, which must survive.
        const QByteArray n = QByteArray::number(i);
        file += "\"remoteApiKey\": \"sk-" + n + "\", \"x\": [\"remoteApiKey\", " + n + "],\n";
        backup += "\"remoteApiKey\": \"\", \"x\": [\"remoteApiKey\", " + n + "],\n";
    }
    file += "\"remoteApiKey\":\"sk-cut";
    backup += "\"remoteApiKey\":\"\"";
    // Keeps the test meaningful if the member count is ever lowered: the point is a file of many
    // megabytes.
    ASSERT_GT(file.size(), 8 * 1024 * 1024);
    writeFile(file);

    const auto settings = load();
    expectDefaults(*settings);
    save(*settings);

    const QByteArray kept = readAt(backupPath());
    // Sizes are compared first, and the contents as a bool, so that a failure prints two numbers
    // and a message rather than megabytes of text.
    EXPECT_EQ(kept.size(), backup.size());
    EXPECT_TRUE(kept == backup) << "the backup differs beyond the keys";
    EXPECT_FALSE(kept.contains("sk-"));
    EXPECT_FALSE(readFile().contains("sk-"));
}

TEST_F(SettingsFile, unreadableFileBeyondTheCapIsNotKeptWithItsKey)
{
    // The text is well-formed JSON with a string key, so its size alone is what makes it read as
    // defaults. The save then replaces it without a backup, unlike the smaller damaged files
    // above.
    QByteArray huge = R"({"remoteApiKey": "sk-huge", "x": ")";
    huge += QByteArray(33 * 1024 * 1024, 'a');
    huge += "\"}";
    writeFile(huge);
    const auto settings = load();
    expectDefaults(*settings);
    save(*settings);
    EXPECT_FALSE(QFile::exists(backupPath())) << "a copy would keep the key in the clear";
    EXPECT_FALSE(readFile().contains("sk-huge"));
    EXPECT_EQ(fileJson()["theme"], "dark");
}

TEST_F(SettingsFile, aSaveLandsInTheFileWithoutWaitingForTheStore)
{
    store.setEntry(keyEntry, u"sk-old"_s);
    const auto settings = load();
    store.setLatency(600ms);
    settings->remoteApiKey = u"sk-new"_s;
    settings->theme = u"first"_s;
    auto first = settings->save();
    // The call has only just returned and no event loop has run, so the file write has to happen
    // before save() first suspends.
    EXPECT_EQ(fileJson()["theme"], "first") << "written before the loop turns once";
    settings->theme = u"second"_s;
    // The 400 ms given here are shorter than the store's 600 ms, so a save that waited for the
    // store could not finish in time.
    test::runTask(settings->save(), 400ms);
    EXPECT_EQ(fileJson()["theme"], "second") << "behind a store that has not answered yet";
    EXPECT_EQ(store.entry(keyEntry), u"sk-old"_s);

    test::runTask(std::move(first));
    test::runTask(settings->settled());
    EXPECT_EQ(store.entry(keyEntry), u"sk-new"_s);
    EXPECT_EQ(store.log().count(u"write remoteApiKey"_s), 1) << "the second save had no new key";
}

TEST_F(SettingsFile, layoutNestedBeyondReasonIsDroppedAsDamage)
{
    // One level is {} and three are {"n": {"n": {}}}, so the argument equals the number of nested
    // objects.
    const auto nested = [](int levels) -> QByteArray {
        return QByteArray(R"({"n": )").repeated(levels - 1) + "{}"
               + QByteArray("}").repeated(levels - 1);
    };
    const auto fileWith = [](const QByteArray &splits) -> QByteArray {
        return R"({"recents": ["/a"], "sessions": {"/p": {"tabs": ["a.txt"], "splits": )" + splits
               + R"(, "center": "editor"}}, "theme": "light"})";
    };

    // The cap itself is still allowed; the next block uses one level more. Together they pin the
    // boundary from both sides.
    writeFile(fileWith(nested(EditorSession::maxSplitsDepth)));
    auto settings = load();
    ASSERT_EQ(settings->sessions.size(), 1u);
    EXPECT_TRUE(settings->sessions[0].second->splits.has_value());
    save(*settings);
    EXPECT_FALSE(QFile::exists(backupPath())) << "a layout at the cap is no damage";

    // Deeper than a layout can be: the layout alone is dropped, the rest of the file holds.
    const QByteArray deeper = fileWith(nested(EditorSession::maxSplitsDepth + 1));
    writeFile(deeper);
    settings = load();
    EXPECT_EQ(settings->recents, QStringList{u"/a"_s});
    EXPECT_EQ(settings->theme, u"light"_s);
    ASSERT_EQ(settings->sessions.size(), 1u);
    EXPECT_EQ(*settings->sessions[0].second, session({u"a.txt"_s}, std::nullopt, u"editor"_s));
    EXPECT_EQ(readFile(), deeper) << "reading alone leaves the file as it was";
    // Although most of the file was taken over, a dropped layout counts as damage, so the
    // untouched original goes to the backup before the file is rewritten.
    save(*settings);
    EXPECT_EQ(readAt(backupPath()), deeper);
    EXPECT_FALSE(fileJson()["sessions"]["/p"].contains("splits"));
    EXPECT_EQ(fileJson()["recents"], Json::array({"/a"}));

    // Deep enough to exhaust the stack of any recursive reader: the whole file is damage.
    QFile::remove(backupPath());
    const QByteArray abyss = fileWith(nested(30000));
    writeFile(abyss);
    settings = load();
    expectDefaults(*settings);
    save(*settings);
    EXPECT_EQ(readAt(backupPath()), abyss);
}

TEST_F(SettingsFile, saveClearsTheLeftoversOfAnInterruptedSave)
{
    // The name is that of the settings file plus a dot and six letters, lying in the same folder.
    const QString leftover = path() + u".KqZvTb"_s;
    writeAt(leftover, QByteArray(1 << 20, 'x'));
    QFile file(leftover);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Dated an hour back, so that it looks like the remains of an old save and not like one in
    // progress. QFile can change the time only while the file is open.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    file.close();

    const auto settings = load();
    save(*settings);
    EXPECT_FALSE(QFile::exists(leftover));
    // Lists the whole folder, so a backup or a temporary file from this very save would fail the
    // test as well.
    EXPECT_EQ(QDir(home.dataRoot()).entryList(QDir::Files), QStringList{u"settings.json"_s});
}

TEST_F(SettingsFile, withoutAStoreTheKeyLivesOnlyInMemory)
{
    store.setEntry(keyEntry, u"sk-old"_s);
    store.setAvailable(false);
    const auto settings = load();
    test::runTask(settings->readKey());
    // Ended does not mean succeeded: a refused read also sets this, with the key left empty and
    // the notice filled in.
    EXPECT_TRUE(settings->keyReadEnded());
    EXPECT_EQ(settings->remoteApiKey, QString());
    EXPECT_EQ(settings->credentialNotice(), unavailableNotice);

    // The key is empty only because it could not be read. Treating that as a cleared key would
    // delete sk-old.
    save(*settings);
    store.setAvailable(true);
    EXPECT_EQ(store.entry(keyEntry), u"sk-old"_s) << "an unread key is not overwritten";

    store.setAvailable(false);
    settings->remoteApiKey = u"sk-typed"_s;
    save(*settings);
    EXPECT_EQ(settings->remoteApiKey, u"sk-typed"_s);
    EXPECT_FALSE(readFile().contains("sk-typed"));
    EXPECT_EQ(settings->credentialNotice(), unavailableNotice);
}

// An empty key has two meanings, told apart by whether the store has been read: before that it
// means unknown and leaves the entry alone, afterwards it means the user cleared it and the entry
// is removed.
TEST_F(SettingsFile, emptyKeyRemovesTheStoreEntryOnceTheStoreWasRead)
{
    store.setEntry(keyEntry, u"sk-old"_s);
    const auto settings = load();
    save(*settings);
    EXPECT_EQ(store.entry(keyEntry), u"sk-old"_s) << "a key never read is not cleared";
    test::runTask(settings->readKey());
    settings->remoteApiKey.clear();
    save(*settings);
    EXPECT_EQ(store.entry(keyEntry), std::nullopt);
}

TEST_F(SettingsFile, overlappingSavesEndWithTheLastState)
{
    const auto settings = load();
    store.setLatency(300ms);
    settings->theme = u"first"_s;
    settings->remoteApiKey = u"sk-first"_s;
    auto first = settings->save();
    // With 300 ms for the first write and none for the second, the second would overtake the first
    // if they were not queued, and sk-first would land last. Awaiting them in reverse order must
    // make no difference either.
    store.setLatency(0ms);
    settings->theme = u"second"_s;
    settings->remoteApiKey = u"sk-second"_s;
    auto second = settings->save();
    test::runTask(awaitBoth(std::move(second), std::move(first)));
    test::runTask(settings->settled());

    EXPECT_EQ(fileJson()["theme"], "second");
    EXPECT_EQ(store.entry(keyEntry), u"sk-second"_s);
}

TEST_F(SettingsFile, aKeyWriteStillWaitingForItsTurnWhenTheSettingsGoReachesNoStore)
{
    auto settings = load();
    store.setLatency(200ms);
    settings->remoteApiKey = u"sk-first"_s;
    auto first = settings->save();
    settings->remoteApiKey = u"sk-second"_s;
    auto second = settings->save();
    // Both saves end here because they wait only for the file. The second key is still queued
    // behind the first write; settled() is not called, as it would let that write go through.
    test::runTask(awaitBoth(std::move(second), std::move(first)));
    // The store may go right after the settings; nothing of theirs may reach it then.
    settings.reset();
    // Longer than two latencies of 200 ms in a row, so a second write would have had time to reach
    // the log.
    test::spinFor(500);
    EXPECT_EQ(store.log().count(u"write remoteApiKey"_s), 1);
}

TEST_F(SettingsFile, failedWriteIsReportedToTheCaller)
{
    const auto settings = load();
    // Made after loading, so the load saw no file at all and only the save runs into the folder.
    QDir().mkpath(path()); // a folder where the file should be
    settings->theme = u"light"_s;
    EXPECT_THROW(save(*settings), std::exception);
    // A failed save leaves the change in memory, where a later save can pick it up.
    EXPECT_EQ(settings->theme, u"light"_s);
}

} // namespace
} // namespace hv
