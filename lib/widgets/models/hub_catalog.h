#pragma once

#include "widgets/models/catalog_filters.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>

class QLineEdit;
class QScrollArea;

namespace hv {

class ElidedLabel;
class HubCatalogDialog;
class ModelCard;
class ModelLibrary;
class Store;
class TextLink;
class WrappedText;

// Opens the model catalogue over the window of `context`: asks the store for the first
// listing page when the library has none, then shows the dialog. `onImport` is the «Свой файл»
// link.
struct HubCatalog final
{
    HubCatalog() = delete;

    static HubCatalogDialog *open(QWidget *context, Store &store, std::function<void()> onImport);
};

// The cards' grid: as many columns as fit with cards at most 340 px wide, 12 px apart, every
// card 248 px high, and under them, while a next page loads, "Ещё модели…".
class CatalogGrid final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int gap = 12;
    static constexpr int moreHeight = 36;

    [[nodiscard]] static int columnsFor(int width);
    [[nodiscard]] static QRect cardRect(int index, int width);
    [[nodiscard]] static int heightFor(int cards, int width, bool more);

    explicit CatalogGrid(QWidget *parent = nullptr);

    // Places the cards in this order and sizes the grid.
    void place(const QList<ModelCard *> &cards, bool more);
    [[nodiscard]] bool showsMore() const { return _more; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _layout();

    QList<QPointer<ModelCard>> _cards;
    bool _more = false;
};

// The catalogue: the library's offers and the hub's hits as cards, filtered by engine and by
// licence, searchable, paged at the end of the grid. It keeps nothing of the library's: every
// notification refreshes the cards in place. It closes by «Закрыть», a click on the backdrop,
// Esc, or a card's select action.
class HubCatalogDialog final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 1080;
    static constexpr int maxHeight = 720;
    static constexpr int margin = 24;
    static constexpr QMargins padding{22, 18, 22, 18};
    static constexpr int rowGap = 12;
    static constexpr double radius = 14;
    static constexpr double backdropOpacity = 0.62;
    static constexpr int pageAhead = 240; // px from the end of the grid that loads a next page

    // Reads the store's library and gives its orders through the store's actions.
    HubCatalogDialog(QWidget *over, Store &store, std::function<void()> onImport);

    [[nodiscard]] EngineTab engineTab() const { return _engine; }
    [[nodiscard]] LicenseTab licenseTab() const { return _license; }
    void setEngineTab(EngineTab tab);
    void setLicenseTab(LicenseTab tab);

    // The panel, in this widget's coordinates.
    [[nodiscard]] QRect panel() const;
    [[nodiscard]] CatalogFilters &filters() const { return *_filters; }
    [[nodiscard]] QLineEdit &search() const { return *_search; }
    [[nodiscard]] TextLink &importLink() const { return *_import; }
    [[nodiscard]] TextLink &closeLink() const { return *_close; }
    [[nodiscard]] QScrollArea &scroll() const { return *_scroll; }
    [[nodiscard]] CatalogGrid &grid() const { return *_grid; }
    // The centred text shown instead of the grid; empty while the grid shows.
    [[nodiscard]] QString message() const;
    [[nodiscard]] QString caption() const;
    // The cards in grid order, and one by key: "offer:" + offer id or "hit:" + hit key.
    [[nodiscard]] QList<ModelCard *> cards() const;
    [[nodiscard]] ModelCard *card(const QString &key) const;
    [[nodiscard]] const QStringList &cardKeys() const { return _order; }

    // Runs a pending refresh now.
    void refreshNow();
    void close();

Q_SIGNALS:
    void closed();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _refresh();
    void _place();
    void _onScroll();
    void _jumpTop();
    void _act(const QString &key, int action);

    Store &_store;
    const ModelLibrary &_library;
    std::function<void()> _onImport;
    EngineTab _engine = EngineTab::all;
    LicenseTab _license = LicenseTab::all;
    QWidget *_panel;
    TextLink *_import;
    TextLink *_close;
    WrappedText *_caption;
    CatalogFilters *_filters;
    QLineEdit *_search;
    QScrollArea *_scroll;
    CatalogGrid *_grid;
    WrappedText *_message;
    QWidget *_messageBox = nullptr;
    std::map<QString, QPointer<ModelCard>> _cards;
    QStringList _order;
    QTimer _pending;
    bool _closed = false;
    bool _danger = false; // the message is the listing's failure
};

} // namespace hv
