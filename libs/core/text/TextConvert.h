// UTF-8 inside the client, Windows-1252 on the wire and in content records: the conversions
// between them, UTF-8 code-point helpers, trimming and environment lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mrv {

// Replaces out with the UTF-8 form of count Windows-1252 bytes; returns count. Zero bytes and
// the five positions the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) are dropped.
size_t DecodeCp1252ToUtf8(const uint8_t* bytes, size_t count, std::string& out);

// Appends code point c as 1 to 3 UTF-8 bytes, one push_back each; returns their number. 0 and
// values above 0xFFFF append nothing. Serves any text with push_back(char).
template <typename Text>
size_t AppendUtf8CodePoint(uint32_t c, Text& out)
{
    if (c == 0 || c > 0xFFFF) {
        return 0;
    }
    if (c < 0x80) {
        out.push_back(char(c));
        return 1;
    }
    if (c < 0x800) {
        out.push_back(char(0xC0 | ((c >> 6) & 0x1F)));
        out.push_back(char(0x80 | (c & 0x3F)));
        return 2;
    }
    out.push_back(char(0xE0 | ((c >> 12) & 0x0F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
    return 3;
}

// The code point of one Windows-1252 byte; 0 for the byte 0 and the five undefined positions.
uint32_t Cp1252CodePoint(uint8_t b);

// One Windows-1252 byte for a UTF-16 code unit; '?' for what the code page cannot hold.
uint8_t UnicodeToCp1252(uint16_t unit);

// The code point at position (advanced past it) of at most three bytes; four-byte forms are
// not recognised. At or past limit: 0 and no advance. A sequence cut off by limit: 0 and the
// position advances by one.
uint32_t DecodeUtf8Char(const uint8_t* bytes, size_t& position, size_t limit);

// Copy without leading and trailing tab, line feed, carriage return and space.
std::string TrimWhitespace(const std::string& text);

// Copies the variable's value into value when it is set; true when value is then non-empty.
bool GetEnvironmentString(const char* name, std::string& value);

}  // namespace mrv
