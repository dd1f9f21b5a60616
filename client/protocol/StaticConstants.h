// The protocol module's small constants: the two enumeration sets whose users keep pointers to
// their entries, and the empty world-map area reference the area lookups return.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace mrv {

// The constant of value v sits at position v + 1.
inline constexpr std::array<int32_t, 5> EnumConstantsMinus1To3 = {-1, 0, 1, 2, 3};
// The constant of value v sits at position v.
inline constexpr std::array<int32_t, 3> EnumConstants0To2 = {0, 1, 2};

// Positions taken from data: outside the set the answer is null and the decoder fails its record.
constexpr const int32_t* EnumConstantsMinus1To3At(int64_t position)
{
    return position >= 0 && position < int64_t(EnumConstantsMinus1To3.size())
               ? &EnumConstantsMinus1To3[size_t(position)]
               : nullptr;
}
constexpr const int32_t* EnumConstants0To2At(int64_t position)
{
    return position >= 0 && position < int64_t(EnumConstants0To2.size()) ? &EnumConstants0To2[size_t(position)]
                                                                          : nullptr;
}

class WorldMapArea;

// Never made non-empty; callers read area id -1 through it.
extern const std::shared_ptr<WorldMapArea> NoWorldMapArea;

}  // namespace mrv
