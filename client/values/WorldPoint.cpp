/*
 * Stores a level and three coordinates in a Variant through its custom-type path, with a kind
 * token and callbacks of its own. Equality in Variant reads both sides back through
 * ReadWorldPoint.
 */
#include "client/values/WorldPoint.h"

#include <cstring>

namespace mrv {
namespace {

void CopyPoint(void* destination, const void* source) { std::memcpy(destination, source, sizeof(WorldPoint)); }

uint64_t HashPoint(const void* value)
{
    const auto& p = *static_cast<const WorldPoint*>(value);
    uint32_t bits[3];
    std::memcpy(&bits[0], &p.x, 4);
    std::memcpy(&bits[1], &p.y, 4);
    std::memcpy(&bits[2], &p.z, 4);
    // The steps depend on order, so swapping x and y usually changes the hash.
    uint64_t h = uint32_t(p.level);
    for (uint32_t b : bits) h = h * 31 + b;
    return h;
}

void DestroyPoint(void*) {}

}  // namespace

bool WorldPointValueKind::ReadValue(Variant&, PacketT&) const { return false; }

bool WorldPointValueKind::WriteValue(const Variant&, PacketT&) const { return false; }

const ValueKind* GetWorldPointKind()
{
    static const WorldPointValueKind kind;
    return &kind;
}

void AssignWorldPoint(Variant& out, const WorldPoint& point)
{
    out.AssignCustom(GetWorldPointKind(), point, &CopyPoint, &HashPoint, &DestroyPoint);
}

bool ReadWorldPoint(const Variant& value, WorldPoint& out)
{
    // Both checks are needed: AssignCustom without a kind can replace the storage while this token
    // stays.
    if (value.Kind() != GetWorldPointKind() || !value.Storage().Holds<WorldPoint>()) return false;
    out = value.Storage().As<WorldPoint>();
    return true;
}

}  // namespace mrv
