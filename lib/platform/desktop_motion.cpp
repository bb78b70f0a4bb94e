/*
 * Keeps one flag that says whether motion is to be reduced. The constructor takes it from the
 * environment if that decides, and otherwise subscribes to the portal's change signal and sends
 * one asynchronous read. Both the reply and the later signals are unwrapped and inverted, since
 * the portal tells whether animations are on, and then passed to _set, which announces only a real
 * change. Until a usable answer arrives the flag stays false.
 */
#include "platform/desktop_motion.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString portalSettings = u"org.freedesktop.portal.Settings"_s;
const QString interfaceGroup = u"org.gnome.desktop.interface"_s;
const QString animationsKey = u"enable-animations"_s;

// The portal wraps the value in one or two variants, depending on its version.
QVariant _unwrap(QVariant value)
{
    // Each round peels one layer and a plain value ends the loop. The bound of three keeps the
    // work finite; whatever remains is returned as it is, so the callers still test the type.
    for (int depth = 0; depth < 3; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = qvariant_cast<QDBusVariant>(value).variant();
        } else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            // A variant that is still in its marshalled form has to be read out of the argument
            // before its content can be seen.
            QDBusVariant inner;
            qvariant_cast<QDBusArgument>(value) >> inner;
            value = inner.variant();
        } else {
            break;
        }
    }
    return value;
}

// Where the session bus would be found: its address in the environment, or the socket in the
// runtime folder that a desktop session opens. Without either there is no portal to ask, and
// opening the bus would only start its connection thread.
bool _sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With the runtime folder "/run/user/1000" the socket looked for is "/run/user/1000/bus".
    return !runtime.isEmpty() && QFileInfo::exists(runtime + u"/bus"_s);
}

} // namespace

std::optional<bool> DesktopMotion::fromEnvironment()
{
    // Spaces around the value are ignored, and a value other than "1" or "0" counts as not set.
    const QByteArray value = qgetenv("HALVETOR_REDUCE_MOTION").trimmed();
    if (value == "1") {
        return true;
    }
    if (value == "0") {
        return false;
    }
    return std::nullopt;
}

DesktopMotion::DesktopMotion(QObject *parent)
    : QObject(parent)
{
    if (const std::optional<bool> forced = fromEnvironment()) {
        // Set directly, as nobody can be connected to changed() during construction. Returning
        // here leaves the bus unused, so the desktop's setting cannot override the forced value
        // later.
        _reduced = *forced;
        return;
    }
    if (!_sessionBusKnown()) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // Subscribing comes before the read, so that a change made between the two is not missed.
    bus.connect(portalService,
                portalPath,
                portalSettings,
                u"SettingChanged"_s,
                this,
                SLOT(_portalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read
        = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, u"Read"_s);
    read << interfaceGroup << animationsKey;
    // The watcher is a child of this object and the object is also the connection's context, so a
    // reply that comes after its destruction does not reach the lambda.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QVariant> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            return;
        }
        const QVariant value = _unwrap(reply.value());
        // Animations on (true) means not reduced (false). A value of another type leaves the flag
        // as it was.
        if (value.userType() == QMetaType::Bool) {
            _set(!value.toBool());
        }
    });
}

void DesktopMotion::_set(bool reduced)
{
    if (_reduced == reduced) {
        return;
    }
    _reduced = reduced;
    Q_EMIT changed();
}

void DesktopMotion::_portalSettingChanged(const QString &group,
                                          const QString &key,
                                          const QDBusVariant &value)
{
    // The signal is shared by all settings of the portal, so those of other groups and keys are
    // dropped here.
    if (group != interfaceGroup || key != animationsKey) {
        return;
    }
    const QVariant plain = _unwrap(value.variant());
    if (plain.userType() == QMetaType::Bool) {
        _set(!plain.toBool());
    }
}

} // namespace hv
