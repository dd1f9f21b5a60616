// Variable-type lists.
#include "client/config/records/VarTypeList.h"

#include "client/config/VarDomainDescriptor.h"

namespace mrv {

// Builds a domain's variable list, located by the domain's ordinal; domain must not be null, as it
// is dereferenced here.
VarTypeList::VarTypeList(const TypeListContext& context, CachingMode mode, int32_t cacheBudget,
                         const VarDomainDescriptor* domain)
    : TypeListImpl<VarType>(context, GetTypeLocation(domain->TypeOrdinal()), mode, cacheBudget), m_domain(domain)
{
}

}  // namespace mrv
