// The chain's blurs on Mesa: the Gaussian's separable passes and iterations, the Kawase chain
// and its ping-pong through "KawaseBlurRT", and the dual-filtering blur; read back against
// post_expected.py within 2/255.
#include "PostImageSupport.h"

#include <algorithm>

namespace mrv {
namespace {

using test::Pixel;
using test::PostChainTest;
using test::RecordFrame;

// Checks the blur kernels as plain arithmetic, then renders the Gaussian, Kawase and
// dual-filtering blurs and compares the results with images computed by a script. The fixture
// creates the chain's programs before each rendering test and reads the render-target manager's
// log, which shows how many temporaries a blur took and whether it gave them back. A rendering
// test clears that log, records one frame with the blur, then reads the destination. Two further
// tests make the acquire fail and expect the destination to keep its clear colour.
class PostFilterTest : public PostChainTest {
protected:
    void SetUp() override {
        PostChainTest::SetUp();
        // An empty job that has to complete, so a context that cannot run work fails here and not
        // inside a blur.
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {}).value);
        // The programs only: an eye adaptation would hold targets of the logged pool.
        m_chain->CreateDeviceResources();
        // The tests use these programs without further checks. A fatal failure in SetUp makes
        // GoogleTest skip the test body, so a missing program cannot be dereferenced there.
        ASSERT_NE(m_chain->m_gaussianBlur.m_program, nullptr);
        ASSERT_NE(m_chain->m_kawaseBlur.m_program, nullptr);
        ASSERT_NE(m_chain->m_dualFilterBlur.m_downsample, nullptr);
    }
    size_t Count(const std::string& entry) const {
        return size_t(std::count(m_manager->m_log.begin(), m_manager->m_log.end(), entry));
    }
};

TEST(PostGaussianKernel, WeightsMatchTheScriptAndOffsetsFollowTheAxis) {
    // Sigma 0 is the edge case: the plain Gaussian formula would divide by zero, yet the weights
    // must still match the script and add up to 1.
    for (const float sigma : {0.0f, 1.0f, 5.0f}) {
        std::istringstream in(test::PostExpected("gauss " + std::to_string(sigma)));
        double want[7];
        // Seven weights are enough for thirteen taps, since the kernel is symmetric: want[0] is
        // the centre and want[6] the outermost tap.
        for (double& w : want) {
            ASSERT_TRUE(in >> w) << sigma;
        }
        GaussianBlur::Kernel kernel{};
        // A size of 0 switches that axis off. With 32 and 0 the taps step by 1/32 in x and stay at
        // 0 in y.
        GaussianBlur::ComputeKernel(kernel, 32, 0, sigma);
        double total = 0;
        for (int32_t k = 0; k < 13; ++k) {
            // Taps run from offset +6 down to -6, so tap 0 is +6, tap 6 the centre and tap 12 is
            // -6. Each takes four floats: x, y, weight and a constant 1.
            const int32_t offset = 6 - k;
            EXPECT_NEAR(kernel[k * 4 + 2], want[std::abs(offset)], 1e-6) << sigma << " tap " << k;
            EXPECT_FLOAT_EQ(kernel[k * 4 + 0], offset / 32.0f);
            EXPECT_EQ(kernel[k * 4 + 1], 0.0f);
            EXPECT_EQ(kernel[k * 4 + 3], 1.0f);
            total += kernel[k * 4 + 2];
        }
        EXPECT_NEAR(total, 1.0, 1e-6);
        // The same kernel turned to the vertical axis: the first tap has x 0 and y 6/8 = 0.75.
        GaussianBlur::ComputeKernel(kernel, 0, 8, sigma);
        EXPECT_EQ(kernel[0], 0.0f);
        EXPECT_FLOAT_EQ(kernel[1], 6 / 8.0f);
    }
    // The script's figures for sigma 1 to six places, centre outward.
    GaussianBlur::Kernel kernel{};
    GaussianBlur::ComputeKernel(kernel, 1, 1, 1.0f);
    const double sigma1[7] = {0.398942, 0.241971, 0.053991, 0.004432, 0.000134, 0.000001, 0.0};
    for (int32_t j = 0; j < 7; ++j) {
        // Walks from the centre back to tap 0: j 0 reads index 26, the weight of tap 6, and j 6
        // reads index 2, the weight of tap 0.
        EXPECT_NEAR(kernel[(6 - j) * 4 + 2], sigma1[j], 1e-6) << j;
    }
}

TEST(PostKawaseKernel, RowsPerQuality) {
    std::istringstream in(test::PostExpected("kawaserows"));
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        int32_t quality = 0;
        std::string colon;
        // A line holds the quality, a colon as a token of its own, then the row. Rows differ in
        // length, so the values are read until extraction fails at the end of the line.
        row >> quality >> colon;
        std::vector<int32_t> want;
        for (int32_t v; row >> v;) {
            want.push_back(v);
        }
        EXPECT_EQ(KawaseBlur::KernelRow(quality), want) << quality;
        ++rows;
    }
    // Guards against empty script output, with which the loop would compare nothing and still
    // pass.
    EXPECT_EQ(rows, 7);
    // A negative quality still yields a usable row of two passes, not an empty one.
    EXPECT_EQ(KawaseBlur::KernelRow(-3), (std::vector<int32_t>{0, 0}));
}

TEST_F(PostFilterTest, GaussianBlurOfAWhiteColumnMatchesTheSeparableKernel) {
    // n 0 runs one iteration; n 2 blurs the first result again.
    for (const auto& [n, sigma] : {std::pair{0, 1.0f}, std::pair{1, 0.0f}, std::pair{2, 1.5f}}) {
        SCOPED_TRACE(n);
        const std::vector<test::ExpectedImage> images =
            test::ExpectedImages("gaussblur 16 8 " + std::to_string(n) + " " + std::to_string(sigma));
        ASSERT_EQ(images.size(), 2u);
        auto source = test::MakeTexture(*c, images[0]);
        RenderTargetHandle destination = test::MakeTarget(16, 8);
        m_manager->Clear();
        RecordFrame(*c, [&] { m_chain->m_gaussianBlur.Render(*c, destination.get(), source.get(), n, -1, sigma); });
        EXPECT_EQ(test::CountMismatches(test::ReadTarget(*c, destination.get(), 16, 8), images[1], 2, "gauss"), 0);
        // The list is compared whole, so the second iteration of n 2 must reuse the one temporary
        // and not acquire another.
        EXPECT_EQ(m_manager->m_log, (std::vector<std::string>{"acquire GaussianBlurRT", "release GaussianBlurRT"}));
        EXPECT_EQ(m_manager->m_held, 0);
    }
}

TEST_F(PostFilterTest, GaussianBlurWithoutItsTargetLeavesTheDestination) {
    const std::vector<test::ExpectedImage> images = test::ExpectedImages("gaussblur 16 8 1 1");
    auto source = test::MakeTexture(*c, images[0]);
    RenderTargetHandle destination = test::MakeTarget(16, 8);
    // Makes the first acquire fail, which is the blur's only temporary.
    m_manager->m_failAt = 1;
    RecordFrame(*c, [&] {
        // The clear is recorded in the same frame ahead of the blur, so any pass that still drew
        // would overwrite the green.
        c->ClearRenderTargetColour(destination.get(), 0.0f, 1.0f, 0.0f, 1.0f);
        m_chain->m_gaussianBlur.Render(*c, destination.get(), source.get(), 1, -1, 1.0f);
    });
    for (const Pixel& p : test::ReadTarget(*c, destination.get(), 16, 8)) {
        ASSERT_EQ(p, (Pixel{0, 255, 0, 255}));
    }
}

TEST_F(PostFilterTest, KawaseChainMatchesTheScriptsBilinearTaps) {
    // (source, destination, quality): a smaller destination keeps the source's texel size.
    struct Case {
        int32_t sw, sh, dw, dh, quality;
    };
    // The qualities cover even and odd pass counts: quality 0 has two passes and quality 1 has
    // three, which changes the target that the first pass writes.
    for (const Case& k : {Case{16, 16, 16, 16, 2}, Case{16, 16, 16, 16, 0}, Case{16, 16, 16, 16, 1},
                          Case{32, 16, 16, 8, 2}, Case{16, 16, 16, 16, 3}}) {
        SCOPED_TRACE(testing::Message() << k.sw << "x" << k.sh << " -> " << k.dw << "x" << k.dh << " q" << k.quality);
        char args[64];
        std::snprintf(args, sizeof args, "kawase %d %d %d %d %d", k.sw, k.sh, k.dw, k.dh, k.quality);
        const std::vector<test::ExpectedImage> images = test::ExpectedImages(args);
        ASSERT_EQ(images.size(), 2u);
        auto source = test::MakeTexture(*c, images[0]);
        RenderTargetHandle destination = test::MakeTarget(k.dw, k.dh);
        m_manager->Clear();
        RecordFrame(*c, [&] {
            // Unlike the Gaussian, this blur draws with an item and a program supplied by the
            // caller, so the item has to be set up as a full-screen pass first.
            RenderItem item;
            InitFullscreenPassItem(item);
            m_chain->m_kawaseBlur.Render(*c, item, destination.get(), source.get(), k.quality,
                                         m_chain->m_kawaseBlur.m_program.get());
        });
        EXPECT_EQ(test::CountMismatches(test::ReadTarget(*c, destination.get(), k.dw, k.dh), images[1], 2, "kawase"),
                  0);
        // Two passes or three, the blur takes a single temporary and alternates between it and the
        // destination.
        EXPECT_EQ(m_manager->m_log, (std::vector<std::string>{"acquire KawaseBlurRT", "release KawaseBlurRT"}));
    }
}

TEST(PostKawaseKernel, PassesAlternateSoTheLastWritesTheDestination) {
    // Quality 0: "KawaseBlurRT" then the destination; quality 1: destination, "KawaseBlurRT",
    // destination. Seen through the pass plan the blur follows.
    RenderTarget_OGL destination, temporary;
    Texture2D_OGL source("source"), destinationColour("destination"), temporaryColour("temporary");
    // The targets are filled in by hand because this test runs without the fixture and creates
    // nothing on a device.
    destination.m_glColourTargets = destination.m_colourTargets = {&destinationColour};
    temporary.m_glColourTargets = temporary.m_colourTargets = {&temporaryColour};
    for (const auto& [quality, want] :
         {std::pair{0, std::vector<const RenderTarget_OGL*>{&temporary, &destination}},
          std::pair{1, std::vector<const RenderTarget_OGL*>{&destination, &temporary, &destination}}}) {
        const int32_t passes = int32_t(KawaseBlur::KernelRow(quality).size());
        std::vector<const RenderTarget_OGL*> writes;
        for (int32_t k = 0; k < passes; ++k) {
            // A pass writes the destination when the number of passes left, itself included, is
            // odd. With three passes, k 0 has three left and writes the destination, k 1 has two
            // and writes the temporary, and k 2 has one and writes the destination again.
            writes.push_back(SelectPingPongPass(&source, &destination, &temporary, k, passes).second);
        }
        EXPECT_EQ(writes, want) << quality;
    }
}

TEST_F(PostFilterTest, KawaseWithoutItsTargetDrawsNothing) {
    const std::vector<test::ExpectedImage> images = test::ExpectedImages("kawase 16 16 16 16 1");
    auto source = test::MakeTexture(*c, images[0]);
    RenderTargetHandle destination = test::MakeTarget(16, 16);
    m_manager->m_failAt = 1;
    RecordFrame(*c, [&] {
        c->ClearRenderTargetColour(destination.get(), 0.0f, 0.0f, 1.0f, 1.0f);
        RenderItem item;
        InitFullscreenPassItem(item);
        m_chain->m_kawaseBlur.Render(*c, item, destination.get(), source.get(), 1, m_chain->m_kawaseBlur.m_program.get());
    });
    // Texel 37 is x 5, y 2. One texel is enough, because a full-screen pass would have covered it
    // too.
    EXPECT_EQ(test::ReadTarget(*c, destination.get(), 16, 16)[37], (Pixel{0, 0, 255, 255}));
}

TEST_F(PostFilterTest, DualFilteringDownAndUpMatchesTheScript) {
    for (const int32_t n : {0, 1, 2}) {
        SCOPED_TRACE(n);
        const std::vector<test::ExpectedImage> images = test::ExpectedImages("dual 32 16 " + std::to_string(n));
        ASSERT_EQ(images.size(), 2u);
        auto source = test::MakeTexture(*c, images[0]);
        RenderTargetHandle destination = test::MakeTarget(32, 16);
        m_manager->Clear();
        bool drew = false;
        // This blur reports whether it drew. The flag starts false, so it also fails the test if
        // the recorded function never ran.
        RecordFrame(*c, [&] { drew = m_chain->m_dualFilterBlur.Render(*c, destination.get(), source.get(), n); });
        EXPECT_TRUE(drew);
        EXPECT_EQ(test::CountMismatches(test::ReadTarget(*c, destination.get(), 32, 16), images[1], 2, "dual"), 0);
        // One target per level plus one: n 0 takes one, n 1 two and n 2 three. The held count of 0
        // below shows that each was released.
        EXPECT_EQ(Count("acquire DualFilteringBlurFilterRT"), size_t(n + 1));
        EXPECT_EQ(m_manager->m_held, 0);
    }
}

}  // namespace
}  // namespace mrv
