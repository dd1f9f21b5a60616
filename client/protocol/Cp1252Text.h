// UTF-8 text to the wire's code page 1252, one byte per character. Malformed input never yields
// a 0 byte: a cut sequence, a stray continuation byte and a four-byte character each give one "?".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mrv {

// Decodes the character at position (advanced past it) and returns its code-page byte. Stops at
// an embedded 0, as a C string would: returns 0 without advancing.
uint8_t NextCp1252Byte(std::string_view utf8, size_t& position);

// The whole text in the code page, up to an embedded 0 (no terminating 0 added).
std::string Utf8ToCp1252(std::string_view utf8);

// Bytes the text takes on the wire, its terminating 0 included.
size_t Cp1252Length(std::string_view utf8);

}  // namespace mrv
