// The timed interface texts: up to 50 entries (text, expiry tick) from an in-place node pool;
// the client loop drops the expired ones and the interface renderer draws the rest.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "app/IClientModule.h"
#include "core/container/InPlaceNodePool.h"

namespace mrv {

class ClientApp;

class TimedTextList final : public IClientModule {
public:
    static constexpr size_t kCapacity = 50;
    struct Entry {
        std::string text;
        uint32_t expiryTick = 0;
    };
    using Pool = InPlaceNodePool<kListNodeBytes<Entry>, kCapacity>;
    using List = std::list<Entry, PoolAllocator<Entry, Pool>>;

    explicit TimedTextList(ClientApp* app) : m_app(app), m_entries(List::allocator_type(&m_pool)) {}
    // The texts outlive state changes; they expire by tick.
    void OnMainStateChange(int32_t, int32_t) override {}

    // False when all 50 entries are in use.
    bool Add(std::string text, uint32_t expiryTick);
    // Drops every entry whose expiry lies before tick.
    void RemoveExpired(uint32_t tick);
    const List& Entries() const { return m_entries; }

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    Pool m_pool;
    List m_entries;
};

}  // namespace mrv
