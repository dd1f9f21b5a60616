// One option of the menu (a verb, a target text, an action with its four arguments, a cursor
// and display flags) and the group of entries that share a target text; both are shared
// objects from process-wide pools (128 entries, 48 groups) that spill over to the heap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/scene/LocRequest.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

class SceneEntity;
struct MinimenuAction;

// Where a scenery object stood when a script-driven menu filed an entry for it.
struct MinimenuLocSnapshot {
    int32_t level = -1;
    int32_t tileX = 0;
    int32_t tileZ = 0;
    // The shape in the low byte, the rotation in the high byte.
    uint16_t shapeRotation = 0;
    // Always the identity: the object's own placement transform is not taken.
    LocTransform transform;
    int32_t id = -1;
    // Set once the snapshot is filled.
    bool filled = false;
};

struct MinimenuEntry {
    // Spelled out so that a new entry is not zeroed whole before its members are set.
    MinimenuEntry() {}

    std::string m_target;
    std::string m_verb;
    // 0 the attack verb, 1 the examine verb, 2 any other; 3 only before filing.
    int32_t m_priority = 3;
    MinimenuAction* m_action = nullptr;
    int32_t m_cursor = -1;
    int32_t m_args[4] = {-1, -1, 0, 0};
    uint8_t m_hoverHighlight = 1;
    uint8_t m_trailingIcon = 0;
    int32_t m_ownerLevel = 0;
    int32_t m_groupKey = -1;
    uint8_t m_ungrouped = 0;
    std::string m_extraText;
    std::vector<int32_t> m_spriteIds;
    MinimenuLocSnapshot m_locSnapshot;
    std::weak_ptr<SceneEntity> m_owner;

    int32_t ActionId() const;
};

// A group's entries: room for 16 inside, then all of them on the heap.
class GroupEntryList {
public:
    static constexpr size_t kInline = 16;
    using Ref = std::shared_ptr<MinimenuEntry>;

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    Ref* begin() { return Data(); }
    Ref* end() { return Data() + m_count; }
    const Ref* begin() const { return Data(); }
    const Ref* end() const { return Data() + m_count; }
    Ref& operator[](size_t i) { return Data()[i]; }
    const Ref& operator[](size_t i) const { return Data()[i]; }
    const Ref& front() const { return Data()[0]; }
    const Ref& back() const { return Data()[m_count - 1]; }
    // Inserts before index at.
    void insert(size_t at, Ref value)
    {
        if (m_heap.empty() && m_count == kInline) {
            m_heap.reserve(kInline * 2);
            for (Ref& r : m_inline) m_heap.push_back(std::move(r));
        }
        if (!m_heap.empty()) {
            m_heap.insert(m_heap.begin() + ptrdiff_t(at), std::move(value));
        } else {
            for (size_t i = m_count; i > at; --i) m_inline[i] = std::move(m_inline[i - 1]);
            m_inline[at] = std::move(value);
        }
        ++m_count;
    }

private:
    Ref* Data() { return m_heap.empty() ? m_inline : m_heap.data(); }
    const Ref* Data() const { return m_heap.empty() ? m_inline : m_heap.data(); }

    Ref m_inline[kInline];
    std::vector<Ref> m_heap;
    size_t m_count = 0;
};

struct MinimenuGroup {
    MinimenuGroup() = default;
    explicit MinimenuGroup(std::string target) : m_target(std::move(target)) {}

    std::string m_target;
    // The head (front) is the entry the row shows; the whole list is the sub-menu.
    GroupEntryList m_entries;
};

inline constexpr int32_t kMinimenuEntryPoolSize = 128;
inline constexpr int32_t kMinimenuGroupPoolSize = 48;

// The process-wide pools, made on first use.
SharedObjectPool<MinimenuEntry>& MinimenuEntryPool();
SharedObjectPool<MinimenuGroup>& MinimenuGroupPool();

}  // namespace mrv
