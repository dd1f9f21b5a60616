// Reading the text sub-block.
#include "client/ui/components/TextStyle.h"

#include "client/ui/components/TypeBlockReader.h"

namespace mrv {

// Fills the style from the buffer in stored order. A field that the version lacks takes no bytes
// and keeps its earlier value, so reordering these reads would shift everything after them.
void TextStyle::Read(PacketT& buffer, int32_t version)
{
    fontId = blocks::ReadBigId(buffer);
    if (version >= 2) {
        fontFlag = blocks::ReadBool(buffer) ? 1 : 0;
    }
    blocks::ReadString(buffer, text);
    lineHeight = buffer.ReadU8();
    alignX = buffer.ReadU8();
    alignY = buffer.ReadU8();
    shadow = blocks::ReadBool(buffer);
    colour = buffer.ReadU32();
    alpha = blocks::ReadTransparency(buffer);
    if (version >= 0) {
        maxLines = buffer.ReadU8();
    }
}

}  // namespace mrv
