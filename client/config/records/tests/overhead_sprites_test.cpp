// Overhead bar and marker sprites over the real archive store, its content worker and the
// loopback content server serving the packer's sprite records: sprite -1 asks for nothing, a
// miss loads every sprite of the record in field order, a held-back sprite loads on a later
// call, an undecodable file caches nothing, the 33rd sprite evicts the least recently used,
// and the cache's ageing drops only textures nobody holds.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionTable.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/tests/PackedArchives.h"
#include "client/content/tests/StoreWithWorker.h"

namespace mrv {
namespace {

using namespace test;

// The ids 100 to 132 are one more than the 32 sprites a list's cache holds, and they overlap none
// of the other sprites in the manifest.
constexpr int32_t kFirstSmall = 100;
constexpr int32_t kSmallCount = 33;

// One 1 x 1 sprite per id, its red channel the id's low byte; 220 does not decode.
std::string Sprite(int32_t id)
{
    // Six hex digits and the terminator take 7 of the 8 bytes. Id 213 gives "d50102", whose red
    // channel is 213 again. This works as an identity because every id used here is below 256;
    // larger ones would share a red value.
    char rgb[8];
    std::snprintf(rgb, sizeof rgb, "%02x0102", id & 0xFF);
    return "{\"id\": " + std::to_string(id) + R"(, "files": [{"sprite": {"layout": "direct", "width": 1, "height": 1,
            "frames": [{"rgb": ")" + rgb + "\"}]}}]}";
}

std::string Manifest()
{
    // Sprite 220 is two raw bytes in place of a sprite layout. It comes first because every later
    // entry brings its own leading comma.
    std::string sprites = "{\"id\": 220, \"files\": [{\"hex\": \"0102\"}]}";
    for (int32_t id = 210; id <= 215; ++id) sprites += ", " + Sprite(id);
    for (int32_t id = 230; id <= 233; ++id) sprites += ", " + Sprite(id);
    for (int32_t i = 0; i < kSmallCount; ++i) sprites += ", " + Sprite(kFirstSmall + i);
    return "{\"archiveCount\": 61, \"archives\": [{\"id\": 8, \"groups\": [" + sprites + "]}]}";
}

// Keeps what it is given; usable until the test says otherwise.
class KeepingTextures final : public ITextureManager {
public:
    // Stands in for a texture. The handle shares ownership of it and also points to the keep
    // counter inside it, so the counter lives as long as any handle does.
    struct Made {
        int32_t red;
        int32_t keep = 0;
    };
    TextureKeepHandle GetTexture(uint64_t) override { return {}; }
    TextureKeepHandle CreateTexture(const uint8_t* pixels, int32_t width, int32_t height, int32_t format,
                                    const TexturePlacement&) override
    {
        // Every sprite in the manifest is 1 x 1, so any other size means that the decoder or its
        // caller passed on the wrong data.
        EXPECT_EQ(width, 1);
        EXPECT_EQ(height, 1);
        EXPECT_EQ(format, 1);
        auto made = std::make_shared<Made>(Made{pixels[0]});
        created.push_back(made->red);
        // The counter's address is taken from the shared object, not from the temporary it was
        // built from, so it stays valid after the return.
        return {made, &made->keep};
    }
    bool IsUsable(const TextureKeepHandle& handle) override { return handle.reference != nullptr; }
    // Gives the sprite id back, or -1 for an empty handle, which no red value can equal. The cast
    // holds only for handles that CreateTexture above has made.
    static int32_t RedOf(const TextureKeepHandle& handle)
    {
        return handle.reference ? static_cast<const Made*>(handle.reference.get())->red : -1;
    }

    // The red value of each texture in order of creation, repeats included. The tests read both
    // the loading order and the number of cache misses from it.
    std::vector<int32_t> created;
};

// Runs both sprite lists against a real content server. Start builds the chain from server to
// store to source to lists, each using the one before. A test then asks for a sprite, waits for
// the data and asks again, since the first request cannot be answered from memory.
class OverheadSprites : public PackedManifestTest<Manifest> {
protected:
    // Called by each test and not by SetUp, because the server's options, such as a group to hold
    // back, must be known when it starts.
    void Start(const std::vector<std::string>& options = {})
    {
        ASSERT_FALSE(s_root.empty());
        ASSERT_TRUE(server.Start(options, s_root));
        harness = std::make_unique<StoreWithWorker>(server);
        source = std::make_unique<ArchiveStoreSource>(*harness->store);
        const ArchiveInfo& info = *harness->archives->Get(2);
        const ArchiveInfo& sprites = *harness->archives->Get(8);
        // The sprite archive's index has to be ready before any lookup, so that the tests wait for
        // the groups alone.
        ASSERT_TRUE(harness->TickUntil([&] { return source->RequestIndex(sprites) == ArchiveStatus::Ready; }));
        // The context carries the addresses of the language, the source and the archive info, so
        // these must outlive the two lists made from it.
        const TypeListContext context{nullptr, &language, source.get(), &info};
        // The last argument is the capacity of the list's own sprite cache; the eviction test
        // relies on it being 32.
        bars = std::make_unique<OverheadBarTypeList>(context, GetTypeLocation(72), CachingMode::Cache, 32);
        markers = std::make_unique<OverheadMarkerTypeList>(context, GetTypeLocation(46), CachingMode::Cache, 32);
    }
    // Takes things down in the reverse order of Start: the lists use the source, and the source
    // uses the store inside the harness. The server and the textures are members and are still
    // there at this point.
    void TearDown() override
    {
        bars.reset();
        markers.reset();
        source.reset();
        harness.reset();
    }
    std::unique_ptr<OverheadBarType> Bar(std::vector<int32_t> sprites)
    {
        auto bar = std::make_unique<OverheadBarType>(bars.get(), 1);
        // Sprites not named by the caller become -1 and are never requested, so Bar({210, 212})
        // loads exactly two.
        sprites.resize(6, -1);
        // The assignments follow the order in which a miss loads the fields, so a test can compare
        // its own argument list with textures.created.
        bar->fillSprite0 = sprites[0];
        bar->backgroundSprite0 = sprites[1];
        bar->fillSprite1 = sprites[2];
        bar->backgroundSprite1 = sprites[3];
        bar->fillSprite2 = sprites[4];
        bar->backgroundSprite2 = sprites[5];
        return bar;
    }
    // Asks until the handle has an entry.
    TextureKeepHandle Texture(const std::function<TextureKeepHandle()>& get)
    {
        TextureKeepHandle handle;
        // The lookup itself is repeated on each try, because it is the lookup that makes the
        // texture once the data has arrived. On a timeout the check fails and the empty handle is
        // returned.
        EXPECT_TRUE(harness->TickUntil([&] {
            handle = get();
            return handle.reference != nullptr;
        }));
        return handle;
    }
    // Ticks until the store holds the groups (asked for already) in memory.
    void AwaitInMemory(const std::vector<int32_t>& ids)
    {
        const ArchiveInfo& sprites = *harness->archives->Get(8);
        // Any status other than Pending ends the wait, so a group that arrives but cannot be
        // decoded does not block it. No textures are made here; that is left to the next lookup.
        EXPECT_TRUE(harness->TickUntil([&] {
            for (int32_t id : ids) {
                if (source->GetFileStatus(sprites, uint32_t(id), 0, ArchiveSource::ClassOf(sprites), true) ==
                    ArchiveStatus::Pending) {
                    return false;
                }
            }
            return true;
        }));
    }

    int32_t language = 0;
    ContentServerProcess server;
    std::unique_ptr<StoreWithWorker> harness;
    std::unique_ptr<ArchiveStoreSource> source;
    std::unique_ptr<OverheadBarTypeList> bars;
    std::unique_ptr<OverheadMarkerTypeList> markers;
    KeepingTextures textures;
};

TEST_F(OverheadSprites, SpriteMinusOneTouchesNeitherArchiveNorCache)
{
    Start();
    auto bar = Bar({-1, -1, -1, -1, -1, -1});
    // Read before the lookups, so that the comparison at the end proves they did not even count as
    // a use of the cache.
    const uint64_t clock = bars->OwnCacheOf().Clock();
    for (int i = 0; i < 5; ++i) {
        harness->Tick();
        EXPECT_FALSE(bar->GetSprite(&textures, -1).reference);
        EXPECT_FALSE(bar->GetSprite(&textures, bar->fillSprite0).reference);
        bar->LoadSprite(&textures, -1);
    }
    // Start has already fetched the archive's index, and that must not show up here: only replies
    // for the archive's groups would.
    EXPECT_EQ(server.Count("reply 8/"), 0u);
    EXPECT_EQ(bars->OwnCacheOf().Count(), 0u);
    EXPECT_EQ(bars->OwnCacheOf().Clock(), clock);
    EXPECT_TRUE(textures.created.empty());
}

TEST_F(OverheadSprites, AMissLoadsAllSixSpritesInFieldOrderAndLaterLookupsHit)
{
    Start();
    // The ids are shuffled so that field order differs from numeric order, and the one asked for
    // sits in the third field. Loading by number, or the requested sprite first, would give a
    // different sequence.
    auto bar = Bar({213, 211, 215, 210, 214, 212});
    // This lookup comes back empty but requests all six groups, which is what the wait below
    // depends on.
    EXPECT_FALSE(bar->GetSprite(&textures, 215).reference) << "nothing is in memory yet";
    AwaitInMemory({210, 211, 212, 213, 214, 215});
    EXPECT_TRUE(textures.created.empty());
    const TextureKeepHandle third = bar->GetSprite(&textures, 215);
    EXPECT_EQ(KeepingTextures::RedOf(third), 215);
    EXPECT_EQ(textures.created, (std::vector<int32_t>{213, 211, 215, 210, 214, 212})) << "in field order";
    for (int32_t id : {210, 211, 212, 213, 214, 215}) EXPECT_EQ(KeepingTextures::RedOf(bar->GetSprite(&textures, id)), id);
    EXPECT_EQ(textures.created.size(), 6u) << "every later lookup hits";
    EXPECT_EQ(bars->OwnCacheOf().Count(), 6u);
    EXPECT_EQ(markers->OwnCacheOf().Count(), 0u) << "each list has its own cache";
}

TEST_F(OverheadSprites, MarkersLoadLeftMiddleIconRight)
{
    Start();
    OverheadMarkerType marker(markers.get(), 2);
    marker.leftSprite = 233;
    marker.middleSprite = 231;
    marker.iconSprite = 230;
    marker.rightSprite = 232;
    // Asking for the icon requests all four sprites. Later the right sprite is asked for, yet
    // creation still runs left, middle, icon, right: 233, 231, 230, 232.
    EXPECT_FALSE(marker.GetIconSprite(&textures).reference);
    AwaitInMemory({230, 231, 232, 233});
    EXPECT_EQ(KeepingTextures::RedOf(marker.GetRightSprite(&textures)), 232);
    EXPECT_EQ(textures.created, (std::vector<int32_t>{233, 231, 230, 232}));
    EXPECT_EQ(KeepingTextures::RedOf(marker.GetLeftSprite(&textures)), 233);
    EXPECT_EQ(KeepingTextures::RedOf(marker.GetMiddleSprite(&textures)), 231);
    EXPECT_EQ(KeepingTextures::RedOf(marker.GetIconSprite(&textures)), 230);
    EXPECT_EQ(textures.created.size(), 4u);
    EXPECT_EQ(markers->OwnCacheOf().Count(), 4u);
    EXPECT_FALSE(marker.GetSprite(&textures, -1).reference);
}

TEST_F(OverheadSprites, AHeldBackSpriteGivesTheEmptyHandleAndLoadsOnALaterCall)
{
    Start({"--hold", "8/212"});
    auto bar = Bar({210, 212});
    EXPECT_FALSE(bar->GetSprite(&textures, 212).reference);
    // Waits until the server reports the hold, so that the empty lookups below are due to the held
    // reply and not to a request still on its way.
    EXPECT_TRUE(harness->TickUntil([&] { return server.Has("fault hold 8/212"); }));
    // Only 210 is awaited: 212 stays pending until the signal, and waiting for it here would time
    // out.
    AwaitInMemory({210});
    for (int i = 0; i < 50; ++i) {
        harness->Tick();
        EXPECT_FALSE(bar->GetSprite(&textures, 212).reference);
    }
    // Each of the 50 misses goes through the record's sprites again, but 210 is already cached and
    // must not be made twice.
    EXPECT_EQ(textures.created, (std::vector<int32_t>{210})) << "the other sprite is in";
    // The signal makes the server release the held reply, after which the repeated lookup can
    // succeed.
    ASSERT_EQ(kill(server.Pid(), SIGUSR1), 0);
    const TextureKeepHandle held = Texture([&] { return bar->GetSprite(&textures, 212); });
    EXPECT_EQ(KeepingTextures::RedOf(held), 212);
    EXPECT_EQ(textures.created, (std::vector<int32_t>{210, 212}));
}

TEST_F(OverheadSprites, AnUndecodableFileCachesNothing)
{
    Start();
    auto bar = Bar({220, 210});
    EXPECT_FALSE(bar->GetSprite(&textures, 220).reference);
    AwaitInMemory({220, 210});
    // The bytes are in memory by now, so each lookup fails in decoding. The failure must neither
    // stop 210 from loading nor leave an entry, hence a count of 1.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(bar->GetSprite(&textures, 220).reference);
    EXPECT_EQ(textures.created, (std::vector<int32_t>{210}));
    EXPECT_EQ(bars->OwnCacheOf().Count(), 1u);
}

TEST_F(OverheadSprites, TheThirtyThirdSpriteEvictsTheLeastRecentlyUsed)
{
    Start();
    std::vector<std::unique_ptr<OverheadBarType>> records;
    // Each record has a single sprite, so one lookup adds at most one entry and the order of use
    // is fully under the test's control.
    for (int32_t i = 0; i < kSmallCount; ++i) records.push_back(Bar({kFirstSmall + i}));
    // Fills the cache with 100 to 131 one at a time, which leaves 100 as the least recently used.
    for (int32_t i = 0; i < kSmallCount - 1; ++i) {
        (void)Texture([&] { return records[size_t(i)]->GetSprite(&textures, kFirstSmall + i); });
    }
    EXPECT_EQ(bars->OwnCacheOf().Count(), 32u);
    (void)records[0]->GetSprite(&textures, kFirstSmall);  // 0 is now newer than 1
    (void)Texture([&] { return records.back()->GetSprite(&textures, kFirstSmall + kSmallCount - 1); });
    // The lookup of 100 made 101 the oldest entry, so loading 132 pushed out 101 and the count
    // stays at 32.
    EXPECT_EQ(bars->OwnCacheOf().Count(), 32u);
    EXPECT_EQ(textures.created.size(), 33u);
    (void)records[0]->GetSprite(&textures, kFirstSmall);
    EXPECT_EQ(textures.created.size(), 33u) << "0 stayed";
    (void)Texture([&] { return records[1]->GetSprite(&textures, kFirstSmall + 1); });
    // 32 sprites to fill the cache, then 132, then 101 again make 34. A cache that evicted by age
    // of insertion would have dropped 100 and failed the check above.
    EXPECT_EQ(textures.created.size(), 34u) << "1 was evicted and is made again";
}

TEST_F(OverheadSprites, AgeEvictsOnlyTexturesNobodyHolds)
{
    Start();
    auto bar = Bar({210, 211, 212});
    EXPECT_FALSE(bar->GetSprite(&textures, 211).reference);
    AwaitInMemory({210, 211, 212});
    // This lookup makes all three textures, but the test keeps a handle to 211 alone.
    TextureKeepHandle held = bar->GetSprite(&textures, 211);
    (void)bar->GetSprite(&textures, 210);
    EXPECT_EQ(bars->OwnCacheOf().Count(), 3u);
    bars->Age(1);
    EXPECT_EQ(bars->OwnCacheOf().Count(), 1u) << "only the held one stays";
    // The held texture is still found in the cache, so the number of textures made stays at 3.
    EXPECT_EQ(KeepingTextures::RedOf(bar->GetSprite(&textures, 211)), 211);
    EXPECT_EQ(textures.created.size(), 3u);
    // With the last outside handle gone, the same ageing call now drops the entry it spared
    // before.
    held = TextureKeepHandle{};
    bars->Age(1);
    EXPECT_EQ(bars->OwnCacheOf().Count(), 0u);
    bars->Clear();
    // After clearing, the full capacity of 32 is free again.
    EXPECT_EQ(bars->OwnCacheOf().Remaining(), 32);
}

}  // namespace
}  // namespace mrv
