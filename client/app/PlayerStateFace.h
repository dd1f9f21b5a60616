// The player's variable store as the client tick drains it: every collected change, the
// integer value of a variable of the player's domain, and the clearing on a state change.
#pragma once

#include <cstdint>

#include "client/app/ClientNeighbours.h"

namespace mrv {

class VarDomainStore;

class PlayerStateFace final : public IPlayerState {
public:
    explicit PlayerStateFace(VarDomainStore& store) : m_store(store) {}

    int32_t CollectChange() override;
    // 0 while the variable's type is not there.
    int32_t IntValue(int32_t varId) const override;
    void ClearVariables() override;
    // The inventories come with their own store.
    void ClearInventories() override {}

private:
    VarDomainStore& m_store;
};

}  // namespace mrv
