#pragma once

#include <QObject>

class QDBusVariant;

#include <optional>

namespace hv {

// Whether the desktop asks applications to reduce motion. The environment variable
// HALVETOR_REDUCE_MOTION ("1" reduce, "0" full motion) decides when set; otherwise the desktop's
// animation setting is read through the settings portal of the session bus, without waiting,
// and followed while it changes. Without a portal the answer is full motion.
class DesktopMotion final : public QObject
{
    Q_OBJECT
public:
    explicit DesktopMotion(QObject *parent = nullptr);

    [[nodiscard]] bool reduced() const { return _reduced; }

    // The environment's answer, when it gives one.
    [[nodiscard]] static std::optional<bool> fromEnvironment();

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    // The session bus delivers its signals to a named slot only: the one string-named
    // connection of the project.
    void _portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void _set(bool reduced);

    bool _reduced = false;
};

} // namespace hv
