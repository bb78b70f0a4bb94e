#include "core/utf8_stream.h"

#include <algorithm>

namespace hv {

namespace {

// How many bytes the sequence led by `lead` has; 0 for a byte that leads nothing.
int _sequenceLength(unsigned char lead)
{
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// Where the bytes stop being decodable now: before a lead byte at the end whose sequence is not
// complete yet.
qsizetype _completeUpTo(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte: look further back for its lead
        }
        const int length = _sequenceLength(byte);
        return length > back ? size - back : size;
    }
    return size;
}

} // namespace

QString Utf8Stream::decode(QByteArrayView bytes)
{
    _pending.append(bytes);
    const qsizetype cut = _completeUpTo(_pending);
    const QString text = QString::fromUtf8(_pending.first(cut));
    _pending.remove(0, cut);
    return text;
}

QString Utf8Stream::finish()
{
    const QString text = QString::fromUtf8(_pending);
    _pending.clear();
    return text;
}

} // namespace hv
