// The drop-down tests' reading of a drop-down's event list.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "client/ui/components/DropDownData.h"

namespace mrv::test {

// Each event as (the low 32 bits as a signed value, the high 32 bits).
inline std::vector<std::pair<int32_t, uint32_t>> Events(const DropDownData& d)
{
    std::vector<std::pair<int32_t, uint32_t>> out;
    for (uint64_t e : d.events) out.emplace_back(int32_t(uint32_t(e)), uint32_t(e >> 32));
    return out;
}

}  // namespace mrv::test
