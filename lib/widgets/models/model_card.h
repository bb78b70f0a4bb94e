#pragma once

#include "base/model_offer.h"
#include "library/hf_license.h"
#include "library/hub_hit.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"
#include "workbench/animation_clock.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace hv {

class ModelLibrary;
class TextLink;

// What a catalogue card shows of its model: what follows from the offer or the hit alone.
struct CardFace
{
    QString title;
    QString subtitle;
    QString description;
    QString ramLabel;
    QString diskLabel;
    QString engineLabel;
    HubLicense license;
    bool recommended = false;

    [[nodiscard]] static CardFace fromHit(const HubHit &hit);
    [[nodiscard]] static CardFace fromOffer(const ModelOffer &offer);

    friend bool operator==(const CardFace &, const CardFace &) = default;
};

// What a card shows of the library's state of its model, read on every refresh.
struct CardState
{
    bool busy = false;
    bool installed = false;
    double progress = 0;
    QString error;

    // `installed` is the offer's install test.
    [[nodiscard]] static CardState of(const QString &offerId,
                                      bool installed,
                                      const ModelLibrary &library);

    friend bool operator==(const CardState &, const CardState &) = default;
};

// One card of the catalogue's grid: the whole card is pressable (an installed model is
// selected, a free one downloaded, a busy one ignores the tap), with «Отмена» while busy and
// «оплатить» for a licence with a page. It is updated in place: a new state repaints it, a face
// is made again only when its model's record changed.
class ModelCard final : public Pressable
{
    Q_OBJECT
public:
    static constexpr int cardHeight = 248;
    static constexpr int maxWidth = 340;
    static constexpr int inset = 14;
    static constexpr double radius = 12;
    static constexpr int titleLines = 2;
    static constexpr int descriptionLines = 3;
    static constexpr int lineGap = 4;
    static constexpr double barHeight = 3;
    static constexpr int actionHeight = 30;

    enum class Action { select, download, cancel };

    // The text under a busy card's bar: the rounded percentage, or "Загрузка…" at 0.
    [[nodiscard]] static QString progressText(double progress);

    // `act` gets the card's actions; the licence link opens its page itself.
    ModelCard(std::function<void(Action)> act, QWidget *parent = nullptr);

    // Makes the face from the record only when it differs from the last one.
    void setOffer(const ModelOffer &offer);
    void setHit(const HubHit &hit);
    void setState(const CardState &state);

    [[nodiscard]] const CardFace &face() const { return _face; }
    // The id under which the library keeps this card's model: the offer's, or the hub install's.
    [[nodiscard]] const QString &offerId() const { return _offerId; }
    [[nodiscard]] const CardState &state() const { return _state; }
    [[nodiscard]] TextLink &cancelLink() const { return *_cancel; }
    [[nodiscard]] TextLink &licenseLink() const { return *_pay; }
    // The action button's rectangle (painted, a tap there is the card's tap).
    [[nodiscard]] QRectF buttonRect() const;
    // How often the face was made: a progress update must not make it again.
    [[nodiscard]] int faceBuilds() const { return _faceBuilds; }

    [[nodiscard]] QSize sizeHint() const override { return {maxWidth, cardHeight}; }

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _setFace(CardFace face);
    void _tap();
    void _placeLinks();
    [[nodiscard]] QRectF _actionRow() const;
    [[nodiscard]] QRectF _licenseLine() const;
    void _paintActionRow(QPainter &painter) const;

    std::function<void(Action)> _act;
    std::optional<HubHit> _hit;
    std::optional<ModelOffer> _offer;
    CardFace _face;
    QString _offerId;
    CardState _state;
    TextLink *_cancel;
    TextLink *_pay;
    StateFade _fade;
    Animation _running; // the bar of a download without a figure yet
    int _faceBuilds = 0;
};

} // namespace hv
