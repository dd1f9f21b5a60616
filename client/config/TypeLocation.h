// Where every definition type lives: its ordinal (its slot among the definition lists and,
// for shift 0, the group of archive 2 that holds it) and the number of low id bits that pick
// the file inside a group of its own archive. The caching mode table says, per ordinal, which
// provider a type's list gets.
#pragma once

#include <cstdint>

#include "core/container/Array.h"

namespace mrv {

struct TypeLocation {
    int32_t ordinal;
    int32_t shift;
};

constexpr int32_t kTypeOrdinalCount = 86;

// Records 0..85; an unused index holds {-1, 0}.
const TypeLocation& GetTypeLocation(int32_t ordinal);
const TypeLocation* TypeLocations();

enum class CachingMode : int32_t {
    None = 0,
    Cache = 1,
    GroupLoad = 2,
    Preload = 3,
};

class CachingModeTable {
public:
    // Every one of the 86 entries set to the default mode.
    explicit CachingModeTable(CachingMode defaultMode);

    size_t Count() const { return m_modes.Count(); }
    CachingMode operator[](const TypeLocation& location) const { return CachingMode(m_modes[size_t(location.ordinal)]); }
    CachingMode At(int32_t ordinal) const { return CachingMode(m_modes[size_t(ordinal)]); }
    void Set(const TypeLocation& location, CachingMode mode) { m_modes[size_t(location.ordinal)] = int32_t(mode); }

private:
    Array<int32_t> m_modes;
};

// The table game start-up hands to the definition manager: group loading everywhere, map
// sprites cached, environment placements preloaded.
CachingModeTable MakeStartupCachingModes();

// The ordinals of the types whose locations start-up names.
namespace TypeOrdinal {
constexpr int32_t Loc = 6;
constexpr int32_t Npc = 9;
constexpr int32_t Obj = 10;
constexpr int32_t AnimSequence = 12;
constexpr int32_t MapSprite = 34;
constexpr int32_t EnvironmentPlacement = 83;
}  // namespace TypeOrdinal

}  // namespace mrv
