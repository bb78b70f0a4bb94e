/*
 * Builds Ctrl chords as key sequences and, separately, as display text; nothing checks that a
 * label matches its key.
 */
#include "widgets/controls/chord.h"

using namespace Qt::StringLiterals;

namespace hv {

QKeySequence Chord::key(Qt::Key key, bool shift)
{
    QKeyCombination combination(Qt::ControlModifier, key);
    if (shift) {
        combination = QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, key);
    }
    return QKeySequence(combination);
}

QString Chord::of(const QString &label)
{
    return u"Ctrl+"_s + label;
}

} // namespace hv
