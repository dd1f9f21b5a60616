// The bit-variable definition record: bits low..high (inclusive) of the integer value of a
// base variable, which the record keeps alive. Its list asks the definition manager, through
// the variable-type lookup, for the base while decoding.
#pragma once

#include <cstdint>
#include <memory>

#include "client/config/DefinitionType.h"
#include "client/config/TypeListImpl.h"
#include "client/config/records/VarType.h"
#include "client/values/VarBits.h"

namespace mrv {

class VarBitType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 8192;
    static constexpr const char* kPoolName = "VarBitTypePool";
    static constexpr const char* kTypeName = "VarBitType";
    static constexpr int32_t kTypeOrdinal = 69;

    // Empty base, bits 0..0. The lookup comes from the list when it is a VarBitTypeList.
    VarBitType(TypeList* list, int32_t id);
    VarBitType(TypeList* list, int32_t id, VarTypeSource* types);

    // 1: domain byte and base id (big smart): the base from the lookup; Pending while it
    // loads, refused for an unregistered domain or a base there is none of. 2: low and high
    // bytes; refused when high is below low or above 31. Other opcodes read nothing.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    const VarTypeRef& Base() const { return m_base; }
    int32_t LowBit() const { return m_bits.low; }
    int32_t HighBit() const { return m_bits.high; }
    const VarBitRange& Bits() const { return m_bits; }

    // The one insertion of every bit writer: the new base value, fitted (may be null) telling
    // whether value fitted the range; base unchanged when it did not.
    static int32_t InsertBits(int32_t base, int32_t value, const VarBitType& bits, bool* fitted);

private:
    VarTypeSource* m_types;
    VarTypeRef m_base;
    VarBitRange m_bits;
};

using VarBitTypeRef = std::shared_ptr<const VarBitType>;

// The one list of bit-variables; its records find their bases through the lookup it holds.
class VarBitTypeList final : public TypeListImpl<VarBitType> {
public:
    static constexpr int32_t kCacheBudget = 512;

    VarBitTypeList(const TypeListContext& context, CachingMode mode, int32_t cacheBudget, VarTypeSource* types);

    VarTypeSource* Types() const { return m_types; }

private:
    VarTypeSource* m_types;
};

}  // namespace mrv
