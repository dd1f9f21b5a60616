// The location table, filled during constant initialisation so nothing can read it unfilled.
#include "client/config/TypeLocation.h"

#include <array>

#include "core/assert/Assert.h"

namespace mrv {

namespace {

// Builds a constant table with one location per type ordinal and hands out references into it,
// which stay valid for the whole run, so lists can keep the address. Unused ordinals get {-1, 0}.
// The caching mode table is indexed by the same ordinals.
constexpr bool InUse(int32_t i)
{
    return (i >= 1 && i <= 13) || i == 17 || i == 18 || (i >= 26 && i <= 36) || (i >= 40 && i <= 42) ||
           (i >= 46 && i <= 49) || i == 52 || i == 54 || (i >= 60 && i <= 70) || i == 72 || (i >= 75 && i <= 77) ||
           i == 80 || i == 83 || i == 85;
}

constexpr int32_t ShiftOf(int32_t i)
{
    // With shift 8 a group spans 256 ids, so id 1000 is file 232 of group 3. Shift 0 means the
    // ordinal itself is the group and the id is the file.
    switch (i) {
    case 6:
    case 8:
    case 10:
    case 13:
        return 8;
    case 9:
    case 12:
    case 85:
        return 7;
    case 26:
        return 5;
    default:
        return 0;
    }
}

constexpr std::array<TypeLocation, kTypeOrdinalCount> MakeTable()
{
    std::array<TypeLocation, kTypeOrdinalCount> table{};
    for (int32_t i = 0; i < kTypeOrdinalCount; ++i) {
        table[size_t(i)] = InUse(i) ? TypeLocation{i, ShiftOf(i)} : TypeLocation{-1, 0};
    }
    return table;
}

constinit const std::array<TypeLocation, kTypeOrdinalCount> kLocations = MakeTable();

}  // namespace

const TypeLocation& GetTypeLocation(int32_t ordinal)
{
    MRV_CHECK_MSG(ordinal >= 0 && ordinal < kTypeOrdinalCount, "no type ordinal %d", ordinal);
    return kLocations[size_t(ordinal)];
}

const TypeLocation* TypeLocations() { return kLocations.data(); }

CachingModeTable::CachingModeTable(CachingMode defaultMode)
{
    (void)m_modes.Resize(size_t(kTypeOrdinalCount), 0);
    for (int32_t& mode : m_modes) {
        mode = int32_t(defaultMode);
    }
}

CachingModeTable MakeStartupCachingModes()
{
    CachingModeTable table(CachingMode::GroupLoad);
    // Set indexes by the location's ordinal, so it needs a location that is in use.
    table.Set(GetTypeLocation(TypeOrdinal::MapSprite), CachingMode::Cache);
    table.Set(GetTypeLocation(TypeOrdinal::EnvironmentPlacement), CachingMode::Preload);
    return table;
}

}  // namespace mrv
