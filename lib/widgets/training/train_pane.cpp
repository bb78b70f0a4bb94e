/*
 * Builds the training stage once, in the constructor, and afterwards only updates it from the
 * store's training studio. Taps go out to the store as stop or run; the handlers touch no widget
 * themselves. The resulting state comes back through refresh, which sets the run controls and the
 * outcome line and then has both columns sync themselves. Where the columns sit is a separate
 * matter: the body works that out from its own size on every resize.
 */
#include "widgets/training/train_pane.h"

#include "state/store.h"
#include "training/train_studio.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/stage_frame.h"
#include "widgets/controls/stage_head.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/training/setup_pane.h"
#include "widgets/training/studio_pane.h"
#include "widgets/training/train_body_layout.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Used both to measure the stop label and to paint it; the two must agree or the text no longer
// fits its fixed box.
constexpr double trainStopSize = 12;

} // namespace

// The body under the head: the two columns and the hairline between them, placed by width.
class TrainPane::Body final : public QWidget
{
public:
    // Takes over two columns that were created without a parent. Both hairlines are made up front,
    // one for each direction, and resizeEvent picks the one to show.
    Body(SetupPane *setup, StudioPane *studio)
        : _setup(setup)
        , _studio(studio)
        , _rule(new Hairline(false, this))
        , _columnRule(new Hairline(true, this))
    {
        setup->setParent(this);
        studio->setParent(this);
        setup->show(); // a widget given a parent later stays hidden until shown
        studio->show();
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    // Worked out from the current size instead of a stored flag, so there is nothing to keep in
    // step with resizeEvent.
    [[nodiscard]] bool sideBySide() const { return TrainBodyLayout::of(size()).sideBySide; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const TrainBodyLayout layout = TrainBodyLayout::of(size());
        _setup->setGeometry(layout.setup);
        _studio->setGeometry(layout.studio);
        // Just one rule is visible at a time, and only that one is placed. The hidden one keeps
        // old geometry, which does no harm because the resize that shows it also places it.
        _rule->setVisible(!layout.sideBySide);
        _columnRule->setVisible(layout.sideBySide);
        (layout.sideBySide ? _columnRule : _rule)->setGeometry(layout.rule);
    }

private:
    SetupPane *_setup;
    StudioPane *_studio;
    Hairline *_rule;
    Hairline *_columnRule;
};

TrainPane::TrainPane(Store &store, QWidget *parent)
    : StoreView(store, parent)
    , _head(new StageHead(u"Обучение"_s, trainGlyph(Tint::of(Tint::Role::mist))))
    , _stop(new Pressable)
    , _train(new FillButton(u"Обучить"_s))
    , _outcome(new QWidget)
    , _outcomeText(new WrappedText(QString(),
                                   [] {
                                       return Type::caption()
                                           .withSize(statusSize)
                                           .withLineHeight(statusLineHeight);
                                   }))
    , _setup(new SetupPane(store))
    , _studio(new StudioPane(store))
{
    setObjectName(u"TrainPane"_s);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *run = new QWidget;
    run->setObjectName(u"TrainRun"_s);
    auto *runRow = new QHBoxLayout(run);
    runRow->setContentsMargins(0, 0, 0, 0);
    runRow->setSpacing(runGap);
    _stop->setObjectName(u"trainStop"_s);
    const TextStyle stop = Type::caption().withSize(trainStopSize);
    // The label is painted by hand, so the width comes from its measured advance: 27.3 px is
    // rounded up to 28 and becomes 30 with the 2 px of slack.
    _stop->setFixedSize(static_cast<int>(std::ceil(stop.advance(u"Стоп"_s))) + 2,
                        FillButton::buttonHeight);
    _stop->setPainter([](QPainter &painter, const QRectF &box, bool hover, bool) {
        Type::caption()
            .withSize(trainStopSize)
            .withColor(hover ? Palette::ivory() : Palette::copper())
            .drawLine(painter, box, u"Стоп"_s, Qt::AlignLeft);
    });
    // Both actions hold the store by reference, so it must outlive these buttons.
    _stop->setOnTap([&store] { store.stop(); });
    _train->setObjectName(u"trainButton"_s);
    _train->setAction([&store] { store.training().run(); });
    runRow->addWidget(_stop);
    runRow->addWidget(_train);
    _head->setTrailing(run);
    column->addWidget(_head);

    auto *outcomeColumn = new QVBoxLayout(_outcome);
    outcomeColumn->setContentsMargins(0, 0, 0, 0);
    outcomeColumn->setSpacing(0);
    outcomeColumn->addWidget(new Hairline(false));
    auto *line = new QWidget;
    auto *lineColumn = new QVBoxLayout(line);
    lineColumn->setContentsMargins(statusInsetX, statusInsetY, statusInsetX, statusInsetY);
    _outcomeText->setObjectName(u"trainOutcome"_s);
    lineColumn->addWidget(_outcomeText);
    outcomeColumn->addWidget(line);
    column->addWidget(_outcome);

    column->addWidget(new Hairline(false));
    // Created here and not in the initializer list: _body is declared before _setup and _studio,
    // so there it would be initialized first and receive pointers not yet set.
    _body = new Body(_setup, _studio);
    column->addWidget(_body, 1);

    auto *frame = new StageFrame(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    scheduleRefresh();
}

// The download phase is recognised only by how the status text begins, so rewording that status in
// the studio changes this label too. While busy, "Скачиваю 40%" gives "Скачиваю", and no status at
// all gives "Обучение".
QString TrainPane::trainButtonLabel(bool busy, const std::optional<QString> &status)
{
    if (!busy) {
        return u"Обучить"_s;
    }
    return status && status->startsWith(u"Скачиваю"_s) ? u"Скачиваю"_s : u"Обучение"_s;
}

bool TrainPane::sideBySide() const
{
    return _body->sideBySide();
}

std::optional<QString> TrainPane::shownOutcome() const
{
    // isHidden reports an explicit hide, unlike !isVisible, which would also be true whenever the
    // pane itself is off screen.
    if (_outcome->isHidden()) {
        return std::nullopt;
    }
    return _outcomeText->text();
}

void TrainPane::refresh()
{
    const TrainStudio &studio = store().training().studio();
    const bool busy = studio.busy();
    _stop->setVisible(busy);
    _train->setLabel(trainButtonLabel(busy, studio.status()));
    // A run needs at least one example, and a second one cannot be started while the studio is
    // busy.
    _train->setButtonEnabled(!busy && !studio.examples().isEmpty());

    const std::optional<QString> &error = studio.error();
    const std::optional<QString> &status = studio.status();
    if (error || status) {
        // An error wins over a status when both are set, and the colour below follows the same
        // choice.
        _outcomeText->setText(error ? *error : *status);
        const bool failed = error.has_value();
        // The flag is captured by value, so the style callback depends neither on this call's
        // locals nor on the studio's later state.
        _outcomeText->setStyle([failed] {
            return Type::caption()
                .withSize(statusSize)
                .withLineHeight(statusLineHeight)
                .withColor(failed ? Palette::danger() : Palette::copper());
        });
        _outcome->show();
    } else {
        _outcome->hide();
    }
    _setup->sync();
    _studio->sync();
}

} // namespace hv
