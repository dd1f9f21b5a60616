// The server's target icons drawn through the 2-D batch on a Mesa device into a 256 x 256 target
// and read back: an 8 x 4 icon (left half red, right half green) from the world's target-icon
// sprite set, at the place the projection gives, hidden while it blinks off or is out of range.
// The view projects world units by 0.001 (x right, y up), so a point (x, y) lands on pixel
// x = (0.001 x / 2 + 0.5) 256 and y = (-0.001 y / 2 + 0.5) 256; every rectangle below is worked
// from that by hand.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/scene/TargetMarkerModule.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/text/tests/Batch2DTestSupport.h"

namespace mrv {
namespace {

// An entity the icon hangs under, of a given height.
class Carrier final : public SceneEntity {
public:
    Carrier(SceneNode* n, int32_t h) : SceneEntity(n, nullptr, kEntityNpc, 0), height(h) {}
    int32_t GetHeight() const override { return height; }
    int32_t height;
};

class IconWorld final : public ITargetMarkerWorld {
public:
    SceneEntity* LocalPlayerEntity() override { return player; }
    std::shared_ptr<EntityWorld> CurrentScene() override { return scene; }
    std::shared_ptr<Model> LoadModel(int32_t) override { return nullptr; }
    std::shared_ptr<SpriteSet> TargetIconSprites() override { return sprites; }
    int32_t CurrentTick() override { return tick; }

    SceneEntity* player = nullptr;
    std::shared_ptr<EntityWorld> scene;
    std::shared_ptr<SpriteSet> sprites;
    int32_t tick = 0;
};

class TargetIconGL : public test::Batch2DFixture {
protected:
    void SetUp() override
    {
        test::Batch2DFixture::SetUp();
        if (HasFatalFailure()) return;
        SceneNodeRegistry::Create();
        world.scene = std::make_shared<EntityWorld>();
        world.scene->entityRoot = new SceneNode(8);
        module = std::make_unique<TargetMarkerModule>(&world, nullptr, nullptr);

        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        std::vector<uint8_t> texels(8 * 4 * 4);
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                uint8_t* t = &texels[size_t(y * 8 + x) * 4];
                t[x < 4 ? 0 : 1] = 0xFF;
                t[3] = 0xFF;
            }
        }
        world.sprites = std::make_shared<SpriteSet>();
        world.sprites->frames.resize(2);
        // Frame 0 is another image: the icon index picks frame 1.
        world.sprites->frames[1] = SpriteFrame{8, 4, textures.CreateTexture(texels.data(), 8, 4, 0, {})};
        ASSERT_NE(world.sprites->frames[1].texture, nullptr);
        ASSERT_TRUE(world.sprites->frames[1].texture->IsReady());

        // The local player, for the range rule.
        playerNode = new SceneNode(0);
        world.scene->entityRoot->AddChild(playerNode);
        player = std::make_unique<Carrier>(playerNode, 0);
        playerNode->SetOwner(player.get());
        world.player = player.get();

        view.camera.viewProjection = Matrix4x4::Scaling(Vector3(0.001f, 0.001f, 0.001f));
        view.viewports.PushBack(Viewport{0, 0, test::kSize, test::kSize});
        view.passMask = 1u << 4;  // the main geometry pass
    }
    void TearDown() override
    {
        icons.clear();
        carriers.clear();
        player.reset();
        module.reset();
        world.sprites.reset();
        if (world.scene != nullptr) delete world.scene->entityRoot;
        world.scene.reset();
        SceneNodeRegistry::Destroy();
        test::Batch2DFixture::TearDown();
    }

    // An icon of the kind over a carrier of the height at (x, y) (NPC and player kinds), or on
    // its own node under the scene root at (x, y) (the tile kind), placed already.
    TargetIconEntity& AddIcon(int32_t kind, float x, float y, int32_t height, int32_t blinkRate, int32_t rangeTiles)
    {
        TargetMarkerRequest request;
        request.targetType = kind;
        request.iconIndex = 1;
        request.blinkRate = blinkRate;
        request.rangeTiles = rangeTiles;
        request.x = x;
        request.z = 0.0f;
        SceneNode* parent = world.scene->entityRoot;
        if (kind != kTargetTile) {
            auto* carrierNode = new SceneNode(1);
            world.scene->entityRoot->AddChild(carrierNode);
            carrierNode->SetPosition({x, y, 0.0f});
            carrierNode->MarkDirty(kNodePositionChanged);
            carriers.push_back(std::make_unique<Carrier>(carrierNode, height));
            carrierNode->SetOwner(carriers.back().get());
            parent = carrierNode;
        }
        auto* node = new SceneNode(0);
        parent->AddChild(node);
        if (kind == kTargetTile) {
            node->SetPosition({x, y, 0.0f});
            node->MarkDirty(kNodePositionChanged);
        }
        icons.push_back(std::make_unique<TargetIconEntity>(node, world.scene, request, 0));
        TargetIconEntity& icon = *icons.back();
        icon.owner = module.get();
        icon.placed = kind == kTargetTile;
        node->SetOwner(&icon);
        return icon;
    }

    // One frame: a blue corner square (so that the frame is known drawn), then the icon.
    std::vector<test::Pixel> Draw(TargetIconEntity& icon)
    {
        Frame([&](Batch2D& batch) {
            batch.FillRect(0, 0, 4, 4, 0x0000FFFFu, true);
            icon.Render(nullptr, *m_renderer, Matrix4x4::Identity(), view, m_renderer->EffectBlocks());
        });
        std::vector<test::Pixel> pixels = Pixels();
        EXPECT_GE(At(pixels, 1, 1)[2], 250) << "the frame was drawn";
        return pixels;
    }

    // The icon's left half red and right half green on the row y; black around it.
    void ExpectIconAt(const std::vector<test::Pixel>& pixels, int32_t left, int32_t top)
    {
        const int32_t y = top + 1;
        const test::Pixel red = At(pixels, left + 1, y), green = At(pixels, left + 6, y);
        EXPECT_GE(red[0], 250);
        EXPECT_LE(red[1], 5);
        EXPECT_LE(green[0], 5);
        EXPECT_GE(green[1], 250);
        for (const auto& [x, yy] : std::vector<std::pair<int32_t, int32_t>>{
                 {left - 2, y}, {left + 10, y}, {left + 3, top - 2}, {left + 3, top + 6}}) {
            SCOPED_TRACE(x * 1000 + yy);
            const test::Pixel p = At(pixels, x, yy);
            EXPECT_LE(p[0], 5);
            EXPECT_LE(p[1], 5);
        }
    }
    void ExpectNothing(const std::vector<test::Pixel>& pixels)
    {
        for (int32_t y = 4; y < test::kSize; y += 2) {
            for (int32_t x = 4; x < test::kSize; x += 2) {
                const test::Pixel p = At(pixels, x, y);
                if (p[0] > 5 || p[1] > 5) {
                    ADD_FAILURE() << "drawn at " << x << ", " << y;
                    return;
                }
            }
        }
    }

    IconWorld world;
    std::unique_ptr<TargetMarkerModule> module;
    SceneNode* playerNode = nullptr;
    std::unique_ptr<Carrier> player;
    std::vector<std::unique_ptr<Carrier>> carriers;
    std::vector<std::unique_ptr<TargetIconEntity>> icons;
    RenderViewDesc view;
};

// A player icon over a carrier at the origin, 100 high: the anchor (0, 100) is pixel
// (128, 115.2); the 8 x 4 icon spans x 124..132 and y 115..119 (its top edge at the anchor).
TEST_F(TargetIconGL, APlayerIconHangsFromItsCarriersTopCentredAcrossIt)
{
    TargetIconEntity& icon = AddIcon(kTargetPlayer, 0.0f, 0.0f, 100, 0, -1);
    // The first draw only places it.
    ExpectNothing(Draw(icon));
    EXPECT_TRUE(icon.placed);
    ExpectIconAt(Draw(icon), 124, 115);
    EXPECT_EQ(icon.iconImage, world.sprites->frames[1].texture);

    // An NPC icon 300 right and 200 up of a carrier 50 high: the anchor (300, 250) is pixel
    // (166.4, 96); the icon spans x 162..170, y 96..100.
    TargetIconEntity& npc = AddIcon(kTargetNpc, 300.0f, 200.0f, 50, 0, -1);
    npc.placed = true;
    ExpectIconAt(Draw(npc), 162, 96);
}

// Blink and range, by tick and the local player's place; the icons stand where the rectangles
// were worked out. An NPC icon blinking 5000 times in 1000 s has a cycle of 50 x 1000 / 5000 =
// 10 ticks: shown for ticks 0..4 of each. A tile icon at (200, 0) (pixel 153.6, 128: x
// 149..157, y 128..132) shows for ticks 0..9 of every 20 while the player is within 2 tiles
// (1024 units) on both axes.
TEST_F(TargetIconGL, IconsAreDrawnOnlyWhileShownAndInRange)
{
    TargetIconEntity& npc = AddIcon(kTargetNpc, 0.0f, 0.0f, 100, 5000, -1);
    npc.placed = true;
    TargetIconEntity& tile = AddIcon(kTargetTile, 200.0f, 0.0f, 0, 0, 2);
    struct Case {
        TargetIconEntity* icon;
        int32_t tick;
        float playerX, playerZ;
        bool drawn;
        int32_t left, top;
    };
    const Case cases[] = {
        {&npc, 0, 0.0f, 0.0f, true, 124, 115},         {&npc, 4, 0.0f, 0.0f, true, 124, 115},
        {&npc, 5, 0.0f, 0.0f, false, 0, 0},            {&npc, 9, 0.0f, 0.0f, false, 0, 0},
        {&npc, 13, 0.0f, 0.0f, true, 124, 115},        {&npc, 12, 9000.0f, 0.0f, true, 124, 115},
        {&tile, 0, 200.0f, 0.0f, true, 149, 128},      {&tile, 9, 1224.0f, 0.0f, true, 149, 128},
        {&tile, 10, 200.0f, 0.0f, false, 0, 0},        {&tile, 19, 200.0f, 0.0f, false, 0, 0},
        {&tile, 20, 200.0f, -1024.0f, true, 149, 128}, {&tile, 3, 1225.0f, 0.0f, false, 0, 0},
        {&tile, 3, 200.0f, 1025.0f, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.icon == &npc ? "npc" : "tile") << " tick " << c.tick << " player "
                                        << c.playerX << ", " << c.playerZ);
        world.tick = c.tick;
        playerNode->SetPosition({c.playerX, 0.0f, c.playerZ});
        playerNode->MarkDirty(kNodePositionChanged);
        const std::vector<test::Pixel> pixels = Draw(*c.icon);
        if (c.drawn) ExpectIconAt(pixels, c.left, c.top);
        else ExpectNothing(pixels);
    }

    // Without a local player a tile icon with a range is out of it; without a range it shows.
    world.tick = 0;
    world.player = nullptr;
    ExpectNothing(Draw(tile));
    tile.rangeTiles = -1;
    ExpectIconAt(Draw(tile), 149, 128);
}

// Nothing is drawn off the view, in views without the main pass or with a shadow or reflection
// pass, with render flag 0x10, or for an icon index the sprite set lacks.
TEST_F(TargetIconGL, NothingIsDrawnOutsideTheViewOrTheMainPassOrWithoutItsImage)
{
    TargetIconEntity& icon = AddIcon(kTargetPlayer, 0.0f, 0.0f, 100, 0, -1);
    icon.placed = true;
    ExpectIconAt(Draw(icon), 124, 115);

    struct ViewCase {
        uint32_t passMask, renderFlags;
        bool drawn;
    };
    for (const ViewCase c : {ViewCase{1u << 3, 0u, false}, ViewCase{1u << 4 | 1u << 0, 0u, false},
                             ViewCase{1u << 4 | 1u << 2, 0u, false}, ViewCase{1u << 4, 0x10u, false},
                             ViewCase{1u << 4 | 1u << 3, 3u, true}}) {
        SCOPED_TRACE(c.passMask * 1000 + c.renderFlags);
        view.passMask = c.passMask;
        view.renderFlags = c.renderFlags;
        const std::vector<test::Pixel> pixels = Draw(icon);
        if (c.drawn) ExpectIconAt(pixels, 124, 115);
        else ExpectNothing(pixels);
    }
    view.passMask = 1u << 4;
    view.renderFlags = 0;

    // The carrier 1100 right: the anchor's x 1.1 is off the view.
    SceneNode* carrier = icon.node->GetParent();
    carrier->SetPosition({1100.0f, 0.0f, 0.0f});
    carrier->MarkDirty(kNodePositionChanged);
    ExpectNothing(Draw(icon));
    carrier->SetPosition({0.0f, 0.0f, 0.0f});
    carrier->MarkDirty(kNodePositionChanged);
    ExpectIconAt(Draw(icon), 124, 115);

    // Index 2 is past the set's two frames: the image goes and nothing is drawn.
    icon.iconIndex = 2;
    ExpectNothing(Draw(icon));
    EXPECT_EQ(icon.iconImage, nullptr);
}

}  // namespace
}  // namespace mrv
