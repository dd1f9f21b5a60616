// Asynchronous read-back: the ring's counters, and a rendered frame read back several frames
// later (pixel-pack buffers, and the CPU-copy path), saved as a PNG that pngcheck accepts and
// whose pixels are the rendered ones.
#include <GL/glew.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "CacheTestSupport.h"
#include "core/container/Packet.h"
#include "core/image/Image.h"
#include "core/image/Png.h"
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv {
namespace {

constexpr int32_t kSize = 16;

// The picture of issue k: cleared to one colour, the lower-left quadrant another.
std::array<uint8_t, 4> Background(int k) { return {static_cast<uint8_t>(40 * k + 20), 0, 255, 255}; }
std::array<uint8_t, 4> Quadrant() { return {255, 255, 0, 255}; }
std::array<uint8_t, 4> Expected(int k, int32_t x, int32_t glY) {
    return x < kSize / 2 && glY < kSize / 2 ? Quadrant() : Background(k);
}

class AsyncReadbackCounters : public test::CacheTest {
protected:
    void SetUp() override { StartDevice(false); }
};

TEST_F(AsyncReadbackCounters, RingIndicesAndWaitsFollowTheIssues) {
    AsyncReadback_OGL ring(3, 4, 4, 7);
    ASSERT_TRUE(ring.CreateSimpleTargets(4, 4, 7, false, 0, 0, 0));
    EXPECT_EQ(ring.GetSlotSize(), 64u);
    EXPECT_EQ(ring.GetReadSlot(), 1);
    EXPECT_EQ(ring.GetWriteSlot(), 0);
    EXPECT_TRUE(ring.IsResultReady()) << "a slot never issued is readable at once";
    ring.IssueReadback();
    EXPECT_EQ(ring.GetReadSlot(), 2);
    EXPECT_EQ(ring.GetWriteSlot(), 1);
    EXPECT_EQ(ring.GetFramesLeft(0), 2) << "a ring of three reads a slot two issues after it";
    // Issued once a frame, each slot is ready when the ring comes back to it.
    m_device->NotifyEndFrame();
    for (int frame = 1; frame < 7; ++frame) {
        EXPECT_TRUE(ring.IsResultReady()) << "frame " << frame << ", read slot " << ring.GetReadSlot();
        ring.IssueReadback();
        m_device->NotifyEndFrame();
    }
    ring.ReleaseSimpleTargets();

    AsyncReadback_OGL single(1, 4, 4, 7);
    ASSERT_TRUE(single.CreateSimpleTargets(4, 4, 7, false, 24, 8, 0));
    EXPECT_EQ(single.GetReadSlot(), 0);
    single.IssueReadback();
    EXPECT_EQ(single.GetReadSlot(), 0);
    for (int end = 1; end <= 4; ++end) {
        EXPECT_FALSE(single.IsResultReady()) << "ready before frame end " << end;
        m_device->NotifyEndFrame();
    }
    EXPECT_TRUE(single.IsResultReady());
    single.ReleaseSimpleTargets();
}

TEST_F(AsyncReadbackCounters, CreateTargetsFailsWithNothingHeldWhenTheManagerCannotBuild) {
    RenderTargetManager manager("GlobalRTManager", 128, -1);
    // The CPU-copy path, where a slot without a target has nothing to map.
    const bool hadPixelBuffers = m_device->m_hasPixelBuffers;
    m_device->m_hasPixelBuffers = false;
    AsyncReadback_OGL ring(3, 8, 8, 7);
    m_device->m_hasPixelBuffers = hadPixelBuffers;
    ASSERT_EQ(ring.GetMode(), ReadbackMode::CpuCopy);
    TextureDesc impossible = test::ColourDesc(8, 8, 25);  // a compressed format cannot be drawn into
    EXPECT_FALSE(ring.CreateTargets(manager, "Readback", &impossible, 1, nullptr, 0));
    for (const RenderTargetHandle& h : ring.GetTargets()) {
        EXPECT_FALSE(h);
    }
    ReadbackResult out;
    out.width = 99;
    EXPECT_FALSE(ring.GetResult(out));
    EXPECT_EQ(out.width, 99u) << "a failed read touched the result";
}

struct ModeCase {
    const char* name;
    bool pixelBuffers;
    ReadbackMode mode;
};

class AsyncReadbackFrames : public test::CacheTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    void SetUp() override { StartDevice(true, 64); }

    // A three-slot ring made while the device reports pixel buffers as the mode has them.
    std::unique_ptr<AsyncReadback_OGL> MakeRing(const ModeCase& mode) {
        const bool hadPixelBuffers = m_device->m_hasPixelBuffers;
        m_device->m_hasPixelBuffers = mode.pixelBuffers;
        auto readback = std::make_unique<AsyncReadback_OGL>(3, kSize, kSize, 7);
        m_device->m_hasPixelBuffers = hadPixelBuffers;
        return readback;
    }

    // Render thread: draws issue k's picture into the write target and issues the read-back.
    static void DrawAndIssue(DeferredRenderContext_OGL& c, AsyncReadback_OGL& readback, uint32_t quadProgram, int k) {
        ImmediateRenderContext_OGL_CGL& immediate = c.Immediate();
        RenderTargetHandle target = readback.GetWriteTarget();
        const auto bg = Background(k);
        immediate.BindAndClearColour(target.get(), bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, 1.0f);
        glViewport(0, 0, kSize / 2, kSize / 2);
        test::DrawCover(immediate, quadProgram);
        const GLStateCache& s = immediate.m_state;
        glViewport(s.m_viewportX, s.m_viewportY, s.m_viewportWidth, s.m_viewportHeight);
        readback.IssueReadback();
    }
};

std::string RunPngcheck(const std::string& path) {
    std::string output;
    FILE* pipe = popen(("pngcheck -v '" + path + "' 2>&1; echo status=$?").c_str(), "r");
    if (!pipe) {
        return output;
    }
    char line[512];
    while (fgets(line, sizeof(line), pipe)) {
        output += line;
    }
    pclose(pipe);
    return output;
}

TEST_P(AsyncReadbackFrames, ARenderedFrameComesBackFramesLaterAsAPng) {
    const ModeCase& mode = GetParam();
    auto readback = MakeRing(mode);
    ASSERT_EQ(readback->GetMode(), mode.mode);

    RenderTargetManager manager("GlobalRTManager", 128, -1);
    const TextureDesc colour = test::ColourDesc(kSize, kSize);
    ASSERT_TRUE(readback->CreateTargets(manager, "ReadbackRT", &colour, 1, nullptr, 0));
    EXPECT_EQ(manager.GetEntryCount(), mode.mode == ReadbackMode::PixelPack ? 1u : 3u);

    uint32_t quad = 0;
    m_main->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
        const auto q = Quadrant();
        quad = test::MakeCoverProgram(q[0] / 255.0f, q[1] / 255.0f, q[2] / 255.0f);
    });
    ASSERT_NE(quad, 0u);

    AsyncReadback_OGL* rb = readback.get();
    for (int k = 0; k < 3; ++k) {
        Frame([&, k] { m_main->Run([rb, quad, k](DeferredRenderContext_OGL& c) { DrawAndIssue(c, *rb, quad, k); }); });
    }
    Flush();
    // The read slot now holds read request 1, which needs four frame ends after it ran.
    int frames = 0;
    while (!readback->IsResultReady() && frames < 20) {
        Frame();
        ++frames;
    }
    ASSERT_TRUE(readback->IsResultReady());
    EXPECT_LE(frames, AsyncReadback_OGL::kFramesUntilReady);

    // Draw something else into the targets first: the result is what read request 1 captured.
    ReadbackResult result;
    bool got = false;
    Frame([&] {
        m_main->Run([&, rb](DeferredRenderContext_OGL& c) {
            for (const RenderTargetHandle& t : rb->GetTargets()) {
                if (t && mode.mode == ReadbackMode::PixelPack) {
                    c.Immediate().BindAndClearColour(t.get(), 0, 0, 0, 1);
                }
            }
            got = rb->GetResult(result);
            glDeleteProgram(quad);
        });
    });
    Flush();
    ASSERT_TRUE(got);
    ASSERT_TRUE(result.owned);
    ASSERT_EQ(result.width, static_cast<uint32_t>(kSize));
    ASSERT_EQ(result.height, static_cast<uint32_t>(kSize));
    ASSERT_EQ(result.size, static_cast<uint32_t>(kSize * kSize * 4));
    ASSERT_EQ(result.rowPitch, static_cast<uint32_t>(kSize * 4));
    int wrong = 0;
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            const uint8_t* p = result.data + y * result.rowPitch + x * 4;
            const auto want = Expected(1, x, y);
            for (int ch = 0; ch < 4; ++ch) {
                wrong += std::abs(p[ch] - want[ch]) > 1;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "the read-back is not read request 1's picture";

    // Saved upright (GL rows run bottom-up).
    Image image;
    ASSERT_TRUE(image.Create(kSize, kSize));
    for (int32_t y = 0; y < kSize; ++y) {
        std::memcpy(image.PixelAt(0, y), result.data + (kSize - 1 - y) * result.rowPitch, result.rowPitch);
    }
    PacketT packet;
    ASSERT_TRUE(EncodePng(packet, image));
    // A file of this process alone: other test processes save their own read-backs meanwhile.
    std::string path = ::testing::TempDir() + "readback_" + mode.name + "_XXXXXX";
    const int fd = ::mkstemp(path.data());
    ASSERT_GE(fd, 0) << path;
    FILE* file = ::fdopen(fd, "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(packet.Data(), 1, packet.Size(), file), packet.Size());
    std::fclose(file);
    const std::string check = RunPngcheck(path);
    ::unlink(path.c_str());
    EXPECT_NE(check.find("status=0"), std::string::npos) << check;
    EXPECT_NE(check.find("16 x 16 image"), std::string::npos) << check;

    Image decoded;
    ASSERT_TRUE(DecodePng(decoded, packet.bytes));
    ASSERT_EQ(decoded.Width(), kSize);
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            const auto want = Expected(1, x, kSize - 1 - y);
            const uint8_t* p = decoded.PixelAt(x, y);
            ASSERT_TRUE(std::abs(p[0] - want[0]) <= 1 && std::abs(p[1] - want[1]) <= 1 && std::abs(p[2] - want[2]) <= 1)
                << "png pixel " << x << "," << y;
        }
    }

    readback->ReleaseTargets(manager);
    Flush();
    readback.reset();
    Flush();
}

// A ring issued each frame from "Main", as a geometry pass does under a deferring context: the
// clear and the issue are recorded, the capture runs at replay after the clear, and the frame
// start reads the slot issued two frames earlier from host memory, with no GL call on "Main".
// Paced: the render thread has replayed each frame before the next is recorded, so every frame
// from the third on has its slot; unpaced, a slot may still be on its way, but whatever is
// handed out is that issue's clear.
TEST_P(AsyncReadbackFrames, ARingIssuedEachFrameFromMainReadsBackItsClears) {
    const ModeCase& mode = GetParam();
    auto readback = MakeRing(mode);
    ASSERT_EQ(readback->GetMode(), mode.mode);
    RenderTargetManager manager("GlobalRTManager", 128, -1);
    const TextureDesc colour = test::ColourDesc(kSize, kSize);
    ASSERT_TRUE(readback->CreateTargets(manager, "OcclusionReadback", &colour, 1, nullptr, 0));
    Flush();
    // Issue g's clear, in bytes (8-bit values, exact as clear colours g / 255).
    auto clearOf = [](int g) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(10 * g + 15), static_cast<uint8_t>(250 - 10 * g),
                                      static_cast<uint8_t>(7 * g), 255};
    };
    // Put in on the render thread, which reads the entry points while it replays.
    ASSERT_TRUE(m_main->ExecuteAndWait([](DeferredRenderContext_OGL&) { test::InstallGLCallCounter(); }).value);
    constexpr int kFrames = 9;
    int issued = 0;  // issues so far, both runs
    for (const bool paced : {true, false}) {
        SCOPED_TRACE(paced ? "paced" : "unpaced");
        test::ResetGLCounts();
        // GL calls the read-back itself makes on "Main" (the frame's own machinery not counted).
        uint64_t readbackCalls = 0;
        auto counted = [&](auto&& call) {
            const uint64_t before = test::t_glCallsOnThisThread;
            call();
            readbackCalls += test::t_glCallsOnThisThread - before;
        };
        int readFrames = 0;
        for (int f = 0; f < kFrames; ++f) {
            ASSERT_TRUE(m_main->BeginFrame());
            {
                // The frame start of the pass: a ready slot holds the issue of two frames ago.
                const int want = issued - 2;
                bool ready = false;
                counted([&] { ready = readback->IsResultReady(); });
                if (ready) {
                    ReadbackResult result;
                    counted([&] { readback->MapResult(result); });
                    ASSERT_NE(result.data, nullptr) << "issue " << issued;
                    ASSERT_EQ(result.size, static_cast<uint32_t>(kSize * kSize * 4));
                    if (want >= 0) {
                        const auto c = clearOf(want);
                        int wrong = 0;
                        for (uint32_t i = 0; i < result.size; i += 4) {
                            for (int ch = 0; ch < 4; ++ch) {
                                wrong += std::abs(result.data[i + ch] - c[ch]) > 1;
                            }
                        }
                        EXPECT_EQ(wrong, 0) << "the slot read before issue " << issued << " is not issue " << want
                                            << "'s clear (first byte " << int(result.data[0]) << ")";
                        ++readFrames;
                    }
                    counted([&] { readback->UnmapResult(); });
                } else {
                    EXPECT_FALSE(paced && want >= 0) << "issue " << want << " is not ready two frames later";
                }
                RenderTarget_OGL* target = readback->GetWriteTarget().get();
                const auto c = clearOf(issued);
                m_main->SetRenderTarget(target);
                m_main->ClearColour(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
                m_main->SetRenderTarget(nullptr);
                counted([&] { readback->IssueReadback(); });
                ++issued;
            }
            // Paced: the frame's last command tells when its replay is done (bounded wait).
            auto replayed = std::make_shared<std::promise<void>>();
            std::future<void> done = replayed->get_future();
            m_main->EndFrame(RenderCallable([replayed](DeferredRenderContext_OGL&) { replayed->set_value(); }));
            m_device->NotifyEndFrame();
            if (paced) {
                ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            }
        }
        if (paced) {
            EXPECT_EQ(readFrames, kFrames - 2);
        }
        EXPECT_EQ(readbackCalls, 0u) << "the read-back called GL on \"Main\"";
        EXPECT_EQ(test::g_glCallsWithoutContext.load(), 0u);
        if (paced) {
            Flush();
        }
    }
    readback->ReleaseTargets(manager);
    Flush();
    readback.reset();
    Flush();
}

// One slot, recorded on "Main": the wait starts at the call, the copy happens at replay, and an
// issue recorded before the targets were given back off the render thread is skipped.
TEST_F(AsyncReadbackCounters, SingleSlotIssuesAreRecordedAndSkippedOnceReleased) {
    // This case needs a deferring device: start another one in place of the fixture's.
    TearDown();
    StartDevice(true, 64);
    RenderTargetManager manager("GlobalRTManager", 128, -1);
    auto readback = std::make_unique<AsyncReadback_OGL>(1, kSize, kSize, 7);
    ASSERT_EQ(readback->GetMode(), ReadbackMode::PixelPack);
    const TextureDesc colour = test::ColourDesc(kSize, kSize);
    ASSERT_TRUE(readback->CreateTargets(manager, "Panorama", &colour, 1, nullptr, 0));
    EXPECT_EQ(manager.GetEntries()[0].target->GetName(), "Panorama0");

    auto clearTo = [&](float g) {
        RenderTarget_OGL* target = readback->GetWriteTarget().get();
        m_main->SetRenderTarget(target);
        m_main->ClearColour(1.0f, g, 0.0f, 1.0f);
        m_main->SetRenderTarget(nullptr);
    };
    Frame([&] {
        clearTo(0.0f);
        readback->IssueReadback();
        EXPECT_EQ(readback->GetFramesLeft(0), AsyncReadback_OGL::kFramesUntilReady) << "the wait did not start";
    });
    Flush();  // the release below also drops issues of a frame still being replayed
    Frame([&] {
        clearTo(1.0f);
        readback->IssueReadback();
        readback->ReleaseTargets(manager);
        // The issue just recorded is skipped at replay: the read-back is in the destroyed table.
        EXPECT_TRUE(m_main->IsMarkedDestroyed(static_cast<const RenderResource*>(readback.get())));
    });
    Flush();
    for (int i = 0; i < 8; ++i) {
        Frame();
    }
    ASSERT_TRUE(readback->IsResultReady());
    ReadbackResult result;
    bool got = false;
    m_main->ExecuteAndWait([&](DeferredRenderContext_OGL&) { got = readback->GetResult(result); });
    ASSERT_TRUE(got);
    EXPECT_EQ(result.data[0], 255);
    EXPECT_EQ(result.data[1], 0);
    readback.reset();
    Flush();
}

INSTANTIATE_TEST_SUITE_P(Modes, AsyncReadbackFrames,
                         ::testing::Values(ModeCase{"PixelPack", true, ReadbackMode::PixelPack},
                                           ModeCase{"CpuCopy", false, ReadbackMode::CpuCopy}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mrv
