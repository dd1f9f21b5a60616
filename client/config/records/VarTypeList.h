// The variable-type list of one domain: a definition list of VarType records that knows its
// domain descriptor and gives it to every record it makes.
#pragma once

#include <cstdint>

#include "client/config/TypeListImpl.h"
#include "client/config/records/VarType.h"

namespace mrv {

class VarDomainDescriptor;

class VarTypeList final : public TypeListImpl<VarType> {
public:
    static constexpr int32_t kCacheBudget = 128;

    // The list of the domain's ordinal; the provider by caching mode as for every list.
    VarTypeList(const TypeListContext& context, CachingMode mode, int32_t cacheBudget, const VarDomainDescriptor* domain);

    const VarDomainDescriptor* Domain() const { return m_domain; }

private:
    const VarDomainDescriptor* m_domain;
};

}  // namespace mrv
