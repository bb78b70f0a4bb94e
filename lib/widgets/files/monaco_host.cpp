/*
 * Runs the code editor page of one editor group, from the first paint to an error view or a
 * restart. The first paint schedules the start, which makes the surface and the bridge and loads
 * the page; the page's ready call then begins a chain of set-up commands, and only after that
 * chain do content changes and document syncing flow. The phase decides what is seen (spinner,
 * editor or error), while the controller number and the ready flag decide which commands may be
 * sent. If the renderer ends later, the page's state is forgotten and the same surface and bridge
 * load a fresh page.
 */
#include "widgets/files/monaco_host.h"

#include "editor/completion.h"
#include "state/store.h"
#include "widgets/controls/tone_follower.h"
#include "widgets/files/monaco_bridge.h"
#include "widgets/files/monaco_theme.h"
#include "widgets/files/web_surface.h"
#include "widgets/files/web_surface_loader.h"
#include "workbench/animation_clock.h"
#include "workbench/editor_focus_bridge.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

constexpr int spinnerSide = 22;
constexpr int spinnerStroke = 2;
// One turn of the spinner.
constexpr std::chrono::milliseconds spinnerTurn{900};
constexpr int errorMargin = 24;

const QString failureHead = u"Редактор не загрузился.\n"_s;

// The small spinner shown while the page loads: a three-quarter arc turning on the window's
// animation clock while it is shown.
class LoadingMark final : public QWidget
{
public:
    explicit LoadingMark(QWidget *parent)
        : QWidget(parent)
        , _turn(spinnerTurn, QEasingCurve(QEasingCurve::Linear), this)
    {
        // The mark lies over the editor, so clicks have to pass through it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(spinnerSide, spinnerSide);
        // A sign of work, like the other busy marks: it turns whatever the desktop asks.
        _turn.setFollowsMotionPreference(false);
        connect(&_turn, &Animation::ticked, this, qOverload<>(&QWidget::update));
    }

protected:
    void showEvent(QShowEvent *) override
    {
        // Show events can repeat; a turn already running is not thrown back to zero.
        if (!_turn.running()) {
            _turn.start(0.0, 360.0, Animation::Repeat::loop);
        }
    }
    void hideEvent(QHideEvent *) override { _turn.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Palette::copper(), spinnerStroke);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Pulled in by the stroke's width on each side, 22 px to 18, because the pen paints half
        // its width outside the arc's box and would be cut off at the edge.
        const QRectF box
            = QRectF(rect()).adjusted(spinnerStroke, spinnerStroke, -spinnerStroke, -spinnerStroke);
        // Qt counts sixteenths of a degree, anticlockwise: turning clockwise is a falling angle.
        const int angle = static_cast<int>(_turn.value() * 16.0);
        // At a value of 90 the angle is 1440, so the arc starts a quarter turn clockwise from
        // three o'clock and spans 270 degrees from there.
        painter.drawArc(box, -angle, 270 * 16);
    }

private:
    Animation _turn;
};

// Matches by class name, so subclasses count too; the input method attribute catches custom
// widgets that take text without deriving from Qt's fields.
bool _isTextField(const QWidget *widget)
{
    return widget->inherits("QLineEdit") || widget->inherits("QTextEdit")
           || widget->inherits("QPlainTextEdit") || widget->inherits("QAbstractSpinBox")
           || widget->testAttribute(Qt::WA_InputMethodEnabled);
}

bool _insideWebSurface(const QWidget *widget)
{
    // Starts at the widget itself and climbs, since the focus may sit on a child deep inside the
    // surface.
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        if (EditorFocusBridge::isSurface(at) || dynamic_cast<const WebSurface *>(at)) {
            return true;
        }
    }
    return false;
}

QJsonObject _suggestionJson(const CompletionSuggestion &suggestion)
{
    QJsonObject item{
        {u"label"_s, suggestion.label},
        {u"insertText"_s, suggestion.insertText},
        {u"kind"_s, suggestion.kind},
        {u"detail"_s, suggestion.detail},
        {u"range"_s,
         QJsonObject{
             {u"startLineNumber"_s, suggestion.range.startLineNumber},
             {u"startColumn"_s, suggestion.range.startColumn},
             {u"endLineNumber"_s, suggestion.range.endLineNumber},
             {u"endColumn"_s, suggestion.range.endColumn},
         }},
        {u"insertTextRules"_s, suggestion.insertTextRules},
    };
    // Optional fields are left out of the object when unset, rather than sent as empty strings.
    if (suggestion.documentation) {
        item.insert(u"documentation"_s, *suggestion.documentation);
    }
    if (suggestion.sortText) {
        item.insert(u"sortText"_s, *suggestion.sortText);
    }
    return item;
}

} // namespace

EditorPosition positionAfter(int lineNumber, int column, QStringView text, qsizetype offset)
{
    // An offset outside the text is pulled to its nearest end: a negative one returns the start
    // position, a too large one the position after the whole text.
    const qsizetype end = std::clamp<qsizetype>(offset, 0, text.size());
    EditorPosition position{lineNumber, column};
    for (qsizetype i = 0; i < end; ++i) {
        if (text[i] == u'\n') {
            ++position.lineNumber;
            position.column = 1;
        } else {
            ++position.column;
        }
    }
    return position;
}

namespace {

// One value for the whole process, made on first use from the built-in option; returned by
// reference so that the setter can write to it.
std::chrono::milliseconds &_defaultReadyTimeout()
{
    static std::chrono::milliseconds timeout = MonacoHost::Options{}.readyTimeout;
    return timeout;
}

MonacoHost::Options _defaultOptions()
{
    MonacoHost::Options options;
    options.readyTimeout = _defaultReadyTimeout();
    return options;
}

} // namespace

void MonacoHost::setDefaultReadyTimeout(std::chrono::milliseconds timeout)
{
    // Zero or a negative time restores the built-in value. Hosts copy the default when they are
    // constructed, so existing ones keep theirs.
    _defaultReadyTimeout() = timeout.count() > 0 ? timeout : Options{}.readyTimeout;
}

MonacoHost::MonacoHost(Store &store, QString groupId, QWidget *parent)
    : MonacoHost(store, std::move(groupId), _defaultOptions(), parent)
{}

// Builds only the light parts: the spinner, the hidden error label and the timer. The surface and
// the bridge stay unmade until the first paint leads to _start(), so the code that runs before
// then has to allow for their absence.
MonacoHost::MonacoHost(Store &store, QString groupId, Options options, QWidget *parent)
    : StoreView(store, parent)
    , _options(std::move(options))
    , _groupId(std::move(groupId))
{
    setObjectName(u"MonacoHost"_s);
    // Holds because paintEvent fills the whole rectangle; a paint that left part of it out would
    // show stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _spinner = new LoadingMark(this);
    _spinner->setObjectName(u"MonacoHostLoading"_s);
    _errorView = new QLabel(this);
    _errorView->setObjectName(u"MonacoHostError"_s);
    _errorView->setAlignment(Qt::AlignCenter);
    _errorView->setWordWrap(true);
    // Lets the user select and copy the error text.
    _errorView->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _errorView->hide();
    ToneFollower::follow(_errorView, [view = _errorView] {
        QPalette colours = view->palette();
        colours.setColor(QPalette::WindowText, Type::caption().color);
        view->setPalette(colours);
    });
    // The page's background follows the settled tone, not a colour met halfway through a fade.
    ToneFollower::follow(this, [this] { scheduleRefresh(); });
    _readyTimer.setSingleShot(true);
    connect(&_readyTimer, &QTimer::timeout, this, [this] {
        // Seconds with at most three significant digits: 1500 ms reads as 1.5.
        const double seconds = static_cast<double>(_options.readyTimeout.count()) / 1000.0;
        _fail(u"Редактор не ответил за "_s + QString::number(seconds, 'g', 3) + u" с."_s);
    });
    EditorFocusBridge::takeTabs(this, [this](QKeyEvent *event) { return _onHardwareKey(event); });
    scheduleRefresh();
}

MonacoHost::~MonacoHost()
{
    if (_bridge) {
        // The page may still call in while the surface goes; nothing of this host answers.
        _bridge->onReady = nullptr;
        _bridge->onFailed = nullptr;
        _bridge->onContent = nullptr;
        _bridge->onAction = nullptr;
        _bridge->onComplete = nullptr;
        _bridge->forgetPending();
    }
    // Deleted here rather than left to the parent's clean-up, so it goes while the bridge exposed
    // to it still exists. It is null before the start and after a failure, which delete accepts.
    delete _surface;
}

QString MonacoHost::keyFor(const QString &groupId)
{
    return u"group-"_s + groupId;
}

// The active state is remembered even when there is no page yet: _start() applies it to the new
// surface, and the end of the set-up gives the focus.
void MonacoHost::setActive(bool active)
{
    if (_active == active) {
        return;
    }
    _active = active;
    if (_surface) {
        _surface->setEnabled(active);
    }
    // A controller other than 0 means a page has reported ready, and _fail() does nothing in that
    // phase, so the surface exists here. The focus takes two steps: the widget first, then the
    // editor inside the page.
    if (active && _controller != 0 && _bridge) {
        _surface->focusPage();
        _bridge->send(u"focus"_s);
    }
}

void MonacoHost::setActivePath(std::optional<QString> path)
{
    // Setting the same path again is free; a change, including to no path at all, is brought to
    // the page through _sync().
    if (_activePath == path) {
        return;
    }
    _activePath = std::move(path);
    _sync();
}

void MonacoHost::setGroupId(QString groupId)
{
    _groupId = std::move(groupId);
}

// The same text as the error label shows, and empty in the other phases.
QString MonacoHost::errorText() const
{
    return _phase == Phase::failed ? failureHead + _error : QString();
}

void MonacoHost::showSuggestions()
{
    // A request made before the set-up is done is dropped, not queued.
    if (_bridge && _ready) {
        _bridge->send(u"suggest"_s);
    }
}

void MonacoHost::refresh()
{
    const QColor ink = Palette::ink();
    // Colours and fonts are redone only when the background really changed, but _sync() below runs
    // on each refresh, as other store state may have moved.
    if (ink != _background) {
        _background = ink;
        if (_surface) {
            _surface->setPageBackground(ink);
        }
        _errorView->setFont(Type::caption().font);
        update();
    }
    _sync();
}

void MonacoHost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::ink());
    if (_phase == Phase::waiting && !_startScheduled) {
        // After this frame reaches the screen, not before.
        _startScheduled = true;
        QTimer::singleShot(0, this, [this] { _start(); });
    }
}

void MonacoHost::resizeEvent(QResizeEvent *)
{
    _layoutViews();
}

void MonacoHost::_layoutViews()
{
    if (_surface) {
        _surface->setGeometry(rect());
    }
    // In a host 800 px wide the 22 px spinner sits at x = 389.
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    _errorView->setGeometry(rect().adjusted(errorMargin, errorMargin, -errorMargin, -errorMargin));
}

// The one place where the phase changes, so that the spinner and the signal stay in step with it.
// The phase is stored before the signal, so listeners read the new one; setting the same phase
// again emits nothing.
void MonacoHost::_setPhase(Phase phase)
{
    if (_phase == phase) {
        return;
    }
    _phase = phase;
    _spinner->setVisible(phase == Phase::waiting || phase == Phase::loading);
    Q_EMIT phaseChanged();
}

void MonacoHost::_start()
{
    if (_phase != Phase::waiting) {
        return;
    }
    // Folders given in the options win; otherwise they are looked up. A failure here or in making
    // the surface ends in the error view.
    Result<EditorPageFolders> folders = _options.folders
                                            ? Result<EditorPageFolders>(*_options.folders)
                                            : EditorPageFolders::find();
    if (!folders) {
        _fail(folders.error());
        return;
    }
    Result<WebSurface *> made = WebSurfaceLoader::create(this);
    if (!made) {
        _fail(made.error());
        return;
    }
    _surface = made.value();
    _surface->setObjectName(u"MonacoHostView"_s);
    EditorFocusBridge::markSurface(_surface);
    // Catches up with setActive() calls made before the surface existed.
    _surface->setEnabled(_active);
    // The page has no themes of the application's own yet, hence `false`; the set-up sends the
    // options again once they are defined.
    _bridge = new MonacoBridge(MonacoTheme::viewOptions(MonacoTheme::themeId(_light(), false)),
                               folders->workerScripts(),
                               this);
    _page = folders->surfacePage(Palette::ink());
    _bridge->onFailed = [this](const QString &error) { _fail(error); };
    _bridge->onComplete = [this](const QString &sourceId, const QJsonObject &request) {
        return _complete(sourceId, request);
    };
    _bridge->onAction = [this](const QString &id) {
        // Saving needs an active path; without one the action does nothing.
        if (id == QLatin1StringView(saveActionId) && _activePath) {
            store().saveFile(*_activePath);
        }
    };
    _surface->expose(u"host"_s, _bridge);
    _surface->setRendererEnded([this](const QString &reason) { _onRendererEnded(reason); });
    // The resize events so far came before the surface existed, so it is given its size here.
    _layoutViews();
    _surface->show();
    // The surface was just shown above its older siblings and would hide the spinner while the
    // page loads.
    _spinner->raise();
    _loadPage();
}

void MonacoHost::_loadPage()
{
    // A fresh number for each load, bound into the ready callback, lets _onReady() tell a new page
    // from a repeated report by the same one.
    const int controller = ++_pageLoads;
    _bridge->onReady = [this, controller] { _onReady(controller); };
    _setPhase(Phase::loading);
    _readyTimer.start(_options.readyTimeout);
    // Read again for each load, since the tone may have changed since the start or the last page.
    _page.background = Palette::ink();
    // Success is no more than a loaded document: loading ends only when the page itself calls
    // ready, or when the timer runs out.
    _surface->load(_page, [this](bool ok, const QString &error) {
        if (!ok) {
            _fail(error);
        }
    });
}

// The engine's renderer, shared by every page, ended: the editor is blank. The documents are the
// store's, unsaved text included, so a new page gets them back; a page that ends again before it
// is up ends in the error view rather than in a loop.
void MonacoHost::_onRendererEnded(const QString &reason)
{
    qWarning("code editor: the page ended (%s)", qPrintable(reason));
    if (_phase != Phase::ready) {
        _fail(u"Страница редактора закрылась из-за сбоя."_s);
        return;
    }
    // Forgotten before the phase changes, so that listeners to the signal find no controller of
    // the page that is gone.
    _forgetPage();
    _setPhase(Phase::loading);
    store().showNotice(rendererEndedNotice());
    // Not inside the engine's own signal.
    QTimer::singleShot(0, this, [this] {
        // Things may have changed before this runs: a second end of the renderer while loading,
        // for one, has failed the host and dropped the surface.
        if (_phase == Phase::loading && _surface && _controller == 0) {
            _loadPage();
        }
    });
}

// Everything that lived in the page that is gone: its documents, themes, registrations and the
// answers it still owed.
void MonacoHost::_forgetPage()
{
    _readyTimer.stop();
    _bridge->onReady = nullptr;
    _bridge->onContent = nullptr;
    // The bridge goes on counting rather than starting over, so a late answer from the old page
    // cannot match a command sent to the new one.
    _bridge->forgetPending();
    _controller = 0;
    _ready = false;
    _themesDefined = false;
    _contentSubscribed = false;
    _saveAction = false;
    _completionSource = false;
    _docs.clear();
    _seenText.clear();
    _editedPaths.clear();
    _replacedAt.clear();
    _syncing = false;
    _syncAgain = false;
    _shownPath.reset();
    _lastLight.reset();
}

QString MonacoHost::rendererEndedNotice()
{
    return u"Редактор перезапущен после сбоя. Несохранённые правки на месте."_s;
}

void MonacoHost::_fail(const QString &error)
{
    // Once the page is up, an error no longer replaces the editor; once failed, the first error
    // stays on show.
    if (_phase == Phase::ready || _phase == Phase::failed) {
        return;
    }
    _readyTimer.stop();
    _error = error;
    if (_surface) {
        // Not now: this may run inside one of the surface's own calls.
        _surface->setRendererEnded(nullptr);
        _surface->hide();
        _surface->deleteLater();
        _surface = nullptr;
    }
    _errorView->setFont(Type::caption().font);
    _errorView->setText(failureHead + error);
    _errorView->show();
    _errorView->raise();
    // Last, so that listeners to the signal find the error text and the label already in place.
    _setPhase(Phase::failed);
}

// The phase turns ready as soon as the page reports, which hides the spinner; `_ready` follows
// only when the set-up chain has ended. From the first moment on _fail() has no effect, so a
// failed set-up command leaves the editor usable.
void MonacoHost::_onReady(int controller)
{
    // The page may answer after the time ran out; the error view then stays.
    if (_phase == Phase::failed) {
        return;
    }
    _readyTimer.stop();
    _setPhase(Phase::ready);
    // The same page reporting again needs no second set-up, only a sync.
    if (_ready && controller == _controller) {
        _sync();
        return;
    }
    _controller = controller;
    _setUpEditor([this] {
        _bridge->onContent = [this](int number, bool flush, const QString &text, int seq) {
            _onMonacoContent(number, flush, text, seq);
        };
        _contentSubscribed = true;
        _ready = true;
        // The initial options named a built-in theme; this names the application's own if the
        // set-up managed to define it.
        _bridge->send(u"setOptions"_s,
                      {{u"options"_s,
                        MonacoTheme::viewOptions(MonacoTheme::themeId(_light(), _themesDefined))}});
        // Makes up for a setActive() that came before the page could take the focus.
        if (_active) {
            _surface->focusPage();
            _bridge->send(u"focus"_s);
        }
        _sync();
    });
}

namespace {

// Commands run one after the other, each once the page has answered the one before; the first
// that fails ends the chain. The answers hold the chain, so it goes with the last of them.
class CommandChain final : public std::enable_shared_from_this<CommandChain>
{
public:
    struct Step
    {
        QString op;
        QJsonObject args;
        std::function<void()> succeeded;
    };

    // Must be owned by a shared_ptr, as run() shares itself with each answer. The bridge is held
    // by reference and has to outlive the chain.
    CommandChain(MonacoBridge &bridge, QList<Step> steps, std::function<void(bool ok)> done)
        : _bridge(bridge)
        , _steps(std::move(steps))
        , _done(std::move(done))
    {}

    void run(qsizetype index)
    {
        // Past the last step, which is also where an empty list ends at once.
        if (index >= _steps.size()) {
            _done(true);
            return;
        }
        const Step &step = _steps.at(index);
        // The pending answer is what keeps the chain alive. If the bridge forgets its pending
        // answers, the chain goes with them and `done` is never called.
        _bridge.send(step.op,
                     step.args,
                     [self = shared_from_this(),
                      index](bool ok, const QJsonValue &, const QString &) {
                         if (!ok) {
                             self->_done(false);
                             return;
                         }
                         if (self->_steps.at(index).succeeded) {
                             self->_steps.at(index).succeeded();
                         }
                         self->run(index + 1);
                     });
    }

private:
    MonacoBridge &_bridge;
    QList<Step> _steps;
    std::function<void(bool)> _done;
};

} // namespace

// Both themes, the choice between them, the Save action and the completion source; a failure
// leaves the built-in theme and skips what comes after it.
void MonacoHost::_setUpEditor(std::function<void()> done)
{
    // Read once, so that the theme asked for and the one recorded in `_lastLight` agree even if
    // the tone changes before the answer comes.
    const bool light = _light();
    QList<CommandChain::Step> steps;
    steps.append({u"defineTheme"_s,
                  {{u"id"_s, QLatin1StringView(MonacoTheme::darkId)},
                   {u"theme"_s, MonacoTheme::definition(false)}},
                  nullptr});
    steps.append({u"defineTheme"_s,
                  {{u"id"_s, QLatin1StringView(MonacoTheme::lightId)},
                   {u"theme"_s, MonacoTheme::definition(true)}},
                  nullptr});
    // Comes after both definitions, because it names one of them; its success is what marks the
    // themes as usable.
    steps.append({u"setTheme"_s, {{u"id"_s, MonacoTheme::themeId(light, true)}}, [this, light] {
                      _themesDefined = true;
                      _lastLight = light;
                  }});
    steps.append({u"addAction"_s,
                  {{u"id"_s, QLatin1StringView(saveActionId)},
                   {u"label"_s, u"Сохранить"_s},
                   {u"keybindings"_s,
                    QJsonArray{QJsonObject{{u"key"_s, u"KeyS"_s},
                                           {u"ctrlCmd"_s, true},
                                           {u"shift"_s, false},
                                           {u"alt"_s, false},
                                           {u"winCtrl"_s, false}}}}},
                  [this] { _saveAction = true; }});
    steps.append({u"registerCompletion"_s,
                  {{u"id"_s, QLatin1StringView(completionSourceId)},
                   {u"languages"_s,
                    QJsonArray{u"html"_s,
                               u"php"_s,
                               u"javascript"_s,
                               u"typescript"_s,
                               u"xml"_s,
                               u"markdown"_s,
                               u"dart"_s,
                               u"python"_s,
                               u"swift"_s,
                               u"go"_s,
                               u"rust"_s,
                               u"java"_s}},
                   {u"triggerCharacters"_s, QJsonArray{u"."_s, u">"_s, u"#"_s, u"+"_s, u"*"_s}}},
                  [this] { _completionSource = true; }});
    auto chain = std::make_shared<CommandChain>(*_bridge,
                                                std::move(steps),
                                                [this, done = std::move(done)](bool ok) {
                                                    if (!ok) {
                                                        // This holds for a late step too: if addAction fails
                                                        // after setTheme succeeded, the flag is cleared
                                                        // again and the options sent by `done` name the
                                                        // built-in theme.
                                                        _themesDefined = false;
                                                    }
                                                    // Runs whether or not the chain succeeded, so the
                                                    // editor comes up even without the themes, the Save
                                                    // action or completion.
                                                    done();
                                                });
    chain->run(0);
}

bool MonacoHost::_light() const
{
    return store().isLight();
}

// Answers the page's request for suggestions. A foreign source id gets an empty object, while an
// engine error gets a normal answer with an empty list.
QJsonObject MonacoHost::_complete(const QString &sourceId, const QJsonObject &request) const
{
    if (sourceId != QLatin1StringView(completionSourceId)) {
        return {};
    }
    CompletionRequest asked;
    asked.language = request.value(u"language"_s).toString();
    // A missing or non-numeric line or column becomes 1, the first valid position.
    asked.lineNumber = request.value(u"lineNumber"_s).toInt(1);
    asked.column = request.value(u"column"_s).toInt(1);
    const QJsonValue line = request.value(u"lineText"_s);
    // Without a string here, `lineText` keeps its default instead of being set to an empty text.
    if (line.isString()) {
        asked.lineText = line.toString();
    }
    QJsonArray suggestions;
    try {
        const CompletionList list = CompletionEngine::suggest(asked);
        for (const CompletionSuggestion &suggestion : list.suggestions) {
            suggestions.append(_suggestionJson(suggestion));
        }
    } catch (const std::exception &error) {
        qWarning("code editor: no suggestions: %s", error.what());
        return {{u"suggestions"_s, QJsonArray()}, {u"incomplete"_s, false}};
    }
    return {{u"suggestions"_s, suggestions}, {u"incomplete"_s, false}};
}

// Returns true only when the host has used the key. Only Tab and Backtab qualify, and only in an
// active host whose page is set up.
bool MonacoHost::_onHardwareKey(QKeyEvent *event)
{
    if (!_active || !_ready || _controller == 0 || !_bridge) {
        return false;
    }
    if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) {
        return false;
    }
    // A text field elsewhere in the window keeps its own Tab.
    if (_textFieldHasFocus()) {
        return false;
    }
    // Qt usually delivers Shift+Tab as Backtab, but a plain Tab with Shift held also counts as
    // backwards.
    _handleTab(event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier));
    return true;
}

bool MonacoHost::_textFieldHasFocus() const
{
    const QWidget *focus = QApplication::focusWidget();
    // The surface is ruled out first: it may accept input methods itself and would then pass for a
    // text field.
    if (!focus || _insideWebSurface(focus)) {
        return false;
    }
    return _isTextField(focus);
}

// Sent without a reply, so a failure is only logged by the bridge. The caller has to make sure
// that the bridge exists.
void MonacoHost::_runAction(const QString &id)
{
    _bridge->send(u"runAction"_s, {{u"id"_s, id}});
}

} // namespace hv
