// The object cache's recent-icon list: touches, texture keep counts, device loss, and the
// "PreloadList" row in the "ObjCache" store, compared with bytes packed by perl.
#include <gtest/gtest.h>

#include <map>

#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "storage/ObjectCacheStores.h"
#include "storage/PreloadList.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

using testing::Sqlite;

// gtest takes ownership of the registered environment, so nothing here deletes it. Registering it
// at namespace scope puts it in place before any test starts, and the fixture's set-up needs that
// for PrivateHome::Root().
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

// Texture entries by id, as the texture manager keeps them; ids with bit 0x20000 have none.
class FakeTextureManager final : public ITextureManager {
public:
    // The first request for an id creates its counter at 0, and later requests hand out the same
    // one, so keeps taken through any handle add up where Keep() can read them. An id such as
    // 0x20005 gets an empty handle and leaves no trace in the map.
    TextureKeepHandle GetTexture(uint64_t id) override {
        if (id & 0x20000) return {};
        auto& entry = entries[id];
        if (!entry) entry = std::make_shared<int32_t>(0);
        return {entry, entry.get()};
    }
    TextureKeepHandle CreateTexture(const uint8_t*, int32_t, int32_t, int32_t, const TexturePlacement&) override {
        return {};
    }
    bool IsUsable(const TextureKeepHandle& handle) override { return handle.HasEntry(); }
    // -999 means the id was never asked for, which a count of 0 (asked for, then released) must
    // not be mistaken for. Testing with count() first avoids operator[] adding an entry just by
    // looking.
    int32_t Keep(uint64_t id) { return entries.count(id) ? *entries[id] : -999; }
    std::map<uint64_t, std::shared_ptr<int32_t>> entries;
};

// Hex of perl's pack of the format bytes, the big-endian count and little-endian keys.
std::string PerlPackedHex(const std::vector<uint64_t>& keys, size_t count) {
    std::string list;
    for (uint64_t k : keys) list += (list.empty() ? "" : ",") + std::to_string(k);
    // The count is passed apart from the keys so that a test can claim more keys than follow. Key
    // 9 with count 1 gives 03030001 and then 0900000000000000; the upper case matches what
    // SQLite's hex() prints.
    return testing::Run("perl -e 'print uc unpack(\"H*\", pack(\"CCnQ<*\", 3, 3, " + std::to_string(count) +
                        (list.empty() ? "" : ", " + list) + "))'");
}

class ObjectCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sub = testing::CurrentTestName();
        m_file = testing::PrivateHome::Root() + "/" + m_sub + "/ObjCache.kcache";
    }
    std::string StoredHex() {
        // SQLite never treats a TEXT value as equal to a BLOB, so the name has to be cast for the
        // row to be found. The shell's output ends in a newline, which the expected strings add.
        return Sqlite(m_file, "SELECT hex(DATA) FROM cache WHERE KEY=CAST('PreloadList' AS BLOB)");
    }
    void Store(const std::string& hex) {
        // Opening and draining the store first makes the file and its cache table, so the INSERT
        // has somewhere to go. OR REPLACE lets a loop plant one case after another in the same
        // file.
        auto store = FileSystemSQL::Open("ObjCache", FolderKind::CacheFolder, m_sub.c_str(), false);
        ASSERT_TRUE(testing::Drain(store));
        Sqlite(m_file, "INSERT OR REPLACE INTO cache VALUES(CAST('PreloadList' AS BLOB), X'" + hex + "')");
    }
    std::unique_ptr<ObjectCacheStores> Loaded() {
        auto cache = std::make_unique<ObjectCacheStores>(m_sub.c_str(), &m_textures);
        // Draining answers the load that the constructor posted, so the list read from the file is
        // in place when the test gets the cache.
        EXPECT_TRUE(testing::Drain(cache->GetStore()));
        return cache;
    }
    std::string m_sub;
    std::string m_file;
    // The caches hold a pointer to this manager. As a fixture member it outlives them, since they
    // are locals of the test bodies.
    FakeTextureManager m_textures;
};

TEST_F(ObjectCacheTest, FirstRunSavesTheEmptyListAndThenTheTouchedKeys) {
    auto cache = Loaded();
    EXPECT_TRUE(cache->GetRecentKeys().empty());
    cache->SavePreloadList();
    ASSERT_TRUE(testing::Drain(cache->GetStore()));
    EXPECT_EQ(StoredHex(), "03030000\n");
    EXPECT_EQ(StoredHex(), PerlPackedHex({}, 0) + "\n");

    cache->SetPreloadComplete(true);
    // The second key has eight different bytes, so a wrong byte order would show, and the third
    // fills all 64 bits. Both have bit 0x20000 set and so no texture, yet they must be saved and
    // loaded like the others.
    const std::vector<uint64_t> keys = {1, 0x0102030405060708ULL, 0xFFFFFFFFFFFFFFFFULL, 70000};
    for (uint64_t k : keys) cache->TouchRecentId(k);
    cache.reset();  // saves once more, whatever dirty says
    FileSystemSQL::ProcessAllStores();
    auto reopened = Loaded();
    EXPECT_EQ(reopened->GetRecentKeys(), keys);
    EXPECT_EQ(StoredHex(), PerlPackedHex(keys, keys.size()) + "\n");
}

TEST_F(ObjectCacheTest, StoredListsAreReadWithinTheirBounds) {
    struct Case {
        const char* what;
        std::string hex;
        size_t expected;
    };
    std::vector<uint64_t> many(2000);
    // Consecutive values from 5000 make index 1 hold 5001, which shows that a list cut to the
    // capacity keeps its front part.
    for (size_t i = 0; i < many.size(); ++i) many[i] = 5000 + i;
    // The second case claims five keys but holds two and two stray bytes, so only the whole keys
    // count. In the third, substr(8) drops the four header bytes of a good list, so key 9 follows
    // a header that differs in its second byte.
    const std::vector<Case> cases = {
        {"count above the capacity", PerlPackedHex(many, 2000), ObjectCacheStores::kCapacity},
        {"count above the keys held", PerlPackedHex({11, 12}, 5) + "AABB", 2},
        {"wrong format byte", "03040001" + PerlPackedHex({9}, 1).substr(8), 0},
        {"too short", "0303", 0},
    };
    for (const Case& c : cases) {
        Store(c.hex);
        auto cache = Loaded();
        EXPECT_EQ(cache->GetRecentKeys().size(), c.expected) << c.what;
        if (c.expected > 0) {
            EXPECT_EQ(cache->GetRecentKeys()[1], c.expected == 2 ? 12u : 5001u) << c.what;
        }
        cache->SetPreloadComplete(false);
        cache.reset();
        FileSystemSQL::ProcessAllStores();
    }
    // A decoder never reads past the value it is given.
    std::vector<uint64_t> out;
    // The header claims 65535 keys, but only three bytes follow, less than one 8-byte key.
    // Decoding still succeeds, with an empty list.
    const uint8_t header[] = {3, 3, 0xFF, 0xFF, 1, 2, 3};
    EXPECT_TRUE(DecodePreloadList(header, sizeof header, 1536, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(ObjectCacheTest, TouchesKeepTheListBoundedAndTheTexturesKept) {
    auto cache = Loaded();
    cache->TouchRecentId(42);  // ignored while the preload runs
    EXPECT_TRUE(cache->GetRecentKeys().empty());
    EXPECT_EQ(m_textures.Keep(42), -999);

    cache->SetPreloadComplete(true);
    // This fills the list exactly to its capacity, so key 1 is the oldest and still kept. The next
    // new key will be the first to push one out.
    for (uint64_t k = 1; k <= ObjectCacheStores::kCapacity; ++k) cache->TouchRecentId(k);
    EXPECT_EQ(cache->GetRecentKeys().size(), ObjectCacheStores::kCapacity);
    EXPECT_EQ(m_textures.Keep(1), 1);
    EXPECT_TRUE(cache->IsDirty());

    cache->SetDirty(false);
    cache->TouchRecentId(1);  // a listed key moves last, dirty stays clear, keep stays 1
    EXPECT_EQ(cache->GetRecentKeys().back(), 1u);
    EXPECT_EQ(cache->GetRecentKeys().front(), 2u);
    EXPECT_FALSE(cache->IsDirty());
    EXPECT_EQ(m_textures.Keep(1), 1);

    // Key 1 has just moved to the end, so the oldest is now 2. Key 9999 pushes it out, which
    // leaves 3 in front.
    cache->TouchRecentId(9999);  // a new key drops the oldest and releases its texture
    EXPECT_EQ(cache->GetRecentKeys().size(), ObjectCacheStores::kCapacity);
    EXPECT_EQ(cache->GetRecentKeys().front(), 3u);
    EXPECT_EQ(cache->GetRecentKeys().back(), 9999u);
    EXPECT_EQ(m_textures.Keep(2), 0);
    EXPECT_EQ(m_textures.Keep(9999), 1);
    EXPECT_TRUE(cache->IsDirty());

    cache->TouchRecentId(0x20000 | 5);  // no texture entry: listed, no keep count
    EXPECT_EQ(cache->GetRecentKeys().back(), 0x20005u);
    EXPECT_EQ(m_textures.entries.count(0x20005), 0u);

    // A reset with 1 leaves the preload state alone, while one with 0 clears it. The list of keys
    // survives both.
    cache->OnDeviceReset(1);
    EXPECT_TRUE(cache->IsPreloadComplete());
    cache->OnDeviceReset(0);
    EXPECT_FALSE(cache->IsPreloadComplete());
    EXPECT_EQ(cache->GetRecentKeys().size(), ObjectCacheStores::kCapacity);
}

TEST_F(ObjectCacheTest, DeviceLossThroughTheRenderDeviceRestartsThePreload) {
    RenderDevice_OGL device;
    auto cache = Loaded();
    EXPECT_TRUE(device.IsDeviceListenerRegistered(cache.get()));
    EXPECT_EQ(cache->GetGroup(), kDeviceGroupDefault);
    cache->SetPreloadComplete(true);
    // The cursor and percentage are set to values other than zero so that the restart can be seen
    // to clear them.
    cache->SetPreloadCursor(17);
    cache->SetPreloadPercentage(40);
    device.NotifyDeviceLost();
    EXPECT_FALSE(cache->IsPreloadComplete());
    EXPECT_EQ(cache->GetPreloadCursor(), 0u);
    EXPECT_EQ(cache->GetPreloadPercentage(), 0);
    // The address is taken while the cache exists, to ask the device about it after the cache is
    // gone.
    const IDeviceListener* listener = cache.get();
    cache.reset();
    EXPECT_FALSE(device.IsDeviceListenerRegistered(listener));
}

TEST_F(ObjectCacheTest, LateListIsAppendedBehindKeysAlreadyListed) {
    Store(PerlPackedHex({7, 8}, 2));
    // Loaded() would drain the store and bring the list in before the touch. Built directly, the
    // cache lists 8 first, and the stored 7 and 8 then go behind it as they are, the repeated 8
    // included.
    auto cache = std::make_unique<ObjectCacheStores>(m_sub.c_str(), &m_textures);
    cache->SetPreloadComplete(true);
    cache->TouchRecentId(8);
    ASSERT_TRUE(testing::Drain(cache->GetStore()));
    EXPECT_EQ(cache->GetRecentKeys(), (std::vector<uint64_t>{8, 7, 8}));
    cache->SetPreloadComplete(false);
}

}  // namespace
}  // namespace mrv
