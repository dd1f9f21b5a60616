// A skeleton: the transforms an animation can move (type and vertex labels each) and the bind
// poses of its bones, decoded from file 0 of its group in archive 1, shared by the frames and
// keyframe sets that name it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/animation/Bone.h"
#include "core/container/Array.h"
#include "core/container/Packet.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

// The kind of one skeleton transform. Values other than the named ones are kept as read; code
// compares them for equality only.
enum class TransformType : uint8_t {
    Origin = 0,
    Translate = 1,
    Rotate = 2,
    Scale = 3,
    Alpha = 5,
    Colour = 7,
    BillboardTranslate = 8,
    BillboardRotate = 9,
    BillboardScale = 10,
};

// One complete set of boneCount bone records.
struct BindPose {
    std::vector<Bone> bones;
};

class Skeleton {
public:
    // The content archive of skeleton files (file 0 of group id).
    static constexpr uint32_t kArchive = 1;
    static constexpr uint32_t kBoneCountLimit = 32768;

    uint8_t loaded = 0;
    uint32_t id = 0;
    uint32_t transformCount = 0;
    std::vector<TransformType> transformTypes;
    std::vector<std::vector<uint16_t>> labelLists;
    std::vector<BindPose> bindPoses;
    // Entry k: the bone the k-th Origin transform belongs to.
    Array<uint32_t> boneIndexList;
    // Per bone: its Origin transform.
    Array<uint32_t> boneToTransform;
    uint32_t maxLabel = 0;
    // File bone index -> index after reordering.
    std::map<int32_t, int32_t> boneRemap;
    // maxLabel + 1 entries.
    Array<uint32_t> labelToBone;
    uint32_t boneCount = 0;

    // Resets the skeleton, stores id and decodes the file from the packet's position. A file
    // shorter than its counts announce, a negative index-list length, a bone count from 32768
    // up, a bone 0 whose parent names no bone, or parent links of bind pose 0 that close a
    // loop refuse the file (the later poses may loop; their worlds still end):
    // false with the reason in error, the skeleton left unloaded.
    static bool Decode(Skeleton& skeleton, uint32_t id, PacketT& packet, std::string* error = nullptr);

private:
    bool DecodeFile(PacketT& packet, std::string& error);
    bool CheckParentLinks(std::string& error) const;
    void BuildTables();
};

// The live skeletons: 256 pooled units, then the heap.
SharedObjectPool<Skeleton>& SkeletonPool();

// Decodes the file into a new skeleton of the pool; null (with the reason in error) when the
// file is refused.
std::shared_ptr<Skeleton> MakeSkeleton(uint32_t id, PacketT& file, std::string& error);

}  // namespace mrv
