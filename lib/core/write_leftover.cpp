/*
 * Scans the characters once and stops at the first that is no ASCII letter or digit: "aB3xY9"
 * passes, "abc123" and "123456" do not.
 */
#include "core/write_leftover.h"

namespace hv {

bool isWriteLeftoverSuffix(QStringView suffix)
{
    if (suffix.size() != 6) {
        return false;
    }
    bool upper = false;
    bool lower = false;
    for (const QChar c : suffix) {
        if (c >= u'A' && c <= u'Z') {
            upper = true;
        } else if (c >= u'a' && c <= u'z') {
            lower = true;
        } else if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return upper && lower;
}

} // namespace hv
