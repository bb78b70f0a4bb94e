#pragma once

#include "widgets/models/hub_catalog.h"
#include "widgets/store_view.h"

#include <QPointer>
#include <QStringList>

#include <map>

class QScrollArea;
class QVBoxLayout;

namespace hv {

class HubCatalogDialog;
class OfferRow;
class PaneLabel;
class Pressable;
class WrappedText;

// The open models column: the title row ("Модели", or "Сервер" in remote mode) with its fold
// button, in remote mode a caption about the server, the installed models (a tap selects one),
// and the catalogue link at the bottom, which opens the model catalogue over the window.
class ModelsPane final : public StoreView
{
    Q_OBJECT
public:
    static constexpr int textInset = 16;
    static constexpr int listInset = 8;
    static constexpr int rowGap = 2;
    static constexpr int linkHeight = 44;
    static constexpr double linkTextSize = 13;
    static constexpr double linkGlyphSize = 12;

    explicit ModelsPane(Store &store, QWidget *parent = nullptr);

    [[nodiscard]] PaneLabel &label() const { return *_label; }
    [[nodiscard]] WrappedText &remoteCaption() const { return *_remote; }
    [[nodiscard]] WrappedText &emptyCaption() const { return *_empty; }
    [[nodiscard]] Pressable &catalogLink() const { return *_catalogLink; }
    // The rows by offer id, in list order.
    [[nodiscard]] QList<OfferRow *> rows() const;
    [[nodiscard]] OfferRow *row(const QString &offerId) const;
    // The catalogue this pane opened, while it is open.
    [[nodiscard]] HubCatalogDialog *catalog() const { return _catalog; }
    void openCatalog();

    [[nodiscard]] static QString emptyText();

protected:
    void refresh() override;

private:
    class CatalogLink;

    PaneLabel *_label;
    WrappedText *_remote;
    QScrollArea *_scroll;
    QVBoxLayout *_list;
    WrappedText *_empty;
    Pressable *_catalogLink;
    std::map<QString, QPointer<OfferRow>> _rows;
    QStringList _order;
    QPointer<HubCatalogDialog> _catalog;
};

} // namespace hv
