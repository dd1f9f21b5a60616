// The character's variable face.
#include "client/scene/entities/CharacterVarDomain.h"

#include "client/config/records/VarBitType.h"

namespace mrv {

int32_t CharacterVarDomain::GetBits(const VarBitTypeRef& bits)
{
    if (!bits || !bits->Base()) return 0;
    const uint32_t value = uint32_t(m_inner.GetValue(bits->Base()).AsInt());
    const int32_t low = bits->LowBit(), high = bits->HighBit();
    const int32_t width = high - low + 1;
    // A width of 32 takes the full mask directly, since shifting a 32-bit value by 32 is
    // undefined. Bits 4 to 6 give width 3 and mask 7.
    const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
    return int32_t((value >> (low & 31)) & mask);
}

}  // namespace mrv
