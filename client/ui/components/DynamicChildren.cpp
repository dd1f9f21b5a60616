// Dynamic children: insertion, removal and deletion under a container, the static root's index
// of its dynamic subtree by child index, free indexes, the drawing order and the search for the
// next sibling of a type. References that a change lets go of are released only once the lists
// are consistent again, since a released container unregisters its own children from the root.
#include <algorithm>

#include "client/ui/components/Component.h"

namespace mrv {

namespace {

using Released = std::vector<std::shared_ptr<Component>>;

// Gives null both for a null pointer and for a component that is not a container, so callers can
// pass whatever they hold and test only the result.
ContainerBase* AsContainer(Component* component)
{
    if (component == nullptr || !component->IsContainer()) return nullptr;
    return dynamic_cast<ContainerBase*>(component);
}

// An empty slot and a child without an index both give -1, so they sort ahead of every real index
// in the ascending lists.
int32_t IndexOf(const ComponentSlot& slot)
{
    const uint16_t at = slot.component ? slot.component->childIndex : kNoIndex;
    return at == kNoIndex ? -1 : int32_t(at);
}

int32_t ComponentIndexOf(const ComponentSlot& slot)
{
    return slot.component ? int32_t(slot.component->componentIndex) : -1;
}

// Relies on the list being sorted by ascending child index. The result is the first slot whose
// index is not below the one asked for, which may be the end or a different index, so callers
// compare IndexOf again. InsertChild also uses it as the place to insert.
std::vector<ComponentSlot>::iterator FindByIndex(std::vector<ComponentSlot>& list, int32_t index)
{
    return std::lower_bound(list.begin(), list.end(), index,
                            [](const ComponentSlot& slot, int32_t i) { return IndexOf(slot) < i; });
}

// The static root whose buckets index the container's dynamic children: the container itself
// when static, else its root while that exists. `hold` keeps a locked root alive.
ContainerBase* RootOf(ContainerBase& container, std::shared_ptr<Component>& hold)
{
    if (container.IsStatic()) return &container;
    // Once the root is gone the lock yields null and so does this function: InsertChild then
    // refuses, while Unregister accepts the null and does nothing.
    hold = container.rootRef.lock();
    return AsContainer(hold.get());
}

// The entries are sorted by key, so the last one holds the highest; -1 stands for an empty bucket.
// Setting dirty makes NextFreeChildIndex search for the lowest free key again.
void SettleBucket(ChildBucket& bucket)
{
    bucket.highestKey = bucket.entries.empty() ? -1 : bucket.entries.back().key;
    bucket.dirty = 1;
}

// The child index splits into a bucket number and a key within that bucket. The buckets must
// already exist and the index must be below kChildIndexLimit, since neither is checked here.
void RegisterInBucket(ContainerBase& root, const std::shared_ptr<Component>& child, Released& released)
{
    const int32_t index = child->childIndex;
    ChildBucket& bucket = root.childBuckets[size_t(BucketOfChildIndex(index))];
    const int32_t key = KeyOfChildIndex(index);
    auto at = std::lower_bound(bucket.entries.begin(), bucket.entries.end(), key,
                               [](const ChildBucketEntry& entry, int32_t k) { return entry.key < k; });
    if (at != bucket.entries.end() && at->key == key) {
        // The key is already taken, so the new child takes over the entry. The old reference moves
        // to `released`, which keeps its destructor from running while the bucket is being
        // changed.
        released.push_back(std::move(at->component));
        at->component = child;
    } else {
        // Capacity grows by doubling: 1, 2, 4 and so on. Reserving invalidates `at`, so the
        // position has to be looked up again before the insert.
        if (bucket.entries.size() == bucket.entries.capacity()) {
            bucket.entries.reserve(std::max<size_t>(1, bucket.entries.capacity() * 2));
            at = std::lower_bound(bucket.entries.begin(), bucket.entries.end(), key,
                                  [](const ChildBucketEntry& entry, int32_t k) { return entry.key < k; });
        }
        bucket.entries.insert(at, ChildBucketEntry{child, key});
        // Only taking the cached free key makes the cache stale. With keys 0, 1 and 3 the cached
        // key is 2: adding 5 leaves it right, adding 2 does not.
        if (key == bucket.cachedFreeKey) bucket.dirty = 1;
    }
    bucket.highestKey = std::max(bucket.highestKey, key);
}

void Register(ContainerBase* root, const std::shared_ptr<Component>& child, Released& released)
{
    if (root == nullptr) return;
    // The buckets are created on the first registration, and the root's own dynamic children are
    // entered at once. When the parent is the root, InsertChild has already listed the new child,
    // so it is entered here and again below; the second pass merely replaces the entry with the
    // same component.
    if (root->childBuckets.empty()) {
        root->childBuckets.resize(size_t(kChildBucketCount));
        for (const ComponentSlot& slot : root->dynamicChildren) {
            if (slot.component && slot.component->childIndex < kChildIndexLimit) {
                RegisterInBucket(*root, slot.component, released);
            }
        }
    }
    RegisterInBucket(*root, child, released);
}

// Erases the index's entry from the root's bucket; the bucket is settled either way.
void Unregister(ContainerBase* root, int32_t index, Released& released)
{
    if (root == nullptr || root->childBuckets.empty() || index < 0 || index >= kChildIndexLimit) return;
    ChildBucket& bucket = root->childBuckets[size_t(BucketOfChildIndex(index))];
    const int32_t key = KeyOfChildIndex(index);
    const auto at = std::lower_bound(bucket.entries.begin(), bucket.entries.end(), key,
                                     [](const ChildBucketEntry& entry, int32_t k) { return entry.key < k; });
    if (at != bucket.entries.end() && at->key == key) {
        released.push_back(std::move(at->component));
        bucket.entries.erase(at);
    }
    SettleBucket(bucket);
}

}  // namespace

// Adds the child at its index or replaces the parent's child that has the same index. If the
// parent holds index 7, a new child 7 takes over its slot; if 7 sits under another container of
// the same root, the call returns false and changes nothing.
bool Component::InsertChild(const std::shared_ptr<Component>& parent, const std::shared_ptr<Component>& child)
{
    // Declared first and therefore destroyed last, after the lists, the bucket and the change
    // notification are done.
    Released released;
    ContainerBase* lists = AsContainer(parent.get());
    if (lists == nullptr || !child) return false;
    const int32_t index = child->childIndex;
    if (index >= kChildIndexLimit) return false;  // also the static marker 0xFFFF

    std::shared_ptr<Component> rootHold;
    ContainerBase* root = RootOf(*lists, rootHold);
    if (root == nullptr) return false;

    auto& list = lists->dynamicChildren;
    auto at = FindByIndex(list, index);
    const bool replacing = at != list.end() && IndexOf(*at) == index;
    // The index is unique under the root, whether the parent is the root or deeper.
    if (!replacing && FindChild(*root, index) != nullptr) return false;

    // The first insertion makes room for 50 slots. That invalidates `at`, and in an empty list the
    // beginning is the right place to insert.
    if (list.empty() && list.capacity() < 50) {
        list.reserve(50);
        at = list.begin();
    }
    const ComponentSlot slot{child->hidden, child};
    if (replacing) {
        released.push_back(std::move(at->component));
        *at = slot;
        // The replacement keeps its predecessor's place in the drawing order instead of moving to
        // the end.
        auto& order = lists->dynamicDrawOrder;
        const auto drawn = std::find_if(order.begin(), order.end(),
                                        [&](const ComponentSlot& entry) { return IndexOf(entry) == index; });
        if (drawn != order.end()) {
            released.push_back(std::move(drawn->component));
            *drawn = slot;
        }
    } else {
        list.insert(at, slot);
        // An empty drawing order stands for the order of the sorted list, from which
        // MoveInDrawOrder fills it on first use. Pushing a single child into an empty one would
        // leave its siblings out of it.
        if (!lists->dynamicDrawOrder.empty()) lists->dynamicDrawOrder.push_back(slot);
    }
    Register(root, child, released);
    parent->OnChildrenChanged();
    return true;
}

bool Component::RemoveChild(const std::shared_ptr<Component>& parent, int32_t index)
{
    Released released;
    ContainerBase* lists = AsContainer(parent.get());
    if (lists == nullptr) return false;
    auto& list = lists->dynamicChildren;
    const auto at = FindByIndex(list, index);
    // The test for a negative index matters because IndexOf gives -1 for an empty slot, so a
    // request for -1 could otherwise match one.
    if (at == list.end() || IndexOf(*at) != index || index < 0) return false;

    // This copy keeps the child alive after its slot is erased, because OnChildRemoved below still
    // receives a raw pointer to it.
    const std::shared_ptr<Component> child = at->component;
    list.erase(at);
    auto& order = lists->dynamicDrawOrder;
    const auto drawn =
        std::find_if(order.begin(), order.end(), [&](const ComponentSlot& entry) { return IndexOf(entry) == index; });
    if (drawn != order.end()) {
        released.push_back(std::move(drawn->component));
        order.erase(drawn);
    }
    std::shared_ptr<Component> rootHold;
    Unregister(RootOf(*lists, rootHold), index, released);
    lists->OnChildRemoved(child.get());
    parent->OnChildrenChanged();
    return true;
}

// Works depth first: inner containers empty themselves and leave the root's buckets before this
// container's own children are unregistered.
void ContainerBase::DeleteDynamicChildren()
{
    Released released;
    for (const ComponentSlot& slot : dynamicChildren) {
        if (ContainerBase* inner = AsContainer(slot.component.get())) inner->DeleteDynamicChildren();
    }
    std::shared_ptr<Component> rootHold;
    ContainerBase* root = RootOf(*this, rootHold);
    for (const ComponentSlot& slot : dynamicChildren) {
        if (slot.component) Unregister(root, slot.component->childIndex, released);
    }
    // Swapping into locals leaves the members empty before any child is destroyed, so a destructor
    // that reaches back into this container finds empty lists rather than half-destroyed ones.
    std::vector<ComponentSlot> order;
    std::vector<ComponentSlot> children;
    std::vector<ChildBucket> buckets;
    order.swap(dynamicDrawOrder);
    children.swap(dynamicChildren);
    buckets.swap(childBuckets);
    // Released here, innermost last: the buckets, the children, the drawing order, then `released`.
}

// Returns the lowest free key within bucket b, not a complete child index, or -1 when there is
// none. It reserves nothing: repeated calls give the same key until a child is registered under
// it.
int32_t Component::NextFreeChildIndex(Component& container, int32_t b)
{
    if (b < 0 || b >= kChildBucketCount) return -1;
    ContainerBase* lists = AsContainer(&container);
    if (lists == nullptr) return -1;
    std::shared_ptr<Component> rootHold;
    ContainerBase* root = RootOf(*lists, rootHold);
    if (root == nullptr) return -1;
    // Without buckets nothing has been registered yet, so the first key of the bucket is free.
    if (root->childBuckets.empty()) return 0;

    ChildBucket& bucket = root->childBuckets[size_t(b)];
    if (bucket.dirty != 0) {
        int32_t free = 0;
        const auto& entries = bucket.entries;
        // If key 0 is absent, 0 is the answer. Otherwise the first gap counts: keys 0, 1, 3 give
        // 2. Without a gap the entry count is the next key: 0, 1, 2 give 3.
        if (!entries.empty() && entries.front().key == 0) {
            free = int32_t(entries.size());
            for (size_t k = 0; k + 1 < entries.size(); ++k) {
                if (entries[k + 1].key > entries[k].key + 1) {
                    free = entries[k].key + 1;
                    break;
                }
            }
        }
        bucket.cachedFreeKey = free;
        bucket.dirty = 0;
    }
    // A full bucket has no key left to hand out, cached or not.
    const int32_t capacity = b == 0 ? 4096 : 256;
    return bucket.cachedFreeKey < capacity ? bucket.cachedFreeKey : -1;
}

void Component::MoveInDrawOrder(Component& parent, const std::shared_ptr<Component>& child, bool toStart)
{
    ContainerBase* lists = AsContainer(&parent);
    if (lists == nullptr || !child) return;
    const bool isStatic = child->IsStatic();
    auto& sorted = isStatic ? lists->staticChildren : lists->dynamicChildren;
    auto& order = isStatic ? lists->staticDrawOrder : lists->dynamicDrawOrder;
    const auto keyOf = isStatic ? ComponentIndexOf : IndexOf;
    const int32_t key = isStatic ? int32_t(child->componentIndex) : int32_t(child->childIndex);
    const auto p = std::lower_bound(sorted.begin(), sorted.end(), key,
                                    [&](const ComponentSlot& slot, int32_t k) { return keyOf(slot) < k; });
    // The search goes by key alone, so the slot found may hold another component with that key.
    // Only this parent's own child may be moved.
    if (p == sorted.end() || p->component != child) return;

    const ComponentSlot entry{child->hidden, child};
    // The first move writes out the whole order, skipping the child at p so that it appears once.
    // From A, B, C, moving B to the start gives B, A, C and to the end A, C, B.
    if (order.empty()) {
        order.reserve(sorted.size());
        if (toStart) order.push_back(entry);
        order.insert(order.end(), sorted.begin(), p);
        order.insert(order.end(), p + 1, sorted.end());
        if (!toStart) order.push_back(entry);
    } else {
        const auto drawn = std::find_if(order.begin(), order.end(),
                                        [&](const ComponentSlot& slot) { return slot.component == child; });
        // Erasing comes first, since begin and end are taken afresh for the insert. A child not
        // yet in the order is simply added.
        if (drawn != order.end()) order.erase(drawn);
        order.insert(toStart ? order.begin() : order.end(), entry);
    }
    // Layout containers place their children in drawing order.
    parent.OnChildrenChanged();
}

// Repeated calls cycle through the siblings of one type. With statics A, B and dynamics C, D all
// of that type, A leads to B, B to C, C to D and D back to A. When no other matches, the child
// itself comes back.
std::shared_ptr<Component> Component::FindNextOfType(const Component& parent, const std::shared_ptr<Component>& child)
{
    const auto* lists = dynamic_cast<const ContainerBase*>(&parent);
    if (lists == nullptr || !child) return child;
    const auto& statics = lists->staticChildren;
    const auto& dynamics = lists->dynamicChildren;
    const auto isChild = [&](const ComponentSlot& slot) { return slot.component == child; };
    const auto matches = [&](const ComponentSlot& slot) { return slot.component && slot.component->type == child->type; };
    using It = std::vector<ComponentSlot>::const_iterator;
    const auto search = [&](It from, It to) -> std::shared_ptr<Component> {
        const It found = std::find_if(from, to, matches);
        return found != to ? found->component : nullptr;
    };
    // Searches the rest of the child's own list, then the whole other list, then its own list up
    // to the child, which is never compared with itself.
    const auto wrapped = [&](const std::vector<ComponentSlot>& own, It at, const std::vector<ComponentSlot>& other) {
        if (auto next = search(at + 1, own.end())) return next;
        if (auto next = search(other.begin(), other.end())) return next;
        if (auto next = search(own.begin(), at)) return next;
        return child;
    };
    if (const It at = std::find_if(statics.begin(), statics.end(), isChild); at != statics.end()) {
        return wrapped(statics, at, dynamics);
    }
    if (const It at = std::find_if(dynamics.begin(), dynamics.end(), isChild); at != dynamics.end()) {
        return wrapped(dynamics, at, statics);
    }
    return child;
}

}  // namespace mrv
