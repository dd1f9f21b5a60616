// The interface text overlay: the texts drawn over the interfaces with their counted
// references, a table of placements from an in-place node pool and a small glyph buffer.
// Not a module; its destructor releases the members last-declared first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "core/container/InPlaceNodePool.h"
#include "core/container/InlineList.h"

namespace mrv {

class ClientApp;

class InterfaceTextOverlay {
public:
    static constexpr size_t kPlacementNodes = 64;
    using PlacementPool = InPlaceNodePool<kHashNodeBytes<std::pair<const int32_t, int32_t>>, kPlacementNodes>;
    using Placements = std::unordered_map<int32_t, int32_t, std::hash<int32_t>, std::equal_to<int32_t>,
                                          PoolAllocator<std::pair<const int32_t, int32_t>, PlacementPool>>;

    explicit InterfaceTextOverlay(ClientApp* app) : m_app(app), m_placements(Placements::allocator_type(&m_pool))
    {
    }

    Placements& GetPlacements() { return m_placements; }
    InlineList<uint8_t, 32>& Buffer() { return m_buffer; }
    InlineList<std::shared_ptr<const void>, 4>& Texts() { return m_texts; }
    const PlacementPool& Pool() const { return m_pool; }

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    std::function<void()> m_onShow;
    std::function<void()> m_onHide;
    std::function<void()> m_onMeasure;
    InlineList<uint8_t, 32> m_buffer;
    PlacementPool m_pool;
    Placements m_placements;
    InlineList<std::shared_ptr<const void>, 4> m_texts;
};

}  // namespace mrv
