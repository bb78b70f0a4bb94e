#pragma once

#include "base/model_offer.h"
#include "library/download_peers.h"
#include "library/hub_hit.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace hv {

class AppSettings;
struct HubPlan;

// How long the hub search and the newest-models watch wait; the defaults are the product's.
struct HubTimings
{
    // After the last edit of a search text of 2 or more characters.
    std::chrono::milliseconds searchDebounce{450};
    // From construction to the first watch run, then between runs.
    std::chrono::milliseconds watchDelay{std::chrono::seconds(12)};
    std::chrono::milliseconds watchPeriod{std::chrono::seconds(900)};
};

// The model store: every offer (the built-in catalogue and the imported ones), the selection and
// its binding to the inference runtime, and which offers are installed, downloading, being
// prepared or deleted. One per run, created after the settings and the models folder are final.
// No operation but importFiles throws to its caller: a failure becomes the one Russian line under
// the offer's id in errors().
class ModelLibrary final : public QObject
{
    Q_OBJECT
public:
    // Whether a Kovrin build named by an offer is installed; the engine's own test. Without it
    // no Kovrin offer counts as installed.
    using KovrinProbe = std::function<bool(const ModelOffer &)>;

    explicit ModelLibrary(AppSettings &settings,
                          KovrinProbe kovrinInstalled = {},
                          QObject *parent = nullptr);
    ~ModelLibrary() override;

    [[nodiscard]] const std::optional<QString> &selectedId() const { return _selectedId; }
    [[nodiscard]] const QList<ModelOffer> &imported() const { return _imported; }
    [[nodiscard]] const QHash<QString, double> &progress() const { return _progress; }
    [[nodiscard]] const QHash<QString, qint64> &bytesDone() const { return _bytesDone; }
    [[nodiscard]] const QHash<QString, QString> &errors() const { return _errors; }

    // The catalogue followed by the imported offers.
    [[nodiscard]] QList<ModelOffer> offers() const;
    // offers() without the architect model, which is never listed, selected or deleted.
    [[nodiscard]] QList<ModelOffer> libraryOffers() const;
    // The selected offer while it is listed, installed and not downloading.
    [[nodiscard]] std::optional<ModelOffer> selected() const;
    [[nodiscard]] static bool isArchitectOffer(const ModelOffer &offer);

    // Makes an installed library offer the selection, switches to local inference, binds the
    // runtime and warms its engine up. Other offers are ignored.
    void select(const ModelOffer &offer);
    // Points the runtime's engine, adapter and vision projector at `offer`, or at nothing.
    void bindRuntime(const std::optional<ModelOffer> &offer);
    // Drops a selection that is gone, architect or not installed; forgets the install answers.
    void pruneMissing();
    // pruneMissing, then changed().
    void rescan();

    // What the runtime loads for an offer: its models-folder path when the weights are ready
    // there, else a ready copy in the resources, else the models-folder path (empty when the
    // offer's file name would leave the models folder).
    [[nodiscard]] QString fileUrl(const ModelOffer &offer) const;
    // The vision projector in the models folder; absent without a projector name or when the
    // name would leave the folder.
    [[nodiscard]] std::optional<QString> mmprojPath(const ModelOffer &offer) const;

    [[nodiscard]] bool isDownloading(const QString &id) const;
    [[nodiscard]] bool isBusy(const QString &id) const;
    // The ids of every download, hub install and preparation that runs, listed offer or not.
    [[nodiscard]] QStringList busyIds() const;
    [[nodiscard]] bool isRemoving(const QString &id) const;

    // False while the offer downloads; else the cached answer of the install test.
    [[nodiscard]] bool isInstalled(const ModelOffer &offer) const;

    // Copies models the user picked on disk into the models folder, in order: a GGUF file, a model
    // folder, or a ".safetensors" or "config.json" file standing for its folder; anything else is
    // skipped. Then saves the offers and the selection, binds the selection and notifies. The
    // failure at one path (FileSystemError, FormatError) ends the import and is rethrown after
    // the offers of the paths before it have been saved and shown.
    QCoro::Task<void> importFiles(QStringList paths);
    // Removes an offer's model from disk (a trained agent: its folder), stopping the engine
    // first when it serves the model; an imported offer leaves the list, and a selected one
    // passes the selection to the first other installed offer.
    QCoro::Task<void> delete_(ModelOffer offer);
    // Removes a trained agent's folder and every imported offer whose adapter lies in it. Only a
    // folder inside the training folder is deleted from disk; of any other the offers go and the
    // files stay.
    QCoro::Task<void> deleteTrainedFolder(QString folder, std::optional<ModelOffer> offer);
    // Adds or replaces a trained agent's offer and selects it when it is installed.
    void registerTrained(const ModelOffer &offer);

    // Whether the file starts with the four bytes "GGUF"; false when it cannot be read.
    [[nodiscard]] static bool isGguf(const QString &path);

    // The offer id of a hub hit: "hub-", the repository id and the file's stem, each lower-cased
    // with every run of other characters than a-z and 0-9 made one "-".
    [[nodiscard]] static QString hubOfferId(const QString &repoId, const QString &file = {});

    // The hub search of the catalogue. Hits never hold two with the same key; a page that
    // arrives after the search text changed is dropped.
    [[nodiscard]] const QString &catalogQuery() const { return _catalogQuery; }
    [[nodiscard]] const QList<HubHit> &hits() const { return _hits; }
    [[nodiscard]] const std::optional<QString> &nextPage() const { return _nextPage; }
    // A first page is being fetched, or a debounced search is waiting.
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool loadingMore() const { return _loadingMore; }
    // "Ничего не нашлось." or the failure's line, shown instead of the hits.
    [[nodiscard]] const std::optional<QString> &catalogMessage() const { return _catalogMessage; }
    // Every repository id ever listed, oldest first.
    [[nodiscard]] const QStringList &seenHubIds() const { return _seenHubIds; }
    [[nodiscard]] bool watching() const { return _watching; }

    // The first page of the listing (nothing when hits are shown, unless `refresh`), or with
    // `more` the next page appended. Never throws: a failure becomes catalogMessage().
    QCoro::Task<void> loadCatalog(bool more = false, bool refresh = false);
    // Stores the text as typed; searches once it has rested, or reloads the listing at once for
    // fewer than 2 characters.
    void setCatalogQuery(const QString &text);
    // Puts the newest GGUF repositories in front of the hits (none during a search) and records
    // them as seen. Never throws and never reports.
    QCoro::Task<void> watchHub();
    // Cancels the watch and a waiting search.
    void stopWatch();
    // Applies other waits to the search debounce and to the watch (restarting its first wait
    // while it has not run yet).
    void setHubTimings(const HubTimings &timings);

    // Whether an offer with the hit's weights is installed and not downloading.
    [[nodiscard]] bool isHubInstalled(const HubHit &hit) const;
    // offers() that are installed and not downloading, in that order.
    [[nodiscard]] QList<ModelOffer> installedOffers() const;
    // isHubInstalled against installedOffers() taken once for many hits.
    [[nodiscard]] static bool holdsHubWeights(const QList<ModelOffer> &installed, const HubHit &hit);
    [[nodiscard]] static bool sameHubWeights(const ModelOffer &offer, const HubHit &hit);

    // Russian descriptions by repository id, kept for the run; the untranslated text when both
    // translators failed, empty when the job failed.
    [[nodiscard]] const QHash<QString, QString> &blurbs() const { return _blurbs; }
    [[nodiscard]] int blurbJobs() const { return _blurbJobs; }
    static constexpr int maxBlurbJobs = 4;
    // Downloads: the peers and pace, set at start-up.
    void setDownloadPeers(DownloadPeers peers);
    // Brings an offer onto the disk by its engine's road and completes when that has ended; a
    // start while the offer downloads waits for the running download. Never throws: the outcome
    // is the install state and errors().
    QCoro::Task<void> startDownload(ModelOffer offer);
    // Stops the offer's download or hub install; the failure that causes is not reported.
    void cancelDownload(const QString &id);
    // Installs a hub hit: selects an installed offer that already holds its weights, or plans
    // the hit, records it as an imported offer with its licence and downloads it under
    // hubOfferId. Never throws: the outcome is the install state and errors().
    QCoro::Task<void> installHub(HubHit hit);

Q_SIGNALS:
    void changed();

private:
    friend struct ModelLibraryTest;

    // The line errors() shows for a failure.
    [[nodiscard]] static QString _message(std::exception_ptr error);

    [[nodiscard]] bool _probeInstalled(const ModelOffer &offer) const;
    [[nodiscard]] bool _weightsReady(const ModelOffer &offer, const QString &path) const;
    [[nodiscard]] bool _ggufReady(const ModelOffer &offer, const QString &path) const;
    // The offer's file in the models folder; absent when its name would leave the folder.
    [[nodiscard]] std::optional<QString> _localUrl(const ModelOffer &offer) const;
    [[nodiscard]] static bool _mlxReady(const QString &folder);
    [[nodiscard]] static bool _vedorudReady(const QString &folder);
    [[nodiscard]] static qint64 _dirBytes(const QString &folder);
    void _invalidateInstalled(const std::optional<QString> &id = std::nullopt);
    void _saveSettings();

    void _armWatch();
    void _watchTick();
    // Records the hits' ids; writes the file when one was new, or always with `persistNew`.
    void _noteSeen(const QList<HubHit> &hits, bool persistNew = false);
    void _saveSeenHubIds();
    void _loadSeenHubIds();
    // The path of hub-seen.json; absent while the data folder is not set up.
    [[nodiscard]] static std::optional<QString> _seenFile();
    static constexpr int _maxSeenSaved = 4000;

    void _fillDescriptions(const QList<HubHit> &hits);
    void _pumpBlurbs();
    QCoro::Task<void> _describe(QString repoId);
    [[nodiscard]] QList<HubHit> _withBlurbs(const QList<HubHit> &hits) const;
    QCoro::Task<void> _downloadGguf(ModelOffer offer);
    QCoro::Task<void> _downloadRepo(ModelOffer offer);
    QCoro::Task<void> _downloadKovrin(ModelOffer offer);
    // The imported offer of a planned hub hit.
    [[nodiscard]] static ModelOffer _hubOffer(const HubHit &hit, const HubPlan &plan);
    // The end of the offer's running download, or null when it is not downloading.
    [[nodiscard]] std::shared_ptr<CompletionSlot> _runningDownload(const QString &id) const;
    DownloadRun &_beginDownload(const QString &id);
    void _endDownload(const ModelOffer &offer, std::exception_ptr failure);

    QCoro::Task<void> _importGguf(QString path);
    QCoro::Task<void> _importBundle(QString folder);
    static QCoro::Task<void> _copyDir(QString from, QString to);
    // Replaces the imported offers of the same id or file name by `offer`; selects it when
    // nothing is selected.
    void _addImported(const ModelOffer &offer);
    // Saves the imported offers and the selection, then binds and warms up the selection.
    QCoro::Task<void> _saveAndBind();

    AppSettings &_settings;
    KovrinProbe _kovrinInstalled;
    std::optional<QString> _selectedId;
    QList<ModelOffer> _imported;
    QHash<QString, double> _progress;
    QHash<QString, qint64> _bytesDone;
    QHash<QString, QString> _errors;
    // The client of each running download, the parent of its requests; an id here is downloading.
    std::map<QString, std::unique_ptr<QObject>> _clients;
    QSet<QString> _preparing;
    // Downloads and hub installs the user cancelled; their failure is not reported.
    QSet<QString> _cancelled;
    DownloadPeers _downloadPeers;
    std::unique_ptr<FileWriters> _writers = std::make_unique<FileWriters>();
    QSet<QString> _removing;
    // Install answers by offer id, then by the offer's whole record: a catalogue offer and an
    // imported one may share an id and lie in different places.
    mutable QHash<QString, QList<std::pair<ModelOffer, bool>>> _installedCache;

    HubTimings _timings;
    QTimer _queryTimer;
    QTimer _watchTimer;
    QString _catalogQuery;
    QList<HubHit> _hits;
    std::optional<QString> _nextPage;
    bool _loading = false;
    bool _loadingMore = false;
    std::optional<QString> _catalogMessage;
    QStringList _seenHubIds; // insertion order; _seenSet holds the same ids
    QSet<QString> _seenSet;
    bool _watching = false;

    QHash<QString, QString> _blurbs;
    QSet<QString> _blurbQueued;
    QList<QString> _blurbQueue;
    int _blurbJobs = 0;
};

} // namespace hv
