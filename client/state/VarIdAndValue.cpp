// Variable pairs and texts of the server packets.
#include "client/state/VarIdAndValue.h"

#include <cstring>
#include <utility>

#include "client/config/records/VarType.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"
#include "core/text/TextConvert.h"

namespace mrv {

VariableReadResult ReadVarIdAndValue(VarTypeSource& types, const VarDomainDescriptor* domain, VariableValue& result,
                                     PacketT& in)
{
    const uint16_t id = in.ReadU16();
    // Tested before the lookup, so an id from a cut payload is never looked up.
    if (in.Failed()) {
        return VariableReadResult::Cut;
    }
    const ArchiveStatus* status = ArchiveStatus::Missing;
    VarTypeRef type = types.GetVarType(domain, id, &status);
    if (!type) {
        // Nothing rewinds the packet: on this and later failures it already stands past the id, so
        // a caller that wants to read the pair again must restore the position itself.
        return status == ArchiveStatus::Pending ? VariableReadResult::Pending : VariableReadResult::Missing;
    }
    // The kind decides how many bytes the value takes, so without it the start of the next pair is
    // unknown too.
    if (type->ValueType() == nullptr || type->ValueType()->Kind() == nullptr) {
        return VariableReadResult::Untyped;
    }
    // Read into a local first; result changes only once the whole pair has been read.
    Variant value;
    if (!type->ValueType()->Kind()->ReadValue(value, in) || in.Failed()) {
        return VariableReadResult::Cut;
    }
    result.id = id;
    result.value = std::move(value);
    result.type = std::move(type);
    return VariableReadResult::Read;
}

const char* VariableReadReason(VariableReadResult result)
{
    switch (result) {
    case VariableReadResult::Read:
        return "read";
    case VariableReadResult::Pending:
        return "variable type still loading";
    case VariableReadResult::Missing:
        return "variable without a definition";
    case VariableReadResult::Untyped:
        return "variable type without a value type";
    case VariableReadResult::Cut:
        return "payload cut short";
    }
    return "?";
}

bool ReadText1252(PacketT& in, std::string& out)
{
    const size_t size = in.Size();
    // Also keeps the unsigned subtraction below from wrapping when the position is past the end.
    if (in.position >= size) return false;
    const uint8_t* start = in.Data() + in.position;
    const void* end = std::memchr(start, 0, size - size_t(in.position));
    if (end == nullptr) return false;
    const size_t count = size_t(static_cast<const uint8_t*>(end) - start);
    DecodeCp1252ToUtf8(start, count, out);
    // The extra one skips the terminator: three characters starting at position 5 move it to 9,
    // and a lone zero there moves it to 6.
    in.position += count + 1;
    return true;
}

}  // namespace mrv
