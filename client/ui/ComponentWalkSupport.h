// Small lookups the interface runtime's tick, walk and manager share.
#pragma once

#include <cstdint>
#include <vector>

#include "client/ui/components/Component.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/ComponentHooks.h"

namespace mrv {

// The component's hook record when a script is bound to it; null otherwise.
inline const ComponentHook* LiveHook(const Component& component, uint8_t hook)
{
    const ComponentHook* record = FindHook(component.hooks.get(), hook);
    return record != nullptr && record->scriptId != kNoHookScript ? record : nullptr;
}

// The explicit draw order, or the decode order when none is set.
inline const std::vector<ComponentSlot>& OrderOf(const std::vector<ComponentSlot>& order,
                                                 const std::vector<ComponentSlot>& decodeOrder)
{
    return order.empty() ? decodeOrder : order;
}

// A graphic marked as a button (its sprite's flag 0x10) takes the pointer like a component
// with hooks.
inline bool HasButtonFlag(const Component& component)
{
    return component.type == GraphicData::kType &&
           static_cast<const GraphicData&>(component).sprite.Has(SpriteRef::kFlag4);
}

inline int32_t PackedOrNone(const Component& component)
{
    return component.componentIndex == kNoIndex ? -1 : component.PackedId();
}

inline int32_t ChildOrNone(const Component& component)
{
    return component.childIndex == kNoIndex ? -1 : int32_t(component.childIndex);
}

}  // namespace mrv
