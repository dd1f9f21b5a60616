// The ground pick of the option menu over the bridge of the standard set's square (22, 20): the
// square's ground built by the real ground step from its packed ground file (the loopback content
// server, the asset workers and a Mesa device), a pick ray from the menu's view-centre press
// through a deck tile of the bridge, and the tile "Walk here" takes. Over a bridge tile (flag 0x2
// on level 1) the ray meets the deck, the ground of level 1; elsewhere the ground of the player's
// level 0. The heights come from the ground step's reference script, the camera from
// ground_pick_expected.py.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/world/tests/GroundStepReference.h"
#include "client/scene/world/tests/ServedGroundScene.h"
#include "client/ui/menu/tests/MenuTestSupport.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr int32_t kSquareX = 22, kSquareZ = 20;
constexpr int32_t kWalkHere = 23;

class PickHost final : public test::MenuTestHost {
public:
    WorldScene* CurrentWorldScene() const override { return scene; }
    WorldScene* scene = nullptr;
};

class GroundPickOverABridge : public test::HalDeviceSuite {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(served.Start(""));
        SceneNodeRegistry::Create();
        ASSERT_TRUE(ground.Build(served, kSquareX, kSquareZ, kSquareX));
        scene = ground.scene;
        square = ground.square;

        std::string error;
        ASSERT_TRUE(test::RunGroundStepReference(MRV_PYTHON, MRV_GROUND_STEP_REFERENCE, MRV_GROUND_REFERENCE_DIR,
                                                 MRV_CONTENT_STANDARD_DIR, kSquareX, kSquareZ, reference, error))
            << error;

        local = std::make_shared<PlayerEntity>();
        local->name = "Me";
        local->size = 1;
        host.localPlayer = local;
        host.localIndex = 0;
        host.players = {local};
        host.scene = scene.get();
        menu.OnMainStateChange(0, 30);
    }
    void TearDown() override
    {
        host.scene = nullptr;
        scene.reset();
        square.reset();
        ground.Release();
        SceneNodeRegistry::Destroy();
        served.manager.reset();
    }

    // The reference's corner height and flags of a local tile on a level (one-tile border).
    int32_t Height(int32_t level, int32_t x, int32_t z) const
    {
        return reference[size_t(level)].heights[size_t(x + 1)][size_t(z + 1)];
    }
    int32_t Flags(int32_t level, int32_t x, int32_t z) const
    {
        return reference[size_t(level)].flags[size_t(x + 1)][size_t(z + 1)];
    }
    // The scene keeps the pick camera of ground_pick_expected.py from eye to target.
    void Camera(const std::array<float, 3>& eye, const std::array<float, 3>& target)
    {
        std::string command = std::string(MRV_PYTHON) + " " + MRV_GROUND_PICK_EXPECTED;
        for (float v : eye) command += " " + std::to_string(v);
        for (float v : target) command += " " + std::to_string(v);
        int status = -1;
        std::istringstream in(test::RunCommand(command, &status));
        ASSERT_EQ(status, 0) << command;
        for (Matrix4x4* m : {&scene->pickViewTransform, &scene->pickProjection}) {
            for (float& v : m->m) ASSERT_TRUE(in >> v);
        }
        scene->pickViewKept = true;
    }
    // The tile of the "Walk here" entry a press at the view's centre files, or (-1, -1).
    std::array<int32_t, 2> WalkTile()
    {
        menu.Clear(true);
        menu.AddSceneEntries(400, 300, 800, 600);
        for (const auto& e : menu.Entries()) {
            if (e->ActionId() == kWalkHere) return {e->m_args[2], e->m_args[3]};
        }
        return {-1, -1};
    }

    test::ServedDefinitions served;
    test::ServedGroundScene ground;
    std::shared_ptr<WorldScene> scene;
    std::shared_ptr<MapSquare> square;
    test::GroundReference reference;
    std::shared_ptr<PlayerEntity> local;
    PickHost host;
    Minimenu menu{nullptr, &host};
};

TEST_F(GroundPickOverABridge, TheRayOverABridgeTileMeetsTheDeckOfTheLevelAbove)
{
    // Deck tile (20, 31) of the bridge over land: the level-1 deck at H1 and the level-0 land at
    // H0 below it are flat over this tile and the next two along x.
    const int32_t tx = 20, tz = 31;
    ASSERT_FALSE(reference[1].flags.empty());
    const int32_t h1 = Height(1, tx, tz), h0 = Height(0, tx, tz);
    for (int32_t x = tx; x <= tx + 3; ++x) {
        for (int32_t z = tz; z <= tz + 1; ++z) {
            ASSERT_EQ(Height(1, x, z), h1) << x << ", " << z;
            ASSERT_EQ(Height(0, x, z), h0) << x << ", " << z;
        }
    }
    ASSERT_GT(h1 - h0, 256) << "the deck stands more than half a tile over the land";

    // From 3000 units back along -x and 3000 up, through the centre of the deck tile: 45 degrees
    // down, so the ray meets the land h1 - h0 units beyond the deck along x.
    const int32_t worldX = kSquareX * 64 + tx, worldZ = kSquareZ * 64 + tz;
    const float px = float(worldX * 512 + 256), pz = float(worldZ * 512 + 256);
    Camera({px - 3000.0f, float(h1) + 3000.0f, pz}, {px, float(h1), pz});
    const int32_t landX = (worldX * 512 + 256 + (h1 - h0)) / 512;
    ASSERT_NE(landX, worldX);

    // The content's deck tiles carry flag 3 on level 1, the bridge bit beside 0x1: the ray meets
    // the deck.
    ASSERT_EQ(Flags(1, tx, tz), 0x1 | 0x2);
    ASSERT_EQ(scene->GetBridgeFlag(worldX, worldZ), 1);
    EXPECT_EQ(WalkTile(), (std::array<int32_t, 2>{worldX, worldZ})) << "the ray meets the deck";

    // Flag 0x4 alone marks no bridge: the ray goes on to the land of the player's level.
    TileByteGrid& deck = *square->newestGround->tileFlags[1];
    for (auto& row : deck) {
        for (uint8_t& f : row) f = f != 0 ? uint8_t(0x4) : uint8_t(0);
    }
    EXPECT_EQ(WalkTile(), (std::array<int32_t, 2>{landX, worldZ}));

    // Without a local player there is no level to march the ground on.
    host.localPlayer = nullptr;
    EXPECT_EQ(WalkTile(), (std::array<int32_t, 2>{-1, -1}));
}

}  // namespace
}  // namespace mrv
