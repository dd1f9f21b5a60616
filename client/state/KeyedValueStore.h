// The keyed values the server sends: three ordered maps whose nodes come from pools inside
// the store (two of 1,536 small nodes, one of 2,048 large entries) and two counters. Every
// main-state change clears them, except one into or out of the world login step.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "app/IClientModule.h"
#include "core/container/InPlaceNodePool.h"

namespace mrv {

class ClientApp;

class KeyedValueStore final : public IClientModule {
public:
    static constexpr size_t kSmallNodes = 1536;
    static constexpr size_t kLargeNodes = 2048;
    static constexpr int32_t kWorldLoginStep = 35;

    template <typename V>
    using SmallPool = InPlaceNodePool<kTreeNodeBytes<std::pair<const int32_t, V>>, kSmallNodes>;
    using LargePool = InPlaceNodePool<kTreeNodeBytes<std::pair<const int32_t, std::string>>, kLargeNodes>;
    template <typename V, typename Pool>
    using Map = std::map<int32_t, V, std::less<int32_t>, PoolAllocator<std::pair<const int32_t, V>, Pool>>;
    using IntMap = Map<int32_t, SmallPool<int32_t>>;
    using TimeMap = Map<uint64_t, SmallPool<uint64_t>>;
    using TextMap = Map<std::string, LargePool>;

    explicit KeyedValueStore(ClientApp* app);
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    IntMap& Values() { return m_values; }
    TimeMap& Releases() { return m_releases; }
    TextMap& Texts() { return m_texts; }
    uint32_t& AppliedCount() { return m_applied; }
    uint32_t& ReleasedCount() { return m_released; }

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    SmallPool<int32_t> m_valuePool;
    SmallPool<uint64_t> m_releasePool;
    LargePool m_textPool;
    IntMap m_values;
    TimeMap m_releases;
    TextMap m_texts;
    uint32_t m_applied = 0;
    uint32_t m_released = 0;
};

}  // namespace mrv
