#pragma once

#include "widgets/store_view.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace hv {

class ChoiceCard;
class ElidedLabel;
class GlyphView;
class Pressable;
class RemoteFields;
class TextLink;
class ThemeCard;
class WrappedText;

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

    [[nodiscard]] RemoteFields *remoteFields() const;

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
    // The recent projects' rows by path, and the paths in the order shown.
    QHash<QString, QPointer<Pressable>> _recentByPath;
    QStringList _shownRecents;
    std::optional<QString> _shownRoot;
};

} // namespace hv
