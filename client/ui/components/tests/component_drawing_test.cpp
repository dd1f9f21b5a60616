// Components drawn for real on Mesa through the 2-D batch into a 256 x 256 target and read back:
// rectangles, lines, the two colour gradients, containers scrolled and clipped with an attached
// interface on top, and buttons and check boxes with an eight-cell sprite through their press
// and hover animation. Expected pixels come from component_expected.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <sstream>
#include <string>

#include <fstream>
#include <iterator>

#include "client/config/DefinitionLists.h"
#include "client/config/tests/PackedArchives.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/InteractionInterfaces.h"
#include "client/ui/components/AnimationRequest.h"
#include "client/ui/components/ComponentRuntime.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/ComponentText.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/tests/PackedSprites.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FontRegistry.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/TextRenderer.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/text/tests/TextExpected.h"
#include "core/math/Colour.h"

namespace mrv {
namespace {

// Largest difference allowed per channel, out of 255, between a drawn pixel and the script's
// value. It absorbs rounding that differs between the two calculations.
constexpr int32_t kTolerance = 2;

std::string RunScript(const std::string& arguments)
{
    // The arguments reach the shell unquoted so that spaces separate them; they must therefore
    // hold no characters the shell treats specially.
    const std::string command = std::string("python3 '") + MRV_COMPONENT_EXPECTED + "' " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
    // Closed only after the output is read to its end, since a script still writing to a closed
    // pipe would fail. A non-zero exit fails the test, yet the text read so far is still returned.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

struct Expected {
    int32_t x, y;
    int32_t rgb[3];
};

std::vector<Expected> ExpectedPixels(const std::string& arguments)
{
    std::vector<Expected> pixels;
    std::istringstream lines(RunScript(arguments));
    Expected e{};
    while (lines >> e.x >> e.y >> e.rgb[0] >> e.rgb[1] >> e.rgb[2]) pixels.push_back(e);
    // Without this check a script that printed nothing would leave no pixel to compare, and the
    // caller's loop would pass without testing anything.
    EXPECT_FALSE(pixels.empty()) << arguments;
    return pixels;
}

// What the containers reach of the runtime: the real manager's list walk, an attached list
// of the test's and the press-state questions.
class TestRuntime final : public IComponentRuntime {
public:
    void DrawChildList(const std::vector<ComponentSlot>& slots, int32_t offsetX, int32_t offsetY, int32_t clipX,
                       int32_t clipY, float seconds, int32_t clipWidth, int32_t clipHeight) override
    {
        manager.DrawComponentList(slots, offsetX, offsetY, clipX, clipY, seconds, clipWidth, clipHeight);
    }
    const std::vector<ComponentSlot>* AttachedRootList(int32_t packedId) override
    {
        // Every question is recorded, whether or not it matches, so a test can check which id a
        // container asked under and how often.
        asked.push_back(packedId);
        return packedId == attachedUnder ? &attached : nullptr;
    }
    // Pending and dragged are decided by address: the test must name the very object it draws, not
    // one equal to it.
    bool IsPendingComponent(const Component& component) const override { return &component == pending; }
    bool IsDragDrawn(const Component& component) const override { return &component == dragged; }
    int32_t ComponentLanguage() const override { return 0; }
    void DropDeferredOps(const Component&) override { ++dropped; }

    InterfaceManager manager;
    // Starts at -2 because a static container asks under -1. With -1 as the starting value, such a
    // container would be given the attached list before a test had set one.
    int32_t attachedUnder = -2;
    std::vector<ComponentSlot> attached;
    std::vector<int32_t> asked;
    const Component* pending = nullptr;
    const Component* dragged = nullptr;
    int32_t dropped = 0;
};

std::string Hex(uint32_t rgb)
{
    char text[8];
    // Masking to 24 bits keeps the result at exactly six digits, which with the terminator fits
    // the buffer of eight. Callers rely on the fixed length, as when the last two digits are cut
    // out for a single byte.
    std::snprintf(text, sizeof text, "%06x", rgb & 0xFFFFFFu);
    return text;
}

std::shared_ptr<RectangleComponent> MakeRectangle(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb,
                                                  bool filled = true)
{
    auto rectangle = std::make_shared<RectangleComponent>(nullptr, 0);
    rectangle->x = x;
    rectangle->y = y;
    rectangle->width = w;
    rectangle->height = h;
    rectangle->colour = rgb;
    rectangle->filled = filled;
    return rectangle;
}

// Eight 4 x 4 cells stacked, each one solid colour.
constexpr uint32_t kCells[8] = {0x3050a0, 0xd04020, 0x20c060, 0x808080, 0xe0e020, 0x9020d0, 0x20e0e0, 0x604020};

class ComponentDrawing : public test::Batch2DFixture {
protected:
    // The eight-cell button sprite, written once by the content packer.
    static void SetUpTestSuite()
    {
        std::vector<uint32_t> rgb;
        // Each row adds four pixels of one colour, and row / 4 picks the cell: rows 0 to 3 are
        // cell 0, rows 28 to 31 are cell 7.
        for (int32_t row = 0; row < 32; ++row) rgb.insert(rgb.end(), 4, kCells[row / 4]);
        // Kept as decoded images for the whole suite, while each test makes its own texture from
        // them in its own renderer. If packing fails the list is empty, and the size check in
        // SetUp stops the test.
        s_cells = test::PackSprites({test::DirectSpriteJson(4, 32, rgb)});
    }
    static void TearDownTestSuite() { s_cells.clear(); }
    static inline std::vector<Image> s_cells;

    void SetUp() override
    {
        test::Batch2DFixture::SetUp();
        // DrawChildList passes no batch along, so the manager must already hold the one the frame
        // is drawn with before a container can draw its children.
        runtime.manager.SetBatch(m_batch);
        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        ASSERT_EQ(s_cells.size(), 1u);
        m_cells = test::SpriteTexture(textures, s_cells[0]);
        ASSERT_NE(m_cells, nullptr);
        // The page upload is replayed before any test can end and drop the page.
        Settle();
        Settle();
    }
    void TearDown() override
    {
        // The fixture's handle goes first, then the pages. Both steps come before the base
        // teardown because the pages are reached through the renderer.
        m_cells.reset();
        m_renderer->Textures().ResetPages();
        test::Batch2DFixture::TearDown();
    }

    void UseCells(SpriteRef& sprite) const
    {
        // Filled in as though the sprite had already been loaded, key and texture together, so no
        // archive has to hold a sprite 900.
        sprite.spriteId = 900;
        sprite.key = m_cells->id;
        sprite.texture = m_cells;
    }

    // One frame with the component drawn at (x, y) after `seconds`; the pixels read back.
    std::vector<test::Pixel> DrawOne(Component& component, int32_t x, int32_t y, float seconds = 0.0f)
    {
        Frame([&](Batch2D& batch) {
            // The target is cleared only with something drawn into it.
            batch.DrawQuad(255, 255, 256, 256, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            ComponentDrawArgs args;
            args.batch = &batch;
            args.x = x;
            args.y = y;
            // The animations advance by this time during the draw. Each call therefore moves a
            // button's state on, and the order of draws in a test is part of what it checks; the
            // default of 0 leaves timers where they are.
            args.seconds = seconds;
            args.runtime = &runtime;
            component.Draw(args);
        });
        return Pixels();
    }

    void ExpectPixels(const std::vector<test::Pixel>& pixels, const std::vector<Expected>& expected,
                      const std::string& what)
    {
        for (const Expected& e : expected) {
            const test::Pixel p = At(pixels, e.x, e.y);
            const int32_t got[3] = {p[0], p[1], p[2]};
            for (int32_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(got[c], e.rgb[c], kTolerance)
                    << what << " at (" << e.x << ", " << e.y << ") channel " << c;
            }
        }
    }

    TestRuntime runtime;
    TextureHandle m_cells;
};

TEST_F(ComponentDrawing, RectanglesFilledAndOutlined)
{
    for (const bool filled : {false, true}) {
        auto rectangle = MakeRectangle(0, 0, 40, 20, 0xff8040, filled);
        // The rectangle's own x and y stay 0. The position on the target comes from the draw
        // arguments, which the script gets as its first two numbers.
        const auto pixels = DrawOne(*rectangle, 20, 30);
        ExpectPixels(pixels, ExpectedPixels("rect 20 30 40 20 ff8040 " + std::to_string(filled ? 1 : 0)),
                     filled ? "filled" : "outline");
    }
}

TEST_F(ComponentDrawing, LinesRunCornerToCornerAndCountTheirEndPoint)
{
    for (const bool mirrored : {false, true}) {
        LineComponent line(nullptr, 0);
        line.width = 100;
        line.height = 60;
        line.colour = 0xffffff;
        line.mirrored = mirrored;
        const auto pixels = DrawOne(line, 40, 50);
        std::istringstream in(RunScript("line 40 50 100 60 " + std::to_string(mirrored ? 1 : 0)));
        std::string word;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ASSERT_TRUE(in >> word >> x0 >> y0 >> x1 >> y1);
        // Every pixel lit lies within 1.5 pixels of the segment; points along it are lit nearby.
        const auto distance = [&](float px, float py) {
            const float dx = x1 - x0, dy = y1 - y0;
            // Clamping t to 0..1 measures pixels beyond either end against the end point itself,
            // so a line drawn too long fails instead of lying on the extended segment.
            const float t = std::clamp(((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
            return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
        };
        int32_t lit = 0;
        for (int32_t y = 0; y < test::kSize; ++y) {
            for (int32_t x = 0; x < test::kSize; ++x) {
                if (At(pixels, x, y)[0] < 128) continue;
                ++lit;
                // The half added to each coordinate moves from the pixel's corner to its centre,
                // the point the distance should be taken from.
                EXPECT_LE(distance(float(x) + 0.5f, float(y) + 0.5f), 1.5f) << x << ", " << y;
            }
        }
        // The line is wider than it is high, 100 against 60, so it lights roughly one pixel in
        // each of about 100 columns. The margin of five leaves room for its ends.
        EXPECT_GE(lit, 95) << "about one pixel per column";
        for (float t : {0.1f, 0.5f, 0.9f}) {
            const int32_t cx = int32_t(x0 + t * (x1 - x0)), cy = int32_t(y0 + t * (y1 - y0));
            // A 3 x 3 neighbourhood is searched, because truncating the point to whole pixels can
            // miss the lit one by a step. Together with the distance test this rules out gaps as
            // well as strays.
            bool near = false;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) near |= At(pixels, cx + dx, cy + dy)[0] >= 128;
            EXPECT_TRUE(near) << "mirrored " << mirrored << " t " << t;
        }
    }
    LineComponent flat(nullptr, 0);
    flat.width = 10;
    flat.height = 1;
    EXPECT_EQ(flat.GetHeight(), 2);
    EXPECT_EQ(flat.GetWidth(), 11);
}

TEST_F(ComponentDrawing, HueBarAndShadeGridShowTheHsvTable)
{
    // The table's colours depend on a random number. The first value after this seed is read for
    // the script, then the same seed is set again so that the build starts from the same place in
    // the sequence. A std::rand call between the second seeding and the build would make the two
    // disagree.
    std::srand(4242);
    const int32_t drawn = std::rand();
    std::srand(4242);
    // An existing table would have been built from some other random value, so it is dropped
    // before the new one is made.
    ReleaseHsvToRgbTable();
    BuildHsvToRgbTable();

    ColourGradientComponent bar(nullptr, 1408);
    bar.width = 64;
    bar.height = 128;
    auto pixels = DrawOne(bar, 10, 0);
    ExpectPixels(pixels, ExpectedPixels("huebar 10 0 64 128 " + std::to_string(drawn)), "hue bar");

    ColourGradientComponent grid(nullptr, 1409);
    grid.width = 128;
    grid.height = 64;
    // The hue is the low byte, 0x15 = 21. The bytes above it are not zero, so a grid that took the
    // hue from the whole colour would show different pixels.
    grid.colour = 0x123415;  // hue 21
    pixels = DrawOne(grid, 100, 150);
    ExpectPixels(pixels, ExpectedPixels("shadegrid 100 150 128 64 21 " + std::to_string(drawn)), "shade grid");
}

TEST_F(ComponentDrawing, ContainersDrawTheirChildrenScrolledAndClipped)
{
    struct Case {
        uint8_t type;
        int32_t scrollX, scrollY;
        uint16_t margins[4];
    };
    // Scrolled by 20, the child at y = 10 lands at 100 + 10 - 20 = 90 and ends at 130, so its top
    // 10 rows must be cut off at the container's edge. Its width of 60 exceeds the container's 50
    // and is cut as well. The offsets stay well under the limit of 200 - 50 = 150, so clamping
    // plays no part.
    for (const Case& c : {Case{0, 0, 20, {0, 0, 0, 0}}, Case{15, 0, 20, {0, 0, 0, 0}}, Case{11, 10, 20, {0, 0, 0, 0}},
                          Case{0, 10, 20, {4, 6, 8, 2}}}) {
        std::shared_ptr<ContainerBase> container;
        if (c.type == 0) {
            auto plain = std::make_shared<ContainerComponent>(nullptr, 0);
            // Margins are copied for the plain container only. The cases for the other two types
            // list zeros, which keeps the script's arguments true for them too.
            std::copy(std::begin(c.margins), std::end(c.margins), plain->margins);
            container = plain;
        } else if (c.type == 15) {
            container = std::make_shared<GridLayoutComponent>(nullptr, 0);
        } else {
            container = std::make_shared<StackLayoutComponent>(nullptr, 0);
        }
        container->width = 50;
        container->height = 50;
        container->scrollWidth = 200;
        container->scrollHeight = 200;
        container->scrollX = c.scrollX;
        container->scrollY = c.scrollY;
        auto child = MakeRectangle(0, 10, 60, 40, 0x20ff40);
        // The draw order list stays empty here, so the child must be drawn from the child list
        // itself.
        container->staticChildren.push_back({0, child});
        const auto pixels = DrawOne(*container, 100, 100);
        std::ostringstream arguments;
        arguments << "scrolled 100 100 50 50 " << c.margins[0] << "," << c.margins[1] << "," << c.margins[2] << ","
                  << c.margins[3] << " " << c.scrollX << " " << c.scrollY << " 0 10 60 40 20ff40";
        ExpectPixels(pixels, ExpectedPixels(arguments.str()), "type " + std::to_string(c.type));
    }
}

TEST_F(ComponentDrawing, DrawOrderListsAndTheAttachedInterfaceOnTop)
{
    auto container = std::make_shared<ContainerComponent>(nullptr, 0);
    container->interfaceId = 12;
    container->componentIndex = 3;
    container->width = 100;
    container->height = 100;
    auto below = MakeRectangle(0, 0, 60, 60, 0xff0000);
    auto above = MakeRectangle(20, 20, 60, 60, 0x00ff00);
    // The two lists hold the same rectangles in opposite orders. They overlap at (35, 35):
    // following the child list would leave red on top there, following the draw order leaves
    // green.
    container->staticChildren = {{0, above}, {0, below}};
    container->staticDrawOrder = {{0, below}, {0, above}};
    auto dynamic = MakeRectangle(50, 0, 10, 10, 0xffff00);
    container->dynamicChildren = {{0, dynamic}};
    // The id packs the interface in the upper 16 bits and the component in the lower: 12 * 65536 +
    // 3 = 786435. The attached list is handed out for exactly this number.
    runtime.attachedUnder = 12 << 16 | 3;
    runtime.attached = {{0, MakeRectangle(30, 30, 20, 20, 0x0000ff)}};
    const auto pixels = DrawOne(*container, 10, 10);
    // Comparing the whole vector also proves that the container asks just once per draw.
    EXPECT_EQ(runtime.asked, std::vector<int32_t>{12 << 16 | 3});
    const auto rgb = [&](int32_t x, int32_t y) {
        const test::Pixel p = At(pixels, x, y);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(rgb(15, 15), 0xff0000u);
    EXPECT_EQ(rgb(35, 35), 0x00ff00u) << "the draw order, not the child order";
    EXPECT_EQ(rgb(65, 15), 0xffff00u) << "dynamic children after the static ones";
    EXPECT_EQ(rgb(50, 50), 0x0000ffu) << "the attached interface above the children";

    // A static container (index 0xFFFF) asks under -1.
    runtime.asked.clear();
    container->componentIndex = kNoIndex;
    DrawOne(*container, 10, 10);
    EXPECT_EQ(runtime.asked, std::vector<int32_t>{-1});
}

// Buttons and check boxes.

std::string CellsArguments(const std::vector<std::string>& looks)
{
    std::string arguments = "cells";
    for (uint32_t c : kCells) arguments += " " + Hex(c);
    for (const std::string& look : looks) arguments += " " + look;
    return arguments;
}

// The centre colour of each look.
std::map<std::string, std::array<int32_t, 3>> ExpectedLooks(const std::vector<std::string>& looks)
{
    std::map<std::string, std::array<int32_t, 3>> result;
    std::istringstream in(RunScript(CellsArguments(looks)));
    std::string name;
    std::array<int32_t, 3> rgb{};
    while (in >> name >> rgb[0] >> rgb[1] >> rgb[2]) result[name] = rgb;
    // Looks are stored by name, so a missing line from the script, or the same name asked for
    // twice, makes the map smaller than the request and fails here.
    EXPECT_EQ(result.size(), looks.size());
    return result;
}

class PressableDrawing : public ComponentDrawing {
protected:
    void SetUp() override
    {
        ComponentDrawing::SetUp();
        button = std::make_shared<ButtonComponent>(nullptr, 0);
        button->width = 40;
        button->height = 40;
        // In mode 0 an op waits for the press animation, which is what most of these tests follow;
        // other modes are set by the tests that need them.
        button->pressMode = 0;
        UseCells(button->sprite);
        m_looks = ExpectedLooks({"cell:0", "cell:1", "cell:2", "cell:3", "cell:4", "cell:5", "cell:6", "cell:7",
                                 "press:0.05"});
    }

    // Draws the button after `seconds` and compares its centre with the look.
    void ExpectLook(Component& component, float seconds, const std::string& look, const std::string& what)
    {
        const auto pixels = DrawOne(component, 50, 50, seconds);
        // The component is drawn at (50, 50), and (70, 70) is the centre of a 40 x 40 one.
        // Anything passed to this helper must cover that point.
        const test::Pixel p = At(pixels, 70, 70);
        // A look that was not requested from the script beforehand is missing from the map, and
        // at() then throws.
        const std::array<int32_t, 3>& want = m_looks.at(look);
        EXPECT_NEAR(p[0], want[0], kTolerance) << what;
        EXPECT_NEAR(p[1], want[1], kTolerance) << what;
        EXPECT_NEAR(p[2], want[2], kTolerance) << what;
    }

    void Input(Component& component, bool click, bool held, bool hovered, bool buttonDown = false)
    {
        ComponentInput input;
        input.click = click;
        input.held = held;
        input.hovered = hovered;
        input.buttonDown = buttonDown;
        input.runtime = &runtime;
        component.HandleInput(input, 50, 50);
    }

    std::shared_ptr<ButtonComponent> button;
    std::map<std::string, std::array<int32_t, 3>> m_looks;
};

TEST_F(PressableDrawing, ButtonLooksFollowHoverPressActiveAndToggle)
{
    ExpectLook(*button, 0.016f, "cell:0", "idle");
    Input(*button, false, false, true);
    ExpectLook(*button, 0.1f, "cell:1", "hovered for 0.1 s");
    Input(*button, false, false, false);
    ExpectLook(*button, 0.1f, "cell:0", "the hover faded out");

    // The sequence needs both draws and input. BeginPress starts the press, draws move its timer
    // through 0.05, 0.1 and past the end at 0.2 s, and the next HandleInput turns the finished
    // press into a ready op. Only then does BeginPress answer true.
    EXPECT_FALSE(button->BeginPress()) << "the op waits for the animation";
    EXPECT_EQ(button->pressState, ButtonComponent::kPressed);
    EXPECT_FALSE(button->IsPressInProgress()) << "not before the animation has started";
    ExpectLook(*button, 0.05f, "press:0.05", "0.05 s into a press");
    EXPECT_TRUE(button->IsPressInProgress()) << "a second selection now is swallowed";
    EXPECT_FALSE(button->BeginPress());
    ExpectLook(*button, 0.05f, "cell:2", "0.1 s into a press");
    ExpectLook(*button, 0.1f, "cell:0", "the animation over");
    Input(*button, false, false, false);
    EXPECT_EQ(button->pressState, ButtonComponent::kReady);
    EXPECT_TRUE(button->BeginPress()) << "a ready op runs";

    button->SetActive(false);
    ExpectLook(*button, 0.016f, "cell:3", "inactive");
    Input(*button, true, false, true);
    EXPECT_EQ(button->pressState, ButtonComponent::kIdle) << "an inactive button ignores input";
    EXPECT_FALSE(button->BeginPress());
    button->SetActive(true);

    // Toggling moves each look four cells on: idle 0 becomes 4, hovered 1 becomes 5, pressed 2
    // becomes 6 and inactive 3 becomes 7.
    button->SetToggled(true);
    ExpectLook(*button, 0.016f, "cell:4", "toggled");
    Input(*button, false, false, true);
    ExpectLook(*button, 0.1f, "cell:5", "toggled, hovered");
    Input(*button, false, false, false);
    // The input reports that the pointer has left, but the fade drops only as frames are drawn.
    // Setting it to 0 by hand keeps the hover look out of the pressed one.
    button->look.hoverFade = 0.0f;
    button->BeginPress();
    ExpectLook(*button, 0.1f, "cell:6", "toggled, pressed");
    button->SetActive(false);
    ExpectLook(*button, 0.016f, "cell:7", "toggled, inactive");
}

TEST_F(PressableDrawing, ModeTwoHoldsMidwayAndReleasedOutsideDropsItsOp)
{
    button->pressMode = 2;
    button->toggleMode = true;
    button->SetToggled(true);
    // The press changes the shown state from 1 to 0 while toggled stays true until the op commits.
    // That is why the held look below is cell 2 and not the toggled cell 6.
    Input(*button, true, true, true);
    EXPECT_EQ(button->pressState, ButtonComponent::kPressed);
    EXPECT_EQ(button->shown, 0) << "a toggling press flips the shown state";
    ExpectLook(*button, 0.15f, "cell:2", "held");
    EXPECT_FLOAT_EQ(button->look.pressTimer, 0.1f) << "holding waits at the middle";
    ExpectLook(*button, 0.3f, "cell:2", "still held");
    EXPECT_FLOAT_EQ(button->look.pressTimer, 0.1f);

    // Released away from the button: the animation runs out, then the op goes.
    Input(*button, false, false, false, false);
    EXPECT_EQ(button->held, 0);
    // From 0.1 s this frame carries the timer to the end at 0.2 s. The op is still not dropped:
    // that happens in the next HandleInput, as the two checks around it show.
    DrawOne(*button, 50, 50, 0.2f);
    EXPECT_EQ(runtime.dropped, 0);
    Input(*button, false, false, false);
    EXPECT_EQ(runtime.dropped, 1);
    EXPECT_EQ(button->pressState, ButtonComponent::kIdle);
    EXPECT_EQ(button->shown, 1) << "back to the toggled state";
    EXPECT_TRUE(button->toggled);
    ExpectLook(*button, 0.016f, "cell:4", "shows the toggled state");

    // Released over it: the op becomes ready and the toggle commits.
    Input(*button, true, true, true);
    Input(*button, false, false, true, false);
    // Two frames are needed. The first of a press stops at the middle, 0.1 s, however long it is;
    // the second runs past 0.2 s and lets the next input commit the toggle.
    DrawOne(*button, 50, 50, 0.25f);
    DrawOne(*button, 50, 50, 0.2f);
    Input(*button, false, false, true);
    EXPECT_EQ(button->pressState, ButtonComponent::kReady);
    EXPECT_FALSE(button->toggled);
    EXPECT_EQ(runtime.dropped, 1);
}

TEST_F(PressableDrawing, ALongFirstFrameStillShowsThePress)
{
    button->BeginPress();
    // The whole animation lasts 0.2 s, so a frame of 0.25 s would skip it altogether. The first
    // frame is held at 0.1 s instead, which shows the pressed cell at least once.
    ExpectLook(*button, 0.25f, "cell:2", "a 0.25 s frame right after the press");
    EXPECT_FLOAT_EQ(button->look.pressTimer, 0.1f);
    ExpectLook(*button, 0.25f, "cell:0", "once only");

    // Mode 1 fires at once.
    ButtonComponent once(nullptr, 0);
    once.pressMode = 1;
    once.toggleMode = true;
    // No frame and no input come between the construction and this press, so the ready state and
    // the toggle can only come from BeginPress itself.
    EXPECT_TRUE(once.BeginPress());
    EXPECT_EQ(once.pressState, ButtonComponent::kReady);
    EXPECT_TRUE(once.toggled);
}

TEST_F(PressableDrawing, ADraggedButtonDrawsAtHalfAlphaAndNothingAtZero)
{
    runtime.dragged = button.get();
    auto pixels = DrawOne(*button, 50, 50, 0.016f);
    const test::Pixel half = At(pixels, 70, 70);
    // Cell 0 at alpha 127 over black.
    EXPECT_NEAR(half[0], ((kCells[0] >> 16) & 255) * 127 / 255, kTolerance);
    EXPECT_NEAR(half[2], (kCells[0] & 255) * 127 / 255, kTolerance);
    // Dragging is switched off first, so the black pixel below is owed to alpha 0 alone.
    runtime.dragged = nullptr;
    button->alpha = 0;
    pixels = DrawOne(*button, 50, 50, 0.016f);
    EXPECT_EQ(At(pixels, 70, 70)[0], 0);
}

// The sprite block's own colour and opacity multiply the component's (a x b / 255 per channel):
// a grey block halves cell 0, a block at opacity 127 draws it at 127 / 255 over black; the check
// box's box likewise.
TEST_F(PressableDrawing, TheSpriteBlocksColourAndOpacityTintTheButtonAndTheCheckBox)
{
    // Shifts 16, 8 and 0 pick red, green and blue. With factor 128, cell 0 goes from (48, 80, 160)
    // to (24, 40, 80), rounded down.
    const auto channel = [](int32_t shift, int32_t factor) { return int32_t((kCells[0] >> shift) & 255) * factor / 255; };
    button->sprite.colour = 0x808080;
    auto pixels = DrawOne(*button, 50, 50, 0.016f);
    test::Pixel p = At(pixels, 70, 70);
    EXPECT_NEAR(p[0], channel(16, 128), kTolerance);
    EXPECT_NEAR(p[1], channel(8, 128), kTolerance);
    EXPECT_NEAR(p[2], channel(0, 128), kTolerance);
    // White multiplies by 255 / 255 and changes nothing, so the next draw tests the opacity on its
    // own.
    button->sprite.colour = 0xFFFFFF;
    button->sprite.alpha = 127;
    pixels = DrawOne(*button, 50, 50, 0.016f);
    p = At(pixels, 70, 70);
    EXPECT_NEAR(p[0], channel(16, 127), kTolerance);
    EXPECT_NEAR(p[2], channel(0, 127), kTolerance);

    CheckBoxComponent box(nullptr, 0);
    box.width = 100;
    box.height = 20;
    box.boxSide = 1;
    UseCells(box.sprite);
    box.sprite.colour = 0x808080;
    pixels = DrawOne(box, 20, 20, 0.016f);
    // With the box at the right its square runs from 20 + 100 - 20 = 100 to 120 across and from 20
    // to 40 down, so (110, 30) is its centre.
    EXPECT_NEAR(At(pixels, 110, 30)[2], channel(0, 128), kTolerance);
}

// The opaque under-layer of a press or hover fade is drawn in plain white, which the sprite
// block's colour and alpha replace: a grey block greys it too, and a block at opacity 127 on
// an opaque button still draws it, at 127.
TEST_F(PressableDrawing, TheUnderLayerTakesTheSpriteBlocksColourAndOpacity)
{
    struct Case {
        uint32_t colour;
        uint8_t alpha;
        bool press;  // 0.05 s into a press, else a hover fade at 0.5
        const char* look;
    };
    // A look here names the press time, the hover fade and the tint as rrggbbaa; opacity 127 is
    // written 7f. The hover case gives the press time as 0.2, the end of the animation, so that no
    // press shows in it.
    const Case cases[] = {
        {0x808080, 255, true, "press:0.05:0:808080ff"},
        {0xFFFFFF, 127, true, "press:0.05:0:ffffff7f"},
        {0x808080, 255, false, "press:0.2:0.5:808080ff"},
    };
    std::vector<std::string> looks;
    for (const Case& c : cases) looks.push_back(c.look);
    m_looks = ExpectedLooks(looks);
    for (const Case& c : cases) {
        // A new button for each case, so the press timer and hover fade of the previous one cannot
        // carry over.
        button = std::make_shared<ButtonComponent>(nullptr, 0);
        button->width = 40;
        button->height = 40;
        button->pressMode = 0;
        UseCells(button->sprite);
        button->sprite.colour = c.colour;
        button->sprite.alpha = c.alpha;
        if (c.press) {
            button->BeginPress();
            ExpectLook(*button, 0.05f, c.look, c.look);
        } else {
            button->look.hoverFade = 0.5f;
            // Zero seconds keeps the fade at the 0.5 just set; a longer frame would move it before
            // it is drawn.
            ExpectLook(*button, 0.0f, c.look, c.look);
        }
    }
}

TEST_F(PressableDrawing, CheckBoxSidesAndToggle)
{
    CheckBoxComponent box(nullptr, 0);
    box.width = 100;
    box.height = 20;
    UseCells(box.sprite);
    struct Side {
        int32_t side;
        int32_t boxX, labelX, alignX;
    };
    // Sides 1 and 0 put the box at the right, at 20 + 100 - 20 = 100, with the label starting at
    // 20. Sides -1 and 2 put it at the left, and the label starts after the box and a gap of 5, at
    // 45. The label is 100 - 20 - 5 = 75 wide in each case, and sides 1 and 2 align it to the
    // right.
    for (const Side& s : {Side{1, 100, 20, 2}, Side{0, 100, 20, 0}, Side{-1, 20, 45, 0}, Side{2, 20, 45, 2}}) {
        box.boxSide = s.side;
        int32_t bx = 0, by = 0, side = 0, lx = 0, lw = 0, align = -1;
        box.BoxRect(20, 20, bx, by, side);
        box.LabelRect(20, 20, lx, lw, align);
        EXPECT_EQ(std::tuple(bx, by, side), std::tuple(s.boxX, 20, 20)) << s.side;
        EXPECT_EQ(std::tuple(lx, lw, align), std::tuple(s.labelX, 75, s.alignX)) << s.side;
    }
    box.boxSide = 1;
    // A set box size replaces the height as the side and centres the box: x is 20 + 100 - 10 = 110
    // and y is 20 + (20 - 10) / 2 = 25. Size 0, restored below, means the full height again.
    box.boxSize = 10;
    int32_t bx = 0, by = 0, side = 0;
    box.BoxRect(20, 20, bx, by, side);
    EXPECT_EQ(std::tuple(bx, by, side), std::tuple(110, 25, 10));
    box.boxSize = 0;

    // The box at the right, the look through a press that checks it.
    auto pixels = DrawOne(box, 20, 20, 0.016f);
    EXPECT_NEAR(At(pixels, 110, 30)[2], int32_t(kCells[0] & 255), kTolerance);
    EXPECT_EQ(At(pixels, 40, 30)[2], 0) << "nothing left of the box without a font";
    // The click sets checked at once, but displayed follows only when the animation has passed its
    // middle. At exactly 0.1 s it is still 0, and the next 0.05 s brings it to 1.
    Input(box, true, false, true);
    EXPECT_TRUE(box.checked);
    EXPECT_TRUE(box.IsPressInProgress() == false) << "the timer has not moved yet";
    pixels = DrawOne(box, 20, 20, 0.1f);
    EXPECT_NEAR(At(pixels, 110, 30)[1], int32_t((kCells[6] >> 8) & 255), kTolerance) << "checked, pressed";
    EXPECT_TRUE(box.IsPressInProgress());
    EXPECT_EQ(box.displayed, 0) << "follows at mid-animation only";
    DrawOne(box, 20, 20, 0.05f);
    EXPECT_EQ(box.displayed, 1);
    // Setting the state directly ends the running press and updates displayed straight away,
    // without waiting for a frame.
    box.SetChecked(false);
    EXPECT_FALSE(box.IsPressInProgress());
    EXPECT_EQ(box.displayed, 0);
}

// Text.

// The client services of the text tests: DejaVu Sans 13 as font 0 (no other font has a face),
// and a text renderer into the fixture's batch.
class TextServices final : public IComponentServices {
public:
    SceneRenderer* ComponentRenderer() const override { return nullptr; }
    MinimapModule* ComponentMinimap() const override { return nullptr; }
    WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    IInterfaceMenu* ComponentMinimenu() const override { return nullptr; }
    Input* ComponentInput() override { return nullptr; }
    FontRegistry* ComponentFonts() const override { return fonts.get(); }
    TextRenderer* ComponentTextRenderer() override { return &text; }
    DefinitionManager* ComponentDefinitions() const override { return definitions; }

    std::unique_ptr<FontRegistry> fonts;
    TextRenderer text;
    DefinitionManager* definitions = nullptr;
};

// The registered function is a lambda without captures, so it cannot carry the fixture along and
// finds the services through this pointer. It is set before registering and cleared after
// unregistering.
TextServices* g_textServices = nullptr;

class TextDrawing : public PressableDrawing {
protected:
    void SetUp() override
    {
        PressableDrawing::SetUp();
        ASSERT_TRUE(CreateFreeTypeLibrary(m_library));
        m_face = test::OpenFreeTypeFace(m_library, MRV_DEJAVU_SANS, 13);
        ASSERT_NE(m_face, nullptr);
        // The loader captures the fixture and answers with a face for id 0 only. Font 7 in the
        // tests therefore stands for a font that never loads.
        m_services.fonts = std::make_unique<FontRegistry>(&m_renderer->Textures(), nullptr, [this](int32_t id) {
            return id == 0 ? m_face : std::shared_ptr<FontFace>();
        });
        m_services.text.m_batch = m_batch;
        g_textServices = &m_services;
        RegisterComponentServices([](ClientApp*) -> IComponentServices* { return g_textServices; });
    }
    void TearDown() override
    {
        RegisterComponentServices(nullptr);
        g_textServices = nullptr;
        // Released before the base teardown, because the registry was given the renderer's texture
        // manager.
        m_services.fonts.reset();
        PressableDrawing::TearDown();
    }

    // Not a real client, merely a non-null pointer to hand on. The registered function ignores its
    // argument and returns the services, so the result must never be dereferenced as a ClientApp.
    ClientApp* Client() { return reinterpret_cast<ClientApp*>(&m_services); }

    // The lit pixels (a channel above 64) inside the rectangle: their count, their columns,
    // and how many are not the colour at their coverage.
    struct Ink {
        int32_t count = 0;
        // With no ink these stay at 1048576 and -1, so maxX - minX is negative and a check for a
        // minimum width fails, as it should for an empty area.
        int32_t minX = 1 << 20, maxX = -1;
        int32_t offColour = 0;
    };
    Ink InkIn(const std::vector<test::Pixel>& pixels, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              uint32_t rgb = 0xffffff)
    {
        Ink ink;
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x) {
                const test::Pixel p = At(pixels, x, y);
                const int32_t strongest = std::max({p[0], p[1], p[2]});
                if (strongest <= 64) continue;
                ++ink.count;
                ink.minX = std::min(ink.minX, x);
                ink.maxX = std::max(ink.maxX, x);
                // Coverage times the colour (whose strongest channel is 255) over black.
                const float coverage = float(strongest) / 255.0f;
                const int32_t want[3] = {int32_t(rgb >> 16 & 255), int32_t(rgb >> 8 & 255), int32_t(rgb & 255)};
                for (int32_t c = 0; c < 3; ++c) {
                    if (std::fabs(float(p[size_t(c)]) - coverage * float(want[c])) > float(kTolerance)) {
                        ++ink.offColour;
                        // A pixel wrong in several channels counts once, so offColour never
                        // exceeds count.
                        break;
                    }
                }
            }
        }
        return ink;
    }

    std::shared_ptr<TextComponent> MakeText(const std::string& text)
    {
        auto component = std::make_shared<TextComponent>(nullptr, 0);
        component->client = Client();
        component->width = 200;
        component->height = 30;
        component->textStyle.fontId = 0;
        component->textStyle.text = text;
        return component;
    }

    FreeTypeLibrary m_library;
    std::shared_ptr<FontFace> m_face;
    TextServices m_services;
};

TEST_F(TextDrawing, GlyphsInTheComponentColourAndNothingWithoutAlphaOrFont)
{
    auto text = MakeText("Hello");
    text->colour = 0xff8000;
    Ink ink = InkIn(DrawOne(*text, 10, 10), 0, 0, 256, 256, 0xff8000);
    EXPECT_GT(ink.count, 40);
    EXPECT_EQ(ink.offColour, 0) << "full glyph pixels in the component colour";
    EXPECT_GE(ink.minX, 10);
    EXPECT_LT(ink.maxX, 60);

    text->alpha = 0;
    EXPECT_EQ(InkIn(DrawOne(*text, 10, 10), 0, 0, 256, 256).count, 0) << "alpha 0";
    text->alpha = 255;
    text->textStyle.fontId = 7;
    EXPECT_EQ(InkIn(DrawOne(*text, 10, 10), 0, 0, 256, 256).count, 0) << "a font that is not loaded";
    text->textStyle.fontId = 0;

    // An object id shows the object's name (none here without definitions), -1 the text.
    text->SetObjectId(4151);
    EXPECT_EQ(InkIn(DrawOne(*text, 10, 10), 0, 0, 256, 256).count, 0);
    text->SetObjectId(-1);
    EXPECT_GT(InkIn(DrawOne(*text, 10, 10), 0, 0, 256, 256).count, 40);

    // The waiting text of a pending component replaces an empty one.
    text->textStyle.text.clear();
    runtime.pending = text.get();
    ink = InkIn(DrawOne(*text, 10, 10), 0, 0, 256, 256);
    // The component's own text was just emptied, so ink more than 100 pixels wide can come only
    // from the waiting text.
    EXPECT_GT(ink.maxX - ink.minX, 100) << "\"Loading - please wait.\"";
}

// The standard content's copper coin (object 1), served into the definition manager: its name
// drawn where text_expected.py's FreeType layout of the same face puts its coverage.
TEST_F(TextDrawing, AnObjectIdShowsItsServedName)
{
    test::ServedDefinitions served;
    ASSERT_TRUE(served.Start(""));
    // Loading and fetching are polled together, for up to 30 s. Once loading is complete the
    // record is asked for again on each tick until it arrives, so the draw below finds it at once.
    ASSERT_TRUE(served.store->TickUntil([&] {
        served.manager->Update();
        if (!served.manager->IsLoadingComplete()) return false;
        const ArchiveStatus* status = nullptr;
        auto* record = served.manager->Objects()->Get(1, &status);
        return record != nullptr && *record != nullptr;
    }, 30000));
    m_services.definitions = served.manager.get();

    const std::string dir = test::ScratchDir();
    ASSERT_TRUE(test::RunTextExpected("freetype " MRV_DEJAVU_SANS " 13 " + dir + "/name13.txt " + dir + "/name13.rgba"));
    {
        std::ofstream cases(dir + "/name_cases.txt");
        std::string hex;
        // Each character becomes two hex digits: C is 0x43, Hex gives 000043, and cutting off the
        // first four leaves 43. The space in the name thus cannot split the field.
        for (const unsigned char c : std::string("Copper coin")) hex += Hex(c).substr(4);
        cases << "name wrapped 10 10 200 30 0 -1 " << hex << "\n";
    }
    ASSERT_TRUE(test::RunTextExpected("draw " + dir + "/name13.txt " + dir + "/name13.rgba " + dir +
                                      "/name_cases.txt " + dir));
    std::ifstream in(dir + "/name.grey", std::ios::binary);
    const std::vector<uint8_t> want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One grey byte per pixel for the top 64 rows of the target, read below as y * 256 + x.
    ASSERT_EQ(want.size(), size_t(256 * 64));

    auto text = MakeText("not this");
    text->colour = 0xffffff;
    text->SetObjectId(1);
    // A count of -1 shows the name alone, without the count that would otherwise follow it and
    // spoil the comparison.
    text->SetObjectCount(-1);
    const std::vector<test::Pixel> pixels = DrawOne(*text, 10, 10);
    int32_t ink = 0, differing = 0;
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 256; ++x) {
            const int32_t expected = want[size_t(y * 256 + x)];
            ink += expected > 0 ? 1 : 0;
            const int32_t got = At(pixels, x, y)[0];
            // The counter goes up only for pixels that are off, because the second half of the
            // condition runs only when the first holds. The first four are reported one by one,
            // the rest only in the total.
            if (std::abs(got - expected) > kTolerance && ++differing <= 4) {
                ADD_FAILURE() << "at (" << x << ", " << y << "): " << got << ", script " << expected;
            }
        }
    }
    EXPECT_GT(ink, 60) << "the script's name has ink";
    EXPECT_EQ(differing, 0);
    // The definitions belong to a local of this test and die with it, before TearDown runs, so the
    // services must let go of them here.
    m_services.definitions = nullptr;
}

// The menu as the hover text sees it: its mouse-over text, open and script-driven flags.
class HoverMenu final : public IInterfaceMenu {
public:
    bool IsOpen() const override { return open; }
    bool IsScriptDriven() const override { return scriptDriven; }
    void Clear() override {}
    void AddComponentEntries(const ComponentSlot&) override {}
    void RunPendingAction(float, float) override {}
    void GetHoverText(std::string& out) override { out = text; }

    std::string text;
    bool open = false;
    bool scriptDriven = false;
};

TEST_F(TextDrawing, HoverTextFollowsTheMenuAndHidesWhileItIsOpen)
{
    HoverMenu menu;
    menu.text = "Walk here<col=ffffff> / 2 more options";
    HoverTextComponent hover(nullptr, 1406);
    hover.minimenu = &menu;
    hover.client = Client();
    hover.width = 200;
    hover.height = 30;
    hover.textStyle.fontId = 0;
    ComponentInput input;
    // HandleInput copies the menu's text into the component, while the draw decides from the
    // menu's flags whether to show it. That is why the text below can change although nothing is
    // drawn.
    hover.HandleInput(input, 0, 0);
    EXPECT_EQ(hover.textStyle.text, menu.text);
    EXPECT_GT(InkIn(DrawOne(hover, 10, 10), 0, 0, 256, 256).count, 40);

    menu.open = true;
    menu.text = "Walk here";
    hover.HandleInput(input, 0, 0);
    EXPECT_EQ(hover.textStyle.text, "Walk here") << "rebuilt while the menu is open";
    EXPECT_EQ(InkIn(DrawOne(hover, 10, 10), 0, 0, 256, 256).count, 0);
    // A script-driven menu no longer hides the hover text, even though it is still open. No input
    // is needed in between, since the draw reads the flag itself.
    menu.scriptDriven = true;
    EXPECT_GT(InkIn(DrawOne(hover, 10, 10), 0, 0, 256, 256).count, 20);
}

TEST_F(TextDrawing, ButtonAndCheckBoxLabels)
{
    // The pending button shows the waiting text, modulated by the style's colour.
    button->client = Client();
    button->width = 200;
    button->textStyle.fontId = 0;
    button->textStyle.colour = 0x00ffff;
    // Takes the sprite away, so that ink inside the button can only be its label.
    button->sprite.spriteId = -1;
    EXPECT_EQ(InkIn(DrawOne(*button, 50, 50), 50, 50, 250, 90).count, 0) << "no text";
    runtime.pending = button.get();
    Ink ink = InkIn(DrawOne(*button, 50, 50), 50, 50, 250, 90, 0x00ffff);
    EXPECT_GT(ink.maxX - ink.minX, 100);
    EXPECT_EQ(ink.offColour, 0);
    runtime.pending = nullptr;

    CheckBoxComponent box(nullptr, 0);
    box.client = Client();
    box.width = 100;
    box.height = 20;
    box.textStyle.fontId = 0;
    box.textStyle.text = "Hi";
    for (const int32_t side : {1, -1}) {
        box.boxSide = side;
        ink = InkIn(DrawOne(box, 20, 20), 0, 0, 256, 256);
        ASSERT_GT(ink.count, 10) << side;
        if (side == 1) {
            // Right-aligned to x + width - side - 5.
            EXPECT_LE(ink.maxX, 20 + 75);
            EXPECT_GE(ink.maxX, 20 + 75 - 3);
            EXPECT_GT(ink.minX, 60);
        } else {
            EXPECT_GE(ink.minX, 45);
            EXPECT_LE(ink.minX, 48);
        }
    }
}

TEST(ObjectNameText, CountsAndNames)
{
    // With the flag set, the count is shown even when it is 1. Without it, 1 and -1 give the bare
    // name and 2 brings the count back.
    EXPECT_EQ(ObjectNameText::Format("Coins", true, 1), "<col=ff9040>Coins</col> x <col=ffff00>1</col>");
    EXPECT_EQ(ObjectNameText::Format("Sword", false, 1), "Sword");
    EXPECT_EQ(ObjectNameText::Format("Sword", false, -1), "Sword");
    EXPECT_EQ(ObjectNameText::Format("Sword", false, 2), "<col=ff9040>Sword</col> x <col=ffff00>2</col>");
    for (const auto& [count, grouped] : std::vector<std::pair<int32_t, std::string>>{
             {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {0, "0"}, {-1234, "-1,234"}}) {
        EXPECT_EQ(ObjectNameText::GroupDigits(count), grouped);
    }
    TextComponent none(nullptr, 0);
    std::string out = "kept";
    // Without an object id Build answers false and leaves the string alone, so the caller's own
    // text survives. With an id it takes over the string, and emptying it counts as success.
    EXPECT_FALSE(ObjectNameText::Build(out, none, nullptr, 0));
    EXPECT_EQ(out, "kept");
    none.SetObjectId(5);
    EXPECT_TRUE(ObjectNameText::Build(out, none, nullptr, 0));
    EXPECT_EQ(out, "") << "no definitions: no name";
}

// The rotated sprite, the debug anchor and the graphic's object id.

// A 4 x 2 sprite, its left half red and its right half blue, written by the content packer.
std::string RotatedSpriteManifest()
{
    return R"({"archiveCount": 9, "archives": [{"id": 8, "groups": [{"id": 1, "files": [{"sprite": {
        "layout": "direct", "width": 4, "height": 2,
        "frames": [{"rgb": "ff0000 ff0000 0000ff 0000ff ff0000 ff0000 0000ff 0000ff"}]}}]}]}]})";
}

class SpriteServices final : public IComponentServices {
public:
    SceneRenderer* ComponentRenderer() const override { return renderer; }
    MinimapModule* ComponentMinimap() const override { return nullptr; }
    WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    IInterfaceMenu* ComponentMinimenu() const override { return nullptr; }
    Input* ComponentInput() override { return nullptr; }
    void SetDebugOverlayAnchor(int32_t x, int32_t y) override { anchor = {x, y}; }
    const ArchiveStatus* RotatedSpriteFile(std::shared_ptr<PacketT>& out) override
    {
        ++asked;
        // The first two requests answer Pending and leave the output untouched; the third hands
        // out the file. This makes the component ask again over several inputs.
        if (pendingAnswers > 0) {
            --pendingAnswers;
            return ArchiveStatus::Pending;
        }
        out = file;
        return ArchiveStatus::Ready;
    }
    bool CameraAngle(float& a) override
    {
        a = angle;
        return true;
    }

    SceneRenderer* renderer = nullptr;
    std::pair<int32_t, int32_t> anchor{0, 0};
    std::shared_ptr<PacketT> file;
    int32_t pendingAnswers = 2;
    int32_t asked = 0;
    float angle = 0.0f;
};

SpriteServices* g_spriteServices = nullptr;

class SpriteDrawing : public ComponentDrawing {
protected:
    void SetUp() override
    {
        ComponentDrawing::SetUp();
        std::string log;
        const std::string root = test::PackManifest(RotatedSpriteManifest(), &log);
        ASSERT_FALSE(root.empty()) << log;
        std::ifstream in(root + "/files/8/1/0", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        m_services.file = std::make_shared<PacketT>(test::PacketOfString(bytes));
        m_services.renderer = m_renderer.get();
        g_spriteServices = &m_services;
        RegisterComponentServices([](ClientApp*) -> IComponentServices* { return g_spriteServices; });
    }
    void TearDown() override
    {
        RegisterComponentServices(nullptr);
        g_spriteServices = nullptr;
        ComponentDrawing::TearDown();
    }
    ClientApp* Client() { return reinterpret_cast<ClientApp*>(&m_services); }

    SpriteServices m_services;
};

TEST_F(SpriteDrawing, RotatedSpriteAsksWhilePendingAndTurnsWithTheCamera)
{
    RotatedSpriteComponent sprite(nullptr, 1339);
    sprite.client = Client();
    sprite.width = sprite.baseWidth = 4;
    sprite.height = sprite.baseHeight = 2;
    ComponentInput input;
    for (int32_t pass = 1; pass <= 2; ++pass) {
        sprite.HandleInput(input, 0, 0);
        EXPECT_EQ(m_services.asked, pass);
        EXPECT_FALSE(sprite.HasImage());
        const auto pixels = DrawOne(sprite, 100, 100);
        EXPECT_EQ(At(pixels, 100, 100)[0], 0) << "nothing before the texture exists";
    }
    sprite.HandleInput(input, 0, 0);
    ASSERT_TRUE(sprite.HasImage());
    sprite.HandleInput(input, 0, 0);
    // Three requests for four inputs: two pending, one ready, and none for the last.
    EXPECT_EQ(m_services.asked, 3) << "not asked again once the texture exists";

    auto pixels = DrawOne(sprite, 100, 100);
    EXPECT_EQ(At(pixels, 100, 100)[0], 255);
    EXPECT_EQ(At(pixels, 103, 101)[2], 255);
    // Turned half way about its centre: the halves change sides.
    m_services.angle = std::numbers::pi_v<float>;
    pixels = DrawOne(sprite, 100, 100);
    EXPECT_EQ(At(pixels, 100, 100)[2], 255);
    EXPECT_EQ(At(pixels, 103, 101)[0], 255);
}

TEST_F(SpriteDrawing, AnchorAndTheGraphicsObjectId)
{
    DebugOverlayAnchorComponent anchor(nullptr, 1405);
    anchor.client = Client();
    anchor.width = 70;
    ComponentInput input;
    anchor.HandleInput(input, 30, 40);
    // The anchor is the right edge and 12 pixels above the position: 30 + 70 = 100 and 40 - 12 =
    // 28. The text variant does the same sum, and its -10 shows that the result is not held at 0.
    EXPECT_EQ(m_services.anchor, std::pair(100, 28));
    DebugOverlayAnchorTextComponent text(nullptr, 1405, 4);
    text.client = Client();
    text.width = 5;
    text.HandleInput(input, 1, 2);
    EXPECT_EQ(m_services.anchor, std::pair(6, -10));

    GraphicComponent graphic(nullptr, 0);
    UseCells(graphic.sprite);
    graphic.sprite.iconResources[0] = std::make_shared<int>(1);
    graphic.countTextDirty = 0;
    // -1 is already the object id of a new component, so this is a change to the same value and
    // must leave the texture alone.
    graphic.SetObjectId(-1);
    EXPECT_NE(graphic.sprite.texture, nullptr) << "the same object keeps its icon";
    graphic.SetObjectId(4151);
    EXPECT_EQ(graphic.GetObjectId(), 4151);
    // A new object clears the key, the texture and the icon's resources together; keeping one of
    // them would let the old object's picture stay on.
    EXPECT_EQ(graphic.sprite.key, SpriteRef::kNoKey);
    EXPECT_EQ(graphic.sprite.texture, nullptr);
    EXPECT_EQ(graphic.sprite.iconResources[0], nullptr);
    EXPECT_EQ(graphic.countTextDirty, 1);
    graphic.countTextDirty = 0;
    graphic.SetObjectCount(0);
    EXPECT_EQ(graphic.countTextDirty, 0);
    graphic.SetObjectCount(5);
    EXPECT_EQ(graphic.GetObjectCount(), 5);
    EXPECT_EQ(graphic.countTextDirty, 1);

    // A model showing another object or count builds again.
    ModelComponent model(nullptr, 0, nullptr, nullptr);
    for (const bool countChange : {false, true}) {
        model.rebuildModel = model.resyncAnimation = 0;
        model.pendingAnimation = std::make_shared<AnimationRequest>(1);
        if (countChange) {
            // The first half of each pass sets the value already held and must keep the pending
            // animation. The second half sets a new one, which drops the animation and raises both
            // flags.
            model.SetObjectCount(model.GetObjectCount());
            EXPECT_NE(model.pendingAnimation, nullptr) << "the same count";
            model.SetObjectCount(3);
        } else {
            model.SetObjectId(-1);
            EXPECT_NE(model.pendingAnimation, nullptr) << "the same object";
            model.SetObjectId(1042);
        }
        EXPECT_EQ(model.pendingAnimation, nullptr);
        EXPECT_EQ(model.rebuildModel, 1);
        EXPECT_EQ(model.resyncAnimation, 1);
    }
    // One model goes through both passes, so the count set in the second must have left the object
    // id from the first in place.
    EXPECT_EQ(std::pair(model.GetObjectId(), model.GetObjectCount()), std::pair(1042, 3));
}

}  // namespace
}  // namespace mrv
