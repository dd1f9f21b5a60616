// What the interface tests share: a component's packed id (and, through the core test tools, a file's bytes).
#pragma once

#include <cstdint>

#include "core/tests/TestTools.h"

namespace mrv::test {

// The id of component index of interface iface.
constexpr int32_t Packed(int32_t iface, int32_t index) { return iface << 16 | index; }

}  // namespace mrv::test
