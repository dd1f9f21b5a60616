// Texture files through the real archive store on Mesa: DDS, KTX and uncompressed containers
// the content packer wrote become HAL textures whose texels (read back as RGBA8) equal
// python3's decode of the packer's blocks; the HAL texture cache's keys, budget and ageing;
// 3-D strips; and files that do not hold what they declare.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/materials/RenderTextureCache.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/tests/PackedStoreTest.h"
#include "core/log/Logger.h"
#include "core/tests/LogCapture.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {
namespace {

// Loads packed texture files through a running archive store into GL textures and compares the
// texels read back with an independent Python decode or with the packed bytes. The first fixture
// serves the small manifest written here, with some files broken on purpose; the second serves the
// standard content set. Both put a TextureManager over the store, and since files arrive
// asynchronously, the tests ask again on each tick until a texture or a final answer is there.
// Request flags choose the archive: 4 for KTX, 1 or 2 for DDS, and 0x20 for uncompressed files.
constexpr uint32_t kDds = 52, kKtx = 55, kRaw = 54;

// Describes the content the packer writes for the first fixture. Groups 3 and 4 of the DDS and KTX
// archives are broken on purpose through lengthExcess, cut and differingImage; the refusal test
// relies on their ids.
std::string TextureManifest()
{
    std::string raws;
    // Small 2 x 2 files with ids from 10 up, enough to overfill the 32-entry budget of the HAL
    // texture cache. Each entry starts with a comma because the text is appended after group 7 in
    // the list.
    for (int g = 10; g < 44; ++g) {
        raws += R"(, {"id": )" + std::to_string(g) + R"(, "images": [{"levels": [{"width": 2, "height": 2, "seed": )" +
                std::to_string(g) + "}]}]}";
    }
    return R"({"archiveCount": 61, "archives": [
      {"id": 52, "groups": [
        {"id": 1, "files": [{"texture": {"container": "dds", "format": "dxt1", "width": 128, "height": 64,
            "colours": ["ff0000ff", "00ff00ff", "0000ffff", "ffffffff", "ffff00ff", "ffff00ff"]}}]},
        {"id": 2, "files": [{"texture": {"container": "dds", "format": "dxt5", "width": 8, "height": 8, "levels": 2,
            "colours": ["ff000080", "00ff00ff", "0000ff00", "ff00ff40"]}}]},
        {"id": 3, "files": [{"texture": {"container": "dds", "format": "dxt1", "width": 8, "height": 8, "lengthExcess": 9}}]},
        {"id": 4, "files": [{"texture": {"container": "dds", "format": "dxt1", "width": 64, "height": 64, "cut": 100}}]}]},
      {"id": 55, "groups": [
        {"id": 1, "files": [{"texture": {"container": "ktx", "format": "etc2", "width": 8, "height": 8, "keyValueBytes": 8,
            "colours": ["ff000080", "00ff00ff", "3060a0ff", "3060a0ff"]}}]},
        {"id": 3, "files": [{"texture": {"container": "ktx", "format": "etc2", "width": 8, "height": 8, "levels": 2,
            "images": 2, "differingImage": true}}]},
        {"id": 4, "files": [{"texture": {"container": "ktx", "format": "etc2", "width": 8, "height": 8, "lengthExcess": 5}}]}]},
      {"id": 54, "imageList": true, "groups": [
        {"id": 1, "images": [{"levels": [{"width": 256, "height": 16, "seed": 3}]}]},
        {"id": 2, "images": [{"levels": [{"width": 8, "height": 8, "seed": 4}, {"width": 4, "height": 4, "seed": 9}]}]},
        {"id": 4, "images": [{"levels": [{"width": 96, "height": 10, "seed": 6}]}]},
        {"id": 6, "images": [{"levels": [{"width": 4, "height": 4, "seed": 7}]}, {"levels": [{"width": 4, "height": 4, "seed": 8}]},
            {"levels": [{"width": 4, "height": 4, "seed": 9}]}, {"levels": [{"width": 4, "height": 4, "seed": 10}]},
            {"levels": [{"width": 4, "height": 4, "seed": 11}]}, {"levels": [{"width": 4, "height": 4, "seed": 12}]}]},
        {"id": 7, "images": [{"levels": [{"width": 4, "height": 4, "seed": 20}, {"width": 2, "height": 2, "seed": 30}]},
            {"levels": [{"width": 4, "height": 4, "seed": 21}, {"width": 2, "height": 2, "seed": 31}]},
            {"levels": [{"width": 4, "height": 4, "seed": 22}, {"width": 2, "height": 2, "seed": 32}]},
            {"levels": [{"width": 4, "height": 4, "seed": 23}, {"width": 2, "height": 2, "seed": 33}]},
            {"levels": [{"width": 4, "height": 4, "seed": 24}, {"width": 2, "height": 2, "seed": 34}]},
            {"levels": [{"width": 4, "height": 4, "seed": 25}, {"width": 2, "height": 2, "seed": 35}]}]})" +
           raws + "]}]}";
}

using test::LogCapture;

// Counts lines, not occurrences: a line that holds the part twice adds one.
size_t Lines(const std::string& text, const std::string& part)
{
    size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

class TextureFilesTest : public test::PackedStoreTest<TextureManifest> {
protected:
    void SetUp() override
    {
        test::PackedStoreTest<TextureManifest>::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the lines below would run on a harness that may not exist.
        if (HasFatalFailure()) return;
        manager = std::make_unique<TextureManager>(Archive(kDds), Archive(kKtx), Archive(kRaw), Archive(8));
        manager->BindArchive(manager.get(), harness->store.get(), Archive(8));
    }
    void TearDown() override
    {
        // The manager was bound to the harness's store, so it has to go before the base class
        // takes the harness down.
        manager.reset();
        test::PackedStoreTest<TextureManifest>::TearDown();
    }
    // Asks until the file arrived (or is missing for good: a few answers after the index).
    std::shared_ptr<Texture_OGL> Get(uint32_t id, uint32_t flags, bool threeD = false,
                                     const TextureKind* kind = &TextureKind::Plain)
    {
        std::shared_ptr<Texture_OGL> texture;
        // Follows the flags to the archive the file is expected in, so that the status checked
        // below belongs to the right file. For example, 0x20 has none of the low three bits set
        // and gives the uncompressed archive.
        const ArchiveInfo* archive = Archive((flags & 4) ? kKtx : (flags & 3) ? kDds : kRaw);
        // A refused or missing file never becomes a texture, so the wait also ends once the index
        // is ready and the file's status is no longer Pending.
        harness->TickUntil([&] {
            texture = manager->GetHALTexture(kind, id, flags, false, threeD);
            return texture != nullptr ||
                   manager->HALTextures().Size() > 64 ||  // never
                   (harness->store->IsIndexReady(*archive) &&
                    harness->store->GetFileStatus(*archive, id, 0, RequestClass::Get(1), true) != ArchiveStatus::Pending);
        });
        // The file may arrive between the request and the status check of the last tick, which
        // ends the wait with no texture yet. This extra request turns such a file into its
        // texture; for a refused file it may log a second line.
        if (texture == nullptr) texture = manager->GetHALTexture(kind, id, flags, false, threeD);
        return texture;
    }
    // Runs the Python decoder on the packed file itself, so the expected texels do not depend on
    // the loader under test. The script prints width, height and the RGBA bytes in hex; w and h
    // are set from that output.
    std::vector<uint8_t> Expected(uint32_t archive, uint32_t group, const char* kind, int32_t& w, int32_t& h)
    {
        std::istringstream in(Python("texture_expect.py", root + "/files/" + std::to_string(archive) + "/" +
                                                              std::to_string(group) + "/0 " + kind));
        std::string hex;
        in >> w >> h >> hex;
        return FromHex(hex);
    }

    std::unique_ptr<TextureManager> manager;
};

// Loads one file for each container and compares the whole of level 0 with the Python decode.
// Formats the driver lacks are skipped with a printed note, so a pass does not prove that each
// format was checked.
TEST_F(TextureFilesTest, DecodedTexelsEqualPythonsDecodeOfThePackersBlocks)
{
    struct Case {
        uint32_t archive, group, flags;
        const char* container;
        bool needsS3tc, needsEtc2;
    };
    const Case cases[] = {{kDds, 1, 1, "dds", true, false},
                          {kDds, 2, 2, "dds", true, false},
                          {kKtx, 1, 4, "ktx", false, true},
                          {kRaw, 2, 0x20, "raw", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.archive) + "/" + std::to_string(c.group));
        if ((c.needsS3tc && !s_device->m_hasS3TC) || (c.needsEtc2 && !GLEW_ARB_ES3_compatibility)) {
            std::printf("skipped %u/%u: the driver lacks the format\n", c.archive, c.group);
            continue;
        }
        // The probe turns ETC2 on only without S3TC; Mesa decodes both.
        const bool etc2 = s_device->m_hasETC2;
        // The flag is forced on just for the ETC2 case and put back at the end of the pass, so the
        // next case sees the device as it was probed.
        s_device->m_hasETC2 = etc2 || c.needsEtc2;
        const std::shared_ptr<Texture_OGL> texture = Get(c.group, c.flags);
        ASSERT_NE(texture, nullptr);
        int32_t w = 0, h = 0;
        const std::vector<uint8_t> expected = Expected(c.archive, c.group, c.container, w, h);
        EXPECT_EQ(texture->GetDesc().width, w);
        EXPECT_EQ(texture->GetDesc().height, h);
        EXPECT_EQ(test::ReadTextureRGBA(*texture, 0, w, h), expected);
        s_device->m_hasETC2 = etc2;
    }
}

// Takes the size from GL itself and not from the texture's description. A DDS header stores height
// before width, and with sides that differ, a swap would show up as 64 x 128.
TEST_F(TextureFilesTest, ADds128x64Is128WideAnd64High)
{
    if (!s_device->m_hasS3TC) GTEST_SKIP() << "the driver has no S3TC compression";
    const std::shared_ptr<Texture_OGL> texture = Get(1, 1);
    ASSERT_NE(texture, nullptr);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, texture->GetGLName());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(texture->GetDesc().format, 25);
}

// Covers three rules of the HAL texture cache in turn: what makes two requests the same entry,
// which entry goes when the budget is spent, and when an unused entry ages out. The cache is
// cleared between the parts so that the counts start from zero.
TEST_F(TextureFilesTest, KeysBudgetAndAgeing)
{
    if (!s_device->m_hasS3TC) GTEST_SKIP() << "the driver has no S3TC compression";
    const auto one = Get(2, 1);
    const auto five = Get(2, 2);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(five, nullptr);
    EXPECT_NE(one, five);
    EXPECT_EQ(manager->HALTextures().Size(), 2u) << "flags 1 and 2 of one id are two entries";
    EXPECT_EQ(Get(2, 1), one) << "a hit";
    // One file id can be asked for as different kinds, and the key has to keep those apart.
    EXPECT_NE(TextureManager::HALTextureKey(&TextureKind::Plain, 7, 0x20, false),
              TextureManager::HALTextureKey(&TextureKind::Cube, 7, 0x20, false));
    // The id fills the low 32 bits and the flags start at bit 40, with bits 32 and 34 set for this
    // kind and 3-D request. The whole key is 0x210500000007.
    EXPECT_EQ(TextureManager::HALTextureKey(&TextureKind::Cube, 7, 0x21, true),
              uint64_t(7) | uint64_t(1) << 32 | uint64_t(1) << 34 | uint64_t(0x21) << 40);
    manager->HALTextures().Clear();

    // The 33rd texture drops the least recently used one although it is held.
    const std::shared_ptr<Texture_OGL> first = Get(10, 0x20);
    ASSERT_NE(first, nullptr);
    // Ids 11 to 42 are 32 more textures, so with id 10 that makes 33 for 32 places.
    for (uint32_t id = 11; id < 43; ++id) ASSERT_NE(Get(id, 0x20), nullptr) << id;
    EXPECT_EQ(manager->HALTextures().Size(), 32u);
    EXPECT_EQ(manager->HALTextures().RemainingBudget(), 0);
    const std::shared_ptr<Texture_OGL> again = Get(10, 0x20);
    // The old texture is still held in first, so its address cannot be reused and a different
    // pointer proves a new object.
    EXPECT_NE(again, first) << "loaded into a new texture";
    // Loading id 10 again pushed out another entry, so the count stays at the budget.
    EXPECT_EQ(manager->HALTextures().Size(), 32u);

    // Unused for 100 frames and unheld: gone; held: stays.
    manager->HALTextures().Clear();
    const std::shared_ptr<Texture_OGL> held = Get(10, 0x20);
    // The result is dropped on purpose: only the cache holds texture 11, while texture 10 is also
    // held by the test.
    Get(11, 0x20);
    for (int frame = 0; frame < 99; ++frame) manager->HALTextures().Age();
    EXPECT_EQ(manager->HALTextures().Size(), 2u);
    // This is the 100th Age call. After 99 both entries were still there; now the one nobody else
    // holds goes.
    manager->HALTextures().Age();
    EXPECT_EQ(manager->HALTextures().Size(), 1u);
    EXPECT_EQ(manager->GetHALTexture(&TextureKind::Plain, 10, 0x20, false, false), held);
}

// The 256 x 16 file holds 16 slices of 16 x 16 side by side. A 3-D request has to cut them apart
// and stack them in depth, which works because the width is the height squared.
TEST_F(TextureFilesTest, AThreeDRequestOfAStripGivesAVolume)
{
    const std::shared_ptr<Texture_OGL> texture = Get(1, 0x20, true);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetTarget(), GLenum(GL_TEXTURE_3D));
    EXPECT_EQ(texture->GetDesc().width, 16);
    EXPECT_EQ(texture->GetDesc().height, 16);
    EXPECT_EQ(texture->GetDesc().depth, 16);
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> strip = Expected(kRaw, 1, "raw", w, h);
    // The index arithmetic below is written for rows of 256 texels, so a different width has to
    // stop the test here.
    ASSERT_EQ(w, 256);
    std::vector<uint8_t> volume(size_t(16) * 16 * 16 * 4);
    glBindTexture(GL_TEXTURE_3D, texture->GetGLName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, volume.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    // The first two slices and the last one: a wrong step between slices shows at 1, and an error
    // that adds up shows at 15.
    for (int z : {0, 1, 15}) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                // In the strip, slice z starts at column z x 16 of each row; in the volume, slices
                // follow each other whole. For z 1, y 3, x 2 the strip offset is (768 + 16 + 2) x
                // 4 = 3144 and the volume offset is (19 x 16 + 2) x 4 = 1224.
                const size_t in = (size_t(y) * 256 + size_t(z) * 16 + size_t(x)) * 4;
                const size_t out = ((size_t(z) * 16 + size_t(y)) * 16 + size_t(x)) * 4;
                ASSERT_EQ(std::vector<uint8_t>(volume.begin() + std::ptrdiff_t(out), volume.begin() + std::ptrdiff_t(out + 4)),
                          std::vector<uint8_t>(strip.begin() + std::ptrdiff_t(in), strip.begin() + std::ptrdiff_t(in + 4)))
                    << "slice " << z << " x " << x << " y " << y;
            }
        }
    }
}

// Each case is a file that arrives from the store but must not become a texture. The test checks
// for the empty result and for a log line that names the file id.
TEST_F(TextureFilesTest, FilesThatDoNotHoldWhatTheyDeclareGiveNothingAndOneLogLine)
{
    struct Case {
        uint32_t id, flags;
        bool threeD;
        const char* what;
    };
    // The strip case uses a sound file, 96 x 10, that fails just as a volume: 10 squared is 100,
    // not 96.
    const Case cases[] = {
        {3, 1, false, "a DDS length past the bytes"},
        {4, 1, false, "DDS levels past the bytes"},
        {3, 4, false, "KTX images that differ"},
        {4, 4, false, "a KTX length past the bytes"},
        {4, 0x20, true, "a strip whose width is not its height squared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.flags & 3) && !s_device->m_hasS3TC) continue;
        // A new capture for each case, so a line logged for one file cannot satisfy the check of
        // the next.
        LogCapture log;
        const std::shared_ptr<Texture_OGL> texture = Get(c.id, c.flags, c.threeD);
        const std::string text = log.Take();
        EXPECT_EQ(texture, nullptr);
        // At least one and not exactly one, because Get may ask for the file several times.
        EXPECT_GE(Lines(text, "TextureManager: texture file " + std::to_string(c.id)), 1u) << text;
    }
    // Every answer is the same empty one, logged once per request.
    LogCapture log;
    // A single direct request, without the repeats of Get, so the number of lines can be checked
    // exactly. The last case above already brought this file in.
    EXPECT_EQ(manager->GetHALTexture(&TextureKind::Plain, 4, 0x20, false, true), nullptr);
    EXPECT_EQ(Lines(log.Take(), "refused"), 1u);
    // The KTX and DDS loaders refuse the sprite kind at once.
    TextureData data;
    // The answer is Missing on the first call, with no wait for the archive, so callers do not
    // keep polling for it.
    EXPECT_EQ(manager->LoadKtxData(&TextureKind::Sprite, 1, data), ArchiveStatus::Missing);
    EXPECT_EQ(manager->LoadDdsData(&TextureKind::Sprite, 1, data), ArchiveStatus::Missing);
}

// Only a valid, one-level, standalone record may give a cube. The other records point to ids 997
// to 999, which the manifest does not have, so a request for one of them can be traced to the
// record that caused it.
TEST_F(TextureFilesTest, MaterialTexturesAreCubesOfStandaloneOneLevelMaterialsOnly)
{
    MaterialTable table;
    table.Records().resize(4);
    // The order of the arguments is valid, two-level, id, standalone, texture id, as the rows
    // below use it.
    const auto record = [](uint8_t valid, uint8_t twoLevel, int32_t id, uint8_t standalone, int32_t texture0) {
        MaterialRecord r;
        r.valid = valid;
        r.twoLevel = twoLevel;
        r.id = id;
        r.standaloneTexture = standalone;
        r.texture0 = texture0;
        return r;
    };
    table.Records()[0] = record(1, 0, 0, 1, 6);    // one-level, standalone: the cube of group 6
    table.Records()[1] = record(1, 1, 1, 1, 997);  // two-level
    table.Records()[2] = record(1, 0, 2, 0, 998);  // not standalone
    table.Records()[3] = record(0, 0, 3, 1, 999);  // a hole: the default record, invalid
    manager->SetMaterialTable(&table);

    std::shared_ptr<TextureCube_OGL> cube;
    // The first requests return null while the file is on its way, so the cube is polled for; the
    // null results further down are final answers.
    ASSERT_TRUE(harness->TickUntil([&] {
        cube = manager->GetMaterialTexture(0, 0x20, false);
        return cube != nullptr;
    }));
    EXPECT_EQ(cube->GetTarget(), GLenum(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(cube->GetDesc().width, 4);
    EXPECT_EQ(test::TextureParameter(*cube, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    const std::string file = test::ReadFileString(root + "/files/54/6/0");
    // 9 header bytes, then six faces of 4 x 4 x 4 = 64 bytes. The slices taken below rely on this
    // size.
    ASSERT_EQ(file.size(), 9u + 6 * 64);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube->GetGLName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int face = 0; face < 6; ++face) {
        std::vector<uint8_t> texels(64);
        // The six face targets have consecutive values in GL, so the file's face order is +X, -X,
        // +Y, -Y, +Z, -Z. Face 2 is compared with bytes 137 to 200 of the file.
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        EXPECT_EQ(texels, std::vector<uint8_t>(file.begin() + 9 + face * 64, file.begin() + 9 + (face + 1) * 64)) << face;
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    // The first cube is still held, so a different pointer means that a second one was built.
    EXPECT_NE(manager->GetMaterialTexture(0, 0x20, false), cube) << "not cached";

    // Materials 1 to 3 are the records that do not qualify; -1 and 40 lie outside the four-record
    // table and must give null as well.
    for (int32_t material : {1, 2, 3, -1, 40}) {
        EXPECT_EQ(manager->GetMaterialTexture(material, 0x20, false), nullptr) << material;
    }
    for (uint32_t group : {997u, 998u, 999u}) {
        // A null texture alone could also mean a file still on its way. That no request exists
        // shows the record was turned down before the archive was asked.
        EXPECT_EQ(harness->store->FindRequest(kRaw, group), nullptr) << "the archive was not asked for " << group;
    }
}

// A cube file with two levels per face (4 x 4, then 2 x 2, face after face) keeps both: the
// environment map's level count is what the lit shaders take as their lookup range.
TEST_F(TextureFilesTest, AMaterialCubeKeepsEveryLevelItsFileHolds)
{
    MaterialTable table;
    table.Records().resize(1);
    MaterialRecord& record = table.Records()[0];
    record.valid = 1;
    record.id = 0;
    record.standaloneTexture = 1;
    // Group 7 is the six-image file whose faces each have a 4 x 4 and a 2 x 2 level.
    record.texture0 = 7;
    manager->SetMaterialTable(&table);

    std::shared_ptr<TextureCube_OGL> cube;
    ASSERT_TRUE(harness->TickUntil([&] {
        cube = manager->GetMaterialTexture(0, 0x20, false);
        return cube != nullptr;
    }));
    EXPECT_EQ(cube->GetLevelCount(), 2);
    // GL counts levels from 0, so two levels end at level 1.
    EXPECT_EQ(test::TextureParameter(*cube, GL_TEXTURE_MAX_LEVEL), 1);
    // The packer's file: one level-count byte, width and height, then per face 64 + 16 bytes.
    const std::string file = test::ReadFileString(root + "/files/54/7/0");
    // 9 + 6 x 80 = 489 bytes, since both levels of one face come before the next face.
    ASSERT_EQ(file.size(), 9u + 6 * (64 + 16));
    ASSERT_EQ(uint8_t(file[0]), 2);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube->GetGLName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int face = 0; face < 6; ++face) {
        // Face 3 starts at 9 + 240 = 249, and its 2 x 2 level at 313. A loader that took all first
        // levels together would read the wrong bytes from face 1 on.
        const auto faceStart = file.begin() + 9 + face * 80;
        for (const auto& [level, offset, bytes] : {std::tuple{0, 0, 64}, std::tuple{1, 64, 16}}) {
            std::vector<uint8_t> texels(static_cast<size_t>(bytes));
            glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            EXPECT_EQ(texels, std::vector<uint8_t>(faceStart + offset, faceStart + offset + bytes))
                << "face " << face << " level " << level;
        }
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    // The table is local to this test while the manager lives until TearDown, so the pointer is
    // taken back first.
    manager->SetMaterialTable(nullptr);
}

// The standard content set's texture archives, as the running client reads them: every DDS,
// KTX and uncompressed group it describes becomes a texture of the described kind whose level 0
// (of face 0 for a cube) equals python3's decode of the packed file.
class StandardTexturesTest : public test::MaterialsDeviceTest {
protected:
    void SetUp() override
    {
        test::MaterialsDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        s_device->m_videoMemoryLevel = 4;
        // The store is built on this server, so the server has to be running first.
        ASSERT_TRUE(server.Start());
        harness = std::make_unique<test::StoreWithWorker>(server);
        manager = std::make_unique<TextureManager>(Archive(kDds), Archive(kKtx), Archive(kRaw), Archive(8));
        manager->BindArchive(manager.get(), harness->store.get(), Archive(8));
    }
    void TearDown() override
    {
        // The manager was given archive pointers from the harness and is bound to its store, so it
        // is destroyed first.
        manager.reset();
        harness.reset();
    }
    const ArchiveInfo* Archive(uint32_t number) { return harness->archives->Get(number); }

    // Declared first and so destroyed last: the store, which talks to this server, is gone before
    // it stops.
    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
    std::unique_ptr<TextureManager> manager;
};

// Takes the list of textures from the content description itself, so a texture added there is
// tested too. For each one the test works out the flags and kind from container, format and size,
// loads it, and compares one image of level 0 with the Python decode.
TEST_F(StandardTexturesTest, EveryDescribedTextureLoadsAsItsKindWithThePackedTexels)
{
    // archive group container-or-raw images width height, from the description.
    const std::string listing = test::RunCommand(
        "python3 -B -c \"import sys; sys.path.insert(0, '" MRV_STANDARD_DESCRIPTION "'); import content\n"
        "for a, groups in ((52, content.DDS_TEXTURES), (55, content.KTX_TEXTURES)):\n"
        "    for g in groups:\n"
        "        t = g['files'][0]['texture']\n"
        "        print(a, g['id'], t['container'], t['format'], t.get('images', 1), t['width'], t['height'])\n"
        "for g in content.RAW_TEXTURES:\n"
        "    l = g['images'][0]['levels'][0]\n"
        "    print(54, g['id'], 'raw', 'rgba', len(g['images']), l['width'], l['height'])\n\"");
    std::istringstream in(listing);
    int checked = 0, skipped = 0, described = 0;
    for (uint32_t archive, group, images, width, height; ;) {
        std::string container, format;
        // The fields are read in the order the script prints them. The end of the listing ends the
        // loop; an empty listing leaves the count at 0 and fails the check on the total.
        if (!(in >> archive >> group >> container >> format >> images >> width >> height)) break;
        SCOPED_TRACE(std::to_string(archive) + "/" + std::to_string(group));
        ++described;
        if ((container == "dds" && !s_device->m_hasS3TC) || (container == "ktx" && !GLEW_ARB_ES3_compatibility)) {
            std::printf("skipped %u/%u: the driver lacks the format\n", archive, group);
            ++skipped;
            continue;
        }
        // The listing names no kind, so it is worked out from the shape: six images are a cube,
        // and an uncompressed image whose width is its height squared, such as 256 x 16, is a 3-D
        // strip.
        const bool cube = images == 6;
        const bool strip = container == "raw" && !cube && width == height * height;
        // DXT5 files are asked for with 2 and other DDS files with 1; both come from the DDS
        // archive.
        const uint32_t flags = container == "ktx" ? 4 : container == "dds" ? (format == "dxt5" ? 2 : 1) : 0x20;
        const ArchiveInfo* from = Archive(archive);
        const bool etc2 = s_device->m_hasETC2;
        s_device->m_hasETC2 = etc2 || container == "ktx";
        // Cubes come as a material's standalone one-level texture.
        MaterialTable table;
        table.Records().resize(1);
        MaterialRecord& record = table.Records()[0];
        record.valid = 1;
        record.id = 0;
        record.standaloneTexture = 1;
        // Material 0 is pointed at the current group. Only cubes are loaded through it; the other
        // kinds ignore the table.
        record.texture0 = int32_t(group);
        manager->SetMaterialTable(&table);
        std::shared_ptr<Texture_OGL> texture;
        // Ends early only for a file that is missing for good. A file that is ready but not yet a
        // texture is asked for again on the next tick.
        harness->TickUntil([&] {
            texture = cube ? std::shared_ptr<Texture_OGL>(manager->GetMaterialTexture(0, flags, false))
                           : manager->GetHALTexture(&TextureKind::Plain, group, flags, false, strip);
            return texture != nullptr ||
                   (harness->store->IsIndexReady(*from) &&
                    harness->store->GetFileStatus(*from, group, 0, RequestClass::Get(1), true) == ArchiveStatus::Missing);
        });
        // Put back before the assertion, so that a failed load does not leave the device changed.
        s_device->m_hasETC2 = etc2;
        ASSERT_NE(texture, nullptr);
        const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : strip ? GL_TEXTURE_3D : GL_TEXTURE_2D;
        EXPECT_EQ(texture->GetTarget(), target);
        // A volume is as wide as one slice, which equals the strip's height: 16 for a 256 x 16
        // strip.
        EXPECT_EQ(texture->GetDesc().width, int32_t(strip ? height : width));
        EXPECT_EQ(texture->GetDesc().height, int32_t(height));
        // Level 0 (face 0, slice 0) against python3's decode of the packed file.
        std::istringstream decoded(test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                    "/tests/texture_expect.py " + MRV_CONTENT_STANDARD_DIR + "/files/" +
                                                    std::to_string(archive) + "/" + std::to_string(group) + "/0 " +
                                                    container));
        int32_t w = 0, h = 0;
        std::string hex;
        decoded >> w >> h >> hex;
        ASSERT_EQ(w, int32_t(width));
        std::vector<uint8_t> expected;
        // Two hex digits make one byte, so the text is read in steps of two.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) expected.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        const int32_t side = strip ? int32_t(height) : w;
        // glGetTexImage returns the whole level, so a strip needs room for all its slices: 16 x 16
        // x 16 x 4 = 16384 bytes.
        std::vector<uint8_t> texels(size_t(side) * size_t(h) * (strip ? size_t(side) : 1) * 4);
        glBindTexture(target, texture->GetGLName());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // A cube is bound as a whole but read one face at a time, so the target here differs from
        // the one bound above.
        glGetTexImage(cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(target, 0);
        if (strip) {
            // Slice 0 is the strip's left `side` columns.
            std::vector<uint8_t> left;
            // Takes the first side texels of each row. In a 256 x 16 strip, row 1 starts at byte
            // 1024 and gives 64 bytes.
            for (int32_t y = 0; y < h; ++y) {
                left.insert(left.end(), expected.begin() + std::ptrdiff_t(size_t(y) * size_t(w) * 4),
                            expected.begin() + std::ptrdiff_t((size_t(y) * size_t(w) + size_t(side)) * 4));
            }
            // The volume was read whole; its first slice is the first side x h texels, so cutting
            // the tail off leaves just that slice.
            texels.resize(size_t(side) * size_t(h) * 4);
            expected = left;
        }
        EXPECT_EQ(texels, expected);
        // The table ends with this pass of the loop while the manager goes on to the next, so the
        // pointer is removed here.
        manager->SetMaterialTable(nullptr);
        ++checked;
    }
    // The set's own textures, the viewport-map texture and the standalone materials' seven cubes,
    // in each of the three archives; the uncompressed one also holds the 3-D strip.
    EXPECT_EQ(described, 31) << listing;
    // Holds the loop to account: a described texture was either compared or skipped with a printed
    // note.
    EXPECT_EQ(checked + skipped, described);
}

// The viewport-map cache asks for a texture every frame until it has one. The standard set's
// file 9 of the DDS archive is the packer's filler, not a DDS file: the first answer refuses it
// with one line, and later frames neither log again nor fetch it: once the group is gone from
// the store's memory, no request brings it back.
TEST_F(StandardTexturesTest, AFileRefusedOnceIsLoggedOnceAndNotFetchedAgain)
{
    constexpr int32_t kFiller = 9;
    if (!s_device->m_hasS3TC) GTEST_SKIP() << "the viewport-map textures come from the DDS archive only with S3TC";
    RenderTextureCache cache(manager.get(), nullptr);
    // The test is about the DDS archive, so it stops here if the cache would ask another one.
    ASSERT_EQ(cache.FormatFlags() & 3u, 2u) << "DXT5: the DDS archive";
    const std::string line = "TextureManager: texture file 9 of archive 52 refused: no DDS length";
    auto log = std::make_unique<LogCapture>();
    // Requests once per tick, as the frames of the client would, until the store reports the
    // filler file as Ready.
    ASSERT_TRUE(harness->TickUntil([&] {
        cache.Request(kFiller);
        return harness->store->IsIndexReady(*Archive(kDds)) &&
               harness->store->GetFileStatus(*Archive(kDds), kFiller, 0, RequestClass::Get(1), true) ==
                   ArchiveStatus::Ready;
    }));
    // The file may have become ready after the last request of the loop. This request makes sure
    // it has been looked at; if it was refused before, no second line may follow.
    cache.Request(kFiller);
    std::string text = log->Take();
    EXPECT_EQ(Lines(text, line), 1u) << text;
    EXPECT_EQ(cache.EntryCount(), 0u);

    // A second of frames: time enough for a request to come back from the loopback server.
    harness->store->GetGroupCache()->Clear();
    log = std::make_unique<LogCapture>();
    // The condition is never met on purpose, so the requests go on until the limit of 1000 runs
    // out.
    harness->TickUntil([&] {
        cache.Request(kFiller);
        return false;
    }, 1000);
    text = log->Take();
    EXPECT_EQ(Lines(text, "refused"), 0u) << text;
    EXPECT_EQ(harness->store->GetGroupCache()->Count(), 0u) << "the refused file was fetched again";
    // The empty group cache shows that nothing came back; this shows that no request is still
    // under way either.
    EXPECT_EQ(harness->store->FindRequest(kDds, kFiller), nullptr);
    EXPECT_EQ(cache.EntryCount(), 0u);
}

}  // namespace
}  // namespace mrv
