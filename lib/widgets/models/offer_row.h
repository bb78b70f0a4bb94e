#pragma once

#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"

#include <QRectF>
#include <QString>

#include <functional>

namespace hv {

class TextLink;

// What one row of the models pane shows, read from the model library on every refresh.
struct OfferRowLook
{
    QString name;
    QString blurb; // trimmed
    bool selected = false;
    bool installed = false;
    bool busy = false;
    bool removing = false;
    bool recommended = false;
    double progress = 0;
    qint64 bytesDone = 0;
    QString error;

    friend bool operator==(const OfferRowLook &, const OfferRowLook &) = default;
};

// One installed model in the models pane: the selection dot, the name and blurb, the state line
// (download progress with «Отмена», «Удаление с диска…», the error, or «Удалить с диска» under
// the pointer) and the check or star. A tap selects it unless it is busy or being removed.
class OfferRow final : public Pressable
{
    Q_OBJECT
public:
    static constexpr int dotColumn = 12;
    static constexpr int markColumn = 18;
    static constexpr int columnGap = 8;
    static constexpr int sideInset = 10;
    static constexpr int topInset = 9;
    static constexpr int bottomInset = 9;
    static constexpr double nameSize = 14;
    static constexpr double blurbSize = 12;
    static constexpr double blurbLineHeight = 1.35;
    static constexpr int blurbGap = 3;
    static constexpr int blurbLines = 2;
    // An error is read whole: it wraps onto up to this many lines.
    static constexpr int errorLines = 4;
    static constexpr int barGap = 8;
    static constexpr double barHeight = 2;
    static constexpr int barLineGap = 6;
    static constexpr double stateSize = 12;
    static constexpr int stateGap = 6;
    static constexpr double radius = 8;
    static constexpr double dotSize = 12;
    static constexpr double dotBorder = 1.4;
    static constexpr double markSize = 12;

    // Where things lie at a width, for a look.
    struct Geometry
    {
        QRectF name;
        QRectF blurb;
        int blurbLines = 0;
        QRectF bar;       // empty unless busy
        QRectF stateLine; // empty when no state line shows; an error's lines all stand in it
        int errorLines = 0;
        int height = 0;
    };
    // `hover` matters for the delete link only.
    [[nodiscard]] static Geometry layout(const OfferRowLook &look, int width, bool hover);

    // Decimal units: "1,5 ГБ" from a thousand million bytes, else whole "734 МБ".
    [[nodiscard]] static QString sizeText(qint64 bytes);
    // The busy line's left text.
    [[nodiscard]] static QString progressText(double progress, qint64 bytesDone);

    OfferRow(std::function<void()> onSelect,
             std::function<void()> onCancel,
             std::function<void()> onDelete,
             QWidget *parent = nullptr);

    void setLook(const OfferRowLook &look);
    [[nodiscard]] const OfferRowLook &look() const { return _look; }
    // The link of the state line, shown for a busy row («Отмена») or an installed one under the
    // pointer («Удалить с диска»).
    [[nodiscard]] TextLink &cancelLink() const { return *_cancel; }
    [[nodiscard]] TextLink &deleteLink() const { return *_delete; }
    // The background's colour now.
    [[nodiscard]] QColor background() const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum Look { none, hovered, selectedLook, pressed };
    [[nodiscard]] int _backgroundState() const;
    void _placeLinks();

    OfferRowLook _look;
    TextLink *_cancel;
    TextLink *_delete;
    StateFade _fade;
};

} // namespace hv
