/*
 * Decides which model cards the catalogue shows, and lays out, paints and hit-tests the two groups
 * of filter chips. Selection filters, deduplicates and sorts the offers first, appends the hub
 * hits after them, and may end in a message instead of cards. The widget keeps only the two tabs,
 * the hovered chip and its callbacks; painting, hover, clicks and size hints all recompute their
 * geometry from the width through one layout function. A click only calls back, and the selected
 * chip changes when setTabs is called.
 */
#include "widgets/models/catalog_filters.h"

#include "base/model_offer.h"
#include "core/text.h"
#include "library/hub_hit.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Painting and clicks read these arrays by chip position, while chipRect uses the enum's value as
// the position, so both arrays must keep the declaration order of their enums.
constexpr std::array engineTabs{EngineTab::all,
                                EngineTab::kovrin,
                                EngineTab::gguf,
                                EngineTab::mlx,
                                EngineTab::vedorud};
constexpr std::array licenseTabs{LicenseTab::all, LicenseTab::free, LicenseTab::paid};
// Puts both groups into one int: 11 is the licence chip at position 1, "free". It must not be
// smaller than the number of engine chips, or the two ranges would overlap.
constexpr int licenseBase = 10;
constexpr double selectedFill = 0.14;

TextStyle _chipStyle()
{
    return Type::caption().withSize(CatalogFilters::chipTextSize).withWeight(500);
}

TextStyle _filterLabelStyle()
{
    return Type::meta();
}

// The text's advance is rounded up to a whole pixel and gets the inset on both sides: 40.3 becomes
// 41 + 2 * 11 = 63.
double _chipWidth(const QString &text)
{
    return std::ceil(_chipStyle().advance(text)) + 2 * CatalogFilters::chipInset;
}

// Chips laid from `left` to `right` under a label, wrapping; the right group is laid from its
// right edge when `fromRight`.
CatalogFilters::Chips _group(const QString &label,
                             const QStringList &texts,
                             double left,
                             double right,
                             bool fromRight,
                             double &bottom)
{
    CatalogFilters::Chips chips;
    const double labelBox = std::ceil(_filterLabelStyle().lineBox());
    // A right edge left of the left one counts as no width, which puts each chip on a line of its
    // own.
    const double width = std::max(0.0, right - left);
    const double labelWidth = std::ceil(_filterLabelStyle().advance(label)) + 1;
    chips.label = fromRight ? QRectF(right - labelWidth, 0, labelWidth, labelBox)
                            : QRectF(left, 0, labelWidth, labelBox);
    double y = labelBox + CatalogFilters::labelGap;
    // Lines of chip widths, then placed.
    QList<QList<double>> lines{{}};
    // Width taken on the current line so far, gaps between its chips included.
    double used = 0;
    for (const QString &text : texts) {
        const double chip = _chipWidth(text);
        // The first chip of a line is accepted whatever its width, so a chip wider than the group
        // never leaves an empty line before it. Later chips count the gap too: in a width of 100,
        // chips of 60 and 40 need 60 + 6 + 40 = 106, and the second wraps.
        const double needed = lines.last().isEmpty() ? chip : used + CatalogFilters::chipGap + chip;
        if (!lines.last().isEmpty() && needed > width) {
            lines.append(QList<double>());
            used = chip;
        } else {
            used = needed;
        }
        lines.last().append(chip);
    }
    // Placing waits until the lines are complete, because a line laid from the right needs its
    // total width to know where it starts.
    for (const QList<double> &line : std::as_const(lines)) {
        double total = 0;
        for (const double chip : line) {
            total += chip;
        }
        total += CatalogFilters::chipGap * double(std::max<qsizetype>(0, line.size() - 1));
        // With `right` at 480 and chips of 50 and 60, the total is 116 and the line starts at 364.
        // The chips still run left to right in the order of the texts.
        double x = fromRight ? right - total : left;
        for (const double chip : line) {
            chips.chips.append(QRectF(x, y, chip, CatalogFilters::chipHeight));
            x += chip + CatalogFilters::chipGap;
        }
        y += CatalogFilters::chipHeight + CatalogFilters::chipGap;
    }
    // The gap added below the last line is taken back. Keeping the larger value lets both groups,
    // laid out one after the other, report the height of the taller one.
    bottom = std::max(bottom, y - CatalogFilters::chipGap);
    return chips;
}

QStringList _engineChips()
{
    QStringList texts;
    for (const EngineTab tab : engineTabs) {
        texts.append(CatalogFilter::chip(tab));
    }
    return texts;
}

QStringList _licenseChips()
{
    QStringList texts;
    for (const LicenseTab tab : licenseTabs) {
        texts.append(CatalogFilter::chip(tab));
    }
    return texts;
}

// The same sum that _group compares with its width. Chip widths are whole numbers, so a group
// given exactly this width stays on one line.
double _naturalWidth(const QStringList &texts)
{
    double total = 0;
    for (const QString &text : texts) {
        total += _chipWidth(text);
    }
    return total + CatalogFilters::chipGap * double(std::max<qsizetype>(0, texts.size() - 1));
}

} // namespace

QString CatalogFilter::chip(EngineTab tab)
{
    switch (tab) {
    case EngineTab::all:
        return u"Все"_s;
    case EngineTab::kovrin:
        return u"Kovrin"_s;
    case EngineTab::gguf:
        return u"GGUF"_s;
    case EngineTab::mlx:
        return u"MLX"_s;
    case EngineTab::vedorud:
        return u"Vedorud"_s;
    }
    // Reached only by a value outside the enum. Leaving out a default case lets a compiler warn
    // when a new tab is not handled here.
    return {};
}

QString CatalogFilter::chip(LicenseTab tab)
{
    switch (tab) {
    case LicenseTab::all:
        return u"Все"_s;
    case LicenseTab::free:
        return u"Бесплатные"_s;
    case LicenseTab::paid:
        return u"Платные"_s;
    }
    return {};
}

QString CatalogFilter::caption(EngineTab tab)
{
    switch (tab) {
    case EngineTab::all:
        return u"Движок и лицензия — отдельные фильтры. Hugging Face в GGUF и MLX. Скачанная сразу "
               u"видна справа."_s;
    case EngineTab::kovrin:
        return u"Qwen 3.8 Flash Next 125B, движок Kovrin. NVIDIA или AMD от 12 ГБ VRAM, Windows "
               u"или Linux. На Mac не стартует. Веса только по «Скачать»."_s;
    case EngineTab::gguf:
        return u"llama.cpp. Обычные GGUF, в том числе зрение. Поиск — Hugging Face. Скачанная "
               u"сразу видна справа."_s;
    case EngineTab::mlx:
        return u"Apple Silicon, текстовые веса Hugging Face. На Windows Metal нет. Скачанная сразу "
               u"видна справа."_s;
    case EngineTab::vedorud:
        return u"Большие MoE: ядро в RAM, эксперты с SSD. Без GPU. Текст. Скачанная сразу видна "
               u"справа."_s;
    }
    return {};
}

QString CatalogFilter::searchHint(EngineTab tab)
{
    switch (tab) {
    case EngineTab::all:
        return u"Поиск на Hugging Face"_s;
    case EngineTab::kovrin:
        return u"Поиск в Kovrin"_s;
    case EngineTab::gguf:
        return u"Поиск GGUF на Hugging Face"_s;
    case EngineTab::mlx:
        return u"Поиск MLX на Hugging Face"_s;
    case EngineTab::vedorud:
        return u"Поиск в Vedorud"_s;
    }
    return {};
}

// Both select and the dialog's loading of further pages ask this, so a tab answering false lists
// offers only and never requests another page.
bool CatalogFilter::showsHub(EngineTab tab)
{
    return tab == EngineTab::all || tab == EngineTab::gguf || tab == EngineTab::mlx;
}

// The GGUF tab stands for the llama engine. An offer of an engine without a tab here would appear
// under the "all" tab alone.
bool CatalogFilter::offerOnEngine(EngineTab tab, const ModelOffer &offer)
{
    const EngineKind engine = offer.engine();
    switch (tab) {
    case EngineTab::all:
        return true;
    case EngineTab::kovrin:
        return engine == EngineKind::kovrin;
    case EngineTab::gguf:
        return engine == EngineKind::llama;
    case EngineTab::mlx:
        return engine == EngineKind::mlx;
    case EngineTab::vedorud:
        return engine == EngineKind::vedorud;
    }
    return false;
}

// Whatever is not labelled MLX, in any letter case, counts as GGUF, so those two tabs share out
// all hits and no hit belongs to both.
bool CatalogFilter::hitOnEngine(EngineTab tab, const HubHit &hit)
{
    switch (tab) {
    case EngineTab::all:
        return true;
    case EngineTab::mlx:
        return hit.formatLabel().toUpper() == u"MLX"_s;
    case EngineTab::gguf:
        return hit.formatLabel().toUpper() != u"MLX"_s;
    case EngineTab::kovrin:
    case EngineTab::vedorud:
        return false;
    }
    return false;
}

bool CatalogFilter::matchesQuery(const ModelOffer &offer, const QString &query)
{
    if (query.isEmpty()) {
        return true;
    }
    // The fields are joined and searched as one text, so the query must occur as one unbroken run.
    // It may cross from one field into the next: name "Foo" with short name "Bar" matches "foo
    // bar" but not "bar foo".
    const QString text = offer.name + u' ' + offer.shortName + u' ' + offer.blurb + u' '
                         + offer.quant + u' ' + offer.id;
    return text.toLower().contains(query.toLower());
}

// A missing or blank label counts as free, as does "бесплатно" in any letter case; any other label
// is judged together with the repository id, which is empty when the offer has none.
HubLicense CatalogFilter::offerLicense(const ModelOffer &offer)
{
    const QString label = trimmed(offer.licenseLabel.value_or(QString()));
    if (label.isEmpty() || label.toLower() == u"бесплатно"_s) {
        return HubLicense::freeVerdict();
    }
    return HubLicense::of(label, offer.repoId.value_or(QString()));
}

bool CatalogFilter::licenseOk(LicenseTab tab, const HubLicense &verdict)
{
    switch (tab) {
    case LicenseTab::all:
        return true;
    case LicenseTab::free:
        return verdict.free;
    case LicenseTab::paid:
        return !verdict.free;
    }
    return false;
}

// Offers are completed and sorted before the first hit is added, so the sort can rely on each
// entry having an offer, and hits keep the order of the listing.
CatalogSelection CatalogFilter::select(const CatalogListing &listing)
{
    const bool hub = showsHub(listing.engine);
    CatalogSelection selection;
    QList<CatalogEntry> &entries = selection.entries;
    QSet<QString> keys;
    for (const ModelOffer &offer : listing.offers) {
        if (!offerOnEngine(listing.engine, offer) || !matchesQuery(offer, listing.query)) {
            continue;
        }
        // The "all" tab skips the verdict, so a licence is judged only when it can change the
        // answer.
        if (listing.license != LicenseTab::all && !licenseOk(listing.license, offerLicense(offer))) {
            continue;
        }
        // `offerInstalled` must be set once an offer gets this far, since calling an empty
        // std::function throws. The same holds for `hitInstalled` below.
        const bool installed = listing.offerInstalled(offer);
        // An offer needs a non-blank address or repository to be downloadable; without either it
        // is listed only while installed.
        const bool source = !trimmed(offer.remoteURL.value_or(QString())).isEmpty()
                            || !trimmed(offer.repoId.value_or(QString())).isEmpty();
        if (!installed && !source) {
            continue;
        }
        // The prefix keeps an offer and a hit with the same id apart in the shared key set, and
        // later tells the dialog which of the two a card stands for.
        const QString key = offerPrefix.toString() + offer.id;
        if (keys.contains(key)) {
            continue;
        }
        keys.insert(key);
        // The loop variable refers to the element inside `listing`, so the stored address stays
        // good only while the listing lives and its lists are not changed.
        entries.append({key, &offer, nullptr, installed});
    }
    {
        // Names are lowered once per entry instead of in each comparison; the index leads back to
        // the entry.
        QList<std::pair<QString, qsizetype>> sortKeys;
        sortKeys.reserve(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            sortKeys.append({entries[i].offer->name.toLower(), i});
        }
        // A recommended "Zeta" comes before a plain "Alpha". Within each half lower-cased names
        // are compared by character code, not by locale, and equal names keep the listing's order.
        std::stable_sort(sortKeys.begin(), sortKeys.end(), [&entries](const auto &a, const auto &b) {
            const bool ra = entries[a.second].offer->recommended;
            const bool rb = entries[b.second].offer->recommended;
            if (ra != rb) {
                return ra;
            }
            return a.first < b.first;
        });
        QList<CatalogEntry> sorted;
        sorted.reserve(entries.size());
        for (const auto &[name, index] : sortKeys) {
            sorted.append(entries[index]);
        }
        entries = std::move(sorted);
    }
    // Counted before the hits join, so that the test below can tell offers from hits.
    const qsizetype offerCount = entries.size();
    if (hub) {
        // The query is not applied to hits here; only the engine and licence tabs narrow them.
        for (const HubHit &hit : listing.hits) {
            if (!hitOnEngine(listing.engine, hit)) {
                continue;
            }
            if (listing.license != LicenseTab::all
                && !licenseOk(listing.license, HubLicense::of(hit.license, hit.id, hit.gated))) {
                continue;
            }
            const QString key = hitPrefix.toString() + hit.key();
            if (keys.contains(key)) {
                continue;
            }
            keys.insert(key);
            entries.append({key, nullptr, &hit, listing.hitInstalled(hit)});
        }
    }

    // Looks at the hits as listed, not at those admitted. If three hits have arrived and the
    // licence tab rejects them all, the result is the "no models" message, not the loading one.
    const bool nothingYet = listing.hits.isEmpty() && offerCount == 0;
    // Loading is tested before failure, so a retry shows progress while an earlier failure is
    // still set. Tabs without the hub ignore both states.
    if (hub && listing.loading && nothingYet) {
        selection.message = u"Читаю Hugging Face…"_s;
    } else if (hub && listing.failure && nothingYet) {
        selection.message = *listing.failure;
        selection.danger = true;
    } else if (entries.isEmpty()) {
        selection.message = listing.query.isEmpty() ? u"Нет моделей под эти фильтры."_s
                                                    : u"Ничего не нашлось."_s;
    }
    if (!selection.message.isEmpty()) {
        entries.clear();
    }
    selection.more = hub && listing.loadingMore && selection.message.isEmpty();
    return selection;
}

// Licences get the width they need, up to all of it, and the engines wrap in what is left after
// the gap. At a width of 480 with 250 of licence chips, the engines have 0 to 206 and the licences
// 230 to 480.
CatalogFilters::Layout CatalogFilters::layout(int width)
{
    Layout made;
    const QStringList engines = _engineChips();
    const QStringList licences = _licenseChips();
    const double full = std::max(0, width);
    const double rightWidth = std::min(full, _naturalWidth(licences));
    const double split = std::max(0.0, full - rightWidth - groupGap);
    double bottom = 0;
    made.engine = _group(u"Движок"_s, engines, 0, split, false, bottom);
    made.license = _group(u"Лицензия"_s, licences, full - rightWidth, full, true, bottom);
    made.height = int(std::ceil(bottom));
    return made;
}

CatalogFilters::CatalogFilters(std::function<void(EngineTab)> onEngine,
                               std::function<void(LicenseTab)> onLicense,
                               QWidget *parent)
    : QWidget(parent)
    , _onEngine(std::move(onEngine))
    , _onLicense(std::move(onLicense))
{
    setObjectName(u"CatalogFilters"_s);
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    // The height is fixed but depends on the width: layouts read it from heightForWidth, which
    // grows as chips wrap.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Calls neither callback, so it can be used from within one to confirm a tap without starting a
// loop.
void CatalogFilters::setTabs(EngineTab engine, LicenseTab license)
{
    if (engine == _engine && license == _license) {
        return;
    }
    _engine = engine;
    _license = license;
    update();
}

QRectF CatalogFilters::chipRect(EngineTab tab) const
{
    // The enum's value serves as the chip's position; value() gives an empty rectangle when there
    // is none.
    return layout(width()).engine.chips.value(int(tab));
}

QRectF CatalogFilters::chipRect(LicenseTab tab) const
{
    return layout(width()).license.chips.value(int(tab));
}

QSize CatalogFilters::sizeHint() const
{
    // A width of 0 is replaced by 480, so the hint does not report the tall column of fully
    // wrapped chips.
    return {480, heightForWidth(width() > 0 ? width() : 480)};
}

int CatalogFilters::_chipAt(const QPointF &point) const
{
    const Layout made = layout(width());
    for (qsizetype i = 0; i < made.engine.chips.size(); ++i) {
        if (made.engine.chips[i].contains(point)) {
            return int(i);
        }
    }
    for (qsizetype i = 0; i < made.license.chips.size(); ++i) {
        if (made.license.chips[i].contains(point)) {
            return licenseBase + int(i);
        }
    }
    // Labels, gaps and the space beside the chips all end here.
    return -1;
}

void CatalogFilters::mouseMoveEvent(QMouseEvent *event)
{
    const int chip = _chipAt(event->position());
    if (chip != _hovered) {
        _hovered = chip;
        // The hand shows only over a chip that a tap would change. The licence offset is removed
        // before comparing with the enum.
        const bool live = chip >= 0
                          && (chip < licenseBase ? chip != int(_engine)
                                                 : chip - licenseBase != int(_license));
        setCursor(live ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void CatalogFilters::leaveEvent(QEvent *event)
{
    // No move event reports the pointer leaving, so the hover is cleared here or the last chip
    // would stay lit.
    _hovered = -1;
    unsetCursor();
    update();
    QWidget::leaveEvent(event);
}

void CatalogFilters::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const int chip = _chipAt(event->position());
    if (chip >= 0 && chip < licenseBase) {
        const EngineTab tab = engineTabs[std::size_t(chip)];
        // The new tab is not stored here: the callback's receiver decides, and the chip changes
        // only through setTabs.
        if (tab != _engine && _onEngine) {
            _onEngine(tab);
        }
    } else if (chip >= licenseBase) {
        const LicenseTab tab = licenseTabs[std::size_t(chip - licenseBase)];
        if (tab != _license && _onLicense) {
            _onLicense(tab);
        }
    }
    // Accepting a left release even between chips keeps it from passing on to the parent widget.
    event->accept();
}

void CatalogFilters::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Layout made = layout(width());
    const TextStyle label = _filterLabelStyle();
    label.drawLine(painter, made.engine.label, u"Движок"_s, Qt::AlignLeft);
    label.drawLine(painter, made.license.label, u"Лицензия"_s, Qt::AlignLeft);
    const TextStyle style = _chipStyle();
    const auto drawChip = [&](const QRectF &box, const QString &text, bool selected, bool hover) {
        QPainterPath shape;
        // Half a pixel inwards, the one-pixel outline falls on whole pixels and stays inside the
        // chip's box instead of being blurred or cut at the widget's edge.
        const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
        shape.addRoundedRect(inner, box.height() / 2, box.height() / 2);
        QColor ink = hover ? Palette::ivory() : Palette::mist();
        // Selection is applied after hover and replaces the ink, so a selected chip looks the same
        // with or without the pointer.
        if (selected) {
            QColor fill = Palette::copper();
            fill.setAlphaF(float(selectedFill));
            painter.fillPath(shape, fill);
            painter.setPen(QPen(Palette::copper(), 1));
            ink = Palette::copper();
        } else {
            painter.setPen(QPen(Palette::line(), 1));
        }
        painter.drawPath(shape);
        style.withColor(ink).drawLine(painter, box, text, Qt::AlignHCenter);
    };
    for (qsizetype i = 0; i < made.engine.chips.size(); ++i) {
        const EngineTab tab = engineTabs[std::size_t(i)];
        drawChip(made.engine.chips[i],
                 CatalogFilter::chip(tab),
                 tab == _engine,
                 _hovered == int(i) && tab != _engine);
    }
    for (qsizetype i = 0; i < made.license.chips.size(); ++i) {
        const LicenseTab tab = licenseTabs[std::size_t(i)];
        drawChip(made.license.chips[i],
                 CatalogFilter::chip(tab),
                 tab == _license,
                 _hovered == licenseBase + int(i) && tab != _license);
    }
}

} // namespace hv
