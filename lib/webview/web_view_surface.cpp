/*
 * Hosts one local page in a web engine view and hands its events to the surface's owner. load()
 * first has LocalScheme serve the site's folders and then requests the entry page; the end of
 * loading and the end of the renderer come back through two stored callbacks. The view owns the
 * page and the page owns the channel, so deleting the view takes all three down. Objects belong in
 * expose() before load(), because a page's script learns the channel's objects when it connects.
 */
#include "webview/web_view_surface.h"

#include "webview/local_scheme.h"

#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// A page that goes nowhere but to our own scheme: no link, drop or script takes it elsewhere.
class LocalPage final : public QWebEnginePage
{
public:
    LocalPage(QWebEngineProfile *profile, QObject *parent)
        : QWebEnginePage(profile, parent)
    {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        // QUrl keeps a scheme in lower case, so this comparison relies on LocalScheme::name being
        // lower case too. Navigation to http:, file: or data: is refused here.
        return url.scheme() == QString::fromLatin1(LocalScheme::name);
    }
    // A null page refuses the request, so a link that asks for a new tab or window opens nothing.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                  const QString &message,
                                  int line,
                                  const QString &source) override
    {
        if (level == ErrorMessageLevel) {
            qWarning("web page: %s (%s:%d)", qPrintable(message), qPrintable(source), line);
        }
    }
};

// Works on the page's own settings, which take precedence over those of the profile, so the shared
// profile itself is left as it was.
void _lockDown(QWebEngineSettings *settings)
{
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    // Without the engine's built-in error page, a failed load shows up through loadFinished(false)
    // alone.
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
}

QString _terminationText(QWebEnginePage::RenderProcessTerminationStatus status)
{
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
        return u"exited"_s;
    case QWebEnginePage::AbnormalTerminationStatus:
        return u"failed"_s;
    case QWebEnginePage::CrashedTerminationStatus:
        return u"crashed"_s;
    case QWebEnginePage::KilledTerminationStatus:
        return u"killed"_s;
    }
    // Reached by a status outside the four above. With no default in the switch, a compiler can
    // still warn when the enum gains a value.
    return u"ended"_s;
}

} // namespace

WebViewSurface::WebViewSurface(QWidget *parent)
    : WebSurface(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _view = new QWebEngineView(this);
    _view->setContextMenuPolicy(Qt::NoContextMenu);
    // The page's parent is the view, so it dies with the view. The shared profile has to outlive
    // it, as the engine requires of every page.
    _page = new LocalPage(LocalScheme::profile(), _view);
    _lockDown(_page->settings());
    _channel = new QWebChannel(_page);
    _page->setWebChannel(_channel);
    _view->setPage(_page);
    layout->addWidget(_view);
    // Focus given to the surface goes on to the view, so callers need not know about the inner
    // widget.
    setFocusProxy(_view);
    QObject::connect(_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // The callback is taken out before it is called: it runs once per load(), and may itself
        // call load() without its new callback being cleared afterwards. A loadFinished with no
        // callback waiting is ignored.
        if (_finished) {
            LoadFinished finished = std::move(_finished);
            _finished = nullptr;
            finished(ok, ok ? QString() : u"Страница редактора не открылась."_s);
        }
    });
    QObject::connect(_page,
                     &QWebEnginePage::renderProcessTerminated,
                     this,
                     [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                         // A crash with code 11 reads "crashed, exit code 11".
                         const QString reason = _terminationText(status) + u", exit code "_s
                                                + QString::number(exitCode);
                         // A copy: the handler may replace itself.
                         const RendererEnded ended = _ended;
                         if (ended) {
                             ended(reason);
                         }
                     });
}

WebViewSurface::~WebViewSurface()
{
    // Nothing said while the view goes down reaches the one who made the surface.
    _ended = nullptr;
    _finished = nullptr;
    // This has to come before the view is deleted, since _page is deleted with it.
    QObject::disconnect(_page, nullptr, this, nullptr);
    // The page goes before the channel's objects do, so that it calls none of them any more.
    delete _view;
    // Reported after the delete, so that this page's memory is already among what was freed.
    LocalScheme::pagesChanged();
}

void WebViewSurface::expose(const QString &name, QObject *object)
{
    _channel->registerObject(name, object);
}

void WebViewSurface::load(const Page &page, LoadFinished finished)
{
    // The folders are set before the request goes out, so that its first file can be found.
    LocalScheme::serve(page.site, page.folders);
    // Replaces a callback still waiting from an earlier load, which is then not called.
    _finished = std::move(finished);
    if (page.background.isValid()) {
        _page->setBackgroundColor(page.background);
    }
    QUrl url;
    url.setScheme(QString::fromLatin1(LocalScheme::name));
    url.setHost(page.site);
    url.setPath(u'/' + page.entry);
    _page->load(url);
}

void WebViewSurface::setRendererEnded(RendererEnded ended)
{
    _ended = std::move(ended);
}

void WebViewSurface::setPageBackground(const QColor &colour)
{
    _page->setBackgroundColor(colour);
}

void WebViewSurface::focusPage()
{
    _view->setFocus(Qt::OtherFocusReason);
}

} // namespace hv
