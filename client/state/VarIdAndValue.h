// The reader of one (variable id, value) pair of the variable packets and the group channel
// records, and the reader of their zero-terminated code-page 1252 texts.
#pragma once

#include <cstdint>
#include <string>

#include "client/config/records/VarType.h"
#include "client/values/Variant.h"
#include "core/container/Packet.h"

namespace mrv {

class VarDomainDescriptor;

struct VariableValue {
    int32_t id = 0;
    Variant value;
    // The variable's type, held while the value is used.
    VarTypeRef type;
};

enum class VariableReadResult { Read, Pending, Missing, Untyped, Cut };

// Reads u16 id, then the value in the wire form of the value kind of the id's type in domain.
// Pending while the type loads; Missing and Untyped (no value type) leave the rest of the payload
// unreadable; Cut when the payload ends inside the pair.
VariableReadResult ReadVarIdAndValue(VarTypeSource& types, const VarDomainDescriptor* domain, VariableValue& result,
                                     PacketT& in);
// The log reason of a result other than Read.
const char* VariableReadReason(VariableReadResult result);

// A zero-terminated code-page 1252 text inside the payload, as UTF-8; false (position kept)
// without its terminator.
bool ReadText1252(PacketT& in, std::string& out);

}  // namespace mrv
