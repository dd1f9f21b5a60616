// The face of every variable storage: values read and written through their variable types,
// bit-variables through their bit ranges. An empty type reference reads the shared empty
// Variant (or 0 bits) and writes nothing.
#pragma once

#include <cstdint>

#include "client/config/records/VarBitType.h"
#include "client/config/records/VarType.h"
#include "client/values/Variant.h"

namespace mrv {

class VarDomain {
public:
    VarDomain() = default;
    virtual ~VarDomain() = default;
    VarDomain(const VarDomain&) = delete;
    VarDomain& operator=(const VarDomain&) = delete;

    // The stored value, else the type's default; valid until the domain is cleared or
    // destroyed, and a later write shows through it.
    virtual const Variant& GetValue(const VarTypeRef& type) = 0;
    virtual void SetValue(const VarTypeRef& type, const Variant& value) = 0;
    // The bit-variable's range of its base value, through GetValue.
    virtual int32_t GetBits(const VarBitTypeRef& bits);
    // Through SetValue. fitted (may be null) says whether the value fitted the range; the base
    // is written either way.
    virtual void SetBits(const VarBitTypeRef& bits, int32_t value, bool* fitted = nullptr);

protected:
    // The bit-variable's range of the base value.
    static int32_t ExtractBits(const VarBitType& bits, const Variant& base) { return bits.Bits().Extract(base.AsInt()); }
    // The base value with value inserted, as an integer Variant.
    static Variant InsertedBits(const VarBitType& bits, const Variant& base, int32_t value, bool* fitted);
    // A usable bit-variable: present and with a base.
    static bool HasBase(const VarBitTypeRef& bits) { return bits && bits->Base(); }
};

}  // namespace mrv
