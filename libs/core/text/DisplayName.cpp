// Display-name normalisation.
#include "core/text/DisplayName.h"

#include <cstdint>

#include "core/text/TextConvert.h"

namespace mrv {

namespace {

// Length of the trimmable character at text[i] (space, '-', '_' or the UTF-8 of U+00A0), or 0.
inline size_t TrimmableAt(const std::string& text, size_t i)
{
    const char c = text[i];
    if (c == ' ' || c == '-' || c == '_') {
        return 1;
    }
    if (uint8_t(c) == 0xC2 && i + 1 < text.size() && uint8_t(text[i + 1]) == 0xA0) {
        return 2;
    }
    return 0;
}

inline bool TrimmableEndingAt(const std::string& text, size_t end, size_t& length)
{
    const char c = text[end - 1];
    if (c == ' ' || c == '-' || c == '_') {
        length = 1;
        return true;
    }
    if (end >= 2 && uint8_t(c) == 0xA0 && uint8_t(text[end - 2]) == 0xC2) {
        length = 2;
        return true;
    }
    return false;
}

uint32_t MapCode(uint32_t c)
{
    if (c == ' ' || c == '-' || c == '_' || c == 0xA0) return '_';
    if (c > 0xFF) {
        switch (c) {
        case 0x152: case 0x153: case 0x160: case 0x161: return 's';
        default: return c;
        }
    }
    const uint32_t lower = (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? c + 0x20 : c;
    if (lower >= 0xE0 && lower <= 0xE4) return 'a';
    if (lower == 0xE7) return 'c';
    if (lower >= 0xE8 && lower <= 0xEB) return 'e';
    if (lower >= 0xED && lower <= 0xEF) return 'i';
    if (lower == 0xF1) return 'n';
    if (lower >= 0xF2 && lower <= 0xF6) return 'o';
    if (lower >= 0xF9 && lower <= 0xFC) return 'u';
    if (lower == 0xFD) return 'y';
    if (c == 0xDF) return 'b';
    if (c == 0xAA || c == 0xBA) return 's';
    if (c >= 'A' && c <= 'Z') return c + 32;
    return c;
}

}  // namespace

std::string NormalizeDisplayName(const std::string& name, int mode)
{
    if (name.empty()) {
        return std::string();
    }
    size_t begin = 0;
    size_t end = name.size();
    while (begin < end) {
        const size_t n = TrimmableAt(name, begin);
        if (n == 0 || begin + n > end) {
            break;
        }
        begin += n;
    }
    size_t n = 0;
    while (end > begin && TrimmableEndingAt(name, end, n) && end - n >= begin) {
        end -= n;
    }
    if (begin >= end) {
        return std::string();
    }
    const size_t limit = mode == 2 ? 20 : 12;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name.data());
    std::string out;
    size_t count = 0;
    size_t pos = begin;
    while (pos < end) {
        const uint32_t c = DecodeUtf8Char(bytes, pos, end);
        AppendUtf8CodePoint(MapCode(c), out);
        ++count;
    }
    if (count > limit) {
        return std::string();
    }
    return out;
}

}  // namespace mrv
