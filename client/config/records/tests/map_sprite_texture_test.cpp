// Map element and map sprite textures over the real archive store, its content worker and the
// loopback content server serving the packer's sprite records: the ids picked, the border of a
// map sprite, the element list's cache emptied by Clear (the manager's device-loss step), and
// the 256 map sprite textures kept at most.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionTable.h"
#include "client/config/records/MapElementType.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/tests/PackedArchives.h"
#include "client/content/tests/StoreWithWorker.h"

namespace mrv {
namespace {

using namespace test;

// The same list packs the group and looks up ids through FixtureId, so a name added here reaches
// both.
const std::vector<std::string>& ElementFixtures()
{
    static const std::vector<std::string> names = {"me_sprites", "me_sprite_alternate", "me_no_shape"};
    return names;
}
const std::vector<std::string>& SpriteFixtures()
{
    static const std::vector<std::string> names = {"ms_sprite3", "ms_cleared"};
    return names;
}

constexpr int32_t kFirstSmall = 100;
// One more than the 256 textures the map sprite cache keeps, so the last sprite forces one
// eviction.
constexpr int32_t kSmallCount = 257;

// Sprite 3: 2 x 2 direct colour with alpha, 4: 1 x 1, 5: 1 x 2; 100..356 one pixel each.
std::string Manifest()
{
    // The alpha string has one byte per pixel: pixel 102030 with ff becomes 10 20 30 ff in
    // kSprite3.
    std::string sprites = R"({"id": 3, "files": [{"sprite": {"layout": "direct", "width": 2, "height": 2, "alpha": true,
            "frames": [{"rgb": "102030 405060 708090 a0b0c0", "alpha": "ff 80 40 01"}]}}]},
        {"id": 4, "files": [{"sprite": {"layout": "direct", "width": 1, "height": 1,
            "frames": [{"rgb": "010203"}]}}]},
        {"id": 5, "files": [{"sprite": {"layout": "direct", "width": 1, "height": 2,
            "frames": [{"rgb": "0a0b0c 0d0e0f"}]}}]})";
    // Each entry starts with a comma because the string already holds sprites 3, 4 and 5.
    for (int32_t i = 0; i < kSmallCount; ++i) {
        sprites += ", {\"id\": " + std::to_string(kFirstSmall + i) +
                   R"(, "files": [{"sprite": {"layout": "direct", "width": 1, "height": 1, "frames": [{"rgb": "ffffff"}]}}]})";
    }
    // Archive 2 holds the definitions, in the groups whose locations SetUp passes to the two
    // lists; archive 8 holds one group per sprite.
    return "{\"archiveCount\": 61, \"archives\": [" +
           ArchiveJson(2, {FixtureGroup(34, SpriteFixtures()), FixtureGroup(36, ElementFixtures())}) +
           ", {\"id\": 8, \"groups\": [" + sprites + "]}]}";
}

// Keeps every texture it makes, as the texture manager's pages do; a texture stays usable until
// the test says the device lost it.
class KeepingTextures final : public ITextureManager {
public:
    // The handle points at keep, so the counter has to live inside the shared record and end with
    // it.
    struct Made {
        std::vector<uint8_t> pixels;
        int32_t width;
        int32_t height;
        int32_t format;
        int32_t keep = 0;
    };
    TextureKeepHandle GetTexture(uint64_t) override { return {}; }
    TextureKeepHandle CreateTexture(const uint8_t* pixels, int32_t width, int32_t height, int32_t format,
                                    const TexturePlacement&) override
    {
        // Copies width * height * 4 bytes, 16 for a 2 x 2 texture, so that the tests can compare
        // them after the call has returned.
        auto made = std::make_shared<Made>(
            Made{std::vector<uint8_t>(pixels, pixels + size_t(width) * size_t(height) * 4), width, height, format});
        // This extra reference means a texture's use count never shows that only the cache holds
        // it, which the ageing test depends on.
        created.push_back(made);
        return {made, &made->keep};
    }
    // The flag covers every texture at once, also those made after it was set.
    bool IsUsable(const TextureKeepHandle& handle) override { return handle.reference != nullptr && !lost; }
    // Valid only for a non-empty handle this class made: the cast is unchecked and an empty handle
    // would dereference null.
    static const Made& Of(const TextureKeepHandle& handle) { return *static_cast<const Made*>(handle.reference.get()); }

    std::vector<std::shared_ptr<Made>> created;
    bool lost = false;
};

class MapSpriteTextures : public PackedManifestTest<Manifest> {
protected:
    void SetUp() override
    {
        // A fatal failure here leaves SetUp early, so the pointers below stay null; TearDown
        // copes, as resetting a null pointer does nothing.
        ASSERT_FALSE(s_root.empty());
        ASSERT_TRUE(server.Start({}, s_root));
        harness = std::make_unique<StoreWithWorker>(server);
        source = std::make_unique<ArchiveStoreSource>(*harness->store);
        const ArchiveInfo& info = *harness->archives->Get(2);
        // Both indexes are waited for here, so the tests start with the definitions' and the
        // sprites' archive ready to ask.
        ASSERT_TRUE(harness->TickUntil([&] { return source->RequestIndex(info) == ArchiveStatus::Ready; }));
        const ArchiveInfo& sprites = *harness->archives->Get(8);
        ASSERT_TRUE(harness->TickUntil([&] { return source->RequestIndex(sprites) == ArchiveStatus::Ready; }));
        const TypeListContext context{nullptr, &language, source.get(), &info};
        elements = std::make_unique<MapElementTypeList>(context, GetTypeLocation(36), CachingMode::Cache, 0);
        mapSprites = std::make_unique<MapSpriteTypeList>(context, GetTypeLocation(34), CachingMode::Cache, 256);
    }
    void TearDown() override
    {
        // Users go before what they use: the lists were given the source, and the source refers to
        // the harness's store.
        elements.reset();
        mapSprites.reset();
        source.reset();
        harness.reset();
    }
    template <typename List>
    typename List::Ref Await(List& list, const std::vector<std::string>& names, const char* name)
    {
        // Starting at Pending, the loop ends on any other status, so a missing record fails at
        // once on the status check instead of running out the wait.
        const ArchiveStatus* status = ArchiveStatus::Pending;
        typename List::Ref ref;
        EXPECT_TRUE(harness->TickUntil([&] {
            // Copied on each try, so the caller holds its own reference to the record.
            ref = *list.Get(FixtureId(names, name), &status);
            return status != ArchiveStatus::Pending;
        }));
        EXPECT_EQ(status, ArchiveStatus::Ready) << name;
        return ref;
    }
    // Asks until the handle has an entry.
    TextureKeepHandle Texture(const std::function<TextureKeepHandle()>& get)
    {
        TextureKeepHandle handle;
        // A wait that runs out is a non-fatal failure and returns an empty handle, which must not
        // be passed to KeepingTextures::Of.
        EXPECT_TRUE(harness->TickUntil([&] {
            handle = get();
            return handle.HasEntry();
        }));
        return handle;
    }

    int32_t language = 0;
    ContentServerProcess server;
    std::unique_ptr<StoreWithWorker> harness;
    std::unique_ptr<ArchiveStoreSource> source;
    std::unique_ptr<MapElementTypeList> elements;
    std::unique_ptr<MapSpriteTypeList> mapSprites;
    KeepingTextures textures;
};

// RGBA of the packer's source pixels of sprite 3.
const std::vector<uint8_t> kSprite3 = {0x10, 0x20, 0x30, 0xff, 0x40, 0x50, 0x60, 0x80,
                                       0x70, 0x80, 0x90, 0x40, 0xa0, 0xb0, 0xc0, 0x01};

TEST_F(MapSpriteTextures, ElementIconsTakeTheSpriteSizeAndMapSpritesABorder)
{
    auto element = Await(*elements, ElementFixtures(), "me_sprites");
    ASSERT_TRUE(element);
    const TextureKeepHandle icon = Texture([&] { return element->GetSprite(&textures, true); });
    ASSERT_TRUE(icon.HasEntry()) << "no alternate: the main sprite";
    EXPECT_EQ(KeepingTextures::Of(icon).width, 2);
    EXPECT_EQ(KeepingTextures::Of(icon).height, 2);
    EXPECT_EQ(KeepingTextures::Of(icon).format, 1);
    EXPECT_EQ(KeepingTextures::Of(icon).pixels, kSprite3);
    // The flag only chooses the sprite id. With no alternate, true and false give the same id and
    // so the same texture.
    EXPECT_EQ(element->GetSprite(&textures, false).reference, icon.reference) << "from the cache";
    const TextureKeepHandle highlighted = Texture([&] { return element->GetSecondarySprite(&textures); });
    EXPECT_EQ(KeepingTextures::Of(highlighted).pixels, (std::vector<uint8_t>{1, 2, 3, 255}));

    // Its alternate is sprite 5, 1 x 2, and its main sprite is 3 again, so the main texture is
    // shared with the first element.
    auto alternate = Await(*elements, ElementFixtures(), "me_sprite_alternate");
    const TextureKeepHandle alt = Texture([&] { return alternate->GetSprite(&textures, true); });
    EXPECT_EQ(KeepingTextures::Of(alt).height, 2) << "sprite 5";
    EXPECT_EQ(alternate->GetSprite(&textures, false).reference, icon.reference);

    auto mapSprite = Await(*mapSprites, SpriteFixtures(), "ms_sprite3");
    const TextureKeepHandle framed = Texture([&] { return mapSprite->GetSprite(&textures); });
    const KeepingTextures::Made& made = KeepingTextures::Of(framed);
    // Fatal, because the loops read 4 * 4 * 4 = 64 bytes and a smaller texture would be read past
    // its end.
    ASSERT_EQ(made.width, 4);
    ASSERT_EQ(made.height, 4);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            // The 2 x 2 sprite sits in the middle of 4 x 4, leaving one pixel on each side with
            // all four channels 0.
            const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            for (int32_t c = 0; c < 4; ++c) {
                // Source coordinates are one less on both axes: x 2, y 1 is source pixel (1, 0),
                // byte 4, which is 0x40, and is found at byte 24 of the framed texture.
                const uint8_t expected = inside ? kSprite3[size_t(((y - 1) * 2 + (x - 1)) * 4 + c)] : 0;
                EXPECT_EQ(made.pixels[size_t((y * 4 + x) * 4 + c)], expected) << x << "," << y << " " << c;
            }
        }
    }
}

TEST_F(MapSpriteTextures, NoSpriteAsksForNothing)
{
    auto none = Await(*elements, ElementFixtures(), "me_no_shape");
    auto cleared = Await(*mapSprites, SpriteFixtures(), "ms_cleared");
    // Several ticks, so that a request wrongly queued by one ask has a chance to reach the server
    // before the count is read.
    for (int i = 0; i < 3; ++i) {
        harness->Tick();
        EXPECT_FALSE(none->GetSprite(&textures, true).HasEntry());
        EXPECT_FALSE(none->GetSprite(&textures, false).HasEntry());
        EXPECT_FALSE(none->GetSecondarySprite(&textures).HasEntry());
        EXPECT_FALSE(cleared->GetSprite(&textures).HasEntry());
    }
    // The index of archive 8 was already fetched in SetUp and does not count under this text, so
    // zero means no sprite was sent.
    EXPECT_EQ(server.Count("reply 8/"), 0u);
    EXPECT_TRUE(textures.created.empty());
}

TEST_F(MapSpriteTextures, ClearAfterADeviceLossMakesTheTextureAgain)
{
    auto element = Await(*elements, ElementFixtures(), "me_sprites");
    const TextureKeepHandle first = Texture([&] { return element->GetSprite(&textures, false); });
    EXPECT_EQ(textures.created.size(), 1u);
    EXPECT_EQ(elements->Sprites().Count(), 1u);
    // Only the cache lets go here: the element record stays usable through its own reference and
    // asks again below.
    elements->Clear();
    EXPECT_EQ(elements->Sprites().Count(), 0u);
    const TextureKeepHandle second = Texture([&] { return element->GetSprite(&textures, false); });
    EXPECT_EQ(textures.created.size(), 2u);
    // The first handle is still held, so its address cannot be reused and a different reference
    // proves a new texture.
    EXPECT_NE(second.reference, first.reference);
    // A texture the device took is made again on the next call, cache or not.
    textures.lost = true;
    TextureKeepHandle third;
    // Waits for the third texture rather than for an entry. With lost still set, every further ask
    // could make another, so the loop stops as soon as the count is 3.
    EXPECT_TRUE(harness->TickUntil([&] {
        third = element->GetSprite(&textures, false);
        return textures.created.size() == 3u;
    }));
    EXPECT_NE(third.reference, second.reference);
}

TEST_F(MapSpriteTextures, TheTwoHundredFiftySeventhMapSpriteEvictsTheOldest)
{
    std::vector<std::unique_ptr<MapSpriteType>> records;
    for (int32_t i = 0; i < kSmallCount; ++i) {
        // Made directly with ids that are not in the packed group; the list is passed because its
        // cache holds their textures.
        records.push_back(std::make_unique<MapSpriteType>(mapSprites.get(), 1000 + i));
        records.back()->spriteId = kFirstSmall + i;
    }
    // Kept to the end to show that the limit evicts the least recently used entry even if a handle
    // to it is held, unlike ageing, which spares held textures.
    const TextureKeepHandle held = Texture([&] { return records[0]->GetSprite(&textures); });
    // Sprites 1 to 255 join sprite 0 and fill the cache to exactly 256. Each handle is dropped at
    // once.
    for (int32_t i = 1; i < kSmallCount - 1; ++i) (void)Texture([&] { return records[size_t(i)]->GetSprite(&textures); });
    EXPECT_EQ(mapSprites->OwnCacheOf().Count(), 256u);
    (void)Texture([&] { return records[1]->GetSprite(&textures); });  // 1 is now newer than 0
    (void)Texture([&] { return records.back()->GetSprite(&textures); });
    EXPECT_EQ(mapSprites->OwnCacheOf().Count(), 256u);
    // One texture per sprite: asking again for 1 was a hit and made nothing, and only the last
    // sprite added one.
    EXPECT_EQ(textures.created.size(), 257u);
    // A one-pixel sprite plus a border pixel on each side is 3 wide.
    EXPECT_EQ(KeepingTextures::Of(held).width, 3) << "the held handle stays valid";
    (void)records[1]->GetSprite(&textures);
    EXPECT_EQ(textures.created.size(), 257u) << "1 stayed";
    (void)Texture([&] { return records[0]->GetSprite(&textures); });
    EXPECT_EQ(textures.created.size(), 258u) << "0 was evicted and is made again";
}

TEST_F(MapSpriteTextures, AgeingKeepsATextureHeldElsewhereAndDropsOneOnlyTheCacheHoldsAfterTwoThousandCalls)
{
    MapSpriteType heldRecord(mapSprites.get(), 1000);
    heldRecord.spriteId = kFirstSmall;
    MapSpriteType looseRecord(mapSprites.get(), 1001);
    looseRecord.spriteId = kFirstSmall + 1;
    // This handle lives to the end of the test and is what spares the entry; the loose record's
    // handle is gone as soon as its statement ends.
    const TextureKeepHandle held = Texture([&] { return heldRecord.GetSprite(&textures); });
    (void)Texture([&] { return looseRecord.GetSprite(&textures); });
    ASSERT_EQ(mapSprites->OwnCacheOf().Count(), 2u);
    ASSERT_EQ(textures.created.size(), 2u) << "the source keeps both, as the real one does";
    // The definition manager ages every list through the list interface with 2000 once per
    // update; both entries were stamped before the first call.
    TypeList& asList = *mapSprites;
    // Each call adds one to the age, so after 1999 calls both entries are at 1999, still below the
    // 2000 passed in.
    for (int32_t i = 0; i < 1999; ++i) asList.Age(2000);
    EXPECT_EQ(mapSprites->OwnCacheOf().Count(), 2u) << "1999 calls without a hit";
    asList.Age(2000);
    EXPECT_EQ(mapSprites->OwnCacheOf().Count(), 1u) << "the 2000th drops the texture only the cache held";
    // A hit returns the same reference, and the count after it shows that nothing was made for it.
    EXPECT_EQ(heldRecord.GetSprite(&textures).reference, held.reference) << "the held texture stays cached";
    EXPECT_EQ(textures.created.size(), 2u);
    (void)Texture([&] { return looseRecord.GetSprite(&textures); });
    EXPECT_EQ(textures.created.size(), 3u) << "the dropped one is made again";
}

}  // namespace
}  // namespace mrv
