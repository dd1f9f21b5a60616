#include "client/animation/Skeleton.h"

#include <utility>

namespace mrv {

namespace {

// Reads a smart value the packet holds in full; false when it is cut.
bool ReadSmartChecked(PacketT& packet, uint16_t& value)
{
    value = packet.ReadSmart();
    return !packet.Failed();
}

// The remap of key, adding the key with value 0 when the map lacks it.
int32_t Remapped(std::map<int32_t, int32_t>& remap, int32_t key)
{
    return remap.try_emplace(key, 0).first->second;
}

}  // namespace

SharedObjectPool<Skeleton>& SkeletonPool()
{
    static SharedObjectPool<Skeleton>* pool = new SharedObjectPool<Skeleton>("SkeletonPool", 256);
    return *pool;
}

std::shared_ptr<Skeleton> MakeSkeleton(uint32_t id, PacketT& file, std::string& error)
{
    std::shared_ptr<Skeleton> skeleton = SkeletonPool().Create();
    if (!Skeleton::Decode(*skeleton, id, file, &error)) {
        return nullptr;
    }
    return skeleton;
}

bool Skeleton::Decode(Skeleton& skeleton, uint32_t id, PacketT& packet, std::string* error)
{
    skeleton = Skeleton{};
    skeleton.id = id;
    std::string reason;
    if (!skeleton.DecodeFile(packet, reason)) {
        Skeleton cleared;
        cleared.id = id;
        skeleton = std::move(cleared);
        if (error != nullptr) *error = reason;
        return false;
    }
    skeleton.loaded = 1;
    return true;
}

bool Skeleton::DecodeFile(PacketT& packet, std::string& error)
{
    // Steps 1-3: transform types, the reserved bytes and the label lists.
    if (packet.Remaining() < 2) {
        error = "cut before the transform count";
        return false;
    }
    const uint32_t n = packet.ReadU16();
    if (packet.Remaining() < 4u * n) {
        error = "cut in the transform types";
        return false;
    }
    transformCount = n;
    transformTypes.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t type = packet.ReadU8();
        transformTypes[i] = type == 6 ? TransformType::Rotate : TransformType(type);
    }
    packet.Skip(3u * n);
    labelLists.resize(n);
    std::vector<uint16_t> counts(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (!ReadSmartChecked(packet, counts[i])) {
            error = "cut in the label counts";
            return false;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (packet.Remaining() < counts[i]) {
            error = "cut in the labels";
            return false;
        }
        labelLists[i].resize(counts[i]);
        for (uint16_t& label : labelLists[i]) {
            if (!ReadSmartChecked(packet, label)) {
                error = "cut in the labels";
                return false;
            }
            if (label > maxLabel) maxLabel = label;
        }
    }

    // Steps 4-5: the bones of every bind pose, each bone's records after its parent index.
    if (packet.Remaining() < 3) {
        error = "cut before the bone count";
        return false;
    }
    const uint32_t b = packet.ReadU16();
    const uint32_t p = packet.ReadU8();
    if (b >= kBoneCountLimit) {
        error = "bone count " + std::to_string(b) + " is 32768 or more";
        return false;
    }
    const uint64_t boneBytes = uint64_t(b) * (2 + uint64_t(Bone::kRecordBytes) * p);
    if (packet.Remaining() < boneBytes + 2) {
        error = "cut in the bones";
        return false;
    }
    boneCount = b;
    bindPoses.resize(p);
    for (BindPose& pose : bindPoses) {
        pose.bones.resize(b);
    }
    int32_t parentIndex = packet.ReadI16();
    for (uint32_t bone = 0; bone < b; ++bone) {
        for (uint32_t pose = 0; pose < p; ++pose) {
            Bone::DecodeBindRecord(bindPoses[pose].bones[bone], packet, parentIndex);
        }
        parentIndex = packet.ReadI16();
    }

    // Step 6: the index list (the value read last is its length).
    const int32_t length = parentIndex;
    if (length < 0) {
        error = "negative index-list length " + std::to_string(length);
        return false;
    }
    if (packet.Remaining() < 2u * uint32_t(length)) {
        error = "cut in the index list";
        return false;
    }
    std::vector<int32_t> fileIndexes(static_cast<size_t>(length));
    for (int32_t& index : fileIndexes) {
        index = packet.ReadI16();
    }
    if (packet.Failed()) {
        error = "cut";
        return false;
    }

    // Steps 7-9: reorder bind pose 0, then remap the index list and the parents.
    std::vector<int32_t> perm(b);
    for (uint32_t i = 0; i < b; ++i) perm[i] = int32_t(i);
    if (p >= 1) {
        std::vector<Bone>& bones = bindPoses[0].bones;
        for (uint32_t j = 0; j < b; ++j) {
            for (uint32_t k = 1; k < b; ++k) {
                if (bones[k].parentIndex < bones[j].parentIndex) {
                    std::swap(bones[j], bones[k]);
                    std::swap(perm[j], perm[k]);
                }
            }
        }
    }
    for (uint32_t k = 0; k < b; ++k) {
        boneRemap[perm[k]] = int32_t(k);
    }
    if (!boneIndexList.Resize(size_t(length), 0)) {
        error = "index list";
        return false;
    }
    for (size_t j = 0; j < fileIndexes.size(); ++j) {
        boneIndexList[j] = uint32_t(Remapped(boneRemap, fileIndexes[j]));
    }
    for (BindPose& pose : bindPoses) {
        for (uint32_t k = 1; k < b; ++k) {
            pose.bones[k].parentIndex = Remapped(boneRemap, pose.bones[k].parentIndex);
        }
    }
    if (!CheckParentLinks(error)) {
        return false;
    }
    BuildTables();
    return true;
}

bool Skeleton::CheckParentLinks(std::string& error) const
{
    // Bones from position 1 name a bone through the remap; position 0 keeps its file value,
    // which must be -1 or a bone. In bind pose 0 no chain may return to a bone it has passed
    // (only a malformed file does that); the later poses keep the file order under the new
    // numbering, so a file listing bones before their parents loops there, and is kept.
    enum : uint8_t { Unseen, OnPath, Done };
    std::vector<uint8_t> state(boneCount);
    for (size_t p = 0; p < bindPoses.size(); ++p) {
        const std::vector<Bone>& bones = bindPoses[p].bones;
        if (boneCount != 0) {
            const int32_t first = bones[0].parentIndex;
            if (first < -1 || first >= int32_t(boneCount)) {
                error = "bind pose " + std::to_string(p) + ": bone 0 names parent " + std::to_string(first);
                return false;
            }
        }
        if (p != 0) continue;
        std::fill(state.begin(), state.end(), uint8_t(Unseen));
        for (uint32_t start = 0; start < boneCount; ++start) {
            int32_t at = int32_t(start);
            while (at >= 0 && state[size_t(at)] == Unseen) {
                state[size_t(at)] = OnPath;
                at = bones[size_t(at)].parentIndex;
            }
            if (at >= 0 && state[size_t(at)] == OnPath) {
                error = "bind pose " + std::to_string(p) + ": the parents of bone " + std::to_string(at) +
                        " close a cycle";
                return false;
            }
            for (at = int32_t(start); at >= 0 && state[size_t(at)] == OnPath; at = bones[size_t(at)].parentIndex) {
                state[size_t(at)] = Done;
            }
        }
    }
    return true;
}

void Skeleton::BuildTables()
{
    // Step 10: each Origin transform's bone (an index list shorter than the origins stops here).
    (void)boneToTransform.Resize(boneCount, 0);
    uint32_t k = 0;
    for (uint32_t j = 0; j < transformCount && k < boneIndexList.Count(); ++j) {
        if (transformTypes[j] != TransformType::Origin) continue;
        const uint32_t bone = boneIndexList[k++];
        if (bone < boneCount) boneToTransform[bone] = j;
    }
    // Step 11: parent pointers, then world matrices.
    for (BindPose& pose : bindPoses) {
        for (Bone& bone : pose.bones) {
            bone.parent = bone.parentIndex >= 0 ? &pose.bones[size_t(bone.parentIndex)] : nullptr;
        }
        for (Bone& bone : pose.bones) {
            Bone::ComputeWorld(bone);
        }
    }
    // Step 12: the labels of the transform after each bone's origin (none after the last one).
    (void)labelToBone.Resize(size_t(maxLabel) + 1, 0);
    for (uint32_t j = 0; j < boneCount; ++j) {
        const uint32_t t = boneToTransform[j] + 1;
        if (t >= transformCount) continue;
        for (uint16_t label : labelLists[t]) {
            labelToBone[label] = j;
        }
    }
}

}  // namespace mrv
