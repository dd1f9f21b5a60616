// Variable definition records.
#include "client/config/records/VarType.h"

#include "client/config/RecordFields.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/VarTypeList.h"
#include "client/values/ScriptValueType.h"

namespace mrv {

namespace {

// Decodes a variable's value type and flags and obtains its default value through its domain. The
// domain is fixed at construction, taken from the list when that is a VarTypeList. GetDefaultValue
// passes the decoded value type and flag to the domain, so its answer depends on decoding having
// run first.
const VarDomainDescriptor* DomainOfList(TypeList* list)
{
    auto* varList = dynamic_cast<VarTypeList*>(list);
    return varList != nullptr ? varList->Domain() : nullptr;
}

}  // namespace

VarType::VarType(TypeList* list, int32_t id) : VarType(list, id, DomainOfList(list)) {}

VarType::VarType(TypeList* list, int32_t id, const VarDomainDescriptor* domain)
    : DefinitionType(list, id), m_domain(domain)
{
}

const ArchiveStatus* VarType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 3: {
        const int32_t n = ReadU8(buffer);
        // After a cut read the earlier value type stays, and no lookup is made with a number that
        // was not read.
        if (!buffer.Failed()) m_valueType = FindValueTypeById(n);
        break;
    }
    case 4:
        m_persistence = uint8_t(ReadU8(buffer));
        break;
    case 5:
        m_secondProperty = uint8_t(ReadU8(buffer));
        break;
    case 7:
        // The opcode has no payload; its presence alone clears the flag.
        m_defaultFlag = false;
        break;
    case 110:
        m_clientCode = ReadU16(buffer);
        break;
    default:
        break;
    }
    return ArchiveStatus::Ready;
}

const Variant& VarType::GetDefaultValue() const
{
    if (m_domain == nullptr) {
        return Variant::EmptyValue();
    }
    return m_domain->GetDefaultValue(m_valueType, m_defaultFlag);
}

}  // namespace mrv
