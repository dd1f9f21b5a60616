// Code-page conversion against iconv, base64 against RFC 4648 and coreutils, number text.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/tests/TestTools.h"
#include "core/text/Base64.h"
#include "core/text/NumberText.h"
#include "core/text/TextConvert.h"

namespace mrv {
namespace {

// Checks the text helpers against outside references: the Windows-1252 decoder against the iconv
// tool, base64 against published vectors and the base64 tool, and number text against literal
// strings. Reference input goes through a temporary file that is deleted as soon as the command
// has run, and the command's exit status is asserted before its output is compared. Utf8Of and
// Encode wrap the out-parameter calls so that a conversion can stand inside an expectation. The
// bytes in this table are the ones the decoder drops, so the code-page tests either skip them or
// check that they leave no output.
const uint8_t kUndefined[] = {0x00, 0x81, 0x8D, 0x8F, 0x90, 0x9D};

bool IsUndefined(int b)
{
    for (uint8_t u : kUndefined) {
        if (u == b) return true;
    }
    return false;
}

// Starts from an empty string on each call, so the result holds this conversion and nothing else.
std::string Utf8Of(const std::vector<uint8_t>& bytes)
{
    std::string out;
    DecodeCp1252ToUtf8(bytes.data(), bytes.size(), out);
    return out;
}

TEST(Cp1252, AgreesWithIconvOnEveryDefinedByte)
{
    std::string input;
    for (int b = 0; b < 256; ++b) {
        if (!IsUndefined(b)) input.push_back(char(b));
    }
    // 256 byte values less the 6 in kUndefined leave 250; a changed table or filter shows here
    // before iconv is blamed.
    ASSERT_EQ(input.size(), 250u);
    const std::string path = test::WriteTempFile(input);
    int status = 0;
    const std::string expected = test::RunCommand("iconv -f WINDOWS-1252 -t UTF-8 " + path, &status);
    ::unlink(path.c_str());
    ASSERT_EQ(status, 0);
    // Whole string first, then byte by byte so a mismatch names its byte.
    EXPECT_EQ(Utf8Of(std::vector<uint8_t>(input.begin(), input.end())), expected);
    size_t at = 0;
    for (char c : input) {
        const std::string ours = Utf8Of({uint8_t(c)});
        // compare throws once its start is past the end of the string, but at moves on just after
        // a match, so it cannot pass expected.size().
        ASSERT_EQ(expected.compare(at, ours.size(), ours), 0) << "byte " << int(uint8_t(c));
        at += ours.size();
    }
    // Ends level when the single-byte results, laid end to end, cover iconv's whole output.
    EXPECT_EQ(at, expected.size());
}

TEST(Cp1252, UndefinedBytesAndZeroVanish)
{
    for (uint8_t b : kUndefined) {
        // The neighbours x and y show that just the middle byte goes and that decoding carries on
        // after it.
        EXPECT_EQ(Utf8Of({'x', b, 'y'}), "xy") << "byte " << int(b);
    }
    // 0x80 0x41 0x00 0x9D: the euro sign and "A".
    std::string out = "old contents";
    const uint8_t bytes[] = {0x80, 0x41, 0x00, 0x9D};
    // 0x80 gives three bytes and 0x41 gives one, while 0x00 and 0x9D add nothing. The text put in
    // out beforehand must be gone, so the decoder replaces rather than appends.
    EXPECT_EQ(DecodeCp1252ToUtf8(bytes, 4, out), 4u);
    EXPECT_EQ(out, "\xE2\x82\xAC" "A");
}

TEST(Cp1252, UnicodeToCp1252InvertsTheTable)
{
    // Every defined byte's code point maps back to the byte.
    for (int b = 1; b < 256; ++b) {
        if (IsUndefined(b)) continue;
        // Goes there and back: byte 0x80 decodes to E2 82 AC, which reads as U+20AC, which must
        // map to 0x80 again. The later cast to 16 bits loses nothing, since the code page has no
        // character above U+FFFF.
        const std::string utf8 = Utf8Of({uint8_t(b)});
        size_t pos = 0;
        const uint32_t c = DecodeUtf8Char(reinterpret_cast<const uint8_t*>(utf8.data()), pos, utf8.size());
        EXPECT_EQ(UnicodeToCp1252(uint16_t(c)), b) << "byte " << b;
    }
    EXPECT_EQ(UnicodeToCp1252(0x00E9), 0xE9);
    // U+0080 and U+009D are control code points, not the characters of bytes 0x80 and 0x9D, so
    // they get the replacement '?' just as U+4E2D does.
    EXPECT_EQ(UnicodeToCp1252(0x0080), '?');
    EXPECT_EQ(UnicodeToCp1252(0x009D), '?');
    EXPECT_EQ(UnicodeToCp1252(0x20AC), 0x80);
    EXPECT_EQ(UnicodeToCp1252(0x4E2D), '?');
}

TEST(Utf8, AppendAndDecode)
{
    // Values sit on both sides of each length change: 0x7F is the last one-byte value, 0x80 the
    // first of two, 0x7FF the last of two, 0x800 the first of three. The lone surrogate 0xD800 is
    // encoded like any other three-byte value, which strict UTF-8 would refuse.
    struct Case {
        uint32_t c;
        const char* bytes;
    } cases[] = {{0x41, "A"}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"},
                 {0xFFFF, "\xEF\xBF\xBF"}, {0xD800, "\xED\xA0\x80"}};
    for (const Case& c : cases) {
        std::string s;
        EXPECT_EQ(AppendUtf8CodePoint(c.c, s), std::strlen(c.bytes));
        EXPECT_EQ(s, c.bytes);
        size_t pos = 0;
        EXPECT_EQ(DecodeUtf8Char(reinterpret_cast<const uint8_t*>(s.data()), pos, s.size()), c.c);
        EXPECT_EQ(pos, s.size());
    }
    std::string s;
    // Zero and values above 0xFFFF append nothing and return 0, so the encoder stops at three
    // bytes.
    EXPECT_EQ(AppendUtf8CodePoint(0, s), 0u);
    EXPECT_EQ(AppendUtf8CodePoint(0x10000, s), 0u);
    EXPECT_TRUE(s.empty());
    // Cut off by the limit: 0, one byte on; at the limit: 0, no move.
    const uint8_t cut[] = {0xE2, 0x82};
    size_t pos = 0;
    EXPECT_EQ(DecodeUtf8Char(cut, pos, 2), 0u);
    EXPECT_EQ(pos, 1u);
    pos = 2;
    EXPECT_EQ(DecodeUtf8Char(cut, pos, 2), 0u);
    EXPECT_EQ(pos, 2u);
}

TEST(Text, TrimWhitespace)
{
    EXPECT_EQ(TrimWhitespace(" \tx y \r\n"), "x y");
    EXPECT_EQ(TrimWhitespace(""), "");
    EXPECT_EQ(TrimWhitespace(" \t\r\n "), "");
    EXPECT_EQ(TrimWhitespace("a"), "a");
}

TEST(Text, GetEnvironmentString)
{
    ::setenv("MRV_UTIL_TEST_VAR", "value", 1);
    std::string s = "before";
    EXPECT_TRUE(GetEnvironmentString("MRV_UTIL_TEST_VAR", s));
    EXPECT_EQ(s, "value");
    ::unsetenv("MRV_UTIL_TEST_VAR");
    // The caller's string acts as the default: the variable is gone, yet the result is true
    // because s still holds text. With an empty string the same call returns false, so the result
    // does not tell whether the variable exists.
    EXPECT_TRUE(GetEnvironmentString("MRV_UTIL_TEST_VAR", s));  // left as it was
    std::string empty;
    EXPECT_FALSE(GetEnvironmentString("MRV_UTIL_TEST_VAR", empty));
}

std::string Encode(const std::string& bytes, Base64::Alphabet a = Base64::Alphabet::Standard)
{
    std::string out;
    Base64::Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, a);
    return out;
}

TEST(Base64, Rfc4648Vectors)
{
    const char* vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        EXPECT_EQ(Encode(v[0]), v[1]);
        std::vector<uint8_t> out;
        ASSERT_TRUE(Base64::Decode(v[1], out));
        // The decoded bytes, then zeros up to length * 3 / 4.
        const std::string text(v[0]);
        // "Zg==" has 4 characters, so 4 * 3 / 4 gives 3 bytes: 'f' and two zeros. Padding is not
        // taken off the size, so a caller has to know the real length.
        ASSERT_EQ(out.size(), std::strlen(v[1]) * 3 / 4);
        EXPECT_EQ(std::string(out.begin(), out.begin() + text.size()), text);
        for (size_t i = text.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0);
    }
}

TEST(Base64, MatchesCoreutilsOnRandomBytes)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    // The lengths leave remainders 0, 1 and 2 when divided by 3, which covers each form of padding
    // on short and long input.
    for (size_t length : {1u, 2u, 3u, 4u, 5u, 47u, 48u, 49u, 200u, 1000u}) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = char(rng());
        const std::string path = test::WriteTempFile(bytes);
        int status = 0;
        // Without -w 0 the tool breaks its output into lines, and the comparison would fail on the
        // newlines.
        const std::string expected = test::RunCommand("base64 -w 0 " + path, &status);
        ::unlink(path.c_str());
        ASSERT_EQ(status, 0);
        EXPECT_EQ(Encode(bytes), expected) << length;
        std::vector<uint8_t> decoded;
        ASSERT_TRUE(Base64::Decode(expected, decoded));
        EXPECT_EQ(std::string(decoded.begin(), decoded.begin() + length), bytes);
    }
}

TEST(Base64, AlternativeAlphabetAndAppend)
{
    // FB FF splits into the 6-bit values 62, 63 and 60. The alphabets differ in the first two, '*'
    // and '-' against '+' and '/', while 60 is '8' in both.
    EXPECT_EQ(Encode("\xFB\xFF", Base64::Alphabet::Alternative), "*-8=");
    EXPECT_EQ(Encode("\xFB\xFF"), "+/8=");
    std::string out = "x=";
    Base64::Encode(reinterpret_cast<const uint8_t*>("abc"), 3, out);
    // Encode appends, even after text that ends in '='.
    EXPECT_EQ(out, "x=YWJj");
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(Base64::Decode("*-8=", a));
    ASSERT_TRUE(Base64::Decode("+/8=", b));
    // Decode takes no alphabet argument: it accepts the characters of both and gives equal bytes.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0], 0xFB);
    EXPECT_EQ(a[1], 0xFF);
}

TEST(Base64, InvalidInputFailsWithoutOverrun)
{
    // Lengths one more than a multiple of four once decoded a byte past the result.
    const char* bad[] = {"Y", "YWJjY", "YWJjYWJjZ", "=YWI", " YWI", "YW!j", "Y\xC3\xA9j", "YWJ\x01"};
    for (const char* text : bad) {
        // Filled beforehand so that the check for an empty vector proves that a failed decode
        // clears old contents.
        std::vector<uint8_t> out(3, 7);
        EXPECT_FALSE(Base64::Decode(text, out)) << text;
        EXPECT_TRUE(out.empty());
    }
    std::vector<uint8_t> out;
    EXPECT_TRUE(Base64::Decode("YWI=", out));
    EXPECT_EQ(out, (std::vector<uint8_t>{'a', 'b', 0}));
    EXPECT_TRUE(Base64::Decode("YQ", out));  // unpadded tail
    // Two characters give 2 * 3 / 4 = 1 byte, so unpadded text gets no trailing zeros. The three
    // bytes of the previous decode are replaced.
    EXPECT_EQ(out, (std::vector<uint8_t>{'a'}));
}

TEST(NumberText, FormatAndParse)
{
    char buffer[40];
    EXPECT_STREQ(FormatInteger(buffer, sizeof(buffer), int32_t(-255), 16), "-FF");
    EXPECT_STREQ(FormatInteger(buffer, sizeof(buffer), int32_t(0), 10), "0");
    // The magnitude 2147483648 does not fit in int32_t, so negating the value in its own type
    // would overflow.
    EXPECT_STREQ(FormatInteger(buffer, sizeof(buffer), int32_t(INT32_MIN), 10), "-2147483648");
    EXPECT_STREQ(FormatInteger(buffer, sizeof(buffer), uint32_t(4294967295u), 10), "4294967295");
    EXPECT_STREQ(FormatInteger(buffer, sizeof(buffer), int64_t(INT64_MIN), 10), "-9223372036854775808");
    EXPECT_STREQ(FormatInteger(buffer, sizeof(buffer), int32_t(35), 36), "Z");
    // Too long for the room: the buffer is left as it was.
    char small[4] = "abc";
    // "1234" needs five bytes with its terminator and there are four; "-12" fills the four
    // exactly.
    FormatInteger(small, sizeof(small), int32_t(1234), 10);
    EXPECT_STREQ(small, "abc");
    FormatInteger(small, sizeof(small), int32_t(-12), 10);
    EXPECT_STREQ(small, "-12");

    char right[16];
    size_t length = sizeof(right);
    const char* first = FormatIntegerRight(right, length, -42, 10);
    EXPECT_STREQ(first, "-42");
    // length goes in as the buffer size and comes back as the text length without the terminator.
    // The text is packed against the end: "-42" and its zero take the last four of 16 bytes, so it
    // starts at offset 12.
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(first, right + sizeof(right) - 4);

    EXPECT_STREQ(FormatFloat(buffer, sizeof(buffer), 2.5f), "2.5");
    EXPECT_STREQ(FormatFloat(buffer, sizeof(buffer), 3.0f), "3");
    EXPECT_STREQ(FormatFloat(buffer, sizeof(buffer), -0.125f), "-0.125");
    EXPECT_STREQ(FormatFloat(buffer, sizeof(buffer), 100.0f), "100");
    // Without a decimal point the zeros are part of the number and stay, so the length remains 3.
    // "1.500" shrinks to the 3 characters of "1.5".
    EXPECT_EQ(TrimTrailingZeros("100", 3), 3u);
    EXPECT_EQ(TrimTrailingZeros("1.500", 5), 3u);

    int32_t i;
    // Leading space is skipped and parsing stops at the x. The value is both returned and stored.
    EXPECT_EQ(ParseInt(" 42x", i), 42);
    EXPECT_EQ(i, 42);
    int64_t l;
    EXPECT_EQ(ParseInt64("-9000000000", l), -9000000000LL);
    float f;
    EXPECT_FLOAT_EQ(ParseFloat("1.5", f), 1.5f);
    double d;
    EXPECT_DOUBLE_EQ(ParseDouble("abc", d), 0.0);
}

}  // namespace
}  // namespace mrv
