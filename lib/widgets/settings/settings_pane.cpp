#include "widgets/settings/settings_pane.h"

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "core/detached.h"
#include "core/paths.h"
#include "library/model_library.h"
#include "project/workspace.h"
#include "state/store.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/field_shell.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/glyph.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/icon_chip.h"
#include "widgets/controls/stage_frame.h"
#include "widgets/controls/stage_head.h"
#include "widgets/controls/text_link.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/settings/uninstall_dialog.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {

namespace {

// Links keep this much space around their 12 px text.
constexpr int settingsLinkInset = 8;

TextStyle _linkStyle()
{
    return Type::caption().withSize(12);
}

constexpr std::chrono::milliseconds cardFade{120};
constexpr int recentHeight = 28;
constexpr int recentInset = 8;
constexpr int recentGlyphGap = 8;
constexpr double recentRadius = 6;
constexpr int projectTextGap = 4;
constexpr int glyphGap = 10;
constexpr int buttonsGap = 12;

enum CardLook { plain, hovered, chosen, pressedDown };

TextStyle _noteStyle()
{
    return Type::caption().withLineHeight(SettingsPane::lineHeight);
}

TextStyle _cardTitle()
{
    return Type::caption().withSize(13.5).withWeight(600).withColor(Palette::ivory());
}

TextStyle _cardSubtitle()
{
    return Type::caption().withLineHeight(1.2);
}

TextStyle _fieldLabel()
{
    return Type::caption().withLineHeight(1.2);
}

WrappedText *_note(const QString &text)
{
    return new WrappedText(text, &_noteStyle);
}

// The fill of a card in a look; none is transparent.
QColor _cardFill(int look)
{
    switch (look) {
    case pressedDown:
        return Palette::press();
    case chosen:
        return Palette::panelLift();
    case hovered:
        return Palette::hover();
    default:
        return Qt::transparent;
    }
}

// A card of the page that holds other widgets: panelLift, a line border, corners of 12.
class HolderCard final : public QWidget
{
public:
    explicit HolderCard(QWidget *parent = nullptr)
        : QWidget(parent)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                             SettingsPane::cardRadius,
                             SettingsPane::cardRadius);
        painter.fillPath(shape, Palette::panelLift());
        painter.setPen(QPen(Palette::line(), 1));
        painter.drawPath(shape);
    }
};

} // namespace

// ---- ChoiceCard ----

ChoiceCard::ChoiceCard(const QString &title, const QString &subtitle, QWidget *parent)
    : Pressable(parent)
    , _title(title)
    , _subtitle(subtitle)
    , _fade(this, cardFade)
{
    _fade.setState(plain);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChoiceCard::setSelected(bool selected)
{
    if (selected == _selected) {
        return;
    }
    _selected = selected;
    stateChanged();
}

QSize ChoiceCard::sizeHint() const
{
    const double height = 2 * inset + _cardTitle().lineBox() + subtitleGap
                          + _cardSubtitle().lineBox();
    return {200, static_cast<int>(std::ceil(height))};
}

QSize ChoiceCard::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

void ChoiceCard::stateChanged()
{
    _fade.setState(down() ? pressedDown : _selected ? chosen : hover() ? hovered : plain);
    update();
}

void ChoiceCard::paintCard(QPainter &painter) const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, _fade.blend(&_cardFill));
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(shape);
}

void ChoiceCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCard(painter);

    const TextStyle title = _cardTitle();
    const TextStyle subtitle = _cardSubtitle();
    const double textTop = inset;
    const QRectF dotBox(inset + ring / 2,
                        textTop + (title.lineBox() - dot) / 2 + ring / 2,
                        dot - ring,
                        dot - ring);
    painter.setPen(QPen(_selected ? Palette::copper() : Palette::mute(), ring));
    painter.setBrush(_selected ? QBrush(Palette::copper()) : QBrush(Qt::NoBrush));
    painter.drawEllipse(dotBox);

    const double left = inset + dot + dotGap;
    const double width = this->width() - left - inset;
    title.drawLine(painter, QRectF(left, textTop, width, title.lineBox()), _title, Qt::AlignLeft);
    subtitle
        .drawLine(painter,
                  QRectF(left, textTop + title.lineBox() + subtitleGap, width, subtitle.lineBox()),
                  _subtitle,
                  Qt::AlignLeft);
}

// ---- ThemeCard ----

ThemeCard::ThemeCard(const QString &title,
                     const QString &subtitle,
                     std::array<QRgb, 3> swatches,
                     QWidget *parent)
    : ChoiceCard(title, subtitle, parent)
    , _swatches(swatches)
{}

QSize ThemeCard::sizeHint() const
{
    const TextStyle title = Type::caption().withSize(13).withWeight(500);
    const double height = 2 * inset + previewHeight + titleGap + title.lineBox() + subtitleGap
                          + _cardSubtitle().lineBox();
    return {200, static_cast<int>(std::ceil(height))};
}

QSize ThemeCard::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

void ThemeCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCard(painter);

    const QRectF preview(inset + 0.5, inset + 0.5, width() - 2 * inset - 1, previewHeight - 1);
    QPainterPath previewShape;
    previewShape.addRoundedRect(preview, previewRadius, previewRadius);
    painter.fillPath(previewShape, QColor::fromRgba(_swatches[0]));
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(previewShape);
    const double middle = inset + previewHeight / 2.0;
    const QRectF squareBox(inset + previewInset, middle - square / 2.0, square, square);
    painter.fillRect(squareBox, QColor::fromRgba(_swatches[1]));
    painter.fillRect(QRectF(squareBox.right() + barGap,
                            middle - bar.height() / 2.0,
                            bar.width(),
                            bar.height()),
                     QColor::fromRgba(_swatches[2]));

    const TextStyle title = Type::caption().withSize(13).withWeight(500).withColor(Palette::ivory());
    const TextStyle subtitle = _cardSubtitle();
    const double width = this->width() - 2 * inset;
    const double titleTop = inset + previewHeight + titleGap;
    title.drawLine(painter, QRectF(inset, titleTop, width, title.lineBox()), _title, Qt::AlignLeft);
    subtitle.drawLine(painter,
                      QRectF(inset,
                             titleTop + title.lineBox() + subtitleGap,
                             width,
                             subtitle.lineBox()),
                      _subtitle,
                      Qt::AlignLeft);
}

// ---- RemoteFields ----

RemoteFields::RemoteFields(Store &store, QWidget *parent)
    : StoreView(store, parent)
{
    setObjectName(u"RemoteFields"_s);
    const AppSettings &settings = store.settings();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _url = _field(column,
                  u"Адрес"_s,
                  u"RemoteFields.url"_s,
                  u"http://192.168.1.20:8080"_s,
                  settings.remoteUrl);
    column->addSpacing(fieldGap);
    _key = _field(column,
                  u"Ключ, если стоит прокси"_s,
                  u"RemoteFields.key"_s,
                  u"необязательно"_s,
                  settings.remoteApiKey);
    // Dots only, and nothing of the key leaves the field: no copy, no drag, no menu.
    _key->setEchoMode(QLineEdit::Password);
    _key->setContextMenuPolicy(Qt::NoContextMenu);
    _key->setDragEnabled(false);
    column->addSpacing(fieldGap);
    _model = _field(column,
                    u"Имя модели на сервере"_s,
                    u"RemoteFields.model"_s,
                    u"оставьте пустым для llama-server"_s,
                    settings.remoteModel);
    column->addSpacing(checkGap);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(resultGap);
    _check = new FillButton(u"Проверить связь"_s);
    _check->setObjectName(u"RemoteFields.check"_s);
    // The button keeps its own width at the row's start; the result beside it takes the rest.
    _check->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QPointer<Store> owner(&store);
    _check->setAction([owner] {
        if (owner) {
            runDetached(owner->pingRemote(), u"The connection check failed:"_s);
        }
    });
    row->addWidget(_check, 0, Qt::AlignLeft | Qt::AlignVCenter);
    _result = new ElidedLabel(QString(), [this] {
        return Type::caption().withColor(resultColor(_result->text()));
    });
    _result->setObjectName(u"RemoteFields.result"_s);
    row->addWidget(_result, 1);
    column->addLayout(row);

    connect(_url, &QLineEdit::textEdited, this, [owner](const QString &text) {
        if (owner) {
            owner->setRemoteUrl(text);
        }
    });
    connect(_key, &QLineEdit::textEdited, this, [owner](const QString &text) {
        if (owner) {
            owner->setRemoteApiKey(text);
        }
    });
    connect(_model, &QLineEdit::textEdited, this, [owner](const QString &text) {
        if (owner) {
            owner->setRemoteModel(text);
        }
    });
    _paintFields();
    scheduleRefresh();
}

QColor RemoteFields::resultColor(const QString &result)
{
    return result.toLower().contains(u"отвечает"_s) ? Palette::sage() : Palette::danger();
}

QLineEdit *RemoteFields::_field(QVBoxLayout *column,
                                const QString &label,
                                const QString &name,
                                const QString &hint,
                                const QString &text)
{
    auto *caption = new ElidedLabel(label, &_fieldLabel);
    _labels.append(caption);
    column->addWidget(caption);
    column->addSpacing(labelGap);
    auto *field = new QLineEdit(text);
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setFrame(false);
    field->setTextMargins(fieldInset);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    column->addWidget(new FieldShell(field));
    return field;
}

void RemoteFields::_paintFields()
{
    for (QLineEdit *field : {_url, _key, _model}) {
        FieldShell::plainLine(field);
        QFont font = Type::caption().withSize(13).font;
        field->setFont(font);
    }
}

void RemoteFields::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        _paintFields();
    }
    StoreView::changeEvent(event);
}

void RemoteFields::refresh()
{
    Store &store = this->store();
    _paintFields();
    _check->setLabel(store.pinging() ? u"Проверяю…"_s : u"Проверить связь"_s);
    _check->setButtonEnabled(!store.pinging());
    const QString result = store.pingResult().value_or(QString());
    _result->setText(result);
    _result->setVisible(!result.isEmpty());
    _result->update();
    for (ElidedLabel *label : std::as_const(_labels)) {
        label->update();
    }
}

// ---- SettingsPane ----

SettingsPane::SettingsPane(Store &store, QWidget *parent)
    : StoreView(store, parent)
{
    setObjectName(u"SettingsPane"_s);
    auto *content = new QWidget;
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new StageHead(u"Настройки"_s, gearGlyph(16)));
    outer->addWidget(new Hairline(false));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"SettingsPane.scroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(columnMargins);
    centre->setSpacing(0);
    auto *columnWidget = new QWidget;
    columnWidget->setMaximumWidth(columnWidth);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    centre->addStretch(0);
    centre->addWidget(columnWidget, 1, Qt::AlignTop);
    centre->addStretch(0);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    column->addWidget(_note(u"Тема, режим модели и проект запоминаются на этом компьютере."_s));
    _buildMode(column);
    _buildModels(column);
    _buildProgram(column);
    _buildLook(column);
    _buildProject(column);
    _section(column, u"О ПРИЛОЖЕНИИ"_s);
    column->addWidget(_note(u"HALVETOR пишет файлы на этом компьютере. Считать модель можно здесь "
                            u"или на вашем сервере."_s));
    column->addStretch(1);

    auto *frame = new StageFrame(content);
    auto *fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(frame);
    scheduleRefresh();
}

QStringList SettingsPane::listedRecents(const QStringList &recents)
{
    if (recents.size() < 2) {
        return {};
    }
    return recents.mid(0, maxRecents);
}

QString SettingsPane::lastSegment(const QString &path)
{
    // The root folder keeps its own name.
    const QString name = hv::lastSegment(path);
    return name.isEmpty() && path.startsWith(u'/') ? u"/"_s : name;
}

QWidget *SettingsPane::_section(QVBoxLayout *column, const QString &caption, bool first)
{
    column->addSpacing(first ? sectionGap - 6 : sectionGap);
    auto *label = new ElidedLabel(caption, &Type::overline);
    column->addWidget(label);
    column->addSpacing(captionGap);
    return label;
}

QWidget *SettingsPane::_card(QVBoxLayout *into)
{
    auto *card = new HolderCard;
    into->addWidget(card);
    return card;
}

void SettingsPane::_buildMode(QVBoxLayout *column)
{
    _section(column, u"РЕЖИМ"_s, true);
    auto *cards = new QHBoxLayout;
    cards->setSpacing(cardGap);
    _local = new ChoiceCard(u"Локально"_s, u"на этом компьютере"_s);
    _local->setObjectName(u"ChoiceCard.local"_s);
    _server = new ChoiceCard(u"Сервер"_s, u"llama-server по сети"_s);
    _server->setObjectName(u"ChoiceCard.remote"_s);
    QPointer<Store> owner(&store());
    _local->setOnTap([owner] {
        if (owner) {
            owner->setInferenceRemote(false);
        }
    });
    _server->setOnTap([owner] {
        if (owner) {
            owner->setInferenceRemote(true);
        }
    });
    cards->addWidget(_local, 1);
    cards->addWidget(_server, 1);
    column->addLayout(cards);
    column->addSpacing(cardGap);

    _remoteNote = _note(u"Веса Qwen, Llama и Coder обычно бесплатные. Покупается или арендуется "
                        u"машина в РФ (Selectel, Timeweb, Yandex Cloud), на неё ставится "
                        u"llama-server — тот же протокол, что у HALVETOR локально. Платные "
                        u"GigaChat и YandexGPT сюда не подходят: у них другой API."_s);
    column->addWidget(_remoteNote);
    _remoteSlot = new QVBoxLayout;
    _remoteSlot->setContentsMargins(0, cardGap, 0, 0);
    column->addLayout(_remoteSlot);
    _localModel = new ElidedLabel(QString(), &Type::row);
    _localModel->setObjectName(u"SettingsPane.localModel"_s);
    column->addWidget(_localModel);
}

void SettingsPane::_buildModels(QVBoxLayout *column)
{
    _section(column, u"МОДЕЛИ"_s);
    column->addWidget(
        _note(u"Сюда HALVETOR качает веса. Уже скачанные файлы остаются в прежней папке."_s));
    column->addSpacing(captionGap);
    QWidget *card = _card(column);
    auto *inside = new QVBoxLayout(card);
    inside->setContentsMargins(cardInset, cardInset, cardInset, cardInset - 6);
    inside->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->setSpacing(glyphGap);
    _modelsGlyph = new GlyphView(folderGlyph(16, true, Tint::of(Tint::Role::copper)));
    head->addWidget(_modelsGlyph);
    _modelsTitle = new ElidedLabel(QString(), &Type::title);
    _modelsTitle->setObjectName(u"SettingsPane.modelsTitle"_s);
    head->addWidget(_modelsTitle, 1);
    inside->addLayout(head);
    _modelsPath = new QLabel;
    _modelsPath->setObjectName(u"SettingsPane.modelsPath"_s);
    _modelsPath->setWordWrap(true);
    _modelsPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _modelsPath->setTextFormat(Qt::PlainText);
    inside->addWidget(_modelsPath);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(4);
    auto *change = new FillButton(u"Изменить"_s);
    change->setObjectName(u"SettingsPane.modelsChange"_s);
    QPointer<Store> owner(&store());
    change->setAction([owner] {
        if (owner) {
            runDetached(owner->pickModelsFolder(), u"Choosing the models folder failed:"_s);
        }
    });
    actions->addWidget(change);
    actions->addSpacing(buttonsGap - 4);
    auto *reveal = new TextLink(u"Показать в папке"_s, &_linkStyle, Tint::of(Tint::Role::mist));
    reveal->setInset(settingsLinkInset);
    reveal->setObjectName(u"SettingsPane.modelsReveal"_s);
    reveal->setOnTap([owner] {
        if (owner) {
            owner->revealModelsFolder();
        }
    });
    actions->addWidget(reveal);
    _modelsDefault = new TextLink(u"По умолчанию"_s, &_linkStyle, Tint::of(Tint::Role::mist));
    _modelsDefault->setInset(settingsLinkInset);
    _modelsDefault->setObjectName(u"SettingsPane.modelsDefault"_s);
    _modelsDefault->setOnTap([owner] {
        if (owner) {
            runDetached(owner->resetModelsFolder(), u"Resetting the models folder failed:"_s);
        }
    });
    actions->addWidget(_modelsDefault);
    actions->addStretch(1);
    inside->addLayout(actions);
}

void SettingsPane::_buildProgram(QVBoxLayout *column)
{
    _section(column, u"ПРОГРАММА"_s);
    column->addWidget(_note(u"При удалении можно оставить данные или стереть настройки, диалоги и "
                            u"все модели, включая архитектора."_s));
    column->addSpacing(captionGap);
    auto *row = new QHBoxLayout;
    auto *remove = new FillButton(u"Удалить HALVETOR…"_s);
    remove->setObjectName(u"SettingsPane.uninstall"_s);
    QPointer<Store> owner(&store());
    remove->setAction([this, owner] {
        if (owner) {
            uninstallApp(this, *owner);
        }
    });
    row->addWidget(remove);
    row->addStretch(1);
    column->addLayout(row);
}

void SettingsPane::_buildLook(QVBoxLayout *column)
{
    _section(column, u"ВНЕШНИЙ ВИД"_s);
    auto *cards = new QHBoxLayout;
    cards->setSpacing(cardGap);
    _dark = new ThemeCard(u"Тёмная"_s, u"Чернила и медь"_s, {0xFF0B0D12, 0xFF14171E, 0xFFC9A56A});
    _dark->setObjectName(u"ThemeCard.dark"_s);
    _light = new ThemeCard(u"Светлая"_s, u"Бумага и медь"_s, {0xFFF5F2EA, 0xFFFFFCF6, 0xFF9A7044});
    _light->setObjectName(u"ThemeCard.light"_s);
    QPointer<Store> owner(&store());
    _dark->setOnTap([owner] {
        if (owner) {
            owner->setLightTheme(false);
        }
    });
    _light->setOnTap([owner] {
        if (owner) {
            owner->setLightTheme(true);
        }
    });
    cards->addWidget(_dark, 1);
    cards->addWidget(_light, 1);
    column->addLayout(cards);
}

void SettingsPane::_buildProject(QVBoxLayout *column)
{
    _section(column, u"ПРОЕКТ"_s);
    QWidget *card = _card(column);
    auto *inside = new QVBoxLayout(card);
    inside->setContentsMargins(cardInset, cardInset, cardInset, cardInset);
    inside->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setSpacing(glyphGap);
    _projectGlyph = new GlyphView(folderGlyph(16, true, Tint::of(Tint::Role::copper)));
    head->addWidget(_projectGlyph, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(projectTextGap);
    _projectTitle = new ElidedLabel(QString(), &Type::title);
    _projectTitle->setObjectName(u"SettingsPane.projectTitle"_s);
    texts->addWidget(_projectTitle);
    _projectPath = new WrappedText(QString(), [] { return Type::caption().withLineHeight(1.4); });
    _projectPath->setObjectName(u"SettingsPane.projectPath"_s);
    _projectPath->setMaxLines(2);
    texts->addWidget(_projectPath);
    head->addLayout(texts, 1);
    auto *pick = new IconChip(folderPlusGlyph());
    pick->setObjectName(u"SettingsPane.pickProject"_s);
    pick->setToolTip(u"Открыть папку"_s);
    QPointer<Store> owner(&store());
    pick->setOnTap([owner] {
        if (owner) {
            runDetached(owner->pickProject(), u"Opening a project failed:"_s);
        }
    });
    head->addWidget(pick, 0, Qt::AlignTop);
    inside->addLayout(head);

    _recents = new QWidget;
    _recents->setObjectName(u"SettingsPane.recents"_s);
    auto *recentColumn = new QVBoxLayout(_recents);
    recentColumn->setContentsMargins(0, recentsGap, 0, 0);
    recentColumn->setSpacing(0);
    recentColumn->addWidget(new ElidedLabel(u"Недавние"_s, &Type::caption));
    recentColumn->addSpacing(6);
    _recentRows = new QVBoxLayout;
    _recentRows->setSpacing(recentGap);
    recentColumn->addLayout(_recentRows);
    inside->addWidget(_recents);
}

void SettingsPane::_refreshRecents()
{
    const Workspace &workspace = store().workspace();
    const QStringList listed = listedRecents(workspace.recents());
    _recents->setVisible(!listed.isEmpty());
    if (listed == _shownRecents && workspace.root() == _shownRoot) {
        for (Pressable *row : std::as_const(_recentButtons)) {
            row->update();
        }
        return;
    }
    _shownRecents = listed;
    _shownRoot = workspace.root();
    while (_recentButtons.size() > listed.size()) {
        delete _recentButtons.takeLast();
    }
    QPointer<Store> owner(&store());
    while (_recentButtons.size() < listed.size()) {
        auto *row = new Pressable;
        row->setFixedHeight(recentHeight);
        _recentRows->addWidget(row);
        _recentButtons.append(row);
    }
    for (qsizetype i = 0; i < listed.size(); ++i) {
        Pressable *row = _recentButtons[i];
        const QString path = listed[i];
        const bool current = workspace.root() && *workspace.root() == path;
        row->setObjectName(u"SettingsPane.recent."_s + QString::number(i));
        row->setToolTip(path);
        row->setOnTap([owner, path] {
            if (owner) {
                runDetached(owner->openProject(path), u"Opening a recent project failed:"_s);
            }
        });
        const QString name = lastSegment(path);
        row->setPainter([name,
                         current](QPainter &painter, const QRectF &box, bool hover, bool down) {
            QPainterPath shape;
            shape.addRoundedRect(box, recentRadius, recentRadius);
            if (down) {
                painter.fillPath(shape, Palette::press());
            } else if (hover) {
                painter.fillPath(shape, Palette::hover());
            }
            const double glyphSide = 13;
            const QRectF glyphBox(box.left() + recentInset,
                                  box.center().y() - glyphSide / 2,
                                  glyphSide,
                                  glyphSide);
            folderGlyph(glyphSide,
                        false,
                        current ? Tint::of(Tint::Role::copper) : Tint::of(Tint::Role::mute))
                .draw(painter, glyphBox, Palette::mute());
            const double left = glyphBox.right() + recentGlyphGap;
            Type::row()
                .withColor(current ? Palette::ivory() : Palette::mist())
                .drawLine(painter,
                          QRectF(left, box.top(), box.right() - left - recentInset, box.height()),
                          name,
                          Qt::AlignLeft);
        });
        row->update();
    }
}

void SettingsPane::refresh()
{
    Store &store = this->store();
    const AppSettings &settings = store.settings();
    const bool remote = settings.inferenceMode == u"remote"_s;
    _local->setSelected(!remote);
    _server->setSelected(remote);
    _remoteNote->setVisible(remote);
    if (remote && !_remote) {
        _remote = new RemoteFields(store);
        _remoteSlot->addWidget(_remote);
    } else if (!remote && _remote) {
        delete _remote;
    }
    _localModel->setVisible(!remote);
    if (!remote) {
        const std::optional<ModelOffer> selected = store.library().selected();
        _localModel->setText(selected ? selected->fullName()
                                      : u"Не выбрана. Скачайте модель справа."_s);
    }

    const bool custom = AppPaths::usesCustomModels();
    _modelsTitle->setText(custom ? u"Своя папка"_s : u"Папка по умолчанию"_s);
    _modelsPath->setText(store.modelsFolderPath());
    _modelsPath->setStyleSheet(
        u"QLabel { color: %1; selection-background-color: %2; selection-color: %3; }"_s
            .arg(Palette::mute().name(QColor::HexArgb),
                 Palette::selection().name(QColor::HexArgb),
                 Palette::ivory().name(QColor::HexArgb)));
    _modelsPath->setFont(Type::caption().font);
    _modelsDefault->setVisible(custom);

    const bool light = settings.theme == u"light"_s;
    _dark->setSelected(!light);
    _light->setSelected(light);

    const std::optional<QString> &root = store.workspace().root();
    _projectGlyph->setGlyph(folderGlyph(16, root.has_value(), Tint::of(Tint::Role::copper)));
    _projectTitle->setText(root ? lastSegment(*root) : u"Папка не открыта"_s);
    _projectPath->setText(root ? *root
                               : u"Выберите каталог — HALVETOR прочитает весь репозиторий."_s);
    _refreshRecents();
    update();
    for (QWidget *child : findChildren<QWidget *>()) {
        child->update();
    }
}

} // namespace hv
