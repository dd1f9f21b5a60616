// Variable domain descriptors and their registration.
#include "client/config/VarDomainDescriptor.h"

#include "client/values/ScriptValueType.h"

namespace mrv {

namespace {

// Seven descriptors are built once, owned by this array and published by domain number in a shared
// map that only borrows them. FindVarDomain goes through that map, and the descriptor it finds
// answers with a reference to its own -1, the value type's default or the shared empty Variant.
// UnregisterVarDomains ends the lifetime of the descriptors, and with it the validity of pointers
// to them and of references to their own -1.
VarDomainDescriptor* g_domains[7] = {};

}  // namespace

const Variant& VarDomainDescriptor::ValueTypeDefault(const ScriptValueType* valueType)
{
    return valueType != nullptr ? valueType->DefaultValue() : Variant::EmptyValue();
}

Type1DefaultDomainDescriptor::Type1DefaultDomainDescriptor(int32_t domain, int32_t typeOrdinal, uint8_t firstFlag,
                                                           uint8_t secondFlag)
    : VarDomainDescriptor(domain, typeOrdinal, firstFlag, secondFlag)
{
    m_ownDefault.SetInt(-1);
}

const Variant& Type1DefaultDomainDescriptor::GetDefaultValue(const ScriptValueType* valueType,
                                                             bool domainDefault) const
{
    // Value types match by address, so type 1 must be registered before this can hit; the null
    // test keeps a variable without value type out of the comparison.
    if (domainDefault && valueType != nullptr && valueType == FindValueTypeById(1)) {
        return m_ownDefault;
    }
    return ValueTypeDefault(valueType);
}

Type01DefaultDomainDescriptor::Type01DefaultDomainDescriptor(int32_t domain, int32_t typeOrdinal, uint8_t firstFlag,
                                                             uint8_t secondFlag)
    : VarDomainDescriptor(domain, typeOrdinal, firstFlag, secondFlag)
{
    m_ownDefault.SetInt(-1);
}

const Variant& Type01DefaultDomainDescriptor::GetDefaultValue(const ScriptValueType* valueType,
                                                              bool domainDefault) const
{
    if (domainDefault && valueType != nullptr &&
        (valueType == FindValueTypeById(0) || valueType == FindValueTypeById(1))) {
        return m_ownDefault;
    }
    return ValueTypeDefault(valueType);
}

const Variant& PlainDomainDescriptor::GetDefaultValue(const ScriptValueType* valueType, bool) const
{
    return ValueTypeDefault(valueType);
}

VarDomainMap& GetVarDomainMap()
{
    static VarDomainMap map;
    return map;
}

void RegisterVarDomains()
{
    // Slot 0 stands for the whole set: a repeated call returns here instead of overwriting, and
    // leaking, the seven.
    if (g_domains[0] != nullptr) {
        return;
    }
    // Domain 9's list sits at ordinal 80 of the type-ordinal table.
    g_domains[0] = new Type1DefaultDomainDescriptor(0, 60, 1, 1);
    g_domains[1] = new Type1DefaultDomainDescriptor(1, 61, 0, 1);
    g_domains[2] = new Type01DefaultDomainDescriptor(2, 62, 1, 1);
    g_domains[3] = new PlainDomainDescriptor(5, 65, 1, 1);
    g_domains[4] = new PlainDomainDescriptor(6, 66, 1, 1);
    g_domains[5] = new PlainDomainDescriptor(7, 67, 1, 0);
    g_domains[6] = new PlainDomainDescriptor(9, 80, 1, 1);
    for (VarDomainDescriptor* d : g_domains) {
        auto entry = GetVarDomainMap().FindOrInsert(uint32_t(d->Domain()));
        if (entry.inserted || entry.node->value == nullptr) {
            entry.node->value = d;
        }
    }
}

void UnregisterVarDomains()
{
    VarDomainMap& map = GetVarDomainMap();
    for (VarDomainDescriptor*& d : g_domains) {
        if (d == nullptr) continue;
        auto* node = map.Find(uint32_t(d->Domain()));
        // The number may have kept another descriptor at registration; only an entry pointing at
        // this one is emptied, before the delete.
        if (node != nullptr && node->value == d) {
            node->value = nullptr;
        }
        delete d;
        // d refers to the array slot, so nulling slot 0 lets RegisterVarDomains run again.
        d = nullptr;
    }
}

const VarDomainDescriptor* FindVarDomain(int32_t domain)
{
    auto* node = GetVarDomainMap().Find(uint32_t(domain));
    return node != nullptr ? node->value : nullptr;
}

}  // namespace mrv
