#pragma once

#include "platform/browser_launch.h"
#include "widgets/controls/pressable.h"
#include "workbench/animation_clock.h"

#include <QList>
#include <QString>
#include <QWidget>

class QPainter;

namespace hv {

class Store;

// Draws the emblem of a browser ("chrome", "yandex", "edge", "firefox") into `box`; any other
// id draws nothing.
void paintBrowserLogo(QPainter &painter, const QRectF &box, const QString &id);

// One browser's emblem in the bar: 22 px, grown to 1.08 while the pointer is over it, dimmed
// to 38 % while the browser is not installed; both change over 80 ms. A click acts whether or
// not the browser is there (the store then says it is missing).
class BrowserMark final : public Pressable
{
    Q_OBJECT
public:
    static constexpr int side = 22;
    static constexpr double hoverScale = 1.08;
    static constexpr double missingOpacity = 0.38;

    explicit BrowserMark(BrowserKind kind, QWidget *parent = nullptr);

    void setInstalled(bool installed);
    [[nodiscard]] bool installed() const { return _installed; }
    [[nodiscard]] const BrowserKind &kind() const { return _kind; }
    // "Google Chrome", or "Google Chrome не установлен".
    [[nodiscard]] static QString tipFor(const BrowserKind &kind, bool installed);

    [[nodiscard]] QSize sizeHint() const override { return {side, side}; }

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    BrowserKind _kind;
    bool _installed = false;
    Animation _scale;
    Animation _opacity;
};

// The bar of browser emblems floated over an HTML file's editor: one mark per known browser,
// in the table's order, 8 px apart, in a box 10 px in from the sides and 6 px from top and
// bottom on panelLift with a lineStrong border. A click saves the page and opens it
// (Store::previewHtml). Which browsers are installed is looked up on PATH when the bar is built
// and again whenever the application becomes active (the user may have installed one meanwhile),
// never on a refresh: a streaming reply refreshes the pane many times a second.
class BrowserBar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sideInset = 10;
    static constexpr int verticalInset = 6;
    static constexpr int spacing = 8;
    static constexpr double radius = 8;

    explicit BrowserBar(Store &store, QWidget *parent = nullptr);

    // The project-relative path of the page; the installed flags stay as last looked up.
    void setPath(const QString &path);
    // Looks on PATH for each browser's executables and dims the missing ones.
    void lookUpBrowsers();
    [[nodiscard]] const QString &path() const { return _path; }
    [[nodiscard]] const QList<BrowserMark *> &marks() const { return _marks; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Store &_store;
    QString _path;
    QList<BrowserMark *> _marks;
};

} // namespace hv
