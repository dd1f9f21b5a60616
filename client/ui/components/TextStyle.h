// The text sub-block of the property blocks: a text with its font, alignment, shadow and colour.
#pragma once

#include <cstdint>
#include <string>

#include "core/container/Packet.h"

namespace mrv {

struct TextStyle {
    int32_t fontId = -1;
    uint8_t fontFlag = 1;
    std::string text;
    uint8_t lineHeight = 0;  // 0: the font's own
    uint8_t alignX = 0;
    uint8_t alignY = 0;
    bool shadow = false;
    uint32_t colour = 0xFFFFFF;
    uint8_t alpha = 255;
    uint8_t maxLines = 0;  // 0: no limit
    // A second stored flag, set by scripts and the server; nothing draws from it.
    uint8_t flagB = 0;

    // The font flag from version 2 on, the line limit from version 0 on.
    void Read(PacketT& buffer, int32_t version);
};

}  // namespace mrv
