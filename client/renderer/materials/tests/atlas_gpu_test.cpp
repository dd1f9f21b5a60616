// Set atlases on Mesa over the standard content: formats for the texturing level, the built-in
// squares, material textures placed from the packer's atlas sources, "MaterialSettings" blocks
// against settings_block_expect.py, placeholders, settling and readiness, the atlas set's
// reuse, extension and dropping, device loss and texturing changes. The device is pinned to
// video-memory tier 0: preset 1, a 2048-texel atlas (level shift 1).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/tests/MaterialsTestSupport.h"
#include "client/renderer/materials/tests/StandardStoreTest.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "core/log/Logger.h"
#include "core/tests/TestTools.h"

#ifndef AtlasGpuTest
#define AtlasGpuTest AtlasGpuTest
#endif

namespace mrv {
namespace {

constexpr uint32_t kSrgb = TextureAtlas::kFormatSrgb;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Texture id -> (side, colour 0xRRGGBBAA) of the atlas sources, from atlas_sources.py.
std::map<int32_t, std::pair<int32_t, uint32_t>> Sources()
{
    int status = 0;
    const std::string out = test::RunCommand(
        "python3 -B -c 'import sys; sys.path.insert(0, \"" MRV_STANDARD_DESCRIPTION "\"); import atlas_sources as a\n"
        "for t in sorted(a.atlas_textures()): print(t, a.side(t), a.colour(t))'",
        &status);
    EXPECT_EQ(status, 0) << out;
    std::map<int32_t, std::pair<int32_t, uint32_t>> sources;
    std::istringstream lines(out);
    for (int32_t id, side; lines >> id >> side;) {
        uint64_t colour = 0;
        lines >> colour;
        sources[id] = {side, uint32_t(colour)};
    }
    return sources;
}

std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The texture manager over the standard store's archives, with its material table read.
class AtlasManagerTest : public test::StandardStoreTest {
protected:
    void MakeManager()
    {
        manager = std::make_unique<TextureManager>(Archive(52), Archive(55), Archive(54), Archive(8));
        manager->BindArchive(manager.get(), &Store(), Archive(8));
        MaterialDefinitionList definitions(&Store(), Archive(26));
        ASSERT_TRUE(TickUntil([&] { return table.Update(definitions); }));
        manager->SetMaterialTable(&table);
    }
    void TearDown() override
    {
        manager.reset();
        SetTextureQualityLevel(1);
        test::StandardStoreTest::TearDown();
    }

    MaterialTable table;
    std::unique_ptr<TextureManager> manager;
};

class AtlasGpuTest : public AtlasManagerTest {
protected:
    static void SetUpTestSuite() { s_device = test::MakeMaterialsDevice(); }
    static void TearDownTestSuite() { s_device.reset(); }

    void SetUp() override
    {
        ASSERT_NE(s_device, nullptr) << "no GL device";
        s_device->m_videoMemoryLevel = 0;
        test::StandardStoreTest::SetUp();
        SetLevel(2);
        ASSERT_NO_FATAL_FAILURE(MakeManager());
    }
    void TearDown() override
    {
        sets.clear();
        AtlasManagerTest::TearDown();
    }

    void SetLevel(int32_t level)
    {
        SetTextureQualityLevel(level);
    }
    // One rendered frame: the atlas update, then the end-of-frame notices.
    void Frame()
    {
        m_harness->Tick();
        manager->UpdateAtlases();
        s_device->NotifyEndFrame();
    }
    bool FramesUntil(const std::function<bool()>& done, int frames = 2000)
    {
        for (int i = 0; i < frames; ++i) {
            if (done()) return true;
            Frame();
            usleep(1000);
        }
        return done();
    }
    // The atlas images of the ids are in the texture manager's cache.
    void LoadImages(std::initializer_list<int32_t> ids, uint32_t flags)
    {
        for (int32_t id : ids) {
            ASSERT_TRUE(TickUntil([&] { return manager->GetAtlasPixels(0, id, flags) != nullptr; })) << id;
        }
    }
    std::shared_ptr<MaterialSet> Set(std::initializer_list<int32_t> materials, int32_t kind = 0)
    {
        MaterialRefList list;
        for (int32_t m : materials) table.AppendMaterial(list, m, 0);
        list.Sort();
        auto set = MaterialSet::Create(manager->AtlasSet(), &AtlasKind::kValues[kind], list);
        sets.push_back(set);
        return set;
    }
    // Level-0 RGBA8 texels of a rectangle of a texture (the whole level is read).
    static std::vector<uint8_t> Texels(const Texture_OGL& texture, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        const int32_t side = texture.GetDesc().width;
        const std::vector<uint8_t> all = test::ReadTextureRGBA(texture, 0, side, texture.GetDesc().height);
        std::vector<uint8_t> out;
        for (int32_t r = y; r < y + h; ++r) {
            out.insert(out.end(), all.begin() + (size_t(r) * side + x) * 4, all.begin() + (size_t(r) * side + x + w) * 4);
        }
        return out;
    }
    static GLint InternalFormat(const Texture_OGL& texture)
    {
        GLint format = 0;
        glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glBindTexture(GL_TEXTURE_2D, 0);
        return format;
    }
    // The settings block at slot s.
    static std::string SlotHex(TextureAtlas& atlas, int32_t slot)
    {
        const std::vector<uint8_t> b =
            Texels(atlas.SettingsTexture(), 3 * (slot % 42), 4 * (slot / 42), 3, 4);
        std::string hex;
        char two[3];
        for (uint8_t v : b) {
            snprintf(two, sizeof two, "%02x", v);
            hex += two;
        }
        return hex;
    }
    // settings_block_expect.py's block of a standard material with its textures' regions in the
    // atlas (built-in regions where it has none).
    static std::string ExpectedBlock(TextureAtlas& atlas, int32_t material)
    {
        const AtlasMaterialEntry& entry = atlas.Materials().at(material);
        std::string args = std::to_string(material);
        for (int p = 0; p < 3; ++p) {
            const int32_t id = entry.textures[p] >= 0 ? entry.textures[p] : -(p + 1);
            const AtlasTextureRegion& r = atlas.Regions().at(id);
            args += " " + std::to_string(r.x + 2) + " " + std::to_string(r.y + 2) + " " + std::to_string(r.size / 16);
        }
        int status = 0;
        const std::string out = test::RunCommand(
            "python3 -B " MRV_TEST_SOURCE_DIR "/tests/settings_block_expect.py " MRV_STANDARD_DESCRIPTION " " + args,
            &status);
        EXPECT_EQ(status, 0) << out;
        return out.substr(out.find(' ') + 1, 96);
    }
    uint32_t SrgbFlag() const { return s_device->m_hasSRGB ? kSrgb : 0u; }

    static inline std::unique_ptr<RenderDevice_OGL> s_device;
    std::vector<std::shared_ptr<MaterialSet>> sets;
};

TEST_F(AtlasGpuTest, Rgba8AtlasHoldsTheBuiltInSquaresTheSourcesAndTheBlocks)
{
    auto set = Set({0});
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->Atlas(), nullptr);
    TextureAtlas& atlas = *set->Atlas();
    EXPECT_EQ(set->AtlasIndex(), 0);
    EXPECT_EQ(atlas.FormatFlags(), 0x20u | SrgbFlag());
    EXPECT_EQ(InternalFormat(atlas.ColourTexture()), s_device->m_hasSRGB ? GL_SRGB8_ALPHA8 : GL_RGBA8);
    EXPECT_EQ(atlas.ColourTexture().GetDesc().width, 2048);
    EXPECT_EQ(InternalFormat(atlas.SettingsTexture()), GL_RGBA8);

    // The four built-in squares: 8 cells of 16 virtual texels, 64 texels of level 0 each.
    const uint8_t builtin[4][4] = {{255, 255, 255, 255}, {0, 128, 255, 128}, {0, 255, 0, 0}, {255, 255, 255, 0}};
    for (int j = 0; j < 4; ++j) {
        const std::vector<uint8_t> square = Texels(atlas.ColourTexture(), 64 * j, 0, 64, 64);
        for (size_t i = 0; i < square.size(); i += 4) {
            ASSERT_TRUE(std::equal(builtin[j], builtin[j] + 4, square.begin() + std::ptrdiff_t(i))) << j << " at " << i;
        }
    }

    // Until material 0's textures arrive its slot shows the one-level placeholder (slot 1).
    const int32_t slot = atlas.Materials().at(0).slot;
    EXPECT_EQ(slot, 4);
    Frame();  // the placeholder queued outside a frame is written by the frame step
    if (!atlas.PendingSettings().empty()) {
        EXPECT_EQ(SlotHex(atlas, slot), SlotHex(atlas, 1));
    }
    ASSERT_TRUE(FramesUntil([&] { return set->IsReady(); }));

    // Each bordered square at (16 x >> 1, 16 y >> 1) holds level 1 of the packer's image.
    for (int32_t id : {100, 101}) {
        SCOPED_TRACE(id);
        const AtlasTextureRegion& r = atlas.Regions().at(id);
        const std::string file = ReadFile(std::string(MRV_CONTENT_STANDARD_DIR) + "/files/54/" + std::to_string(id) + "/0");
        const int32_t side = 128;
        ASSERT_EQ(file.size(), 9u + 21845u * 4u);
        const std::vector<uint8_t> level1(file.begin() + 9 + side * side * 4, file.begin() + 9 + side * side * 5);
        EXPECT_EQ(Texels(atlas.ColourTexture(), r.x * 8, r.y * 8, 64, 64), level1);
    }
    // The real block, equal to the encoder's, and the built-in blocks in slots 0 to 3.
    EXPECT_EQ(SlotHex(atlas, slot), ExpectedBlock(atlas, 0));
    MaterialSettingsBlock builtin1;
    builtin1.SetMaterial(MaterialRecord::DefaultOneLevel(-2));
    int32_t bx[3], by[3], bs[3];
    atlas.GetBuiltinMaterialRegions(-2, bx, by, bs);
    builtin1.SetTextureSlots(bx, by, bs);
    EXPECT_EQ(FromHex(SlotHex(atlas, 1)), std::vector<uint8_t>(builtin1.Data(), builtin1.Data() + 48));
    EXPECT_EQ(bx[0], 3 * 8 + 2);  // texture -4's inner cell
}

TEST_F(AtlasGpuTest, ALateTextureIsUploadedNextStepWrittenFiveStepsLaterAndReadyAfterNineFrames)
{
    auto set = Set({1});  // texture 102, 128 texels
    TextureAtlas& atlas = *set->Atlas();
    const int32_t slot = atlas.Materials().at(1).slot;
    ASSERT_EQ(atlas.PendingTextures().count(102), 1u) << "the image is not in yet";
    // The image arrives, without a frame step.
    LoadImages({102}, atlas.FormatFlags());
    const uint64_t uploads = atlas.UploadCount();
    manager->UpdateAtlases();  // step 1: uploaded, settling
    EXPECT_EQ(atlas.UploadCount(), uploads + 1);
    EXPECT_EQ(atlas.PendingTextures().count(102), 0u);
    EXPECT_EQ(SlotHex(atlas, slot), SlotHex(atlas, 1)) << "placeholder";
    // Each end of frame settles it one more; the block is written by the fifth step after the
    // upload, and the set is ready after the ninth end-of-frame notice.
    for (int notice = 1; notice <= 9; ++notice) {
        EXPECT_FALSE(set->IsReady()) << notice;
        s_device->NotifyEndFrame();
        if (notice <= 5) {
            manager->UpdateAtlases();
            EXPECT_EQ(atlas.PendingSettings().count(1) == 0, notice == 5) << notice;
        }
    }
    EXPECT_EQ(SlotHex(atlas, slot), ExpectedBlock(atlas, 1));
    EXPECT_TRUE(set->IsReady());
}

TEST_F(AtlasGpuTest, WithoutPixelUnpackBuffersPlaceholdersAreCopiedWithinTheSettingsTexture)
{
    test::CapabilityOverride noBuffers(&RenderDevice_OGL::m_hasPixelBuffers, false);
    auto set = Set({1, 3});  // a one-level and a two-level material, textures not in yet
    TextureAtlas& atlas = *set->Atlas();
    ASSERT_NE(atlas.CopyTarget(), nullptr);
    EXPECT_NE(atlas.CopyTarget()->GetFramebuffer(), 0u);
    Frame();
    ASSERT_EQ(atlas.PendingSettings().size(), 2u);
    EXPECT_EQ(SlotHex(atlas, atlas.Materials().at(1).slot), SlotHex(atlas, 1));
    EXPECT_EQ(SlotHex(atlas, atlas.Materials().at(3).slot), SlotHex(atlas, 3));
    EXPECT_NE(SlotHex(atlas, 1), SlotHex(atlas, 3));
    ASSERT_TRUE(FramesUntil([&] { return set->IsReady(); }));
    EXPECT_EQ(SlotHex(atlas, atlas.Materials().at(3).slot), ExpectedBlock(atlas, 3));
    manager->ReleaseDeviceResources();
    EXPECT_EQ(atlas.CopyTarget(), nullptr);
}

TEST_F(AtlasGpuTest, AnImageThatIsNotTheBorderedSquareIsRefusedAndStaysPending)
{
    const uint32_t flags = 0x20u | SrgbFlag();
    // 9001: the inner size instead of the bordered square; 9002: the right side, too few bytes.
    auto small = std::make_shared<TextureData>();
    small->width = small->height = 64;
    small->levels = 1;
    small->data.assign(64 * 64 * 4, 7);
    auto cut = std::make_shared<TextureData>();
    cut->width = cut->height = 128;
    cut->levels = 8;
    cut->data.assign(128 * 128 * 4, 7);
    manager->AtlasPixels().Insert(AtlasPixelCache::Key(0, 9001, flags), small);
    manager->AtlasPixels().Insert(AtlasPixelCache::Key(0, 9002, flags), cut);
    MaterialRefList list;
    for (const auto& [material, texture] : {std::pair{600, 9001}, {601, 9002}, {602, 9002}}) {
        MaterialRef r;
        r.materialId = material;
        r.textures[0] = texture;
        r.sizes[0] = 64;
        list.Push(r);
    }
    const bool wasLogging = Logger::Instance().OutputEnabled();
    Logger::Instance().SetOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    auto set = MaterialSet::Create(manager->AtlasSet(), &AtlasKind::kValues[0], list);
    sets.push_back(set);
    TextureAtlas& atlas = *set->Atlas();
    EXPECT_EQ(atlas.UploadCount(), 4u) << "only the built-in squares";
    for (int f = 0; f < 20; ++f) Frame();
    EXPECT_EQ(atlas.PendingTextures().count(9001), 1u);
    EXPECT_EQ(atlas.PendingTextures().count(9002), 1u);
    EXPECT_EQ(atlas.UploadCount(), 4u);
    EXPECT_FALSE(set->IsReady());
    // All three show the placeholder; 602 shares the texture 601 left pending.
    for (int32_t m : {600, 601, 602}) EXPECT_EQ(SlotHex(atlas, atlas.Materials().at(m).slot), SlotHex(atlas, 1)) << m;
    const std::string lines = ::testing::internal::GetCapturedStderr();
    Logger::Instance().SetOutputEnabled(wasLogging);
    EXPECT_NE(lines.find("texture 9001 refused"), std::string::npos) << lines;
    EXPECT_NE(lines.find("texture 9002 refused"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("texture 9002 refused", lines.find("texture 9002 refused") + 1), std::string::npos)
        << "logged once";
}

TEST_F(AtlasGpuTest, ListsWithoutTexturesAreReadyAtOnceAndATextureTwiceInOneCallUploadsOnce)
{
    auto plain = Set({2});  // two-level, F = 0
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->IsReady());
    TextureAtlas& atlas = *plain->Atlas();
    EXPECT_EQ(SlotHex(atlas, atlas.Materials().at(2).slot), ExpectedBlock(atlas, 2));

    LoadImages({103}, atlas.FormatFlags());
    MaterialRefList list;
    for (int32_t m : {500, 501}) {
        MaterialRef r;
        r.materialId = m;
        r.textures[0] = 103;
        r.sizes[0] = 64;
        list.Push(r);
    }
    const uint64_t uploads = atlas.UploadCount();
    auto shared = MaterialSet::Create(manager->AtlasSet(), &AtlasKind::kValues[0], list);
    sets.push_back(shared);
    EXPECT_EQ(shared->Atlas(), plain->Atlas());
    EXPECT_EQ(atlas.UploadCount(), uploads + 1);
    EXPECT_EQ(atlas.Regions().at(103).refCount, 2);
    EXPECT_TRUE(shared->IsReady());
}

TEST_F(AtlasGpuTest, TheSetReusesExtendsCreatesAndDropsAtlases)
{
    auto first = Set({0});
    ASSERT_TRUE(FramesUntil([&] { return first->IsReady(); }));
    TextureAtlas* atlas0 = first->Atlas().get();
    // Resident materials: atlas 0 again, without an upload.
    const uint64_t uploads = atlas0->UploadCount();
    auto again = Set({0});
    EXPECT_EQ(again->Atlas().get(), atlas0);
    EXPECT_EQ(atlas0->UploadCount(), uploads);
    EXPECT_TRUE(again->IsReady());

    // Atlas 0 full: a new list goes to atlas 1.
    MaterialRefList filler;
    for (int32_t m = 1000; m < 1000 + 1344 - atlas0->UsedSlotCount(); ++m) {
        MaterialRef r;
        r.materialId = m;
        filler.Push(r);
    }
    auto full = MaterialSet::Create(manager->AtlasSet(), &AtlasKind::kValues[0], filler);
    ASSERT_EQ(full->Atlas().get(), atlas0);
    EXPECT_EQ(atlas0->UsedSlotCount(), 1344);
    auto second = Set({1});
    ASSERT_NE(second->Atlas(), nullptr);
    EXPECT_EQ(second->AtlasIndex(), 1);
    EXPECT_EQ(manager->AtlasSet().Entries().size(), 2u);

    // Atlas 0's last sets go: it is dropped in the frame that collects its materials.
    std::weak_ptr<TextureAtlas> weak0 = first->Atlas();
    sets.erase(sets.begin(), sets.begin() + 2);
    first.reset();
    again.reset();
    full.reset();
    Frame();
    EXPECT_TRUE(weak0.expired());
    ASSERT_EQ(manager->AtlasSet().Entries().size(), 1u);
    EXPECT_EQ(manager->AtlasSet().Entries()[0].index, 1);
    // The next new atlas takes index 0.
    auto kind1 = Set({2}, 1);
    EXPECT_EQ(kind1->AtlasIndex(), 0);
    EXPECT_EQ(kind1->Atlas()->FormatFlags(), 0x20u | SrgbFlag());
    EXPECT_EQ(manager->AtlasSet().Entries()[0].index, 0);
}

TEST_F(AtlasGpuTest, AListThatFitsNoAtlasIsNeverReady)
{
    MaterialRefList list;
    MaterialRef r;
    r.materialId = 9000;
    r.textures[0] = 9000;
    r.sizes[0] = 8192;
    list.Push(r);
    auto set = MaterialSet::Create(manager->AtlasSet(), &AtlasKind::kValues[0], list);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->Atlas(), nullptr);
    EXPECT_EQ(set->AtlasIndex(), -1);
    EXPECT_FALSE(set->IsReady());
    EXPECT_TRUE(manager->AtlasSet().Entries().empty());
}

TEST_F(AtlasGpuTest, DeviceLossAndResetUploadEverythingAgainAndReadySetsStayReady)
{
    auto set = Set({0, 3});
    ASSERT_TRUE(FramesUntil([&] { return set->IsReady(); }));
    TextureAtlas& atlas = *set->Atlas();
    manager->ReleaseDeviceResources();
    EXPECT_FALSE(atlas.TexturesExist());
    Frame();  // no frame step without textures
    manager->RebuildAtlases();
    EXPECT_TRUE(atlas.TexturesExist());
    EXPECT_EQ(atlas.PendingTextures().size(), 5u);  // 100, 101, 103, 104, 105
    EXPECT_TRUE(set->IsReady());
    auto late = Set({0});
    EXPECT_FALSE(late->IsReady()) << "a set made now waits for the re-upload";
    ASSERT_TRUE(FramesUntil([&] { return late->IsReady(); }));
    EXPECT_EQ(SlotHex(atlas, atlas.Materials().at(3).slot), ExpectedBlock(atlas, 3));
    const AtlasTextureRegion& r = atlas.Regions().at(101);
    const std::string file = ReadFile(std::string(MRV_CONTENT_STANDARD_DIR) + "/files/54/101/0");
    EXPECT_EQ(Texels(atlas.ColourTexture(), r.x * 8, r.y * 8, 64, 64),
              std::vector<uint8_t>(file.begin() + 9 + 128 * 128 * 4, file.begin() + 9 + 128 * 128 * 5));
}

TEST_F(AtlasGpuTest, CompressedAtlasesAtTexturingLevel1AndLevel0DropsOpaqueTextures)
{
    SetLevel(1);
    auto set = Set({0, 1});
    TextureAtlas& atlas = *set->Atlas();
    if (s_device->m_hasS3TC) {
        EXPECT_EQ(atlas.FormatFlags(), 0x02u | SrgbFlag());
        EXPECT_EQ(InternalFormat(atlas.ColourTexture()),
                  s_device->m_hasSRGB ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    } else if (s_device->m_hasETC2) {
        EXPECT_EQ(atlas.FormatFlags(), 0x04u | SrgbFlag());
        EXPECT_EQ(InternalFormat(atlas.ColourTexture()),
                  s_device->m_hasSRGB ? GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC : GL_COMPRESSED_RGBA8_ETC2_EAC);
    } else {
        GTEST_SKIP() << "the device has neither S3TC nor ETC2";
    }
    ASSERT_TRUE(FramesUntil([&] { return set->IsReady(); }));
    // Built-in -2 decodes to 0, 128, 0, 128 in DXT5 (normals read from A and G).
    if (s_device->m_hasS3TC) {
        const std::vector<uint8_t> t = Texels(atlas.ColourTexture(), 64 + 32, 32, 1, 1);
        EXPECT_EQ(t, (std::vector<uint8_t>{0, 128, 0, 128}));
    }
    const std::map<int32_t, std::pair<int32_t, uint32_t>> sources = Sources();
    for (int32_t id : {100, 101, 102}) {
        SCOPED_TRACE(id);
        const AtlasTextureRegion& r = atlas.Regions().at(id);
        const int32_t half = sources.at(id).first / 2;
        const uint32_t c = sources.at(id).second;
        // ETC2 sources: every modifier adds 2 to the colour channels (clamped); EAC alpha is exact.
        const int32_t add = s_device->m_hasS3TC ? 0 : 2;
        const auto channel = [add](uint32_t v) { return uint8_t(std::min<uint32_t>(255, v + uint32_t(add))); };
        const std::vector<uint8_t> texels = Texels(atlas.ColourTexture(), r.x * 8, r.y * 8, half, half);
        for (size_t i = 0; i < texels.size(); i += 4) {
            ASSERT_EQ(texels[i], channel((c >> 24) & 255)) << i;
            ASSERT_EQ(texels[i + 1], channel((c >> 16) & 255)) << i;
            ASSERT_EQ(texels[i + 2], channel((c >> 8) & 255)) << i;
            ASSERT_EQ(texels[i + 3], uint8_t(c)) << i;
        }
    }
    // Level 0: material 1 (not opaque, no texture 0) loses texture 102; alpha-tested material 0
    // keeps texture 0 and loses texture 1. The regions nobody uses are collected.
    SetLevel(0);
    manager->AtlasSet().ReleaseDeviceResources();
    manager->AtlasSet().BuildAll();
    EXPECT_EQ(atlas.Regions().count(102), 0u);
    EXPECT_EQ(atlas.Regions().count(101), 0u);
    EXPECT_EQ(atlas.Regions().count(100), 1u);
    EXPECT_EQ(atlas.Materials().at(0).textures[1], -1);
    EXPECT_EQ(atlas.Materials().at(1).textures[1], -1);
    EXPECT_EQ(atlas.FormatFlags() & 0x7Fu, s_device->m_hasS3TC ? 0x02u : 0x04u);
    ASSERT_TRUE(FramesUntil([&] { return atlas.PendingSettings().empty() && atlas.PendingTextures().empty(); }));
    EXPECT_EQ(SlotHex(atlas, atlas.Materials().at(0).slot), ExpectedBlock(atlas, 0));
}

TEST_F(AtlasGpuTest, AnisotropicFilteringRebuildsTheAtlasesWithTheNewMaximum)
{
    auto set = Set({2});
    TextureAtlas& atlas = *set->Atlas();
    const auto anisotropy = [&] {
        GLfloat value = 0;
        glBindTexture(GL_TEXTURE_2D, atlas.ColourTexture().GetGLName());
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &value);
        glBindTexture(GL_TEXTURE_2D, 0);
        return value;
    };
    struct Case {
        int32_t level;
        float maximum;
    };
    for (const Case c : {Case{4, 16.0f}, Case{2, 4.0f}, Case{0, 1.0f}, Case{7, 1.0f}, Case{1, 2.0f}}) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(TextureAtlasSet::MaxAnisotropyForLevel(c.level), c.maximum);
        const uint32_t builds = atlas.BuildCount();
        manager->AtlasSet().ApplyAnisotropicFiltering(c.level);
        EXPECT_EQ(atlas.BuildCount(), builds + 1);
        ASSERT_TRUE(atlas.TexturesExist());
        if (s_device->m_hasAnisotropicFiltering) {
            EXPECT_EQ(anisotropy(), std::min(c.maximum, s_device->m_maxAnisotropy));
        }
    }
    GetDefaultRenderStatesOrCreate().SetMaxAnisotropy(1.0f);
}

// The same content on a device that records for a render thread: a placeholder write is a
// recorded command naming its atlas's settings texture.
class AtlasRecordedTest : public AtlasManagerTest {
protected:
    static void SetUpTestSuite()
    {
        if (test::InitHalTestProcess()) s_device = test::MakeDevice(true);
    }
    static void TearDownTestSuite() { s_device.reset(); }
    void SetUp() override
    {
        ASSERT_NE(s_device, nullptr) << "no GL device";
        ASSERT_TRUE(s_device->GetMainContext()->MustRecord()) << "the probe turned deferral off";
        s_device->m_videoMemoryLevel = 0;
        test::StandardStoreTest::SetUp();
        SetTextureQualityLevel(2);
        ASSERT_NO_FATAL_FAILURE(MakeManager());
    }
    std::shared_ptr<MaterialSet> Set(int32_t material, int32_t kind)
    {
        MaterialRefList list;
        table.AppendMaterial(list, material, 0);
        list.Sort();
        return MaterialSet::Create(manager->AtlasSet(), &AtlasKind::kValues[kind], list);
    }
    // The 3 x 4 texel block at a slot of the settings texture, read on the render thread.
    std::vector<uint8_t> Block(const AsyncTexture2D& texture, int32_t slot)
    {
        std::vector<uint8_t> all;
        EXPECT_TRUE(s_device->GetMainContext()
                        ->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                            all = test::ReadTextureRGBA(texture, 0, texture.GetDesc().width,
                                                        texture.GetDesc().height);
                        })
                        .value);
        const size_t side = size_t(texture.GetDesc().width);
        const size_t x = size_t(3 * (slot % 42)), y = size_t(4 * (slot / 42));
        std::vector<uint8_t> out;
        for (size_t r = y; r < y + 4; ++r) {
            out.insert(out.end(), all.begin() + std::ptrdiff_t((r * side + x) * 4),
                       all.begin() + std::ptrdiff_t((r * side + x + 3) * 4));
        }
        return out;
    }

    static inline std::unique_ptr<RenderDevice_OGL> s_device;
};

// Two atlases record their materials' placeholder writes before a frame; one of them is dropped
// (its only set gone) before that frame replays. The kept atlas's slot gets the placeholder
// block; the dropped one's write finds its texture in the destroyed table and touches nothing
// (under the address sanitizer the old write was a use after free).
TEST_F(AtlasRecordedTest, APlaceholderWriteOfAnAtlasDroppedBeforeItsFrameReplaysIsSkipped)
{
    if (!s_device->m_hasPixelBuffers) GTEST_SKIP() << "no pixel-unpack buffers: placeholders are copies";
    DeferredRenderContext_OGL& main = *s_device->GetMainContext();
    // Materials 1 and 3 wait for textures 102 and 104, which are not loaded: placeholders.
    auto kept = Set(1, 0);
    auto dropped = Set(3, 1);
    ASSERT_NE(kept->Atlas(), nullptr);
    ASSERT_NE(dropped->Atlas(), nullptr);
    ASSERT_NE(kept->Atlas(), dropped->Atlas());
    TextureAtlas& keptAtlas = *kept->Atlas();
    const int32_t keptSlot = keptAtlas.Materials().at(1).slot;
    ASSERT_EQ(keptAtlas.PendingSettings().count(1), 1u);
    EXPECT_TRUE(keptAtlas.PlaceholderQueue().empty()) << "recorded, not queued";
    EXPECT_TRUE(dropped->Atlas()->PlaceholderQueue().empty()) << "recorded, not queued";
    const AsyncTexture2D* droppedTexture = &dropped->Atlas()->SettingsTexture();

    std::weak_ptr<TextureAtlas> weak = dropped->Atlas();
    dropped.reset();
    for (int i = 0; i < 10 && !weak.expired(); ++i) manager->UpdateAtlases();
    ASSERT_TRUE(weak.expired()) << "the atlas without sets is dropped";
    // Replayed after the two writes: what a recorded command sees of the dropped texture.
    std::atomic<int> alive{-1};
    main.Run([&alive, droppedTexture](DeferredRenderContext_OGL& context) {
        alive = context.IsResourceAlive(droppedTexture) ? 1 : 0;
    });
    ASSERT_TRUE(main.BeginFrame());
    main.EndFrame();
    ASSERT_TRUE(main.BeginFrame());
    main.EndFrame();
    EXPECT_EQ(alive.load(), 0) << "the dropped atlas's texture is marked destroyed at the replay";

    // The one-level placeholder of slot 1 (the set's buffer 0) in the kept atlas's slot.
    MaterialSettingsBlock placeholder;
    placeholder.SetMaterial(MaterialRecord::DefaultOneLevel(-2));
    int32_t bx[3], by[3], bs[3];
    keptAtlas.GetBuiltinMaterialRegions(-2, bx, by, bs);
    placeholder.SetTextureSlots(bx, by, bs);
    const std::vector<uint8_t> expected(placeholder.Data(), placeholder.Data() + 48);
    EXPECT_EQ(Block(keptAtlas.SettingsTexture(), 1), expected);
    if (keptAtlas.PendingSettings().count(1) == 1) {
        EXPECT_EQ(Block(keptAtlas.SettingsTexture(), keptSlot), expected);
    }
}

TEST(AtlasPixelCache, EntriesAgeOut100FramesAfterUseOnceNobodyElseHoldsThem)
{
    AtlasPixelCache cache;
    cache.Insert(AtlasPixelCache::Key(0, 5, 0x20), std::make_shared<TextureData>());
    std::shared_ptr<const TextureData> held = cache.Insert(AtlasPixelCache::Key(0, 6, 0x20), std::make_shared<TextureData>());
    EXPECT_EQ(AtlasPixelCache::Key(0, 5, 0x22), (uint64_t(0x22) << 40) | 5u | (uint64_t(1) << 32));
    for (int f = 1; f < 100; ++f) cache.Age();
    EXPECT_EQ(cache.Size(), 2u) << "99 frames after use";
    cache.Age();
    EXPECT_EQ(cache.Size(), 1u) << "100 frames: the one nobody holds goes";
    EXPECT_NE(cache.Find(AtlasPixelCache::Key(0, 6, 0x20)), nullptr);  // used again now
    held.reset();
    for (int f = 1; f < 100; ++f) cache.Age();
    EXPECT_EQ(cache.Size(), 1u);
    cache.Age();
    EXPECT_EQ(cache.Size(), 0u);
}

}  // namespace
}  // namespace mrv
