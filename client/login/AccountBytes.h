// The big-endian word the account blocks are built from.
#pragma once

#include <cstdint>
#include <vector>

namespace mrv {

// Appends the four bytes of value, most significant first.
void AppendU32(std::vector<uint8_t>& out, uint32_t value);

}  // namespace mrv
