// The variable definition record: which script value type a variable of one domain holds,
// whether the domain's own default applies, the persistence and client code the client loop
// reads. Also the narrow lookup of variable types that bit-variables and the domain store use,
// which the definition manager answers.
#pragma once

#include <cstdint>
#include <memory>

#include "client/config/DefinitionType.h"

namespace mrv {

class ScriptValueType;
class Variant;
class VarDomainDescriptor;

class VarType final : public DefinitionType {
public:
    static constexpr const char* kTypeName = "VarType";

    // The domain comes from the list when it is a VarTypeList; none otherwise.
    VarType(TypeList* list, int32_t id);
    VarType(TypeList* list, int32_t id, const VarDomainDescriptor* domain);

    // 3 value type, 4 persistence, 5 second property, 7 clears the default flag, 110 client
    // code; every other opcode reads nothing.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // The value the domain reports while it holds none; the shared empty Variant without a
    // domain or a value type.
    const Variant& GetDefaultValue() const;

    const VarDomainDescriptor* Domain() const { return m_domain; }
    const ScriptValueType* ValueType() const { return m_valueType; }
    // 1: also kept in the local settings; 2: a changed value is queued for upload; 0: neither.
    uint8_t Persistence() const { return m_persistence; }
    uint8_t SecondProperty() const { return m_secondProperty; }
    int32_t ClientCode() const { return m_clientCode; }
    bool DefaultFlag() const { return m_defaultFlag; }

private:
    const VarDomainDescriptor* m_domain;
    const ScriptValueType* m_valueType = nullptr;
    uint8_t m_persistence = 0;
    uint8_t m_secondProperty = 0;
    int32_t m_clientCode = 0;
    bool m_defaultFlag = true;
};

using VarTypeRef = std::shared_ptr<const VarType>;

// Variable types by domain and id, as the definition manager hands them out. status (may be
// null) receives Ready with a record, Pending while the record or the definitions still load,
// Missing when there is none to have (no such domain, list or record).
class VarTypeSource {
public:
    virtual ~VarTypeSource() = default;
    virtual VarTypeRef GetVarType(const VarDomainDescriptor* domain, int32_t id, const ArchiveStatus** status) = 0;
};

}  // namespace mrv
