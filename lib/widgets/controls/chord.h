#pragma once

#include <QKeySequence>
#include <QString>

namespace hv {

// A chord of the Command key's place, which is Ctrl here: the key with Ctrl held and, when
// asked, Shift; Alt and the Meta key are not part of it.
class Chord final
{
public:
    Chord() = delete;

    [[nodiscard]] static QKeySequence key(Qt::Key key, bool shift = false);
    // The printed form: "Ctrl+" and the label ("Ctrl+S" for "S").
    [[nodiscard]] static QString of(const QString &label);
};

} // namespace hv
