#include "client/animation/Bone.h"

#include <cstring>
#include <vector>

#include "core/math/ZFlipMatrix.h"

namespace mrv {

namespace {

bool IsComputed(const Bone& bone)
{
    return !(bone.world == Matrix4x4::Identity());
}


void ComputeOne(Bone& bone)
{
    if (bone.parentIndex == -1 || bone.parent == nullptr) {
        Multiply(bone.world, bone.local, ZFlipMatrix);
    } else {
        Multiply(bone.world, bone.local, bone.parent->world);
    }
    bone.inverseWorld = bone.world;
    Matrix4x4::Invert(bone.inverseWorld, nullptr);
}

}  // namespace

bool Bone::DecodeBindRecord(Bone& bone, PacketT& packet, int32_t parentIndex)
{
    bone = Bone{};
    bone.local = Matrix4x4::Zero();
    bone.parentIndex = parentIndex;
    if (packet.Remaining() < kRecordBytes) {
        return false;
    }
    for (float& element : bone.local.m) {
        element = packet.ReadFloat();
    }
    for (uint32_t& value : bone.kept) {
        value = packet.ReadU32();
    }
    bone.inverseLocal = bone.local;
    Matrix4x4::Invert(bone.inverseLocal, nullptr);
    return true;
}

void Bone::ComputeWorld(Bone& bone)
{
    if (IsComputed(bone)) {
        return;
    }
    // The uncomputed chain from this bone up, computed from the top down: as the recursion on
    // the parent would, without a stack frame per ancestor.
    std::vector<Bone*> chain;
    for (Bone* at = &bone; at != nullptr && !IsComputed(*at); at = at->parentIndex == -1 ? nullptr : at->parent) {
        chain.push_back(at);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        ComputeOne(**it);
    }
}

}  // namespace mrv
