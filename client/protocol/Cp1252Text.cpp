// UTF-8 to code page 1252 for outgoing texts.
#include "client/protocol/Cp1252Text.h"

#include "core/text/TextConvert.h"

namespace mrv {

namespace {

constexpr uint8_t kReplacement = '?';

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

uint8_t NextCp1252Byte(std::string_view utf8, size_t& position)
{
    if (position >= utf8.size()) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const uint8_t lead = bytes[position];
    if (lead == 0) {
        return 0;
    }
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    size_t length;
    uint32_t codePoint;
    if (lead >= 0xC0 && lead < 0xE0) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        // A stray continuation byte or a byte no UTF-8 text holds.
        ++position;
        return kReplacement;
    }
    if (utf8.size() - position < length) {
        ++position;
        return kReplacement;
    }
    for (size_t i = 1; i < length; ++i) {
        const uint8_t b = bytes[position + i];
        if (!IsContinuation(b)) {
            // A sequence cut short: the lead alone is replaced, the next byte starts anew.
            ++position;
            return kReplacement;
        }
        codePoint = (codePoint << 6) | (b & 0x3F);
    }
    position += length;
    // Outside the code page's range, or an overlong 0 that would end the field early.
    if (codePoint > 0xFFFF || codePoint == 0) {
        return kReplacement;
    }
    return UnicodeToCp1252(uint16_t(codePoint));
}

std::string Utf8ToCp1252(std::string_view utf8)
{
    std::string out;
    size_t position = 0;
    for (uint8_t b = NextCp1252Byte(utf8, position); b != 0; b = NextCp1252Byte(utf8, position)) {
        out.push_back(char(b));
    }
    return out;
}

size_t Cp1252Length(std::string_view utf8)
{
    size_t position = 0;
    size_t count = 0;
    while (NextCp1252Byte(utf8, position) != 0) {
        ++count;
    }
    return count + 1;
}

}  // namespace mrv
