// Plain variable storages.
#include "client/state/SimpleVarDomain.h"

namespace mrv {

const Variant& SimpleVarDomain::GetValue(const VarTypeRef& type)
{
    if (!type) {
        return Variant::EmptyValue();
    }
    const Variant* stored = m_values.Get(type->Id());
    return stored != nullptr ? *stored : type->GetDefaultValue();
}

void SimpleVarDomain::SetValue(const VarTypeRef& type, const Variant& value)
{
    if (type) {
        m_values.Set(type->Id(), value);
    }
}

int32_t SimpleVarDomain::GetBits(const VarBitTypeRef& bits)
{
    return HasBase(bits) ? ExtractBits(*bits, GetValue(bits->Base())) : 0;
}

void SimpleVarDomain::SetBits(const VarBitTypeRef& bits, int32_t value, bool* fitted)
{
    if (!HasBase(bits)) {
        if (fitted != nullptr) *fitted = false;
        return;
    }
    SetValue(bits->Base(), InsertedBits(*bits, GetValue(bits->Base()), value, fitted));
}

Variant SimpleVarDomain::FindCopy(int32_t id) const
{
    const Variant* stored = m_values.Get(id);
    return stored != nullptr ? *stored : Variant();
}

}  // namespace mrv
