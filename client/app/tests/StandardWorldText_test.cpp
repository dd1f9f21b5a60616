// A world text in the standard world entered in this process: a text standing on the tile the
// camera looks at, drawn by the running client's frame in the font the object defaults' slot 2
// names. Its ink, read back from the frame before its swap, lies in the box text_expected.py works
// out from the scene's matrices and FreeType's coverage of the font the content description gives
// that id; nothing changes in a wide ring around it, and once the logic tick has passed the text's end tick the
// text is gone from the list and from the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/world/WorldScene.h"
#include "client/text/FontRegistry.h"
#include "client/ui/WorldTextList.h"
#include "core/tests/TestTools.h"

namespace mrv {

namespace {
struct WorldTextTag {};
}  // namespace

template <>
class ClientAppTestAccessT<WorldTextTag> {
public:
    static WorldTextList* Texts(ClientApp& a) { return a.m_TimedTextList.get(); }
};

namespace {

using TextAccess = ClientAppTestAccessT<WorldTextTag>;

const std::string kSource = MRV_SOURCE_DIR;
const std::string kTextScript = kSource + "/client/text/tests/text_expected.py";

std::string Hex(const std::string& text)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The font file and pixel size the content description gives a font id.
bool StandardFace(int32_t fontId, std::string& file, int32_t& size)
{
    int32_t status = -1;
    const std::string out = test::RunCommand(
        "/usr/bin/python3 -B -c \"import sys; sys.path.insert(0, '" + kSource +
            "/tools/contentpack/standard'); import content; g, s = content.FONTS[" + std::to_string(fontId) +
            "]; print(content.FONT_FILES[g], s)\"",
        &status);
    std::istringstream in(out);
    in >> file >> size;
    return status == 0 && bool(in);
}

class StandardWorldText : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_text", s_dir, s_script)); }
    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    // Pixels of two frames (bottom row first) that differ by more than a level of 40 in a
    // channel: inside the box (x0 y0 x1 y1, rows from the top), and in the ring kRing pixels wide
    // around it. Farther out the world's own motion (the player's idle) changes pixels too.
    static constexpr int32_t kRing = 24;
    static void CountChanges(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const int32_t box[4],
                             int32_t& inside, int32_t& around)
    {
        inside = around = 0;
        for (int32_t y = std::max(0, box[1] - kRing); y < std::min(kHeight, box[3] + kRing); ++y) {
            for (int32_t x = std::max(0, box[0] - kRing); x < std::min(kWidth, box[2] + kRing); ++x) {
                const size_t at = (size_t(kHeight - 1 - y) * size_t(kWidth) + size_t(x)) * 4;
                bool changed = false;
                for (size_t ch = 0; ch < 3; ++ch) changed = changed || std::abs(int(a[at + ch]) - int(b[at + ch])) > 40;
                if (!changed) continue;
                const bool in = x >= box[0] && x < box[2] && y >= box[1] && y < box[3];
                (in ? inside : around) += 1;
            }
        }
    }

    static std::string s_dir, s_script;
};

std::string StandardWorldText::s_dir, StandardWorldText::s_script;

TEST_F(StandardWorldText, ATextOnTheLookedAtTileInksItsBoxUntilItsEndTick)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look));
    for (int i = 0; i < 200 && !LightingSettled(); ++i) Frame();

    // The font the world texts are drawn in: slot 2 of the object defaults, a record of the
    // standard set.
    SpriteSetCache* sprites = app->GetSpriteSetCache();
    ASSERT_NE(sprites, nullptr);
    const int32_t fontId = sprites->Slot(2).id;
    ASSERT_EQ(fontId, 32);
    std::string fontFile;
    int32_t fontSize = 0;
    ASSERT_TRUE(StandardFace(fontId, fontFile, fontSize));

    WorldScene* scene = Scene();
    ASSERT_NE(scene, nullptr);
    WorldTextList* texts = TextAccess::Texts(*app);
    ASSERT_NE(texts, nullptr);
    const std::vector<uint8_t> before = CaptureFrame();
    ASSERT_FALSE(before.empty());

    // On the looked-at tile, 200 units above the look-at point.
    WorldText entry;
    entry.text = "Ember";
    entry.x = float(int32_t(look.x / 512.0f)) * 512.0f;
    entry.z = float(int32_t(look.z / 512.0f)) * 512.0f;
    entry.height = look.y + 200.0f;
    entry.colour = 0xFFFFFFFFu;
    const uint64_t startTick = app->TickCount();
    constexpr uint32_t kLifeTicks = 400;
    entry.endTick = uint16_t(startTick + kLifeTicks);
    texts->Add(entry);
    FontRegistry* fonts = app->GetFontRegistry();
    ASSERT_NE(fonts, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return fonts->GetFont(fontId, nullptr) != nullptr; }, 600))
        << "font " << fontId << " never made";
    for (int i = 0; i < 5; ++i) Frame();
    const std::vector<uint8_t> shown = CaptureFrame();
    ASSERT_FALSE(shown.empty());
    ASSERT_LE(app->TickCount(), startTick + kLifeTicks) << "the capture outlasted the text";
    ASSERT_EQ(texts->Entries().size(), 1u);

    // The box, from the matrices the frame drew with (the camera has settled).
    const std::string dir = s_dir;
    int32_t status = -1;
    test::RunCommand("/usr/bin/python3 -B " + kTextScript + " freetype " + fontFile + " " + std::to_string(fontSize) +
                         " " + dir + "/face.txt " + dir + "/face.rgba",
                     &status);
    ASSERT_EQ(status, 0);
    {
        std::ofstream out(dir + "/world_case.txt");
        out.precision(9);
        for (const Matrix4x4* m : {&scene->pickProjection, &scene->pickViewTransform}) {
            for (float v : m->m) out << v << ' ';
        }
        out << entry.x << ' ' << entry.height << ' ' << entry.z << ' ' << Hex(entry.text) << '\n';
    }
    test::RunCommand("/usr/bin/python3 -B " + kTextScript + " world " + dir + "/face.txt " + dir + "/face.rgba " +
                         std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + dir + "/world_case.txt " +
                         dir + "/world_box.txt",
                     &status);
    ASSERT_EQ(status, 0);
    int32_t box[4] = {0, 0, 0, 0};
    std::ifstream(dir + "/world_box.txt") >> box[0] >> box[1] >> box[2] >> box[3];
    ASSERT_LT(box[0], box[2]);
    ASSERT_LT(box[1], box[3]);
    ASSERT_GE(box[0], 1);
    ASSERT_LE(box[2], kWidth - 2);
    ASSERT_GE(box[1], 1);
    ASSERT_LE(box[3], kHeight - 2);
    // One pixel of slack for the edges' blending, one more right and below for the shadow.
    const int32_t slack[4] = {box[0] - 1, box[1] - 1, box[2] + 2, box[3] + 2};

    int32_t inside = 0, around = 0;
    CountChanges(before, shown, slack, inside, around);
    EXPECT_GT(inside, 40) << "box " << box[0] << " " << box[1] << " " << box[2] << " " << box[3];
    EXPECT_EQ(around, 0) << "box " << box[0] << " " << box[1] << " " << box[2] << " " << box[3];

    // Past its end tick the list drops it and the frame is as before.
    ASSERT_TRUE(FramesUntil([&] { return app->TickCount() > startTick + kLifeTicks + 1; }, 2000));
    EXPECT_TRUE(texts->Entries().empty());
    const std::vector<uint8_t> after = CaptureFrame();
    ASSERT_FALSE(after.empty());
    CountChanges(before, after, slack, inside, around);
    EXPECT_EQ(inside + around, 0);
}

}  // namespace

}  // namespace mrv
