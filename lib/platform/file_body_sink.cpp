#include "platform/file_body_sink.h"

#include "core/errors.h"

using namespace Qt::StringLiterals;

namespace hv {

FileBodySink::FileBodySink(const QString &path)
    : _file(path)
{}

bool FileBodySink::open()
{
    _hash.reset();
    _size = 0;
    _error.clear();
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return _failed(u"Cannot open file"_s);
    }
    return true;
}

bool FileBodySink::write(QByteArrayView bytes)
{
    if (!_error.isEmpty() || !_file.isOpen()) {
        return _error.isEmpty() ? _failed(u"Cannot write to a closed file"_s) : false;
    }
    if (_file.write(bytes.data(), bytes.size()) != bytes.size()) {
        return _failed(u"Cannot write file"_s);
    }
    _hash.addData(bytes);
    _size += bytes.size();
    return true;
}

bool FileBodySink::finish()
{
    if (!_file.isOpen()) {
        return _error.isEmpty();
    }
    const bool flushed = _file.flush();
    _file.close();
    if (!flushed || _file.error() != QFileDevice::NoError) {
        return _failed(u"Cannot write file"_s);
    }
    return _error.isEmpty();
}

bool FileBodySink::_failed(const QString &operation)
{
    if (_error.isEmpty()) {
        _error = fileErrorText(operation, _file.fileName(), _file.errorString());
    }
    return false;
}

} // namespace hv
