// The parameter definition decoder.
#include "client/config/records/ParamType.h"

#include "client/config/RecordFields.h"

namespace mrv {

// Fills a parameter record one opcode at a time; opcodes 1 and 101 both set the value type, by
// code byte and by registry index, so the later one wins and decides through IsStringType which
// default readers take.
const ArchiveStatus* ParamType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: {
        const int32_t code = ReadU8(buffer);
        valueType = FindValueTypeByCode(uint8_t(code));
        break;
    }
    case 2: defaultInt = ReadS32(buffer); break;
    case 4: removable = false; break;
    case 5: (void)ReadString(buffer, defaultString); break;
    case 101: {
        const int32_t index = ReadSmart(buffer);
        valueType = FindValueTypeById(index);
        break;
    }
    default:
        break;
    }
    return ArchiveStatus::Ready;
}

}  // namespace mrv
