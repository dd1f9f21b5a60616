// The plain variable storage of one owner (an entity, a group channel or its member, a domain
// of the game client): id to value, no server copy, no change records.
#pragma once

#include <cstdint>

#include "client/state/VarDomain.h"
#include "client/values/KeyedVariantMap.h"

namespace mrv {

class SimpleVarDomain final : public VarDomain {
public:
    const Variant& GetValue(const VarTypeRef& type) override;
    void SetValue(const VarTypeRef& type, const Variant& value) override;

    // A copy of the stored value; an empty Variant when the id holds none.
    Variant FindCopy(int32_t id) const;
    size_t Count() const { return m_values.Count(); }
    // Stores a copy of value under the id (a server-set variable without a definition).
    void SetById(int32_t id, const Variant& value) { m_values.Set(id, value); }
    // Releases every value.
    void Clear() { m_values.Clear(); }
    // Replaces every value by a copy of other's.
    void CopyFrom(const SimpleVarDomain& other);

private:
    KeyedVariantMap m_values;
};

}  // namespace mrv
