// The variable domains: one descriptor per numbered domain, its identity (compared by
// address) and the source of a variable's default value, kept in the process-wide
// VarDomainMap under its number.
#pragma once

#include <cstdint>

#include "client/values/ChainedHashMap.h"
#include "client/values/Variant.h"

namespace mrv {

class ScriptValueType;

class VarDomainDescriptor {
public:
    VarDomainDescriptor(int32_t domain, int32_t typeOrdinal, uint8_t firstFlag, uint8_t secondFlag)
        : m_domain(domain), m_typeOrdinal(typeOrdinal), m_firstFlag(firstFlag), m_secondFlag(secondFlag)
    {
    }
    virtual ~VarDomainDescriptor() = default;
    VarDomainDescriptor(const VarDomainDescriptor&) = delete;
    VarDomainDescriptor& operator=(const VarDomainDescriptor&) = delete;

    // The default of a variable with this value type and domain-default flag; the shared
    // empty Variant for a variable without value type.
    virtual const Variant& GetDefaultValue(const ScriptValueType* valueType, bool domainDefault) const = 0;

    int32_t Domain() const { return m_domain; }
    // Position of the domain's variable-type list among the definition lists.
    int32_t TypeOrdinal() const { return m_typeOrdinal; }
    uint8_t FirstFlag() const { return m_firstFlag; }
    uint8_t SecondFlag() const { return m_secondFlag; }

protected:
    static const Variant& ValueTypeDefault(const ScriptValueType* valueType);

private:
    int32_t m_domain;
    int32_t m_typeOrdinal;
    uint8_t m_firstFlag;
    uint8_t m_secondFlag;
};

// Domains 0 and 1: -1 for a flagged variable of value type 1.
class Type1DefaultDomainDescriptor final : public VarDomainDescriptor {
public:
    Type1DefaultDomainDescriptor(int32_t domain, int32_t typeOrdinal, uint8_t firstFlag, uint8_t secondFlag);
    const Variant& GetDefaultValue(const ScriptValueType* valueType, bool domainDefault) const override;

private:
    Variant m_ownDefault;
};

// Domain 2: -1 for a flagged variable of value type 0 or 1.
class Type01DefaultDomainDescriptor final : public VarDomainDescriptor {
public:
    Type01DefaultDomainDescriptor(int32_t domain, int32_t typeOrdinal, uint8_t firstFlag, uint8_t secondFlag);
    const Variant& GetDefaultValue(const ScriptValueType* valueType, bool domainDefault) const override;

private:
    Variant m_ownDefault;
};

// Domains 5, 6, 7 and 9: the value type's default.
class PlainDomainDescriptor final : public VarDomainDescriptor {
public:
    using VarDomainDescriptor::VarDomainDescriptor;
    const Variant& GetDefaultValue(const ScriptValueType* valueType, bool domainDefault) const override;
};

// Domain number (taken as unsigned 32 bits) to descriptor; an entry without a descriptor is
// one a reader looked up and nothing registered.
using VarDomainMap = UIntHashMap<VarDomainDescriptor*>;
VarDomainMap& GetVarDomainMap();

// Makes the descriptors of domains 0, 1, 2, 5, 6, 7 and 9 and enters them; a number already
// in the map keeps its descriptor. Run after the value types are registered.
void RegisterVarDomains();
// Destroys the descriptors and empties their map entries.
void UnregisterVarDomains();
// The descriptor registered under a domain number, or null.
const VarDomainDescriptor* FindVarDomain(int32_t domain);

}  // namespace mrv
