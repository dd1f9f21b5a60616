// The overhead overlay on Mesa: NPCs and players in a scene whose view is known, drawn through
// the 2-D batch into a read-back target. Sprites are ones the content packer wrote, decoded by
// the client's sprite decoder; the text is DejaVu Sans.
//
// The scene's view is the identity and its view-projection gives clip (x, y, ., z), so a point
// at depth z = 1024 lands, in the 256 x 256 viewport at (0, 0), at
//   x' = 128 + 128 x / 1024 = 128 + x / 8,  y' = 128 - y / 8,
// with y the character's height plus its overhead height (200 without a model: the anchor at
// y' = 103; the value marks' mid-height anchor at 128 - 100 / 8 = 115.5, truncated 115).
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/config/records/NpcType.h"
#include "client/config/records/OverheadBarType.h"
#include "client/config/records/OverheadMarkerType.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "app/input/InputLayer.h"
#include "app/input/MouseCapture.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/OverheadChat.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/entities/TimedEntrySlots.h"
#include "client/ui/OverheadOverlay.h"
#include "client/ui/components/tests/PackedSprites.h"
#include "client/text/FontFace.h"
#include "client/text/FontRegistry.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/TextRenderer.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/text/tests/TextExpected.h"

namespace mrv {
namespace {

constexpr float kDepth = 1024.0f;
constexpr int32_t kAnchorX = 128, kAnchorY = 103;

class ViewWorld final : public EntityWorld {
public:
    bool GetViewMatrices(Matrix4x4& view, Matrix4x4& viewProjection) const override
    {
        if (!hasView) return false;
        view = Matrix4x4();
        viewProjection = Matrix4x4();
        viewProjection.m[10] = 0.0f;
        viewProjection.m[11] = 1.0f;
        viewProjection.m[15] = 0.0f;
        return true;
    }
    bool hasView = true;
};

// Bars and value marks handed in decoded.
class TestSlots final : public TimedEntrySlots {
public:
    std::shared_ptr<OverheadBarType> bar;
    std::shared_ptr<OverheadMarkerType> mark;

protected:
    std::shared_ptr<OverheadMarkerType> MarkerDefinition(DefinitionManager*, int32_t type) const override
    {
        return mark != nullptr && mark->Id() == type ? mark : nullptr;
    }
    std::shared_ptr<OverheadBarType> BarDefinition(DefinitionManager*, int32_t type) const override
    {
        return bar != nullptr && bar->Id() == type ? bar : nullptr;
    }
};

// The overlay with its records and sprites by id from the test.
class TestOverlay final : public OverheadOverlay {
public:
    using OverheadOverlay::OverheadOverlay;
    std::vector<std::pair<int32_t, TextureHandle>> sprites;
    std::shared_ptr<OverheadMarkerType> mark;

protected:
    std::shared_ptr<OverheadMarkerType> ValueMarkDefinition(int32_t type) const override
    {
        return mark != nullptr && mark->Id() == type ? mark : nullptr;
    }
    const ClientDefaults* ObjectDefaults() const override { return nullptr; }
    TextureKeepHandle BarSprite(OverheadBarType&, int32_t id) const override { return Find(id); }
    TextureKeepHandle ValueMarkSprite(OverheadMarkerType&, int32_t id) const override { return Find(id); }

private:
    TextureKeepHandle Find(int32_t id) const
    {
        for (const auto& [key, handle] : sprites) {
            if (key == id) return TextureKeepHandle{handle, &handle->pinCount};
        }
        return TextureKeepHandle{};
    }
};

class NpcMenu final : public INpcOptionEntries {
public:
    void AddNpcEntries(NpcEntity& npc) override { added.push_back(&npc); }
    std::vector<NpcEntity*> added;
};

constexpr uint32_t kIconBlue = 0x2040ff, kBarRed = 0xff0000, kBarBack = 0x303030, kFill = 0x00ff00;

class OverheadOverlayGL : public test::Batch2DFixture {
protected:
    // Sprites: a blue 18 x 18 icon, a 100 x 5 red bar fill, its 104 x 7 grey background, a 6 x 8
    // green value-mark fill.
    static void SetUpTestSuite()
    {
        s_sprites = test::PackSprites({test::DirectSpriteJson(18, 18, std::vector<uint32_t>(18 * 18, kIconBlue)),
                                       test::DirectSpriteJson(100, 5, std::vector<uint32_t>(500, kBarRed)),
                                       test::DirectSpriteJson(104, 7, std::vector<uint32_t>(104 * 7, kBarBack)),
                                       test::DirectSpriteJson(6, 8, std::vector<uint32_t>(48, kFill))});
    }
    static void TearDownTestSuite() { s_sprites.clear(); }

    void SetUp() override
    {
        test::Batch2DFixture::SetUp();
        ASSERT_EQ(s_sprites.size(), 4u);
        SceneNodeRegistry::Create();
        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        for (const Image& image : s_sprites) m_textures.push_back(test::SpriteTexture(textures, image));
        Settle();
        Settle();

        ASSERT_TRUE(CreateFreeTypeLibrary(m_library));
        m_face = test::OpenFreeTypeFace(m_library, MRV_DEJAVU_SANS, 13);
        ASSERT_NE(m_face, nullptr);
        m_fonts = std::make_unique<FontRegistry>(&textures, nullptr, [this](int32_t id) {
            return id == 0 ? m_face : std::shared_ptr<FontFace>();
        });
        m_spriteCache = std::make_unique<SpriteSetCache>(nullptr, SpriteSetCache::DefaultIdSource(), nullptr,
                                                         m_renderer.get());
        m_text.m_batch = m_batch;

        OverheadOverlayServices services;
        services.batch = m_batch;
        services.text = &m_text;
        services.fonts = m_fonts.get();
        services.sprites = m_spriteCache.get();
        services.renderer = m_renderer.get();
        services.npcs = &npcs;
        services.players = &players;
        services.menu = &menu;
        services.mouse = &mouse;
        services.tick = [this] { return tick; };
        services.chatEffects = [] { return false; };
        overlay = std::make_unique<TestOverlay>(services);
        overlay->sprites = {{10, m_textures[1]}, {11, m_textures[2]}, {20, m_textures[3]}};
    }
    void TearDown() override
    {
        overlay.reset();
        npcs.Clear();
        players.Clear();
        m_spriteCache.reset();
        m_fonts.reset();
        m_textures.clear();
        m_renderer->Textures().ResetPages();
        SceneNodeRegistry::Destroy();
        test::Batch2DFixture::TearDown();
    }

    void Place(CharacterEntity& c, float x, float y, int32_t level = 0)
    {
        if (c.node == nullptr) c.node = new SceneNode();
        c.node->SetPosition(Vector3{x, y, kDepth});
        c.level = level;
        c.pickPriority = 0;
        // Alone on its tile, as the world view's stacking pass leaves it.
        c.suppressed = 0;
        c.scene = world;
    }
    // An NPC with a type whose overlay icon is the blue sprite.
    std::shared_ptr<NpcEntity> AddNpc(int32_t index, float x, float y, bool inView = true)
    {
        auto npc = std::make_shared<NpcEntity>();
        npc->activeType = std::make_shared<NpcType>(nullptr, 100 + index);
        npc->activeType->overlayIconId = int32_t(m_textures[0]->id);
        Place(*npc, x, y);
        EXPECT_TRUE(npcs.Add(index, npc));
        if (inView) {
            EXPECT_TRUE(npcs.AppendIndex(index));
        }
        return npc;
    }
    std::vector<test::Pixel> DrawFrame()
    {
        Frame([&](Batch2D& batch) {
            // The target is cleared only with something drawn into it.
            batch.DrawQuad(255, 255, 256, 256, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            overlay->Draw(0, 0, test::kSize, test::kSize);
        });
        return Pixels();
    }
    static uint32_t Rgb(const test::Pixel& p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

    static inline std::vector<Image> s_sprites;
    std::vector<TextureHandle> m_textures;
    FreeTypeLibrary m_library;
    std::shared_ptr<FontFace> m_face;
    std::unique_ptr<FontRegistry> m_fonts;
    std::unique_ptr<SpriteSetCache> m_spriteCache;
    TextRenderer m_text;
    std::shared_ptr<ViewWorld> world = std::make_shared<ViewWorld>();
    NpcEntityList npcs;
    PlayerUpdateDecoder players;
    NpcMenu menu;
    InputLayer layer;
    UiScaleState scale;
    MouseCapture mouse{layer, scale};
    int32_t tick = 1000;
    std::unique_ptr<TestOverlay> overlay;
};

TEST_F(OverheadOverlayGL, TheAnchorIsTheProjectedHeadAndIsCachedForTheCharacter)
{
    DrawFrame();
    auto npc = AddNpc(1, 80.0f, 40.0f);
    ASSERT_TRUE(overlay->ProjectAnchor(*npc));
    // 128 + 80 / 8 = 138; 128 - (40 + 200) / 8 = 98.
    EXPECT_EQ(std::pair(overlay->AnchorX(), overlay->AnchorY()), std::pair(138, 98));
    npc->node->SetPosition(Vector3{0.0f, 0.0f, kDepth});
    EXPECT_TRUE(overlay->ProjectAnchor(*npc));
    EXPECT_EQ(overlay->AnchorX(), 138) << "cached until the next character";

    // Behind the camera (w < 0), outside the view and without a view: not visible.
    auto behind = AddNpc(2, 0.0f, 0.0f);
    behind->node->SetPosition(Vector3{0.0f, 0.0f, -kDepth});
    auto aside = AddNpc(3, 2000.0f, 0.0f);
    overlay->PlaceNpcIcon(*behind);
    overlay->PlaceNpcIcon(*aside);
    world->hasView = false;
    overlay->PlaceNpcIcon(*npc);
    EXPECT_TRUE(overlay->NpcIcons().empty());
}

TEST_F(OverheadOverlayGL, NpcIconsFillColumnsOfFourOverTheirBackingAndALoneOneOnlyHovers)
{
    // Five NPCs on one tile, the third stacked; one alone on another tile.
    DrawFrame();
    std::vector<std::shared_ptr<NpcEntity>> crowd;
    for (int32_t i = 0; i < 5; ++i) crowd.push_back(AddNpc(i, 8.0f, 0.0f));
    crowd[2]->suppressed = 1;
    auto lone = AddNpc(9, -800.0f, 0.0f);
    overlay->UpdateNpcIcons();
    ASSERT_EQ(overlay->NpcIcons().size(), 6u);
    // The crowd's anchor: x 129, y 103. Cells (n / 4) x 20 across, (n mod 4) x 20 down.
    const std::array<std::pair<int32_t, int32_t>, 5> cells = {{{129, 103}, {129, 123}, {129, 143}, {129, 163},
                                                                {149, 103}}};
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::shared_ptr<OverheadIcon> icon = crowd[i]->GetOverlayIcon();
        EXPECT_EQ(std::pair(icon->x, icon->y), cells[i]) << i;
    }
    const auto pixels = DrawFrame();
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto [x, y] = cells[i];
        EXPECT_EQ(Rgb(At(pixels, x + 9, y + 9)), kIconBlue) << i;
        // The one-pixel yellow backing shows at the cell's outer corner, except for the stacked NPC.
        EXPECT_EQ(Rgb(At(pixels, x - 1, y - 1)), i == 2 ? 0u : 0xffff00u) << i;
    }
    // x 128 - 100 = 28: alone on its tile, not drawn.
    EXPECT_EQ(Rgb(At(pixels, 28 + 9, 103 + 9)), 0u);
    EXPECT_EQ(Rgb(At(pixels, 28 - 1, 103 - 1)), 0u);

    // Hovering the lone icon's square (28..46, 103..121, edges inclusive) adds its NPC's entries.
    EXPECT_TRUE(menu.added.empty());
    mouse.OnMove(46.0f, 121.0f);
    overlay->UpdateNpcIcons();
    EXPECT_EQ(menu.added, std::vector<NpcEntity*>{lone.get()});
    mouse.OnMove(47.0f, 121.0f);
    overlay->UpdateNpcIcons();
    EXPECT_EQ(menu.added.size(), 1u);

    // After 100 ticks with the same NPCs one entry per visible icon remains.
    for (int32_t t = 0; t < 100; ++t) overlay->UpdateNpcIcons();
    EXPECT_EQ(overlay->NpcIcons().size(), 6u);
    // An NPC that goes takes its entry with it at the next placement.
    ASSERT_TRUE(npcs.Remove(9));
    lone.reset();
    npcs.SetIndexCount(5);
    overlay->UpdateNpcIcons();
    EXPECT_EQ(overlay->NpcIcons().size(), 5u);
}

TEST_F(OverheadOverlayGL, DisabledNothingIsDrawnWhileTheTicksIconPassStillRuns)
{
    DrawFrame();
    AddNpc(0, 8.0f, 0.0f);
    AddNpc(1, 8.0f, 0.0f);
    overlay->enabled = false;
    overlay->UpdateNpcIcons();
    EXPECT_EQ(overlay->NpcIcons().size(), 2u);
    const auto pixels = DrawFrame();
    EXPECT_EQ(Rgb(At(pixels, 129 + 9, 103 + 9)), 0u);
    EXPECT_EQ(Rgb(At(pixels, 128, 102)), 0u);
}

TEST_F(OverheadOverlayGL, TheNpcWalkEndsAtAMissingKeyAndEveryPlayerInViewIsDrawn)
{
    // NPC keys 0, 7 (no NPC), 2: the walk ends at 7, so NPC 2's chat is never drawn.
    auto first = AddNpc(0, -400.0f, 0.0f);
    ASSERT_TRUE(npcs.AppendIndex(7));
    auto after = AddNpc(2, 400.0f, 0.0f);
    m_spriteCache->Slot(2).id = 0;
    first->overheadText.Set("a", 0, 0, ~0ull);
    after->overheadText.Set("a", 0, 0, ~0ull);
    // Players 3 and 5 in view, both with text.
    std::array<std::shared_ptr<PlayerEntity>, 2> shown;
    for (size_t i = 0; i < shown.size(); ++i) {
        shown[i] = std::make_shared<PlayerEntity>();
        Place(*shown[i], i == 0 ? -200.0f : 200.0f, 0.0f);
        shown[i]->overheadText.Set("a", 0, 0, ~0ull);
        ASSERT_TRUE(players.Set(int32_t(3 + 2 * i), shown[i]));
        players.InViewIndexes().PushBack(int32_t(3 + 2 * i));
    }
    const auto pixels = DrawFrame();
    EXPECT_EQ(overlay->LineHeight(), -1) << "default font 0 is not set: measured again next frame";
    // Text ink near x' = 128 + X / 8 on the chat line (the line above the anchor).
    const auto inkNear = [&](int32_t cx) {
        for (int32_t y = 70; y < 110; ++y) {
            for (int32_t x = cx - 6; x <= cx + 6; ++x) {
                if (At(pixels, x, y)[0] > 128) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(inkNear(128 - 50)) << "the first NPC";
    EXPECT_FALSE(inkNear(128 + 50)) << "after the missing key";
    EXPECT_TRUE(inkNear(128 - 25)) << "player 3";
    EXPECT_TRUE(inkNear(128 + 25)) << "player 5";
}

TEST_F(OverheadOverlayGL, TwoChatTextsAtOneSpotStackAndOnePushedOutOfTheViewIsDropped)
{
    m_spriteCache->Slot(0).id = 0;
    m_spriteCache->Slot(2).id = 0;
    auto a = AddNpc(0, 0.0f, 0.0f);
    auto b = AddNpc(1, 0.0f, 0.0f);
    a->overheadText.Set("Hello", 0, 0, ~0ull);
    b->overheadText.Set("Hello", 0, 0, ~0ull);
    // The line height is ascent + descent of the default font 0.
    const int32_t ascent = m_face->Ascent(), descent = m_face->Descent();
    auto pixels = DrawFrame();
    EXPECT_EQ(overlay->LineHeight(), ascent + descent);
    // The first box's top: anchor 103 - (line height + 2) + 4 - descent; the second is pushed to
    // the first's top + ascent + 2, so its ink starts that much lower.
    const int32_t firstTop = kAnchorY - (ascent + descent + 2) + 4 - descent;
    const int32_t secondTop = firstTop + ascent + 2;
    const auto rowInk = [&](int32_t y) {
        for (int32_t x = 100; x < 156; ++x) {
            if (At(pixels, x, y)[0] > 128) return true;
        }
        return false;
    };
    bool firstInk = false, secondInk = false;
    for (int32_t y = firstTop; y < firstTop + ascent; ++y) firstInk = firstInk || rowInk(y);
    for (int32_t y = firstTop + ascent + 2; y < secondTop + ascent; ++y) secondInk = secondInk || rowInk(y);
    EXPECT_TRUE(firstInk);
    EXPECT_TRUE(secondInk);

    EXPECT_EQ(overlay->PlacedTextCount(), 2u);

    // A third text at the viewport's bottom edge (y' = 256 for y = -1224): pushed below the second
    // its top + descent is 256 - 2 x descent + 4 + ascent + 2 + descent, below the edge, so it is
    // dropped; the second, at 256 - descent + 4, still fits for a descent of 4 or more.
    ASSERT_GE(descent, 4);
    auto c = AddNpc(2, 0.0f, 0.0f);
    c->overheadText.Set("Hello", 0, 0, ~0ull);
    DrawFrame();
    EXPECT_EQ(overlay->PlacedTextCount(), 3u) << "room for three above the edge";
    for (NpcEntity* npc : {a.get(), b.get(), c.get()}) npc->node->SetPosition(Vector3{0.0f, -1224.0f, kDepth});
    DrawFrame();
    EXPECT_EQ(overlay->PlacedTextCount(), 2u);
}

TEST_F(OverheadOverlayGL, BarsFollowTheirValueTransitionAndFade)
{
    auto npc = AddNpc(0, 0.0f, 0.0f);
    auto slots = std::make_unique<TestSlots>();
    slots->bar = std::make_shared<OverheadBarType>(nullptr, 5);
    slots->bar->fillSprite0 = 10;
    slots->bar->backgroundSprite0 = 11;
    slots->bar->fillStep = 1;
    slots->bar->fadeStart = 10;
    slots->bar->fadeEnd = 70;
    slots->Init(nullptr);
    TestSlots* bars = slots.get();
    npc->timedEntries = std::move(slots);
    // Fill pixels right of the bar's left edge (left = 128 - 104 / 2 = 76) on the fill's first row:
    // the background is 7 high at y 103 - 7 = 96, the fill 5 high from there.
    const auto fillWidth = [&](const std::vector<test::Pixel>& pixels) {
        int32_t w = 0;
        while (w < 110 && Rgb(At(pixels, 76 + w, 98)) == kBarRed) ++w;
        return w;
    };
    // Value 1 of 255 over 100 pixels is 0: drawn 2 wide.
    bars->AddBarEntry(nullptr, 5, tick, 1, 1, 0);
    EXPECT_EQ(fillWidth(DrawFrame()), 2);
    // Value 0: no fill, the background alone.
    bars->RemoveBarType(5);
    bars->AddBarEntry(nullptr, 5, tick, 0, 0, 0);
    auto pixels = DrawFrame();
    EXPECT_EQ(fillWidth(pixels), 0);
    EXPECT_EQ(Rgb(At(pixels, 80, 98)), kBarBack);
    // A transition from 255 to 0 over 20 ticks, 5 ticks in: from 100 to 0, 100 - 100 x 5 / 20 = 75.
    bars->RemoveBarType(5);
    bars->AddBarEntry(nullptr, 5, tick - 5, 255, 0, 20);
    EXPECT_EQ(fillWidth(DrawFrame()), 75);
    // After it, at value 255, 50 ticks past the start of a 20-tick transition: alpha
    // a = ((20 + 70 - 50) << 8) / (70 - 10) = 170 for both quads: the grey background (0x30)
    // over black, then the red fill over it: red 255 a + 48 a (1 - a) = 180.7, green and blue
    // 48 a (1 - a) = 10.7, with a = 170 / 255.
    bars->RemoveBarType(5);
    bars->AddBarEntry(nullptr, 5, tick - 50, 255, 255, 20);
    pixels = DrawFrame();
    EXPECT_NEAR(At(pixels, 100, 98)[0], 181, 2);
    EXPECT_NEAR(At(pixels, 100, 98)[1], 11, 2);

    // A stacked NPC shows no bars; a first bar that starts later shows none either.
    npc->suppressed = 1;
    EXPECT_EQ(Rgb(At(DrawFrame(), 80, 98)), 0u);
    npc->suppressed = 0;
    bars->RemoveBarType(5);
    bars->AddBarEntry(nullptr, 5, tick + 5, 255, 255, 0);
    EXPECT_EQ(Rgb(At(DrawFrame(), 80, 98)), 0u);
}

// Sprite set 40 of the cache: one frame, the blue icon.
void InsertIconSet(SpriteSetCache& cache, const TextureHandle& texture)
{
    auto set = std::make_shared<SpriteSet>();
    set->frames.push_back(SpriteFrame{18, 18, texture});
    cache.Insert(40, set);
}

TEST_F(OverheadOverlayGL, HeadIconsStackUpwardFromTheAnchorAndAStackedCharacterShowsNone)
{
    InsertIconSet(*m_spriteCache, m_textures[0]);
    auto npc = AddNpc(0, 0.0f, 0.0f);
    // What the NPC update's head-icon block hands over: sprite set 40, frame 0, in slots 0 and 3.
    std::array<int32_t, 8> ids, frames;
    ids.fill(-1);
    frames.fill(-1);
    ids[0] = ids[3] = 40;
    frames[0] = frames[3] = 0;
    npc->SetHeadIcons(ids, frames);
    // The first icon's 18 x 18 from (128 - 9, 103 - 18), the second 20 higher.
    auto pixels = DrawFrame();
    EXPECT_EQ(Rgb(At(pixels, 128, 94)), kIconBlue);
    EXPECT_EQ(Rgb(At(pixels, 128, 74)), kIconBlue);
    EXPECT_EQ(Rgb(At(pixels, 128, 84)), 0u) << "the 2-pixel gap";
    EXPECT_EQ(Rgb(At(pixels, 128, 104)), 0u);
    npc->suppressed = 1;
    pixels = DrawFrame();
    EXPECT_EQ(Rgb(At(pixels, 128, 94)), 0u);
}

// The stacked flag of the icons is the one the world view's stacking pass writes. Two NPCs stand
// with the same priority on tile (0, 2): the first resolved is stacked, the last is not; an NPC
// the server marks as never stacking stands alone and keeps its backing.
TEST_F(OverheadOverlayGL, TheWorldViewsStackingPassDecidesWhichNpcIconsAreStacked)
{
    constexpr int32_t kLocal = 7;
    int32_t localIndex = -1;
    WorldViewModule view;
    view.SetEntitySources(&players, &npcs, [&] { return localIndex; });
    players.SetLocalIndex(kLocal);
    PacketT block(PlayerUpdateDecoder::WorldEntryBytes(kLocal));
    ASSERT_EQ(players.ReadLocalPlayerStart(block), nullptr);
    auto local = std::make_shared<PlayerEntity>();
    Place(*local, 256.0f + 3 * 512.0f, 0.0f);
    ASSERT_TRUE(players.Set(kLocal, local));
    localIndex = kLocal;

    DrawFrame();
    // Tile centres (x and z = 256 mod 512), standing: the step they were placed with is walked.
    auto at = [&](const std::shared_ptr<NpcEntity>& npc, float x) {
        npc->node->SetPosition(Vector3{x, 0.0f, 1280.0f});
        npc->mover->Clear();
        return npc;
    };
    local->node->SetPosition(Vector3{256.0f + 3 * 512.0f, 0.0f, 1280.0f});
    local->mover->Clear();
    auto first = at(AddNpc(1, 0.0f, 0.0f), 256.0f);
    auto last = at(AddNpc(2, 0.0f, 0.0f), 256.0f);
    auto never = at(AddNpc(3, 0.0f, 0.0f), -768.0f);
    never->stackedOnTop = 1;
    ASSERT_TRUE(view.UpdateTileStacks());
    overlay->UpdateNpcIcons();
    auto stacked = [&](const std::shared_ptr<NpcEntity>& npc) -> int {
        for (const auto& entry : overlay->NpcIcons()) {
            if (entry.icon.lock() == npc->GetOverlayIcon()) return entry.stacked ? 1 : 0;
        }
        return -1;
    };
    EXPECT_EQ(stacked(first), 1);
    EXPECT_EQ(stacked(last), 0);
    EXPECT_EQ(stacked(never), 0);
}

TEST_F(OverheadOverlayGL, AnNpcWithoutAnOverrideShowsItsDefinitionsHeadIconsAndAFrameOutsideTheSetNone)
{
    InsertIconSet(*m_spriteCache, m_textures[0]);
    auto npc = AddNpc(0, 0.0f, 0.0f);
    npc->baseType = std::make_shared<NpcType>(nullptr, 100);
    npc->baseType->pairedIds.PushBack(40);
    npc->baseType->pairedValues.PushBack(0);
    auto pixels = DrawFrame();
    EXPECT_EQ(Rgb(At(pixels, 128, 94)), kIconBlue) << "the first icon's 18 x 18 from (119, 85)";
    // Frame 1 of a one-frame set gives no sprite.
    npc->baseType->pairedValues[0] = 1;
    EXPECT_EQ(Rgb(At(DrawFrame(), 128, 94)), 0u);
}

TEST_F(OverheadOverlayGL, AValueMarkTravelsAndFadesOverItsLifeAndItsTextTakesTheMarksColour)
{
    auto npc = AddNpc(0, 0.0f, 0.0f);
    auto slots = std::make_unique<TestSlots>();
    slots->Init(nullptr);
    auto mark = std::make_shared<OverheadMarkerType>(nullptr, 3);
    mark->middleSprite = 20;
    mark->verticalDrift = 40;
    mark->fadeStart = 0;
    mark->textColour = 0xff0000;
    mark->textTemplate = "%1";
    overlay->mark = mark;
    auto& records = const_cast<std::vector<OverheadMarkerSlot>&>(slots->Markers());
    // 20 of its 40 ticks left: travel y = 40 x 20 / 40 - 40 = -20, so the pair's top is
    // 115 - 20 - 12 = 83; alpha 20 x 255 / (40 - 0) = 127 on the green fill.
    records[0] = OverheadMarkerSlot{3, 9, tick + 20, -1, -1, 40};
    npc->timedEntries = std::move(slots);
    auto pixels = DrawFrame();
    EXPECT_NEAR(At(pixels, 129, 87)[1], 127, 2);
    EXPECT_EQ(At(pixels, 129, 87)[0], 0);
    EXPECT_EQ(Rgb(At(pixels, 129, 107)), 0u) << "not at the start position";

    // With the default font the text "9" is drawn in (0xff0000 << 8) | 127 over its fill tiles.
    m_spriteCache->Slot(0).id = 0;
    pixels = DrawFrame();
    int32_t reddish = 0;
    for (int32_t y = 60; y < 110; ++y) {
        for (int32_t x = 110; x < 150; ++x) {
            const test::Pixel p = At(pixels, x, y);
            if (p[0] > 90 && p[1] < 40 && p[2] < 40) ++reddish;
        }
    }
    EXPECT_GT(reddish, 0);
}

TEST_F(OverheadOverlayGL, ValueMarksDrawAFillTileForAnEmptyTextAndSlotsPastTheTableTakeNoOffset)
{
    auto npc = AddNpc(0, 0.0f, 0.0f);
    auto slots = std::make_unique<TestSlots>();
    slots->mark = std::make_shared<OverheadMarkerType>(nullptr, 3);
    slots->mark->middleSprite = 20;
    slots->mark->duration = 40;
    slots->Init(nullptr);
    overlay->mark = slots->mark;
    TestSlots* marks = slots.get();
    npc->timedEntries = std::move(slots);
    // No font: an empty text and one fill tile of 6 x 8. The pair's width: 2 (after the absent
    // start) + 6 = 8, so x = 128 - 4 = 124, fill at 124 + 2; y = 115 + 0 - 12 = 103, no travel.
    marks->AddEntry(nullptr, 3, 9, -1, -1, tick, 0);
    ASSERT_FALSE(marks->Markers().empty());
    auto pixels = DrawFrame();
    EXPECT_EQ(Rgb(At(pixels, 126 + 3, 103 + 4)), kFill);
    EXPECT_EQ(Rgb(At(pixels, 126 + 7, 103 + 4)), 0u) << "one tile";

    // The default table has 4 slots at y offsets 0, 20, 40, 60: a record in slot 1 stands 20
    // lower; one in slot 5 (past the table) takes no offset.
    auto& records = const_cast<std::vector<OverheadMarkerSlot>&>(marks->Markers());
    records.resize(6);
    records[1] = records[0];
    records[5] = records[0];
    records[0] = OverheadMarkerSlot{};
    pixels = DrawFrame();
    EXPECT_EQ(Rgb(At(pixels, 126 + 3, 123 + 4)), kFill) << "slot 1";
    EXPECT_EQ(Rgb(At(pixels, 126 + 3, 103 + 4)), kFill) << "slot 5";
    EXPECT_EQ(Rgb(At(pixels, 126 + 3, 143 + 4)), 0u);
}

}  // namespace
}  // namespace mrv
