// Bit-variable definition records and their list.
#include "client/config/records/VarBitType.h"

#include "client/config/RecordFields.h"
#include "client/config/VarDomainDescriptor.h"

namespace mrv {

namespace {

// Decodes records that select a bit range inside a base variable and resolves that base while
// decoding. The list carries the variable-type lookup, a record takes that pointer at
// construction, and opcode 1 asks it for the base. Opcode 2 sets the range, which the static
// insertion later reads from the record passed to it.
VarTypeSource* TypesOfList(TypeList* list)
{
    auto* bitList = dynamic_cast<VarBitTypeList*>(list);
    return bitList != nullptr ? bitList->Types() : nullptr;
}

}  // namespace

VarBitType::VarBitType(TypeList* list, int32_t id) : VarBitType(list, id, TypesOfList(list)) {}

VarBitType::VarBitType(TypeList* list, int32_t id, VarTypeSource* types) : DefinitionType(list, id), m_types(types) {}

const ArchiveStatus* VarBitType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: {
        const int32_t domainNumber = ReadU8(buffer);
        const int32_t baseId = ReadBigSmart(buffer);
        // Tested before the lookup, since numbers from a cut field would otherwise end in a
        // misleading refusal.
        if (buffer.Failed()) {
            return ArchiveStatus::Ready;  // the loop reports the cut field
        }
        // Looked up without inserting: an unregistered number leaves the map as it was.
        const VarDomainDescriptor* domain = FindVarDomain(domainNumber);
        if (domain == nullptr) {
            return Refuse("base variable domain not registered");
        }
        if (m_types == nullptr) {
            return Refuse("no variable types to find the base in");
        }
        // Starts as Missing, so a lookup that returns no record and leaves status untouched ends
        // in the refusal below.
        const ArchiveStatus* status = ArchiveStatus::Missing;
        VarTypeRef base = m_types->GetVarType(domain, baseId, &status);
        if (base) {
            m_base = std::move(base);
            return ArchiveStatus::Ready;
        }
        if (status == ArchiveStatus::Pending) {
            return ArchiveStatus::Pending;
        }
        return Refuse("base variable type missing");
    }
    case 2: {
        const int32_t low = ReadU8(buffer);
        const int32_t high = ReadU8(buffer);
        if (buffer.Failed()) {
            return ArchiveStatus::Ready;
        }
        if (high < low) {
            return Refuse("bit range high below low");
        }
        // Low is at most high by now, so this one test bounds both ends: 3..7 passes, 30..32 is
        // refused. A refused range leaves m_bits as it was.
        if (high > 31) {
            return Refuse("bit range above bit 31");
        }
        m_bits.low = low;
        m_bits.high = high;
        break;
    }
    default:
        break;
    }
    return ArchiveStatus::Ready;
}

int32_t VarBitType::InsertBits(int32_t base, int32_t value, const VarBitType& bits, bool* fitted)
{
    // The qualifier is needed: inside the class the plain name finds this member, not the
    // namespace function.
    return mrv::InsertBits(base, value, bits.m_bits, fitted);
}

VarBitTypeList::VarBitTypeList(const TypeListContext& context, CachingMode mode, int32_t cacheBudget,
                               VarTypeSource* types)
    : TypeListImpl<VarBitType>(context, GetTypeLocation(VarBitType::kTypeOrdinal), mode, cacheBudget), m_types(types)
{
}

}  // namespace mrv
