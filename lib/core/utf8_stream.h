#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace hv {

// Decodes UTF-8 that arrives in pieces: a character split between two pieces is decoded whole,
// malformed bytes become U+FFFD. finish() ends the stream; a sequence cut off by the end is
// malformed too.
class Utf8Stream final
{
public:
    [[nodiscard]] QString decode(QByteArrayView bytes);
    [[nodiscard]] QString finish();

private:
    QByteArray _pending; // the start of a sequence that the next piece may complete, at most 3 bytes
};

} // namespace hv
