// Code page 1252 strings of the property blocks.
#include "client/ui/components/TypeBlockReader.h"

#include <cstring>

#include "core/text/TextConvert.h"

namespace mrv::blocks {

// Finds the terminating 0 within the remaining bytes before converting anything, so an
// unterminated string never reaches out.
void ReadString(PacketT& buffer, std::string& out)
{
    const size_t remaining = buffer.Remaining();
    const uint8_t* start = remaining != 0 ? buffer.Data() + buffer.position : nullptr;
    const void* zero = start != nullptr ? std::memchr(start, 0, remaining) : nullptr;
    if (zero == nullptr) {
        buffer.Skip(remaining + 1);  // sets the failure
        return;
    }
    const size_t count = size_t(static_cast<const uint8_t*>(zero) - start);
    std::string text;
    DecodeCp1252ToUtf8(start, count, text);
    out = std::move(text);
    // The terminator is consumed as well: two characters and their 0 advance the buffer by 3.
    buffer.Skip(count + 1);
}

}  // namespace mrv::blocks
