// Component and ContainerBase: defaults, scroll clamping, the mouse-hook test and release order.
#include "client/ui/components/Component.h"

#include <algorithm>

namespace mrv {

Component::Component(void* owner_, uint8_t type_, uint16_t kind_) : owner(owner_), type(type_), kind(kind_) {}

// Members go in reverse declaration order: opName, the hook table, targetVerb, the drag
// container, the option texts, the shortcut table, the name, the parameters, then the weak
// root and parent references.
Component::~Component() = default;

bool Component::HasMouseHook() const
{
    const ComponentHooks* table = hooks.get();
    return FindHook(table, 45) != nullptr || FindHook(table, 44) != nullptr || FindHook(table, 46) != nullptr;
}

bool Component::HasHookIn47To49() const
{
    const ComponentHooks* table = hooks.get();
    return FindHook(table, 48) != nullptr || FindHook(table, 47) != nullptr || FindHook(table, 49) != nullptr;
}

bool Component::OnDragEnd(int32_t, int32_t, float) { return false; }

ContainerBase::~ContainerBase()
{
    // A dynamic container takes its own dynamic children along first; the buckets and the four
    // lists then go in reverse declaration order.
    if (!IsStatic()) {
        DeleteDynamicChildren();
    }
}

namespace {

int32_t ClampScroll(int32_t position, int32_t content, int32_t visible)
{
    const int64_t limit = int64_t(std::max(content, visible)) - visible;
    return int32_t(std::clamp<int64_t>(position, 0, limit));
}

}  // namespace

int32_t ContainerBase::GetScrollX() const { return ClampScroll(scrollX, scrollWidth, width); }

int32_t ContainerBase::GetScrollY() const { return ClampScroll(scrollY, scrollHeight, height); }

void ContainerBase::DeleteDynamicChildren()
{
    dynamicDrawOrder.clear();
    dynamicChildren.clear();
}

}  // namespace mrv
