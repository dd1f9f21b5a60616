// The world point: a map level and a position in world units (1/512 tile), a script value of a
// kind of its own that scripts carry on the string stack.
#pragma once

#include <cstdint>

#include "client/values/ValueKind.h"
#include "client/values/Variant.h"

namespace mrv {

struct WorldPoint {
    int32_t level = -1;  // 0..3; -1 for none
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    // Equal levels and coordinates that compare equal as floats.
    bool operator==(const WorldPoint& other) const
    {
        return level == other.level && x == other.x && y == other.y && z == other.z;
    }
};

// The world point's kind token. It has no wire form: reading and writing fail.
class WorldPointValueKind final : public ValueKind {
public:
    int32_t GetKindCode() const override { return 4; }
    bool ReadValue(Variant& out, PacketT& buffer) const override;
    bool WriteValue(const Variant& value, PacketT& buffer) const override;
};

// The one world point kind; it lives as long as the process.
const ValueKind* GetWorldPointKind();

// Replaces the value with the point under the world point kind.
void AssignWorldPoint(Variant& out, const WorldPoint& point);
// The point a Variant of the world point kind holds; false (out untouched) for any other value.
bool ReadWorldPoint(const Variant& value, WorldPoint& out);

}  // namespace mrv
