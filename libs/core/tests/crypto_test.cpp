// ISAAC against Debian's Math::Random::ISAAC, Whirlpool against OpenSSL.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/whrlpool.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "core/crypto/IsaacRandom.h"
#include "core/crypto/Whirlpool.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using test::Hex;
using test::RunCommand;

// The first count outputs of the perl generator for a seed array of four words.
std::vector<uint32_t> PerlIsaac(const uint32_t seed[4], int count)
{
    // The shell's single quotes keep $r for perl, which prints one decimal number per line for the
    // loop below to read.
    std::ostringstream cmd;
    cmd << "perl -MMath::Random::ISAAC -e '$r = Math::Random::ISAAC->new(" << seed[0] << "," << seed[1] << ","
        << seed[2] << "," << seed[3] << "); print $r->irand, \"\\n\" for 1.." << count << "'";
    int status = 0;
    std::istringstream in(RunCommand(cmd.str(), &status));
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. A failed run
    // also yields too few numbers, which the caller's size check catches.
    EXPECT_EQ(status, 0);
    std::vector<uint32_t> values;
    unsigned long v;
    while (in >> v) {
        values.push_back(uint32_t(v));
    }
    return values;
}

TEST(Isaac, MatchesReferenceImplementationForSeveralSeeds)
{
    const uint32_t seeds[][4] = {
        {0, 0, 0, 0},
        {1, 2, 3, 4},
        {0xFFFFFFFFu, 0x80000000u, 0x12345678u, 0x9ABCDEF0u},
        {0xDEADBEEFu, 0, 0, 1},
    };
    // A block is 256 numbers, so 1300 draws are 5 * 256 + 20 and cross five block ends.
    constexpr int kDraws = 1300;  // five blocks and a part of the sixth
    for (const auto& seed : seeds) {
        const std::vector<uint32_t> expected = PerlIsaac(seed, kDraws);
        // Has to stop the test here, since the loop below indexes expected up to kDraws.
        ASSERT_EQ(expected.size(), size_t(kDraws));
        IsaacRandom r;
        r.Seed(seed);
        for (int i = 0; i < kDraws; ++i) {
            ASSERT_EQ(r.Next(), expected[i]) << "seed " << seed[0] << " draw " << i;
        }
    }
}

TEST(Isaac, PeekDoesNotConsumeAndRegeneratesAtBlockEnd)
{
    IsaacRandom a, b;
    a.Seed(5, 6, 7, 8);
    b.Seed(5, 6, 7, 8);
    const uint32_t p = a.Peek();
    EXPECT_EQ(a.Peek(), p);
    EXPECT_EQ(a.Next(), p);
    EXPECT_EQ(b.Next(), p);
    EXPECT_EQ(a.Next(), b.Next());
    // Exhaust the first block: 254 more draws.
    for (int i = 2; i < 256; ++i) {
        ASSERT_EQ(a.Next(), b.Next());
    }
    // Peek has to produce the new block here, and the Next after it must return that block's first
    // number instead of generating once more. Generator b reaches the same number through Next
    // alone.
    const uint32_t next = a.Peek();  // regenerates
    EXPECT_EQ(a.Next(), next);
    EXPECT_EQ(b.Next(), next);  // the 257th draw
}

TEST(Isaac, ReseedingRestartsAndOneBitChangesTheStream)
{
    IsaacRandom r;
    r.Seed(9, 9, 9, 9);
    const uint32_t first = r.Next();
    // Moves past the first number, so the check below fails if Seed does not also reset the read
    // position.
    r.Next();
    r.Seed(9, 9, 9, 9);
    EXPECT_EQ(r.Next(), first);
    IsaacRandom other;
    other.Seed(9, 9, 9, 8);
    int same = 0;
    r.Seed(9, 9, 9, 9);
    for (int i = 0; i < 64; ++i) {
        same += r.Next() == other.Next();
    }
    // Two unrelated streams agree on a 32-bit number about once in four billion draws; the limit
    // tolerates one such accident in 64.
    EXPECT_LT(same, 2);
}

// Holds the OpenSSL providers for the whole suite and wraps both implementations so that they
// return a digest as hex text that can be compared directly.
class WhirlpoolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // OpenSSL 3 keeps Whirlpool in the legacy provider. Loading a provider explicitly stops
        // the default one from being loaded on its own, so it is requested as well.
        s_legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        s_default = OSSL_PROVIDER_load(nullptr, "default");
    }

    static void TearDownTestSuite()
    {
        // Loading returns null on failure, so only what was really loaded is unloaded.
        if (s_legacy) OSSL_PROVIDER_unload(s_legacy);
        if (s_default) OSSL_PROVIDER_unload(s_default);
        s_legacy = s_default = nullptr;
    }

    static inline OSSL_PROVIDER* s_legacy = nullptr;
    static inline OSSL_PROVIDER* s_default = nullptr;

    static std::string Ours(const std::vector<uint8_t>& data)
    {
        uint8_t digest[64];
        Whirlpool::Digest(data.data(), data.size(), digest);
        return Hex(digest, 64);
    }

    static std::string OpenSsl(const std::vector<uint8_t>& data)
    {
        const EVP_MD* md = EVP_get_digestbyname("whirlpool");
        EXPECT_NE(md, nullptr);
        // The EXPECT above does not leave the function, so a missing digest has to return here
        // before it is used.
        if (md == nullptr) return std::string();
        unsigned char digest[64];
        unsigned int length = 0;
        EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr), 1);
        return Hex(digest, length);
    }
};

TEST_F(WhirlpoolTest, StandardMessagesMatchOpenSslCommand)
{
    // The test messages of ISO/IEC 10118-3 for Whirlpool.
    std::vector<std::string> messages = {
        "", "a", "abc", "message digest", "abcdefghijklmnopqrstuvwxyz",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
        "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
        "abcdbcdecdefdefgefghfghighijhijk",
        std::string(1000000, 'a'),
    };
    for (const std::string& m : messages) {
        const std::string path = test::WriteTempFile(m);
        ASSERT_FALSE(path.empty());
        int status = 0;
        const std::string out =
            RunCommand("openssl dgst -whirlpool -provider legacy -provider default -r " + path, &status);
        ::unlink(path.c_str());
        // Checked only after the unlink, so a failing command does not leave the temporary file
        // behind.
        ASSERT_EQ(status, 0);
        // With -r the digest comes first on the line and the file name after it; 64 bytes are 128
        // hex digits.
        const std::string expected = out.substr(0, 128);
        EXPECT_EQ(Ours(std::vector<uint8_t>(m.begin(), m.end())), expected) << "message of " << m.size() << " bytes";
    }
}

TEST_F(WhirlpoolTest, RandomInputsOfManyLengthsMatchLibcrypto)
{
    std::mt19937 rng(1234);
    // Whirlpool works on 64-byte blocks and ends with a 32-byte length field, so padding spills
    // into another block once more than 31 bytes are left over. Lengths 0 to 300 cross that point
    // and the block ends several times.
    for (size_t length = 0; length <= 300; ++length) {
        std::vector<uint8_t> data(length);
        for (auto& b : data) b = uint8_t(rng());
        ASSERT_EQ(Ours(data), OpenSsl(data)) << "length " << length;
    }
    for (size_t length : {1000u, 4095u, 4096u, 65537u}) {
        std::vector<uint8_t> data(length);
        for (auto& b : data) b = uint8_t(rng());
        ASSERT_EQ(Ours(data), OpenSsl(data)) << "length " << length;
    }
}

TEST_F(WhirlpoolTest, PiecewiseAddEqualsOneShot)
{
    std::mt19937 rng(99);
    std::vector<uint8_t> data(777);
    for (auto& b : data) b = uint8_t(rng());
    const std::string whole = Ours(data);
    for (int trial = 0; trial < 50; ++trial) {
        Whirlpool w;
        w.Init();
        size_t at = 0;
        while (at < data.size()) {
            // Pieces are 0 to 129 bytes long, so one may fill the rest of a block and span
            // another. A piece of 0 leaves the position unchanged and the loop simply draws again.
            const size_t piece = std::min<size_t>(data.size() - at, rng() % 130);
            w.AddBytes(data.data() + at, piece);  // pieces of 0 bytes included
            at += piece;
        }
        uint8_t digest[64];
        w.Finalize(digest);
        ASSERT_EQ(Hex(digest, 64), whole);
    }
}

// A piece of n bits is the last n bits of its ceil(n / 8) bytes, as in the standard's reference.
std::vector<int> PieceBits(const uint8_t* p, size_t n)
{
    const size_t bytes = (n + 7) / 8;
    std::vector<int> bits;
    // For n = 11 there are 2 bytes and i runs from 5 to 15: the low three bits of the first byte,
    // then all eight of the second, highest bit first.
    for (size_t i = bytes * 8 - n; i < bytes * 8; ++i) bits.push_back((p[i / 8] >> (7 - i % 8)) & 1);
    return bits;
}

// The reverse of PieceBits: packs the bits against the end of the last byte and leaves the unused
// high bits of the first byte zero. Eleven bits take 2 bytes with 5 bits skipped. No bits give an
// empty vector.
std::vector<uint8_t> PackBits(const std::vector<int>& bits)
{
    const size_t bytes = (bits.size() + 7) / 8;
    const size_t skip = bytes * 8 - bits.size();
    std::vector<uint8_t> out(bytes);
    // Setting bits with |= relies on the vector starting out as zeros.
    for (size_t i = 0; i < bits.size(); ++i) out[(i + skip) / 8] |= uint8_t(bits[i] << (7 - (i + skip) % 8));
    return out;
}

TEST_F(WhirlpoolTest, BitGranularInputMatchesLibcryptoBitUpdate)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> data(200);
    for (auto& b : data) b = uint8_t(rng());
    for (size_t bits = 0; bits <= 1100; ++bits) {
        // All lengths up to 520 bits are tried, just past the first 512-bit block, and then only
        // multiples of 7. As 7 and 8 share no factor, those still reach each possible count of
        // bits in a partial byte.
        if (bits > 520 && bits % 7 != 0) continue;
        WHIRLPOOL_CTX ref;
        WHIRLPOOL_Init(&ref);
        WHIRLPOOL_BitUpdate(&ref, data.data(), bits);
        unsigned char expected[64];
        WHIRLPOOL_Final(expected, &ref);
        Whirlpool w;
        w.Init();
        // Add counts its length in bits, unlike AddBytes, which counts bytes.
        w.Add(data.data(), bits);
        uint8_t digest[64];
        w.Finalize(digest);
        ASSERT_EQ(Hex(digest, 64), Hex(expected, 64)) << bits << " bits";
    }
}

// Pieces of any bit lengths hash as their concatenated bit string. (libcrypto's own
// WHIRLPOOL_BitUpdate is not consistent here once an unaligned buffer crosses a block, so
// the split form is checked against the whole one, which the test above ties to libcrypto.)
TEST_F(WhirlpoolTest, BitPiecesHashAsTheirConcatenation)
{
    std::mt19937 rng(11);
    for (int trial = 0; trial < 300; ++trial) {
        // Four pieces of at most 599 bits take at most 75 bytes each, 300 in all, so 400 is
        // enough.
        std::vector<uint8_t> data(400);
        for (auto& b : data) b = uint8_t(rng());
        Whirlpool split;
        split.Init();
        std::vector<int> all;
        size_t offset = 0;
        for (int piece = 0; piece < 4; ++piece) {
            const size_t bits = rng() % 600;
            split.Add(data.data() + offset, bits);
            const std::vector<int> b = PieceBits(data.data() + offset, bits);
            all.insert(all.end(), b.begin(), b.end());
            // The next piece starts on a fresh byte: 11 bits advance the offset by 2. The unused
            // high bits of a piece's first byte are not part of the message, and PieceBits leaves
            // them out in the same way.
            offset += (bits + 7) / 8;
        }
        const std::vector<uint8_t> packed = PackBits(all);
        Whirlpool whole;
        whole.Init();
        // The length is the true bit count, not the packed byte count times eight, which would
        // hash the skipped zero bits as well.
        whole.Add(packed.data(), all.size());
        uint8_t a[64], b[64];
        split.Finalize(a);
        whole.Finalize(b);
        ASSERT_EQ(Hex(a, 64), Hex(b, 64)) << "trial " << trial;
    }
}

}  // namespace
}  // namespace mrv
