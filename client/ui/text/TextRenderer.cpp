// The text style and its tags.
#include "client/ui/text/TextRenderer.h"

#include <cstring>

#include "client/ui/text/TextMarkup.h"

namespace mrv {

namespace {

// Matches the whole tag, so "u" does not match "u=ff0000". Lengths are compared first to keep
// memcmp inside the content.
bool Is(const uint8_t* content, size_t length, const char* name)
{
    return std::strlen(name) == length && std::memcmp(content, name, length) == 0;
}

uint32_t Hex(const uint8_t* content, size_t length, size_t skip)
{
    return uint32_t(ReadSignedNumber(content + skip, length - skip, 16));
}

}  // namespace

// Colours hold red, green, blue, then alpha in the low byte. A shadow passed as kNoLine still
// switches shadows on, with colour 0.
void TextRenderer::ResetStyle(uint32_t colour, std::optional<uint32_t> shadow)
{
    m_strikeColour = m_underlineColour = kNoLine;
    m_colour = m_defaultColour = colour;
    m_spaceExtra = 0;
    m_shadowOn = shadow.has_value();
    m_shadowColour = m_defaultShadowColour = shadow.has_value() && *shadow != kNoLine ? *shadow : 0;
}

void TextRenderer::ApplyStyleTag(const uint8_t* content, size_t length, std::vector<uint32_t>& colourStack)
{
    // Tags that give only red, green and blue keep this opacity.
    const uint32_t alpha = m_colour & 0xFF;
    if (StartsWith(content, length, "/colour")) {
        // An unmatched closing tag changes nothing.
        if (!colourStack.empty()) {
            m_colour = colourStack.back();
            colourStack.pop_back();
        }
    } else if (StartsWith(content, length, "colour=")) {
        const uint32_t v = uint32_t(ReadUnsignedNumber(content + 7, length - 7, 16));
        colourStack.push_back(m_colour);
        // Decided by value, not digit count: ff8000 becomes FF8000FF, fully opaque, while ff800080
        // is used as it stands.
        m_colour = v >= 0x1000000u ? v : (v << 8) | 0xFF;
    } else if (StartsWith(content, length, "img=") || StartsWith(content, length, "sprite=")) {
        // Inline images and sprites are drawn, not styled.
    } else if (StartsWith(content, length, "col=")) {
        m_colour = (Hex(content, length, 4) << 8) | alpha;
    } else if (Is(content, length, "/col")) {
        // Returns to the default colour but keeps the current alpha, and leaves the colour stack
        // alone.
        m_colour = (m_defaultColour & 0xFFFFFF00u) | alpha;
    } else if (StartsWith(content, length, "argb=")) {
        const uint32_t v = Hex(content, length, 5);
        // Moves alpha from the top byte to the bottom: 80FF0000 becomes FF000080.
        m_colour = (v << 8) | (v >> 24);
    } else if (Is(content, length, "/argb")) {
        // Unlike "/col", this restores the default alpha too.
        m_colour = m_defaultColour;
    } else if (StartsWith(content, length, "str=")) {
        m_strikeColour = (Hex(content, length, 4) << 8) | alpha;
    } else if (Is(content, length, "str")) {
        m_strikeColour = 0x80000000u | alpha;
    } else if (Is(content, length, "/str")) {
        m_strikeColour = kNoLine;
    } else if (StartsWith(content, length, "u=")) {
        m_underlineColour = (Hex(content, length, 2) << 8) | alpha;
    } else if (Is(content, length, "u")) {
        m_underlineColour = alpha;
    } else if (Is(content, length, "/u")) {
        m_underlineColour = kNoLine;
    } else if (StartsWith(content, length, "shad=")) {
        // Tested before the hex reading, where -1 would turn into a white shadow.
        if (ReadSignedNumber(content + 5, length - 5, 10) == -1) {
            m_shadowColour = 0;
        } else {
            m_shadowColour = (Hex(content, length, 5) << 8) | alpha;
        }
    } else if (Is(content, length, "shad")) {
        m_shadowColour = alpha;
    } else if (Is(content, length, "/shad")) {
        m_shadowColour = m_defaultShadowColour;
    } else if (Is(content, length, "br")) {
        // A line break resets the style, but colourStack is untouched, so a later "/colour" still
        // restores the colour saved before the break.
        m_strikeColour = m_underlineColour = kNoLine;
        m_colour = m_defaultColour;
        m_spaceExtra = 0;
        m_shadowColour = m_defaultShadowColour;
        m_shadowOn = true;
    }
}

}  // namespace mrv
