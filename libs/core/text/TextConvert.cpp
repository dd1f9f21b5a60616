// Windows-1252 and UTF-8 conversions.
#include "core/text/TextConvert.h"

#include <array>
#include <cstdlib>

namespace mrv {

namespace {

// Code points of bytes 0x80 to 0x9F; 0 where the code page defines nothing.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,  // 88-8F
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,  // 98-9F
};

// A length of 0 marks a byte that produces no output. Bytes past length stay zero, because the
// table is value-initialised.
struct Utf8Bytes {
    uint8_t length;
    uint8_t bytes[3];
};

constexpr std::array<Utf8Bytes, 256> MakeCp1252Utf8()
{
    std::array<Utf8Bytes, 256> table{};
    for (int b = 0; b < 256; ++b) {
        // Only 0x80 to 0x9F need the lookup; every other byte value is its own code point.
        const uint32_t c = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : uint32_t(b);
        Utf8Bytes& e = table[b];
        if (c == 0) {
            e.length = 0;
        } else if (c < 0x80) {
            e.length = 1;
            e.bytes[0] = uint8_t(c);
        } else if (c < 0x800) {
            // Byte 0xE9 is code point 0xE9 and becomes C3 A9.
            e.length = 2;
            e.bytes[0] = uint8_t(0xC0 | (c >> 6));
            e.bytes[1] = uint8_t(0x80 | (c & 0x3F));
        } else {
            // Byte 0x80 maps to 0x20AC and becomes E2 82 AC.
            e.length = 3;
            e.bytes[0] = uint8_t(0xE0 | (c >> 12));
            e.bytes[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            e.bytes[2] = uint8_t(0x80 | (c & 0x3F));
        }
    }
    return table;
}

constexpr std::array<Utf8Bytes, 256> kCp1252Utf8 = MakeCp1252Utf8();

inline bool IsTrimmed(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

size_t DecodeCp1252ToUtf8(const uint8_t* bytes, size_t count, std::string& out)
{
    std::string result;
    // Three bytes per input byte is the longest form, so the fixed three-byte store below stays in
    // bounds even for the last byte.
    result.resize(count * 3);
    char* dst = result.data();
    char* const start = dst;
    for (size_t i = 0; i < count; ++i) {
        const Utf8Bytes& e = kCp1252Utf8[bytes[i]];
        // Always copy three bytes (room is there); only length of them count.
        dst[0] = char(e.bytes[0]);
        dst[1] = char(e.bytes[1]);
        dst[2] = char(e.bytes[2]);
        dst += e.length;
    }
    result.resize(size_t(dst - start));
    // The text is built apart from out, so bytes may point into out's own storage, and out keeps
    // its old text if an allocation throws.
    out.swap(result);
    return count;
}

uint32_t Cp1252CodePoint(uint8_t b)
{
    return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : uint32_t(b);
}

uint8_t UnicodeToCp1252(uint16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        return uint8_t(unit);
    }
    // The table index gives the byte back: 0x2122 is found at 25 and returns 0x99. Units 0x80 to
    // 0x9F match no entry and end as '?'.
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] != 0 && kCp1252High[i] == unit) {
            return uint8_t(0x80 + i);
        }
    }
    return '?';
}

uint32_t DecodeUtf8Char(const uint8_t* bytes, size_t& position, size_t limit)
{
    // Below limit, each path advances by at least one, so a loop over the text ends. It must test
    // position, not the result, since a zero byte also gives 0.
    if (position >= limit) {
        return 0;
    }
    const uint8_t b0 = bytes[position];
    if (b0 < 0xC0) {
        position += 1;
        return b0 & 0x7F;
    }
    if (b0 < 0xE0) {
        if (position + 2 <= limit) {
            // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            const uint32_t c = (uint32_t(b0 & 0x1F) << 6) | (bytes[position + 1] & 0x3F);
            position += 2;
            return c;
        }
        position += 1;
        return 0;
    }
    if (position + 3 <= limit) {
        const uint32_t c = (uint32_t(b0 & 0x0F) << 12) | (uint32_t(bytes[position + 1] & 0x3F) << 6) |
                           (bytes[position + 2] & 0x3F);
        position += 3;
        return c;
    }
    position += 1;
    return 0;
}

std::string TrimWhitespace(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsTrimmed(text[begin])) {
        ++begin;
    }
    // For text that is all whitespace, begin has already reached end, so this loop is skipped and
    // the result is empty.
    while (end > begin && IsTrimmed(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool GetEnvironmentString(const char* name, std::string& value)
{
    if (const char* v = std::getenv(name)) {
        value = v;
    }
    // An unset variable leaves value alone, so a non-empty default from the caller also gives
    // true; a variable set to "" clears it and gives false.
    return !value.empty();
}

}  // namespace mrv
