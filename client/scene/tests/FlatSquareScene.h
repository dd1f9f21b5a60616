// A small scene over a real world manager for camera and ground-height tests: squares 50 to 52
// in x and z. Square (51, 51) is built and loaded with flat ground: the upper surface of level 0
// at 1000 (the query's option 1 reads it; the level-0 heights at 900 are not read), levels 1, 2
// and 3 at 2000, 3000 and 4000; its tile (6, 16) is a bridge tile (flag 0x2 on level 1). Square
// (50, 51) is built but not in the loaded range until Load(50, 51); (52, 51) is an empty cell.
#pragma once

#include <memory>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldManager.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"

namespace mrv::test {

class FlatSquareScene {
public:
    static constexpr int32_t kSquareUnits = 32768;

    FlatSquareScene() { SceneNodeRegistry::Create(); }
    ~FlatSquareScene()
    {
        if (WorldScene* scene = manager.CurrentScene()) scene->DropAllSquares();
        manager.ClearScenes();
        SceneNodeRegistry::Destroy();
    }
    FlatSquareScene(const FlatSquareScene&) = delete;
    FlatSquareScene& operator=(const FlatSquareScene&) = delete;

    // The centre of tile (x, z) of square (sx, sz) in world units.
    static int32_t Centre(int32_t square, int32_t tile) { return square * kSquareUnits + tile * 512 + 256; }
    static std::shared_ptr<HeightGrid> Flat(int32_t height)
    {
        return std::make_shared<HeightGrid>(66, std::vector<int32_t>(66, height));
    }

    WorldScene& Make()
    {
        manager.CreateScene(nullptr, 50, 50, 52, 52, false);
        WorldScene& scene = *manager.CurrentScene();
        for (int32_t x : {50, 51}) {
            auto square = std::make_shared<MapSquare>(nullptr, nullptr, x, 51, nullptr);
            auto ground = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
            for (int32_t level = 0; level < 4; ++level) {
                ground->heights.push_back(Flat(level == 0 ? 900 : 1000 * (level + 1)));
                ground->tileFlags.push_back(std::make_shared<TileByteGrid>(66, std::vector<uint8_t>(66, 0)));
            }
            ground->upperSurface = Flat(1000);
            square->newestGround = ground;
            scene.MutableCell(x, 51)->square = square;
            scene.MutableCell(x, 51)->status = ArchiveStatus::Ready;
            if (x == 51) bridge = square;
        }
        Load(51, 51);
        SetFlags(1, 6, 16, 0x2);
        return scene;
    }
    // Square (x, z) joins the loaded range.
    void Load(int32_t x, int32_t z) { manager.CurrentScene()->squaresInRange.push_back({x, z, 0}); }
    void SetFlags(int32_t level, int32_t x, int32_t z, uint8_t flags)
    {
        (*bridge->newestGround->tileFlags[size_t(level)])[size_t(x + 1)][size_t(z + 1)] = flags;
    }

    WorldManager manager{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    std::shared_ptr<MapSquare> bridge;
};

}  // namespace mrv::test
