#pragma once

#include "widgets/files/web_surface.h"

class QWebChannel;
class QWebEnginePage;
class QWebEngineView;

namespace hv {

// The web engine's implementation of a surface: a view on the shared local profile with a web
// channel for the objects the page talks to.
class WebViewSurface final : public WebSurface
{
public:
    explicit WebViewSurface(QWidget *parent);
    ~WebViewSurface() override;

    void expose(const QString &name, QObject *object) override;
    void load(const Page &page, LoadFinished finished) override;
    void setRendererEnded(RendererEnded ended) override;
    void setPageBackground(const QColor &colour) override;
    void focusPage() override;

private:
    QWebEngineView *_view = nullptr;
    QWebEnginePage *_page = nullptr;
    QWebChannel *_channel = nullptr;
    LoadFinished _finished;
    RendererEnded _ended;
};

} // namespace hv
