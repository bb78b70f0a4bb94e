#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace hv {

using TextCallback = std::function<void(const QString &)>;

// The optional parts of a completion.
struct CompleteOptions
{
    QStringList images;    // image files of the new user turn; blank entries are dropped
    TextCallback onDelta;  // the whole visible reply so far, each time it grows; makes it streamed
    TextCallback onStatus; // short progress texts
    double repeatPenalty = 1.0;
};

} // namespace hv
