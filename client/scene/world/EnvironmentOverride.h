// The server's environment override block: a 64-bit mask of the values that follow, the
// values in ascending bit order and a transition time, decoded into one record.
#pragma once

#include <array>
#include <cstdint>

namespace mrv {

class PacketT;

class EnvironmentOverride {
public:
    static constexpr int32_t kRows = 45;
    static constexpr int32_t kGroups = 8;

    enum class RowKind : uint8_t { Colour, Value32, BiasedVector, Value16, Value16Skip8, Reference48, Switch, Vector,
                                   FloatColour };

    // One row's decoded value: 32-bit values and switches in value, 16-bit values zero-extended,
    // references as (value32 << 32) | value16, vectors in vector, float colours in colour.
    struct Row {
        bool present = false;
        uint32_t value = 0;
        uint64_t reference = 0;
        std::array<int32_t, 3> vector{};
        std::array<float, 3> colour{};
    };

    // Clears the record and reads one block from the packet's position; false when the packet
    // ends before the block does (the record is then cleared).
    static bool Decode(EnvironmentOverride& record, PacketT& in);
    static RowKind KindOf(int32_t row);
    // 0 for group A .. 7 for group H.
    static int32_t GroupOf(int32_t row);

    bool active = false;
    std::array<bool, kGroups> groups{};
    std::array<Row, kRows> rows{};
    uint16_t transitionTime = 0;
};

}  // namespace mrv
