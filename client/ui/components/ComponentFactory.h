// Making the object of an interface component: the class is picked by kind, then by type; the
// ordinary types come from their pools (the heap when a pool is full), the special kinds from
// the heap.
#pragma once

#include <cstdint>
#include <memory>

#include "client/ui/components/Component.h"
#include "client/ui/components/ComponentRecord.h"

namespace mrv {

class ClientApp;

class ComponentFactory {
public:
    // The special kinds.
    enum Kind : uint16_t {
        kWorldView = 1337,
        kMinimap = 1338,
        kRotatedSprite = 1339,
        kWorldMap = 1400,
        kWorldMapOverview = 1401,
        kWorldViewAlt = 1403,
        kDebugOverlayAnchor = 1405,
        kHoverText = 1406,
        kHueBar = 1408,
        kShadeGrid = 1409,
    };

    // Only the low 8 bits of type and the low 16 of kind count. result is empty for a type
    // without a class. clientSlot is read once; the pointer it holds goes into the component.
    static void Create(std::shared_ptr<Component>& result, ClientApp* const* clientSlot, void* owner, uint32_t type,
                       uint32_t kind);
};

// The creator an interface list holds: Create bound to the word that holds the client.
ComponentCreator BindComponentCreator(ClientApp* const* clientSlot);

}  // namespace mrv
