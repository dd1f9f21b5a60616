// One bone of a skeleton's bind pose: its local matrix from the file, the world matrix built
// from the parent chain, and both inverses.
#pragma once

#include <cstdint>

#include "core/container/Packet.h"
#include "core/math/Matrix.h"

namespace mrv {

struct alignas(16) Bone {
    // Bytes of one bone record in a skeleton file: 16 floats, then three kept 32-bit values.
    static constexpr uint32_t kRecordBytes = 76;

    Matrix4x4 local = Matrix4x4::Identity();
    Matrix4x4 inverseLocal = Matrix4x4::Identity();
    // Identity until computed (an identity world matrix counts as not computed yet).
    Matrix4x4 world = Matrix4x4::Identity();
    Matrix4x4 inverseWorld = Matrix4x4::Identity();
    uint32_t kept[3] = {0, 0, 0};
    Bone* parent = nullptr;
    int32_t parentIndex = -1;

    // Resets the bone and reads one record at the packet's position (which advances by 76);
    // false when the packet holds fewer bytes, the bone then reset.
    static bool DecodeBindRecord(Bone& bone, PacketT& packet, int32_t parentIndex);
    // World = local x parent world (local x ZFlipMatrix for a root), and its inverse; computes
    // the uncomputed ancestors first, each world set to its local before its parent is
    // followed, so a parent loop reads the local of the bone it comes back to. Ends on any loop.
    static void ComputeWorld(Bone& bone);
};

}  // namespace mrv
