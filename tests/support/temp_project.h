#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <initializer_list>
#include <utility>

namespace hv::test {

// A project folder made from a table of files: {"css/style.css", "body {}"}. A path ending in
// "/" makes an empty folder. Removed with everything in it when it goes out of scope.
class TempProject final
{
public:
    using Entry = std::pair<QString, QByteArray>;
    TempProject(std::initializer_list<Entry> files = {});

    [[nodiscard]] QString root() const { return _dir.path(); }
    [[nodiscard]] QString path(const QString &relative) const;
    void write(const QString &relative, const QByteArray &bytes) const;
    void mkdir(const QString &relative) const;
    void symlink(const QString &relative, const QString &target) const;
    void remove(const QString &relative) const;
    [[nodiscard]] QByteArray read(const QString &relative) const;
    [[nodiscard]] bool exists(const QString &relative) const;

private:
    QTemporaryDir _dir;
};

} // namespace hv::test
