// The bit rules every variable storage shares.
#include "client/state/VarDomain.h"

namespace mrv {

int32_t VarDomain::GetBits(const VarBitTypeRef& bits)
{
    return HasBase(bits) ? ExtractBits(*bits, GetValue(bits->Base())) : 0;
}

void VarDomain::SetBits(const VarBitTypeRef& bits, int32_t value, bool* fitted)
{
    if (!HasBase(bits)) {
        if (fitted != nullptr) *fitted = false;
        return;
    }
    // Reads the whole base value, replaces the range and writes it back through the virtual
    // SetValue, so in VarDomainStore a bit write also leaves a change record and resets the quest
    // points.
    SetValue(bits->Base(), InsertedBits(*bits, GetValue(bits->Base()), value, fitted));
}

Variant VarDomain::InsertedBits(const VarBitType& bits, const Variant& base, int32_t value, bool* fitted)
{
    Variant result;
    result.SetInt(VarBitType::InsertBits(base.AsInt(), value, bits, fitted));
    return result;
}

}  // namespace mrv
