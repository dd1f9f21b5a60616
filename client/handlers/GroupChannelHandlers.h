// The group channel packets: snapshot or leave (153), delta (179), one member's variables (149);
// and the reader of one (variable id, value) pair they share with the domain-6 value packet.
#pragma once

#include <cstdint>

#include "client/config/records/VarType.h"
#include "client/handlers/HandlerContext.h"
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
VariableReadResult ReadVariableValue(VarTypeSource& types, const VarDomainDescriptor* domain, VariableValue& result,
                                     PacketT& in);
// The log reason of a result other than Read.
const char* VariableReadReason(VariableReadResult result);

const HandlerStatus& HandleGroupChannelSnapshot(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupChannelDelta(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupMemberVariables(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv
