#pragma once

#include "core/result.h"

#include <QString>

namespace hv {

// Scales the image file in place so that its longer side is at most `maxSide` pixels, keeping its
// proportions and its format; an image that already fits is left untouched. The orientation
// recorded in the file is applied to the pixels before they are written. Fails for a file that
// cannot be decoded or a format that cannot be written; the file then stays as it was.
[[nodiscard]] Result<void> scaleImageInPlace(const QString &path, int maxSide);

} // namespace hv
