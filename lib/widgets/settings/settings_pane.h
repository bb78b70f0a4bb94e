#pragma once

#include "widgets/controls/pressable.h"
#include "widgets/controls/state_fade.h"
#include "widgets/store_view.h"

#include <QHash>
#include <QPointer>
#include <QRgb>

#include <array>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace hv {

class ElidedLabel;
class FillButton;
class GlyphView;
class IconChip;
class TextLink;
class WrappedText;

// A mode card of the settings: a dot (filled copper when selected), the title and below it the
// subtitle, on a pressable card whose fill follows press, selection and hover over 120 ms. A tap
// runs its action, also when it is already selected.
class ChoiceCard : public Pressable
{
    Q_OBJECT
public:
    static constexpr int inset = 14;
    static constexpr double radius = 12;
    static constexpr double dot = 10;
    static constexpr double ring = 1.4;
    static constexpr int dotGap = 12;
    static constexpr int subtitleGap = 4;

    ChoiceCard(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    void setSelected(bool selected);
    [[nodiscard]] bool selected() const { return _selected; }
    [[nodiscard]] const QString &title() const { return _title; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;
    // The card's fill and border of the moment.
    void paintCard(QPainter &painter) const;

    QString _title;
    QString _subtitle;

private:
    bool _selected = false;
    StateFade _fade;
};

// A theme card: a 44 px preview in the theme's background with a square and a bar in two more
// of its colours, the title and the subtitle below it; the same pressable card.
class ThemeCard final : public ChoiceCard
{
    Q_OBJECT
public:
    static constexpr int inset = 12;
    static constexpr int previewHeight = 44;
    static constexpr double previewRadius = 8;
    static constexpr int previewInset = 10;
    static constexpr int square = 18;
    static constexpr int barGap = 6;
    static constexpr QSize bar{28, 8};
    static constexpr int titleGap = 10;

    ThemeCard(const QString &title,
              const QString &subtitle,
              std::array<QRgb, 3> swatches,
              QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::array<QRgb, 3> _swatches;
};

// The remote server's address, key and model, and the connection check. The three fields are
// filled from the settings when the block is made and keep their own text after that; every
// change goes to the store at once. The key is shown as dots and cannot be copied out.
class RemoteFields final : public StoreView
{
    Q_OBJECT
public:
    static constexpr int labelGap = 6;
    static constexpr int fieldGap = 12;
    static constexpr int checkGap = 14;
    static constexpr int resultGap = 12;
    static constexpr QMargins fieldInset{12, 10, 12, 10};

    explicit RemoteFields(Store &store, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit &url() const { return *_url; }
    [[nodiscard]] QLineEdit &key() const { return *_key; }
    [[nodiscard]] QLineEdit &model() const { return *_model; }
    [[nodiscard]] FillButton &check() const { return *_check; }
    [[nodiscard]] ElidedLabel &result() const { return *_result; }
    // The colour of a check's result: sage when the server answers, else danger.
    [[nodiscard]] static QColor resultColor(const QString &result);

protected:
    void refresh() override;
    void changeEvent(QEvent *event) override;

private:
    QLineEdit *_field(QVBoxLayout *column,
                      const QString &label,
                      const QString &name,
                      const QString &hint,
                      const QString &text);
    void _paintFields();

    QLineEdit *_url;
    QLineEdit *_key;
    QLineEdit *_model;
    FillButton *_check;
    ElidedLabel *_result;
    QList<ElidedLabel *> _labels;
};

// The settings page of the centre: the answering mode and the remote server, the models folder,
// the removal of the program, the theme, the open and recent projects, and a word about the
// program. Every change goes straight to the store; the page keeps no copy of the settings.
class SettingsPane final : public StoreView
{
    Q_OBJECT
public:
    static constexpr int columnWidth = 720;
    static constexpr QMargins columnMargins{24, 20, 24, 36};
    static constexpr int cardGap = 12;
    static constexpr int sectionGap = 26;
    static constexpr int captionGap = 10;
    static constexpr double lineHeight = 1.5;
    static constexpr int cardInset = 16;
    static constexpr double cardRadius = 12;
    static constexpr int recentsGap = 16;
    static constexpr int recentGap = 4;
    static constexpr int maxRecents = 6;

    explicit SettingsPane(Store &store, QWidget *parent = nullptr);

    // The recent projects the page lists: none below two, else the first six in stored order.
    [[nodiscard]] static QStringList listedRecents(const QStringList &recents);
    // The last "/"-separated segment of a path.
    [[nodiscard]] static QString lastSegment(const QString &path);

    [[nodiscard]] RemoteFields *remoteFields() const { return _remote; }

protected:
    void refresh() override;

private:
    QWidget *_section(QVBoxLayout *column, const QString &caption, bool first = false);
    QWidget *_card(QVBoxLayout *into);
    void _buildMode(QVBoxLayout *column);
    void _buildModels(QVBoxLayout *column);
    void _buildProgram(QVBoxLayout *column);
    void _buildLook(QVBoxLayout *column);
    void _buildProject(QVBoxLayout *column);
    void _refreshRecents();

    ChoiceCard *_local;
    ChoiceCard *_server;
    WrappedText *_remoteNote;
    QVBoxLayout *_remoteSlot;
    QPointer<RemoteFields> _remote;
    ElidedLabel *_localModel;
    GlyphView *_modelsGlyph;
    ElidedLabel *_modelsTitle;
    QLabel *_modelsPath;
    TextLink *_modelsDefault;
    ThemeCard *_dark;
    ThemeCard *_light;
    GlyphView *_projectGlyph;
    ElidedLabel *_projectTitle;
    WrappedText *_projectPath;
    QWidget *_recents;
    QVBoxLayout *_recentRows;
    QList<Pressable *> _recentButtons;
    QStringList _shownRecents;
    std::optional<QString> _shownRoot;
};

} // namespace hv
