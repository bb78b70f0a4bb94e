#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace hv::test {

// A fresh home folder for one test: sets HOME, clears XDG_DATA_HOME and HALVETOR_PROJECT, and
// puts every variable back as it was when it goes out of scope.
class TempHome final
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    [[nodiscard]] QString path() const { return _dir.path(); }
    // <home>/.local/share/Halvetor: where the data root lands under this home.
    [[nodiscard]] QString dataRoot() const;

private:
    QTemporaryDir _dir;
    std::optional<QByteArray> _home;
    std::optional<QByteArray> _xdg;
    std::optional<QByteArray> _project;
    std::optional<QByteArray> _state;
};

} // namespace hv::test
