#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace hv {

// A streaming SHA-256 on the system's crypto library, which uses the processor's hash
// instructions where it has them: a model download hashes every byte it writes, so the hash must
// keep up with the network. The library is opened by the first hash, not with the program; the
// constructor throws StateError when it cannot be opened.
class Sha256 final
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void reset();
    void addData(QByteArrayView bytes);
    // The digest of everything added since the last reset (32 bytes); the state is kept, so
    // more data may follow.
    [[nodiscard]] QByteArray result() const;

private:
    struct Context;
    std::unique_ptr<Context> _context;
};

} // namespace hv
