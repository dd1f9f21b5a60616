// How every text instruction reads the UTF-8 texts on the string stack: one character of at
// most three bytes at a time (a stray continuation byte reads as its low 7 bits, leads from
// 0xF0 up as three-byte leads, a sequence cut by the text's end as code point 0 over one byte).
// Character counts, indexes and steps all follow the same rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text/TextConvert.h"

namespace mrv {

// The code point at position, which moves past it; 0 without a move at the end.
inline uint32_t NextTextChar(std::string_view text, size_t& position)
{
    return DecodeUtf8Char(reinterpret_cast<const uint8_t*>(text.data()), position, text.size());
}

inline size_t CountTextChars(std::string_view text)
{
    size_t count = 0;
    for (size_t position = 0; position < text.size(); ++count) (void)NextTextChar(text, position);
    return count;
}

// The byte offset of character index (0 or less: 0; past the last: the text's length).
inline size_t TextCharOffset(std::string_view text, int64_t index)
{
    size_t position = 0;
    for (int64_t i = 0; i < index && position < text.size(); ++i) (void)NextTextChar(text, position);
    return position;
}

}  // namespace mrv
