// The viewport-map texture cache over the real texture manager and archive store on Mesa, with
// a stepped clock: one texture per id however often it is asked for, eviction past 10 seconds
// idle, the sky box ids, the format flags each mode takes on each device probe, and a created
// texture's texels against python3's decode of the standard set's file.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/materials/RenderTextureCache.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/tests/MaterialsTestSupport.h"
#include "client/renderer/materials/tests/StandardStoreTest.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

// The standard set's uncompressed 8 x 8 image of two levels (archive 54).
constexpr int32_t kRawTexture = 20;
// Another, 256 x 16.
constexpr int32_t kWideTexture = 22;

// Sky boxes by number: what was touched, and a texture for number 0 alone.
class SkyBoxes final : public SkyBoxMapSource {
public:
    void Touch(int32_t number) override { touched.push_back(number); }
    const Texture_OGL* GetHALTexture(int32_t number) const override { return number == 0 ? &map : nullptr; }
    std::vector<int32_t> touched;
    Texture2D_OGL map{"SkyBoxMap"};
};

class CapabilityOverride {
public:
    CapabilityOverride(bool RenderDevice_OGL::*field, bool value) : m_field(field), m_saved(GetRenderDevice()->*field)
    {
        GetRenderDevice()->*field = value;
    }
    ~CapabilityOverride() { GetRenderDevice()->*m_field = m_saved; }

private:
    bool RenderDevice_OGL::*m_field;
    bool m_saved;
};

class RenderTextureCacheTest : public test::StandardStoreTest {
protected:
    static void SetUpTestSuite() { s_device = test::MakeMaterialsDevice(); }
    static void TearDownTestSuite() { s_device.reset(); }

    void SetUp() override
    {
        ASSERT_NE(s_device, nullptr) << "no GL device";
        test::StandardStoreTest::SetUp();
        if (HasFatalFailure()) return;
        manager = std::make_unique<TextureManager>(Archive(52), Archive(55), Archive(54), Archive(8));
        manager->BindArchive(manager.get(), &Store(), Archive(8));
        cache = std::make_unique<RenderTextureCache>(manager.get(), &skyBoxes, [this] { return now; });
        // Plain textures on every device: mode 2 without S3TC.
        s3tc = std::make_unique<CapabilityOverride>(&RenderDevice_OGL::m_hasS3TC, false);
        cache->SetMode(2);
    }
    void TearDown() override
    {
        cache.reset();
        s3tc.reset();
        manager.reset();
        test::StandardStoreTest::TearDown();
    }
    // Requests once a tick until the file arrived and the texture is made.
    const Texture_OGL* RequestUntilMade(int32_t id)
    {
        EXPECT_TRUE(TickUntil([&] {
            cache->Request(id);
            return cache->Find(id) != nullptr;
        })) << id;
        return cache->Find(id);
    }

    static inline std::unique_ptr<RenderDevice_OGL> s_device;
    std::unique_ptr<TextureManager> manager;
    SkyBoxes skyBoxes;
    uint64_t now = 1000000;
    std::unique_ptr<CapabilityOverride> s3tc;
    std::unique_ptr<RenderTextureCache> cache;
};

TEST_F(RenderTextureCacheTest, OneIdAskedEveryFrameMakesOneTextureThatGoesAfterTenSecondsIdle)
{
    const Texture_OGL* made = RequestUntilMade(kRawTexture);
    ASSERT_NE(made, nullptr);
    for (int frame = 0; frame < 200; ++frame) {
        now += 16;
        cache->Request(kRawTexture);
        cache->EvictStale();
        ASSERT_EQ(cache->Find(kRawTexture), made) << "frame " << frame;
    }
    EXPECT_EQ(cache->EntryCount(), 1u);
    const Texture_OGL* wide = RequestUntilMade(kWideTexture);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(cache->EntryCount(), 2u);
    now += RenderTextureCache::kMaxIdleMs;
    cache->Request(kWideTexture);
    cache->EvictStale();
    EXPECT_EQ(cache->Find(kRawTexture), made) << "idle for exactly 10,000 ms stays";
    now += 1;
    cache->EvictStale();
    EXPECT_EQ(cache->Find(kRawTexture), nullptr) << "idle for 10,001 ms goes";
    EXPECT_EQ(cache->Find(kWideTexture), wide) << "the other entry stays";
    EXPECT_EQ(cache->EntryCount(), 1u);
    // A clock that steps back keeps what it has.
    now -= 5000;
    cache->EvictStale();
    EXPECT_EQ(cache->Find(kWideTexture), wide);
}

TEST_F(RenderTextureCacheTest, NoTextureIdsDoNothingAndSkyBoxIdsReachTheSkyBoxes)
{
    for (int32_t id : {-1, -2}) {
        cache->Request(id);
        EXPECT_EQ(cache->Find(id), nullptr);
    }
    EXPECT_TRUE(skyBoxes.touched.empty());
    EXPECT_EQ(cache->EntryCount(), 0u);
    cache->Request(-3);
    cache->Request(-5);
    EXPECT_EQ(skyBoxes.touched, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(cache->Find(-3), &skyBoxes.map);
    EXPECT_EQ(cache->Find(-5), nullptr) << "sky box 2 has no map";
    EXPECT_EQ(cache->EntryCount(), 0u) << "sky boxes are not held here";
    // A texture id without a file makes nothing, now or later.
    cache->Request(9999);
    EXPECT_EQ(cache->Find(9999), nullptr);
    // Without sources nothing is found.
    RenderTextureCache bare;
    bare.Request(kRawTexture);
    bare.Request(-3);
    EXPECT_EQ(bare.Find(kRawTexture), nullptr);
    EXPECT_EQ(bare.Find(-3), nullptr);
}

TEST_F(RenderTextureCacheTest, EachModeTakesTheFlagsOfTheDeviceProbeAndANewModeDropsTheTextures)
{
    struct Case {
        bool s3tc, etc2, srgb;
        int32_t mode;
        uint32_t flags;
    };
    const Case cases[] = {
        {true, false, false, 2, 0x20}, {true, true, false, 1, 0x02}, {true, false, true, 2, 0xA0},
        {true, false, true, 1, 0x82},  {false, true, false, 1, 0x04}, {false, true, true, 3, 0x84},
        {false, true, false, 2, 0x20}, {false, true, true, 2, 0xA0},  {false, false, false, 1, 0x20},
        {false, false, true, 1, 0xA0},
    };
    for (const Case& c : cases) {
        CapabilityOverride s3(&RenderDevice_OGL::m_hasS3TC, c.s3tc), etc(&RenderDevice_OGL::m_hasETC2, c.etc2),
            srgb(&RenderDevice_OGL::m_hasSRGB, c.srgb);
        EXPECT_EQ(RenderTextureCache::FormatFlagsForMode(c.mode), c.flags)
            << "s3tc " << c.s3tc << " etc2 " << c.etc2 << " srgb " << c.srgb << " mode " << c.mode;
        RenderTextureCache fresh(manager.get(), &skyBoxes);
        EXPECT_EQ(fresh.FormatFlags(), RenderTextureCache::FormatFlagsForMode(1)) << "before a mode: mode 1's flags";
        fresh.SetMode(c.mode);
        EXPECT_EQ(fresh.FormatFlags(), c.flags);
    }
    const Texture_OGL* made = RequestUntilMade(kRawTexture);
    ASSERT_NE(made, nullptr);
    const uint32_t flags = cache->FormatFlags();
    cache->SetMode(2);
    EXPECT_EQ(cache->Find(kRawTexture), made) << "the same mode keeps the textures";
    cache->SetMode(1);
    EXPECT_EQ(cache->Find(kRawTexture), nullptr) << "another mode drops them";
    EXPECT_EQ(cache->EntryCount(), 0u);
    EXPECT_EQ(cache->Mode(), 1);
    EXPECT_EQ(cache->FormatFlags(), RenderTextureCache::FormatFlagsForMode(1));
    EXPECT_NE(flags, 0u);
}

TEST_F(RenderTextureCacheTest, AMadeTextureHoldsPythonsDecodeOfTheFileWithEveryLevel)
{
    const Texture_OGL* made = RequestUntilMade(kRawTexture);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), "TextureManager GetHALTexture 2D");
    ASSERT_EQ(made->GetDesc().width, 8);
    ASSERT_EQ(made->GetDesc().height, 8);
    EXPECT_EQ(made->GetDesc().levels, 2);
    int status = 0;
    std::istringstream in(test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                               "/tests/texture_expect.py " + MRV_CONTENT_STANDARD_DIR + "/files/54/" +
                                               std::to_string(kRawTexture) + "/0 raw",
                                           &status));
    ASSERT_EQ(status, 0);
    int32_t w = 0, h = 0;
    std::string hex;
    in >> w >> h >> hex;
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 8);
    std::vector<uint8_t> expected;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) expected.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    // python's rows run from the top, as the file stores them; the texture keeps the file's order.
    EXPECT_EQ(test::ReadTextureRGBA(*made, 0, 8, 8), expected);
}

}  // namespace
}  // namespace mrv
