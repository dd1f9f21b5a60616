// What the loc entity and loc cell tests share: the cell's tile, a loc's animation list and a
// model built to its render pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/config/records/LocType.h"
#include "client/config/records/RecordLists.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/tests/ModelTestSupport.h"

namespace mrv::test {

// Tile (70, 75) is tile (6, 11) of square (1, 1); the cell covers the square's first 16 x 16 tiles.
inline constexpr int32_t kTileX = 70;
inline constexpr int32_t kTileZ = 75;

inline void SetAnimations(LocType& type, const std::vector<LocAnimation>& entries)
{
    RenewArray(type.animations, entries.size());
    for (size_t i = 0; i < entries.size(); ++i) type.animations[i] = entries[i];
}

// One triangle part, its bounds computed, built to render pieces under a serial of its own.
inline std::shared_ptr<Model> SourceModel()
{
    auto model = std::make_shared<Model>();
    AddPart(*model, {{-200, 0, -100}, {250, 300, 100}, {0, 20, 60}});
    model->materialSets.PushBack(std::make_shared<MaterialSet>(nullptr, MaterialRefList{}, false));
    model->ComputeBounds();
    model->buildState = ModelBuildState::RenderPiecesBuilt;
    model->serial = NextModelSerial();
    return model;
}

}  // namespace mrv::test
