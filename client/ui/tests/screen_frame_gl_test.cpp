// Whole frames of the screen renderer on Mesa into a 1280 x 720 back buffer, read back: root
// components of a packed interface laid out in UI units and drawn through the 2-D batch, straight
// into the back buffer at render scale 1 and through the pooled interface texture otherwise.
// Where each rectangle lands comes from frame_expected.py (the layout formulas and the frame's
// sizes).
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "CacheTestSupport.h"
#include "DrawTestSupport.h"
#include "app/input/InputLayer.h"
#include "app/input/MouseCapture.h"
#include "app/window/OpenGLView.h"
#include "client/config/DefinitionLists.h"
#include "client/prefs/PreferenceOptions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/scene/WorldViewModule.h"
#include "client/text/Batch2D.h"
#include "client/text/TextRenderer.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/ScreenRenderer.h"
#include "client/ui/components/ComponentHooks.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/DropDownComponent.h"
#include "client/ui/components/tests/EntryTestSupport.h"
#include "client/ui/components/tests/PackedSprites.h"
#include "client/ui/tests/InterfaceTestSupport.h"
#include "client/ui/components/Interface.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// The renderer's 2-D parts with a render scale the test sets.
class ScaledParts final : public Renderer2DParts {
public:
    explicit ScaledParts(SceneRenderer& renderer) { batch.Initialise(&renderer); }
    Batch2D* GetBatch2D() override { return &batch; }
    bool CreateDeviceResources() override { return batch.CreateDeviceResources(); }
    void ReleaseDeviceResources() override { batch.ReleaseDeviceResources(); }
    void EndFrame() override { batch.EndFrame(); }
    void OnDeviceEvent(const DeviceEvent*) override {}
    float RenderScale() const override { return scale; }

    Batch2D batch;
    float scale = 1.0f;
};

GroupTable PackedGroups() { return test::PackedInterfaceGroupOne(MRV_COMPONENT_RECORDS); }

// One root rectangle: its layout modes and values and its colour.
struct Root {
    uint8_t wm, hm, xm, ym;
    int32_t bw, bh, bx, by, aw, ah;
    uint32_t rgb;
};

struct Region {
    int32_t x0, y0, x1, y1;
};

// frame_expected.py's answer: the UI size, the texture size and the regions.
struct ExpectedFrame {
    int32_t uW = 0, uH = 0, tW = 0, tH = 0;
    std::vector<Region> regions;
};

ExpectedFrame RunScript(float s, float u, const std::vector<Root>& roots)
{
    char path[] = "/tmp/mrv-frame-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    {
        std::ofstream out(path);
        for (const Root& r : roots) {
            out << int(r.wm) << ' ' << int(r.hm) << ' ' << int(r.xm) << ' ' << int(r.ym) << ' ' << r.bw << ' ' << r.bh
                << ' ' << r.bx << ' ' << r.by << ' ' << r.aw << ' ' << r.ah << '\n';
        }
    }
    char args[96];
    std::snprintf(args, sizeof args, " %d %d %.9g %.9g ", kWidth, kHeight, double(s), double(u));
    const std::string command = std::string("python3 ") + MRV_FRAME_SCRIPT + args + path;
    ExpectedFrame e;
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[512];
    size_t n;
    while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    if (pipe != nullptr) {
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    close(fd);
    unlink(path);
    std::istringstream in(text);
    in >> e.uW >> e.uH >> e.tW >> e.tH;
    Region r{};
    int32_t x, y, w, h;
    while (in >> r.x0 >> r.y0 >> r.x1 >> r.y1 >> x >> y >> w >> h) e.regions.push_back(r);
    EXPECT_EQ(e.regions.size(), roots.size()) << text;
    return e;
}

// A view without a window, its full-screen modes set as the platform side would.
class ModeListView final : public OpenGLView {
public:
    explicit ModeListView(std::vector<std::pair<int32_t, int32_t>> modes) : OpenGLView(nullptr, nullptr)
    {
        SetDisplayModes(std::move(modes));
    }
};

uint32_t Rgb(const test::Pixel& p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// The colour of the palette nearest the 5 x 5 mean around (x, y) (y downwards).
uint32_t NearestAt(const std::vector<test::Pixel>& pixels, int32_t x, int32_t y, const std::vector<uint32_t>& palette)
{
    int32_t sum[3] = {0, 0, 0};
    for (int32_t dy = -2; dy <= 2; ++dy) {
        for (int32_t dx = -2; dx <= 2; ++dx) {
            const test::Pixel p = test::At(pixels, kWidth, x + dx, kHeight - 1 - (y + dy));
            for (int32_t c = 0; c < 3; ++c) sum[c] += p[size_t(c)];
        }
    }
    uint32_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (uint32_t colour : palette) {
        int64_t d = 0;
        for (int32_t c = 0; c < 3; ++c) {
            const int64_t diff = sum[c] / 25 - int64_t((colour >> (16 - 8 * c)) & 0xFFu);
            d += diff * diff;
        }
        if (d < bestDistance) bestDistance = d, best = colour;
    }
    return best;
}

class ScreenFrame : public test::CacheTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::InitHalTestProcess());
        m_device = test::MakeDevice(true, kWidth, kHeight);
        ASSERT_NE(m_device, nullptr);
        m_main = m_device->GetMainContext();
        InitialiseRenderHAL(HalPoolSizes());
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        for (uint8_t bit : {EFFECT_DIFFUSE_MAP, EFFECT_GUI_MIPMAP, EFFECT_VERTEX_TRANSFORMS2D, EFFECT_VERTEX_COLOUR}) {
            renderer->EffectBlocks().SetEnabled(bit, true);
        }
        auto scaled = std::make_unique<ScaledParts>(*renderer);
        parts = scaled.get();
        renderer->SetRenderer2D(std::move(scaled));
        ASSERT_EQ(renderer->BackBufferWidth(), kWidth);
        manager.SetBatch(parts->GetBatch2D());
        groups = PackedGroups();
        manager.CreateInterfaceList(&groups, nullptr);
        manager.SetRootInterfaceId(1);
        manager.LoadRootInterface();
        ASSERT_TRUE(manager.RootInterface()) << "the packer's interface loads";
        screen = std::make_unique<ScreenRenderer>(nullptr, renderer.get(), nullptr, nullptr, nullptr);
        ScreenFrameServices& services = screen->FrameServices();
        services.interfaces = &manager;
        // The window's drawable is not mapped: the frame goes to a target of its size.
        output = test::MakeTarget(kWidth, kHeight, 7);
        services.output = output.get();
    }
    void TearDown() override
    {
        screen.reset();
        output.reset();
        manager.SetRootInterfaceId(-1);
        renderer.reset();
        test::CacheTest::TearDown();
    }

    // The root interface's roots become the components, laid out to the UI size.
    void Roots(const std::vector<std::shared_ptr<Component>>& components, int32_t uW, int32_t uH)
    {
        const std::shared_ptr<Interface>& root = manager.RootInterface();
        root->roots.clear();
        root->rootDrawOrder.clear();
        for (const auto& c : components) root->roots.push_back(ComponentSlot{0, c});
        manager.LayoutSlots(root->roots, uW, uH, false);
    }

    std::vector<test::Pixel> DrawFrame()
    {
        EXPECT_TRUE(m_main->BeginFrame());
        screen->RenderFrame(0.02f);
        m_main->EndFrame();
        renderer->FlushFrame();
        // One more frame, so that the drawn one has been replayed.
        EXPECT_TRUE(m_main->BeginFrame());
        m_main->EndFrame();
        return test::ReadTarget(*m_main, output.get(), kWidth, kHeight);
    }

    bool HasInterfaceTarget() const
    {
        for (const RenderTargetManager::Entry& e : renderer->RenderTargets().GetEntries()) {
            if (e.target && e.target->GetName().rfind("Interface_", 0) == 0) return true;
        }
        return false;
    }

    std::unique_ptr<SceneRenderer> renderer;
    ScaledParts* parts = nullptr;
    GroupTable groups;
    InterfaceManager manager;
    std::unique_ptr<ScreenRenderer> screen;
    RenderTargetHandle output;
};

std::shared_ptr<RectangleComponent> Rectangle(const Root& r)
{
    auto c = std::make_shared<RectangleComponent>(nullptr, 0);
    c->widthMode = r.wm;
    c->heightMode = r.hm;
    c->xMode = r.xm;
    c->yMode = r.ym;
    c->baseWidth = r.bw;
    c->baseHeight = r.bh;
    c->baseX = r.bx;
    c->baseY = r.by;
    c->aspectWidth = r.aw;
    c->aspectHeight = r.ah;
    c->colour = r.rgb;
    c->filled = true;
    return c;
}

// Rectangles in every position mode (0-5) and size mode (0, 1, 2, 4).
const std::vector<Root> kRoots = {
    {0, 0, 0, 0, 100, 60, 20, 30, 1, 1, 0xff2020},      {0, 0, 1, 1, 90, 50, 10, -40, 1, 1, 0x20ff20},
    {0, 0, 2, 2, 120, 40, 30, 20, 1, 1, 0x2020ff},      {2, 0, 3, 3, 4096, 50, 8192, 1000, 1, 1, 0xffff20},
    {0, 2, 4, 4, 80, 3000, -2048, 4096, 1, 1, 0x20ffff}, {1, 1, 5, 5, 1100, 610, 1024, 2048, 1, 1, 0xff20ff},
    {4, 0, 0, 2, 0, 40, 600, 200, 16, 9, 0xa0a0a0},
};

struct ScaleCase {
    float s, u;
    const char* target;
};

TEST_F(ScreenFrame, RootRectanglesLandWhereTheLayoutAndTheScalesPutThem)
{
    std::vector<uint32_t> palette = {0x000000};
    for (const Root& r : kRoots) palette.push_back(r.rgb);
    for (const ScaleCase& c : {ScaleCase{1.0f, 1.0f, ""}, ScaleCase{1.0f, 2.0f, ""},
                               ScaleCase{0.5f, 1.0f, "Interface_640360"}}) {
        SCOPED_TRACE(testing::Message() << "s " << c.s << " u " << c.u);
        parts->scale = c.s;
        renderer->SetUiScale(c.u);
        const ExpectedFrame e = RunScript(c.s, c.u, kRoots);
        ASSERT_EQ(e.regions.size(), kRoots.size());
        std::vector<std::shared_ptr<Component>> components;
        for (const Root& r : kRoots) components.push_back(Rectangle(r));
        Roots(components, e.uW, e.uH);
        const std::vector<test::Pixel> pixels = DrawFrame();
        EXPECT_EQ(parts->batch.TargetWidth(), c.s == 1.0f ? e.uW : kWidth);
        if (c.target[0] == '\0') {
            EXPECT_FALSE(HasInterfaceTarget()) << "no interface texture at render scale 1";
        } else {
            bool found = false;
            for (const RenderTargetManager::Entry& entry : renderer->RenderTargets().GetEntries()) {
                found = found || (entry.target && entry.target->GetName() == c.target);
            }
            EXPECT_TRUE(found) << c.target;
            EXPECT_EQ(e.tW, 640);
        }
        // Later rectangles cover earlier ones: a point belongs to the last region holding it.
        for (size_t i = 0; i < e.regions.size(); ++i) {
            const Region& r = e.regions[i];
            const int32_t points[5][2] = {{r.x0 + 4, r.y0 + 4},
                                          {r.x1 - 5, r.y0 + 4},
                                          {r.x0 + 4, r.y1 - 5},
                                          {r.x1 - 5, r.y1 - 5},
                                          {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}};
            for (const auto& p : points) {
                if (p[0] < 2 || p[1] < 2 || p[0] > kWidth - 3 || p[1] > kHeight - 3 || r.x1 - r.x0 < 10 ||
                    r.y1 - r.y0 < 10) {
                    continue;
                }
                uint32_t want = kRoots[i].rgb;
                bool edge = false;
                for (size_t j = i + 1; j < e.regions.size(); ++j) {
                    const Region& o = e.regions[j];
                    if (p[0] >= o.x0 - 3 && p[0] < o.x1 + 3 && p[1] >= o.y0 - 3 && p[1] < o.y1 + 3) {
                        const bool inside = p[0] >= o.x0 + 3 && p[0] < o.x1 - 3 && p[1] >= o.y0 + 3 && p[1] < o.y1 - 3;
                        if (inside) want = kRoots[j].rgb;
                        else edge = true;
                    }
                }
                if (edge) continue;
                EXPECT_EQ(NearestAt(pixels, p[0], p[1], palette), want)
                    << "root " << i << " at " << p[0] << "," << p[1];
            }
        }
    }
}

// The frame's picture key: the same drawing again gives the same key, and any change of what
// reaches the pixels (a colour, a place, the render scale, a texture's contents) another; a draw
// outside the batch leaves the frame's picture incomplete (never kept).
TEST_F(ScreenFrame, ThePictureKeyFollowsWhatTheFrameDraws)
{
    parts->scale = 1.0f;
    renderer->SetUiScale(1.0f);
    const Root base{0, 0, 0, 0, 100, 60, 20, 30, 1, 1, 0xff2020};
    RenderTargetHandle aside = test::MakeTarget(8, 8, 7);
    bool drawAside = false;
    screen->FrameServices().drawWorld = [&] {
        if (drawAside) m_main->ClearRenderTargetColour(aside.get(), 0, 1, 0, 1);
    };
    struct Case {
        const char* what;
        Root root;
        float scale;
        bool textureChange;
        bool aside;
        bool sameAsFirst;
        bool complete;
    };
    Root moved = base;
    moved.bx = 24;
    Root recoloured = base;
    recoloured.rgb = 0xff2021;
    const Case cases[] = {
        {"first", base, 1.0f, false, false, true, true},
        {"again", base, 1.0f, false, false, true, true},
        {"moved by 4", moved, 1.0f, false, false, false, true},
        {"back", base, 1.0f, false, false, true, true},
        {"one colour step", recoloured, 1.0f, false, false, false, true},
        {"render scale 0.5", base, 0.5f, false, false, false, true},
        {"a texture changed", base, 1.0f, true, false, false, true},
        {"a draw outside the batch", base, 1.0f, false, true, false, false},
    };
    // A frame counts the draws since the one before: the very first has none before it, so its
    // picture is never complete.
    Roots({Rectangle(base)}, kWidth, kHeight);
    DrawFrame();
    EXPECT_FALSE(screen->LastPicture().complete);
    uint64_t first = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parts->scale = c.scale;
        drawAside = c.aside;
        if (c.textureChange) Texture_OGL::NoteContentChange();
        Roots({Rectangle(c.root)}, kWidth, kHeight);
        const std::vector<test::Pixel> pixels = DrawFrame();
        const FramePicture picture = screen->LastPicture();
        if (&c == &cases[0]) first = picture.key;
        EXPECT_EQ(picture.complete, c.complete);
        EXPECT_EQ(picture.key == first, c.sameAsFirst) << std::hex << picture.key << " vs " << first;
        // The frame was drawn whatever its key: the rectangle's centre holds its colour.
        const int32_t x = c.root.bx + c.root.bw / 2, y = c.root.by + c.root.bh / 2;
        EXPECT_EQ(NearestAt(pixels, x, y, {0x000000, 0xff2020}), 0xff2020u) << x << "," << y;
    }
}

TEST_F(ScreenFrame, ClippedChildAndTheDraggedComponentLast)
{
    parts->scale = 1.0f;
    renderer->SetUiScale(1.0f);
    auto container = std::make_shared<ContainerComponent>(nullptr, 0);
    container->baseX = 100;
    container->baseY = 100;
    container->baseWidth = 200;
    container->baseHeight = 100;
    auto child = std::make_shared<RectangleComponent>(nullptr, 0);
    child->baseX = 150;
    child->baseY = 20;
    child->baseWidth = 100;
    child->baseHeight = 50;
    child->colour = 0x20ff20;
    child->filled = true;
    container->staticChildren.push_back({0, child});
    auto dragged = Rectangle({0, 0, 0, 0, 60, 60, 500, 300, 1, 1, 0xff2020});
    auto cover = Rectangle({0, 0, 0, 0, 200, 200, 480, 280, 1, 1, 0x2020ff});
    Roots({container, dragged, cover}, kWidth, kHeight);
    // The walk skips the dragged component and leaves its parent offset for the frame.
    manager.SetDragSource(dragged, true, false, 0.0f, 0.0f);
    const std::vector<test::Pixel> pixels = DrawFrame();
    const std::vector<uint32_t> palette = {0x000000, 0x20ff20, 0xff2020, 0x2020ff};
    EXPECT_EQ(NearestAt(pixels, 270, 140, palette), 0x20ff20u) << "the child inside its container";
    EXPECT_EQ(NearestAt(pixels, 330, 140, palette), 0x000000u) << "the child outside its container's clip";
    EXPECT_EQ(NearestAt(pixels, 530, 330, palette), 0xff2020u) << "the dragged component over the later root";
    EXPECT_EQ(NearestAt(pixels, 620, 420, palette), 0x2020ffu);
    EXPECT_FALSE(manager.DragDrawDeferred());
}

TEST_F(ScreenFrame, WithoutARootInterfaceTheBackBufferIsBlack)
{
    parts->scale = 0.5f;
    manager.SetRootInterfaceId(-1);
    EXPECT_TRUE(m_main->BeginFrame());
    m_main->ClearRenderTargetColour(output.get(), 1.0f, 1.0f, 1.0f, 1.0f);
    m_main->EndFrame();
    const std::vector<test::Pixel> pixels = DrawFrame();
    for (const auto& p : {std::pair{10, 10}, std::pair{640, 360}, std::pair{1270, 710}}) {
        EXPECT_EQ(Rgb(test::At(pixels, kWidth, p.first, p.second)), 0u);
    }
}

TEST_F(ScreenFrame, VSyncFollowsAWorldViewChangeAndTheCursorChoiceReachesTheManager)
{
    // A display with swap-interval control, so that the stored setting shows each call.
    test::CapabilityOverride swapControl(&RenderDevice_OGL::m_hasSwapIntervalControl, true);
    ScreenFrameServices& services = screen->FrameServices();
    bool worldView = false;
    // The world view marks itself drawn during the frame's passes.
    services.drawOverlays = [&] { manager.worldViewDrawn = worldView; };
    std::vector<int32_t> calls;
    services.vsyncPreference = [] { return 2; };
    services.setVSync = [&](int32_t value) {
        calls.push_back(value);
        m_main->SetContextParameter(value);
    };
    const auto setting = [&] {
        int32_t value = -1;
        EXPECT_TRUE(m_main->ExecuteAndWait([&](DeferredRenderContext_OGL& c) {
                        value = c.Immediate().m_vsyncSetting;
                    }).value);
        return value;
    };
    ASSERT_TRUE(m_main->BeginFrame());
    m_main->SetContextParameter(7);
    m_main->EndFrame();
    struct Step {
        bool worldView;
        std::vector<int32_t> calls;
        int32_t setting;
    };
    const Step steps[] = {{false, {}, 7}, {true, {2}, 2}, {true, {2}, 2}, {false, {2, 1}, 1}, {false, {2, 1}, 1},
                          {true, {2, 1, 2}, 2}};
    for (const Step& s : steps) {
        worldView = s.worldView;
        DrawFrame();
        EXPECT_EQ(calls, s.calls);
        EXPECT_EQ(setting(), s.setting);
    }

    struct CursorCase {
        int32_t menu, fallback;
        bool console, custom;
        int32_t shown;
    };
    for (const CursorCase& c : {CursorCase{12, 30, false, true, 12}, CursorCase{-1, 30, false, true, 30},
                                CursorCase{12, 30, true, true, 30}, CursorCase{12, 30, false, false, -1},
                                CursorCase{-1, 30, true, false, -1}}) {
        SCOPED_TRACE(testing::Message() << c.menu << " console " << c.console << " custom " << c.custom);
        services.menuCursor = [&] { return c.menu; };
        services.consoleOpen = [&] { return c.console; };
        services.customCursors = [&] { return c.custom; };
        manager.SetDefaultCursor(c.fallback, 0);
        DrawFrame();
        EXPECT_EQ(manager.CurrentCursor(), c.shown);
    }
}

// The first frame only: a stored full-screen mode (3, which the option's range stops short of)
// has its size checked against the display modes, handed to the view and the mode lowered to 2
// through the option; other modes and later frames are left alone.
TEST_F(ScreenFrame, TheFirstFrameLowersAStoredFullScreenModeAfterTheDisplayModeCheck)
{
    struct Case {
        const char* what;
        int32_t stored, width, height;
        int32_t mode, wantWidth, wantHeight, viewWidth, viewHeight;
        int applies;
    };
    const Case cases[] = {
        {"a listed size stays", 3, 1280, 720, 2, 1280, 720, 1280, 720, 1},
        {"an unlisted size becomes mode 0", 3, 1234, 567, 2, 1920, 1080, 1920, 1080, 1},
        {"windowed is left alone", 2, 1234, 567, 2, 1234, 567, 0, 0, 0},
        {"mode 1 is left alone", 1, 1234, 567, 1, 1234, 567, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModeListView view({{1920, 1080}, {1280, 720}});
        WindowModeOption option(nullptr, "WindowMode", 1, 2, 3);
        option.m_value = c.stored;
        option.SetFullScreenSize(c.width, c.height);
        std::vector<std::pair<int32_t, int32_t>> applied;
        option.SetPostApplyCallback([&](const WindowModeLevel& value, const WindowModeLevel& previous) {
            applied.emplace_back(int32_t(previous), int32_t(value));
        });
        applied.clear();
        screen = std::make_unique<ScreenRenderer>(nullptr, renderer.get(), nullptr, nullptr, nullptr);
        ScreenFrameServices& services = screen->FrameServices();
        services.interfaces = &manager;
        services.output = output.get();
        services.windowMode = [&]() -> WindowModeOption* { return &option; };
        services.view = [&]() -> OpenGLView* { return &view; };
        DrawFrame();
        EXPECT_EQ(int32_t(option.m_value), c.mode);
        int32_t width = 0, height = 0;
        option.GetFullScreenSize(width, height);
        EXPECT_EQ(width, c.wantWidth);
        EXPECT_EQ(height, c.wantHeight);
        EXPECT_EQ(view.m_fullScreenWidth.load(), c.viewWidth);
        EXPECT_EQ(view.m_fullScreenHeight.load(), c.viewHeight);
        EXPECT_EQ(applied.size(), size_t(c.applies));
        if (c.applies == 1) {
            EXPECT_EQ(applied[0], std::make_pair(3, 2));
        }
        // Once per process: a 3 stored again later stays.
        option.m_value = 3;
        DrawFrame();
        DrawFrame();
        EXPECT_EQ(int32_t(option.m_value), 3);
        EXPECT_EQ(applied.size(), size_t(c.applies));
    }
}

// The pointer as the window layer delivers it, for the manager's tick.
class PointerHost final : public IInterfaceHost {
public:
    MouseCapture* Mouse() const override { return mouse; }
    bool BackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = kWidth;
        height = kHeight;
        return true;
    }
    uint32_t TickCount() const override { return tick; }
    int64_t SteadyNowNs() const override { return now; }

    MouseCapture* mouse = nullptr;
    uint32_t tick = 0;
    int64_t now = 1'000'000'000;
};

// What the client answers the components: the manager holds the focus and hands out the tick's
// input and the root's height; the sprites come from the renderer's texture manager.
class FrameComponentServices final : public IComponentServices {
public:
    SceneRenderer* ComponentRenderer() const override { return renderer; }
    MinimapModule* ComponentMinimap() const override { return nullptr; }
    WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    IInterfaceMenu* ComponentMinimenu() const override { return nullptr; }
    Input* ComponentInput() override { return nullptr; }
    IKeyboardFocusHolder* ComponentFocusHolder() override { return manager; }
    std::shared_ptr<Font> ComponentFont(int32_t) override { return font; }
    TextRenderer* ComponentTextRenderer() override { return &text; }
    TextureManager* ComponentTextures() override { return &renderer->Textures(); }
    const struct ComponentInput* ComponentFrameInput() override { return &manager->FrameInput(); }
    int32_t ComponentWindowHeight() override
    {
        int32_t width = 0, height = 0;
        manager->RootSize(width, height);
        return height;
    }

    SceneRenderer* renderer = nullptr;
    InterfaceManager* manager = nullptr;
    std::shared_ptr<Font> font;
    TextRenderer text;
};

FrameComponentServices* g_componentServices = nullptr;

// Frames of a manager that ticks over the real mouse capture.
class ScreenFramePointer : public ScreenFrame {
protected:
    void SetUp() override
    {
        ScreenFrame::SetUp();
        if (HasFatalFailure()) return;
        FrameClock::UpdateAt(host.now);
        host.mouse = &mouse;
        TextureManager& textures = renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        services.renderer = renderer.get();
        services.manager = &walked;
        services.font = std::make_shared<Font>(nullptr, test::EntryFace(), nullptr);
        g_componentServices = &services;
        RegisterComponentServices([](ClientApp*) -> IComponentServices* { return g_componentServices; });
        walked.SetBatch(parts->GetBatch2D());
        walked.CreateInterfaceList(&groups, nullptr);
        walked.SetRootInterfaceId(1);
        Tick();
        ASSERT_TRUE(walked.RootInterface());
        walked.RootInterface()->roots.clear();
        walked.RootInterface()->rootDrawOrder.clear();
        screen->FrameServices().interfaces = &walked;
        mouse.OnMove(-10.0f, -10.0f);
    }
    void TearDown() override
    {
        walked.ClearKeyboardFocus();
        if (walked.RootInterface()) walked.RootInterface()->roots.clear();
        walked.SetRootInterfaceId(-1);
        RegisterComponentServices(nullptr);
        g_componentServices = nullptr;
        renderer->Textures().ResetPages();
        ScreenFrame::TearDown();
    }
    // One 20 ms tick; the press ring is consumed after it, as the client tick does.
    void Tick()
    {
        ++host.tick;
        host.now += 20'000'000;
        FrameClock::UpdateAt(host.now);
        walked.Update(true);
        mouse.PopPress();
    }
    void Click(float x, float y)
    {
        mouse.OnMove(x, y);
        mouse.OnLeftDown(x, y);
        mouse.OnLeftUp(x, y);
        Tick();
    }

    InputLayer layer;
    UiScaleState scale;
    MouseCapture mouse{layer, scale};
    PointerHost host;
    FrameComponentServices services;
    InterfaceManager walked{nullptr, &host};
};

// The pixel at (x, y) (y downwards) within 2 of rgb on each channel.
testing::AssertionResult NearRgb(const std::vector<test::Pixel>& pixels, int32_t x, int32_t y, uint32_t rgb)
{
    const test::Pixel p = test::At(pixels, kWidth, x, kHeight - 1 - y);
    for (int32_t c = 0; c < 3; ++c) {
        if (std::abs(p[size_t(c)] - int32_t((rgb >> (16 - 8 * c)) & 0xFFu)) > 2) {
            char text[64];
            std::snprintf(text, sizeof text, "%06x at %d,%d, not %06x", unsigned(Rgb(p)), x, y, unsigned(rgb));
            return testing::AssertionFailure() << text;
        }
    }
    return testing::AssertionSuccess();
}

// A drop-down at (20, 20), 100 x 20, three rows of 10 under a flat list frame, opened by a click
// on its box: the frame draws the open list over the interfaces at (20, 20 + 20 + 2), its rows
// where the pointer hovers and clicks them. Colours by hand, channel by channel a x b / 255:
// the frame texel 0x3060C0 under the component colour 0xC0FF80 gives 36, 96, 96; the selected
// row's 0xFFFFFF33 (0.2 of 192, 255, 128 over that) 67, 128, 102; the hovered row's 0xFFFFFF66
// (0.4) 98, 160, 109. The background rectangle is 0x204060.
TEST_F(ScreenFramePointer, AnOpenDropDownListIsDrawnOverTheInterfacesWhereItsRowsTakeClicks)
{
    parts->scale = 1.0f;
    renderer->SetUiScale(1.0f);
    // The list's size, so that each texel lands on one pixel.
    const std::vector<Image> sprites =
        test::PackSprites({test::DirectSpriteJson(100, 30, std::vector<uint32_t>(100 * 30, 0x3060C0))});
    ASSERT_EQ(sprites.size(), 1u);
    auto back = Rectangle({0, 0, 0, 0, kWidth, kHeight, 0, 0, 1, 1, 0x204060});
    auto list = std::make_shared<DropDownComponent>(nullptr, 0);
    list->self = list;
    list->client = reinterpret_cast<ClientApp*>(&services);
    list->baseX = 20;
    list->baseY = 20;
    list->baseWidth = 100;
    list->baseHeight = 20;
    list->visibleRows = 3;
    list->colour = 0xC0FF80;
    // A selection hook, as a served drop-down has: the walk reaches components with hooks.
    ComponentHook selected;
    selected.scriptId = 5200;
    list->hooks = std::make_unique<ComponentHooks>();
    list->hooks->SetHook(52, selected);
    SpriteRef& frame = list->listFrameSprite;
    frame.spriteId = 900;
    frame.texture = test::SpriteTexture(renderer->Textures(), sprites[0]);
    ASSERT_NE(frame.texture, nullptr);
    frame.key = frame.texture->id;
    for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(list->AddEntry("", i));
    ASSERT_TRUE(list->SelectEntry(1, true, false));
    const std::shared_ptr<Interface>& root = walked.RootInterface();
    root->roots = {ComponentSlot{0, back}, ComponentSlot{0, list}};
    walked.LayoutSlots(root->roots, kWidth, kHeight, false);

    constexpr uint32_t kBack = 0x204060, kFrame = 0x246060, kSelected = 0x438066, kHovered = 0x62A06D;
    struct Point {
        int32_t x, y;
        uint32_t open;
    };
    // The list covers x 20 to 119 and y 42 to 71, rows of 10 from y 42; the box has no sprite.
    const Point points[] = {
        {70, 42, kFrame},    {20, 47, kFrame},    {119, 47, kFrame},  {70, 51, kFrame},
        {70, 52, kSelected}, {70, 61, kSelected}, {70, 62, kHovered}, {119, 71, kHovered},
        {19, 47, kBack},     {120, 57, kBack},    {70, 41, kBack},    {70, 72, kBack}, {70, 30, kBack},
    };
    // Closed: the background shows where the list opens.
    std::vector<test::Pixel> pixels = DrawFrame();
    for (const Point& p : points) EXPECT_TRUE(NearRgb(pixels, p.x, p.y, kBack)) << "closed";

    mouse.OnMove(70.0f, 30.0f);
    Tick();
    Click(70.0f, 30.0f);
    ASSERT_EQ(list->open, 1);
    ASSERT_EQ(walked.KeyboardFocus().get(), static_cast<IKeyboardFocus*>(list.get()));
    mouse.OnMove(70.0f, 67.0f);
    Tick();
    // 0.02 s frames open it in ceil(1 / (0.02 x 6.6666665)) = 8.
    for (int32_t i = 0; i < 8; ++i) pixels = DrawFrame();
    ASSERT_EQ(list->openProgress, 1.0f);
    for (const Point& p : points) EXPECT_TRUE(NearRgb(pixels, p.x, p.y, p.open)) << "open";

    // A click on the hovered third row selects its entry and closes the list.
    Click(70.0f, 67.0f);
    EXPECT_EQ(list->open, 0);
    ASSERT_EQ(list->selection.Size(), 1u);
    EXPECT_EQ(list->selection[0], 2);
    pixels = DrawFrame();
    for (const Point& p : points) EXPECT_TRUE(NearRgb(pixels, p.x, p.y, kBack)) << "closed again";
    frame.texture.reset();
}

}  // namespace
}  // namespace mrv
