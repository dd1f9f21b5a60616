// Definition records whose decoders come later: each is its real class with the fields other
// code already reads, and until its decoder exists it refuses every opcode (the record is
// dropped and the refusal logged), so no record is built from bytes nobody read.
#pragma once

#include <cstdint>
#include <memory>

#include "client/config/DefinitionType.h"
#include "client/config/records/EnvironmentTypes.h"

namespace mrv {

class ScriptValueType;

#define MRV_DECLARED_RECORD(Name, ...)                                                                      \
    class Name : public DefinitionType {                                                                    \
    public:                                                                                                 \
        static constexpr const char* kTypeName = #Name;                                                     \
        Name(TypeList* list, int32_t id) : DefinitionType(list, id) {}                                      \
        const ArchiveStatus* DecodeOpcode(PacketT&, int32_t) override { return Refuse(kNotDecodedYet); }    \
        void PostDecode() override {}                                                                       \
        const char* TypeName() const override { return kTypeName; }                                         \
        __VA_ARGS__                                                                                         \
    };

inline constexpr const char* kNotDecodedYet = "opcodes of this type are not decoded yet";

#undef MRV_DECLARED_RECORD

}  // namespace mrv
