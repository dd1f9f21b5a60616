// The water-record entries of a square's file 8.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "client/scene/world/SquareFiles.h"
#include "client/renderer/core/WorldCoordinates.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

float ReadFloatBits(PacketT& s) { return std::bit_cast<float>(s.ReadU32()); }

// In double, so that neither huge nor tiny components lose the length; no finite length (a
// zero, NaN or infinite input) gives the identity.
Quaternion Normalised(float x, float y, float z, float w)
{
    const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z + double(w) * w);
    if (!(length > 0.0) || !std::isfinite(length)) return Quaternion{};
    return {float(x / length), float(y / length), float(z / length), float(w / length)};
}

// Builds a 3x3 matrix from the angle between the flow and r, taken as a half-angle sine and cosine
// about an axis. Zero flow gives a zero axis, hence x = y = z = 0 and the identity.
std::array<float, 9> FlowRotation(float flowX, float flowZ, const Vector3& r)
{
    const float length = std::sqrt(flowX * flowX + flowZ * flowZ);
    const float dx = length > 0.0f ? flowX / length : 0.0f;
    const float dz = length > 0.0f ? flowZ / length : 0.0f;
    // Rounding can push the dot product past 1.
    const float theta = std::acos(std::clamp(dx * r.x + dz * r.z, -1.0f, 1.0f));
    // These are the components of the cross product of (dx, 0, dz) and r, reordered and with two
    // signs changed. They vanish when the directions are parallel, so the length is tested before
    // dividing.
    float a0 = dx * r.y, a1 = dx * r.z - dz * r.x, a2 = dz * r.y;
    const float axisLength = std::sqrt(a0 * a0 + a1 * a1 + a2 * a2);
    if (axisLength > 0.0f) {
        a0 /= axisLength, a1 /= axisLength, a2 /= axisLength;
    } else {
        a0 = a1 = a2 = 0.0f;
    }
    const float s = std::sin(-theta / 2.0f);
    const float c = std::cos(-theta / 2.0f);
    const float x = a0 * s, y = a1 * s, z = a2 * s, w = c;
    return {1 - 2 * (x * x + y * y), 2 * y * z - 2 * x * w, -2 * x * z - 2 * y * w,
            2 * y * z + 2 * x * w,   1 - 2 * (x * x + z * z), 2 * z * w - 2 * x * y,
            2 * y * w - 2 * x * z,   -2 * x * y - 2 * z * w,  1 - 2 * (y * y + z * z)};
}

}  // namespace

size_t DecodeWaterRecords(WaterBodyList& records, std::vector<int32_t>& definitionIds, PacketT& file,
                          const Vector3& referenceDirection)
{
    if (file.Remaining() == 0) return 0;
    const size_t count = file.ReadU8();
    // Whole entries only: a count of 3 with 60 bytes left gives 60 / 28 = 2. The reads below take
    // exactly 28 bytes and must stay in step with that size.
    const size_t whole = std::min(count, file.Remaining() / size_t(WaterBody::kFileEntryBytes));
    records.reserve(records.size() + whole);
    definitionIds.reserve(definitionIds.size() + whole);
    for (size_t i = 0; i < whole; ++i) {
        WaterBody r;
        // The bytes are signed, and the 256 is added after scaling, so a stored 0 lands at 256.
        r.x = float(file.ReadI8() * world::kTileUnits + 256);
        r.z = float(file.ReadI8() * world::kTileUnits + 256);
        r.sizeX = file.ReadI8() * world::kTileUnits;
        r.sizeZ = file.ReadI8() * world::kTileUnits;
        r.height = float(file.ReadI16());
        const float ax = ReadFloatBits(file), ay = ReadFloatBits(file), az = ReadFloatBits(file);
        // Used directly as the quaternion's half angle: a stored 0.25 becomes pi / 4, which is a
        // quarter turn.
        const float angle = ReadFloatBits(file) * std::numbers::pi_v<float>;
        const float sine = std::sin(angle);
        r.orientation = Normalised(ax * sine, ay * sine, az * sine, std::cos(angle));
        r.flowValue = file.ReadU16();
        // A stored 50 means 1.0, and the byte's range gives -2.56 to 2.54.
        r.flowX = float(file.ReadI8()) * 0.02f;
        r.flowZ = float(file.ReadI8()) * 0.02f;
        r.flowRotation = FlowRotation(r.flowX, r.flowZ, referenceDirection);
        r.constant = 150;
        // One id goes in for each record, so lists that start equally long stay matched by index.
        definitionIds.push_back(file.ReadU16());
        records.push_back(r);
    }
    if (whole < count) {
        Logger::Instance().Printf("Water records: file ends after %zu of %zu entries", whole, count);
    }
    return whole;
}

}  // namespace mrv
