// Plain variable storages.
#include "client/state/SimpleVarDomain.h"

namespace mrv {

const Variant& SimpleVarDomain::GetValue(const VarTypeRef& type)
{
    if (!type) {
        return Variant::EmptyValue();
    }
    const Variant* stored = m_values.Get(type->Id());
    // A variable that was never set reads its type's default, which is not stored by reading it.
    return stored != nullptr ? *stored : type->GetDefaultValue();
}

void SimpleVarDomain::SetValue(const VarTypeRef& type, const Variant& value)
{
    if (type) {
        m_values.Set(type->Id(), value);
    }
}

Variant SimpleVarDomain::FindCopy(int32_t id) const
{
    const Variant* stored = m_values.Get(id);
    // Without a type there is no default to fall back on, unlike in GetValue.
    return stored != nullptr ? *stored : Variant();
}

void SimpleVarDomain::CopyFrom(const SimpleVarDomain& other)
{
    // Copying from itself would clear the values before they are read.
    if (&other == this) return;
    m_values.Clear();
    other.m_values.ForEach([this](const KeyedVariantMap::Node& node) { m_values.Set(node.key, node.value); });
}

}  // namespace mrv
