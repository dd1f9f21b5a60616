// The text renderer: the style that markup tags change (colours, lines, shadow, space
// stretch), reset at the start of every top-level draw, and the 2-D batch it draws into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mrv {

struct Batch2D;

class TextRenderer {
public:
    static constexpr uint32_t kNoLine = 0xFFFFFFFFu;

    // colour and shadow as 0xRRGGBBAA; a shadow of 0xFFFFFFFF counts as none given.
    void ResetStyle(uint32_t colour, std::optional<uint32_t> shadow = std::nullopt);
    // A style tag's content (the bytes between "<" and ">"): colours, lines, shadow and "br".
    void ApplyStyleTag(const uint8_t* content, size_t length, std::vector<uint32_t>& colourStack);

    uint32_t m_strikeColour = kNoLine;
    uint32_t m_underlineColour = kNoLine;
    uint32_t m_colour = 0xFFFFFFFFu;
    uint32_t m_defaultColour = 0xFFFFFFFFu;
    int32_t m_spaceExtra = 0;
    bool m_shadowOn = false;
    uint32_t m_shadowColour = 0;
    uint32_t m_defaultShadowColour = 0;
    // Pointed at the renderer's batch by game start-up.
    Batch2D* m_batch = nullptr;
};

}  // namespace mrv
