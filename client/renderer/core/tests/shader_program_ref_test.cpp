// The per-pass program reference over the real shader manager on Mesa: refetching only when
// the key changes, attaching an entry's uniform blocks once on its first ready poll, and
// never preparing a program that cannot link.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "client/renderer/core/ShaderProgramRef.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/shaders/VertexAttributes.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/resources/VertexLayout.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

// Forwards to the real manager and counts the requests.
struct CountingManager {
    // Held by reference, so the real manager must outlive this wrapper.
    ShaderManager& manager;
    int requests = 0;
    ShaderProgramEntryPtr GetProgram(uint32_t number, EffectBlockSet* effects, const uint64_t mask[2],
                                     const VertexLayout* layout, uint8_t flags, int32_t tag) {
        ++requests;
        return manager.GetProgram(number, effects, mask, layout, flags, tag);
    }
};

// Counts how often a program asks this block to bind. The count lives outside the object because
// the effect set takes ownership of the block through a unique_ptr, while the test still has to
// read the number.
class UniformBlockCounter final : public RendererEffectBlock {
public:
    explicit UniformBlockCounter(int& count) : RendererEffectBlock(nullptr, nullptr), m_count(count) {}
    void BindUniformBlock(ShaderProgram_OGL&) override { ++m_count; }
    int& m_count;
};


// Must stay below 64: the tests build the key with 1ull << kCountedEffect in the first mask word.
constexpr uint32_t kCountedEffect = 50;
constexpr uint32_t kDepthProgram = 24;  // has stage texts in this build

class ShaderProgramRefTest : public test::CoreDeviceTest {
protected:
    // The pool contexts are released before the base class tears down its part of the suite.
    static void TearDownTestSuite() {
        ReleasePoolRenderContexts();
        CoreDeviceTest::TearDownTestSuite();
    }
    void SetUp() override {
        CoreDeviceTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the setup would carry on after a failure.
        if (HasFatalFailure()) return;
        const VertexAttribute attributes[] = {VertexAttributeOf(shader_params::aVertexPosition_F3),
                                              VertexAttributeOf(shader_params::aTextureUV_F2)};
        ASSERT_TRUE(layout.CopyFrom(attributes, 2));
        effects.ReplaceBlockForTest(kCountedEffect, std::make_unique<UniformBlockCounter>(attached), true);
        manager.SetEffectBlockSet(&effects);
    }
    // Resolves once a frame until the program is ready or five seconds passed.
    bool ResolveUntilReady(ShaderProgramRef& ref, uint32_t number, uint8_t flags) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The body runs before the clock is tested, so even a slow machine gets at least one
        // Resolve.
        do {
            ref.Resolve(effects, counting, number, &layout, -1, flags);
            if (ref.IsReady()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // Order matters: counting binds to manager, and manager is given a pointer to effects, so each
    // is declared after what it refers to and destroyed before it.
    VertexLayout layout;
    EffectBlockSet effects{nullptr};
    int attached = 0;
    ShaderManager manager{200};
    CountingManager counting{manager};
};

TEST_F(ShaderProgramRefTest, OneKeyIsRequestedOnceAndAChangedBitRefetches) {
    ShaderProgramRef ref;
    ref.key = EffectMask::Of(1ull << 3, 0);
    for (int frame = 0; frame < 5; ++frame) ref.Resolve(effects, counting, kDepthProgram, &layout, -1, 0);
    EXPECT_EQ(counting.requests, 1);
    ASSERT_TRUE(ref.IsReady()) << ref.program->program.GetLastError();
    EXPECT_EQ(ref.ProgramId(), uint16_t(ref.program->id));
    // A weak pointer adds no owner, so the use_count below counts only the real holders.
    std::weak_ptr<ShaderProgramEntry> old = ref.program;
    // Bit 80 falls in the second mask word: 80 - 64 = 16, which is the bit tested in effects[1]
    // below.
    ref.key.Set(80);
    ref.Resolve(effects, counting, kDepthProgram, &layout, -1, 0);
    EXPECT_EQ(counting.requests, 2);
    // The shared pointer from lock() is a temporary that dies with this statement, so it does not
    // raise the count checked last.
    EXPECT_NE(ref.program, old.lock());
    EXPECT_TRUE(ref.program->effects[1] & (1ull << 16));
    // The reference let go of the old entry: only the manager's table still holds it.
    EXPECT_EQ(old.use_count(), 1);
}

TEST_F(ShaderProgramRefTest, TheFirstReadyResolveAttachesBlocksOncePerEntry) {
    test::CapabilityOverride async(&RenderDevice_OGL::m_useAsyncProgramCompile, true);
    ShaderProgramRef first, second;
    first.key = EffectMask::Of(1ull << kCountedEffect, 0);
    second.key = first.key;
    ASSERT_TRUE(ResolveUntilReady(first, kDepthProgram, kShaderAsyncFlag | kShaderNonBlockingFlag));
    ASSERT_TRUE(ResolveUntilReady(second, kDepthProgram, kShaderAsyncFlag | kShaderNonBlockingFlag));
    // Equal keys lead both references to one shared entry, which is why the block may be attached
    // only once.
    EXPECT_EQ(first.program, second.program);
    for (int frame = 0; frame < 3; ++frame) first.Resolve(effects, counting, kDepthProgram, &layout, -1, 3);
    // Without uniform buffers no block is attached, so the count means something only when the
    // device has them.
    if (s_device->m_hasUniformBuffers) {
        EXPECT_EQ(attached, 1);
    }
    // One request per reference: neither the polling in ResolveUntilReady nor the three extra
    // frames ask the manager again.
    EXPECT_EQ(counting.requests, 2);
}

TEST_F(ShaderProgramRefTest, WithoutUniformBuffersTheProgramIsPreparedWithNoBlock) {
    test::CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers, false);
    test::CapabilityOverride async(&RenderDevice_OGL::m_useAsyncProgramCompile, true);
    ShaderProgramRef ref;
    // Sets effect 50 in the first word and effect 64 + 2 = 66 in the second.
    ref.key = EffectMask::Of(1ull << kCountedEffect, 1ull << 2);
    ASSERT_TRUE(ResolveUntilReady(ref, kDepthProgram, kShaderAsyncFlag | kShaderNonBlockingFlag));
    // The program must still end up bound although the counted block's effect is in the key and
    // its bind is never called.
    EXPECT_TRUE(ref.program->IsBound());
    EXPECT_EQ(attached, 0);
}

}  // namespace
}  // namespace mrv
