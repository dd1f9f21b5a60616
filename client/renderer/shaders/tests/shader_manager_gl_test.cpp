// The shader manager on Mesa: stage texts of the registered programs, requests, sharing by
// texts, asynchronous creation, rebuilds, device loss, and programs 16 and 24 drawn and read
// back against values worked out by hand and in Python.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/shaders/ShaderManager.h"
#include "client/renderer/shaders/ShaderParameters.h"
#include "client/renderer/shaders/ShaderSourceRegistry.h"
#include "client/renderer/shaders/VertexAttributes.h"
#include "core/log/Logger.h"
#include "core/tests/WatchdogTestSupport.h"
#include "core/thread/ThreadPool.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/tests/CacheTestSupport.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "client/renderer/shaders/tests/ShaderTestSupport.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

// The stored list goes to the cache folder under this program's own HOME.
const ::testing::Environment* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

// The request without effects. A mask is two words: effects 0 to 63 are the bits of the first and
// those from 64 on the bits of the second, so effect 80 is bit 80 - 64 = 16 of the second word,
// 0x10000.
constexpr uint64_t kNone[2] = {0, 0};

// Builds the layout with the attributes in the order given, which must be the order of the floats
// in the vertex arrays. It returns void because ASSERT needs that, and a failure leaves only this
// function, not the calling SetUp.
void MakeLayout(VertexLayout& layout, std::initializer_list<const ShaderParameterDesc*> descs) {
    std::vector<VertexAttribute> attributes;
    for (const ShaderParameterDesc* d : descs) attributes.push_back(VertexAttributeOf(*d));
    ASSERT_TRUE(layout.CopyFrom(attributes.data(), static_cast<uint32_t>(attributes.size())));
}

// Asks the registered source for its text directly, without a manager or a compile, so the tests
// can compare texts for masks that are never built.
std::string StageText(uint32_t program, bool vertex, const uint64_t mask[2]) {
    const ShaderSourcePair pair = ShaderSourceRegistry::Instance().GetPair(program);
    std::string text;
    (vertex ? pair.vertex : pair.fragment)->WriteSource(text, vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, mask);
    return text;
}

// The line break at the end belongs to the search: without it a name would also be found as the
// beginning of a longer one, as POINT_LIGHTING is of POINT_LIGHTING_SPECULAR.
bool HasDefine(const std::string& text, uint32_t effect) {
    return text.find(std::string("#define ") + EffectDefineName(effect) + "\n") != std::string::npos;
}

// Log lines written while it lives.
class LogCapture {
public:
    // Keeps the logger's setting and then turns its output on, since a silent logger would leave
    // nothing to count. Googletest allows one stderr capture at a time, so two of these objects
    // must not live together.
    LogCapture() : m_wasEnabled(Logger::Instance().OutputEnabled()) {
        Logger::Instance().SetOutputEnabled(true);
        ::testing::internal::CaptureStderr();
    }
    // Ends the capture if Take has not done so; a capture left open would make the next one abort
    // the test program.
    ~LogCapture() {
        if (!m_taken) ::testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(m_wasEnabled);
    }
    // Ends the capture for good, so it may be called once, and lines logged after it are no longer
    // collected.
    std::string Take() {
        m_taken = true;
        return ::testing::internal::GetCapturedStderr();
    }
    // Moves on by one character after a hit, so overlapping hits count too: "aa" is found twice in
    // "aaa".
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }

private:
    bool m_wasEnabled;
    bool m_taken = false;
};

// Holds the vertex layouts and the drawing and polling helpers the manager tests share. The layout
// with the extra dummy attribute has a different hash but leads to the same stage texts for
// program 16, which is what the sharing tests build on.
class ShaderManagerGL : public test::CacheTest {
protected:
    // The quad layout takes four floats a vertex (x, y, u, v) and the clip layout five (x, y, z,
    // u, v); the vertex arrays in the tests are shaped to match.
    void SetUp() override {
        StartDevice(false);
        MakeLayout(m_quadLayout, {&shader_params::aVertexPosition2D_F2, &shader_params::aTextureUV_F2});
        MakeLayout(m_quadLayoutWithDummy, {&shader_params::aVertexPosition2D_F2, &shader_params::aTextureUV_F2,
                                           &shader_params::aDummy0_US1});
        MakeLayout(m_clipLayout, {&shader_params::aVertexPosition_F3, &shader_params::aTextureUV_F2});
    }

    // Polls until the state is 6 or five seconds passed.
    static int32_t PollUntilReady(ShaderProgramEntry& entry, EffectBlockSet* effects) {
        // The first poll comes before any sleep, so a program that is ready returns at once. Any
        // state but 6, the failed state 5 included, is polled until the deadline, and the last
        // state is returned so that the caller's check prints it.
        int32_t state = entry.PollReady(effects);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (state != 6 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            state = entry.PollReady(effects);
        }
        return state;
    }

    // Program 16 over a 4 x 4 texture of the given texels (bottom row first) into a 4 x 4 RGBA8
    // target, with a pixel-space orthographic projection; the read-back, bottom row first.
    std::vector<test::Pixel> DrawTexturedQuad(ShaderProgram_OGL& program, const uint32_t texels[16]) {
        Texture2D_OGL texture("Texels");
        EXPECT_TRUE(texture.CreateGL(test::ColourDesc(4, 4), texels));
        RenderTargetHandle target = test::MakeTarget(4, 4, 7);
        // Pixel corners 0..4 on both axes; python3 / by hand: ortho(0, 4, 0, 4, -1, 1).
        const float projection[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
        // Each vertex is x, y, u, v. The centre of pixel 0 gets u = 0.5 / 4 = 0.125, the middle of
        // texel 0, so with point sampling each pixel shows exactly one texel.
        const float v[4][4] = {{0, 0, 0, 0}, {4, 0, 1, 0}, {4, 4, 1, 1}, {0, 4, 0, 1}};
        return Draw(program, m_quadLayout, v, sizeof v, target, [&](RenderStateSet& s) {
            AddTexture(s, 0, &texture, program.GetUniformLocation(UniformName("uColorTexture")),
                       &GetDefaultRenderStates()->m_pointClampSampler);
            SetUniformMatrix4fv(&program, program.GetUniformLocation(UniformName("uProjectionMatrix")), 1, projection,
                                0);
        });
    }

    // Draws four vertices as one quad and returns the target's pixels. The vertices must go around
    // the quad in order, because the indices split it along the diagonal from 0 to 2. The buffers
    // are locals, which works as the pixels are read before the function returns.
    template <typename Bind>
    std::vector<test::Pixel> Draw(ShaderProgram_OGL& program, VertexLayout& layout, const void* vertices,
                                  uint32_t bytes, RenderTargetHandle& target, Bind bind, int32_t w = 4, int32_t h = 4) {
        VertexBuffer_OGL vb;
        IndexBuffer_OGL ib;
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_TRUE(vb.Create(bytes, 0, vertices));
        EXPECT_TRUE(ib.Create(sizeof indices, 0, indices, GL_UNSIGNED_SHORT));
        RenderItem item;
        item.GetGeometry()->SetVertexBuffer(&layout, &vb);
        item.GetGeometry()->SetIndexBuffer(&ib);
        RenderStateSet* s = item.GetStateSet();
        s->m_program = &program;
        // Without culling the winding of the caller's vertices does not matter.
        s->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        s->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
        // Runs after the defaults are set, so a caller can replace them as well as add textures
        // and uniforms; the depth fill uses this to swap the depth state.
        bind(*s);
        SetRenderTarget(*item.GetTargetSetup(), target.get());
        EXPECT_TRUE(m_main->BeginFrame());
        m_main->DrawIndexed(item, GL_TRIANGLES, 6, 0);
        m_main->EndFrame();
        return test::ReadTarget(*m_main, target.get(), w, h);
    }

    VertexLayout m_quadLayout, m_quadLayoutWithDummy, m_clipLayout;
};

// All sixteen words differ, so a flipped row or shifted column shows up, and many have four
// different bytes, so swapped channels do too.
const uint32_t kTexels[16] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu, 0x80402010u, 0x01020304u,
                              0xFE7F3F1Fu, 0x00000000u, 0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u,
                              0x7F7F7F7Fu, 0x80808080u, 0x0F0F0F0Fu, 0xF0F0F0F0u};

// The lowest byte of a word is the first channel: 0x80402010 must be read back as 0x10, 0x20,
// 0x40, 0x80. The comparison is exact, without a tolerance.
void ExpectTexels(const std::vector<test::Pixel>& pixels, const uint32_t texels[16], const char* what) {
    ASSERT_EQ(pixels.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        const uint32_t t = texels[i];
        const test::Pixel want = {uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16), uint8_t(t >> 24)};
        EXPECT_EQ(pixels[size_t(i)], want) << what << " texel " << i;
    }
}

// A full stage whose own text reads the requested mask as given.
class RawMaskSource final : public ShaderSource {
public:
    // Effect 28 is the only one in its masks, so it is the only define the stage start may write.
    RawMaskSource() : ShaderSource(EffectMask::Of(1ull << 28, 0), EffectMask{}, ShaderSourceForm::Full) {}
    bool WriteSource(std::string& out, uint32_t kind, const uint64_t requested[2]) const override {
        WriteStageStart(out, kind, requested);
        // Tests the mask as it was requested, not the part that passed the masks. Feature 50
        // therefore gets its line here while its define stays out.
        if (EffectMask::Of(requested[0], requested[1]).Test(50)) out += "// feature 50 requested\n";
        return true;
    }
};

TEST_F(ShaderManagerGL, StageTextsFollowTheirFormsAndMasks) {
    // No effect, effects 0 to 105 all at once, effect 3 alone and effect 80 alone.
    const uint64_t masks[4][2] = {{0, 0}, {~0ull, (1ull << 42) - 1}, {1ull << 3, 0}, {0, 1ull << (80 - 64)}};
    for (const auto& mask : masks) {
        SCOPED_TRACE(mask[0]);
        // Programs 17, 18 and 19 must give one and the same vertex text, and no mask may change
        // it.
        const std::string ssao = StageText(17, true, mask);
        EXPECT_EQ(StageText(18, true, mask), ssao);
        EXPECT_EQ(StageText(19, true, mask), ssao);
        EXPECT_EQ(ssao, StageText(17, true, kNone));
        for (bool vertex : {true, false}) {
            const std::string quad = StageText(16, vertex, mask);
            EXPECT_EQ(quad, StageText(16, vertex, kNone)) << "the mask changes nothing";
            EXPECT_EQ(quad.find("Effect Defines"), std::string::npos);
            for (uint32_t i = 0; i < kEffectCount; ++i) EXPECT_FALSE(HasDefine(quad, i)) << i;
        }
    }
    // A full stage: (base | optional) & requested, nothing else.
    const std::string downsample = StageText(24, false, masks[1]);
    // With all effects requested, just 80 and 93 may appear, as these are the ones the masks of
    // this fragment stage let through.
    for (uint32_t i = 0; i < kEffectCount; ++i) EXPECT_EQ(HasDefine(downsample, i), i == 80 || i == 93) << i;
    // One effect the stage knows and one it does not: 28 must be written and 19 dropped.
    const uint64_t outside[2] = {(1ull << 19) | (1ull << 28), 0};
    const std::string model = StageText(0, false, outside);
    EXPECT_TRUE(HasDefine(model, 28));
    EXPECT_FALSE(HasDefine(model, 19)) << "19 is in neither mask of program 0's fragment stage";
    // Its own feature tests see the raw bits.
    const RawMaskSource raw;
    const uint64_t requested[2] = {(1ull << 28) | (1ull << 50), 0};
    std::string text;
    ASSERT_TRUE(raw.WriteSource(text, GL_FRAGMENT_SHADER, requested));
    EXPECT_TRUE(HasDefine(text, 28));
    EXPECT_FALSE(HasDefine(text, 50));
    EXPECT_NE(text.find("// feature 50 requested"), std::string::npos);
}

TEST_F(ShaderManagerGL, ProgramsSixteenAndTwentyFourPassTheValidatorWithAndWithoutMsaa) {
    const uint64_t msaa[2] = {0, 1ull << (80 - 64)};
    // Program 16 gives the same text for both masks, so the second pass matters for program 24,
    // whose fragment stage takes effect 80.
    for (const uint64_t* mask : {kNone, msaa}) {
        for (uint32_t program : {16u, 24u}) {
            for (bool vertex : {true, false}) {
                SCOPED_TRACE(std::to_string(program) + (vertex ? " vertex" : " fragment") + (mask[1] ? " MSAA" : ""));
                std::string output;
                EXPECT_EQ(test::Validate(StageText(program, vertex, mask), vertex ? ".vert" : ".frag", output), 0) << output;
            }
        }
    }
}

// A slot stands for a requested key of program, mask and layout, while an entry stands for a pair
// of texts. The first request makes one slot and one entry, the dummy layout adds a slot only, and
// program 24 adds one of each, which leaves two entries.
TEST_F(ShaderManagerGL, RequestsAreKeyedAndIdenticalTextsShareOneEntry) {
    ShaderManager manager(200);
    EXPECT_TRUE(manager.IsRegistered());
    EXPECT_EQ(manager.GetGroup(), kDeviceGroupCompileTasks);
    // The id counter is shared by all managers of the process, so the test works from its value at
    // this point and not from 0.
    const uint32_t ids = ShaderProgramIdCount();
    ShaderProgramEntryPtr first = manager.GetProgram(16, nullptr, kNone, &m_quadLayout, 0, 7);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->program.GetState(), ProgramState::Ready) << first->program.GetLastError();
    EXPECT_EQ(first->id, ids);
    EXPECT_EQ(first->tag, 7);
    EXPECT_EQ(ShaderProgramIdCount(), ids + 1);
    EXPECT_EQ(manager.GetProgram(16, nullptr, kNone, &m_quadLayout, 0, -1), first) << "a repeat makes nothing";
    EXPECT_EQ(manager.SlotCount(), 1u);
    // With equal hashes the next request would find the first slot again, and the test would pass
    // without showing any sharing.
    ASSERT_NE(m_quadLayout.m_hash, m_quadLayoutWithDummy.m_hash);
    ShaderProgramEntryPtr other = manager.GetProgram(16, nullptr, kNone, &m_quadLayoutWithDummy, 0, -1);
    EXPECT_EQ(other, first) << "identical texts under another layout";
    EXPECT_EQ(manager.SlotCount(), 2u);
    EXPECT_EQ(manager.EntryCount(), 1u);
    EXPECT_EQ(manager.EntriesCreated(), 1);
    EXPECT_EQ(ShaderProgramIdCount(), ids + 1);
    ShaderProgramEntryPtr depth = manager.GetProgram(24, nullptr, kNone, &m_clipLayout, 0, -1);
    EXPECT_NE(depth, first);
    EXPECT_EQ(manager.EntryCount(), 2u);
}

TEST_F(ShaderManagerGL, ASharedEntryUnderAnotherMaskBindsTheRequestedBlocksAndKeepsItsMask) {
    if (!GetRenderDevice()->m_hasUniformBuffers) GTEST_SKIP() << "no uniform buffers";
    EffectBlockSet set(nullptr);
    int bound = 0;
    // Puts a counting block in the place of effect 60, so bound tells how often that block has
    // been bound to a program.
    set.ReplaceBlockForTest(60, std::make_unique<test::BlockBindingCounter>(bound), true);
    ShaderManager manager(200);
    manager.SetEffectBlockSet(&set);
    ShaderProgramEntryPtr entry = manager.GetProgram(16, &set, kNone, &m_quadLayout, 0, -1);
    EXPECT_TRUE(entry->IsBound());
    EXPECT_EQ(bound, 0);
    // Program 16 ignores effect 60 in its texts, so the request gets a key of its own but finds
    // the existing entry. The block must be bound to that program all the same, or the requester
    // would draw without its data.
    const uint64_t feature60[2] = {1ull << 60, 0};
    EXPECT_EQ(manager.GetProgram(16, &set, feature60, &m_quadLayout, 0, -1), entry);
    EXPECT_EQ(bound, 1);
    // The entry keeps the mask it was made with, here none, although it now serves a request with
    // effect 60 too.
    EXPECT_EQ(entry->effects[0], 0u);
    EXPECT_EQ(entry->effects[1], 0u);
    EXPECT_EQ(manager.SlotCount(), 2u);
    EXPECT_EQ(manager.EntryCount(), 1u);
}

TEST_F(ShaderManagerGL, AsynchronousFlagsAreDroppedWhereTheDeviceCreatesSynchronously) {
    // With asynchronous creation turned off, the flag 1 of the request must come back as 0 and the
    // program must be ready without any polling.
    test::CapabilityOverride async(&RenderDevice_OGL::m_useAsyncProgramCompile, false);
    ShaderManager manager(200);
    ShaderProgramEntryPtr entry = manager.GetProgram(16, nullptr, kNone, &m_quadLayout, 1, -1);
    EXPECT_EQ(entry->flags, 0);
    EXPECT_TRUE(entry->IsBound());
    EXPECT_EQ(entry->program.GetState(), ProgramState::Ready);
}

TEST_F(ShaderManagerGL, PollingTakesAsynchronousProgramsToReady) {
    test::CapabilityOverride async(&RenderDevice_OGL::m_useAsyncProgramCompile, true);
    ShaderManager manager(200);
    for (uint8_t flags : {uint8_t{1}, uint8_t{3}}) {
        SCOPED_TRACE(int(flags));
        // Flags 1 sets bit 20 of the second word, which is effect 84, and flags 3 sets bits 20 and
        // 21, effects 84 and 85.
        const uint64_t mask[2] = {0, uint64_t{flags} << 20};  // a key of its own, the same texts
        ShaderProgramEntryPtr entry = manager.GetProgram(24, nullptr, mask, &m_clipLayout, flags, -1);
        EXPECT_EQ(entry->flags, flags);
        EXPECT_EQ(PollUntilReady(*entry, nullptr), 6) << entry->program.GetLastError();
        EXPECT_TRUE(entry->IsBound());
        manager.SaveProgramList();  // empties the table, so the next flags make a new entry
    }
    ReleasePoolRenderContexts();
}

// A blocking poll waits for the pool's link only so long: with every pool thread held, it gives
// up with the program still requested, and once the pool is free the entry becomes ready.
TEST_F(ShaderManagerGL, ABlockingPollGivesUpWhileThePoolIsBusy) {
    test::CapabilityOverride async(&RenderDevice_OGL::m_useAsyncProgramCompile, true);
    ThreadPool* pool = GetHalThreadPool();
    ASSERT_NE(pool, nullptr);
    ASSERT_TRUE(EnsurePoolRenderContexts());
    std::promise<void> release;
    // One shared future is copied into every task, so a single set_value lets all threads go. If
    // an assertion leaves the test early, the destroyed promise makes the future ready as well,
    // and the threads are not held for ever.
    const std::shared_future<void> released = release.get_future().share();
    // Owned jointly with the tasks, so the counter is still there if a task runs after an early
    // return of the test.
    auto held = std::make_shared<std::atomic<size_t>>(0);
    for (size_t i = 0; i < pool->GetThreadCount(); ++i) {
        // Posts to each thread by its index. Tasks put into a common queue could not guarantee
        // that every thread is taken.
        pool->PostToThread(i, [released, held] {
            ++*held;
            released.wait();
        });
    }
    pool->WakeAll();
    // Waits up to 30 seconds for the tasks to start. The request below must not come earlier,
    // since a thread that is still free could link the program and spoil the test.
    for (int i = 0; i < 30000 && held->load() < pool->GetThreadCount(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(held->load(), pool->GetThreadCount());
    ShaderManager manager(200);
    ShaderProgramEntryPtr entry = manager.GetProgram(24, nullptr, kNone, &m_clipLayout, kShaderAsyncFlag, -1);
    ASSERT_EQ(entry->flags, kShaderAsyncFlag);
    {
        // Ends a poll that never gives up after 30 seconds. The block around it stops the watchdog
        // before the slower wait for the ready state begins.
        test::Watchdog watchdog(30, "a poll while the pool is busy");
        EXPECT_EQ(entry->PollReady(nullptr), 1);
    }
    EXPECT_FALSE(entry->IsBound());
    release.set_value();
    // The same entry becomes ready without a new request: giving up in the blocking poll does not
    // cancel the link.
    EXPECT_EQ(PollUntilReady(*entry, nullptr), 6) << entry->program.GetLastError();
    EXPECT_TRUE(entry->IsBound());
    ReleasePoolRenderContexts();
}

TEST_F(ShaderManagerGL, ProgramSixteenDrawsTheTextureExactly) {
    ShaderManager manager(200);
    ShaderProgramEntryPtr entry = manager.GetProgram(16, nullptr, kNone, &m_quadLayout, 0, -1);
    ASSERT_EQ(entry->PollReady(nullptr), 6) << entry->program.GetLastError();
    ExpectTexels(DrawTexturedQuad(entry->program, kTexels), kTexels, "program 16");
}

// One texel of the packed target. depth1 is expected in channels 0 and 1 and depth2 in channels 2
// and 3, and channels holds the four values between 0 and 1, before they are scaled to bytes.
struct DepthPackCase {
    int i, j;
    float depth1, depth2;
    float channels[4];
};

// Two draws: the first writes known depths into a 10 x 10 depth texture, the second lets program
// 24 read them and pack two into each texel of a 4 x 4 target. Texel (3, 4) of the source, for
// example, holds 43 / 100 + 0.003 = 0.433.
TEST_F(ShaderManagerGL, ProgramTwentyFourPacksTwoDepthsPerTexelTopRowFirst) {
    if (!GetRenderDevice()->m_hasFragmentDepth) GTEST_SKIP() << "no fragment depth output for the test draw";
    // The depth buffer: (x + 10 y) / 100 + 0.003 at texel (x, y), 1.0 at (1, 8).
    ShaderProgram_OGL fill("DepthFill");
    const std::string fillVertex = BuildGLSLHeader(GL_VERTEX_SHADER).str() +
                                   "attribute vec3 aVertexPosition;\nattribute vec2 aTextureUV;\n"
                                   "void main()\n{\n    gl_Position = vec4(aVertexPosition.xy, 0.0, 1.0);\n}\n";
    const std::string fillFragment =
        BuildGLSLHeader(GL_FRAGMENT_SHADER).str() +
        "void main()\n{\n    float x = floor(gl_FragCoord.x);\n    float y = floor(gl_FragCoord.y);\n"
        "    float d = (x + 10.0 * y) / 100.0 + 0.003;\n    if (x == 1.0 && y == 8.0) d = 1.0;\n"
        "    gl_FragDepth = d;\n    gl_FragColor = vec4(0.0);\n}\n";
    ASSERT_TRUE(fill.CreateFromSource(fillVertex, fillFragment, m_clipLayout, 0)) << fill.GetLastError();
    // Positions are already in clip space and cover the whole target, so both draws can use the
    // same vertices without a projection.
    const float v[4][5] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {-1, 1, 0, 0, 1}};
    RenderTargetHandle source = test::MakeTarget(10, 10, 7, 10);
    // The pixels returned here are ignored; only the depth texture of source counts.
    Draw(fill, m_clipLayout, v, sizeof v, source, [](RenderStateSet& s) {
        // GL writes no depth while the depth test is off, which is Draw's default. A state that
        // passes always lets each gl_FragDepth through, whatever the buffer held before.
        s.m_depthStencil = &GetDefaultRenderStates()->m_depthAlwaysDepthStencil;
    });

    ShaderManager manager(200);
    ShaderProgramEntryPtr entry = manager.GetProgram(24, nullptr, kNone, &m_clipLayout, 0, -1);
    ASSERT_EQ(entry->PollReady(nullptr), 6) << entry->program.GetLastError();
    ShaderProgram_OGL& program = entry->program;
    RenderTargetHandle packed = test::MakeTarget(4, 4, 7);
    const std::vector<test::Pixel> pixels = Draw(program, m_clipLayout, v, sizeof v, packed, [&](RenderStateSet& s) {
        AddTexture(s, 0, source->GetDepthTexture(), program.GetUniformLocation(UniformName("uDepthTexture")),
                   &GetDefaultRenderStates()->m_pointClampSampler);
        // One texel of the 10 x 10 source is 1 / 10 of its width and height.
        SetUniform2f(&program, program.GetUniformLocation(UniformName("uTexelSize")), 0.1f, 0.1f);
    });
    const DepthPackCase cases[] = {
#include "depth_pack_cases.inc"
    };
    ASSERT_EQ(pixels.size(), 16u);
    for (const DepthPackCase& c : cases) {
        const test::Pixel got = test::At(pixels, 4, c.i, c.j);
        SCOPED_TRACE("texel " + std::to_string(c.i) + ", " + std::to_string(c.j));
        for (int ch = 0; ch < 4; ++ch) {
            // One step of an 8-bit channel is allowed for the rounding in the target.
            EXPECT_NEAR(got[size_t(ch)], c.channels[ch] * 255.0f, 1.0f) << "channel " << ch;
        }
        // The first channel of a pair is the coarse part and the second a fraction of one coarse
        // step. Bytes 110 and 106 give 110 / 255 + 106 / 65025, about 0.4330.
        const float first = got[0] / 255.0f + got[1] / 255.0f / 255.0f;
        const float second = got[2] / 255.0f + got[3] / 255.0f / 255.0f;
        // The expected depth is capped just below 1, as the packed value is. At exactly 1 the
        // fraction would wrap to 0 and the far plane would read as the near one.
        EXPECT_NEAR(first, std::min(c.depth1, 0.999999f), 1.0f / 255.0f);
        EXPECT_NEAR(second, std::min(c.depth2, 0.999999f), 1.0f / 255.0f);
    }
    EXPECT_GT(test::At(pixels, 4, 0, 0)[0], 250) << "the far plane does not wrap to 0";
}

// Sets the device's GLSL version for the life of the object.
class GlslVersionOverride {
public:
    // The old version is read in the member initialisers, before the body changes it. The
    // destructor then puts it back even if the test leaves early through a skip or an assertion.
    GlslVersionOverride(int32_t major, int32_t minor)
        : m_major(GetRenderDevice()->m_glslMajorVersion), m_minor(GetRenderDevice()->m_glslMinorVersion) {
        GetRenderDevice()->m_glslMajorVersion = major;
        GetRenderDevice()->m_glslMinorVersion = minor;
    }
    ~GlslVersionOverride() {
        GetRenderDevice()->m_glslMajorVersion = m_major;
        GetRenderDevice()->m_glslMinorVersion = m_minor;
    }

private:
    int32_t m_major, m_minor;
};

TEST_F(ShaderManagerGL, AFailedBuildIsLoggedOnceWithTheDriversLogAndRetriedAtMostThreeTimes) {
    // Stage texts asking for GLSL 4.60, which this driver (4.50 at most) refuses.
    GlslVersionOverride version(4, 60);
    // Starts before the manager makes anything, because the failure during creation is the first
    // of the two that are counted.
    LogCapture log;
    ShaderManager manager(200);
    ShaderProgramEntryPtr entry = manager.GetProgram(16, nullptr, kNone, &m_quadLayout, 0, -1);
    if (entry->program.GetState() == ProgramState::Ready) GTEST_SKIP() << "the driver takes GLSL 4.60";
    // State 5 is what PollReady returns for this failed link. Polling twice must neither start
    // another build nor log again, which the counts at the end confirm.
    EXPECT_EQ(entry->program.GetState(), ProgramState::LinkFailed);
    EXPECT_FALSE(entry->IsBound());
    EXPECT_EQ(entry->PollReady(nullptr), 5);
    EXPECT_EQ(entry->PollReady(nullptr), 5);
    // Read after creation and polling, so the difference below covers the rebuild alone.
    const uint64_t compiles = GetShaderCompileCount();
    EXPECT_FALSE(manager.BuildProgram(entry.get(), nullptr, 0));
    // Three attempts stop at their vertex stage; the log then compiles both stages once more.
    EXPECT_EQ(GetShaderCompileCount() - compiles, 3u + 2u);
    EXPECT_FALSE(entry->IsBound());
    EXPECT_EQ(entry->program.GetState(), ProgramState::LinkFailed);
    // Taken once all builds are over, since taking the text ends the capture.
    const std::string text = log.Take();
    EXPECT_EQ(LogCapture::Count(text, "Shader program 16 failed to build"), 2) << "creation, then the rebuild";
    EXPECT_EQ(LogCapture::Count(text, "vertex stage: "), 2) << text;
    EXPECT_NE(text.find("4.60"), std::string::npos) << "the driver's compile log names the version: " << text;
}

// A call rebuilds the entry at the index and moves the index on; the list keeps its length until
// the last entry is done. With two entries the pair of index and length goes from (1, 2) after the
// first call to (0, 0) after the second.
TEST_F(ShaderManagerGL, RebuildNextRebuildsOneEntryPerCall) {
    ShaderManager manager(200);
    ShaderProgramEntryPtr quad = manager.GetProgram(16, nullptr, kNone, &m_quadLayout, 0, -1);
    ShaderProgramEntryPtr depth = manager.GetProgram(24, nullptr, kNone, &m_clipLayout, 0, -1);
    const uint32_t quadName = quad->program.GetProgramName();
    manager.QueueRebuild(quad);
    manager.QueueRebuild(depth);
    manager.RebuildNext();
    EXPECT_EQ(manager.RebuildIndex(), 1u);
    EXPECT_EQ(manager.RebuildListSize(), 2u);
    EXPECT_TRUE(quad->IsBound());
    EXPECT_EQ(quad->program.GetState(), ProgramState::Ready);
    manager.RebuildNext();
    EXPECT_EQ(manager.RebuildIndex(), 0u);
    EXPECT_EQ(manager.RebuildListSize(), 0u);
    EXPECT_EQ(depth->program.GetState(), ProgramState::Ready);
    manager.RebuildNext();  // nothing queued: nothing happens
    (void)quadName;
    // Drawing shows that the rebuilt program works with its uniforms and texture, which its state
    // alone would not tell.
    ExpectTexels(DrawTexturedQuad(quad->program, kTexels), kTexels, "rebuilt program 16");
}

TEST_F(ShaderManagerGL, AfterADeviceResetEveryEntryDrawsAgainWithoutANewRequest) {
    ShaderManager manager(200);
    ShaderProgramEntryPtr quad = manager.GetProgram(16, nullptr, kNone, &m_quadLayout, 0, -1);
    ShaderProgramEntryPtr shared = manager.GetProgram(16, nullptr, kNone, &m_quadLayoutWithDummy, 0, -1);
    ShaderProgramEntryPtr depth = manager.GetProgram(24, nullptr, kNone, &m_clipLayout, 0, -1);
    ASSERT_EQ(shared, quad);
    // Leaves a rebuild waiting across the reset, to see that the reset empties the list and still
    // makes the program ready.
    manager.QueueRebuild(depth);
    ExpectTexels(DrawTexturedQuad(quad->program, kTexels), kTexels, "before the reset");
    ResetDevice();
    EXPECT_EQ(manager.RebuildListSize(), 0u);
    // The count of created entries starts again at 0, while the three slots and their two entries
    // stay, so the pointers held by the test remain usable.
    EXPECT_EQ(manager.EntriesCreated(), 0);
    EXPECT_EQ(manager.SlotCount(), 3u);
    EXPECT_TRUE(quad->IsBound());
    EXPECT_EQ(quad->PollReady(nullptr), 6);
    EXPECT_EQ(depth->PollReady(nullptr), 6);
    ExpectTexels(DrawTexturedQuad(quad->program, kTexels), kTexels, "after the reset");
}

// The frame clock at `seconds` since its start.
void SetClockSeconds(double seconds) {
    // The first update after Reset gives the clock its start and the second the time to show, in
    // nanoseconds: 100 seconds make 101000000000, which is 100 seconds past the start.
    constexpr uint64_t kStart = 1000000000ull;
    FrameClock::Reset();
    FrameClock::UpdateAt(kStart);
    FrameClock::UpdateAt(kStart + static_cast<uint64_t>(seconds * 1e9));
}

std::string Hex(uint64_t value) {
    // Two characters of prefix, at most 16 digits and the end mark need 19 of the 24 bytes.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// python3's list for the records "program:word0:word1:layouthash:age".
std::string PythonList(const std::vector<std::string>& records) {
    // The list is worked out by a separate Python script, so an error in the manager's own writer
    // cannot hide in the expected value. The build texts are quoted to stay one argument each; the
    // records go unquoted and so must contain no spaces.
    std::string command = std::string("python3 '") + MRV_TEST_SOURCE_DIR + "/tests/program_list_bytes.py' '" +
                          ShaderManager::BuildDateText() + "' '" + ShaderManager::BuildTimeText() + "'";
    for (const std::string& r : records) command += " " + r;
    std::string out = testing::Run(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Tests the program list that a manager saves and a later one loads. The stored bytes are read and
// changed as hex text with the sqlite tool, from outside the manager, and the frame clock is set
// by hand so that the ages in the records are known.
class ShaderProgramListGL : public ShaderManagerGL {
protected:
    void SetUp() override {
        ShaderManagerGL::SetUp();
        // A record names its layout by hash only, so the layouts have to be registered for a
        // loading manager to find them.
        m_layouts = VertexLayoutRegistry::Instance(16);
        for (VertexLayout* l : {&m_quadLayout, &m_quadLayoutWithDummy, &m_clipLayout}) m_layouts->Add(l);
    }
    // The registry was given the addresses of the fixture's members, so they are taken out before
    // the fixture goes. The clock is reset so that no later test sees the time set here.
    void TearDown() override {
        for (VertexLayout* l : {&m_quadLayout, &m_quadLayoutWithDummy, &m_clipLayout}) m_layouts->Remove(l);
        FrameClock::Reset();
        ShaderManagerGL::TearDown();
    }
    static std::string Database() {
        return testing::PrivateHome::Root() + "/" + kSubFolder + "/" + ShaderManager::kStoreName + ".kcache";
    }
    // Returns the saved list as hex digits, or an empty text if there is no such row. The key is
    // cast to a blob because SQLite never treats a text and a blob as equal.
    static std::string StoredHex() {
        std::string out = testing::Sqlite(Database(), "SELECT hex(DATA) FROM cache WHERE KEY = CAST('PreloadList' AS BLOB);");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // A manager of this build that loaded the stored list (or failed to).
    std::unique_ptr<ShaderManager> LoadedManager() {
        // The store must be open before the list is asked for, and the answer arrives later, so
        // events are pumped until the request is settled. A refused list settles it too, which is
        // why callers check IsListLoaded themselves.
        auto manager = std::make_unique<ShaderManager>(200);
        manager->OpenProgramStore(kSubFolder);
        manager->LoadPreloadList();
        EXPECT_TRUE(testing::PumpUntil([&] { return !manager->IsListRequestPending(); }));
        return manager;
    }
    // Programs 16 and 24 drawn at second 100 and saved at second 105; the saved bytes.
    std::string SaveTwoDrawnPrograms() {
        // The programs are drawn at 100 and saved at 105, so both records must carry an age of 5.
        SetClockSeconds(100);
        {
            ShaderManager manager(200);
            manager.OpenProgramStore(kSubFolder);
            ShaderProgramEntryPtr quad = manager.GetProgram(16, nullptr, kNone, &m_quadLayout, 0, -1);
            ShaderProgramEntryPtr depth = manager.GetProgram(24, nullptr, kNone, &m_clipLayout, 0, -1);
            ExpectTexels(DrawTexturedQuad(quad->program, kTexels), kTexels, "program 16");
            RenderTargetHandle target = test::MakeTarget(4, 4, 7);
            const float v[4][5] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {-1, 1, 0, 0, 1}};
            // Binds no texture or uniform, because the pixels do not matter: the draw is there to
            // stamp the program's last use.
            Draw(depth->program, m_clipLayout, v, sizeof v, target, [](RenderStateSet&) {});
            EXPECT_EQ(quad->program.m_lastUsed.load(), 100.0f);
            EXPECT_EQ(depth->program.m_lastUsed.load(), 100.0f);
            SetClockSeconds(105);
            manager.SaveProgramList();
            EXPECT_EQ(manager.SlotCount(), 0u) << "saving empties the table";
        }  // the store's worker writes what was queued before it closes
        // Read only after the manager is gone. While it lives, the write may still be waiting in
        // the store's queue.
        return StoredHex();
    }

    static constexpr const char* kSubFolder = "shadertest";
    VertexLayoutRegistry* m_layouts = nullptr;
};

TEST_F(ShaderProgramListGL, TheSavedListHoldsTheDrawnProgramsAndASecondManagerPreloadsThem) {
    const std::string stored = SaveTwoDrawnPrograms();
    const std::string expected = PythonList({"16:0:0:" + Hex(m_quadLayout.m_hash) + ":5",
                                             "24:0:0:" + Hex(m_clipLayout.m_hash) + ":5"});
    // A header of 14 bytes and 23 for each record: 14 + 2 * 23 = 60 bytes, or 120 hex digits.
    ASSERT_EQ(expected.size(), 2 * (14 + 2 * 23u)) << expected;
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(stored.substr(0, 4), "3F03");

    // Pre-loading is to make its programs asynchronously; the flag checked below would be dropped
    // on a device that creates synchronously.
    test::CapabilityOverride async(&RenderDevice_OGL::m_useAsyncProgramCompile, true);
    // The ages are counted back from the loading time: 1000 - 5 = 995 is the last use each loaded
    // program must show.
    SetClockSeconds(1000);
    std::unique_ptr<ShaderManager> manager = LoadedManager();
    ASSERT_TRUE(manager->IsListLoaded());
    ASSERT_EQ(manager->StoredRecords().size(), 2u);
    EXPECT_EQ(manager->SlotCount(), 0u) << "nothing is made before the pre-loading steps";
    for (size_t made = 1; made <= 2; ++made) {
        manager->PreloadNext();
        EXPECT_EQ(manager->SlotCount(), made);
        EXPECT_EQ(manager->PreloadIndex(), static_cast<int32_t>(made));
    }
    manager->PreloadNext();
    EXPECT_EQ(manager->PreloadIndex(), 2) << "past the end nothing changes";
    for (const StoredProgramRecord& r : manager->StoredRecords()) {
        const VertexLayout& layout = r.program == 16 ? m_quadLayout : m_clipLayout;
        // Asks with flags 0 and gets flags back as asynchronous, which proves that the entry came
        // from the pre-loading and was not made by this request.
        ShaderProgramEntryPtr entry = manager->GetProgram(r.program, nullptr, r.effects, &layout, 0, -1);
        EXPECT_EQ(entry->flags, kShaderAsyncFlag) << int(r.program);
        EXPECT_EQ(entry->program.m_lastUsed.load(), 995.0f) << int(r.program);
        EXPECT_EQ(PollUntilReady(*entry, nullptr), 6) << entry->program.GetLastError();
    }
    EXPECT_EQ(manager->SlotCount(), 2u);
    // The manager and its programs go before the pool's contexts are released.
    manager.reset();
    ReleasePoolRenderContexts();
}

TEST_F(ShaderProgramListGL, AListThatDoesNotMatchThisBuildOrItsLengthPreloadsNothing) {
    const std::string original = SaveTwoDrawnPrograms();
    ASSERT_EQ(original.size(), 2 * (14 + 2 * 23u));
    struct Case {
        const char* what;
        std::string sql;
    };
    const std::string prefix = "UPDATE cache SET DATA = ";
    const std::string where = " WHERE KEY = CAST('PreloadList' AS BLOB);";
    // Positions are in hex digits, two a byte: the format takes digits 0 to 3, the build stamp 4
    // to 19, the record count 20 to 27, and the records begin at 28. Each case changes one of
    // these or the length. The last one claims 4294967295 records but has only six bytes after the
    // header.
    const Case cases[] = {
        {"format 2", prefix + "X'" + original.substr(0, 2) + "02" + original.substr(4) + "'" + where},
        {"another build", prefix + "X'3F03" + std::string(16, '1') + original.substr(20) + "'" + where},
        {"count 0", prefix + "X'" + original.substr(0, 20) + "00000000" + original.substr(28) + "'" + where},
        {"cut short", prefix + "substr(DATA, 1, length(DATA) - 1)" + where},
        {"count 0xFFFFFFFF in 20 bytes", prefix + "X'" + original.substr(0, 20) + "FFFFFFFF" + "000102030405'" + where},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the good list back first, so that each case differs from it by its own change
        // alone.
        testing::Sqlite(Database(), prefix + "X'" + original + "'" + where);
        testing::Sqlite(Database(), c.sql);
        // Makes sure that the statement took effect; an update that matched no row would otherwise
        // test the good list.
        ASSERT_NE(StoredHex(), original);
        std::unique_ptr<ShaderManager> manager = LoadedManager();
        EXPECT_FALSE(manager->IsListLoaded());
        EXPECT_TRUE(manager->StoredRecords().empty());
        // A pre-loading step with nothing loaded must make no program and must not move the index.
        manager->PreloadNext();
        EXPECT_EQ(manager->SlotCount(), 0u);
        EXPECT_EQ(manager->PreloadIndex(), 0);
    }
    // The untouched bytes load.
    testing::Sqlite(Database(), prefix + "X'" + original + "'" + where);
    // The same bytes load when they are unchanged, so the refusals above come from the changes and
    // not from the way the list is written back.
    EXPECT_TRUE(LoadedManager()->IsListLoaded());
}

TEST_F(ShaderProgramListGL, AgesAreSavedUpToTwelveHoursAndEverySlotOfASharedEntryIsARecord) {
    SetClockSeconds(50000);
    {
        ShaderManager manager(200);
        manager.OpenProgramStore(kSubFolder);
        ShaderProgramEntryPtr quad = manager.GetProgram(16, nullptr, kNone, &m_quadLayout, 0, -1);
        ASSERT_EQ(manager.GetProgram(16, nullptr, kNone, &m_quadLayoutWithDummy, 0, -1), quad);
        ShaderProgramEntryPtr depth = manager.GetProgram(24, nullptr, kNone, &m_clipLayout, 0, -1);
        const uint64_t msaa[2] = {0, 1ull << (80 - 64)};
        ShaderProgramEntryPtr ahead = manager.GetProgram(24, nullptr, msaa, &m_clipLayout, 0, -1);
        ASSERT_NE(ahead, depth);
        // The limit is 12 * 3600 = 43200 seconds. An age of exactly 43200 is still saved, and one
        // of 43200.5 is left out.
        quad->program.m_lastUsed = 50000.0f - 43200.0f;
        depth->program.m_lastUsed = 50000.0f - 43200.5f;
        // An age of 50000 - 50010 = -10 must be saved as 0.
        ahead->program.m_lastUsed = 50010.0f;  // stamped after now: the clock was restarted
        manager.SaveProgramList();
    }
    // Both slots of the shared entry name the layout its program was made with.
    const std::string record = "16:0:0:" + Hex(m_quadLayout.m_hash) + ":43200";
    // Three records for four slots: the shared entry gives two equal ones, the plain program 24 is
    // too old, and its MSAA form, with effect 80 as 0x10000 in the second word, has age 0.
    EXPECT_EQ(StoredHex(), PythonList({record, record, "24:0:0x10000:" + Hex(m_clipLayout.m_hash) + ":0"}));
}

TEST_F(ShaderProgramListGL, RecordsOfAnUnknownProgramOrLayoutAreSkippedInTurn) {
    // Changes some bits of a known hash; the next check confirms that no registered layout happens
    // to have the result.
    const uint32_t unregistered = m_quadLayout.m_hash ^ 0x5a5a5a5au;
    ASSERT_EQ(m_layouts->Find(unregistered), nullptr);
    // The first record names a program that is not registered, the second a layout that is not,
    // and only the third can be made.
    std::string hex = PythonList({"25:0:0:" + Hex(m_quadLayout.m_hash) + ":1", "16:0:0:" + Hex(unregistered) + ":1",
                                  "24:0:0:" + Hex(m_clipLayout.m_hash) + ":1"});
    {
        ShaderManager writer(200);
        writer.OpenProgramStore(kSubFolder);
        writer.SaveProgramList();  // opens the file; an empty table writes nothing
        // Waits for the store's worker, so that the table exists before the sqlite tool writes to
        // it.
        ASSERT_TRUE(testing::Drain(writer.Store()));
    }
    testing::Sqlite(Database(), "INSERT OR REPLACE INTO cache(KEY, DATA) VALUES(CAST('PreloadList' AS BLOB), X'" + hex + "');");
    std::unique_ptr<ShaderManager> manager = LoadedManager();
    ASSERT_TRUE(manager->IsListLoaded());
    ASSERT_EQ(manager->StoredRecords().size(), 3u);
    // Each call uses up one record even if it is skipped, so three calls bring the index to 3 with
    // a single slot made.
    for (int i = 0; i < 3; ++i) manager->PreloadNext();
    EXPECT_EQ(manager->PreloadIndex(), 3);
    EXPECT_EQ(manager->SlotCount(), 1u);
    ShaderProgramEntryPtr entry = manager->GetProgram(24, nullptr, kNone, &m_clipLayout, 0, -1);
    EXPECT_EQ(manager->SlotCount(), 1u) << "the pre-loaded program 24 is the one requested";
    EXPECT_EQ(entry->programNumber, 24u);
}

// The reload list has the same byte format as the preload list but a key of its own. Its first
// record matches a program that is already made, the second one that is not, so one is queued for
// a rebuild and the other is created.
TEST_F(ShaderProgramListGL, TheReloadListRebuildsTheMadeProgramsAndMakesTheMissingOnes) {
    {
        ShaderManager writer(200);
        writer.OpenProgramStore(kSubFolder);
        writer.SaveProgramList();  // opens the file
        ASSERT_TRUE(testing::Drain(writer.Store()));
    }
    const std::string hex = PythonList({"16:0:0:" + Hex(m_quadLayout.m_hash) + ":1",
                                        "24:0:0:" + Hex(m_clipLayout.m_hash) + ":1"});
    testing::Sqlite(Database(), "INSERT OR REPLACE INTO cache(KEY, DATA) VALUES(CAST('reloadList' AS BLOB), X'" + hex + "');");
    ShaderManager manager(200);
    manager.OpenProgramStore(kSubFolder);
    ShaderProgramEntryPtr made = manager.GetProgram(16, nullptr, kNone, &m_quadLayout, 0, -1);
    ASSERT_EQ(manager.SlotCount(), 1u);
    manager.LoadReloadList();
    // Unlike the preload list, this one is worked through as soon as it arrives; no further calls
    // are needed before the checks.
    ASSERT_TRUE(testing::PumpUntil([&] { return !manager.IsReloadRequestPending(); }));
    EXPECT_EQ(manager.RebuildListSize(), 1u) << "the made program 16 is queued for its rebuild";
    EXPECT_EQ(manager.SlotCount(), 2u) << "program 24 is made";
    EXPECT_FALSE(manager.IsListLoaded()) << "the preload list is not touched";
    // The slot count stays at 2, so this request finds the program that the reload list made.
    ShaderProgramEntryPtr again = manager.GetProgram(24, nullptr, kNone, &m_clipLayout, 0, -1);
    EXPECT_EQ(manager.SlotCount(), 2u);
    EXPECT_EQ(again->programNumber, 24u);
    manager.RebuildNext();
    EXPECT_EQ(manager.RebuildListSize(), 0u);
}

// Needs no device, so it stands outside the fixtures. The script prints the stamp in decimal with
// a line break, which is why one is added to the expected side.
TEST(ShaderProgramList, TheBuildStampIsMktimeOfTheBuildTexts) {
    const std::string python = testing::Run(std::string("python3 '") + MRV_TEST_SOURCE_DIR +
                                            "/tests/program_list_bytes.py' --stamp '" + ShaderManager::BuildDateText() +
                                            "' '" + ShaderManager::BuildTimeText() + "'");
    EXPECT_EQ(std::to_string(ShaderManager::BuildStamp()) + "\n", python);
}

}  // namespace
}  // namespace mrv
