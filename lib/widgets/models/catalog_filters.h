#pragma once

#include "base/model_offer.h"
#include "library/hf_license.h"
#include "library/hub_hit.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace hv {

struct HubHit;
struct ModelOffer;

// The engine filter of the catalogue, in the order of its chips.
enum class EngineTab { all, kovrin, gguf, mlx, vedorud };
// The licence filter, in the order of its chips.
enum class LicenseTab { all, free, paid };

// What the catalogue selects its cards from: the two tabs, the search and the library as it is
// now. The answers are asked only of the offers and hits that the tabs and the search admit.
struct CatalogListing
{
    EngineTab engine = EngineTab::all;
    LicenseTab license = LicenseTab::all;
    // Trimmed.
    QString query{};
    QList<ModelOffer> offers{};
    // Whether an offer is installed; false while it downloads.
    std::function<bool(const ModelOffer &)> offerInstalled{};
    QList<HubHit> hits{};
    // Whether the weights of a hit are installed.
    std::function<bool(const HubHit &)> hitInstalled{};
    bool loading = false;
    bool loadingMore = false;
    // The listing's failure.
    std::optional<QString> failure{};
};

// One card to show: an offer or a hit of the listing it was selected from, by its key
// ("offer:" + offer id or "hit:" + hit key), with its install answer.
struct CatalogEntry
{
    QString key;
    const ModelOffer *offer = nullptr;
    const HubHit *hit = nullptr;
    bool installed = false;
};

// The catalogue's cards in grid order, or the centred message instead of them.
struct CatalogSelection
{
    QList<CatalogEntry> entries;
    QString message;
    // The message is the listing's failure.
    bool danger = false;
    // "Ещё модели…" shows under the cards.
    bool more = false;
};

// The catalogue's tests of what a filter admits.
struct CatalogFilter final
{
    CatalogFilter() = delete;

    [[nodiscard]] static QString chip(EngineTab tab);
    [[nodiscard]] static QString chip(LicenseTab tab);
    [[nodiscard]] static QString caption(EngineTab tab);
    [[nodiscard]] static QString searchHint(EngineTab tab);
    // Whether the tab shows hub hits, the listing's message and pages further.
    [[nodiscard]] static bool showsHub(EngineTab tab);

    [[nodiscard]] static bool offerOnEngine(EngineTab tab, const ModelOffer &offer);
    [[nodiscard]] static bool hitOnEngine(EngineTab tab, const HubHit &hit);
    // `query` trimmed; empty admits every offer.
    [[nodiscard]] static bool matchesQuery(const ModelOffer &offer, const QString &query);
    // The verdict the licence filter judges an offer by.
    [[nodiscard]] static HubLicense offerLicense(const ModelOffer &offer);
    [[nodiscard]] static bool licenseOk(LicenseTab tab, const HubLicense &verdict);

    static constexpr QStringView offerPrefix = u"offer:";
    static constexpr QStringView hitPrefix = u"hit:";

    // The offers the tabs and the search admit that are installed or can be downloaded, the
    // recommended first and then by name, then on a tab that shows the hub the hits the tabs
    // admit; each key once. A message stands instead of the cards while the first page loads or
    // failed with no offer to show, or when nothing is admitted. The entries point into
    // `listing`.
    [[nodiscard]] static CatalogSelection select(const CatalogListing &listing);
};

// The two filter rows: "Движок" with its chips at the left, "Лицензия" with its chips at the
// right edge; chips wrap onto further lines when the width is short. A tap on a chip that is not
// selected reports it; the selected one does nothing.
class CatalogFilters final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int labelGap = 6;
    static constexpr int chipHeight = 26;
    static constexpr int chipGap = 6;
    static constexpr int chipInset = 11;
    static constexpr int groupGap = 24;
    static constexpr double chipTextSize = 12;

    struct Chips
    {
        QRectF label;
        QList<QRectF> chips;
    };
    struct Layout
    {
        Chips engine;
        Chips license;
        int height = 0;
    };
    // Where the labels and chips lie at `width`.
    [[nodiscard]] static Layout layout(int width);

    CatalogFilters(std::function<void(EngineTab)> onEngine,
                   std::function<void(LicenseTab)> onLicense,
                   QWidget *parent = nullptr);

    void setTabs(EngineTab engine, LicenseTab license);
    [[nodiscard]] EngineTab engineTab() const { return _engine; }
    [[nodiscard]] LicenseTab licenseTab() const { return _license; }
    // A chip's rectangle in this widget.
    [[nodiscard]] QRectF chipRect(EngineTab tab) const;
    [[nodiscard]] QRectF chipRect(LicenseTab tab) const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return layout(width).height; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // -1 none; 0..4 engine chips; 10..12 licence chips.
    [[nodiscard]] int _chipAt(const QPointF &point) const;

    std::function<void(EngineTab)> _onEngine;
    std::function<void(LicenseTab)> _onLicense;
    EngineTab _engine = EngineTab::all;
    LicenseTab _license = LicenseTab::all;
    int _hovered = -1;
};

} // namespace hv
