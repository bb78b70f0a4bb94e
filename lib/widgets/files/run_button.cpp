/*
 * Draws the button that starts and stops the project's run, and keeps it in step with the store.
 * look() derives one of three looks from the store, and refresh() pushes it to the inner face,
 * which handles the pointer and paints. The face packs the look and the pointer state into one
 * number for its fade, and _runFillOf() unpacks that number into a colour. A tap asks the store
 * afresh instead of trusting the look last drawn.
 */
#include "widgets/files/run_button.h"

#include "core/detached.h"
#include "state/store.h"
#include "widgets/controls/chord.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

constexpr int labelWeight = 500;
constexpr double restOpacity = 0.92;
constexpr double idlePressedOpacity = 0.80;
constexpr double runningPressedOpacity = 0.85;

// A fade state: the look times three, plus its ControlLook (rest, lifted or pressed).

TextStyle _runLabelStyle(const QColor &color)
{
    TextStyle style = Type::caption().withSize(RunButton::labelSize).withWeight(labelWeight);
    style.font.setLetterSpacing(QFont::AbsoluteSpacing, RunButton::labelSpacing);
    return style.withColor(color);
}

QColor _runFillOf(int state)
{
    // State 5 is look 5 / 3 = 1 with touch 5 % 3 = 2. The packing in Face::stateChanged() must use
    // the same factor, and a touch value has to stay below 3.
    const auto look = static_cast<RunButton::Look>(state / 3);
    const int touch = state % 3;
    QColor fill;
    switch (look) {
    case RunButton::Look::disabled:
        // The pointer state is ignored here, so a disabled button does not light up under the
        // pointer.
        return Palette::panelLift();
    case RunButton::Look::idle:
        fill = Palette::sage();
        fill.setAlphaF(static_cast<float>(touch == pressed  ? idlePressedOpacity
                                          : touch == lifted ? 1.0
                                                            : restOpacity));
        return fill;
    case RunButton::Look::running:
        fill = Palette::danger();
        fill.setAlphaF(static_cast<float>(touch == pressed  ? runningPressedOpacity
                                          : touch == lifted ? 1.0
                                                            : restOpacity));
        return fill;
    }
    return fill;
}

} // namespace

// The pressable face that fills the button; it paints the look the button gives it.
class RunButton::Face final : public Pressable
{
public:
    explicit Face(QWidget *parent)
        : Pressable(parent)
        , _fade(this)
    {
        setObjectName(u"RunButtonFace"_s);
    }

    void setLook(Look look)
    {
        _look = look;
        // The look is part of the fade state, so the state must be worked out again even though
        // the pointer has not moved.
        stateChanged();
    }

protected:
    void stateChanged() override
    {
        // A press outranks hover, as both hold while the pointer is down on the button.
        const int touch = down() ? pressed : hover() ? lifted : rest;
        _fade.setState(static_cast<int>(_look) * 3 + touch);
        update();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), radius, radius);
        // Only the fill goes through the fade; ink, glyph and label follow the look at once.
        painter.fillPath(box, _fade.blend(_runFillOf));

        const bool running = _look == Look::running;
        const QColor ink = _look == Look::disabled ? Palette::mute() : Palette::onAccent();
        const Tint tint = Tint::of(_look == Look::disabled ? Tint::Role::mute
                                                           : Tint::Role::onAccent);
        const Glyph glyph = running ? stopIcon(stopSize, tint) : playGlyph(playSize, tint);
        const QString text = label(_look);
        const TextStyle style = _runLabelStyle(ink);
        const double glyphWidth = glyph.boxWidth();
        double x = inset;
        // The glyph's box is a square centred in the height: a 10 px glyph in a 30 px button
        // starts at y = 10.
        glyph.draw(painter, QRectF(x, (height() - glyphWidth) / 2.0, glyphWidth, glyphWidth), ink);
        x += glyphWidth + glyphGap;
        style.drawLine(painter, QRectF(x, 0, width() - x, height()), text, Qt::AlignLeft);
    }

private:
    Look _look = Look::disabled;
    StateFade _fade;
};

RunButton::RunButton(Store &store, QWidget *parent)
    : StoreView(store, parent)
    , _face(new Face(this))
{
    setObjectName(u"RunButton"_s);
    // The store is captured by reference, so it must outlive the button.
    _face->setOnTap([&store] {
        // Running is tested first, so a tap during a run stops it even if there is also a plan.
        // With neither a run nor a plan the tap does nothing.
        if (store.running()) {
            runDetached(store.stopRun(), u"Stopping the run failed:"_s);
        } else if (store.runPlan()) {
            store.runProject();
        }
    });
    // Sized by the bar that shows it, from its size hint: the bar shows it only in the editor,
    // and measuring its label here would load a font the dialog's first frame does not draw.
    scheduleRefresh();
}

Pressable &RunButton::face() const
{
    return *_face;
}

RunButton::Look RunButton::look() const
{
    // A run in progress counts before the plan, so it can be stopped even when there is no plan
    // any more.
    if (store().running()) {
        return Look::running;
    }
    return store().runPlan() ? Look::idle : Look::disabled;
}

QString RunButton::label(Look look)
{
    // Idle and disabled share a label, and the same glyph size, so the button keeps its width when
    // a plan appears or goes.
    return look == Look::running ? u"Стоп"_s : u"Запуск"_s;
}

QString RunButton::tooltipFor(Look look, const QString &planLabel)
{
    QString what;
    switch (look) {
    case Look::running:
        what = u"Остановить"_s;
        break;
    case Look::idle:
        what = planLabel;
        break;
    case Look::disabled:
        what = u"Нечего запускать"_s;
        break;
    }
    // The shortcut follows the text for each look, the disabled one included.
    return what + u" · "_s + Chord::of(u"R"_s);
}

QSize RunButton::sizeHint() const
{
    const Look now = look();
    const double glyph = now == Look::running ? stopSize : playSize;
    // The colour has no influence on the width; the style merely needs one.
    const double text = _runLabelStyle(Palette::ivory()).advance(label(now));
    // Rounded up so that the label is not cut: a sum of 83.2 asks for 84 px. The right inset is
    // counted only here, as the face lets its text run to the edge.
    return {static_cast<int>(std::ceil(inset + glyph + glyphGap + text + inset)), buttonHeight};
}

void RunButton::refresh()
{
    Store &state = store();
    const Look now = look();
    const std::optional<RunPlan> plan = state.runPlan();
    _face->setLook(now);
    _face->setTapEnabled(now != Look::disabled);
    // The plan's label is used only for the idle look, which implies a plan, so the empty string
    // does not reach the tooltip.
    setToolTip(tooltipFor(now, plan ? plan->label : QString()));
    // The face covers the whole button and is what the pointer rests on, so it carries the same
    // tooltip.
    _face->setToolTip(toolTip());
    // The bar that holds the button places it by its size hint.
    updateGeometry();
}

void RunButton::resizeEvent(QResizeEvent *event)
{
    StoreView::resizeEvent(event);
    // The face is in no layout, so it is fitted to the button by hand at each resize.
    _face->setGeometry(rect());
}

} // namespace hv
