// An overhead bar's sprite as a texture of the texture manager on a GL device: a PNG written
// by python3 (checked by pngcheck) becomes a palette sprite frame at an offset in its canvas
// (the content packer), is served by the loopback content server, decoded by the client and
// made a texture; glGetTexImage of its page slot equals python3's decode of the PNG, and the
// slot keeps the frame's margins.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionTable.h"
#include "client/renderer/materials/ManagedTextureSource.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/tests/PackedStoreTest.h"

namespace mrv {
namespace {

std::string PngPath()
{
    static const std::string path = [] {
        const std::string dir = test::MakeTempDirRemovedAtExit("mrv_png_frame");
        const std::string file = dir + "/frame.png";
        test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/png_frame.py write " + file);
        return file;
    }();
    return path;
}

// Sprite 260: the PNG as the frame at (3, 2) of a 9 x 7 canvas.
std::string Manifest()
{
    return R"({"archiveCount": 61, "archives": [{"id": 8, "groups": [{"id": 260, "files": [{"sprite": {
        "layout": "palette", "canvas": [9, 7], "frames": [{"left": 3, "top": 2, "png": ")" + PngPath() + R"("}]}}]}]},
        {"id": 2, "groups": [{"id": 72, "files": [{"id": 0, "hex": "00"}]}]}]})";
}

class DefinitionSpriteTexture : public test::PackedStoreTest<Manifest> {};

TEST_F(DefinitionSpriteTexture, TheBarSpriteTextureHoldsThePngPixels)
{
    int status = -1;
    const std::string check = test::RunCommand("pngcheck " + PngPath(), &status);
    ASSERT_EQ(status, 0) << check;
    std::istringstream expected(Python("png_frame.py", "pixels " + PngPath()));
    int32_t width = 0, height = 0;
    std::string hex;
    expected >> width >> height >> hex;
    ASSERT_EQ(width, 5);
    ASSERT_EQ(height, 4);
    const std::vector<uint8_t> png = FromHex(hex);

    TextureManager manager;
    manager.BindArchive(&manager, harness->store.get(), Archive(8));
    ManagedTextureSource textures(manager);
    ArchiveStoreSource source(*harness->store);
    const ArchiveInfo& info = *Archive(2);
    ASSERT_TRUE(harness->TickUntil([&] { return source.RequestIndex(*Archive(8)) == ArchiveStatus::Ready; }));
    int32_t language = 0;
    const TypeListContext context{nullptr, &language, &source, &info};
    OverheadBarTypeList bars(context, GetTypeLocation(72), CachingMode::Cache, 32);
    OverheadBarType bar(&bars, 0);
    bar.backgroundSprite1 = 260;

    TextureKeepHandle handle;
    ASSERT_TRUE(harness->TickUntil([&] {
        handle = bar.GetSprite(&textures, 260);
        return handle.reference != nullptr;
    }));
    ASSERT_TRUE(textures.IsUsable(handle));
    const auto* entry = static_cast<const TextureEntry*>(handle.reference.get());
    EXPECT_LT(entry->id, 0) << "a run-time texture";
    EXPECT_EQ(handle.keepCount, &const_cast<TextureEntry*>(entry)->pinCount);
    const TextureSlotRecord& slot = entry->page->GetSlot(entry->slot);
    ASSERT_EQ(slot.rect.w, width);
    ASSERT_EQ(slot.rect.h, height);
    EXPECT_EQ(std::vector<int32_t>(slot.margins, slot.margins + 4), (std::vector<int32_t>{3, 2, 1, 1}));
    const int32_t side = entry->page->Size();
    const std::vector<uint8_t> texels = test::ReadTextureRGBA(*entry->page->PageTexture(), 0, side, side);
    std::vector<uint8_t> got;
    for (int32_t y = 0; y < slot.rect.h; ++y) {
        const size_t at = (size_t(slot.rect.y + y) * size_t(side) + size_t(slot.rect.x)) * 4;
        got.insert(got.end(), texels.begin() + std::ptrdiff_t(at), texels.begin() + std::ptrdiff_t(at + size_t(width) * 4));
    }
    EXPECT_EQ(got, png);
    EXPECT_EQ(bar.GetSprite(&textures, 260).reference, handle.reference) << "from the cache";
    manager.ResetPages();
}

}  // namespace
}  // namespace mrv
