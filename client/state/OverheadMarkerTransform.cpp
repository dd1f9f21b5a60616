// The overhead marker's transform over the player's variable store: a member of the record,
// built with the game state so that the definitions library needs no variable storage.
#include "client/config/TypeListImpl.h"
#include "client/config/records/MapElementType.h"
#include "client/config/records/OverheadMarkerType.h"
#include "client/state/VarDomain.h"

namespace mrv {

std::shared_ptr<OverheadMarkerType> OverheadMarkerType::ResolveTransform(VarDomain* varStore,
                                                                         MapVarDefinitions* manager)
{
    if (transformIds.empty()) {
        return std::static_pointer_cast<OverheadMarkerType>(weak_from_this().lock());
    }
    const int32_t count = int32_t(transformIds.size());
    int32_t value = -1;
    if (varStore != nullptr && transformVarBitId != -1) {
        value = varStore->GetBits(manager != nullptr ? manager->GetMapVarBitType(transformVarBitId) : VarBitTypeRef());
    } else if (varStore != nullptr && transformVarId != -1) {
        const VarTypeRef type = manager != nullptr ? manager->GetMapVarType(transformVarId) : VarTypeRef();
        if (type) value = varStore->GetValue(type).AsInt();
    }
    const int32_t entry = value >= 0 && value < count - 1 ? transformIds[size_t(value)] : transformIds.back();
    if (entry == -1) return nullptr;
    auto* list = dynamic_cast<TypeListImpl<OverheadMarkerType>*>(List());
    return list != nullptr ? *list->Get(entry) : nullptr;
}

}  // namespace mrv
