/*
 * Saves four environment variables, then points HOME at a fresh temporary folder, and writes the
 * saved values back on destruction. That happens before the folder is deleted, since members go
 * after the destructor body.
 */
#include "support/temp_home.h"

#include <QDir>

namespace hv::test {

namespace {

// An unset variable gives nullopt and an empty one an empty array, so _restore can tell them
// apart.
std::optional<QByteArray> _take(const char *name)
{
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qgetenv(name);
}

void _restore(const char *name, const std::optional<QByteArray> &value)
{
    if (value) {
        qputenv(name, *value);
    } else {
        qunsetenv(name);
    }
}

} // namespace

TempHome::TempHome()
    : _home(_take("HOME"))
    , _xdg(_take("XDG_DATA_HOME"))
    , _project(_take("HALVETOR_PROJECT"))
    , _state(_take("XDG_STATE_HOME"))
{
    qunsetenv("XDG_STATE_HOME");
    qputenv("HOME", QFile::encodeName(_dir.path()));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("HALVETOR_PROJECT");
}

TempHome::~TempHome()
{
    _restore("HOME", _home);
    _restore("XDG_DATA_HOME", _xdg);
    _restore("HALVETOR_PROJECT", _project);
    _restore("XDG_STATE_HOME", _state);
}

QString TempHome::dataRoot() const
{
    return _dir.path() + QStringLiteral("/.local/share/Halvetor");
}

} // namespace hv::test
