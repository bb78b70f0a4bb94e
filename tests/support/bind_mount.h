#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/mount.h>

namespace hv::test {

// A bind mount of `source` at `target` (both folders) for the life of the object; detached at
// its end. `error()` says why there is none (no privilege for mounts here).
class BindMount final
{
public:
    BindMount(const QString &source, const QString &target)
        : _target(QFile::encodeName(target))
    {
        const QByteArray from = QFile::encodeName(source);
        if (::mount(from.constData(), _target.constData(), nullptr, MS_BIND, nullptr) == 0) {
            _mounted = true;
        } else {
            _error = std::string("mount --bind refused: ") + std::strerror(errno);
        }
    }
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;
    ~BindMount()
    {
        if (_mounted) {
            ::umount2(_target.constData(), MNT_DETACH);
        }
    }

    [[nodiscard]] bool mounted() const { return _mounted; }
    [[nodiscard]] const std::string &error() const { return _error; }

private:
    QByteArray _target;
    bool _mounted = false;
    std::string _error;
};

} // namespace hv::test
