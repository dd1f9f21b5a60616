// Text instructions seen in pixels: scripts give the packed text component of group 2 its
// place, size, text, colour, font and alignment, then the interface manager draws the
// interface's root list through the real 2-D batch and text renderer on Mesa (DejaVu Sans 13
// as font 0) into a 256 x 256 target, read back. The expected coverage comes from
// text_expected.py's FreeType layout of the same face; the colour scales it. Server packet 55
// reaches the text through its registered handler and the keyed value store, its bytes written
// by the loopback game server's encoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/state/KeyedValueStore.h"
#include "client/text/FontFace.h"
#include "client/text/FontRegistry.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/TextRenderer.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/text/tests/TextExpected.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/Components.h"

namespace mrv {
namespace {

using namespace test;

constexpr int32_t kTolerance = 2;

// DejaVu Sans 13 as font 0 (no other font has a face) and a text renderer into the batch.
class TextServices final : public IComponentServices {
public:
    SceneRenderer* ComponentRenderer() const override { return nullptr; }
    MinimapModule* ComponentMinimap() const override { return nullptr; }
    WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    IInterfaceMenu* ComponentMinimenu() const override { return nullptr; }
    Input* ComponentInput() override { return nullptr; }
    FontRegistry* ComponentFonts() const override { return fonts.get(); }
    TextRenderer* ComponentTextRenderer() override { return &text; }

    std::unique_ptr<FontRegistry> fonts;
    TextRenderer text;
};

TextServices* g_services = nullptr;

class TextPixels : public Batch2DFixture {
protected:
    void SetUp() override
    {
        Batch2DFixture::SetUp();
        // The glyph atlas pages come from the bound texture manager.
        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        ASSERT_TRUE(CreateFreeTypeLibrary(m_library));
        m_face = OpenFreeTypeFace(m_library, MRV_DEJAVU_SANS, 13);
        ASSERT_NE(m_face, nullptr);
        m_services.fonts = std::make_unique<FontRegistry>(&m_renderer->Textures(), nullptr, [this](int32_t id) {
            return id == 0 ? m_face : std::shared_ptr<FontFace>();
        });
        m_services.text.m_batch = m_batch;
        run = std::make_unique<ComponentRun>();
        ASSERT_TRUE(run->main);
        // After the client application, which registers its own.
        g_services = &m_services;
        RegisterComponentServices([](ClientApp*) -> IComponentServices* { return g_services; });
        looks = run->Lookup(kLooks, false);
        ASSERT_TRUE(looks);
        run->manager->LayoutSlots(InterfaceManager::RootSlotsOf(*looks), 800, 600, false);
        run->manager->SetBatch(m_batch);
    }
    void TearDown() override
    {
        looks.reset();
        run.reset();
        RegisterComponentServices(nullptr);
        g_services = nullptr;
        m_services.fonts.reset();
        m_renderer->Textures().ResetPages();
        Batch2DFixture::TearDown();
    }

    // Over a black target, or over the whole target in the backdrop colour (RGBA).
    std::vector<Pixel> Draw(uint32_t backdrop = 0)
    {
        Frame([&](Batch2D& batch) {
            // The target is cleared only with something drawn into it.
            if (backdrop != 0) {
                batch.DrawQuad(0, 0, kSize, kSize, backdrop, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            } else {
                batch.DrawQuad(255, 255, 256, 256, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            }
            run->manager->DrawComponentList(InterfaceManager::RootSlotsOf(*looks), 0, 0, 0, 0, 0.0f, kSize, kSize);
        });
        return Pixels();
    }

    // text_expected.py's coverage of the case line on its black 256 x 64 target, top row first.
    static std::vector<uint8_t> Expected(const std::string& name, const std::string& caseLine)
    {
        const std::string dir = ScratchDir();
        static bool faced = false;
        if (!faced) {
            faced = RunTextExpected("freetype " MRV_DEJAVU_SANS " 13 " + dir + "/looks13.txt " + dir + "/looks13.rgba");
            EXPECT_TRUE(faced);
        }
        std::ofstream(dir + "/" + name + "_cases.txt") << caseLine << "\n";
        EXPECT_TRUE(RunTextExpected("draw " + dir + "/looks13.txt " + dir + "/looks13.rgba " + dir + "/" + name +
                                    "_cases.txt " + dir));
        std::ifstream in(dir + "/" + name + ".grey", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    FreeTypeLibrary m_library;
    std::shared_ptr<FontFace> m_face;
    TextServices m_services;
    std::unique_ptr<ComponentRun> run;
    std::shared_ptr<Interface> looks;
};

// The text as lower-case hex digits, one argument on the python command line.
std::string TextArgHex(const std::string& text)
{
    std::string hex;
    char byte[4];
    for (const unsigned char c : text) {
        std::snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    return hex;
}

TEST_F(TextPixels, TextSetRecolouredAndAlignedByScriptLandsWhereFreeTypePutsIt)
{
    struct Case {
        const char* name;
        const char* text;
        uint32_t colour;
        int32_t alignX;
        // text_expected.py's case after the name and before the text's hex.
        const char* layout;
    } cases[] = {
        {"hello", "Hello", 0xffffff, 0, "wrapped 10 10 180 30 0 -1"},
        {"orange", "Script text, recoloured", 0xff8000, 0, "wrapped 10 10 180 30 0 -1"},
        {"wrapped", "A line long enough to wrap in the box below", 0x40c0ff, 0, "wrapped 10 10 180 30 0 -1"},
        // Right-aligned: the line ends at the box's right edge, 10 + 180.
        {"right", "To the right", 0x80ff40, 2, "aligned 190 10 180 30 2 -1"},
    };
    const int32_t id = Packed(kLooks, kLookText);
    for (const Case& c : cases) {
        // Placed at (10, 10), 180 x 30 (inside the 200 x 100 root), font 0, aligned to the top
        // with the face's line height, no line limit and no shadow; the other components of the
        // interface are hidden.
        std::string text = P(10) + P(10) + P(0) + P(0) + P(id) + Op(139) + P(180) + P(30) + P(0) + P(0) + P(id) +
                           Op(485) + S(c.text) + P(id) + Op(377) + P(int32_t(c.colour)) + P(id) + Op(1579) + P(0) +
                           P(id) + Op(392) + P(0) + P(id) + Op(184) + P(c.alignX) + P(0) + P(0) + P(id) + Op(443) + P(0) +
                           P(id) + Op(777) + P(0) + P(id) + Op(1492);
        for (int32_t other = kLookGraphic; other <= kLookDropDown; ++other)
            text += P(1) + P(Packed(kLooks, other)) + Op(1735);
        ExpectEnded(run->Run(text + "return\n"), c.name);
        const std::vector<uint8_t> want =
            Expected(c.name, std::string(c.name) + " " + c.layout + " " + TextArgHex(c.text));
        ASSERT_EQ(want.size(), size_t(256 * 64)) << c.name;
        const std::vector<Pixel> pixels = Draw();
        const int32_t rgb[3] = {int32_t(c.colour >> 16 & 255), int32_t(c.colour >> 8 & 255), int32_t(c.colour & 255)};
        int32_t ink = 0, differing = 0;
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 256; ++x) {
                const int32_t coverage = want[size_t(y * 256 + x)];
                ink += coverage > 0 ? 1 : 0;
                const Pixel got = At(pixels, x, y);
                for (int32_t channel = 0; channel < 3; ++channel) {
                    const int32_t expected = (coverage * rgb[channel] + 127) / 255;
                    if (std::abs(int32_t(got[size_t(channel)]) - expected) > kTolerance && ++differing <= 4)
                        ADD_FAILURE() << c.name << " at (" << x << ", " << y << ") channel " << channel << ": "
                                      << int32_t(got[size_t(channel)]) << ", script " << expected;
                }
            }
        }
        EXPECT_GT(ink, 60) << c.name;
        EXPECT_EQ(differing, 0) << c.name;
        // Below the python target nothing is drawn.
        for (int32_t y = 64; y < kSize; y += 7)
            for (int32_t x = 0; x < kSize; x += 7) ASSERT_EQ(At(pixels, x, y)[0], 0) << c.name << " " << x << " " << y;
    }
}

// The payload of server packet op with its field values, as the loopback game server encodes it.
PacketT ServerTextPacket(int32_t op, const std::vector<int64_t>& values)
{
    std::string list;
    for (int64_t v : values) list += std::to_string(v) + ",";
    std::string dir = MRV_GAMESERVER_PATH;
    dir.resize(dir.rfind('/'));
    const std::string command = std::string(MRV_PYTHON) + " -c \"import sys; sys.path.insert(0, '" + dir +
                                "'); from gamesrv import uipackets; sys.stdout.write(uipackets.encode(" +
                                std::to_string(op) + ", [" + list + "]).hex())\"";
    std::string hex;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) hex.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_FALSE(bytes.empty()) << command;
    PacketT packet(bytes.size());
    if (!bytes.empty()) std::memcpy(packet.Data(), bytes.data(), bytes.size());
    return packet;
}

// Packet 55 sets text flag B of the text, never its shadow: the shadow the script chose is drawn
// (or not) whatever the server's flag, and a script's own flag B change holds the server's
// value back for 500 ms. The shadow is black at (+1, +1) under white text on a grey backdrop:
// where text_expected.py's coverage is 0 but the glyph's coverage c lies up and left, the
// backdrop darkens by c / 255.
TEST_F(TextPixels, TheServersTextFlagIsFlagBAndLeavesTheShadowAsTheScriptSetIt)
{
    constexpr int32_t kGrey = 160;
    constexpr uint32_t kBackdrop = uint32_t(kGrey) << 24 | uint32_t(kGrey) << 16 | uint32_t(kGrey) << 8 | 0xFFu;
    const char* kShown = "Shadow";
    const int32_t id = Packed(kLooks, kLookText);
    std::string place = P(10) + P(10) + P(0) + P(0) + P(id) + Op(139) + P(180) + P(30) + P(0) + P(0) + P(id) + Op(485) +
                        S(kShown) + P(id) + Op(377) + P(0xFFFFFF) + P(id) + Op(1579) + P(0) + P(id) + Op(392) + P(0) +
                        P(id) + Op(184) + P(0) + P(0) + P(0) + P(id) + Op(443) + P(0) + P(id) + Op(777);
    for (int32_t other = kLookGraphic; other <= kLookDropDown; ++other) place += P(1) + P(Packed(kLooks, other)) + Op(1735);
    ExpectEnded(run->Run(place + "return\n"), "placed");
    const std::vector<uint8_t> cover = Expected("flagb", std::string("flagb wrapped 10 10 180 30 0 -1 ") + TextArgHex(kShown));
    ASSERT_EQ(cover.size(), size_t(256 * 64));
    const auto coverage = [&](int32_t x, int32_t y) { return x < 0 || y < 0 ? 0 : int32_t(cover[size_t(y * 256 + x)]); };
    // Counts of the shadow-only pixels drawn as a shadow and as bare backdrop.
    const auto shadowSeen = [&](const std::vector<Pixel>& pixels, int32_t& asShadow, int32_t& asBackdrop) {
        asShadow = asBackdrop = 0;
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 256; ++x) {
                const int32_t c = coverage(x - 1, y - 1);
                if (coverage(x, y) != 0 || c < 128) continue;
                const int32_t got = At(pixels, x, y)[0];
                const int32_t shaded = (kGrey * (255 - c) + 127) / 255;
                asShadow += std::abs(got - shaded) <= kTolerance + 1 ? 1 : 0;
                asBackdrop += std::abs(got - kGrey) <= kTolerance ? 1 : 0;
            }
        }
    };
    HandlerContext context;
    context.keyedValues = run->keyed.get();
    const HandlerBodyEntry handler = FindHandlerBody(55);
    ASSERT_NE(handler.body, nullptr);
    const auto serverFlag = [&](int32_t flag, int64_t atMs) {
        PacketT packet = ServerTextPacket(55, {flag, id});
        const int32_t length = int32_t(packet.Size());
        EXPECT_EQ(&handler.body(context, packet, length), &HandlerStatus::Handled);
        run->Tick(atMs);
    };
    auto& text = dynamic_cast<TextComponent&>(*looks->slots[size_t(kLookText)].component);
    struct Case {
        int32_t shadow;  // the script's
        int32_t serverFlag;
        uint8_t flagB;
        const char* what;
    } cases[] = {
        {0, 0xFF, 1, "no shadow, the server sets flag B"},
        {1, 0xFF, 1, "a shadow, flag B set again"},
        {1, 0x00, 0, "a shadow, the server clears flag B"},
        {0, 0x00, 0, "no shadow, flag B cleared again"},
    };
    int64_t now = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectEnded(run->Run(P(c.shadow) + P(id) + Op(1492) + "return\n"), c.what);
        serverFlag(c.serverFlag, now += 20);
        EXPECT_EQ(text.textStyle.flagB, c.flagB);
        EXPECT_EQ(text.textStyle.shadow, c.shadow == 1);
        int32_t asShadow = 0, asBackdrop = 0;
        shadowSeen(Draw(kBackdrop), asShadow, asBackdrop);
        EXPECT_GT(c.shadow == 1 ? asShadow : asBackdrop, 20);
        EXPECT_EQ(c.shadow == 1 ? asBackdrop : asShadow, 0);
    }
    // The script sets flag B (61) and marks it: the server's clear waits 500 ms.
    ExpectEnded(run->Run(P(1) + P(id) + Op(61) + "return\n"), "flag B by script");
    serverFlag(0x00, now += 20);
    EXPECT_EQ(text.textStyle.flagB, 1) << "held back";
    run->Tick(now + 300);
    EXPECT_EQ(text.textStyle.flagB, 1) << "held back";
    run->Tick(now + 520);
    EXPECT_EQ(text.textStyle.flagB, 0) << "applied 500 ms after the script's change";
    EXPECT_FALSE(text.textStyle.shadow);
}

}  // namespace
}  // namespace mrv
