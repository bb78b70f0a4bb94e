#include "webview/local_scheme.h"

#include "editor/ascii_script.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <chrono>

#include <malloc.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

QString _schemeName()
{
    return QString::fromLatin1(LocalScheme::name);
}

// Owned by the profile; restarted by every change of the pages.
QPointer<QTimer> &_pagesSettled()
{
    static QPointer<QTimer> timer;
    return timer;
}

QHash<QString, QMap<QString, QString>> &_sites()
{
    static QHash<QString, QMap<QString, QString>> sites;
    return sites;
}

// The types the editor's files need; the engine refuses scripts and style sheets of another.
QByteArray _mimeFor(const QString &file)
{
    static const QHash<QString, QByteArray> known{
        {u"html"_s, "text/html"},
        {u"js"_s, "text/javascript"},
        {u"mjs"_s, "text/javascript"},
        {u"css"_s, "text/css"},
        {u"json"_s, "application/json"},
        {u"svg"_s, "image/svg+xml"},
        {u"png"_s, "image/png"},
        {u"ttf"_s, "font/ttf"},
        {u"woff"_s, "font/woff"},
        {u"woff2"_s, "font/woff2"},
    };
    const QString extension = QFileInfo(file).suffix().toLower();
    const auto found = known.constFind(extension);
    if (found != known.constEnd()) {
        return *found;
    }
    return QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name().toLatin1();
}

class SchemeHandler final : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        LocalScheme::pagesChanged();
        if (job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QUrl url = job->requestUrl();
        const auto site = _sites().constFind(url.host());
        if (site == _sites().constEnd()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const QString file = LocalScheme::fileFor(*site, url.path(QUrl::FullyDecoded));
        if (file.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The engine reads the reply on its own thread: a buffer filled here, owned by the job.
        const QByteArray mime = _mimeFor(file);
        auto *device = new QBuffer(job);
        // The editor's bundles hold a few characters beyond Latin-1 each: as they are, every
        // page's copy of their text would take two bytes a character.
        device->setData(mime == "text/javascript" ? asciiScript(source.readAll())
                                                  : source.readAll());
        device->open(QIODevice::ReadOnly);
        job->reply(mime, device);
    }
};

// Everything the page asks for stays on the machine: our scheme and the page's own in-memory
// addresses.
class LocalOnly final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme();
        const bool allowed = scheme == _schemeName() || scheme == u"blob"_s || scheme == u"data"_s;
        info.block(!allowed);
    }
};

} // namespace

void LocalScheme::registerScheme()
{
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    QWebEngineUrlScheme scheme{QByteArray(name)};
    // A standard scheme with a host, so that the page's relative addresses resolve and its
    // workers share its origin. Not a "local" scheme: the engine then refuses the page's own
    // subresources. No local file access either: the page reaches files only through us.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QWebEngineProfile *LocalScheme::profile()
{
    static QWebEngineProfile *shared = nullptr;
    if (!shared) {
        registerScheme();
        // Owned by the application object, so that it outlives every page of every window.
        shared = new QWebEngineProfile(QCoreApplication::instance());
        shared->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        shared->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        shared->setSpellCheckEnabled(false);
        shared->installUrlSchemeHandler(QByteArray(name), new SchemeHandler(shared));
        shared->setUrlRequestInterceptor(new LocalOnly(shared));
        // A page's load frees megabytes at a time (its scripts' text as read and as served, the
        // engine's buffers), and so does a page's close. The allocator keeps such blocks in its
        // heap once one of their size has been freed, and gives back only what lies at the
        // heap's top: once the pages have been quiet for a second, the free pages inside go
        // back too.
        auto *settled = new QTimer(shared);
        settled->setSingleShot(true);
        settled->setInterval(std::chrono::seconds(1));
        QObject::connect(settled, &QTimer::timeout, [] { malloc_trim(0); });
        _pagesSettled() = settled;
    }
    return shared;
}

void LocalScheme::pagesChanged()
{
    if (QTimer *settled = _pagesSettled()) {
        settled->start();
    }
}

void LocalScheme::serve(const QString &site, const QMap<QString, QString> &folders)
{
    _sites().insert(site.toLower(), folders);
}

QString LocalScheme::fileFor(const QMap<QString, QString> &folders, const QString &path)
{
    QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString &segment : std::as_const(segments)) {
        if (segment == u"."_s || segment == u".."_s || segment.contains(u'\\')) {
            return {};
        }
    }
    if (segments.isEmpty()) {
        return {};
    }
    QString folder;
    if (segments.size() > 1 && !segments.first().isEmpty() && folders.contains(segments.first())) {
        folder = folders.value(segments.takeFirst());
    } else if (folders.contains(QString())) {
        folder = folders.value(QString());
    } else {
        return {};
    }
    if (folder.isEmpty()) {
        return {};
    }
    const QString file = QDir::cleanPath(folder + u'/' + segments.join(u'/'));
    const QFileInfo info(file);
    if (!info.isFile()) {
        return {};
    }
    // Built-in resources cannot be links; a folder on disk is checked with links resolved.
    if (!folder.startsWith(u':')) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        const QString real = info.canonicalFilePath();
        if (root.isEmpty() || !real.startsWith(root + u'/')) {
            return {};
        }
    }
    return file;
}

} // namespace hv
