// A drop-down filled by script from the standard set's enumeration (served by the loopback
// content server) and drawn as a list on Mesa: its rows show the enumeration's names in key
// order where text_expected.py's FreeType layout of DejaVu Sans 13 (font 0) puts each row's
// text. The list frame is a black sprite the content packer wrote, bound in place of the sprite
// archive, so the text shows over black.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/config/records/EnumType.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/text/FontFace.h"
#include "client/text/FontRegistry.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/TextRenderer.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/text/tests/TextExpected.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/DropDownComponent.h"
#include "client/ui/components/tests/PackedSprites.h"

namespace mrv {
namespace {

using namespace test;

// Largest difference a colour channel may show against the expected value. The comparison is
// strict, so a difference of 2 still passes and 3 counts.
constexpr int32_t kTolerance = 2;
// One value feeds three places that must agree: the script's 1480 call, the height given to the
// layout script and the row positions computed below.
constexpr int32_t kRowHeight = 18;

// Offers the component just what drawing text needs: fonts, the text renderer and textures. The
// other getters answer null, so a component reaching for the scene, the maps, the menu or the
// input finds nothing here.
class ListServices final : public IComponentServices {
public:
    SceneRenderer* ComponentRenderer() const override { return nullptr; }
    MinimapModule* ComponentMinimap() const override { return nullptr; }
    WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    IInterfaceMenu* ComponentMinimenu() const override { return nullptr; }
    Input* ComponentInput() override { return nullptr; }
    FontRegistry* ComponentFonts() const override { return fonts.get(); }
    TextRenderer* ComponentTextRenderer() override { return &text; }
    TextureManager* ComponentTextures() override { return textures; }

    std::unique_ptr<FontRegistry> fonts;
    TextRenderer text;
    // Borrowed from the fixture's renderer in SetUp, not owned. The registry above also holds that
    // texture manager's address, which is why TearDown drops the fonts while the renderer still
    // exists.
    TextureManager* textures = nullptr;
};

// The function registered in SetUp captures nothing, so it finds the running test's services
// through this pointer. It is set before registration and cleared after the registration is
// withdrawn.
ListServices* g_services = nullptr;

// Lets the test choose the definition manager that script instructions see. Until the pointer is
// set they see none.
class EnumRun : public ComponentRun {
public:
    DefinitionManager* Definitions() override { return definitions; }
    DefinitionManager* definitions = nullptr;
};

// Writes text as two hex digits a byte, so a name stays one word on the layout script's case line:
// "Path" becomes 50617468. The loop variable is unsigned because a negative char would be widened
// to ffffffc3 for the byte c3, and the four-byte buffer would cut that to "fff".
std::string HexOf(const std::string& text)
{
    std::string hex;
    char byte[4];
    for (const unsigned char c : text) {
        std::snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    return hex;
}

// Joins three things for a single drop-down: definitions served once for the suite, the batch
// fixture's renderer, and a script run whose component draws through ListServices.
class DropDownPixels : public Batch2DFixture {
protected:
    static void SetUpTestSuite()
    {
        s_served = std::make_unique<ServedDefinitions>();
        if (!s_served->Start("")) {
            s_served.reset();
            return;
        }
        // Waits for enum 1 alone, the one the script fills from; other enums may still be loading
        // when the tests start.
        const bool ready = s_served->LoadUntil([] {
            auto* enums = dynamic_cast<TypeListImpl<EnumType>*>(s_served->manager->GetList(EnumType::kOrdinal));
            if (enums == nullptr) return false;
            // Starts as null, so a Get that leaves no status counts as not ready and the wait goes
            // on.
            const ArchiveStatus* status = nullptr;
            (void)enums->Get(1, &status);
            return status == ArchiveStatus::Ready;
        });
        // An empty pointer is how a failed start or a timeout reaches SetUp, which then fails each
        // test with a message instead of running it on half-loaded definitions.
        if (!ready) s_served.reset();
    }
    static void TearDownTestSuite() { s_served.reset(); }

    void SetUp() override
    {
        ASSERT_NE(s_served, nullptr) << "the standard definitions were not served";
        // The base fixture creates the renderer and batch used from here on, so this has to come
        // before the texture work.
        Batch2DFixture::SetUp();
        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        // Sixteen zero values make the 4 x 4 black frame image. Its blackness matters later: the
        // expected colours are computed over black, with no share for the frame.
        const std::vector<Image> images = PackSprites({DirectSpriteJson(4, 4, std::vector<uint32_t>(16, 0x000000))});
        ASSERT_EQ(images.size(), 1u);
        m_frame = SpriteTexture(textures, images[0]);
        ASSERT_TRUE(m_frame);
        Settle();
        Settle();
        ASSERT_TRUE(CreateFreeTypeLibrary(m_library));
        m_face = OpenFreeTypeFace(m_library, MRV_DEJAVU_SANS, 13);
        ASSERT_NE(m_face, nullptr);
        // Only font 0 has a face; another id gets an empty pointer. The function holds this
        // fixture's address and looks up m_face when called, so the registry must not outlive the
        // fixture.
        m_services.fonts = std::make_unique<FontRegistry>(&textures, nullptr, [this](int32_t id) {
            return id == 0 ? m_face : std::shared_ptr<FontFace>();
        });
        // The text renderer must write into the same batch that the component's draw arguments
        // carry, or the rows would not land on the target that is read back.
        m_services.text.m_batch = m_batch;
        m_services.textures = &textures;
        run = std::make_unique<EnumRun>();
        ASSERT_TRUE(run->main);
        run->definitions = s_served->manager.get();
        looks = run->Lookup(kLooks, false);
        ASSERT_TRUE(looks);
        // After the client application, which registers its own.
        g_services = &m_services;
        RegisterComponentServices([](ClientApp*) -> IComponentServices* { return g_services; });
    }
    // Takes things down from user to provider: interface and run first, then the registration, the
    // fonts and the frame handle, and last the renderer's pages and the base fixture. It also runs
    // when SetUp stopped at an assertion, so the renderer may be null here.
    void TearDown() override
    {
        looks.reset();
        run.reset();
        RegisterComponentServices(nullptr);
        g_services = nullptr;
        m_services.fonts.reset();
        m_frame.reset();
        if (m_renderer) m_renderer->Textures().ResetPages();
        Batch2DFixture::TearDown();
    }

    // text_expected.py's coverage of one case line on its black 256 x 64 target, top row first.
    static std::vector<uint8_t> Expected(const std::string& name, const std::string& caseLine)
    {
        const std::string dir = ScratchDir();
        // The font's layout files are made once and shared by later calls. A failed attempt leaves
        // this false, so the next call tries again.
        static bool faced = false;
        if (!faced) {
            faced = RunTextExpected("freetype " MRV_DEJAVU_SANS " 13 " + dir + "/list13.txt " + dir + "/list13.rgba");
            EXPECT_TRUE(faced);
        }
        // The stream is a temporary that closes at the end of this statement. The case file is
        // therefore complete on disk before the script below opens it; a named stream could still
        // hold the line in its buffer.
        std::ofstream(dir + "/" + name + "_cases.txt") << name << " " << caseLine << "\n";
        EXPECT_TRUE(RunTextExpected("draw " + dir + "/list13.txt " + dir + "/list13.rgba " + dir + "/" + name +
                                    "_cases.txt " + dir));
        // A missing output file gives an empty vector, not an error here. The caller's size check
        // of 256 * 64 = 16384 bytes catches it before anything is indexed.
        std::ifstream in(dir + "/" + name + ".grey", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static inline std::unique_ptr<ServedDefinitions> s_served;
    TextureHandle m_frame;
    FreeTypeLibrary m_library;
    std::shared_ptr<FontFace> m_face;
    ListServices m_services;
    std::unique_ptr<EnumRun> run;
    std::shared_ptr<Interface> looks;
};

TEST_F(DropDownPixels, AListFilledFromTheEnumShowsItsNamesRowByRow)
{
    const int32_t id = Packed(kLooks, kLookDropDown);
    // 140 x 100, a list (no visible-row count), rows of 18, up to three selections (none made,
    // so every row shows the text colour), font 0 aligned left and top without a shadow, text
    // colour kColour at full opacity, the component white and opaque; then filled from enum 1
    // (the ground colours' names, keys 0 to 4).
    constexpr uint32_t kColour = 0xFFC040;
    // Each setter takes its values first and the component's packed id last, directly before the
    // opcode. The fill by 988 follows the same order with the enum's id as its value: P(1), P(id),
    // Op(988).
    const std::string text = P(140) + P(100) + P(0) + P(0) + P(id) + Op(485) + P(0) + P(id) + Op(901) +
                             P(kRowHeight) + P(id) + Op(1480) + P(3) + P(id) + Op(380) + P(0) + P(id) + Op(184) +
                             P(0) + P(0) + P(0) + P(id) + Op(443) + P(0) + P(id) + Op(1492) + P(0xFFFFFF) + P(id) +
                             Op(1579) + P(0) + P(id) + Op(392) + P(kColour) + P(0) + P(id) + Op(260) + P(255) + P(0) +
                             P(id) + Op(1180) + P(1) + P(id) + Op(988) + "return\n";
    ExpectEnded(run->Run(text), "configure and fill");
    auto& drop = static_cast<DropDownComponent&>(*looks->slots[size_t(kLookDropDown)].component);
    const std::vector<std::string> names = {"Grass", "Meadow", "Path", "Stone", "Water"};
    ASSERT_EQ(drop.entries.size(), names.size());
    ASSERT_FALSE(drop.IsDropDown());
    ASSERT_EQ(drop.rowHeight, kRowHeight);
    // The frame texture made in SetUp is put into the sprite reference by hand, with id, key and
    // handle set together so that they describe the same image.
    drop.listFrameSprite.spriteId = 901;
    drop.listFrameSprite.key = m_frame->id;
    drop.listFrameSprite.texture = m_frame;

    constexpr int32_t kX = 10, kY = 10;
    Frame([&](Batch2D& batch) {
        batch.DrawQuad(255, 255, 256, 256, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
        ComponentDrawArgs args;
        args.batch = &batch;
        args.renderer = m_renderer.get();
        args.x = kX;
        args.y = kY;
        drop.Draw(args);
    });
    const std::vector<Pixel> pixels = Pixels();

    // The rows start inside the frame's borders, the text 3 pixels in.
    const SpriteRef& f = drop.listFrameSprite;
    // Borders count only when their sum is above zero and below the component's size; otherwise
    // the rows use the whole box. With no side borders ix is 10 and iw 140; with 2 on each side
    // they would be 12 and 136.
    const bool inset = f.borderLeft + f.borderRight != 0 && f.borderLeft + f.borderRight < drop.width;
    const bool insetY = f.borderTop + f.borderBottom != 0 && f.borderTop + f.borderBottom < drop.height;
    const int32_t ix = kX + (inset ? f.borderLeft : 0);
    const int32_t iw = drop.width - (inset ? f.borderLeft + f.borderRight : 0);
    const int32_t iy = kY + (insetY ? f.borderTop : 0);
    // Splits the text colour into the channels compared below: 0xFFC040 gives 255, 192 and 64.
    const int32_t rgb[3] = {int32_t(kColour >> 16 & 255), int32_t(kColour >> 8 & 255), int32_t(kColour & 255)};
    const int32_t ih = drop.height - (insetY ? f.borderTop + f.borderBottom : 0);
    // Each row's text drawn 2 pixels down on the script's target, put back at its row; a
    // glyph may reach a pixel into the row above. The list clips to the frame's inside.
    std::vector<int32_t> want(size_t(kSize * kSize), 0);
    for (size_t row = 0; row < names.size(); ++row) {
        const int32_t rowTop = iy + int32_t(row) * kRowHeight;
        // The text box starts 3 pixels in and loses 3 on each side: for ix 10 and iw 140 the
        // script gets x 13 and width 134, at y 2 and one row high. The name goes in hex.
        const std::vector<uint8_t> grey =
            Expected("row" + std::to_string(row), "wrapped " + std::to_string(ix + 3) + " 2 " +
                                                      std::to_string(iw - 6) + " " + std::to_string(kRowHeight) +
                                                      " 0 -1 " + HexOf(names[row]));
        ASSERT_EQ(grey.size(), size_t(256 * 64)) << names[row];
        // Counts lit pixels before clipping. Without this a script that drew nothing would agree
        // with a list that drew nothing.
        int32_t ink = 0;
        for (int32_t py = 0; py < 64; ++py) {
            const int32_t y = rowTop + py - 2;
            for (int32_t x = 0; x < kSize; ++x) {
                const int32_t coverage = grey[size_t(py * 256 + x)];
                ink += coverage > 0 ? 1 : 0;
                // Drops what the list would clip. Passing these bounds also keeps y and x inside
                // the box, so the index into want stays valid even for image lines that fall above
                // the list.
                if (coverage == 0 || y < iy || y >= iy + ih || x < ix || x >= ix + iw) continue;
                int32_t& at = want[size_t(y * kSize + x)];
                // Where glyphs of neighbouring rows touch the same pixel the stronger coverage is
                // kept, so a later row cannot erase an earlier one.
                at = std::max(at, coverage);
            }
        }
        EXPECT_GT(ink, 30) << names[row];
    }
    int32_t inkTotal = 0, differing = 0;
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            const int32_t coverage = want[size_t(y * kSize + x)];
            inkTotal += coverage > 0 ? 1 : 0;
            const Pixel got = At(pixels, x, y);
            for (int32_t channel = 0; channel < 3; ++channel) {
                // Scales the channel by coverage and rounds to the nearest value: coverage 128 on
                // 192 gives (24576 + 127) / 255 = 96, and full coverage gives 192 back. Uncovered
                // pixels expect 0, so stray ink outside the text is found too.
                const int32_t expected = (coverage * rgb[channel] + 127) / 255;
                // The counter grows only when the tolerance is exceeded, and it counts channels,
                // not pixels. The first four are reported one by one; the total is checked after
                // the loops.
                if (std::abs(int32_t(got[size_t(channel)]) - expected) > kTolerance && ++differing <= 4)
                    ADD_FAILURE() << "at (" << x << ", " << y << ") channel " << channel << ": "
                                  << int32_t(got[size_t(channel)]) << ", script " << expected;
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // Checked after clipping, unlike the count per row, so expected text that was clipped away
    // almost entirely cannot pass as a match.
    EXPECT_GT(inkTotal, 200);
}

}  // namespace
}  // namespace mrv
