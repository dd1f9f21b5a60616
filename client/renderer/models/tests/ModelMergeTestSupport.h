// Parts, pieces and seam fixtures that the merge tests build by hand.
#pragma once

#include <initializer_list>
#include <vector>

#include "client/renderer/materials/AtlasCellGrid.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/models/Model.h"

namespace mrv::merge_test {

// The reference is taken before the handle moves into the model. It stays good when the parts
// vector grows, because only handles move and the part itself stays in the pool.
inline ModelPart& NewPart(Model& model)
{
    PartHandle<ModelPart> handle;
    EmplaceInPool(ModelPartPool(), handle, &model, 4u);
    ModelPart& part = *handle;
    model.parts.push_back(std::move(handle));
    return part;
}

inline ModelPiece& NewPiece(Model& model)
{
    PartHandle<ModelPiece> handle;
    EmplaceInPool(ModelPiecePool(), handle, &model, uint16_t(1));
    ModelPiece& piece = *handle;
    model.pieces.push_back(std::move(handle));
    return piece;
}

// The calling thread's atlas of the smallest layout.
inline TextureAtlas& ThreadAtlas() { return *TextureAtlas::GetThreadInstance(TextureAtlasLayout::Preset(0), &AtlasKind::kValues[0], 0); }

inline MaterialRef TexturedMaterial(int32_t id, int32_t texture, int32_t size)
{
    MaterialRef ref;
    ref.materialId = id;
    ref.textures[0] = texture;
    ref.sizes[0] = size;
    return ref;
}

// Ids start at 1, since 0 means no bone, and counter ends at the next free id: {7} maps label 7 to
// id 1 and leaves counter at 2.
inline void Labels(std::vector<LabelMapEntry>& map, uint8_t& counter, std::initializer_list<uint16_t> labels)
{
    map.clear();
    counter = 1;
    for (uint16_t l : labels) map.push_back({l, counter++});
}

// Both parts have vertices at (1, 0, 0) and (2, 0, 0) with local id 1, but that id means label 7
// in the first and 9 in the second. A merge must therefore bring label 7 into the second part,
// while its vertex at (5, 0, 0) has no twin and keeps label 9.
struct SeamModel {
    Model model;
    ModelPart* first;
    ModelPart* second;
    SeamModel()
    {
        first = &NewPart(model);
        second = &NewPart(model);
        ModelPartGeometry& g = *first->geometry;
        ModelPartGeometry& h = *second->geometry;
        g.positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        h.positions = {{1, 0, 0}, {2, 0, 0}, {5, 0, 0}};
        Labels(g.boneLabelMap, g.boneIdCount, {7});
        Labels(h.boneLabelMap, h.boneIdCount, {9});
        for (ModelPartPosition& p : g.positions) p.boneId = 1;
        for (ModelPartPosition& p : h.positions) p.boneId = 1;
    }
};

}  // namespace mrv::merge_test
