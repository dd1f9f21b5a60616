// A world scene over squares 49 to 51 whose square (50, 50) holds a 4 x 4 grid of scenery cells
// of 16 tiles each. Made after SceneNodeRegistry::Create, dropped before its Destroy.
#pragma once

#include <cstddef>
#include <memory>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"

namespace mrv::test {

// Make builds the scene, its one filled square and the cells. Drop takes them apart in the
// opposite order, and Cell is valid only between the two calls.
struct SceneCellGrid {
    std::shared_ptr<WorldScene> scene;
    std::shared_ptr<MapSquare> square;

    void Make()
    {
        scene = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, 49, 49,
                                             51, 51, nullptr);
        square = MapSquare::Create(new SceneNode(8), scene, 50, 50, nullptr);
        // The node is made before the square it belongs to, so its raw owner pointer can only be
        // set once Create has returned.
        square->node->SetOwner(square.get());
        scene->RootNode()->AddChild(square->node);
        scene->MutableCell(50, 50)->square = square;
        scene->MutableCell(50, 50)->status = ArchiveStatus::Ready;
        square->sceneryCells.resize(4);
        for (int32_t row = 0; row < 4; ++row) {
            for (int32_t column = 0; column < 4; ++column) {
                // Both tile bounds are inclusive: row 2, column 1 covers 32 to 47 on the first
                // axis and 16 to 31 on the second.
                auto cell = std::make_shared<LocEntityManager>(new SceneNode(8), scene, nullptr, nullptr, 50, 50,
                                                               row * 16, column * 16, row * 16 + 15, column * 16 + 15);
                cell->builtDetail = 0;
                square->sceneryCells[size_t(row)].push_back(cell);
            }
        }
    }
    void Drop()
    {
        // Each cell gets its OnRemove while the square and scene still exist; only then are the
        // references released.
        for (auto& row : square->sceneryCells)
            for (auto& cell : row) cell->OnRemove();
        square->sceneryCells.clear();
        square.reset();
        scene->DropAllSquares();
        scene.reset();
    }
    // The pointer is borrowed, and neither index is checked: both must be 0 to 3.
    LocEntityManager* Cell(size_t row, size_t column) const
    {
        return static_cast<LocEntityManager*>(square->sceneryCells[row][column].get());
    }
};

}  // namespace mrv::test
