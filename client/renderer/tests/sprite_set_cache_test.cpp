// The sprite-set cache over the standard content: the archive store and its worker fed by the
// loopback content server, the definition manager for the object defaults, and the scene
// renderer's texture manager on a GL device. Expected ids and frame sizes come from the
// content description (python3 reads tools/contentpack/standard/content.py).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/text/TextMarkup.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

// Checks the sets, slots and markup images of a SpriteSetCache against frame sizes that a python
// script prints from the content description. The GL device and the parsed description are shared
// by the suite, while each test gets its own server, renderer and cache. Sprites arrive over
// several ticks, so the helpers tick the store until the cache answers. Resolve also needs the
// defaults: it gives nothing until LoadDefaults has run, and again nothing after a device reset
// until they are reloaded. Get works without them.
struct Description {
    std::vector<int32_t> opcodeIds;                                      // the thirteen of opcode 22
    std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> sizes;  // frame sizes by sprite
};

Description ReadDescription()
{
    // The script is passed inside double quotes on a shell command line, so its own strings use
    // single quotes; a double quote would end the argument early. It prints the slot ids on one
    // line, then a line per sprite with id, frame count and width-height pairs. A direct layout
    // repeats the sprite's size for its frames; otherwise a frame lacking a width or height counts
    // as 0.
    const std::string script =
        "import sys; sys.path.insert(0, '" MRV_STANDARD_DESCRIPTION "'); import content\n"
        "print(' '.join(str(i) for i in content.SPRITE_SLOT_IDS))\n"
        "for g in content.SPRITES:\n"
        "    s = g['files'][0]['sprite']\n"
        "    sizes = [(s['width'], s['height'])] * len(s['frames']) if s['layout'] == 'direct' else"
        " [(f.get('width', 0), f.get('height', 0)) for f in s['frames']]\n"
        "    print(g['id'], len(sizes), ' '.join('%d %d' % wh for wh in sizes))\n";
    std::istringstream in(test::RunCommand("python3 -B -c \"" + script + "\""));
    Description d;
    std::string line;
    // The id line carries no count, so it is cut off and parsed alone; reading ids straight from
    // the whole stream would run on into the sprite lines.
    std::getline(in, line);
    std::istringstream ids(line);
    for (int32_t id; ids >> id;) d.opcodeIds.push_back(id);
    for (int32_t id, count; in >> id >> count;) {
        auto& frames = d.sizes[id];
        // The index is tested before the reads, so the loop stops after the last pair without
        // swallowing the next sprite's id.
        for (int32_t i = 0, w, h; i < count && in >> w >> h; ++i) frames.emplace_back(w, h);
    }
    return d;
}

class SpriteSetCacheTest : public ::testing::Test {
protected:
    // If the process cannot be set up for GL, the device stays null and SetUp fails the test with
    // a message.
    static void SetUpTestSuite()
    {
        if (!test::InitHalTestProcess()) return;
        s_device = test::MakeDevice(false);
        if (s_device != nullptr) s_device->m_videoMemoryLevel = 4;
        s_description = ReadDescription();
    }
    static void TearDownTestSuite() { s_device.reset(); }

    void SetUp() override
    {
        ASSERT_NE(s_device, nullptr) << "no GL device";
        // A failed python run leaves the list empty and is caught here, before a test compares
        // against missing sizes.
        ASSERT_EQ(s_description.opcodeIds.size(), 13u);
        ASSERT_TRUE(served.Start(MRV_CONTENT_STANDARD_DIR));
        test::StoreWithWorker& store = *served.store;
        std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords> archives{};
        // The order has to match the renderer's archive array, and the list needs at least
        // kArchiveRecords entries, since the loop below is bounded by that array. Entry 3, archive
        // 8, holds the sprites and is the one bound to the texture manager.
        const uint32_t numbers[] = {52, 55, 54, 8, 26, 29, 27};
        for (size_t i = 0; i < archives.size(); ++i) archives[i] = store.archives->Get(numbers[i]);
        renderer = std::make_unique<SceneRenderer>(store.store.get(), archives, 0, 1, 1);
        renderer->Textures().BindArchive(&renderer->Textures(), store.store.get(), archives[3]);
        // The cache is given raw pointers to the store and the renderer, and its callback holds
        // the definition manager's, so these have to outlive it.
        cache = std::make_unique<SpriteSetCache>(
            store.store.get(),
            [definitions = served.manager.get()](SpriteSetCache::DefaultIds& ids) {
                return DefaultSpriteIds(definitions, ids);
            },
            nullptr, renderer.get());
    }
    // The cache goes first because it was given the renderer's pointer; the texture pages are
    // reset while the renderer still exists. The null check matters because gtest runs TearDown
    // even after a fatal failure in SetUp.
    void TearDown() override
    {
        cache.reset();
        if (renderer != nullptr) renderer->Textures().ResetPages();
        renderer.reset();
    }

    // Ticks the store (and the manager) until the cache answers a set for the id.
    std::shared_ptr<SpriteSet> Loaded(int32_t id, bool caching)
    {
        // Stays null if the ticking runs out. That is recorded as a non-fatal failure, so callers
        // assert on the result before using it.
        std::shared_ptr<SpriteSet> set;
        EXPECT_TRUE(served.store->TickUntil([&] {
            set = cache->Get(id, caching);
            return set != nullptr;
        })) << "sprite " << id;
        return set;
    }
    // Resolve answers what the store has now; this ticks until the sprite has arrived.
    std::shared_ptr<SpriteSet> Resolved(SpriteSetRef& ref)
    {
        // Call this after LoadDefaults: before that Resolve answers null even for a sprite the
        // store has, and the ticking would run out.
        std::shared_ptr<SpriteSet> set;
        EXPECT_TRUE(served.store->TickUntil([&] {
            set = cache->Resolve(ref);
            return set != nullptr;
        })) << "sprite " << ref.id;
        return set;
    }
    bool LoadDefaults()
    {
        return served.store->TickUntil([&] {
            // The manager is updated first, because EnsureDefaults gets the slot ids through the
            // callback that asks it. The loop also serves to reload the defaults after a device
            // reset.
            served.manager->Update();
            cache->EnsureDefaults();
            return cache->IsLoaded();
        }, 30000);
    }
    size_t SpriteRequests() const
    {
        size_t n = 0;
        for (const std::string& line : served.content.LogLines()) {
            // Sprites are in archive 8. The leading space keeps a request such as 28/0 from
            // matching. Callers compare counts from before and after, so earlier requests do no
            // harm.
            if (line.find(" 8/") != std::string::npos) ++n;
        }
        return n;
    }
    int32_t SlotSprite(int32_t slot) const
    {
        // Two steps lead from slot to sprite: kSlotIds gives a position among the thirteen opcode
        // ids, and the id there is the sprite. The override slot has no default and expects -1.
        return slot == SpriteSetCache::kOverrideSlot ? -1
                                                      : s_description.opcodeIds[size_t(SpriteSetCache::kSlotIds[slot])];
    }
    static void ExpectFrames(const SpriteSet& set, int32_t sprite)
    {
        const auto& sizes = s_description.sizes.at(sprite);
        ASSERT_EQ(set.FrameCount(), int32_t(sizes.size())) << "sprite " << sprite;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const SpriteFrame& f = set.frames[i];
            EXPECT_EQ(f.width, sizes[i].first) << "sprite " << sprite << " frame " << i;
            EXPECT_EQ(f.height, sizes[i].second) << "sprite " << sprite << " frame " << i;
            // A frame has pixels only if both sides are above zero; a 0 x 0 frame keeps its place
            // in the set but must have no texture.
            const bool drawn = sizes[i].first > 0 && sizes[i].second > 0;
            EXPECT_EQ(f.texture != nullptr, drawn) << "sprite " << sprite << " frame " << i;
            // The texture is tested again because the EXPECT above does not stop the test, and a
            // null one would be dereferenced.
            if (drawn && f.texture != nullptr) {
                EXPECT_TRUE(f.texture->IsReady());
            }
        }
    }

    static inline std::unique_ptr<RenderDevice_OGL> s_device;
    static inline Description s_description;
    // Declared before the renderer and the cache, so the served store and manager are destroyed
    // after them.
    test::ServedDefinitions served;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<SpriteSetCache> cache;
};

TEST_F(SpriteSetCacheTest, NoneAsksNothingOfTheStoreWhileASpriteIsFetched)
{
    const size_t before = SpriteRequests();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(cache->Get(-1, true), nullptr);
        EXPECT_EQ(cache->Get(-1, false), nullptr);
        served.store->Tick();
    }
    EXPECT_EQ(SpriteRequests(), before);
    EXPECT_EQ(cache->CachedCount(), 0u);
    // Fetching a real sprite shows that the request count does move, so the unchanged count above
    // means something.
    ASSERT_NE(Loaded(30, false), nullptr);
    EXPECT_GT(SpriteRequests(), before);
}

TEST_F(SpriteSetCacheTest, EachSpriteGivesItsFramesAndTexturesOnlyForFramesWithPixels)
{
    // Loaded without caching, so each sprite is decoded for this check and the cache holds none of
    // them.
    for (const auto& [sprite, sizes] : s_description.sizes) {
        const std::shared_ptr<SpriteSet> set = Loaded(sprite, false);
        ASSERT_NE(set, nullptr);
        ExpectFrames(*set, sprite);
    }
    // Sprite 31: three frames, the second 0 x 0, so two textures.
    const std::shared_ptr<SpriteSet> three = Loaded(31, false);
    ASSERT_NE(three, nullptr);
    ASSERT_EQ(three->FrameCount(), 3);
    EXPECT_EQ(int(three->frames[0].texture != nullptr) + int(three->frames[1].texture != nullptr) +
                  int(three->frames[2].texture != nullptr),
              2);
}

TEST_F(SpriteSetCacheTest, ACachedSetIsDecodedOnceAndAnUncachedOneEveryTime)
{
    const std::shared_ptr<SpriteSet> cached = Loaded(33, true);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cache->CachedCount(), 1u);
    // Get answers at once with the same object; no tick is needed for a cached set.
    EXPECT_EQ(cache->Get(33, true), cached);
    // Asking without caching gives a new set with its own textures even though sprite 33 is
    // already cached, and leaves the cached entry alone.
    const std::shared_ptr<SpriteSet> separate = Loaded(33, false);
    ASSERT_NE(separate, nullptr);
    EXPECT_NE(separate, cached);
    EXPECT_NE(separate->frames[0].texture, cached->frames[0].texture);
    EXPECT_EQ(cache->CachedCount(), 1u);
}

TEST_F(SpriteSetCacheTest, DefaultsGiveTheSlotsTheirIdsAndSlotSevenBecomesTheMarkupImages)
{
    // A sprite in the store resolves to nothing before the markup images load.
    ASSERT_NE(Loaded(SlotSprite(0), false), nullptr);
    // The id is set by hand because the defaults have not filled the slots yet. With the sprite in
    // the store and a valid id, the null below can come only from the defaults not being loaded.
    cache->Slot(0).id = SlotSprite(0);
    EXPECT_EQ(cache->Resolve(cache->Slot(0)), nullptr);
    EXPECT_EQ(cache->Slot(0).set, nullptr);

    ASSERT_TRUE(LoadDefaults());
    for (int32_t slot = 0; slot < SpriteSetCache::kSlotCount; ++slot) {
        EXPECT_EQ(cache->Slot(slot).id, SlotSprite(slot)) << "slot " << slot;
    }
    const MarkupImageList& markup = MarkupImageList::Get();
    const auto& sizes = s_description.sizes.at(SlotSprite(SpriteSetCache::kMarkupSlot));
    ASSERT_EQ(markup.Count(), int32_t(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(markup.frames[i].width, sizes[i].first);
        EXPECT_EQ(markup.frames[i].height, sizes[i].second);
        EXPECT_EQ(markup.frames[i].texture != nullptr, sizes[i].first > 0);
    }
    // The override slot is the last one and has no sprite by default, so the loop ends before it;
    // it is checked on its own below.
    for (int32_t slot = 0; slot < SpriteSetCache::kOverrideSlot; ++slot) {
        const std::shared_ptr<SpriteSet> set = Resolved(cache->Slot(slot));
        ASSERT_NE(set, nullptr) << "slot " << slot;
        ExpectFrames(*set, SlotSprite(slot));
        EXPECT_EQ(cache->Resolve(cache->Slot(slot)), set) << "held, not loaded again";
    }
    EXPECT_EQ(cache->Resolve(cache->Slot(SpriteSetCache::kOverrideSlot)), nullptr);
    // Resolved sets are held by their references, not by the cache, so resolving the slots and
    // loading the markup images adds no cached entry.
    EXPECT_EQ(cache->CachedCount(), 0u);
}

// What the defaults load is what the text markup's "<img=N>" tags show and measure: image N is
// frame N of the markup sprite, a frame without pixels shows nothing, and N past the frames too.
// Sizes from the content description.
TEST_F(SpriteSetCacheTest, TheMarkupImagesAreWhatImageTagsShowAndMeasure)
{
    // The length passed below is 5, the characters of the tag without the terminating zero.
    const uint8_t tag[] = "img=0";
    // Starts at -1 so that the 0 below proves the width is written even when no image is found.
    int32_t width = -1;
    EXPECT_FALSE(InlineImageWidth(tag, 5, width)) << "nothing before the defaults load";
    EXPECT_EQ(width, 0);
    ASSERT_TRUE(LoadDefaults());
    const auto& sizes = s_description.sizes.at(SlotSprite(SpriteSetCache::kMarkupSlot));
    ASSERT_FALSE(sizes.empty());
    ASSERT_EQ(InlineImageTable::Instance().Count(), sizes.size());
    // The frames' textures take their atlas places in the frame's atlas update.
    ASSERT_TRUE(served.store->TickUntil([&] {
        renderer->UpdateFrame();
        for (const SpriteFrame& f : MarkupImageList::Get().frames) {
            // Frames without a texture are passed over; they get no atlas place, and waiting for
            // one would never end.
            if (f.texture != nullptr && !HasPlacedTexture(f.texture)) return false;
        }
        return true;
    }));
    // Runs one step past the last frame: with N frames, the tag for image N must show nothing and
    // measure 0.
    for (size_t i = 0; i <= sizes.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string text = "img=" + std::to_string(i);
        const bool shown = i < sizes.size() && sizes[i].first > 0 && sizes[i].second > 0;
        EXPECT_EQ(InlineImageWidth(reinterpret_cast<const uint8_t*>(text.data()), text.size(), width), shown);
        EXPECT_EQ(width, shown ? sizes[i].first : 0);
        const InlineImage* image = InlineImageTable::Instance().Get(int64_t(i));
        // A frame without pixels still has a table entry, though its tag shows nothing; the entry
        // is null only past the end.
        ASSERT_EQ(image != nullptr, i < sizes.size());
        if (image != nullptr) {
            EXPECT_EQ(image->height, sizes[i].second);
        }
    }
}

TEST_F(SpriteSetCacheTest, TheOverrideOfSlotElevenClearsWithSlotElevensOwnId)
{
    ASSERT_TRUE(LoadDefaults());
    const int32_t eleven = cache->Slot(SpriteSetCache::kOverriddenSlot).id;
    // Has to differ from slot eleven's id, since setting that very id clears the override: if the
    // slot has 30, sprite 31 is taken, otherwise 30.
    const int32_t other = eleven == 30 ? 31 : 30;
    // Addresses are compared, so this checks which slot is handed out and not merely that the ids
    // agree.
    EXPECT_EQ(&cache->GetOverridableRef(), &cache->Slot(SpriteSetCache::kOverriddenSlot));
    cache->SetOverride(other);
    EXPECT_EQ(&cache->GetOverridableRef(), &cache->Slot(SpriteSetCache::kOverrideSlot));
    EXPECT_EQ(cache->GetOverridableRef().id, other);
    ASSERT_NE(Resolved(cache->GetOverridableRef()), nullptr);
    cache->SetOverride(eleven);
    EXPECT_EQ(cache->Slot(SpriteSetCache::kOverrideSlot).id, -1);
    EXPECT_EQ(cache->Slot(SpriteSetCache::kOverrideSlot).set, nullptr);
    EXPECT_EQ(&cache->GetOverridableRef(), &cache->Slot(SpriteSetCache::kOverriddenSlot));
}

TEST_F(SpriteSetCacheTest, ADeviceResetEmptiesTheMarkupFramesOnlyWhenTheMarkupSpriteIsCached)
{
    ASSERT_TRUE(LoadDefaults());
    const int32_t markupSprite = SlotSprite(SpriteSetCache::kMarkupSlot);
    const int32_t count = MarkupImageList::Get().Count();
    ASSERT_GT(count, 0);
    // A reference that is not one of the cache's slots, to show that a reset reaches registered
    // references outside the slot table too.
    SpriteSetRef outside(*cache);
    outside.id = 32;
    ASSERT_NE(Resolved(outside), nullptr);
    ASSERT_NE(Resolved(cache->Slot(0)), nullptr);

    // Not cached: the list keeps its frames; every reference lets its set go.
    cache->OnDeviceReset(0);
    EXPECT_FALSE(cache->IsLoaded());
    EXPECT_EQ(MarkupImageList::Get().Count(), count);
    EXPECT_NE(MarkupImageList::Get().frames[0].texture, nullptr);
    EXPECT_EQ(outside.set, nullptr);
    EXPECT_EQ(cache->Slot(0).set, nullptr);
    // The reset dropped the set but not the id, so this reference resolves again once the defaults
    // are back, as the last check of the test shows.
    EXPECT_EQ(cache->Resolve(outside), nullptr) << "nothing loads before the next frame's defaults";
    ASSERT_TRUE(LoadDefaults());

    // Cached: the list keeps its length with empty frames until the next frame reloads it.
    ASSERT_NE(Loaded(markupSprite, true), nullptr);
    // The markup sprite was cached just before, which is what makes this call blank the frames
    // where the reset above left them alone.
    cache->OnDeviceLost();
    ASSERT_EQ(MarkupImageList::Get().Count(), count);
    for (const SpriteFrame& f : MarkupImageList::Get().frames) {
        EXPECT_EQ(f.width, 0);
        EXPECT_EQ(f.height, 0);
        EXPECT_EQ(f.texture, nullptr);
    }
    ASSERT_TRUE(LoadDefaults());
    EXPECT_EQ(MarkupImageList::Get().frames[0].width, s_description.sizes.at(markupSprite)[0].first);
    EXPECT_NE(MarkupImageList::Get().frames[0].texture, nullptr);
    EXPECT_NE(Resolved(outside), nullptr);
}

TEST_F(SpriteSetCacheTest, ReferencesLeaveTheListWhenDestroyedAndResizeZeroesFrames)
{
    const size_t slots = cache->RegisteredCount();
    EXPECT_EQ(slots, size_t(SpriteSetCache::kSlotCount));
    {
        // Both references register when constructed and leave the list at the end of this block.
        SpriteSetRef a(*cache), b(*cache);
        EXPECT_EQ(cache->RegisteredCount(), slots + 2);
    }
    EXPECT_EQ(cache->RegisteredCount(), slots);

    const std::shared_ptr<SpriteSet> set = Loaded(33, false);
    ASSERT_NE(set, nullptr);
    // This copy keeps the texture alive through the resize, so its use count can still be read
    // afterwards.
    const TextureHandle texture = set->frames[0].texture;
    ASSERT_NE(texture, nullptr);
    const long held = texture.use_count();
    // Resizing to the same count still clears the frames: the set lets go of its texture, so the
    // count drops by exactly one, and the widths become 0.
    set->Resize(set->FrameCount());
    EXPECT_EQ(texture.use_count(), held - 1);
    for (const SpriteFrame& f : set->frames) EXPECT_EQ(f.width, 0);
    set->Resize(5);
    EXPECT_EQ(set->FrameCount(), 5);
}

}  // namespace
}  // namespace mrv
