// The minimap's overlay and map elements in "mc" on a Mesa device, read back through the
// minimap's rectangle on screen: the module's dots in order-key order with their frames by
// relation, the local player's white square, the destination flag's removal, the target
// markers' icons, edge arrows and blink, and a polygon element decoded from bytes the record
// packer wrote. Expected pixels come from minimap_expected.py.
#include "client/text/tests/Batch2DTestSupport.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "client/config/records/MapElementType.h"
#include "core/container/Packet.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/MapModules.h"
#include "client/scene/TargetMarkerModule.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/scene/world/tests/MinimapExpected.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using test::Pixel;

Pixel Of(uint32_t rgba) { return Pixel{uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), 255}; }

// A sampled texel of the grey texture within a few steps of its value (the batch filters).
::testing::AssertionResult Near(const Pixel& got, const Pixel& want)
{
    for (size_t i = 0; i < 3; ++i) {
        if (std::abs(int(got[i]) - int(want[i])) > 6) {
            return ::testing::AssertionFailure() << int(got[0]) << " " << int(got[1]) << " " << int(got[2]) << " for "
                                                 << int(want[0]) << " " << int(want[1]) << " " << int(want[2]);
        }
    }
    return ::testing::AssertionSuccess();
}

class MinimapOverlayGl : public test::Batch2DFixture {
protected:
    static constexpr float kAt = 3200 * 512 + 256;
    static constexpr int32_t kLeft = 20;
    static constexpr int32_t kTop = 30;

    void SetUp() override
    {
        Batch2DFixture::SetUp();
        SceneNodeRegistry::Create();
        expected = test::MinimapExpected();
        renderer = std::make_unique<MinimapRenderer>(nullptr, &m_renderer->RenderTargets(), 4, 200, 150, 0);
        renderer->SetBatch(m_batch);
        MinimapRenderer* raw = renderer.get();
        renderer->SetTileDrawer([this, raw](MinimapTile& tile, int32_t, bool ground) {
            if (ground) return false;
            const MinimapWindowBounds& b = raw->Bounds();
            m_batch->FillRect((tile.squareX - b.xSquareStart) * 512, (b.zSquareEnd - 1 - tile.squareZ) * 512, 512,
                              512, 0x000000FFu, true);
            return true;
        });
        renderer->SetOverlay([this](MinimapRenderer& on, const MinimapPlayer& player) {
            if (overlay) overlay(on, player);
        });
    }
    void TearDown() override
    {
        players.clear();
        markers.clear();
        renderer.reset();
        SceneNodeRegistry::Destroy();
        Batch2DFixture::TearDown();
    }

    // One texel of a fixture texture as an 8 x 8 frame.
    MinimapSpriteFrame Texel(const Texture2D_OGL* texture, int32_t column, int32_t row, int32_t w = 8, int32_t h = 8)
    {
        return MinimapSpriteFrame{texture, w, h, column * 0.5f + 0.25f, row * 0.5f + 0.25f, 0.0f, 0.0f};
    }
    // Frames until every tile is drawn, then one composing frame past the zoom's 200 ms ramp;
    // the pixels of the screen.
    std::vector<Pixel> Settle()
    {
        Step();
        while (!renderer->Pending().empty()) Step();
        Step(300);
        return Pixels();
    }
    void Step(uint64_t ms = 20)
    {
        Frame([&](Batch2D& b) {
            renderer->RenderTiles(now += ms, 10, true, MinimapPlayer{0, kAt, 0.0f, kAt}, 0.0f, 1.0f);
            renderer->Draw(b, kLeft, kTop);
        });
    }
    // An "mc" pixel as the minimap's rectangle on screen shows it: "mc" (x, y) at (x - 28, y - 53).
    Pixel Mc(const std::vector<Pixel>& pixels, int32_t x, int32_t y) { return At(pixels, kLeft + x - 28, kTop + y - 53); }
    // The centre of a box of four integers from an expected line (after `skip` words).
    std::array<int32_t, 2> BoxCentre(const std::string& head, const std::string& name = "")
    {
        for (auto [it, end] = expected.equal_range(head); it != end; ++it) {
            const std::vector<std::string>& w = it->second;
            const size_t skip = name.empty() ? 0 : 1;
            if (!name.empty() && (w.empty() || w[0] != name)) continue;
            if (w.size() < skip + 4) continue;
            return {(std::stoi(w[skip]) + std::stoi(w[skip + 2])) / 2, (std::stoi(w[skip + 1]) + std::stoi(w[skip + 3])) / 2};
        }
        ADD_FAILURE() << "no line " << head << " " << name;
        return {0, 0};
    }
    PlayerEntity& AddPlayer(float dx, float dz, const std::string& name)
    {
        creation.index = uint32_t(players.size() + 1);
        auto* node = new SceneNode(0);
        node->SetPosition(Vector3{kAt + dx, 0.0f, kAt + dz});
        players.push_back(CreatePlayerEntity(creation, &client, node, nullptr, 0));
        players.back()->name = name;
        return *players.back();
    }
    TargetIconEntity& AddMarker(float dx, float dz, int32_t style, int32_t kind = 2)
    {
        TargetMarkerRequest request;
        request.targetType = kind;
        request.iconIndex = style;
        auto* node = new SceneNode(0);
        node->SetPosition(Vector3{kAt + dx, 0.0f, kAt + dz});
        markers.push_back(std::make_unique<TargetIconEntity>(node, nullptr, request, 0));
        return *markers.back();
    }
    // Sources over the players, markers and items above; map dots by frame as `dots` holds them.
    MinimapOverlaySources Sources()
    {
        MinimapOverlaySources s;
        s.tick = [this] { return tick; };
        s.spriteFrame = [this](MinimapSpriteSet set, int32_t index, MinimapSpriteFrame& out) {
            const auto& frames = set == MinimapSpriteSet::MapDots           ? dots
                                 : set == MinimapSpriteSet::DestinationFlag ? flags
                                 : set == MinimapSpriteSet::MarkerIcons     ? icons
                                                                            : arrows;
            const auto it = frames.find(index);
            if (it == frames.end()) return false;
            out = it->second;
            return true;
        };
        s.groundItems = [this](int32_t level, std::vector<std::array<float, 3>>& out) {
            if (level == 0) out = items;
        };
        s.npcMarks = [this](int32_t, std::vector<MinimapNpcMark>& out) { out = npcs; };
        s.players = [this](std::vector<PlayerEntity*>& out) {
            for (const auto& p : players) out.push_back(p.get());
        };
        s.localPlayer = [this] { return local; };
        s.nameListed = [](const std::string& name) { return name == "Listed"; };
        s.marker = [this](int32_t slot) {
            return size_t(slot) < markers.size() ? markers[size_t(slot)].get() : nullptr;
        };
        s.targetExists = [](int32_t, int32_t) { return false; };
        s.dropFlagValue = [this] { ++drops; };
        s.flagAnchor = {2.0f, 7.0f};
        return s;
    }

    std::multimap<std::string, std::vector<std::string>> expected;
    std::unique_ptr<MinimapRenderer> renderer;
    MinimapRenderer::Overlay overlay;
    uint64_t now = 1000;
    uint32_t tick = 0;
    CharacterCreation creation;
    CharacterClient client;
    std::vector<std::shared_ptr<PlayerEntity>> players;
    std::vector<std::unique_ptr<TargetIconEntity>> markers;
    PlayerEntity* local = nullptr;
    std::vector<std::array<float, 3>> items;
    std::vector<MinimapNpcMark> npcs;
    std::map<int32_t, MinimapSpriteFrame> dots, flags, icons, arrows;
    int drops = 0;
};

TEST_F(MinimapOverlayGl, DotsDrawInOrderKeyOrderWithTheirRelationsFramesAndTheLocalPlayerIsTheCentreSquare)
{
    const Texture2D_OGL* a = m_textureA.get();
    const Texture2D_OGL* b = m_textureB.get();
    dots = {{0, Texel(a, 0, 1)}, {1, Texel(a, 1, 1)}, {2, Texel(b, 0, 1)}, {5, Texel(a, 0, 0)}, {8, Texel(a, 1, 0)}};
    items = {{kAt, 0.0f, kAt + 2048.0f}};
    npcs = {MinimapNpcMark{true, -1, kAt - 2048.0f, kAt - 1024.0f}};
    // Two players on one spot: the listed name (frame 5, order 6) after the relation code 1
    // (frame 8, order 4), whatever the list's order; a plain player; a hidden one; the local
    // player away from the centre.
    AddPlayer(2048.0f, 0.0f, "Listed");
    AddPlayer(2048.0f, 0.0f, "Friend").relationCode = 1;
    AddPlayer(0.0f, -2048.0f, "Plain");
    PlayerEntity& hidden = AddPlayer(2048.0f, -2048.0f, "Hidden");
    hidden.minimapHidden = 1;
    local = &AddPlayer(1024.0f, 0.0f, "Ada");
    MinimapModule module(nullptr);
    module.SetOverlaySources(Sources());
    overlay = [&](MinimapRenderer& on, const MinimapPlayer& player) { module.DrawOverlay(on, player); };

    std::vector<Pixel> pixels = Settle();
    const auto item = BoxCentre("dotat", "item");
    const auto pair = BoxCentre("dotat", "pair");
    const auto npc = BoxCentre("dotat", "npc");
    const auto other = BoxCentre("dotat", "other");
    EXPECT_EQ(Mc(pixels, item[0], item[1]), test::TexelColour(0, 1)) << "the item pile's frame 0";
    EXPECT_EQ(Mc(pixels, npc[0], npc[1]), test::TexelColour(1, 1)) << "the NPC's frame 1";
    EXPECT_EQ(Mc(pixels, pair[0], pair[1]), test::TexelColour(0, 0)) << "order 6 over order 4";
    EXPECT_TRUE(Near(Mc(pixels, other[0], other[1]), Of(0x808080FFu))) << "a plain player's frame 2";
    // The hidden player's spot and the local player's own spot stay black; its square is the
    // centre's.
    const int32_t hx = pair[0], hy = other[1];
    EXPECT_EQ(Mc(pixels, hx, hy), Of(0x000000FFu));
    EXPECT_EQ(Mc(pixels, 128 + 8, 128), Of(0x000000FFu));
    EXPECT_EQ(Mc(pixels, 128, 128), Of(0xFFFFFFFFu));
    ASSERT_EQ(module.Dots().size(), 4u);
    for (size_t i = 1; i < module.Dots().size(); ++i) EXPECT_LE(module.Dots()[i - 1].order, module.Dots()[i].order);

    // The list the other way round changes nothing: the sort decides.
    std::swap(players[0], players[1]);
    pixels = Settle();
    EXPECT_EQ(Mc(pixels, pair[0], pair[1]), test::TexelColour(0, 0));
}

TEST_F(MinimapOverlayGl, TheFlagGoesAt511UnitsAndStaysAt512)
{
    flags = {{0, Texel(m_textureB.get(), 1, 1)}, {1, Texel(m_textureB.get(), 0, 1)}};
    local = &AddPlayer(1024.0f, 0.0f, "Ada");
    MinimapModule module(nullptr);
    module.SetOverlaySources(Sources());
    overlay = [&](MinimapRenderer& on, const MinimapPlayer& player) { module.DrawOverlay(on, player); };
    const auto flag = BoxCentre("flagat");
    const int32_t lx = int32_t(kAt) + 1024;
    const int32_t lz = int32_t(kAt);

    struct Case {
        int32_t dx, dz;
        bool stays;
    };
    for (const Case& c : {Case{511, 511, false}, Case{-511, 511, false}, Case{512, 0, true}, Case{0, 512, true}}) {
        module.GetState().flagX = lx + c.dx;
        module.GetState().flagZ = lz + c.dz;
        module.GetState().flagKind = 0;
        const int before = drops;
        (void)Settle();
        EXPECT_EQ(module.GetState().flagX != -1, c.stays) << c.dx << " " << c.dz;
        EXPECT_EQ(drops - before, c.stays ? 0 : 1) << "the keyed value (14, 0) dropped once";
        if (!c.stays) {
            EXPECT_EQ(module.GetState().flagKind, 0);
        }
    }
    // At 512 on both axes the flag draws its kind's frame with the anchor at its point.
    module.GetState().flagX = lx + 512;
    module.GetState().flagZ = lz + 512;
    std::vector<Pixel> pixels = Settle();
    EXPECT_TRUE(Near(Mc(pixels, flag[0], flag[1]), Of(0x404040FFu)));
    module.GetState().flagKind = 1;
    pixels = Settle();
    EXPECT_TRUE(Near(Mc(pixels, flag[0], flag[1]), Of(0x808080FFu)));
    // 511 on both: gone, and nothing drawn where it was.
    module.GetState().flagX = lx + 511;
    module.GetState().flagZ = lz + 511;
    pixels = Settle();
    EXPECT_EQ(Mc(pixels, flag[0], flag[1]), Of(0x000000FFu));
}

TEST_F(MinimapOverlayGl, MarkersShowTheirIconInsideAnEdgeArrowOutsideAndBlink)
{
    icons = {{0, Texel(m_textureA.get(), 1, 0)}};
    arrows = {{0, Texel(m_textureB.get(), 1, 1, 6, 10)}};
    AddMarker(1024.0f, 1024.0f, 0);
    struct Far {
        const char* name;
        float dx, dz;
    };
    const Far far[] = {{"north", 0.0f, 30000.0f}, {"east", 30000.0f, 0.0f}, {"southwest", -30000.0f, -20000.0f}};
    for (const Far& f : far) AddMarker(f.dx, f.dz, 0);
    // A player marker whose player is gone draws nothing.
    AddMarker(-1024.0f, 1024.0f, 0, kTargetPlayer).targetIndex = 5;
    icons[0] = Texel(m_textureA.get(), 1, 0);
    MinimapModule module(nullptr);
    module.SetOverlaySources(Sources());
    overlay = [&](MinimapRenderer& on, const MinimapPlayer& player) { module.DrawOverlay(on, player); };
    const auto icon = BoxCentre("iconat");

    for (uint32_t t : {0u, 10u, 11u, 19u, 20u}) {
        tick = t;
        const std::vector<Pixel> pixels = Settle();
        const bool shown = t % 20 <= 10;
        const Pixel none = Of(0x000000FFu);
        EXPECT_EQ(Mc(pixels, icon[0], icon[1]), shown ? test::TexelColour(1, 0) : none) << "tick " << t;
        for (auto [it, end] = expected.equal_range("arrow"); it != end; ++it) {
            const std::vector<std::string>& w = it->second;
            ASSERT_EQ(w.size(), 5u);
            EXPECT_TRUE(Near(Mc(pixels, std::stoi(w[3]), std::stoi(w[4])), shown ? Of(0x404040FFu) : none))
                << w[0] << " arrow, tick " << t;
        }
        // The gone player's marker: its icon's spot mirrored west stays black.
        EXPECT_EQ(Mc(pixels, 256 - icon[0], icon[1]), none) << "tick " << t;
    }
}

TEST_F(MinimapOverlayGl, APolygonElementFillsItsProjectedSquareWhenItShowsOnTheMinimap)
{
    // Element records from the record packer: a 4 x 4-tile square, green fill, a red edge; the
    // first with the minimap flag (op 7, bit 1), the second without.
    const auto packed = [](int32_t flags) {
        const std::string script =
            "import sys; sys.path.insert(0, '" MRV_RECORDPACK_DIR "'); import recordpack\n"
            "(_, d), = recordpack.parse(['record r', 'u8 7 " + std::to_string(flags) +
            "', 'u8 15 4', 's16 0 0 4 0 4 4 0 4', 'u32 0xFF00FF00', 'u8 1', 'u32 0xFFFF0000', 's8 0 0 0 0', 'u8 0'])\n"
            "print(d.hex())\n";
        int status = -1;
        std::string hex = test::RunCommand("python3 -B -c \"" + script + "\"", &status);
        EXPECT_EQ(status, 0) << hex;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size() && std::isxdigit(uint8_t(hex[i])); i += 2) {
            bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        return bytes;
    };
    std::map<int32_t, std::shared_ptr<MapElementType>> elements;
    for (const auto& [id, flags] : {std::pair{7, 3}, std::pair{8, 1}}) {
        const std::vector<uint8_t> bytes = packed(flags);
        ASSERT_FALSE(bytes.empty());
        PacketT packet(bytes.size());
        std::copy(bytes.begin(), bytes.end(), packet.Data());
        auto element = std::make_shared<MapElementType>(nullptr, id);
        ASSERT_EQ(element->Decode(packet), ArchiveStatus::Ready);
        element->PostDecode();
        elements[id] = element;
    }
    int lookups = 0;
    renderer->SetElementDefinitionLookup([&](int32_t id) -> std::shared_ptr<MapElementType> {
        ++lookups;
        const auto it = elements.find(id);
        return it != elements.end() ? it->second : nullptr;
    });
    MinimapElement entry{int32_t(kAt) + 1024, int32_t(kAt) + 1024, 7, {}, {}};
    MinimapElement absent{int32_t(kAt), int32_t(kAt), 99, {}, {}};
    int32_t drawnId = 7;
    overlay = [&](MinimapRenderer& on, const MinimapPlayer&) {
        if (drawnId == 7) {
            on.DrawElement(entry);
            on.DrawElement(absent);
        } else {
            on.DrawElementIcon(drawnId, entry.x, entry.z);
        }
    };
    std::vector<std::string> box;
    for (auto [it, end] = expected.equal_range("polygon"); it != end; ++it) box = it->second;
    ASSERT_EQ(box.size(), 4u);
    const int32_t x0 = std::stoi(box[0]), y0 = std::stoi(box[1]), x1 = std::stoi(box[2]), y1 = std::stoi(box[3]);
    std::vector<Pixel> pixels = Settle();
    EXPECT_EQ(Mc(pixels, (x0 + x1) / 2, (y0 + y1) / 2), Of(0x00FF00FFu));
    EXPECT_EQ(Mc(pixels, x0 + 3, y0 + 3), Of(0x00FF00FFu));
    EXPECT_EQ(Mc(pixels, x1 - 3, y1 - 3), Of(0x00FF00FFu));
    EXPECT_EQ(Mc(pixels, x0 - 3, (y0 + y1) / 2), Of(0x000000FFu));
    EXPECT_EQ(Mc(pixels, x1 + 3, (y0 + y1) / 2), Of(0x000000FFu));
    EXPECT_EQ(Mc(pixels, (x0 + x1) / 2, y0 - 3), Of(0x000000FFu));
    // The found definition is kept in the entry; the absent one is looked up each time.
    EXPECT_EQ(entry.definition, elements[7]);
    EXPECT_FALSE(absent.definition);
    const int before = lookups;
    (void)Settle();
    EXPECT_GT(lookups, before);
    // Without the minimap flag nothing is drawn.
    drawnId = 8;
    pixels = Settle();
    EXPECT_EQ(Mc(pixels, (x0 + x1) / 2, (y0 + y1) / 2), Of(0x000000FFu));
}

}  // namespace
}  // namespace mrv
