/*
 * Feeds byte strings to an incremental SHA-256 and compares its digests with fixed hex values and
 * with QCryptographicHash. Pieces go in through addData, and result is read at the end of a
 * stream, in the middle of one and after a reset.
 */
#include "platform/sha256.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

QByteArray _hex(const Sha256 &hash)
{
    return hash.result().toHex();
}

TEST(Sha256, knownDigestsWhateverTheChunking)
{
    struct Case
    {
        QByteArray data;
        qsizetype chunk;
        QByteArray digest;
    };
    const QByteArray million(1000000, 'a');
    const Case cases[] = {
        {{}, 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         7,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million, 4096, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {million, 999999, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases) {
        Sha256 hash;
        for (qsizetype at = 0; at < c.data.size(); at += c.chunk) {
            // sliced needs a range inside the view, so the last piece is cut to what is left:
            // 1000000 bytes in chunks of 999999 end with a piece of one byte. Empty data never
            // enters the loop.
            hash.addData(QByteArrayView(c.data).sliced(at, std::min(c.chunk, c.data.size() - at)));
        }
        EXPECT_EQ(_hex(hash), c.digest) << c.data.size() << " bytes in chunks of " << c.chunk;
    }
}

TEST(Sha256, aDigestMidwayLetsTheStreamGoOnAndResetStartsAfresh)
{
    Sha256 hash;
    hash.addData("ab");
    EXPECT_EQ(hash.result(), QCryptographicHash::hash("ab", QCryptographicHash::Sha256));
    hash.addData("c");
    // This is the digest of "abc", so reading the result after "ab" must leave the running state
    // untouched.
    EXPECT_EQ(_hex(hash), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    hash.reset();
    hash.addData("ab");
    EXPECT_EQ(hash.result(), QCryptographicHash::hash("ab", QCryptographicHash::Sha256));
}

} // namespace
} // namespace hv
