// The graphic component drawn for real on Mesa into a 256 x 256 target and read back: the
// sprite's own texels, turned pictures with and without a scissor, trimmed frames, and web
// images fetched from the loopback web server (PNG files written by graphic_expected.py, which
// also gives the expected placements).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/renderer/materials/TextureManager.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/ui/components/ComponentRuntime.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/tests/PackedSprites.h"
#include "core/config/ProductTables.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "net/tests/ChildProcess.h"

namespace mrv {
namespace {

// Runs the Python script through the shell and collects its whole standard output. Because a shell
// splits the command, arguments holding a path must carry their own quotes, as the WebImages paths
// do. If the pipe cannot be opened the result is empty and no failure is recorded here, so a
// caller that needs output has to check what it parses.
std::string RunScript(const std::string& arguments)
{
    const std::string command = std::string("python3 '") + MRV_GRAPHIC_EXPECTED + "' " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
    // pclose waits for the script to exit, so files it was asked to write are finished when
    // RunScript returns. A non-zero exit marks the test failed, yet the output read so far is
    // still returned.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

// A sample pixel in target coordinates and whether the turned picture is expected to cover it.
struct TurnedPoint {
    bool inside;
    int32_t x, y;
};

// Reads "kind x y" triples until the output ends or a number does not parse. Kinds other than
// "inside" count as outside. The points are not limited to the target, so the caller has to drop
// those beyond its edges.
std::vector<TurnedPoint> TurnedPoints(int32_t x, int32_t y, int32_t w, int32_t h, int32_t turn)
{
    std::istringstream in(RunScript("turned " + std::to_string(x) + " " + std::to_string(y) + " " +
                                    std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(turn)));
    std::vector<TurnedPoint> points;
    std::string kind;
    TurnedPoint p{};
    while (in >> kind >> p.x >> p.y) {
        p.inside = kind == "inside";
        points.push_back(p);
    }
    // With no points the caller's loop would compare nothing, so an empty list is itself a
    // failure.
    EXPECT_FALSE(points.empty());
    return points;
}

// Supplies only the web base URL. The null results mean a graphic drawn here has no scene
// renderer, minimap, world map, menu or input to turn to.
class Services final : public IComponentServices {
public:
    SceneRenderer* ComponentRenderer() const override { return nullptr; }
    MinimapModule* ComponentMinimap() const override { return nullptr; }
    WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    IInterfaceMenu* ComponentMinimenu() const override { return nullptr; }
    Input* ComponentInput() override { return nullptr; }
    std::string ComponentWebBaseUrl() override { return baseUrl; }

    std::string baseUrl;
};

// The lambda registered in SetUp captures nothing, so it reaches the running test's Services
// through this pointer. It refers to a fixture member and must not be used after TearDown.
Services* g_services = nullptr;

class NoRuntime final : public IComponentRuntime {
public:
    void DrawChildList(const std::vector<ComponentSlot>&, int32_t, int32_t, int32_t, int32_t, float, int32_t,
                       int32_t) override
    {
    }
    const std::vector<ComponentSlot>* AttachedRootList(int32_t) override { return nullptr; }
    bool IsPendingComponent(const Component&) const override { return false; }
    // Compares addresses, so exactly the one graphic that a test stores in dragged counts as being
    // dragged.
    bool IsDragDrawn(const Component& component) const override { return &component == dragged; }
    int32_t ComponentLanguage() const override { return 0; }
    void DropDeferredOps(const Component&) override {}

    // Not owned. A test that sets it clears it again before its graphic is destroyed.
    const Component* dragged = nullptr;
};

// Four 2 x 2 quarters: red, green / blue, white; and a solid green 4 x 4.
constexpr uint32_t kQuarters[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};

// Packs the sprites once per suite and makes fresh textures from them for each test. Tests build a
// graphic with MakeGraphic, draw it in a frame of its own with DrawOne, then read the target back
// through Pixels and At.
class GraphicDrawing : public test::Batch2DFixture {
protected:
    static void SetUpTestSuite()
    {
        std::vector<uint32_t> quarters, green(16, 0x00ff00);
        for (int32_t row = 0; row < 4; ++row) {
            // Halving row and column picks the quarter: row 3, column 1 gives 1 * 2 + 0 = 2, the
            // blue one at the bottom left.
            for (int32_t column = 0; column < 4; ++column) quarters.push_back(kQuarters[(row / 2) * 2 + column / 2]);
        }
        // The order matters: SetUp takes index 0 as the quarters and index 1 as the green frame.
        s_images = test::PackSprites({test::DirectSpriteJson(4, 4, quarters), test::DirectSpriteJson(4, 4, green)});
    }
    static void TearDownTestSuite() { s_images.clear(); }
    static inline std::vector<Image> s_images;

    void SetUp() override
    {
        test::Batch2DFixture::SetUp();
        ASSERT_EQ(s_images.size(), 2u);
        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        m_quarters = test::SpriteTexture(textures, s_images[0]);
        m_green = test::SpriteTexture(textures, s_images[1]);
        // The green frame again, trimmed: 2 left, 1 top, 2 right, 3 bottom of an 8 x 8 image.
        m_trimmed = textures.CreateTexture(s_images[1].Pixels(), 4, 4, 0, {2, 1, 2, 3});
        ASSERT_TRUE(m_quarters && m_green && m_trimmed);
        Settle();
        Settle();
        g_services = &m_services;
        RegisterComponentServices([](ClientApp*) -> IComponentServices* { return g_services; });
    }
    void TearDown() override
    {
        // The callback is withdrawn before the pointer it returns is cleared, and both happen
        // before m_services is destroyed with the fixture.
        RegisterComponentServices(nullptr);
        g_services = nullptr;
        // The texture handles are given up before the pages are reset, and both come before the
        // base fixture's own teardown.
        m_quarters.reset();
        m_green.reset();
        m_trimmed.reset();
        m_renderer->Textures().ResetPages();
        test::Batch2DFixture::TearDown();
    }

    // Builds a graphic without a parent. A null texture leaves the sprite unset, which is how the
    // web image tests start before they choose a webImageId.
    std::shared_ptr<GraphicComponent> MakeGraphic(const TextureHandle& texture, int32_t w, int32_t h)
    {
        auto graphic = std::make_shared<GraphicComponent>(nullptr, 0);
        // This does not point at a ClientApp. The registered callback ignores its argument and
        // returns g_services, so the pointer serves as a non-null client but must not be
        // dereferenced as one.
        graphic->client = reinterpret_cast<ClientApp*>(&m_services);
        graphic->width = w;
        graphic->height = h;
        graphic->colour = 0;
        if (texture != nullptr) {
            graphic->sprite.spriteId = 900;
            graphic->sprite.key = texture->id;
            graphic->sprite.texture = texture;
        }
        return graphic;
    }

    // One frame with the graphic at (x, y) inside the clip (none for left -1); its status.
    const ArchiveStatus* DrawOne(GraphicComponent& graphic, int32_t x, int32_t y, ClipRect clip = {})
    {
        // Statuses are compared as pointers. Null matches none of them, so a frame that never ran
        // the lambda would fail a caller's check.
        const ArchiveStatus* status = nullptr;
        Frame([&](Batch2D& batch) {
            batch.DrawQuad(255, 255, 256, 256, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            // Set after the background quad and just before the picture, because this clip is what
            // the graphic is to find in force when it draws.
            m_renderer->Clip() = clip;
            ComponentDrawArgs args;
            args.batch = &batch;
            args.x = x;
            args.y = y;
            args.runtime = &m_runtime;
            status = graphic.DrawPicture(args);
            // Flushed while the clip is still set, so the picture's batched quads go out under it.
            // The reset that follows keeps the clip from reaching the next frame.
            batch.Flush();
            m_renderer->Clip() = ClipRect{};
        });
        return status;
    }

    // Right and bottom are exclusive. Clip(70, 65, 186, 191) gives right 70 + 186 = 256 and bottom
    // 65 + 191 = 256, the target's far edges.
    static ClipRect Clip(int32_t x, int32_t y, int32_t w, int32_t h) { return {x, y, x + w, y + h, w, h}; }

    // Green (edges filtered with the page's neighbouring texels), or the black target.
    static bool IsGreen(const test::Pixel& p) { return p[1] > 40 && p[0] * 2 < p[1] && p[2] * 2 < p[1]; }
    // A dim green such as (0, 30, 0) is neither green nor black, so a faintly covered pixel fails
    // whichever of the two is expected.
    static bool IsBlack(const test::Pixel& p) { return p[0] < 16 && p[1] < 16 && p[2] < 16; }

    Services m_services;
    NoRuntime m_runtime;
    TextureHandle m_quarters, m_green, m_trimmed;
};

TEST_F(GraphicDrawing, ColourZeroDrawsTheSpritesOwnTexels)
{
    auto graphic = MakeGraphic(m_quarters, 40, 40);
    ASSERT_EQ(DrawOne(*graphic, 50, 50), ArchiveStatus::Ready);
    const auto pixels = Pixels();
    // The centre of each 20 x 20 quarter shows the packer's texel unchanged.
    for (int32_t q = 0; q < 4; ++q) {
        // The picture covers 50 to 90 both ways. Quarter 3 is sampled at (60 + 20, 60 + 20) = (80,
        // 80), the middle of its 70 to 90 square and well away from filtered edges.
        const test::Pixel p = At(pixels, 60 + (q % 2) * 20, 60 + (q / 2) * 20);
        EXPECT_EQ(p[0], int32_t(kQuarters[q] >> 16 & 0xFF)) << "quarter " << q;
        EXPECT_EQ(p[1], int32_t(kQuarters[q] >> 8 & 0xFF)) << "quarter " << q;
        EXPECT_EQ(p[2], int32_t(kQuarters[q] & 0xFF)) << "quarter " << q;
    }
    // A flip both ways puts white top left; alpha 0 draws nothing.
    graphic->sprite.flags = SpriteRef::kFlipHorizontal | SpriteRef::kFlipVertical;
    DrawOne(*graphic, 50, 50);
    EXPECT_EQ(At(Pixels(), 60, 60), (test::Pixel{255, 255, 255, 255}));
    // Dragged with draw mode 0 at half alpha (127 of 255 over black); other modes as they are.
    m_runtime.dragged = graphic.get();
    DrawOne(*graphic, 50, 50);
    EXPECT_NEAR(At(Pixels(), 60, 60)[0], 127, 2);
    graphic->dragDrawMode = 1;
    DrawOne(*graphic, 50, 50);
    EXPECT_EQ(At(Pixels(), 60, 60)[0], 255);
    // Ends the drag, so the alpha 0 check that follows sees the component's own alpha alone.
    m_runtime.dragged = nullptr;
    graphic->alpha = 0;
    DrawOne(*graphic, 50, 50);
    EXPECT_TRUE(IsBlack(At(Pixels(), 60, 60)));
}

TEST_F(GraphicDrawing, TurnedPicturesAndTheClip)
{
    struct Case {
        const char* what;
        int32_t w, h, turn;
        ClipRect clip;
        // Turned points outside the clip are cut.
        bool cut;
    };
    // Where cut is false although the clip crosses the picture, points outside the clip are still
    // expected green. In the half turn, (55, 55) lies left of the clip's edge at 70 and would have
    // to be drawn all the same.
    const Case cases[] = {
        {"half turn across the clip: no scissor", 40, 20, 0x8000, Clip(70, 65, 186, 191), false},
        {"eighth turn across the clip: cut at its edge", 40, 40, 0x2000, Clip(70, 75, 186, 150), true},
        {"eighth turn inside the clip", 40, 40, 0x2000, Clip(30, 30, 100, 100), false},
        {"eighth turn without a clip", 40, 30, 0x2000, ClipRect{}, false},
        {"square quarter turn: drawn directly", 40, 40, 0x4000, Clip(70, 75, 186, 181), false},
    };
    for (const Case& c : cases) {
        auto graphic = MakeGraphic(m_green, c.w, c.h);
        // The angle is a 16-bit fraction of a full turn: 0x8000 is a half, 0x4000 a quarter and
        // 0x2000 an eighth.
        graphic->sprite.rotation = uint16_t(c.turn);
        ASSERT_EQ(DrawOne(*graphic, 50, 50, c.clip), ArchiveStatus::Ready) << c.what;
        const auto pixels = Pixels();
        int32_t checked = 0;
        for (const TurnedPoint& p : TurnedPoints(50, 50, c.w, c.h, c.turn)) {
            // A turned picture's sample points can fall off the target, where there is no pixel to
            // read back.
            if (p.x < 0 || p.y < 0 || p.x >= test::kSize || p.y >= test::kSize) continue;
            // A left of -1 stands for no clip, which makes each point count as inside it.
            // Otherwise the test is half-open, matching the exclusive right and bottom.
            const bool inClip = c.clip.left == -1 || (p.x >= c.clip.left && p.x < c.clip.right &&
                                                      p.y >= c.clip.top && p.y < c.clip.bottom);
            const bool drawn = p.inside && (!c.cut || inClip);
            const test::Pixel got = At(pixels, p.x, p.y);
            EXPECT_TRUE(drawn ? IsGreen(got) : IsBlack(got))
                << c.what << " at (" << p.x << ", " << p.y << ") " << int(got[0]) << " " << int(got[1]) << " "
                << int(got[2]);
            ++checked;
        }
        // Guards against a case that passes because nearly all its points were skipped as off the
        // target.
        EXPECT_GT(checked, 50) << c.what;
    }
}

TEST_F(GraphicDrawing, TrimmedFramesKeepTheirProportions)
{
    struct Case {
        int32_t w, h;
    };
    // Larger, smaller and exactly the untrimmed 8 x 8 image.
    for (const Case c : {Case{80, 40}, Case{6, 6}, Case{8, 8}, Case{24, 96}}) {
        const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h);
        // After position and size come the frame's 4 x 4 texels and its trims in the order
        // m_trimmed uses: left, top, right, bottom. At 80 x 40 the 8 x 8 image scales by 10 and 5,
        // so a proportional green area runs from x 40 to 80 and y 25 to 45.
        std::istringstream in(RunScript("trimmed 20 20 " + std::to_string(c.w) + " " + std::to_string(c.h) +
                                        " 4 4 2 1 2 3"));
        std::string word;
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The leading word is only skipped. Stopping here matters because the zeros left by a
        // failed read would otherwise be taken as the expected rectangle.
        ASSERT_TRUE(in >> word >> x0 >> y0 >> x1 >> y1) << what;
        auto graphic = MakeGraphic(m_trimmed, c.w, c.h);
        ASSERT_EQ(DrawOne(*graphic, 20, 20), ArchiveStatus::Ready) << what;
        const auto pixels = Pixels();
        // The scan starts 4 pixels before the component and ends 4 beyond it, so green spilling
        // into the trimmed margins or past the component is caught too.
        for (int32_t y = 16; y < 20 + c.h + 4; ++y) {
            for (int32_t x = 16; x < 20 + c.w + 4; ++x) {
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                // The frame's edge texels are filtered with the page's neighbours.
                const bool edge = x == x0 || x == x1 - 1 || y == y0 || y == y1 - 1;
                // Only the outermost ring is exempt. For an area 4 pixels square that still leaves
                // the inner 2 x 2 to check.
                if (inside && edge) continue;
                const test::Pixel got = At(pixels, x, y);
                ASSERT_TRUE(inside ? IsGreen(got) : IsBlack(got))
                    << what << " at (" << x << ", " << y << ") " << int(got[0]) << " " << int(got[1]) << " " << int(got[2]);
            }
        }
    }
}

TEST_F(GraphicDrawing, TiledSpritesStayInsideTheComponentAndTheClipComesBack)
{
    // 10 x 6 of 4 x 4 tiles: three tiles across, two down, cut at the component's edge.
    auto graphic = MakeGraphic(m_quarters, 10, 6);
    graphic->sprite.flags = SpriteRef::kTiled;
    const ClipRect outer = Clip(0, 0, 200, 200);
    ClipRect after{};
    // Draws its own frame instead of using DrawOne, because the clip has to be read between
    // DrawPicture and the reset that DrawOne performs.
    Frame([&](Batch2D& batch) {
        batch.DrawQuad(255, 255, 256, 256, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
        m_renderer->Clip() = outer;
        ComponentDrawArgs args;
        args.batch = &batch;
        args.x = 40;
        args.y = 40;
        args.runtime = &m_runtime;
        EXPECT_EQ(graphic->DrawPicture(args), ArchiveStatus::Ready);
        // Read straight after the draw, before this lambda clears the clip itself. It shows
        // whether the tiling put the caller's clip back.
        after = m_renderer->Clip();
        batch.Flush();
        m_renderer->Clip() = ClipRect{};
    });
    EXPECT_EQ(after.left, outer.left);
    EXPECT_EQ(after.right, outer.right);
    EXPECT_EQ(after.bottom, outer.bottom);
    const auto pixels = Pixels();
    for (int32_t y = 38; y < 48; ++y) {
        for (int32_t x = 38; x < 52; ++x) {
            const test::Pixel got = At(pixels, x, y);
            // The component covers x 40 to 49 and y 40 to 45. The 2-pixel border around it must
            // stay black, though the outer clip would allow drawing there.
            if (x < 40 || x >= 50 || y < 40 || y >= 46) {
                EXPECT_TRUE(IsBlack(got)) << "outside at (" << x << ", " << y << ")";
                continue;
            }
            // Texel (x - 40) mod 4, (y - 40) mod 4 of the packed quarters is the nearest of the
            // quarter colours (tile seams are filtered).
            const int32_t want = ((y - 40) % 4 / 2) * 2 + (x - 40) % 4 / 2;
            // The largest possible distance is 3 * 255 * 255 = 195075, far below the starting
            // value, so the first quarter is accepted and nearest never stays -1.
            int32_t nearest = -1, best = 1 << 30;
            for (int32_t q = 0; q < 4; ++q) {
                const int32_t d[3] = {got[0] - int32_t(kQuarters[q] >> 16 & 0xFF),
                                      got[1] - int32_t(kQuarters[q] >> 8 & 0xFF), got[2] - int32_t(kQuarters[q] & 0xFF)};
                const int32_t distance = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                if (distance < best) best = distance, nearest = q;
            }
            EXPECT_EQ(nearest, want) << "at (" << x << ", " << y << ")";
        }
    }
}

// The loopback web server over a folder of the test's: image 7 a PNG, 8 the same bytes as
// "text/plain", 9 absent (404), 10 "image/png" that is not a PNG, 11 stalled for 5 s, 12 a PNG
// wider than the device's largest texture.
class WebImages : public GraphicDrawing {
protected:
    static constexpr int32_t kW = 3, kH = 2;
    // Each string is RRGGBBAA in row order. The same strings go to the script that writes the PNG
    // and into the expected pixel values, so both sides change together.
    static constexpr const char* kTexels[kW * kH] = {"ff0000ff", "00ff00ff", "0000ffff",
                                                     "102030ff", "ffffffff", "80c040ff"};

    void SetUp() override
    {
        GraphicDrawing::SetUp();
        // mkdtemp replaces the X characters in place, which is why this is a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/mrv-webimages-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        std::string texels;
        for (const char* t : kTexels) texels += std::string(" ") + t;
        // The literal 3 2 has to agree with kW and kH, and the six texels follow it, each with its
        // own leading space.
        RunScript("png '" + m_folder + "/seven.png' 3 2" + texels);
        // One texel wider than the device's largest texture.
        const RenderDevice_OGL* device = GetRenderDevice();
        // The texture limit is known only once the base SetUp has made a device, so the oversized
        // picture is written here at run time.
        ASSERT_TRUE(device != nullptr && device->m_maxTextureSize > 0);
        RunScript("wide '" + m_folder + "/wide.png' " + std::to_string(device->m_maxTextureSize + 1));
        // The temporary stream closes at the end of this statement, so the route file is complete
        // before the server starts and reads it.
        std::ofstream(m_folder + "/routes") << "GET /img/image_7.png 200 type=image/png file=seven.png\n"
                                               "GET /img/image_8.png 200 type=text/plain file=seven.png\n"
                                               "GET /img/image_10.png 200 type=image/png body=not a picture\n"
                                               "GET /img/image_11.png 200 type=image/png delay_ms=5000 "
                                               "file=seven.png\n"
                                               "GET /img/image_12.png 200 type=image/png file=wide.png\n";
        // Port 0 lets the system choose a free port. The server reports its choice in its first
        // line of output, which has to be read before a URL can be formed.
        ASSERT_TRUE(m_server.Start({MRV_WEBSERVER_PATH, "--port", "0", "--routes", m_folder + "/routes"}));
        const std::string line = m_server.ReadLine();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It guards the + 5 below, which steps over "port " to the digits.
        ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
        m_services.baseUrl = "http://127.0.0.1:" + std::to_string(std::atoi(line.c_str() + 5));
    }
    void TearDown() override
    {
        // The server goes first, since its routes refer to files in the folder that is about to be
        // removed.
        m_server.Stop();
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, so the base teardown
        // still runs.
        std::filesystem::remove_all(m_folder, ec);
        GraphicDrawing::TearDown();
    }

    // Draws until the status is no longer Pending (at most 10 s); the last status.
    const ArchiveStatus* DrawUntilSettled(GraphicComponent& graphic)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Starting as Pending makes the loop draw at least once.
        const ArchiveStatus* status = ArchiveStatus::Pending;
        while (status == ArchiveStatus::Pending && std::chrono::steady_clock::now() < end) {
            status = DrawOne(graphic, 10, 10);
            if (status == ArchiveStatus::Pending) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // After the time limit this is still Pending, so a reply that never arrives fails the
        // caller's comparison instead of hanging the test.
        return status;
    }

    std::string m_folder;
    test::ChildProcess m_server;
};

TEST_F(WebImages, TheServedPngShowsItsPixelsExactly)
{
    // The component has the picture's own size, so one texel falls on one pixel and the colours
    // can be compared exactly.
    auto graphic = MakeGraphic(nullptr, kW, kH);
    graphic->webImageId = 7;
    ASSERT_EQ(DrawUntilSettled(*graphic), ArchiveStatus::Ready);
    ASSERT_NE(graphic->webImage, nullptr);
    EXPECT_EQ(graphic->webImage->imageId, 7);
    EXPECT_NE(graphic->webImage->texture, nullptr);
    EXPECT_EQ(graphic->webImage->request, nullptr) << "the finished request is dropped";
    const auto pixels = Pixels();
    for (int32_t i = 0; i < kW * kH; ++i) {
        // "102030ff" becomes 0x102030ff, giving red 0x10, green 0x20 and blue 0x30. The lowest
        // byte is alpha and is not compared.
        const uint32_t rgba = uint32_t(std::stoul(kTexels[i], nullptr, 16));
        // Texel 4 is column 4 % 3 = 1 of row 4 / 3 = 1, so it is read at (11, 11), offset from the
        // (10, 10) where DrawUntilSettled draws.
        const test::Pixel p = At(pixels, 10 + i % kW, 10 + i / kW);
        EXPECT_EQ(p[0], int32_t(rgba >> 24)) << "texel " << i;
        EXPECT_EQ(p[1], int32_t(rgba >> 16 & 0xFF)) << "texel " << i;
        EXPECT_EQ(p[2], int32_t(rgba >> 8 & 0xFF)) << "texel " << i;
    }
}

TEST_F(WebImages, WrongTypeAbsentUndecodableAndOversizedRepliesStayMissing)
{
    for (const int32_t id : {8, 9, 10, 12}) {
        auto graphic = MakeGraphic(nullptr, kW, kH);
        graphic->webImageId = id;
        EXPECT_EQ(DrawUntilSettled(*graphic), ArchiveStatus::Missing) << "image " << id;
        // Once settled, the failure has to last: a further draw that returned to Pending would
        // mean the image was being asked for again.
        for (int32_t again = 0; again < 3; ++again) {
            EXPECT_EQ(DrawOne(*graphic, 10, 10), ArchiveStatus::Missing) << "image " << id;
        }
        // The record stays on the graphic after a failure, with no texture in it.
        ASSERT_NE(graphic->webImage, nullptr);
        EXPECT_EQ(graphic->webImage->texture, nullptr) << "image " << id;
        EXPECT_TRUE(IsBlack(At(Pixels(), 10, 10))) << "image " << id;
    }
}

TEST_F(WebImages, DestroyingAGraphicWhoseTransferStallsDoesNotWait)
{
    auto graphic = MakeGraphic(nullptr, kW, kH);
    graphic->webImageId = 11;
    EXPECT_EQ(DrawOne(*graphic, 10, 10), ArchiveStatus::Pending);
    // Gives the transfer time to get under way, so the graphic is destroyed during it and not
    // before it began.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(DrawOne(*graphic, 10, 10), ArchiveStatus::Pending);
    const auto start = std::chrono::steady_clock::now();
    graphic.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // The reply is held back for 5000 ms, so a destructor that waited for it would overshoot this
    // bound many times over.
    EXPECT_LT(took, std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace mrv
