/*
 * Gives the tick the variable store's changes and values, and clears it together with an optional
 * inventory store.
 */
#include "client/app/TickPlayerState.h"

#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/VarType.h"
#include "client/state/InventoryStore.h"
#include "client/state/VarDomainStore.h"

namespace mrv {

namespace {
constexpr int32_t kPlayerDomain = 0;
}  // namespace

int32_t TickPlayerState::CollectChange() { return m_store.CollectChanges(); }

int32_t TickPlayerState::IntValue(int32_t varId) const {
    VarTypeSource* definitions = m_store.Definitions();
    if (definitions == nullptr) {
        return 0;
    }
    const ArchiveStatus* status = nullptr;
    // The value can only be read through its type. The status is not looked at, so a type missing
    // for whatever reason reads as 0, just like a variable that holds 0.
    const VarTypeRef type = definitions->GetVarType(FindVarDomain(kPlayerDomain), varId, &status);
    if (!type) {
        return 0;
    }
    return m_store.GetValue(type).AsInt();
}

void TickPlayerState::ClearVariables() { m_store.Clear(); }

void TickPlayerState::ClearInventories() {
    if (m_inventories != nullptr) m_inventories->Clear();
}

}  // namespace mrv
