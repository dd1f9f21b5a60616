// What the model component instructions share: the model data of a component, and the change
// mark of a property kept per pair (the recolour and retexture slots).
#pragma once

#include <cstdint>
#include <memory>

#include "client/script/ScriptClient.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/components/Interface.h"
#include "client/ui/components/ModelData.h"

namespace mrv {

// The model data of a model component (type 6), null for any other component or none.
ModelData* ModelOf(const std::shared_ptr<Component>& component);

// The change mark of (kind, component, pair) of a static component of an interface that allows
// marks: the server's value of that pair only waits until 500 ms after the last mark.
void MarkLocalPairChange(const Component& component, const Interface* iface, ScriptClient& client, KeyedKind kind,
                         int32_t pair);

}  // namespace mrv
