// BigInt against python3's integers: text in both bases, big-endian bytes, modular powers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/crypto/BigInt.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Checks BigInt against python3 as an independent source of answers. LoadReferences runs one
// script and reads each output line into a Reference; the main test then takes each through
// hexadecimal, decimal, bytes and a modular power. The other tests need no python: they cover
// refused text, zero, a zero modulus, and the independence of copies and moves.
struct Reference {
    std::string base, exponent, modulus;  // hexadecimal
    std::string power;                    // hexadecimal base^exponent mod modulus
    std::string baseDecimal;
    std::string baseBytes;                // hexadecimal of the minimal big-endian bytes
};

// Random operands of assorted widths (and the small edge values), with python's answers.
std::vector<Reference> LoadReferences()
{
    // The script goes to the shell inside double quotes, so it must not contain a double quote, a
    // dollar sign or a backquote. The fixed seed repeats the same operands. Each random modulus
    // has its top and lowest bits set: for 8 bits it is odd and lies in 129 to 255, while the base
    // may have 11 bits and so exceed it.
    const char* script =
        "import random\n"
        "r = random.Random(1729)\n"
        "cases = [(0, 5, 7), (1, 0, 9), (5, 3, 1), (2, 10, 1000), (0xFFFF, 0x10001, 0x10000)]\n"
        "for bits in (8, 63, 64, 65, 512, 1024, 2047, 4096):\n"
        "    m = r.getrandbits(bits) | (1 << (bits - 1)) | 1\n"
        "    cases.append((r.getrandbits(bits + 3), r.choice([3, 65537, r.getrandbits(bits)]), m))\n"
        "for b, e, m in cases:\n"
        "    n = (b.bit_length() + 7) // 8\n"
        "    print('%x %x %x %x %d %s' % (b, e, m, pow(b, e, m), b, b.to_bytes(n, 'big').hex() or '-'))\n";
    int status = -1;
    const std::string out = test::RunCommand("python3 -c \"" + std::string(script) + "\"", &status);
    // The function returns a value, so it cannot use ASSERT; the caller's count check stops the
    // test instead.
    EXPECT_EQ(status, 0);
    std::vector<Reference> refs;
    std::istringstream lines(out);
    Reference r;
    while (lines >> r.base >> r.exponent >> r.modulus >> r.power >> r.baseDecimal >> r.baseBytes) {
        // Zero has no bytes. The script prints "-" for it, because an empty field would make the
        // reader take the next line's first word.
        if (r.baseBytes == "-") {
            r.baseBytes.clear();
        }
        refs.push_back(r);
    }
    return refs;
}

TEST(BigInt, MatchesPythonOnTextBytesAndPowers)
{
    const std::vector<Reference> refs = LoadReferences();
    // Five fixed cases and eight random widths.
    ASSERT_EQ(refs.size(), 13u);
    for (const Reference& r : refs) {
        SCOPED_TRACE(r.modulus);
        BigInt base, exponent, modulus, power;
        ASSERT_TRUE(base.SetHex(r.base));
        ASSERT_TRUE(exponent.SetHex(r.exponent));
        ASSERT_TRUE(modulus.SetHex(r.modulus));
        EXPECT_EQ(base.ToHex(), r.base);
        EXPECT_EQ(base.ToDecimal(), r.baseDecimal);
        const std::vector<uint8_t> bytes = base.ToBytes();
        EXPECT_EQ(test::Hex(bytes.data(), bytes.size()), r.baseBytes);

        BigInt fromDecimal;
        ASSERT_TRUE(fromDecimal.SetDecimal(r.baseDecimal));
        EXPECT_TRUE(fromDecimal == base);
        BigInt fromBytes;
        fromBytes.SetBytes(bytes.data(), bytes.size());
        EXPECT_TRUE(fromBytes == base);

        ASSERT_TRUE(BigInt::ExpMod(power, base, exponent, modulus));
        // The case 0xFFFF with exponent 0x10001 and modulus 0x10000 can be checked by hand: the
        // base is -1 modulo 0x10000 and the exponent is odd, so the power is ffff.
        EXPECT_EQ(power.ToHex(), r.power);
        // The result may be one of the arguments.
        ASSERT_TRUE(BigInt::ExpMod(base, base, exponent, modulus));
        // The base has been overwritten by the result, so this must stay the last use of it.
        EXPECT_EQ(base.ToHex(), r.power);
    }
}

TEST(BigInt, RefusesTextThatIsNotPlainDigits)
{
    const struct {
        const char* text;
        bool hex;
    } bad[] = {{"", true}, {"-1", true}, {"0x12", true}, {" 12", true}, {"12 ", true}, {"12g", true},
               {"", false}, {"-5", false}, {"1a", false}, {"+7", false}, {"1.0", false}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        BigInt value;
        // A known value first, to show that refused text leaves the number as it was.
        ASSERT_TRUE(value.SetHex("abc"));
        EXPECT_FALSE(c.hex ? value.SetHex(c.text) : value.SetDecimal(c.text));
        EXPECT_EQ(value.ToHex(), "abc");
    }
    BigInt upper;
    ASSERT_TRUE(upper.SetHex("00DEADbeef"));
    // Capitals and leading zeros are accepted on input, but the output is lower case and minimal.
    EXPECT_EQ(upper.ToHex(), "deadbeef");
    EXPECT_EQ(upper.BitCount(), 32u);
}

TEST(BigInt, ZeroLeadingBytesAndModulusEdges)
{
    BigInt zero;
    EXPECT_TRUE(zero.IsZero());
    EXPECT_EQ(zero.ToHex(), "0");
    EXPECT_EQ(zero.ToDecimal(), "0");
    EXPECT_TRUE(zero.ToBytes().empty());
    EXPECT_EQ(zero.BitCount(), 0u);

    const uint8_t padded[] = {0, 0, 1, 2};
    BigInt value;
    value.SetBytes(padded, sizeof(padded));
    EXPECT_EQ(value.ToBytes(), (std::vector<uint8_t>{1, 2}));
    // A null pointer is fine with a length of zero, and replaces the old value by zero.
    value.SetBytes(nullptr, 0);
    EXPECT_TRUE(value.IsZero());

    BigInt base, exponent, out;
    ASSERT_TRUE(base.SetHex("5"));
    ASSERT_TRUE(exponent.SetHex("3"));
    // Preset to a non-zero value, so the check below proves that the refused call cleared it.
    ASSERT_TRUE(out.SetHex("99"));
    EXPECT_FALSE(BigInt::ExpMod(out, base, exponent, zero));
    EXPECT_TRUE(out.IsZero());

    // Copies and moves keep their own numbers.
    BigInt copy = base;
    ASSERT_TRUE(copy.SetHex("6"));
    EXPECT_EQ(base.ToHex(), "5");
    BigInt moved = std::move(copy);
    EXPECT_EQ(moved.ToHex(), "6");
    // The moved-from number is still usable and reads as zero.
    EXPECT_TRUE(copy.IsZero());
    EXPECT_EQ(moved.Compare(base), 1);
    EXPECT_EQ(base.Compare(moved), -1);
}

}  // namespace
}  // namespace mrv
