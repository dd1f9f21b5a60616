// The drag instructions: the component that bounds a component's drag, the dead zone and dead
// time before a drag starts, how the dragged component is drawn, the drag-scroll thresholds,
// directions, inertia and damping, and the step axes and step distance of the two-pointer
// drag steps. They store what the interface runtime reads; the drag start hands the component
// to the runtime at once.
#include <cstdint>

#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/ui/InterfaceManager.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

constexpr int32_t kLastChildIndex = 64255;

// Pops (packed id, child index); -1 and -1 empty the bound. A child index other than -1 with
// id -1 or outside -1..64255, or a bound that cannot be found, fails and keeps the old one.
ScriptStatus& SetDragParentBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!c || !PopInts(state, v)) return Refuse(state);
    const auto [packedId, childIndex] = v;
    if (packedId == -1) {
        if (childIndex != -1) return ScriptSystem::Fail();
        c->dragContainer.reset();
        return ScriptStatus::Continue;
    }
    if (childIndex < -1 || childIndex > kLastChildIndex) return ScriptSystem::Fail();
    ComponentPtr bound = FindStaticComponent(client, packedId);
    if (bound && childIndex != -1) bound = bound->IsContainer() ? Component::FindChild(*bound, childIndex) : nullptr;
    if (!bound) return ScriptSystem::Fail();
    c->dragContainer = bound;
    return ScriptStatus::Continue;
}

ScriptStatus& SetDragRenderModeBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    if (!c || !PopInts(state, v)) return Refuse(state);
    if (uint32_t(v[0]) <= 3) c->dragDrawMode = uint8_t(v[0]);
    return ScriptStatus::Continue;
}

// Pops (grab x, grab y). The runtime starts the drag only when none is in progress, nothing
// blocks dragging and the component may be dragged; otherwise nothing changes.
ScriptStatus& StartDragBody(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!c || !PopInts(state, v)) return Refuse(state);
    if (InterfaceManager* manager = client.InterfaceRuntime()) manager->BeginPress(c, v[0], v[1], iface);
    return ScriptStatus::Continue;
}

enum class ByteOp { kStore, kOr, kClear };

// One body per (field, operation): the low 8 bits of the operand stored, ORed in or cleared.
template <uint8_t Component::*Field, ByteOp Operation>
ScriptStatus& ByteBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    if (!c || !PopInts(state, v)) return Refuse(state);
    const uint8_t bits = uint8_t(v[0]);
    uint8_t& field = (*c).*Field;
    if (Operation == ByteOp::kStore) field = bits;
    if (Operation == ByteOp::kOr) field = uint8_t(field | bits);
    if (Operation == ByteOp::kClear) field = uint8_t(field & ~bits);
    return ScriptStatus::Continue;
}

}  // namespace

MRV_COMPONENT_OP_PAIR(SetComponentDragParent, &SetDragParentBody)
MRV_COMPONENT_OP_PAIR(SetComponentDragRenderMode, &SetDragRenderModeBody)
MRV_COMPONENT_OP_PAIR(SetComponentDragDeadZone, (&ByteBody<&Component::dragThreshold, ByteOp::kStore>))
MRV_COMPONENT_OP_PAIR(StartComponentDrag, &StartDragBody)
MRV_COMPONENT_OP_PAIR(SetComponentDragDeadTime, (&ByteBody<&Component::dragDelay, ByteOp::kStore>))
MRV_COMPONENT_OP_PAIR(SetComponentDragScrollThresholdY, (&ByteBody<&Component::dragDeadZoneY, ByteOp::kStore>))
MRV_COMPONENT_OP_PAIR(SetComponentDragScrollThresholdX, (&ByteBody<&Component::dragDeadZoneX, ByteOp::kStore>))
MRV_COMPONENT_OP_PAIR(SetComponentDragScrollDirections, (&ByteBody<&Component::dragDirections, ByteOp::kStore>))
MRV_COMPONENT_OP_PAIR(AddComponentDragScrollDirections, (&ByteBody<&Component::dragDirections, ByteOp::kOr>))
MRV_COMPONENT_OP_PAIR(RemoveComponentDragScrollDirections, (&ByteBody<&Component::dragDirections, ByteOp::kClear>))
MRV_COMPONENT_OP_PAIR(SetComponentDragScrollInertia, (&ByteBody<&Component::dragFriction, ByteOp::kStore>))
MRV_COMPONENT_OP_PAIR(SetComponentDragScrollDamping, (&ByteBody<&Component::dragStopExponent, ByteOp::kStore>))
// The step axes (bit 0 horizontal, bit 1 vertical) and the step distance in pixels.
MRV_COMPONENT_OP_PAIR(SetComponentDragFlags, (&ByteBody<&Component::stepAxes, ByteOp::kStore>))
MRV_COMPONENT_OP_PAIR(AddComponentDragFlags, (&ByteBody<&Component::stepAxes, ByteOp::kOr>))
MRV_COMPONENT_OP_PAIR(RemoveComponentDragFlags, (&ByteBody<&Component::stepAxes, ByteOp::kClear>))
MRV_COMPONENT_OP_PAIR(SetComponentDragAxisThreshold, (&ByteBody<&Component::stepDistance, ByteOp::kStore>))

}  // namespace mrv
