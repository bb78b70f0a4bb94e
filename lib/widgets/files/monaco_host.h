#pragma once

#include "widgets/files/editor_page.h"
#include "widgets/files/web_surface.h"
#include "widgets/store_view.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QKeyEvent;
class QLabel;

namespace hv {

class MonacoBridge;
struct OpenDocument;

// A 1-based position in the code editor.
struct EditorPosition
{
    int lineNumber = 1;
    int column = 1;

    friend bool operator==(const EditorPosition &, const EditorPosition &) = default;
};

// The position reached by walking `offset` characters of `text` (clamped to 0..its length) from
// (lineNumber, column): a line break moves to the next line's column 1, any other character one
// column right.
[[nodiscard]] EditorPosition positionAfter(int lineNumber,
                                           int column,
                                           QStringView text,
                                           qsizetype offset);

// The code editor of one editor group: it shows the group's active document in the editor page
// and keeps it in step with the store both ways. Text the store changes (a reload from disk, an
// approved batch) replaces the editor's text; text the user types goes to the store. It also
// sets the editor's two colour themes, the Save action (Ctrl+S), the snippet completion source,
// and takes Tab for snippet and abbreviation expansion.
//
// The web engine starts once the host has been painted for the first time, so the window's
// first frame never waits for it. Until the page reports ready the host shows a small spinner;
// when the page cannot load, or is not ready within the time-out, it shows why.
class MonacoHost final : public StoreView
{
    Q_OBJECT
public:
    struct Options
    {
        std::chrono::milliseconds readyTimeout{20000};
        // The page's files; looked for where the program runs from when not given.
        std::optional<EditorPageFolders> folders;
    };

    enum class Phase { waiting, loading, ready, failed };

    static constexpr const char *saveActionId = "halvetor.save";
    static constexpr const char *completionSourceId = "halvetor.snippets";

    MonacoHost(Store &store, QString groupId, QWidget *parent = nullptr);
    MonacoHost(Store &store, QString groupId, Options options, QWidget *parent = nullptr);
    ~MonacoHost() override;

    // The ready time-out of hosts made without options, as the file pane makes them. Tests on a
    // loaded machine lengthen it; a zero puts the product's own value back.
    static void setDefaultReadyTimeout(std::chrono::milliseconds timeout);

    // The identity a view keeps for the host of a group.
    [[nodiscard]] static QString keyFor(const QString &groupId);

    // The inputs, set by the file pane: whether the group is the focused one and the pane live
    // (only then does the editor take input and Tab), the group's active document, the group.
    void setActive(bool active);
    void setActivePath(std::optional<QString> path);
    void setGroupId(QString groupId);
    [[nodiscard]] bool active() const { return _active; }
    [[nodiscard]] const std::optional<QString> &activePath() const { return _activePath; }
    [[nodiscard]] const QString &groupId() const { return _groupId; }

    [[nodiscard]] Phase phase() const { return _phase; }
    // What the error view says, once the editor failed to load.
    [[nodiscard]] QString errorText() const;
    // Opens the editor's suggestion list at the cursor.
    void showSuggestions();
    // What the notice line says after the editor's page ended under it and was loaded again.
    [[nodiscard]] static QString rendererEndedNotice();

Q_SIGNALS:
    void phaseChanged();

protected:
    void refresh() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend struct MonacoHostTest;

    // Loading.
    void _start();
    void _loadPage();
    void _onRendererEnded(const QString &reason);
    void _forgetPage();
    void _fail(const QString &error);
    void _setPhase(Phase phase);
    void _layoutViews();

    // Ready: themes, the Save action and the completion source, then the content events.
    void _onReady(int controller);
    void _setUpEditor(std::function<void()> done);

    // Reconciliation with the store: single flight, passes folded into one.
    void _sync();
    void _syncLoop();
    void _syncOnce(std::function<void(bool ok)> done);
    [[nodiscard]] const OpenDocument *_storeDocument() const;
    [[nodiscard]] std::optional<int> _numberFor(const QString &path) const;
    void _forget(const QString &path);
    [[nodiscard]] bool _light() const;

    // User edits.
    void _onMonacoContent(int number, bool flush, const QString &text, int seq);
    [[nodiscard]] std::optional<QString> _pathForNumber(int number) const;
    [[nodiscard]] QUrl _uriFor(const QString &path) const;

    // Tab.
    [[nodiscard]] bool _onHardwareKey(QKeyEvent *event);
    void _handleTab(bool shift);
    void _tryExpand(std::function<void(bool expanded)> done);
    [[nodiscard]] bool _textFieldHasFocus() const;
    void _runAction(const QString &id);

    [[nodiscard]] QJsonObject _complete(const QString &sourceId, const QJsonObject &request) const;

    Options _options;
    QString _groupId;
    bool _active = false;
    std::optional<QString> _activePath;

    WebSurface *_surface = nullptr;
    // What the surface loads, kept for loading it again.
    WebSurface::Page _page;
    MonacoBridge *_bridge = nullptr;
    QWidget *_spinner = nullptr;
    QLabel *_errorView = nullptr;
    QTimer _readyTimer;
    Phase _phase = Phase::waiting;
    QString _error;
    bool _startScheduled = false;
    // Each load of the page is a controller of its own.
    int _pageLoads = 0;

    int _controller = 0;
    bool _contentSubscribed = false;
    bool _saveAction = false;
    bool _completionSource = false;
    // Path -> the page's number of its document, in the order they were opened.
    QList<std::pair<QString, int>> _docs;
    // The last text exchanged with the editor for each path in _docs.
    QHash<QString, QString> _seenText;
    // Paths the user changed since the editor's clean mark was last set.
    QSet<QString> _editedPaths;
    // The command that last replaced a path's whole text: an edit the page made before it ran
    // was overwritten by it.
    QHash<QString, int> _replacedAt;
    bool _ready = false;
    bool _themesDefined = false;
    bool _syncing = false;
    bool _syncAgain = false;
    std::optional<QString> _shownPath;
    std::optional<bool> _lastLight;
    int _nextNumber = 1;
    QColor _background;
};

} // namespace hv
