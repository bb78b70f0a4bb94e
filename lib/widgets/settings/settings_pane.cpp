/*
 * Builds the whole settings page once and then only updates it from the store. The constructor
 * lays the sections into one scrolling column, in the order of the _build calls, and leaves the
 * labels that depend on state empty. Taps and button actions go to the store and change nothing on
 * the page themselves; refresh() then reads the store and sets texts, selection and visibility.
 * Two parts are created and destroyed during refreshes: the remote fields, which exist only in
 * server mode, and the rows of recent projects, which are reused by path.
 */
#include "widgets/settings/settings_pane.h"

#include "base/app_paths.h"
#include "core/detached.h"
#include "core/paths.h"
#include "library/model_library.h"
#include "project/workspace.h"
#include "state/store.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/glyph.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/icon_chip.h"
#include "widgets/controls/stage_frame.h"
#include "widgets/controls/stage_head.h"
#include "widgets/controls/text_link.h"
#include "widgets/controls/tone_follower.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/settings/choice_card.h"
#include "widgets/settings/remote_fields.h"
#include "widgets/settings/theme_card.h"
#include "widgets/settings/uninstall_dialog.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Links keep this much space around their 12 px text.
constexpr int settingsLinkInset = 8;

TextStyle _linkStyle()
{
    return Type::caption().withSize(12);
}

// Measures of a recent project's row; its painter places the glyph and the name from them, since
// the row has no child widgets.
constexpr int recentHeight = 28;
constexpr int recentInset = 8;
constexpr int recentGlyphGap = 8;
constexpr double recentRadius = 6;
constexpr int projectTextGap = 4;
constexpr int glyphGap = 10;
constexpr int buttonsGap = 12;

TextStyle _noteStyle()
{
    return Type::caption().withLineHeight(SettingsPane::lineHeight);
}

// The style is handed over as a function, not as a finished value.
WrappedText *_note(const QString &text)
{
    return new WrappedText(text, &_noteStyle);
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
        // The half-pixel inset puts the 1 px border on whole pixels: for a card 100 wide the path
        // runs from 0.5 to 99.5, so the pen covers 0 to 1 and 99 to 100. Without it the line would
        // be smeared over two pixels and cut at the widget's edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                             SettingsPane::cardRadius,
                             SettingsPane::cardRadius);
        painter.fillPath(shape, Palette::panelLift());
        painter.setPen(QPen(Palette::line(), 1));
        painter.drawPath(shape);
    }
};

} // namespace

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
    // The page follows the viewport's width, so wrapped notes break to fit and the page grows
    // downwards. With the horizontal bar off, this is what keeps the text within reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor the page paints a background, so what lies behind the scroll area
    // shows through.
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
    // The column takes the width first because only it has a stretch factor; once it reaches its
    // maximum, the two spacers share the rest. In a viewport 1000 wide, 952 remain inside the
    // margins, the column gets 720 and each side 116.
    centre->addStretch(0);
    centre->addWidget(columnWidget, 1, Qt::AlignTop);
    centre->addStretch(0);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    column->addWidget(_note(u"Тема, режим модели и проект запоминаются на этом компьютере."_s));
    // Each builder appends to the same column, so the order of these calls is the order on the
    // page. All of them must run before the first refresh, which uses the widgets they create
    // without checking for null.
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
    // mid() stops at the end of a shorter list, so three recents give three and eight give six.
    return recents.mid(0, maxRecents);
}

QString SettingsPane::lastSegment(const QString &path)
{
    // The root folder keeps its own name.
    const QString name = hv::lastSegment(path);
    // The test for a leading slash keeps an empty path from being shown as the root.
    return name.isEmpty() && path.startsWith(u'/') ? u"/"_s : name;
}

RemoteFields *SettingsPane::remoteFields() const
{
    // Null in local mode, and also before the first refresh in server mode, so callers must check
    // it.
    return _remote;
}

QWidget *SettingsPane::_section(QVBoxLayout *column, const QString &caption, bool first)
{
    // The first section sits closer to the note above it: 26 - 6 = 20 instead of 26.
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
    // The handlers capture a guarded pointer to the store, not a reference, so a tap after the
    // store's end does nothing.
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
    // This layout stays empty in local mode and reserves the place. Fields created later by
    // refresh() thus land between the note and the local model's line instead of at the end of the
    // column.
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
    // Plain text keeps a folder name with characters such as < or & from being read as markup.
    _modelsPath->setTextFormat(Qt::PlainText);
    inside->addWidget(_modelsPath);
    _modelsPath->setFont(Type::caption().font);
    ToneFollower::follow(_modelsPath, [path = _modelsPath] {
        // Starting from the label's current palette keeps the roles not set here. The highlight
        // roles matter because the path can be selected with the mouse.
        QPalette colours = path->palette();
        colours.setColor(QPalette::WindowText, Palette::mute());
        colours.setColor(QPalette::Highlight, Palette::selection());
        colours.setColor(QPalette::HighlightedText, Palette::ivory());
        path->setPalette(colours);
    });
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
    // The spacer adds to the row's own spacing of 4, so the gap after the button is 8 + 4 = 12,
    // while the two links stay 4 apart.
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
    // refresh() shows this link only while a custom folder is in use; the stretch after it keeps
    // the others at the left when it is hidden.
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
    // The pane is captured besides the store because uninstallApp() takes both. The button lives
    // inside the pane, so the raw pointer is used only from one of the pane's own children.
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
    // The three colours are, in order, the preview's background, its square and its bar. They are
    // fixed values and not Palette calls, so each card keeps showing its own theme whichever one
    // is active.
    _dark = new ThemeCard(u"Тёмная"_s, u"Чернила и медь"_s, {0xFF0B0D12, 0xFF14171E, 0xFFC9A56A});
    _dark->setObjectName(u"ThemeCard.dark"_s);
    _light = new ThemeCard(u"Светлая"_s, u"Бумага и медь"_s, {0xFFF5F2EA, 0xFFFFFCF6, 0xFF9A7044});
    _light->setObjectName(u"ThemeCard.light"_s);
    QPointer<Store> owner(&store());
    // The tap only tells the store; the selected mark moves when refresh() reads isLight().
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
    // Top alignment keeps the glyph beside the title when the path below it wraps to a second
    // line.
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

    // The caption, its gap and the rows share one widget, so a single setVisible() removes the
    // whole block together with its top margin.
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
    // The root is compared as well as the list, because each row's painter holds a fixed flag for
    // the open project. If only the root changes, the rows must still get new painters.
    if (listed == _shownRecents && workspace.root() == _shownRoot) {
        // Nothing to rebuild, but the painters take their colours from Palette when they run, so a
        // repaint is enough to pick up a new theme.
        for (const QPointer<Pressable> &row : std::as_const(_recentByPath)) {
            row->update();
        }
        return;
    }
    QHash<QString, QPointer<Pressable>> kept;
    for (const QString &path : listed) {
        // take() removes the entry from the old map, so after this loop the map holds just the
        // rows no longer listed. With A, B, C shown and D, A, B listed, A and B are reused, D is
        // created and C is left over.
        Pressable *row = _recentByPath.take(path).data();
        if (!row) {
            row = new Pressable;
            row->setFixedHeight(recentHeight);
        }
        kept.insert(path, row);
    }
    for (const QPointer<Pressable> &gone : std::as_const(_recentByPath)) {
        // Deleting a row also takes it out of the layout.
        delete gone.data();
    }
    _recentByPath = std::move(kept);
    if (listed != _shownRecents) {
        // addWidget() can only append, so every listed row is taken out first and then added in
        // the new order. For a row just created the removal has no effect.
        for (const QString &path : listed) {
            _recentRows->removeWidget(_recentByPath.value(path));
        }
        for (const QString &path : listed) {
            _recentRows->addWidget(_recentByPath.value(path));
        }
    }
    _shownRecents = listed;
    _shownRoot = workspace.root();
    QPointer<Store> owner(&store());
    // Reused rows are set up again too: the object name follows the position, which may have
    // moved, and the painter needs the new flag for the open project.
    for (qsizetype i = 0; i < listed.size(); ++i) {
        // A copy, since the tap handler outlives this loop and captures the path by value.
        const QString path = listed[i];
        Pressable *row = _recentByPath.value(path);
        const bool current = workspace.root() && *workspace.root() == path;
        row->setObjectName(u"SettingsPane.recent."_s + QString::number(i));
        row->setToolTip(path);
        row->setOnTap([owner, path] {
            if (owner) {
                runDetached(owner->openProject(path), u"Opening a recent project failed:"_s);
            }
        });
        const QString name = lastSegment(path);
        // The name and the flag are frozen here, while colours are looked up at each paint.
        row->setPainter([name,
                         current](QPainter &painter, const QRectF &box, bool hover, bool down) {
            QPainterPath shape;
            shape.addRoundedRect(box, recentRadius, recentRadius);
            // Press is tested first, so it wins when the pointer is both over the row and down.
            if (down) {
                painter.fillPath(shape, Palette::press());
            } else if (hover) {
                painter.fillPath(shape, Palette::hover());
            }
            const double glyphSide = 13;
            // The glyph is centred by height. In a box 28 high and starting at 0, its top is 14 -
            // 6.5 = 7.5; it spans 8 to 21 across, and the name starts at 29.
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
    const bool remote = store.remoteMode();
    _local->setSelected(!remote);
    _server->setSelected(remote);
    _remoteNote->setVisible(remote);
    // The fields are created on entering server mode and deleted on leaving it, so each entry
    // fills them from the current settings. While the mode stays the same they are left alone,
    // which keeps the cursor and the typed text.
    if (remote && !_remote) {
        _remote = new RemoteFields(store);
        _remoteSlot->addWidget(_remote);
    } else if (!remote && _remote) {
        // _remote is a QPointer and turns null by itself here, so the next switch to server mode
        // creates new fields.
        delete _remote;
    }
    _localModel->setVisible(!remote);
    // The library is asked only in local mode; in server mode the hidden label keeps its old text.
    if (!remote) {
        const std::optional<ModelOffer> selected = store.library().selected();
        _localModel->setText(selected ? selected->fullName()
                                      : u"Не выбрана. Скачайте модель справа."_s);
    }

    const bool custom = AppPaths::usesCustomModels();
    _modelsTitle->setText(custom ? u"Своя папка"_s : u"Папка по умолчанию"_s);
    _modelsPath->setText(store.modelsFolderPath());
    _modelsDefault->setVisible(custom);

    const bool light = store.isLight();
    _dark->setSelected(!light);
    _light->setSelected(light);

    const std::optional<QString> &root = store.workspace().root();
    _projectGlyph->setGlyph(folderGlyph(16, root.has_value(), Tint::of(Tint::Role::copper)));
    // Inside the class this is the method above, so an open root folder is titled "/".
    _projectTitle->setText(root ? lastSegment(*root) : u"Папка не открыта"_s);
    _projectPath->setText(root ? *root
                               : u"Выберите каталог — HALVETOR прочитает весь репозиторий."_s);
    _refreshRecents();
    // The pane's region takes its children with it: their painters read the store anew.
    update();
}

} // namespace hv
