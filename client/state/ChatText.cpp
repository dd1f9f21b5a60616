// Typed chat text escape.
#include "client/state/ChatText.h"

#include <cstdint>

#include "core/text/TextConvert.h"

namespace mrv {

std::string EscapeChatText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const size_t size = text.size();
    size_t at = 0;
    while (at < size) {
        const uint8_t lead = uint8_t(text[at]);
        uint32_t code = 0;
        if (lead >= 0xE0) {
            if (size - at >= 3) {
                code = uint32_t(lead & 0x0F) << 12 | uint32_t(uint8_t(text[at + 1]) & 0x3F) << 6 |
                       (uint8_t(text[at + 2]) & 0x3F);
                at += 3;
            } else {
                at += 1;
            }
        } else if (lead >= 0xC0) {
            if (size - at >= 2) {
                code = uint32_t(lead & 0x1F) << 6 | (uint8_t(text[at + 1]) & 0x3F);
                at += 2;
            } else {
                at += 1;
            }
        } else {
            code = lead & 0x7F;
            at += 1;
        }
        if (code == '<') {
            out += "<lt>";
        } else if (code == '>') {
            out += "<gt>";
        } else {
            AppendUtf8CodePoint(code, out);
        }
    }
    return out;
}

}  // namespace mrv
