// The bit rules every variable storage shares.
#include "client/state/VarDomain.h"

namespace mrv {

Variant VarDomain::InsertedBits(const VarBitType& bits, const Variant& base, int32_t value, bool* fitted)
{
    Variant result;
    result.SetInt(VarBitType::InsertBits(base.AsInt(), value, bits, fitted));
    return result;
}

}  // namespace mrv
