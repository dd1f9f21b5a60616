// The path packet from the loopback game server through the registered handler into the
// path-line module, with tiles and heights computed by hand.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "client/handlers/tests/WorldPacketsSupport.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/world/PathLineModule.h"

namespace mrv::test {
namespace {

// The world-object face with only its path calls wired, into a path-line module over a
// world with a local player, a scene and heights level * 1000 + tile x (pending where listed).
class PathWorld final : public IWorldObjects, public IPathLineWorld {
public:
    void Spawn(const ProjectileSpawn&) override {}
    void SetCharacterEffect(int32_t, SceneEntity&, const Vector3&, float, int32_t, const EffectParameters&) override {}
    void AddWorldEffect(const Vector3&, float, int32_t, const EffectParameters&) override {}
    void RemoveWorldEffectsAt(int32_t, int32_t) override {}
    void PlayAnimation(SceneEntity&, const int32_t (&)[4], int32_t, int32_t, int32_t, int32_t) override {}
    void ReleaseModels(SceneEntity&) override {}
    // The key leaves the level out, so a listed tile has the same flags on every level. An
    // unlisted tile gives -1, and the tests expect such tiles to keep the height of the player's
    // level.
    int32_t GetTileFlags(int32_t, int32_t x, int32_t z) override
    {
        auto it = flags.find({x, z});
        return it == flags.end() ? -1 : it->second;
    }
    int32_t GetGroundHeightAt(int32_t, int32_t, int32_t) override { return -1; }
    // Copies the waypoints into the module's tile type for the length of the call. Only NotRun
    // becomes false; every other result tells the caller that the path was dealt with. An empty
    // list is passed on with size 0.
    bool SetPath(int32_t slot, int32_t model, const std::vector<TileWaypoint>& waypoints) override
    {
        std::vector<PathTile> tiles;
        for (const TileWaypoint& w : waypoints) tiles.push_back({w.x, w.z});
        const PathSetResult result = module.SetPathPoints(slot, model, tiles.data(), tiles.size());
        return result != PathSetResult::NotRun;
    }
    void RemovePathOverlay(int32_t slot) override { module.ClearSlot(slot); }
    bool HasCurrentScene() const override { return scene != nullptr; }
    void FadeLightColour(int32_t, int32_t, int32_t, int32_t) override {}
    void FadeLightIntensity(int32_t, uint8_t, int32_t, int32_t) override {}

    SceneEntity* LocalPlayerEntity() override { return player; }
    std::shared_ptr<EntityWorld> CurrentScene() override { return scene; }
    SceneNode* SceneRoot() override { return scene ? root : nullptr; }
    std::optional<int32_t> GetPathGroundHeight(int32_t level, int32_t worldX, int32_t worldZ) override
    {
        // Only the key counts here: a tile listed with the value false would be pending too. World
        // units divide down to a tile, so worldX 6400 is tile 12 and its height on level 1 is
        // 1012.
        if (pending.count({worldX / 512, worldZ / 512})) return std::nullopt;
        return level * 1000 + worldX / 512;
    }
    // Every id gives a fresh, empty model, so a test never waits for a model to load.
    std::shared_ptr<Model> LoadModel(int32_t) override { return std::make_shared<Model>(); }

    SceneEntity* player = nullptr;
    std::shared_ptr<EntityWorld> scene;
    // Not owned here: the fixture creates the node and deletes it.
    SceneNode* root = nullptr;
    std::map<std::pair<int32_t, int32_t>, int32_t> flags;
    std::map<std::pair<int32_t, int32_t>, bool> pending;
    // Declared last, so it is built after the fields it can reach through this pointer and
    // destroyed before them.
    PathLineModule module{this};
};

// A packet goes through the context to PathWorld, which hands it to its module; the module asks
// the same PathWorld for player, scene and heights. A test therefore sets up a case by changing
// the fields of paths before it sends the packet.
class PathLineHandlerTest : public WorldPacketsTest {
protected:
    void SetUp() override
    {
        WorldPacketsTest::SetUp();
        SceneNodeRegistry::Create();
        local.level = 0;
        paths = std::make_unique<PathWorld>();
        paths->player = &local;
        paths->scene = std::make_shared<EntityWorld>();
        paths->root = new SceneNode(8);
        context.worldObjects = paths.get();
    }
    void TearDown() override
    {
        // The pointer is saved first because reset destroys the object that holds it. The module
        // goes before the root node, and the node before the registry.
        SceneNode* root = paths->root;
        paths.reset();
        delete root;
        SceneNodeRegistry::Destroy();
        WorldPacketsTest::TearDown();
    }

    struct Tile {
        int32_t x, z, height;
        friend bool operator==(const Tile&, const Tile&) = default;
    };
    // A slot without a path and a path without points both give an empty list, so tests that must
    // tell them apart also check Path(slot). The division drops the place within the tile: 5888 /
    // 512 is 11.
    std::vector<Tile> Tiles(int32_t slot) const
    {
        std::vector<Tile> out;
        if (const TilePathEntity* path = paths->module.Path(slot))
            for (const PathLinePoint& p : path->points) out.push_back({int32_t(p.x) / 512, int32_t(p.z) / 512, int32_t(p.height)});
        return out;
    }

    SceneEntity local;
    std::unique_ptr<PathWorld> paths;
};

TEST_F(PathLineHandlerTest, PathsFromTheGameServerStepAlongTheTiles)
{
    paths->pending[{12, 11}] = true;
    paths->flags[{13, 11}] = 0x2;
    // Offsets add to the base tile, so 3,1 from 10 10 is (13, 11). The start tile itself gets no
    // point. In slot 3 the repeated (2, 2) adds nothing, and the last leg gives (2, 1) and (2, 0).
    ASSERT_TRUE(Serve("path 0 5 10 10 0,0 3,1\n"
                      "path 1 5 10 10\n"
                      "path 2 5 10 10 4,4\n"
                      "packet 34 03 0005 C005 0000 0000 0000 0101 0202 0202 0200\n"
                      "path 4 5 10 10 0,0 1,0\n"
                      "path 4 none\n"));
    // (10, 10) then (13, 11): (11, 11), then (12, 11) pending, then (13, 11) a bridge tile.
    EXPECT_EQ(Tiles(0), (std::vector<Tile>{{11, 11, 11}, {12, 11, -1}, {13, 11, 1013}}));
    ASSERT_NE(paths->module.Path(0), nullptr);
    // One pending tile, (12, 11), is enough to leave the whole path's heights unknown.
    EXPECT_FALSE(paths->module.Path(0)->heightsKnown);
    ASSERT_NE(paths->module.Path(1), nullptr) << "count 0 still makes the path";
    EXPECT_TRUE(Tiles(1).empty());
    ASSERT_NE(paths->module.Path(2), nullptr);
    EXPECT_TRUE(Tiles(2).empty()) << "one point draws no tile";
    // Five points (0,0) (1,1) (2,2) (2,2) (2,0).
    EXPECT_EQ(Tiles(3), (std::vector<Tile>{{1, 1, 1}, {2, 2, 2}, {2, 1, 2}, {2, 0, 2}}));
    EXPECT_EQ(paths->module.Path(4), nullptr) << "model 0x7FFF removes the slot";
}

TEST_F(PathLineHandlerTest, WithoutThePlayerThePacketWaitsAndBadOnesChangeNothing)
{
    paths->player = nullptr;
    PacketT in;
    // Statuses are compared by address, as the handler returns a reference to a shared status
    // object.
    EXPECT_EQ(&RunServerHandler(34, "00 0005 42 000A 000A 0000 0301", in), &HandlerStatus::Retry);
    EXPECT_EQ(paths->module.Path(0), nullptr);
    paths->player = &local;
    // The same bytes succeed once the player is back, so the earlier Retry came from the missing
    // player alone.
    EXPECT_EQ(&Run(34, "00 0005 42 000A 000A 0000 0301"), &HandlerStatus::Handled);
    const std::vector<Tile> before = Tiles(0);
    EXPECT_EQ(before.size(), 3u);
    // In turn: slot 8, a count of five with the points cut short, and a payload that ends inside
    // the count.
    for (const char* bad : {"08 0005 42 000A 000A 0000 0301", "00 0006 45 000A 000A 0000 01", "00 0006 C0"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(&Run(34, bad), &HandlerStatus::Failed);
        EXPECT_EQ(Tiles(0), before);
        // Two of the bad packets carry model 6, so a model stored before the failure would show
        // here even with the tiles unchanged.
        EXPECT_EQ(paths->module.Path(0)->modelId, 5);
    }
}

}  // namespace
}  // namespace mrv::test
