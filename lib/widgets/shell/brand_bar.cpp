/*
 * Lays a single row of controls and keeps their state equal to the store's. Taps go straight to
 * the store or to the given help callback; the bar changes nothing itself and waits for sync to be
 * called. sync sets visibility, texts and glyphs first and places the row afterwards, since both
 * decide how much room each control takes. The row grows from both ends: the mark, the wordmark
 * and the modes from the left, the chips and the editor's controls from the right.
 */
#include "widgets/shell/brand_bar.h"

#include "project/workspace.h"
#include "state/store.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/halvetor_mark.h"
#include "widgets/controls/icon_chip.h"
#include "widgets/shell/quiet_modes.h"
#include "workbench/type.h"

#include <QResizeEvent>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr double chipGlyph = 16;

// Handed to the label as a function, so the colour comes from the palette at each call and is not
// frozen when the bar is built.
TextStyle _dirtyStyle()
{
    return Type::meta().withColor(Palette::copper());
}

// The size a control asks for, within its own limits (a fixed-size widget gives no hint).
QSize _extent(const QWidget &widget)
{
    // The maximum is applied last and wins. For a widget fixed at 80 by 28 an invalid hint of -1
    // by -1 is raised to 80 by 28 by the minimum, and the maximum leaves it there.
    return widget.sizeHint().expandedTo(widget.minimumSize()).boundedTo(widget.maximumSize());
}

} // namespace

BrandBar::BrandBar(Store &store, std::function<void()> showHelp, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _mark(new HalvetorMark(markSide, false, this))
    , _word(new HalvetorWordmark(this))
    , _modes(new QuietModes(store, this))
    , _dirty(new ElidedLabel({}, &_dirtyStyle, this))
    , _save(new FillButton(u"Сохранить"_s, this))
    , _settings(new IconChip(gearGlyph(chipGlyph), this))
    , _help(new IconChip(questionGlyph(), this))
    , _theme(new IconChip(sunGlyph(Tint::of(Tint::Role::mist)), this))
{
    setObjectName(u"BrandBar"_s);
    setFixedHeight(barHeight);
    _dirty->setObjectName(u"DirtyCount"_s);
    _save->setObjectName(u"SaveButton"_s);
    _save->setAction([&store] { store.saveActive(); });
    _settings->setObjectName(u"SettingsChip"_s);
    _settings->setToolTip(u"Настройки"_s);
    _settings->setOnTap([&store] { store.toggleSettings(); });
    _help->setObjectName(u"HelpChip"_s);
    _help->setToolTip(u"Справка"_s);
    _help->setOnTap(std::move(showHelp));
    _theme->setObjectName(u"ThemeChip"_s);
    _theme->setOnTap([&store] { store.toggleTheme(); });
    // Sets the first state, the theme chip's tooltip and the positions; the run button is still
    // absent and is skipped.
    sync();
}

// Takes ownership of the button and deletes the previous one at once, so it must not be called
// from the old button's own handler. Null just removes the button.
void BrandBar::setRunButton(QWidget *button)
{
    // Without this test, passing the same button again would delete it and then use it.
    if (_run == button) {
        return;
    }
    delete _run.data();
    _run = button;
    if (button) {
        button->setParent(this);
    }
    // The new parent leaves the button hidden; syncing shows it if the editor is in front and a
    // project is open, and makes room for it.
    sync();
}

void BrandBar::sync()
{
    const bool settingsOpen = _store.settingsOpen();
    // Open settings cover the editor although the centre mode still says editor, so the editor's
    // controls have to go then too.
    const bool editing = _store.center() == CenterMode::editor && !settingsOpen;
    // While the settings are open no mode is marked as current.
    _modes->setCurrent(settingsOpen ? std::nullopt : std::optional<CenterMode>(_store.center()));

    if (_run) {
        _run->setVisible(editing && _store.workspace().root().has_value());
    }
    const bool dirty = editing && _store.showDirty();
    _dirty->setVisible(dirty);
    if (dirty) {
        // Three unsaved files read "3 не сохранено". A hidden label keeps its old text, which is
        // replaced before it shows again.
        _dirty->setText(QString::number(_store.dirtyCount()) + u" не сохранено"_s);
    }
    // The button stays in its place throughout editing and is only disabled when there is nothing
    // to save, so the row does not jump.
    _save->setVisible(editing);
    _save->setButtonEnabled(_store.canSave());

    _settings->setSelected(settingsOpen);
    _settings->setGlyph(
        gearGlyph(chipGlyph, Tint::of(settingsOpen ? Tint::Role::ivory : Tint::Role::mist)));
    const bool light = _store.isLight();
    // The glyph and the tooltip name the theme a tap leads to, not the present one: the moon shows
    // while the theme is light.
    _theme->setGlyph(light ? moonGlyph(Tint::of(Tint::Role::mist))
                           : sunGlyph(Tint::of(Tint::Role::mist)));
    _theme->setToolTip(light ? u"Тёмная тема"_s : u"Светлая тема"_s);
    _place();
}

void BrandBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _place();
}

void BrandBar::_place()
{
    // Integer division rounds down, so a control 27 px shorter than the bar gets 13 px above it
    // and 14 below.
    const auto middle = [](int height) { return (barHeight - height) / 2; };
    int x = leftInset;
    _mark->setGeometry(x, middle(markSide), markSide, markSide);
    x += markSide + markGap;
    const QSize word = _word->sizeHint();
    _word->setGeometry(x, middle(word.height()), word.width(), word.height());
    x += word.width() + wordGap;
    _modes->move(x, 0);

    int right = width() - rightInset;
    // Goes inward from the right edge, so the theme chip is outermost and the settings chip is
    // nearest the middle.
    for (IconChip *chip : {_theme, _help, _settings}) {
        right -= IconChip::side;
        chip->move(right, middle(IconChip::side));
    }
    // Tests visibility relative to the bar, which also holds before the window is shown. A hidden
    // control takes neither its width nor its gap, and the next one moves up to the right.
    if (_save->isVisibleTo(this)) {
        right -= saveGap;
        const QSize save = _extent(*_save);
        right -= save.width();
        _save->setGeometry(right, middle(save.height()), save.width(), save.height());
    }
    if (_dirty->isVisibleTo(this)) {
        right -= dirtyGap;
        const QSize count = _extent(*_dirty);
        right -= count.width();
        _dirty->setGeometry(right, middle(count.height()), count.width(), count.height());
    }
    // Placed last and therefore leftmost of the right-hand group; the count and the save button
    // keep their positions whether or not it shows.
    if (_run && _run->isVisibleTo(this)) {
        right -= runGap;
        const QSize run = _extent(*_run);
        right -= run.width();
        _run->setGeometry(right, middle(run.height()), run.width(), run.height());
    }
}

} // namespace hv
