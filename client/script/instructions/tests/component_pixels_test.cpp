// Component instructions seen in pixels: scripts place, colour, make transparent and hide the
// packed interface's filled rectangle, then the interface manager draws the interface's root
// list through the real 2-D batch on Mesa into a 256 x 256 target, read back. Expected pixels
// come from component_pixels.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/script/instructions/tests/ComponentRun.h"
#include "client/text/tests/Batch2DTestSupport.h"

namespace mrv {
namespace {

using namespace test;

// The value is laid out as 0xRRGGBB, so the channels read 48, 96 and 192. Draw() shifts it up by
// eight bits to append an alpha byte, while the Python script gets it unshifted.
constexpr uint32_t kBackdrop = 0x3060C0;

// One line of the script's output: six integers in the order x, y, red, green, blue, tolerance.
// The reading loop depends on that order.
struct ExpectedPixel {
    int32_t x, y;
    int32_t rgb[3];
    int32_t tolerance;
};

// Runs the script through a shell and parses what it prints. Problems are recorded as non-fatal
// failures, so the caller still gets a vector, possibly an empty one.
std::vector<ExpectedPixel> ExpectedPixels(const std::string& arguments)
{
    const std::string command =
        std::string(MRV_PYTHON) + " '" + MRV_TEST_SOURCE_DIR + "/tests/component_pixels.py' " + arguments;
    std::string output;
    // When the pipe can't be opened the output stays empty, and the check for an empty list below
    // reports it.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[1024];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        // pclose waits for the script to end and gives its exit status, so a script that fails
        // after printing some pixels still fails the test.
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    std::vector<ExpectedPixel> pixels;
    std::istringstream lines(output);
    ExpectedPixel e{};
    while (lines >> e.x >> e.y >> e.rgb[0] >> e.rgb[1] >> e.rgb[2] >> e.tolerance) pixels.push_back(e);
    // Without this check a silent script would leave the caller's loop with nothing to compare,
    // and the case would pass.
    EXPECT_FALSE(pixels.empty()) << command;
    return pixels;
}

class ComponentPixels : public Batch2DFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the batch handed to the manager below comes from it.
        Batch2DFixture::SetUp();
        run = std::make_unique<ComponentRun>();
        ASSERT_TRUE(run->main);
        run->manager->SetBatch(m_batch);
    }
    void TearDown() override
    {
        // The run goes before the base fixture, since its manager was given the fixture's batch.
        run.reset();
        Batch2DFixture::TearDown();
    }

    // One frame: the backdrop, then the interface's root list as the runtime draws it.
    std::vector<Pixel> Draw()
    {
        Frame([&](Batch2D& batch) {
            // An opaque quad over the whole target, colour 0x3060C0FF, gives the transparent
            // rectangle a known colour to blend with.
            batch.DrawQuad(0, 0, kSize, kSize, kBackdrop << 8 | 0xFFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            run->manager->DrawComponentList(InterfaceManager::RootSlotsOf(*run->main), 0, 0, 0, 0, 0.0f, kSize, kSize);
        });
        return Pixels();
    }

    std::unique_ptr<ComponentRun> run;
};

TEST_F(ComponentPixels, APlacedColouredTransparentOrHiddenRectangleIsDrawnAsWorkedOut)
{
    struct Case {
        int32_t x, xMode, y, yMode;
        uint32_t colour;
        int32_t transparency, hidden;
        const char* what;
    };
    // The rectangle is 40 x 30 in the 200 x 100 container at the origin.
    const Case cases[] = {
        {7, 1, 4, 0, 0xFF8040, 0, 0, "centred, opaque"},
        {7, 1, 4, 2, 0xFF8040, 128, 0, "centred, from the bottom, half transparent"},
        {-30, 1, 50, 0, 0x1FF8040, 384, 2, "left of centre, low 24 bits drawn, 384 half transparent, 2 shows"},
        {7, 1, 4, 0, 0xFF8040, 128, 1, "hidden"},
        {12, 0, 40, 0, 0x20E0A0, 255, 0, "transparency 255 draws nothing"},
        {12, 0, 40, 0, 0x20E0A0, 64, 0, "a quarter transparent"},
    };
    const int32_t id = Packed(kMain, kRectangle);
    for (const Case& c : cases) {
        // Every case sets position, colour, transparency and hiding again, because the same
        // interface serves all cases and would otherwise keep the values of the case before. Op
        // 139 takes x and y before the two modes, unlike the field order of Case: the first case
        // pushes 7, 4, 1, 0 and then the id.
        const InstructionResult r =
            run->Run(P(c.x) + P(c.y) + P(c.xMode) + P(c.yMode) + P(id) + Op(139) + P(c.colour) + P(id) + Op(1579) +
                     P(c.transparency) + P(id) + Op(392) + P(c.hidden) + P(id) + Op(1735) + "return\n");
        ExpectEnded(r, c.what);
        char arguments[160];
        // Colours go out as bare hexadecimal, the rest as decimal. The first case gives "200 100 7
        // 1 4 0 40 30 ff8040 0 0 3060c0".
        std::snprintf(arguments, sizeof arguments, "200 100 %d %d %d %d 40 30 %x %d %d %x", c.x, c.xMode, c.y, c.yMode,
                      c.colour, c.transparency, c.hidden, kBackdrop);
        const std::vector<Pixel> pixels = Draw();
        for (const ExpectedPixel& e : ExpectedPixels(arguments)) {
            const Pixel p = At(pixels, e.x, e.y);
            for (int32_t channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(int32_t(p[size_t(channel)]), e.rgb[channel], e.tolerance)
                    << c.what << " at (" << e.x << ", " << e.y << ") channel " << channel;
            }
        }
    }
}

}  // namespace
}  // namespace mrv
