// The render-target manager with passes recording on "Main" and the targets built on the
// "Deferred Render" thread: matching by description, renaming, eviction at capacity, ageing,
// and the "GlobalRTManager" pool across a device reset.
#include <GL/glew.h>

#include <array>
#include <memory>

#include "CacheTestSupport.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv {
namespace {

class RenderTargetManagerTest : public test::CacheTest {
protected:
    void SetUp() override { StartDevice(true); }

    RenderTargetHandle Acquire(RenderTargetManager& manager, const char* name, const TextureDesc& colour,
                               uint32_t flags = 0, const TextureDesc* depth = nullptr) {
        return manager.Acquire(name, GL_TEXTURE_2D, &colour, 1, depth, flags);
    }
    // Clears the target on the render thread and reads one pixel back there.
    std::array<uint8_t, 4> ClearAndRead(RenderTarget_OGL* target, float r, float g, float b) {
        std::array<uint8_t, 4> pixel{};
        Frame([&] {
            m_main->SetRenderTarget(target);
            m_main->ClearColour(r, g, b, 1.0f);
            m_main->Run([&pixel](DeferredRenderContext_OGL&) { pixel = test::ReadPixel(1, 1); });
            m_main->SetRenderTarget(nullptr);
        });
        Flush();
        return pixel;
    }
};

TEST_F(RenderTargetManagerTest, PassesShareFreeTargetsByDescriptionOnly) {
    RenderTargetManager manager("GlobalRTManager", 128, -1);
    const TextureDesc colour = test::ColourDesc(16, 8);

    RenderTargetHandle bloom = Acquire(manager, "BloomBrightPassRT", colour);
    RenderTargetHandle blur = Acquire(manager, "KawaseBlurRT", colour);
    ASSERT_TRUE(bloom && blur);
    EXPECT_NE(bloom.get(), blur.get()) << "a handed-out target was handed out again";
    EXPECT_NE(bloom->GetFramebuffer(), 0u);
    EXPECT_EQ(bloom->GetFlags() & (RT_FLAG_NOT_KEPT_ALIVE | RT_FLAG_MANAGED), RT_FLAG_NOT_KEPT_ALIVE | RT_FLAG_MANAGED);
    EXPECT_EQ(manager.GetEntryCount(), 2u);

    RenderTarget_OGL* const given = bloom.get();
    manager.Release(bloom);
    EXPECT_FALSE(bloom);
    // Same key, another name, a different copy mark and the pool's own flag bits: a match.
    TextureDesc marked = colour;
    marked.managerCopy = true;
    RenderTargetHandle ssao = Acquire(manager, "SSAO", marked, RT_FLAG_NOT_KEPT_ALIVE | RT_FLAG_MANAGED);
    EXPECT_EQ(ssao.get(), given);
    EXPECT_EQ(ssao->GetName(), "SSAO");
    EXPECT_EQ(manager.GetEntryCount(), 2u);

    // Any other field of the description is another key.
    manager.Release(ssao);
    TextureDesc wider = colour;
    wider.width = 17;
    RenderTargetHandle other = Acquire(manager, "DoFBlurNearRT", wider);
    EXPECT_NE(other.get(), given);
    EXPECT_EQ(manager.GetEntryCount(), 3u);

    // The pooled target really renders.
    const auto pixel = ClearAndRead(other.get(), 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(pixel[1], 255);
    manager.Release(other);
    manager.Release(blur);
}

TEST_F(RenderTargetManagerTest, AtCapacityTheFirstFreeEntryMakesRoom) {
    RenderTargetManager manager("Small", 3, -1);
    RenderTargetHandle a = Acquire(manager, "a", test::ColourDesc(4, 4));
    RenderTargetHandle b = Acquire(manager, "b", test::ColourDesc(5, 4));
    RenderTargetHandle c = Acquire(manager, "c", test::ColourDesc(6, 4));
    RenderTarget_OGL* const cTarget = c.get();
    std::weak_ptr<RenderTarget_OGL> weakB = b;
    manager.Release(b);
    manager.Release(c);
    RenderTargetHandle d = Acquire(manager, "d", test::ColourDesc(7, 4));
    ASSERT_EQ(manager.GetEntryCount(), 3u);
    // b (the first free) went; the last entry (c) moved into its place.
    EXPECT_EQ(manager.GetEntries()[0].target.get(), a.get());
    EXPECT_EQ(manager.GetEntries()[1].target.get(), cTarget);
    EXPECT_EQ(manager.GetEntries()[2].target.get(), d.get());
    Flush();  // the evicted target lives until the frame that may use it was replayed
    EXPECT_TRUE(weakB.expired());

    // Nothing free: the pool grows past its capacity.
    RenderTargetHandle c2 = Acquire(manager, "c", test::ColourDesc(6, 4));
    RenderTargetHandle e = Acquire(manager, "e", test::ColourDesc(8, 4));
    EXPECT_EQ(c2.get(), cTarget);
    EXPECT_EQ(manager.GetEntryCount(), 4u);
    for (RenderTargetHandle* h : {&a, &c2, &d, &e}) {
        manager.Release(*h);
    }
}

TEST_F(RenderTargetManagerTest, FreeTargetsAgeOutAfterTheThreshold) {
    struct Case {
        int32_t threshold;
        int32_t framesKept;  // end-of-frame steps the free entry survives; -1: never removed
    };
    const Case cases[] = {{-1, -1}, {0, 0}, {2, 2}};
    for (const Case& c : cases) {
        RenderTargetManager manager("Ageing", 8, c.threshold);
        RenderTargetHandle h = Acquire(manager, "AvgLumRT8x8", test::ColourDesc(8, 8));
        Frame();
        Frame();  // a handed-out target never ages
        EXPECT_EQ(manager.GetEntryCount(), 1u);
        manager.Release(h);
        int32_t steps = 0;
        while (manager.GetEntryCount() == 1 && steps < 10) {
            Frame();
            ++steps;
        }
        if (c.framesKept < 0) {
            EXPECT_EQ(manager.GetEntryCount(), 1u) << "threshold " << c.threshold;
        } else {
            EXPECT_EQ(steps, c.framesKept + 1) << "threshold " << c.threshold;
        }
    }
}

// A target let go from the pool while the render thread still replays the frame that drew into
// it: the replay reads the target's flags as the recording side clears its keep-alive bit, and
// the target lives until that frame has been replayed.
TEST_F(RenderTargetManagerTest, ATargetLetGoWhileItsFrameReplaysLivesUntilTheReplay) {
    RenderTargetManager manager("GlobalRTManager", 128, -1);
    RenderTargetHandle target = Acquire(manager, "SSAO", test::ColourDesc(8, 8));
    ASSERT_TRUE(target);
    std::weak_ptr<RenderTarget_OGL> weak = target;
    std::array<uint8_t, 4> pixel{};
    Frame([&] {
        m_main->SetRenderTarget(target.get());
        m_main->ClearColour(0.0f, 0.0f, 1.0f, 1.0f);
        m_main->Run([&pixel](DeferredRenderContext_OGL&) { pixel = test::ReadPixel(1, 1); });
        m_main->SetRenderTarget(nullptr);
    });
    Frame([&] {
        manager.Release(target);
        manager.Trim(true);
    });
    EXPECT_EQ(manager.GetEntryCount(), 0u);
    Flush();
    EXPECT_EQ(pixel[2], 255) << "the frame's clear never reached the target";
    EXPECT_TRUE(weak.expired()) << "the let-go target outlived its last frame";
}

// The reset runs on a device whose main context is current on the test thread.
class RenderTargetManagerResetTest : public RenderTargetManagerTest {
protected:
    void SetUp() override { StartDevice(false); }
};

TEST_F(RenderTargetManagerResetTest, TheGlobalPoolSurvivesADeviceReset) {
    RenderTargetManager manager("GlobalRTManager", 128, -1);
    RenderTargetHandle held = Acquire(manager, "PointLightShadowMapAtlas", test::ColourDesc(8, 8));
    RenderTargetHandle spare = Acquire(manager, "SSAO", test::ColourDesc(8, 8));
    manager.Release(spare);
    ASSERT_EQ(manager.GetEntryCount(), 2u);

    // Phase 1 alone leaves the pool as it is.
    manager.OnDeviceReset(1);
    EXPECT_EQ(manager.GetEntryCount(), 2u);

    ASSERT_NO_FATAL_FAILURE(ResetDevice());
    EXPECT_EQ(manager.GetEntryCount(), 0u) << "the loss did not empty the pool";
    EXPECT_TRUE(manager.IDeviceListener::IsRegistered());

    // A pass that still holds its target gives it back: it is freed, not pooled.
    RenderTarget_OGL* const heldTarget = held.get();
    std::weak_ptr<RenderTarget_OGL> weakHeld = held;
    manager.Release(held);
    Flush();
    EXPECT_TRUE(weakHeld.expired());
    EXPECT_EQ(manager.GetEntryCount(), 0u);

    // The pool refills on the new context and its targets render there.
    RenderTargetHandle again = Acquire(manager, "SSAO", test::ColourDesc(8, 8));
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), heldTarget);
    EXPECT_EQ(manager.GetEntryCount(), 1u);
    const auto pixel = ClearAndRead(again.get(), 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[2], 255);
    manager.Release(again);
}

}  // namespace
}  // namespace mrv
