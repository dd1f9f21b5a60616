// The map element list's sprite textures on a GL device through the real texture manager, from
// sprites the content packer wrote and the loopback content server serves: the cache grows its
// buckets onto the heap past 127 sprites and keeps every texture, one sprite id is one texture,
// ageing drops a texture no drawer holds although the manager's page holds it, the list's own
// device listener empties the cache on a reset's phase 0 only, and destroying the list gives
// every texture back before it leaves the device's listener groups.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionTable.h"
#include "client/config/SharedRecord.h"
#include "client/renderer/materials/ManagedTextureSource.h"
#include "client/renderer/materials/TextureEntry.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/renderer/materials/tests/PackedStoreTest.h"
#include "core/time/SteadyClock.h"

namespace mrv {
namespace {

constexpr int32_t kFirstSprite = 500;
constexpr int32_t kSpriteCount = 129;

// The packer's colour of sprite i (one opaque pixel).
std::array<uint8_t, 4> ColourOf(int32_t i) { return {uint8_t(i), uint8_t(255 - i), 0x40, 0xff}; }

std::string Manifest()
{
    std::string sprites;
    for (int32_t i = 0; i < kSpriteCount; ++i) {
        const auto c = ColourOf(i);
        char rgb[8];
        std::snprintf(rgb, sizeof(rgb), "%02x%02x%02x", c[0], c[1], c[2]);
        if (i != 0) sprites += ", ";
        sprites += "{\"id\": " + std::to_string(kFirstSprite + i) +
                   R"(, "files": [{"sprite": {"layout": "direct", "width": 1, "height": 1, "frames": [{"rgb": ")" +
                   rgb + "\"}]}}]}";
    }
    return R"({"archiveCount": 61, "archives": [{"id": 2, "groups": [{"id": 36, "files": [{"id": 0, "hex": "00"}]}]},
        {"id": 8, "groups": [)" +
           sprites + "]}]}";
}

// The real texture source, with each texture's last release reported: whether the list was
// still a device listener at that moment.
class ReleaseWatchingTextures final : public ITextureManager {
public:
    explicit ReleaseWatchingTextures(ManagedTextureSource& real) : m_real(real) {}

    TextureKeepHandle GetTexture(uint64_t id) override { return m_real.GetTexture(id); }
    TextureKeepHandle CreateTexture(const uint8_t* pixels, int32_t width, int32_t height, int32_t format,
                                    const TexturePlacement& placement) override
    {
        TextureKeepHandle made = m_real.CreateTexture(pixels, width, height, format, placement);
        std::shared_ptr<void> inner = made.reference;
        made.reference = std::shared_ptr<void>(inner.get(), [this, inner](void*) {
            releasedWhileListening.push_back(watched != nullptr && GetRenderDevice() != nullptr &&
                                             GetRenderDevice()->IsDeviceListenerRegistered(watched));
        });
        ++created;
        return made;
    }
    bool IsUsable(const TextureKeepHandle& handle) override { return m_real.IsUsable(handle); }

    const IDeviceListener* watched = nullptr;
    std::vector<bool> releasedWhileListening;
    int created = 0;

private:
    ManagedTextureSource& m_real;
};

class MapElementSprites : public test::PackedStoreTest<Manifest> {
protected:
    void SetUp() override
    {
        test::PackedStoreTest<Manifest>::SetUp();
        if (HasFatalFailure()) return;
        manager = std::make_unique<TextureManager>();
        manager->BindArchive(manager.get(), harness->store.get(), Archive(8));
        real = std::make_unique<ManagedTextureSource>(*manager);
        textures = std::make_unique<ReleaseWatchingTextures>(*real);
        source = std::make_unique<ArchiveStoreSource>(*harness->store);
        ASSERT_TRUE(harness->TickUntil([&] { return source->RequestIndex(*Archive(8)) == ArchiveStatus::Ready; }));
        const TypeListContext context{nullptr, &language, source.get(), Archive(2)};
        list = std::make_unique<MapElementTypeList>(context, GetTypeLocation(36), CachingMode::Cache, 0);
        textures->watched = list.get();
    }
    void TearDown() override
    {
        elements.clear();
        list.reset();
        source.reset();
        textures.reset();
        real.reset();
        if (manager) manager->ResetPages();
        manager.reset();
        test::PackedStoreTest<Manifest>::TearDown();
    }
    std::shared_ptr<MapElementType> Element(int32_t id, int32_t spriteId)
    {
        auto element = MakeSharedRecord<MapElementType>(list.get(), id);
        element->spriteId = spriteId;
        elements.push_back(element);
        return element;
    }
    // Through the watching source unless another is given.
    TextureKeepHandle Sprite(MapElementType& element, ITextureManager* via = nullptr)
    {
        TextureKeepHandle handle;
        EXPECT_TRUE(harness->TickUntil([&] {
            handle = element.GetSprite(via != nullptr ? via : textures.get(), false);
            return handle.HasEntry();
        }));
        return handle;
    }
    // The pixel of a one-pixel texture, read back from its page (each page read once, until
    // ForgetPages).
    std::array<uint8_t, 4> PixelOf(const TextureKeepHandle& handle)
    {
        const auto* entry = static_cast<const TextureEntry*>(handle.reference.get());
        const TextureSlotRecord& slot = entry->page->GetSlot(entry->slot);
        const int32_t side = entry->page->Size();
        auto& texels = m_pages[entry->page.get()];
        if (texels.empty()) texels = test::ReadTextureRGBA(*entry->page->PageTexture(), 0, side, side);
        const size_t at = (size_t(slot.rect.y) * size_t(side) + size_t(slot.rect.x)) * 4;
        return {texels[at], texels[at + 1], texels[at + 2], texels[at + 3]};
    }
    void ForgetPages() { m_pages.clear(); }

    int32_t language = 0;
    std::unique_ptr<TextureManager> manager;
    std::unique_ptr<ManagedTextureSource> real;
    std::unique_ptr<ReleaseWatchingTextures> textures;
    std::unique_ptr<ArchiveStoreSource> source;
    std::unique_ptr<MapElementTypeList> list;
    std::vector<std::shared_ptr<MapElementType>> elements;
    std::map<const void*, std::vector<uint8_t>> m_pages;
};

TEST_F(MapElementSprites, TheCacheGrowsPastItsBucketsAndKeepsEveryTexture)
{
    MapElementTypeList::SpriteCache& cache = list->Sprites();
    EXPECT_EQ(cache.BucketCount(), 127u);
    EXPECT_EQ(cache.Budget(), 0) << "no entry limit";
    std::vector<TextureKeepHandle> handles;
    for (int32_t i = 0; i < kSpriteCount; ++i) {
        handles.push_back(Sprite(*Element(i, kFirstSprite + i)));
        ASSERT_TRUE(handles.back().HasEntry()) << i;
        EXPECT_EQ(cache.Count(), size_t(i + 1));
        EXPECT_EQ(cache.BucketCount(), i + 1 < 128 ? 127u : 257u) << "after sprite " << i + 1;
        EXPECT_EQ(cache.IsInlineEntry(uint64_t(kFirstSprite + i)), i < 128) << "node of sprite " << i + 1;
    }
    EXPECT_EQ(textures->created, kSpriteCount);
    for (int32_t i = 0; i < kSpriteCount; ++i) {
        const TextureKeepHandle again = elements[size_t(i)]->GetSprite(textures.get(), false);
        EXPECT_EQ(again.reference, handles[size_t(i)].reference) << "sprite " << i << " found after the rehash";
        ASSERT_TRUE(textures->IsUsable(again)) << i;
        EXPECT_EQ(PixelOf(again), ColourOf(i)) << "sprite " << i;
    }
    EXPECT_EQ(textures->created, kSpriteCount) << "nothing made twice";

    // Two elements of one sprite id share its texture.
    auto first = Element(1000, kFirstSprite + 7);
    auto second = Element(1001, kFirstSprite + 7);
    EXPECT_EQ(Sprite(*first).reference, handles[7].reference);
    EXPECT_EQ(Sprite(*second).reference, handles[7].reference);
    EXPECT_EQ(textures->created, kSpriteCount);
}

TEST_F(MapElementSprites, ThePhaseZeroResetEmptiesTheCacheAndPhaseOneKeepsIt)
{
    ASSERT_TRUE(s_device->IsDeviceListenerRegistered(list.get()));
    EXPECT_EQ(list->GetGroup(), kDeviceGroupDefault);
    auto element = Element(1, kFirstSprite + 3);
    const TextureKeepHandle held = Sprite(*element);
    ASSERT_TRUE(textures->IsUsable(held));
    EXPECT_EQ(list->Sprites().Count(), 1u);

    s_device->OnDeviceReset(1);
    EXPECT_EQ(list->Sprites().Count(), 1u) << "phase 1 changes nothing";
    EXPECT_EQ(element->GetSprite(textures.get(), false).reference, held.reference);

    s_device->OnDeviceReset(0);
    EXPECT_EQ(list->Sprites().Count(), 0u);
    EXPECT_TRUE(textures->IsUsable(held)) << "a texture held elsewhere stays";
    EXPECT_EQ(PixelOf(held), ColourOf(3));

    const TextureKeepHandle remade = Sprite(*element);
    ForgetPages();
    EXPECT_NE(remade.reference, held.reference);
    EXPECT_TRUE(textures->IsUsable(remade));
    EXPECT_EQ(PixelOf(remade), ColourOf(3));
    EXPECT_EQ(textures->created, 2);
    EXPECT_EQ(list->Sprites().Count(), 1u);

    s_device->OnDeviceReset(1);
}

// The client's own texture source: its pages hold every texture they place, so the cache must
// tell its entries held by drawers from the page's hold. Once the cache lets go of a texture
// nobody draws, the page frees its slot after the page's delay.
TEST_F(MapElementSprites, AgeingOverTheRealManagerDropsTheUnheldSpriteAndItsPageSlotGoes)
{
    const TextureKeepHandle held = Sprite(*Element(1, kFirstSprite + 1), real.get());
    int64_t droppedId = 0;
    {
        const TextureKeepHandle dropped = Sprite(*Element(2, kFirstSprite + 2), real.get());
        ASSERT_TRUE(real->IsUsable(dropped));
        droppedId = static_cast<const TextureEntry*>(dropped.reference.get())->id;
    }
    const auto* heldEntry = static_cast<const TextureEntry*>(held.reference.get());
    ASSERT_TRUE(real->IsUsable(held));
    const std::shared_ptr<TexturePage> page = heldEntry->page;
    const auto onPage = [&](int64_t id) { return page->Find(id) != nullptr; };
    ASSERT_TRUE(onPage(droppedId)) << "both sprites share the first page";
    ASSERT_EQ(list->Sprites().Count(), 2u);

    // The definition manager ages every list through the list interface with 2000 once per
    // update; both entries were stamped at clock 0, and one goes when clock - stamp >= 2000.
    TypeList& asList = *list;
    for (int32_t i = 0; i < 1999; ++i) asList.Age(2000);
    EXPECT_EQ(list->Sprites().Count(), 2u) << "1999 calls without a hit";
    asList.Age(2000);
    EXPECT_EQ(list->Sprites().Count(), 1u) << "the 2000th drops the texture no drawer holds";
    EXPECT_TRUE(real->IsUsable(held)) << "a texture held elsewhere stays";
    EXPECT_EQ(elements[0]->GetSprite(real.get(), false).reference, held.reference) << "and stays cached";
    asList.Age(2000);
    EXPECT_EQ(list->Sprites().Count(), 1u);

    // The page's eviction pass on a clock of the test's: the first pass schedules the unheld
    // slot, the pass after the page's delay frees it.
    // The store's worker reads the clock too.
    static std::atomic<uint64_t> now{0};
    now = SteadyNowNs();
    SetSteadyClockSource([] { return now.load(); });
    manager->EvictUnused();
    EXPECT_TRUE(onPage(droppedId)) << "not before the delay";
    now += uint64_t(page->EvictionDelayMs() + 1) * 1000000u;
    manager->EvictUnused();
    SetSteadyClockSource(nullptr);
    EXPECT_FALSE(onPage(droppedId)) << "the dropped sprite's slot is free";
    EXPECT_TRUE(onPage(heldEntry->id)) << "the held sprite's slot stays";
    EXPECT_TRUE(real->IsUsable(held));
    EXPECT_EQ(PixelOf(held), ColourOf(1));
}

TEST_F(MapElementSprites, DestroyingTheListReleasesItsTexturesBeforeItStopsListening)
{
    for (int32_t i = 0; i < 4; ++i) (void)Sprite(*Element(i, kFirstSprite + i));
    ASSERT_EQ(textures->created, 4);
    EXPECT_TRUE(textures->releasedWhileListening.empty()) << "the cache holds all four";
    const IDeviceListener* listener = list.get();
    elements.clear();
    list.reset();
    EXPECT_EQ(textures->releasedWhileListening, std::vector<bool>(4, true));
    EXPECT_FALSE(s_device->IsDeviceListenerRegistered(listener));
}

}  // namespace
}  // namespace mrv
