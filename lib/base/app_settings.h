#pragma once

#include "base/model_offer.h"
#include "core/json.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace hv {

class CredentialStore;

// The editor state that lets a project reopen with its tabs and split layout.
struct EditorSession
{
    // A stored layout nested deeper than this many levels of arrays and objects is damage.
    static constexpr int maxSplitsDepth = 64;

    QStringList tabs;
    std::optional<QString> active;
    QString center = QStringLiteral("dialog");
    std::optional<Json> splits; // the split-layout object, kept raw

    // Never fails: values of the wrong type fall back to the defaults one by one, and so does a
    // layout nested deeper than maxSplitsDepth.
    [[nodiscard]] static EditorSession fromJson(const Json &object);
    // "tabs", "active" (null when unset) and "center"; "splits" only when set.
    [[nodiscard]] Json toJson() const;

    friend bool operator==(const EditorSession &, const EditorSession &) = default;
};

// The user's persisted settings (settings.json under the data root). One object per run, shared
// by reference; whoever changes a field calls save() at once.
//
// The remote server key never goes into the file nor its backup: it lives in the credential store
// under the entry `credentialEntry`, which is read at the key's first use (readKey()), not at
// start: a run that never needs the key never loads the store's libraries. When the store
// refuses it the key is kept in memory for this run only, credentialNotice() says so, and every
// later save offers it to the store again.
class AppSettings final
{
public:
    static constexpr QLatin1StringView credentialEntry{"remoteApiKey"};

    // The defaults, saved to AppPaths::settingsFile(), without a credential store: the key stays
    // in memory.
    AppSettings();
    AppSettings(CredentialStore &store, QString file);
    ~AppSettings();
    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

    // Reads AppPaths::settingsFile(), or `file`; never fails. A file that exists but cannot be
    // read gives the defaults, and the first save copies it to "<file>.bak" (without the key)
    // before replacing it; a session layout nested too deep is dropped the same way. A key still
    // found in the file moves into the store, or into memory when the store refuses it, and the
    // file is saved without it at once. The store is not read here. `store` must outlive the
    // settings.
    [[nodiscard]] static QCoro::Task<std::unique_ptr<AppSettings>> load(CredentialStore &store);
    [[nodiscard]] static QCoro::Task<std::unique_ptr<AppSettings>> load(CredentialStore &store,
                                                                        QString file);

    // Writes the whole file, atomically, from the fields as they are now, before the call
    // returns, and then hands the key to the credential store when it changed; the task ends
    // with the file written and never waits on the store. The store's answers come one after
    // another in the order of the calls, so the last call's state is what stays in both.
    // Throws when the file cannot be written; the fields in memory stay as they are.
    [[nodiscard]] QCoro::Task<void> save();
    // Ends when the credential store has answered every save made so far (and those made while
    // this waits). The file needs no waiting: save() writes it at once.
    [[nodiscard]] QCoro::Task<void> settled();

    // Fills remoteApiKey from the credential store, the first time it is called; later calls
    // await that read. A key set in memory before the read ends is kept; a store that cannot be
    // read leaves the key as it is and sets credentialNotice(). Never throws.
    [[nodiscard]] QCoro::Task<void> readKey();
    // Whether the first readKey() has ended, read or refused.
    [[nodiscard]] bool keyReadEnded() const;

    // Empty, or the line telling the user that the key is kept only until the program closes.
    [[nodiscard]] QString credentialNotice() const;
    [[nodiscard]] QString file() const;

    std::optional<QString> selectedId;
    std::optional<QString> projectRoot;
    QStringList recents;
    QList<ModelOffer> imported;
    bool projectsOpen = true;
    bool modelsOpen = true;
    QString theme = QStringLiteral("dark");
    QString inferenceMode = QStringLiteral("local");
    QString remoteUrl;
    QString remoteApiKey; // kept in the credential store, never in the file
    QString remoteModel;
    QString modelsDir;
    // Keyed by project root path; insertion order kept.
    std::vector<std::pair<QString, std::unique_ptr<EditorSession>>> sessions;

    // The session stored under exactly that path, created with defaults when missing.
    [[nodiscard]] EditorSession &sessionFor(const QString &projectPath);

private:
    struct Disk; // what the running saves share: store, file, order of writes, key state
    struct Snapshot;

    static QCoro::Task<std::unique_ptr<AppSettings>> _load(CredentialStore *store, QString file);
    static QCoro::Task<void> _save(std::shared_ptr<Disk> disk, Snapshot snapshot);
    static void _writeFile(Disk &disk, const Json &object);
    // Copies an unreadable file aside, cleared of the key (as prepared when it was read), before
    // it is replaced.
    static void _backUp(Disk &disk);
    static QCoro::Task<void> _offerKey(std::shared_ptr<Disk> disk, QString key);
    static QCoro::Task<void> _readKeyTurn(std::shared_ptr<Disk> disk,
                                          QFuture<void> previous,
                                          QPromise<void> turn,
                                          std::shared_ptr<QPromise<void>> done,
                                          QString keyBefore);
    // Parses the file into the fields; the key found in it, if any. On failure the fields keep
    // their defaults.
    std::optional<QString> _readFile();
    [[nodiscard]] Json _toJson() const;

    std::shared_ptr<Disk> _disk;
};

} // namespace hv
