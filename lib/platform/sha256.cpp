#include "platform/sha256.h"

#include "core/errors.h"

#include <openssl/evp.h>

namespace hv {

struct Sha256::Context
{
    Context()
        : md(EVP_MD_CTX_new())
    {
        if (!md) {
            throw std::bad_alloc();
        }
    }
    ~Context() { EVP_MD_CTX_free(md); }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    EVP_MD_CTX *md;
};

Sha256::Sha256()
    : _context(std::make_unique<Context>())
{
    reset();
}

Sha256::~Sha256() = default;

void Sha256::reset()
{
    if (EVP_DigestInit_ex(_context->md, EVP_sha256(), nullptr) != 1) {
        throw StateError(QStringLiteral("SHA-256 is not available"));
    }
}

void Sha256::addData(QByteArrayView bytes)
{
    if (!bytes.isEmpty()) {
        EVP_DigestUpdate(_context->md, bytes.data(), size_t(bytes.size()));
    }
}

QByteArray Sha256::result() const
{
    // The digest ends a context, so it is taken from a copy.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(),
                                                                       &EVP_MD_CTX_free);
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), _context->md) != 1) {
        throw StateError(QStringLiteral("SHA-256 state cannot be copied"));
    }
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    EVP_DigestFinal_ex(copy.get(), reinterpret_cast<unsigned char *>(digest.data()), &length);
    digest.truncate(qsizetype(length));
    return digest;
}

} // namespace hv
