#include "client/animation/Bone.h"

#include <cstring>
#include <unordered_map>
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
    // As the recursion on the parent would, without a stack frame per ancestor: each bone's
    // world is set to its local before its parent is followed, the walk stops at a root or a
    // computed world, and the worlds are then built from the top of the walk down. On a parent
    // loop the walk meets its own bones again; only those whose local is the identity fail to
    // stop it, so a bone met a third time means the loop never reaches a computed world.
    std::vector<Bone*> chain;
    std::unordered_map<const Bone*, int> identityVisits;
    for (Bone* at = &bone;;) {
        at->world = at->local;
        chain.push_back(at);
        if (!IsComputed(*at)) ++identityVisits[at];
        if (at->parentIndex == -1 || at->parent == nullptr) break;
        Bone* next = at->parent;
        if (IsComputed(*next)) break;
        const auto seen = identityVisits.find(next);
        if (seen != identityVisits.end() && seen->second >= 2) break;
        at = next;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        ComputeOne(**it);
    }
}

}  // namespace mrv
