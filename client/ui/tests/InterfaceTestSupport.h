// What the interface tests share: a component's packed id and the bytes of a record file.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mrv::test {

// The id of component index of interface iface.
constexpr int32_t Packed(int32_t iface, int32_t index) { return iface << 16 | index; }

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace mrv::test
