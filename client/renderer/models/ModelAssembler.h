// Batched assembly of many source models into one target: AddModel only plans which target
// part or piece each source part or piece joins, Finish reserves every target array once,
// merges, welds the normals of coincident smooth vertices, sorts faces and quantises.
#pragma once

#include <cstdint>
#include <vector>

#include "client/renderer/models/ModelMergePlan.h"

namespace mrv {

class Model;
struct TextureAtlasLayout;

class ModelAssembler {
public:
    static constexpr uint32_t kIndexLimit = 65535;
    static constexpr uint32_t kBoneLimit = 56;
    static constexpr uint32_t kSecondLabelLimit = 32;
    static constexpr uint32_t kThirdLabelLimit = 10;

    ModelAssembler() = default;

    // Starts a batch on target; earlier plans are dropped.
    void Begin(Model* target, bool countBones);
    // Queues source (none does nothing); the layout and atlas flag choose the calling thread's
    // atlas for the merge tests. The source must stay alive and unchanged until Finish.
    void AddModel(const Model* source, const TextureAtlasLayout& layout, bool atlasFlag);
    // Merges everything queued into the target, welds, sorts, quantises and resets. Needs a
    // target.
    void Finish();

    Model* target = nullptr;
    bool countBones = false;
    std::vector<PartMergeEntry> partGroups;
    std::vector<PartMergeEntry> pieceGroups;

private:
    void Reset();
};

// The vertex normals of coincident vertices of every mesh part that welds (weldNormals set,
// notRendered clear) become their normalised mean; vertices of flat triangles and lone vertices
// keep theirs.
void WeldCoincidentNormals(Model& model);

}  // namespace mrv
