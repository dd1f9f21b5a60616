// The player's variable store as the client tick drains it: every collected change, the
// integer value of a variable of the player's domain, and the clearing of the variables and
// the inventories on a state change.
#pragma once

#include <cstdint>

#include "client/app/ClientNeighbours.h"

namespace mrv {

class InventoryStore;
class VarDomainStore;

class TickPlayerState final : public IPlayerState {
public:
    explicit TickPlayerState(VarDomainStore& store, InventoryStore* inventories = nullptr)
        : m_store(store), m_inventories(inventories) {}

    int32_t CollectChange() override;
    // 0 while the variable's type is not there.
    int32_t IntValue(int32_t varId) const override;
    void ClearVariables() override;
    void ClearInventories() override;
    // The store it clears; null once the store is gone.
    void SetInventories(InventoryStore* inventories) { m_inventories = inventories; }

private:
    VarDomainStore& m_store;
    InventoryStore* m_inventories;
};

}  // namespace mrv
