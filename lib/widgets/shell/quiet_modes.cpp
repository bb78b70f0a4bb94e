#include "widgets/shell/quiet_modes.h"

#include "state/store.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

QColor _labelOf(int look)
{
    switch (look) {
    case marked:
        return Palette::copper();
    case lifted:
        return Palette::mist();
    default:
        return Palette::mute();
    }
}

QColor _barOf(int look)
{
    QColor copper = Palette::copper();
    if (look != marked) {
        copper.setAlpha(0);
    }
    return copper;
}

QString _nameOf(CenterMode mode)
{
    switch (mode) {
    case CenterMode::dialog:
        return u"dialog"_s;
    case CenterMode::editor:
        return u"editor"_s;
    case CenterMode::train:
        return u"train"_s;
    }
    return {};
}

} // namespace

ModeTab::ModeTab(CenterMode mode, const QString &label, QWidget *parent)
    : Pressable(parent)
    , _mode(mode)
    , _label(label)
    , _labelFade(this)
    , _barFade(this, barFade)
{
    setObjectName(u"ModeTab."_s + _nameOf(mode));
    _labelFade.setState(_look());
    _barFade.setState(rest);
    resize(sizeHint());
}

void ModeTab::setCurrent(bool current)
{
    if (_current == current) {
        return;
    }
    _current = current;
    _barFade.setState(current ? marked : rest);
    stateChanged();
    updateGeometry();
    resize(sizeHint());
}

QFont ModeTab::labelFont() const
{
    return Type::font(Type::systemFamilies(), labelSize, _current ? 600 : 400);
}

QColor ModeTab::labelColor() const
{
    return _labelFade.blend(_labelOf);
}

QColor ModeTab::barColor() const
{
    return _barFade.blend(_barOf);
}

QSize ModeTab::sizeHint() const
{
    TextStyle style;
    style.font = labelFont();
    return {static_cast<int>(std::ceil(style.advance(_label))), tabHeight};
}

int ModeTab::_look() const
{
    if (_current) {
        return marked;
    }
    return hover() ? lifted : rest;
}

void ModeTab::stateChanged()
{
    _labelFade.setState(_look());
    update();
}

void ModeTab::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    TextStyle style;
    style.font = labelFont();
    style.color = labelColor();
    style.size = labelSize;
    style.lineHeight = 1.0;
    style.drawLine(painter, QRectF(rect()), _label, Qt::AlignLeft);
    painter.fillRect(QRectF(0, height() - barHeight, width(), barHeight), barColor());
}

QuietModes::QuietModes(Store &store, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"QuietModes"_s);
    const std::pair<CenterMode, QString> modes[] = {
        {CenterMode::dialog, u"Диалог"_s},
        {CenterMode::editor, u"Редактор"_s},
        {CenterMode::train, u"Обучение"_s},
    };
    for (const auto &[mode, label] : modes) {
        auto *tab = new ModeTab(mode, label, this);
        Store *target = &store;
        switch (mode) {
        case CenterMode::dialog:
            tab->setOnTap([target] { target->showDialog(); });
            break;
        case CenterMode::editor:
            tab->setOnTap([target] { target->showEditor(); });
            break;
        case CenterMode::train:
            tab->setOnTap([target] { target->showTrain(); });
            break;
        }
        _tabs.append(tab);
    }
    _place();
}

void QuietModes::setCurrent(std::optional<CenterMode> mode)
{
    for (ModeTab *tab : std::as_const(_tabs)) {
        tab->setCurrent(mode == tab->mode());
    }
    _place();
}

ModeTab *QuietModes::tab(CenterMode mode) const
{
    for (ModeTab *tab : _tabs) {
        if (tab->mode() == mode) {
            return tab;
        }
    }
    return nullptr;
}

QSize QuietModes::sizeHint() const
{
    int width = 0;
    for (const ModeTab *tab : _tabs) {
        width += tab->sizeHint().width() + tabGap;
    }
    return {width, ModeTab::tabHeight};
}

void QuietModes::_place()
{
    int x = 0;
    for (ModeTab *tab : std::as_const(_tabs)) {
        const QSize size = tab->sizeHint();
        tab->setGeometry(x, 0, size.width(), size.height());
        x += size.width() + tabGap;
    }
    updateGeometry();
    resize(sizeHint());
}

} // namespace hv
