// The map element's transform and display checks over the player's variable store: members of
// the record, built with the game state so that the definitions library needs no variable
// storage.
#include "client/config/TypeListImpl.h"
#include "client/config/records/MapElementType.h"
#include "client/state/VarDomain.h"

namespace mrv {

int32_t MapElementType::ValueOf(VarDomain& store, MapVarDefinitions* manager, int32_t id, bool bits)
{
    if (bits) {
        return store.GetBits(manager != nullptr ? manager->GetMapVarBitType(id) : VarBitTypeRef());
    }
    return store.GetValue(manager != nullptr ? manager->GetMapVarType(id) : VarTypeRef()).AsInt();
}

std::shared_ptr<MapElementType> MapElementType::ResolveTransformShared(VarDomain* varStore, MapVarDefinitions* manager)
{
    if (transforms.empty()) {
        // Without transforms the element stands for itself. The result shares ownership with the
        // current holders and is null when no shared_ptr owns the object.
        return std::static_pointer_cast<MapElementType>(weak_from_this().lock());
    }
    const int32_t count = int32_t(transforms.size());
    // -2 means that no variable has chosen yet. -1 cannot serve for that, because it is a stored
    // entry that selects nothing.
    int32_t selected = -2;
    if (varStore != nullptr && (varBitId != -1 || varId != -1)) {
        // The bit-variable wins when both are set.
        const int32_t value =
            varBitId != -1 ? ValueOf(*varStore, manager, varBitId, true) : ValueOf(*varStore, manager, varId, false);
        // The last entry is the default and is kept out of the index range. With transforms 10,
        // 11, -1, 12, value 1 selects 11, value 2 selects -1 and so a null result, and values 3 or
        // -5 go to the fallback.
        if (value >= 0 && value < count - 1) selected = transforms[size_t(value)];
    }
    if (selected == -2) {
        selected = -1;
        // Walks back from the default to the nearest entry other than -1: 10, 11, -1 gives 11. If
        // all are -1 the result is null.
        for (int32_t i = count - 1; i >= 0 && selected == -1; --i) selected = transforms[size_t(i)];
    }
    if (selected == -1) return nullptr;
    auto* list = dynamic_cast<TypeListImpl<MapElementType>*>(List());
    return list != nullptr ? *list->Get(selected) : nullptr;
}

const ArchiveStatus* MapElementType::CheckDisplayCondition(bool& shown, VarDomain* varStore,
                                                           MapVarDefinitions* manager)
{
    shown = false;
    if (varStore == nullptr) {
        // Only the first pair of ids is looked at here; shown stays false beside the Missing
        // status.
        if (varId != -1 || varBitId != -1) return ArchiveStatus::Missing;
        shown = true;
        return ArchiveStatus::Ready;
    }
    // Here the variable wins when both are set; false when neither is.
    const auto read = [&](int32_t var, int32_t bits, int32_t& out) {
        if (var != -1) {
            out = ValueOf(*varStore, manager, var, false);
        } else if (bits != -1) {
            out = ValueOf(*varStore, manager, bits, true);
        } else {
            return false;
        }
        return true;
    };
    int32_t value = 0;
    // Without a first variable the second one is never read.
    if (!read(varId, varBitId, value)) {
        shown = true;
        return ArchiveStatus::Ready;
    }
    if (transforms.empty()) {
        if (value < conditionMin || value > conditionMax) return ArchiveStatus::Ready;
    } else {
        const int32_t count = int32_t(transforms.size());
        if (value >= 0 && value < count - 1) {
            if (transforms[size_t(value)] == -1) return ArchiveStatus::Ready;
        } else {
            if (transforms.back() == -1) return ArchiveStatus::Ready;
            // The range counts only for values that fall to the last entry, and only with both
            // bounds set. With four transforms and range 5 to 9, value 1 passes, 7 passes, 3 and
            // 12 hide the element.
            if (conditionMin != -1 && conditionMax != -1 && (value < conditionMin || value > conditionMax)) {
                return ArchiveStatus::Ready;
            }
        }
    }
    int32_t second = 0;
    if (!read(secondVarId, secondVarBitId, second)) {
        shown = true;
        return ArchiveStatus::Ready;
    }
    shown = second >= secondMin && second <= secondMax;
    return ArchiveStatus::Ready;
}

}  // namespace mrv
