// Constructors of the dedicated definition lists.
#include "client/config/DefinitionLists.h"

namespace mrv {

ObjTypeList::ObjTypeList(const TypeListContext& context, CachingMode mode, DefinitionManager* manager, bool optionFlag)
    : TypeListImpl<ObjType>(context, GetTypeLocation(TypeOrdinal::Obj), mode, kCacheBudget),
      m_manager(manager),
      m_optionFlag(optionFlag)
{
}

EnvironmentPlacementTypeList::EnvironmentPlacementTypeList(const TypeListContext& context, CachingMode mode)
    : TypeListImpl<EnvironmentPlacementType>(context, GetTypeLocation(TypeOrdinal::EnvironmentPlacement), mode,
                                             CacheBudgetOf(0))
{
}

}  // namespace mrv
