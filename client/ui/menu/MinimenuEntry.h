// One option of the menu (a verb, a target text, an action with its four arguments, a cursor
// and display flags) and the group of entries that share a target text; both are shared
// objects from process-wide pools (128 entries, 48 groups) that spill over to the heap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/container/PooledShared.h"

namespace mrv {

class SceneEntity;
struct MinimenuAction;

struct MinimenuEntry {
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
    std::weak_ptr<SceneEntity> m_owner;

    int32_t ActionId() const;
};

struct MinimenuGroup {
    static constexpr size_t kInlineEntries = 16;
    MinimenuGroup() { m_entries.reserve(kInlineEntries); }
    explicit MinimenuGroup(std::string target) : m_target(std::move(target)) { m_entries.reserve(kInlineEntries); }

    std::string m_target;
    // The head (front) is the entry the row shows; the whole list is the sub-menu.
    std::vector<std::shared_ptr<MinimenuEntry>> m_entries;
};

inline constexpr int32_t kMinimenuEntryPoolSize = 128;
inline constexpr int32_t kMinimenuGroupPoolSize = 48;

// The process-wide pools, made on first use.
PooledShared<MinimenuEntry>& MinimenuEntryPool();
PooledShared<MinimenuGroup>& MinimenuGroupPool();

}  // namespace mrv
