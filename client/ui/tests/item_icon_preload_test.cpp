// The item-icon preload over the real "PreloadList" row of the object cache store (written by one
// object cache, read back by the next), the standard objects served by the loopback content
// server into the definition manager, and the sprite texture manager of a scene renderer on a
// Mesa device: icons already in the manager draw Ready at once, one without a model builder
// stays pending. The screen renderer's frame runs the step and writes its status line; the
// stored bytes are read with the sqlite3 tool and compared with perl's packing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/materials/ManagedTextureSource.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/ui/ItemIconPreload.h"
#include "client/ui/ScreenRenderer.h"
#include "storage/ObjectCacheStores.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

// The standard objects 0 to 8 (tools/contentpack/standard/content.py) and one nobody defines.
constexpr int32_t kObjects = 9;
constexpr int32_t kUndefined = 4000;
constexpr int64_t kStart = 1000000;

// The key of object o with outline and shadow colour, as the icon key packs them.
uint64_t Key(int32_t object, uint32_t outline, uint32_t shadow)
{
    return uint64_t(object) | 1u << 17 | uint64_t(outline) << 18 | uint64_t(shadow) << 21;
}

std::string PerlPackedHex(const std::vector<uint64_t>& keys)
{
    std::string list;
    for (uint64_t k : keys) list += "," + std::to_string(k);
    return testing::Run("perl -e 'print uc unpack(\"H*\", pack(\"CCnQ<*\", 3, 3, " + std::to_string(keys.size()) +
                        list + "))'");
}

class ItemIconPreloadTest : public test::Batch2DFixture {
protected:
    static void SetUpTestSuite()
    {
        s_served = std::make_unique<test::ServedDefinitions>();
        if (!s_served->Start("")) {
            s_served.reset();
            return;
        }
        const bool loaded = s_served->LoadUntil([] {
            for (int32_t id = 0; id < kObjects; ++id) {
                const ArchiveStatus* status = nullptr;
                auto* record = s_served->manager->Objects()->Get(id, &status);
                if (record == nullptr || *record == nullptr) return false;
            }
            return true;
        });
        if (!loaded) s_served.reset();
    }
    static void TearDownTestSuite() { s_served.reset(); }

    void SetUp() override
    {
        ASSERT_NE(s_served, nullptr) << "the standard definitions did not load";
        test::Batch2DFixture::SetUp();
        if (HasFatalFailure()) return;
        m_sub = testing::CurrentTestName();
        m_file = testing::PrivateHome::Root() + "/" + m_sub + "/ObjCache.kcache";
        m_source = std::make_unique<ManagedTextureSource>(m_renderer->Textures());
        m_screen.FrameServices().iconPreloadFrame = [this] {
            ItemIconPreload::Frame frame;
            frame.definitions = s_served->manager.get();
            frame.textures = &m_renderer->Textures();
            frame.batch = m_batch;
            frame.icons.renderer = m_renderer.get();
            frame.icons.definitions = s_served->manager.get();
            return frame;
        };
    }
    void TearDown() override
    {
        m_screen.FrameServices().iconPreload = nullptr;
        m_preload.reset();
        m_cache.reset();
        if (m_renderer) m_renderer->Textures().ResetPages();
        test::Batch2DFixture::TearDown();
    }

    // The keys stored by one object cache, then a second one that has read them back, and the
    // preload over it in the screen renderer's frame.
    void Stored(const std::vector<uint64_t>& keys)
    {
        {
            ObjectCacheStores writer(m_sub.c_str(), nullptr);
            ASSERT_TRUE(testing::Drain(writer.GetStore()));
            writer.SetPreloadComplete(true);
            for (uint64_t k : keys) writer.TouchRecentId(k);
        }
        FileSystemSQL::ProcessAllStores();
        m_cache = std::make_unique<ObjectCacheStores>(m_sub.c_str(), m_source.get());
        ASSERT_TRUE(testing::Drain(m_cache->GetStore()));
        ASSERT_EQ(m_cache->GetRecentKeys(), keys);
        m_preload = std::make_unique<ItemIconPreload>(*m_cache, nullptr, [this] { return m_now; });
        m_screen.FrameServices().iconPreload = m_preload.get();
    }
    // Icons already in the texture manager, for every key but the skipped ones.
    void Reserve(const std::vector<uint64_t>& keys, const std::vector<size_t>& skipped = {})
    {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (std::find(skipped.begin(), skipped.end(), i) != skipped.end()) continue;
            ASSERT_NE(m_renderer->Textures().ReserveSprite(int64_t(keys[i])), nullptr) << i;
        }
    }
    // One frame of the screen renderer with the batch in a frame of the device.
    void Frame()
    {
        ASSERT_TRUE(m_main->BeginFrame());
        m_screen.RenderFrame(0.02f);
        m_main->EndFrame();
        m_renderer->FlushFrame();
        Settle();
    }
    std::string StoredHex()
    {
        std::string hex = testing::Sqlite(m_file, "SELECT hex(DATA) FROM cache WHERE KEY=CAST('PreloadList' AS BLOB)");
        while (!hex.empty() && hex.back() == '\n') hex.pop_back();
        return hex;
    }

    static inline std::unique_ptr<test::ServedDefinitions> s_served;
    std::string m_sub, m_file;
    std::unique_ptr<ManagedTextureSource> m_source;
    std::unique_ptr<ObjectCacheStores> m_cache;
    std::unique_ptr<ItemIconPreload> m_preload;
    ScreenRenderer m_screen{nullptr, nullptr, nullptr, nullptr, nullptr};
    int64_t m_now = kStart;
};

TEST_F(ItemIconPreloadTest, AnEmptyListIsDoneInTheFirstFrame)
{
    Stored({});
    Frame();
    EXPECT_TRUE(m_cache->IsPreloadComplete());
    EXPECT_EQ(m_cache->GetPreloadPercentage(), 100);
    EXPECT_EQ(m_screen.StatusKind(), ScreenRenderer::kNoKind) << m_screen.StatusText();
    EXPECT_TRUE(m_cache->GetPreloadSlots().empty());
}

TEST_F(ItemIconPreloadTest, TwoHundredFiftyReadyKeysTakeThreeFramesAndArePinned)
{
    std::vector<uint64_t> keys;
    for (uint32_t shadow = 0; keys.size() < 250; ++shadow) {
        for (int32_t object = 0; object < kObjects && keys.size() < 250; ++object) {
            for (uint32_t outline = 0; outline < 4 && keys.size() < 250; ++outline) {
                keys.push_back(Key(object, outline, shadow));
            }
        }
    }
    Stored(keys);
    Reserve(keys);
    const struct {
        uint64_t cursor;
        int32_t percent;
        bool done;
    } frames[] = {{100, 40, false}, {200, 80, false}, {250, 100, true}};
    for (const auto& f : frames) {
        Frame();
        EXPECT_EQ(m_cache->GetPreloadCursor(), f.cursor);
        EXPECT_EQ(m_cache->GetPreloadPercentage(), f.percent);
        EXPECT_EQ(m_cache->IsPreloadComplete(), f.done);
        if (!f.done) {
            EXPECT_EQ(m_screen.StatusText(), "Pre-loading inventory icons..." + std::to_string(f.percent) + "%");
            EXPECT_EQ(m_cache->GetPreloadSlots().size(), size_t(ItemIconPreload::kRingSlots));
        }
    }
    EXPECT_EQ(m_screen.StatusKind(), ScreenRenderer::kNoKind);
    EXPECT_TRUE(m_cache->GetPreloadSlots().empty());
    for (uint64_t k : {keys[0], keys[123], keys[249]}) {
        const TextureHandle texture = m_renderer->Textures().GetTexture(int64_t(k));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->pinCount, 1);
    }
}

TEST_F(ItemIconPreloadTest, APendingKeyHoldsTheCursorAndAMissingObjectIsDropped)
{
    std::vector<uint64_t> keys;
    for (int32_t i = 0; i < 10; ++i) keys.push_back(Key(i % kObjects, uint32_t(i / kObjects), 0));
    Stored(keys);
    // Key 3 has no icon yet, and nothing can build one (no asset workers): it stays pending.
    Reserve(keys, {3});
    for (int frame = 0; frame < 2; ++frame) {
        Frame();
        EXPECT_EQ(m_cache->GetPreloadCursor(), 3u);
        EXPECT_EQ(m_cache->GetPreloadPercentage(), 90);
        EXPECT_FALSE(m_cache->IsPreloadComplete());
        EXPECT_EQ(m_screen.StatusKind(), ScreenRenderer::kIconPreloadKind);
        EXPECT_EQ(m_screen.StatusText(), "Pre-loading inventory icons...90%");
    }

    // A key whose object nobody defines goes, and the list is one shorter: 8 of 9 ready.
    m_preload.reset();
    m_cache.reset();
    m_sub += "-missing";
    m_file = testing::PrivateHome::Root() + "/" + m_sub + "/ObjCache.kcache";
    std::vector<uint64_t> withMissing = keys;
    withMissing[5] = Key(kUndefined, 0, 0);
    Stored(withMissing);
    Frame();
    std::vector<uint64_t> left = withMissing;
    left.erase(left.begin() + 5);
    EXPECT_EQ(m_cache->GetRecentKeys(), left);
    EXPECT_EQ(m_cache->GetPreloadCursor(), 3u);
    EXPECT_EQ(m_cache->GetPreloadPercentage(), 8 * 100 / 9);
}

TEST_F(ItemIconPreloadTest, OnceDoneTheListIsSavedEveryThirtySecondsAfterAChange)
{
    const std::vector<uint64_t> keys = {Key(0, 0, 0), Key(1, 0, 0), Key(6, 2, 0x302020)};
    Stored(keys);
    Reserve(keys);
    const std::string before = StoredHex();
    ASSERT_EQ(before, PerlPackedHex(keys));
    Frame();
    ASSERT_TRUE(m_cache->IsPreloadComplete());
    EXPECT_EQ(m_cache->GetLastSaveTime(), kStart) << "the save check runs at the preload's end";

    // A newly shown icon changes the list; nothing is written before 30 s have passed.
    const uint64_t added = Key(4, 1, 0);
    m_cache->TouchRecentId(added);
    m_now = kStart + 20000;
    Frame();
    FileSystemSQL::ProcessAllStores();
    ASSERT_TRUE(testing::Drain(m_cache->GetStore()));
    EXPECT_EQ(StoredHex(), before);

    m_now = kStart + 30001;
    Frame();
    ASSERT_TRUE(testing::Drain(m_cache->GetStore()));
    std::vector<uint64_t> saved = keys;
    saved.push_back(added);
    EXPECT_EQ(StoredHex(), PerlPackedHex(saved));
    EXPECT_FALSE(m_cache->IsDirty());

    // Without a change nothing is written again.
    testing::Sqlite(m_file, "UPDATE cache SET DATA=X'00' WHERE KEY=CAST('PreloadList' AS BLOB)");
    m_now = kStart + 70000;
    Frame();
    ASSERT_TRUE(testing::Drain(m_cache->GetStore()));
    EXPECT_EQ(StoredHex(), "00");
    EXPECT_EQ(m_cache->GetLastSaveTime(), kStart + 70000);
}

}  // namespace
}  // namespace mrv
