// Graphic instructions seen in pixels: scripts place, size, flip and turn the packed graphic
// of group 2, which shows a 4 x 4 sprite of four quarters written by the content packer (bound
// in place of the sprite archive); the interface manager draws the interface's root list
// through the real 2-D batch on Mesa into a 256 x 256 target, read back. Expected pixels come
// from graphic_pixels.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/materials/TextureManager.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/tests/PackedSprites.h"

namespace mrv {
namespace {

using namespace test;

// Rows top first: red, green / blue, white.
constexpr uint32_t kQuarters[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};

struct ExpectedPixel {
    int32_t x, y;
    int32_t rgb[3];
};

std::vector<ExpectedPixel> ExpectedPixels(const std::string& arguments)
{
    const std::string command =
        std::string(MRV_PYTHON) + " '" + MRV_TEST_SOURCE_DIR + "/tests/graphic_pixels.py' " + arguments;
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    std::vector<ExpectedPixel> pixels;
    std::istringstream lines(output);
    ExpectedPixel e{};
    while (lines >> e.x >> e.y >> e.rgb[0] >> e.rgb[1] >> e.rgb[2]) pixels.push_back(e);
    EXPECT_FALSE(pixels.empty()) << command;
    return pixels;
}

class GraphicPixels : public Batch2DFixture {
protected:
    void SetUp() override
    {
        Batch2DFixture::SetUp();
        std::vector<uint32_t> texels;
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t column = 0; column < 4; ++column) texels.push_back(kQuarters[(row / 2) * 2 + column / 2]);
        const std::vector<Image> images = PackSprites({DirectSpriteJson(4, 4, texels)});
        ASSERT_EQ(images.size(), 1u);
        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        m_sprite = SpriteTexture(textures, images[0]);
        ASSERT_TRUE(m_sprite);
        Settle();
        Settle();
        run = std::make_unique<ComponentRun>();
        ASSERT_TRUE(run->main);
        looks = run->Lookup(kLooks, false);
        ASSERT_TRUE(looks);
        run->manager->LayoutSlots(InterfaceManager::RootSlotsOf(*looks), 800, 600, false);
        run->manager->SetBatch(m_batch);
    }
    void TearDown() override
    {
        looks.reset();
        run.reset();
        m_sprite.reset();
        m_renderer->Textures().ResetPages();
        Batch2DFixture::TearDown();
    }

    std::vector<Pixel> Draw()
    {
        Frame([&](Batch2D&) {
            run->manager->DrawComponentList(InterfaceManager::RootSlotsOf(*looks), 0, 0, 0, 0, 0.0f, kSize, kSize);
        });
        return Pixels();
    }

    std::unique_ptr<ComponentRun> run;
    std::shared_ptr<Interface> looks;
    TextureHandle m_sprite;
};

TEST_F(GraphicPixels, AFlippedAndTurnedSpriteLandsAsWorkedOut)
{
    struct Case {
        int32_t hflip, vflip, turn;
        const char* what;
    } cases[] = {
        {0, 0, 0, "as packed"},
        {1, 0, 0, "mirrored left to right"},
        {1, 1, 0, "mirrored both ways"},
        {1, 0, 0x4000, "mirrored, a quarter turn"},
        {0, 1, 0x2000, "upside down, an eighth turn"},
        {1, 1, 0xA000, "both, five eighths of a turn"},
    };
    const int32_t id = Packed(kLooks, kLookGraphic);
    GraphicComponent& graphic = static_cast<GraphicComponent&>(*looks->slots[size_t(kLookGraphic)].component);
    for (const Case& c : cases) {
        // Flags 2 leave a flip as it was, so each case clears both first; colour 0 (the
        // sprite's own texels), opaque and not tiled; the other components of the interface
        // are hidden.
        std::string text = P(60) + P(20) + P(0) + P(0) + P(id) + Op(139) + P(64) + P(64) + P(0) + P(0) + P(id) +
                           Op(485) + P(900) + P(id) + Op(597) + P(0) + P(id) + Op(1579) + P(0) + P(id) + Op(392) + P(0) +
                           P(id) + Op(981);
        for (int32_t other = kLookButton; other <= kLookText; ++other) text += P(1) + P(Packed(kLooks, other)) + Op(1735);
        text += P(0) + P(id) + Op(1152) + P(0) + P(id) + Op(985) + P(c.hflip) + P(id) + Op(1152) + P(c.vflip) +
                P(id) + Op(985) + P(c.turn) + P(id) + Op(587) + "return\n";
        ExpectEnded(run->Run(text), c.what);
        ASSERT_EQ(graphic.x, 60) << c.what;
        ASSERT_EQ(graphic.width, 64) << c.what;
        // Sprite 900 is the packed quarters.
        graphic.sprite.key = m_sprite->id;
        graphic.sprite.texture = m_sprite;
        const std::vector<Pixel> pixels = Draw();
        char arguments[160];
        std::snprintf(arguments, sizeof arguments, "60 20 64 64 %d %d %d %06x %06x %06x %06x", c.hflip, c.vflip,
                      c.turn, kQuarters[0], kQuarters[1], kQuarters[2], kQuarters[3]);
        int32_t checked = 0;
        for (const ExpectedPixel& e : ExpectedPixels(arguments)) {
            const Pixel p = At(pixels, e.x, e.y);
            for (int32_t channel = 0; channel < 3; ++channel)
                ASSERT_NEAR(int32_t(p[size_t(channel)]), e.rgb[channel], 3)
                    << c.what << " at (" << e.x << ", " << e.y << ") channel " << channel;
            ++checked;
        }
        EXPECT_GT(checked, 400) << c.what;
        // Outside the turned square's reach the target stays black.
        for (const auto& [x, y] : {std::pair{10, 130}, std::pair{200, 200}, std::pair{150, 60}}) {
            const Pixel p = At(pixels, x, y);
            EXPECT_EQ(int32_t(p[0]) + p[1] + p[2], 0) << c.what << " at (" << x << ", " << y << ")";
        }
    }
}

}  // namespace
}  // namespace mrv
