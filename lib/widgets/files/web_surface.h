#pragma once

#include <QColor>
#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>

namespace hv {

// A web page shown in the window, served from local folders only. The web engine lives in a
// library of its own that is loaded the first time a surface is made (see WebSurfaceLoader), so
// this interface is all the rest of the application knows of it. Header only: the library
// implements it without linking the application.
class WebSurface : public QWidget
{
public:
    // What a surface shows. The page's address is <scheme>://<site>/<entry>; a request for
    // /<prefix>/<rest> is served from folders[prefix], any other from folders[""]. Nothing
    // outside these folders is reachable from the page; no request leaves the machine.
    struct Page
    {
        QString site;
        QMap<QString, QString> folders;
        QString entry;
        QColor background;
    };

    // Called once the page has loaded or failed to; `error` says why it failed.
    using LoadFinished = std::function<void(bool ok, const QString &error)>;
    // Called when the process that draws the page ended under it (a crash, a kill, no memory
    // left): the surface shows nothing until a page is loaded again. `reason` is for the log.
    using RendererEnded = std::function<void(const QString &reason)>;

    explicit WebSurface(QWidget *parent)
        : QWidget(parent)
    {}
    ~WebSurface() override = default;
    WebSurface(const WebSurface &) = delete;
    WebSurface &operator=(const WebSurface &) = delete;

    // Publishes `object` to the page's web channel under `name`; before load().
    virtual void expose(const QString &name, QObject *object) = 0;
    virtual void load(const Page &page, LoadFinished finished) = 0;
    // Replaces the previous handler; an empty one hears nothing.
    virtual void setRendererEnded(RendererEnded ended) = 0;
    // The colour shown where the page paints nothing, and while it loads.
    virtual void setPageBackground(const QColor &colour) = 0;
    // Gives the page the keyboard focus.
    virtual void focusPage() = 0;
    // Whether `widget` is this surface or one of the web engine's widgets inside it.
    [[nodiscard]] bool holds(const QWidget *widget) const
    {
        return widget == this || isAncestorOf(widget);
    }
};

} // namespace hv
