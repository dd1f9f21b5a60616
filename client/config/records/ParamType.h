// The parameter definition record: which registered script value type a parameter holds, the
// integer and text a reader falls back to when a record lacks the parameter, and whether the
// parameter goes when members content is stripped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/config/DefinitionType.h"
#include "client/values/ScriptValueType.h"

namespace mrv {

class ParamType : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 640;
    static constexpr const char* kPoolName = "ParamTypePool";
    static constexpr const char* kTypeName = "ParamType";
    static constexpr int32_t kOrdinal = 11;
    static constexpr int32_t kCacheBudget = 640;
    // The registered index of the text type readers test for.
    static constexpr int32_t kStringTypeIndex = 36;

    ParamType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // Readers take the record's text value when this holds, else its integer value.
    bool IsStringType() const { return valueType != nullptr && valueType->Id() == kStringTypeIndex; }

    // None when the record names no type or one the registry lacks (read as an integer).
    const ScriptValueType* valueType = nullptr;
    int32_t defaultInt = 0;
    std::string defaultString;
    bool removable = true;
};

// Where the object list finds parameter definitions: the definition manager. Pending (and no
// record) before it is ready; Missing without a parameter list.
class ParamTypeSource {
public:
    virtual ~ParamTypeSource() = default;
    virtual std::shared_ptr<ParamType> GetParamType(int32_t id, const ArchiveStatus** status) = 0;
};

}  // namespace mrv
