#include "platform/sha256.h"

#include "core/errors.h"
#include "platform/loaded_library.h"

#include <QtGlobal>

#include <optional>

#include <openssl/evp.h>

namespace hv {

namespace {

// The soname of OpenSSL 3, the interface the hash is written against. The library is opened by
// the first hash rather than with the program: nothing the window shows at its start hashes, and
// a library of that size costs every start its relocations and memory.
constexpr const char *_cryptoSoname = "libcrypto.so.3";

// The entry points of the crypto library that the hash uses.
struct CryptoLibrary
{
    decltype(&EVP_MD_CTX_new) ctxNew = nullptr;
    decltype(&EVP_MD_CTX_free) ctxFree = nullptr;
    decltype(&EVP_MD_CTX_copy_ex) ctxCopy = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) digestInit = nullptr;
    decltype(&EVP_DigestUpdate) digestUpdate = nullptr;
    decltype(&EVP_DigestFinal_ex) digestFinal = nullptr;
};

std::optional<CryptoLibrary> _loadCrypto()
{
    LoadedLibrary library = LoadedLibrary::open(_cryptoSoname);
    if (!library.opened()) {
        return std::nullopt;
    }
    CryptoLibrary crypto;
    const bool complete = library.resolve("EVP_MD_CTX_new", crypto.ctxNew)
                          && library.resolve("EVP_MD_CTX_free", crypto.ctxFree)
                          && library.resolve("EVP_MD_CTX_copy_ex", crypto.ctxCopy)
                          && library.resolve("EVP_sha256", crypto.sha256)
                          && library.resolve("EVP_DigestInit_ex", crypto.digestInit)
                          && library.resolve("EVP_DigestUpdate", crypto.digestUpdate)
                          && library.resolve("EVP_DigestFinal_ex", crypto.digestFinal);
    if (!complete) {
        library.close();
        return std::nullopt;
    }
    return crypto;
}

// Loaded once, whichever thread hashes first (a static's guarantee); it stays loaded until the
// program ends. Throws when the library cannot be used.
const CryptoLibrary &_crypto()
{
    static const std::optional<CryptoLibrary> library = _loadCrypto();
    if (!library) {
        throw StateError(QStringLiteral("SHA-256 is not available"));
    }
    return *library;
}

} // namespace

struct Sha256::Context
{
    Context()
        : crypto(_crypto())
        , md(crypto.ctxNew())
    {
        if (!md) {
            throw std::bad_alloc();
        }
    }
    ~Context() { crypto.ctxFree(md); }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    const CryptoLibrary &crypto;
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
    const CryptoLibrary &crypto = _context->crypto;
    if (crypto.digestInit(_context->md, crypto.sha256(), nullptr) != 1) {
        throw StateError(QStringLiteral("SHA-256 is not available"));
    }
}

void Sha256::addData(QByteArrayView bytes)
{
    if (!bytes.isEmpty()) {
        _context->crypto.digestUpdate(_context->md, bytes.data(), size_t(bytes.size()));
    }
}

QByteArray Sha256::result() const
{
    const CryptoLibrary &crypto = _context->crypto;
    // The digest ends a context, so it is taken from a copy.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(crypto.ctxNew(),
                                                                       crypto.ctxFree);
    if (!copy || crypto.ctxCopy(copy.get(), _context->md) != 1) {
        throw StateError(QStringLiteral("SHA-256 state cannot be copied"));
    }
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    crypto.digestFinal(copy.get(), reinterpret_cast<unsigned char *>(digest.data()), &length);
    digest.truncate(qsizetype(length));
    return digest;
}

} // namespace hv
