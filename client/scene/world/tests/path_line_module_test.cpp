// The path-line slots over packets the game server's encoder wrote (or hand-written bytes for
// the forms it never writes), against tiles, heights and slot states computed by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelBillboard.h"
#include "client/renderer/models/ModelObjectPool.h"
#include "client/assets/EntityPools.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/world/PathLineModule.h"
#include "core/container/Packet.h"

namespace mrv {
namespace {

PacketT Bytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    PacketT packet(out.size());
    for (size_t i = 0; i < out.size(); ++i) packet.Data()[i] = out[i];
    return packet;
}

// The hex the game server sends for `path` with these script arguments.
std::string EncodedPath(const std::string& arguments)
{
    const std::string command = std::string(MRV_PYTHON) + " -c \"import sys; sys.path.insert(0, '" + MRV_GAMESERVER_DIR +
                                "'); from gamesrv import markers, script; markers.install(); "
                                "print(script.parse('path " + arguments + "')[0].args[1].hex())\"";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Tile flags and heights per tile; a tile in `pending` answers pending. Heights are
// level * 1000 + tile x.
class FakeWorld final : public IPathLineWorld {
public:
    SceneEntity* LocalPlayerEntity() override { return player; }
    std::shared_ptr<EntityWorld> CurrentScene() override { return scene; }
    SceneNode* SceneRoot() override { return scene ? root : nullptr; }
    int32_t GetTileFlags(int32_t level, int32_t x, int32_t z) override
    {
        flagLevels.push_back(level);
        auto it = flags.find({x, z});
        return it == flags.end() ? -1 : it->second;
    }
    std::optional<int32_t> GetPathGroundHeight(int32_t level, int32_t worldX, int32_t worldZ) override
    {
        if (pending.count({worldX / 512, worldZ / 512})) return std::nullopt;
        return level * 1000 + worldX / 512;
    }
    std::shared_ptr<Model> LoadModel(int32_t modelId) override
    {
        asked.push_back(modelId);
        if (modelsReady <= 0) return nullptr;
        auto model = std::make_shared<Model>();
        for (int i = 0; i < 2; ++i) {
            PartHandle<ModelPiece> handle;
            EmplaceInPool(ModelPiecePool(), handle, model.get(), uint16_t(1));
            handle.object->flags = 0x10;
            model->pieces.push_back(std::move(handle));
        }
        return model;
    }

    SceneEntity* player = nullptr;
    std::shared_ptr<EntityWorld> scene;
    SceneNode* root = nullptr;
    std::map<std::pair<int32_t, int32_t>, int32_t> flags;
    std::map<std::pair<int32_t, int32_t>, bool> pending;
    std::vector<int32_t> flagLevels;
    std::vector<int32_t> asked;
    int32_t modelsReady = 1;
};

class PathLineModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        player.level = 2;
        root = new SceneNode(8);
        world.player = &player;
        world.scene = std::make_shared<EntityWorld>();
        world.root = root;
    }
    void TearDown() override
    {
        module.reset();
        delete root;
        SceneNodeRegistry::Destroy();
    }

    // Runs the packet's slot and model reads as the handler does, then the module.
    PathSetResult Run(PacketT& in)
    {
        const int32_t slot = in.ReadU8();
        const std::optional<int32_t> model = PathLineModule::ReadModelId(in);
        if (!model) return PathSetResult::Failed;
        return module->SetPath(in, slot, *model);
    }

    struct Tile {
        int32_t x, z, height;
        friend bool operator==(const Tile&, const Tile&) = default;
    };
    static std::vector<Tile> Tiles(const TilePathEntity& path)
    {
        std::vector<Tile> out;
        for (const PathLinePoint& p : path.points) {
            EXPECT_EQ(int32_t(p.x) % 512, 256) << "tile centre";
            out.push_back({int32_t(p.x) / 512, int32_t(p.z) / 512, int32_t(p.height)});
        }
        return out;
    }

    SceneEntity player;
    SceneNode* root = nullptr;
    FakeWorld world;
    std::unique_ptr<PathLineModule> module = std::make_unique<PathLineModule>(&world);
};

TEST_F(PathLineModuleTest, PacketsGiveTheTilesStepByStep)
{
    struct Case {
        const char* name;
        std::string hex;
        std::vector<Tile> tiles;  // heights: level 2 * 1000 + tile x
        // A new model id is asked for, which clears points-ready; a loaded one leaves it set.
        bool ready = true;
    } cases[] = {
        // (10, 10) then (13, 11): one diagonal step, then straight.
        {"diagonal then straight", EncodedPath("0 5 10 10 0,0 3,1"), {{11, 11, 2011}, {12, 11, 2012}, {13, 11, 2013}}, false},
        // Count byte 0x40: no points, the bases are still read.
        {"count 0", "00 0005 40 000A 000A", {}},
        // Count byte 0x41: one point, no tiles.
        {"count 1", EncodedPath("0 5 10 10 4,4"), {}},
        // Count bytes C0 05: five points (0,0) (1,1) (2,2) (2,2) (2,0); the repeat adds nothing.
        {"count in two bytes", "00 0005 C005 0000 0000 0000 0101 0202 0202 0200",
         {{1, 1, 2001}, {2, 2, 2002}, {2, 1, 2002}, {2, 0, 2002}}},
        // A negative count (byte 0x3F = -1) gives no points; the bases are read.
        {"negative count", "00 0005 3F 0001 0002", {}},
        // Straight back along x from base (20, 5) with offsets (0, 0) and (-3, 0).
        {"backwards", EncodedPath("0 5 20 5 0,0 -3,0"), {{19, 5, 2019}, {18, 5, 2018}, {17, 5, 2017}}},
        // A 4-byte model id.
        {"long model id", EncodedPath("0 0x8000 7 7 0,0 0,2"), {{7, 8, 2007}, {7, 9, 2007}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.hex.empty()) << "the encoder answered";
        PacketT in = Bytes(c.hex);
        ASSERT_EQ(Run(in), PathSetResult::Set);
        EXPECT_EQ(in.position, in.Size()) << "the whole packet is read";
        const TilePathEntity* path = module->Path(0);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(Tiles(*path), c.tiles);
        EXPECT_EQ(path->heightsKnown, c.ready);
        EXPECT_TRUE(path->model);
        EXPECT_EQ(path->kind, kEntityTilePath);
        EXPECT_EQ(path->level, 2) << "the local player's level";
        EXPECT_EQ(path->heightOffset, &module->HeightOffset());
        EXPECT_EQ(path->node->GetParent(), root);
    }
    EXPECT_EQ(module->Path(0)->modelId, 0x8000);
}

TEST_F(PathLineModuleTest, BridgeTilesRiseALevelAndPendingHeightsStayUnset)
{
    world.flags[{11, 11}] = 0x2;  // bridge
    world.flags[{12, 11}] = 0x1;  // other flag
    world.pending[{13, 11}] = true;
    PacketT in = Bytes(EncodedPath("3 5 10 10 0,0 3,1"));
    ASSERT_EQ(Run(in), PathSetResult::Set);
    const TilePathEntity* path = module->Path(3);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(Tiles(*path), (std::vector<Tile>{{11, 11, 3011}, {12, 11, 2012}, {13, 11, -1}}));
    EXPECT_FALSE(path->heightsKnown) << "a pending height clears the flag";
    EXPECT_EQ(world.flagLevels, (std::vector<int32_t>{1, 1, 1})) << "flags of level 1";

    // Once the heights are there, the same packet sets the flag again.
    world.pending.clear();
    PacketT again = Bytes(EncodedPath("3 5 10 10 0,0 3,1"));
    ASSERT_EQ(Run(again), PathSetResult::Set);
    EXPECT_TRUE(module->Path(3)->heightsKnown);
    EXPECT_EQ(module->Path(3), path) << "reused while its node hangs in the scene";
}

TEST_F(PathLineModuleTest, WithoutPlayerOrSceneNothingIsReadAndNothingChanges)
{
    world.player = nullptr;
    PacketT in = Bytes(EncodedPath("1 5 10 10 0,0 3,1"));
    EXPECT_EQ(Run(in), PathSetResult::NotRun);
    EXPECT_EQ(in.position, 3u) << "only the slot and the model id were read";
    EXPECT_EQ(module->Path(1), nullptr);

    world.player = &player;
    world.scene.reset();
    PacketT again = Bytes(EncodedPath("1 5 10 10 0,0 3,1"));
    EXPECT_EQ(Run(again), PathSetResult::NotRun);
    EXPECT_EQ(again.position, 3u);
    EXPECT_EQ(module->Path(1), nullptr);
    EXPECT_TRUE(world.asked.empty());
}

TEST_F(PathLineModuleTest, CutPacketsAndBadSlotsFailAndLeaveTheSlot)
{
    PacketT first = Bytes(EncodedPath("2 5 10 10 0,0 3,1"));
    ASSERT_EQ(Run(first), PathSetResult::Set);
    const TilePathEntity* path = module->Path(2);
    const std::vector<Tile> before = Tiles(*path);

    for (const char* hex : {"02 0006 C005 0000 0000 0000 01",  // five points, two and a half there
                            "02 0006 42 000A 000A 0000",      // two points, one there
                            "02 0006 42 000A",                 // cut in the bases
                            "02 0006 C0",                      // cut in the count
                            "02 0006"}) {
        SCOPED_TRACE(hex);
        PacketT in = Bytes(hex);
        EXPECT_EQ(Run(in), PathSetResult::Failed);
        EXPECT_EQ(module->Path(2), path);
        EXPECT_EQ(path->modelId, 5) << "the model stays";
        EXPECT_EQ(Tiles(*path), before);
    }
    PacketT in = Bytes("00 0005 40 000A 000A");
    in.position = 3;
    EXPECT_EQ(module->SetPath(in, 8, 5), PathSetResult::Failed);
    EXPECT_EQ(module->SetPath(in, -1, 5), PathSetResult::Failed);
    EXPECT_EQ(in.position, 3u);
}

TEST_F(PathLineModuleTest, ModelsLoadLazilyAndFollowTheModelId)
{
    world.modelsReady = 0;
    PacketT in = Bytes(EncodedPath("0 5 10 10 0,0 1,0"));
    ASSERT_EQ(Run(in), PathSetResult::Set);
    TilePathEntity* path = module->Path(0);
    EXPECT_FALSE(path->model);
    EXPECT_EQ(world.asked, (std::vector<int32_t>{5}));
    EXPECT_FALSE(path->heightsKnown) << "cleared while the model is asked for";

    module->LoadModels();
    EXPECT_EQ(world.asked.size(), 2u) << "asked again on the tick";
    world.modelsReady = 1;
    module->LoadModels();
    ASSERT_TRUE(path->model);
    ASSERT_EQ(path->model->pieces.size(), 2u);
    for (const PartHandle<ModelPiece>& piece : path->model->pieces) EXPECT_EQ(piece.object->flags, 0x14) << "0x04 added";
    module->LoadModels();
    EXPECT_EQ(world.asked, (std::vector<int32_t>{5, 5, 5})) << "not asked once it has one";

    // The same model id keeps the model; another one drops it and asks for the new one.
    const Model* model = path->model.get();
    PacketT same = Bytes(EncodedPath("0 5 10 10 0,0 2,0"));
    ASSERT_EQ(Run(same), PathSetResult::Set);
    EXPECT_EQ(path->model.get(), model);
    EXPECT_TRUE(path->heightsKnown);
    PacketT other = Bytes(EncodedPath("0 9 10 10 0,0 2,0"));
    ASSERT_EQ(Run(other), PathSetResult::Set);
    EXPECT_EQ(path->modelId, 9);
    EXPECT_EQ(world.asked.back(), 9);
}

TEST_F(PathLineModuleTest, SlotsAreRemadeClearedAndDroppedOnStateChanges)
{
    for (const char* args : {"0 5 10 10 0,0 1,0", "4 5 10 10 0,0 1,0", "7 5 10 10 0,0 1,0"}) {
        PacketT in = Bytes(EncodedPath(args));
        ASSERT_EQ(Run(in), PathSetResult::Set) << args;
    }
    EXPECT_EQ(root->ChildCount(), 3u);

    // A path whose node lost its parent (the scene was replaced) is made again.
    const TilePathEntity* old = module->Path(4);
    old->node->RemoveFromParent();
    PacketT in = Bytes(EncodedPath("4 6 10 10 0,0 1,0"));
    ASSERT_EQ(Run(in), PathSetResult::Set);
    EXPECT_EQ(module->Path(4)->node->GetParent(), root);
    EXPECT_EQ(module->Path(4)->modelId, 6);
    EXPECT_EQ(root->ChildCount(), 3u);

    module->ClearSlot(0);
    EXPECT_EQ(module->Path(0), nullptr);
    EXPECT_EQ(root->ChildCount(), 2u) << "its node left the scene";
    module->ClearSlot(0);
    module->ClearSlot(9);

    module->OnMainStateChange(30, 10);
    for (int32_t i = 0; i < PathLineModule::kSlots; ++i) EXPECT_EQ(module->Path(i), nullptr) << i;
    EXPECT_EQ(root->ChildCount(), 0u);
}

TEST_F(PathLineModuleTest, TheSceneWalkPutsAModelCopyOnEveryTileAndFollowsTheHeights)
{
    world.pending[{12, 11}] = true;
    PacketT in = Bytes(EncodedPath("0 5 10 10 0,0 3,1"));
    ASSERT_EQ(Run(in), PathSetResult::Set);
    TilePathEntity* path = module->Path(0);
    ASSERT_TRUE(path->model);
    EXPECT_FALSE(path->markersMade);
    EXPECT_FALSE(path->IsVisible());

    // First walk: the open height stays open; a marker per tile at the tile's height so far.
    WalkEntityUpdate(root, 0, 0);
    EXPECT_FALSE(path->heightsKnown);
    EXPECT_TRUE(path->markersMade);
    ASSERT_EQ(path->node->ChildCount(), 3u);
    // Tile centres 11 * 512 + 256 = 5888, 6400, 6912; heights 2 * 1000 + tile x, -1 while open.
    const Vector3 first[] = {{5888, 2011, 5888}, {6400, -1, 5888}, {6912, 2013, 5888}};
    std::vector<std::weak_ptr<TilePathMarkerEntity>> made;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const PathLinePoint& point = path->points[i];
        ASSERT_TRUE(point.marker);
        EXPECT_EQ(point.markerEntity, point.marker.get());
        EXPECT_EQ(point.node, point.marker->node);
        EXPECT_EQ(path->node->Child(i), point.node);
        EXPECT_EQ(point.node->GetOwner(), point.marker.get());
        EXPECT_EQ(point.marker->kind, kEntityTilePathMarker);
        EXPECT_EQ(point.marker->level, 2);
        EXPECT_EQ(point.node->GetPosition(), first[i]);
        ASSERT_TRUE(point.marker->model);
        EXPECT_NE(point.marker->model, path->model) << "a copy of its own";
        EXPECT_EQ(point.marker->model->pieces.size(), 2u);
        EXPECT_TRUE(point.marker->IsVisible());
        made.push_back(point.marker);
    }
    if (!SharedObjectPool<TilePathMarkerEntity>::kPlain) {
        EXPECT_EQ(MinorEntityPool().PooledLive(), 3);
    }

    // The height arrives; the markers stand at it plus the module's offset, models with them.
    world.pending.clear();
    module->HeightOffset() = 12.5f;
    WalkEntityUpdate(root, 0, 0);
    EXPECT_TRUE(path->heightsKnown);
    EXPECT_TRUE(path->IsVisible());
    EXPECT_EQ(path->node->ChildCount(), 3u) << "made once";
    const float heights[] = {2023.5f, 2024.5f, 2025.5f};
    for (size_t i = 0; i < 3; ++i) {
        const PathLinePoint& point = path->points[i];
        EXPECT_EQ(point.height, heights[i] - 12.5f) << i;
        EXPECT_EQ(point.node->GetPosition(), (Vector3{point.x, heights[i], point.z})) << i;
        const Matrix4x4& m = point.marker->model->worldTransform;
        EXPECT_EQ((Vector3{m.m[12], m.m[13], m.m[14]}), (Vector3{point.x, heights[i], point.z})) << i;
    }

    // A new path for the slot drops the old markers and makes new ones on the next walk.
    PacketT again = Bytes(EncodedPath("0 5 10 10 0,0 1,0"));
    ASSERT_EQ(Run(again), PathSetResult::Set);
    for (const std::weak_ptr<TilePathMarkerEntity>& marker : made) EXPECT_TRUE(marker.expired());
    EXPECT_EQ(path->node->ChildCount(), 0u);
    EXPECT_FALSE(path->markersMade);
    made.clear();  // the blocks go back once no weak reference holds them
    if (!SharedObjectPool<TilePathMarkerEntity>::kPlain) {
        EXPECT_EQ(MinorEntityPool().PooledLive(), 0);
    }
    WalkEntityUpdate(root, 0, 0);
    ASSERT_EQ(path->node->ChildCount(), 1u);
    EXPECT_EQ(path->node->Child(0)->GetPosition(), (Vector3{5888, 2011 + 12.5f, 5376})) << "the offset still added";

    // Without a model no marker is made; removal drops the model and leaves the scene.
    world.modelsReady = 0;
    PacketT other = Bytes(EncodedPath("0 9 10 10 0,0 1,0"));
    ASSERT_EQ(Run(other), PathSetResult::Set);
    WalkEntityUpdate(root, 0, 0);
    EXPECT_FALSE(path->markersMade);
    EXPECT_EQ(path->node->ChildCount(), 0u);
    path->OnRemove();
    EXPECT_EQ(path->node->GetParent(), nullptr);
    EXPECT_EQ(root->ChildCount(), 0u);
}

}  // namespace
}  // namespace mrv
