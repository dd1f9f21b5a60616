// Raw RSA of login blocks against openssl's unpadded decryption; XTEA against the published
// vector, its plain tail and its inverse.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/crypto/LoginCipher.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using test::Trimmed;

class RsaBlockTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = test::MakeTempDirRemovedAtExit("mrv_rsa");
        ASSERT_FALSE(s_dir.empty());
        s_pem = s_dir + "/login.pem";
        int status = -1;
        test::RunCommand("openssl genrsa -out " + s_pem + " 1024 2>/dev/null", &status);
        ASSERT_EQ(status, 0);
        std::string modulus = Trimmed(test::RunCommand("openssl rsa -in " + s_pem + " -noout -modulus", &status));
        ASSERT_EQ(status, 0);
        ASSERT_EQ(modulus.rfind("Modulus=", 0), 0u);
        s_modulusHex = modulus.substr(8);
    }
    static void TearDownTestSuite() { test::RunCommand("rm -rf " + s_dir); }

    // openssl's unpadded private-key decryption of c, left-padded to the key's 128 bytes.
    static std::vector<uint8_t> OpensslDecrypt(const std::vector<uint8_t>& c)
    {
        std::string padded(128 - c.size(), '\0');
        padded.append(c.begin(), c.end());
        const std::string in = test::WriteTempFile(padded);
        int status = -1;
        const std::string out = test::RunCommand(
            "openssl pkeyutl -decrypt -inkey " + s_pem + " -pkeyopt rsa_padding_mode:none -in " + in, &status);
        ::unlink(in.c_str());
        EXPECT_EQ(status, 0);
        return std::vector<uint8_t>(out.begin(), out.end());
    }

    static std::string s_dir, s_pem, s_modulusHex;
};
std::string RsaBlockTest::s_dir, RsaBlockTest::s_pem, RsaBlockTest::s_modulusHex;

TEST_F(RsaBlockTest, OpensslRecoversTheBlockFromCountZeroAndCipher)
{
    BigInt exponent, modulus;
    ASSERT_TRUE(exponent.SetHex("10001"));
    ASSERT_TRUE(modulus.SetHex(s_modulusHex));
    std::mt19937 rng(40);
    // Short blocks, one of the key's full 128 bytes starting 10, and one with leading zero bytes.
    for (size_t size : {1u, 25u, 46u, 100u, 127u, 128u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> block(size);
        for (uint8_t& b : block) {
            b = uint8_t(rng());
        }
        block[0] = size == 100 ? 0 : 10;
        const std::vector<uint8_t> original = block;
        ASSERT_EQ(RsaEncryptBlock(block, exponent, modulus), RsaBlockResult::Ok);
        ASSERT_GE(block.size(), 4u);
        const size_t count = (size_t(block[0]) << 8) | block[1];
        EXPECT_EQ(count, block.size() - 2);
        EXPECT_EQ(block[2], 0);
        EXPECT_NE(block[3], 0) << "cipher written with a leading zero";
        const std::vector<uint8_t> c(block.begin() + 3, block.end());
        ASSERT_LE(c.size(), 128u);
        std::vector<uint8_t> expected(128 - original.size(), 0);
        expected.insert(expected.end(), original.begin(), original.end());
        EXPECT_EQ(test::Hex(OpensslDecrypt(c).data(), 128), test::Hex(expected.data(), 128));
    }
}

TEST_F(RsaBlockTest, RefusesBlocksThatDoNotFitAndKeepsThem)
{
    BigInt exponent, modulus, zero, huge;
    ASSERT_TRUE(exponent.SetHex("10001"));
    ASSERT_TRUE(modulus.SetHex(s_modulusHex));
    // A modulus far wider than 518 bytes, so only the size limit refuses.
    ASSERT_TRUE(huge.SetHex("1" + std::string(1100, '0')));
    const std::vector<uint8_t> modulusBytes = modulus.ToBytes();
    std::vector<uint8_t> allOnes(128, 0xFF);
    struct Row {
        const char* name;
        std::vector<uint8_t> block;
        const BigInt* modulus;
        RsaBlockResult result;
    };
    std::vector<uint8_t> fitsHuge(kRsaBlockMaxBytes, 0x5A);
    std::vector<uint8_t> overHuge(kRsaBlockMaxBytes + 1, 0x5A);
    const Row rows[] = {
        {"equal to the modulus", modulusBytes, &modulus, RsaBlockResult::DoesNotFit},
        {"all ones", allOnes, &modulus, RsaBlockResult::DoesNotFit},
        {"129 bytes", std::vector<uint8_t>(129, 10), &modulus, RsaBlockResult::DoesNotFit},
        {"519 bytes under a wide modulus", overHuge, &huge, RsaBlockResult::DoesNotFit},
        {"518 bytes under a wide modulus", fitsHuge, &huge, RsaBlockResult::Ok},
        {"zero modulus", std::vector<uint8_t>{10, 1, 2}, &zero, RsaBlockResult::ExponentiationFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> block = row.block;
        EXPECT_EQ(RsaEncryptBlock(block, exponent, *row.modulus), row.result);
        if (row.result != RsaBlockResult::Ok) {
            EXPECT_EQ(block, row.block);
        } else {
            EXPECT_NE(block, row.block);
        }
    }
}

XteaKey CountingKey()
{
    // Key bytes 00 01 .. 0F as four big-endian words.
    return {0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu};
}

TEST(Xtea, PublishedVectorAndPlainTail)
{
    struct Row {
        size_t start, end;
        size_t cipheredBlocks;
    };
    // The block at 3..11; tails of 0, 1 and 7 bytes after it stay plain; bytes before start too.
    const Row rows[] = {{3, 11, 1}, {3, 12, 1}, {3, 18, 1}, {3, 19, 2}, {3, 10, 0}, {3, 3, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.end);
        std::vector<uint8_t> bytes(24, 0xEE);
        for (size_t i = 0; i < 8; ++i) {
            bytes[3 + i] = uint8_t(0x41 + i);
            bytes[11 + i] = uint8_t(0x41 + i);
        }
        const std::vector<uint8_t> original = bytes;
        XteaEncipherRange(bytes.data(), CountingKey(), row.start, row.end);
        const size_t cipherEnd = row.start + 8 * row.cipheredBlocks;
        for (size_t b = 0; b < row.cipheredBlocks; ++b) {
            EXPECT_EQ(test::Hex(bytes.data() + row.start + 8 * b, 8), "497df3d072612cb5");
        }
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (i < row.start || i >= cipherEnd) {
                EXPECT_EQ(bytes[i], original[i]) << "byte " << i << " changed";
            }
        }
        XteaDecipherRange(bytes.data(), CountingKey(), row.start, row.end);
        EXPECT_EQ(bytes, original);
    }
}

TEST(Xtea, DecipherUndoesEncipherOnRandomBodies)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        const XteaKey key = {uint32_t(rng()), uint32_t(rng()), uint32_t(rng()), uint32_t(rng())};
        std::vector<uint8_t> bytes(1 + rng() % 300);
        for (uint8_t& b : bytes) {
            b = uint8_t(rng());
        }
        const std::vector<uint8_t> original = bytes;
        const size_t start = rng() % bytes.size();
        XteaEncipherRange(bytes.data(), key, start, bytes.size());
        if (bytes.size() - start >= 8) {
            EXPECT_NE(bytes, original);
        }
        XteaDecipherRange(bytes.data(), key, start, bytes.size());
        EXPECT_EQ(bytes, original);
    }
}

}  // namespace
}  // namespace mrv
