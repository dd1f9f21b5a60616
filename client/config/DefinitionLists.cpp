// Constructors of the dedicated definition lists (the object list's are in ObjTypeList.cpp).
#include "client/config/DefinitionLists.h"

namespace mrv {

EnvironmentPlacementTypeList::EnvironmentPlacementTypeList(const TypeListContext& context, CachingMode mode)
    : TypeListImpl<EnvironmentPlacementType>(context, GetTypeLocation(TypeOrdinal::EnvironmentPlacement), mode,
                                             CacheBudgetOf(0))
{
}

}  // namespace mrv
