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
    // One hook of the three is enough, and a component without a hook table passes null to each
    // lookup.
    return FindHook(table, 45) != nullptr || FindHook(table, 44) != nullptr || FindHook(table, 46) != nullptr;
}

bool Component::HasGestureHook() const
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
        // Inside a destructor the virtual call binds to ContainerBase's own version, so a derived
        // override does not run here.
        DeleteDynamicChildren();
    }
}

namespace {

int32_t ClampScroll(int32_t position, int32_t content, int32_t visible)
{
    // Content smaller than the view gives a limit of 0 and pins the position there. With content
    // 300 and view 100 the limit is 200, so 250 becomes 200. The 64-bit subtraction cannot
    // overflow, even for a negative view size.
    const int64_t limit = int64_t(std::max(content, visible)) - visible;
    return int32_t(std::clamp<int64_t>(position, 0, limit));
}

}  // namespace

// Clamps on reading only; the stored scrollX keeps its value, so it counts again if the content
// grows.
int32_t ContainerBase::GetScrollX() const { return ClampScroll(scrollX, scrollWidth, width); }

int32_t ContainerBase::GetScrollY() const { return ClampScroll(scrollY, scrollHeight, height); }

}  // namespace mrv

namespace mrv {

int32_t Component::GetIntParam(int32_t key, int32_t fallback) const
{
    const Variant* value = params ? params->Find(key) : nullptr;
    return value != nullptr ? value->AsInt() : fallback;
}

std::string_view Component::GetStringParam(int32_t key, std::string_view fallback) const
{
    const Variant* value = params ? params->Find(key) : nullptr;
    return value != nullptr ? value->AsString() : fallback;
}

void Component::SetParam(int32_t key, Variant&& value)
{
    if (!params) {
        params = std::make_unique<ParamMap>();
        params->Reserve(4);
    }
    params->Erase(key);
    params->Insert(key, std::move(value));
}

bool Component::IsInClip(const ComponentClip& clip, int32_t atX, int32_t atY) const
{
    if (clip.left == -1) return true;
    // Touching edges count as inside: at 60 with width 40 a component still meets a clip starting
    // at 100. The sums are widened so that large coordinates do not overflow.
    return int64_t(clip.left) <= int64_t(atX) + width && clip.right >= atX && clip.bottom >= atY &&
           int64_t(clip.top) <= int64_t(atY) + height;
}

void Component::InitAsChild(Component& child, const std::shared_ptr<Component>& parent, uint16_t index)
{
    child.interfaceId = parent->interfaceId;
    // The child takes the parent's component index as its own, so both share one packed id and
    // only childIndex tells them apart.
    child.componentIndex = parent->componentIndex;
    child.parentIndex = parent->componentIndex;
    child.childIndex = index;
    child.parentRef = parent;
    // A child joins its parent's root; a parent without a living root becomes the root itself.
    if (!parent->rootRef.expired()) {
        child.rootRef = parent->rootRef.lock();
    } else {
        child.rootRef = parent;
    }
}

std::shared_ptr<Component> Component::FindChild(const Component& container, int32_t index)
{
    // The unsigned comparison also refuses negative indexes, since -1 turns into a huge value.
    if (uint32_t(index) > uint32_t(kMaxChildIndex)) return nullptr;
    const auto* lists = dynamic_cast<const ContainerBase*>(&container);
    if (lists == nullptr || !container.IsContainer()) return nullptr;
    // Empty slots and components without a child index count as -1 and so sort before real
    // indexes.
    const auto childIndexOf = [](const ComponentSlot& slot) {
        const uint16_t at = slot.component ? slot.component->childIndex : kNoIndex;
        return at == kNoIndex ? -1 : int32_t(at);
    };
    const auto& dynamic = lists->dynamicChildren;
    // The binary search relies on dynamicChildren being sorted by ascending child index.
    const auto found = std::lower_bound(dynamic.begin(), dynamic.end(), index, [&](const ComponentSlot& slot, int32_t i) {
        return childIndexOf(slot) < i;
    });
    if (found != dynamic.end() && childIndexOf(*found) == index) return found->component;
    // Only a static root keeps buckets, and they hold its deeper dynamic descendants too, so
    // asking the root can find more than direct children.
    if (lists->childBuckets.empty()) return nullptr;
    // Index 4500 lies 404 above 4096, giving bucket 2 and key 148. Index 64000 maps to bucket 235,
    // one past the last, and the size check refuses it.
    const size_t bucket = size_t(BucketOfChildIndex(index));
    if (bucket >= lists->childBuckets.size()) return nullptr;
    const int32_t key = KeyOfChildIndex(index);
    const auto& entries = lists->childBuckets[bucket].entries;
    const auto at = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const ChildBucketEntry& entry, int32_t k) { return entry.key < k; });
    if (at != entries.end() && at->key == key) return at->component;
    return nullptr;
}

}  // namespace mrv
