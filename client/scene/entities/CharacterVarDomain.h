// The variable face a character hands out over its own plain store: stored values, else the
// variable type's default; bit-variables read and written through the inner store.
#pragma once

#include "client/state/SimpleVarDomain.h"

namespace mrv {

class CharacterVarDomain final : public VarDomain {
public:
    explicit CharacterVarDomain(SimpleVarDomain& inner) : m_inner(inner) {}

    const Variant& GetValue(const VarTypeRef& type) override { return m_inner.GetValue(type); }
    void SetValue(const VarTypeRef& type, const Variant& value) override { m_inner.SetValue(type, value); }
    // (base >> low) & ((1 << (high - low + 1)) - 1) of the inner store's base value; 0 without a base.
    int32_t GetBits(const VarBitTypeRef& bits) override;
    void SetBits(const VarBitTypeRef& bits, int32_t value, bool* fitted = nullptr) override
    {
        m_inner.SetBits(bits, value, fitted);
    }

    SimpleVarDomain& Inner() { return m_inner; }

private:
    SimpleVarDomain& m_inner;
};

}  // namespace mrv
