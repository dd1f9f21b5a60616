// Programs linked on the shared pool while "Main" records for a deferring context: a look-up
// on the recording thread leaves the link's fence to the render thread, which waits for it and
// releases it at a frame's end; a link that fails on a pool thread records nothing into the
// frame "Main" is recording; and both happen alongside frames being recorded and replayed
// (the thread-sanitizer run sees the threads share nothing unguarded). A replay that meets a
// program still compiling waits with the destroyed-resource table let go, and a program
// released and rebuilt on "Main" while the frame before is replayed keeps drawing its texture.
#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeferredDrawFixture.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {
namespace {

constexpr std::chrono::milliseconds kLinkWait{30000};

// Stage texts that compile but do not link.
struct FailingLink {
    const char* name;
    const char* vertex;
    const char* fragment;
};
const FailingLink kFailingLinks[] = {
    {"an in/out pair whose types differ",
     "attribute vec3 aPos;\nout vec3 vShade;\nvoid main() {\n    vShade = vec3(1.0);\n"
     "    gl_Position = vec4(aPos, 1.0);\n}\n",
     "in vec4 vShade;\nvoid main() {\n    gl_FragColor = vShade;\n}\n"},
    {"a uniform whose type differs between the stages",
     "attribute vec3 aPos;\nuniform vec2 uShift;\nvoid main() {\n    gl_Position = vec4(aPos.xy + uShift, aPos.z, 1.0);\n}\n",
     "uniform vec4 uShift;\nvoid main() {\n    gl_FragColor = uShift;\n}\n"},
    {"a function declared and never defined",
     "attribute vec3 aPos;\nvec4 Place(vec3 p);\nvoid main() {\n    gl_Position = Place(aPos);\n}\n",
     "void main() {\n    gl_FragColor = vec4(1.0);\n}\n"},
};

class AsyncProgramTest : public test::DeferredDrawTest {
protected:
    void SetUp() override {
        DeferredDrawTest::SetUp();
        if (HasFatalFailure()) return;
        // What the probe grants a device with sync objects.
        ASSERT_TRUE(m_device->m_useAsyncProgramCompile);
    }

    // Programs that link, each with texts of its own so that each compiles its own stages.
    std::vector<std::unique_ptr<ShaderProgram_OGL>> MakeLinking(int count) {
        std::vector<std::unique_ptr<ShaderProgram_OGL>> programs;
        for (int i = 0; i < count; ++i) {
            const std::string tag = "// program " + std::to_string(++s_tag) + "\n";
            const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() + tag +
                                   "attribute vec3 aPos;\nuniform vec2 uOffset;\nvoid main() {\n"
                                   "    gl_Position = vec4(aPos.xy + uOffset, aPos.z, 1.0);\n}\n";
            const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + tag +
                                   "void main() {\n    gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n}\n";
            programs.push_back(std::make_unique<ShaderProgram_OGL>("Linking"));
            EXPECT_TRUE(
                programs.back()->CreateFromSource(vs, fs, StandardAttributes::PosColour, 1, PROGRAM_FLAG_ASYNC_COMPILE));
            EXPECT_TRUE(programs.back()->GetFlags() & PROGRAM_FLAG_ASYNC_COMPILE);
        }
        return programs;
    }
    std::unique_ptr<ShaderProgram_OGL> MakeFailing(const FailingLink& link) {
        const std::string tag = "// program " + std::to_string(++s_tag) + "\n";
        auto program = std::make_unique<ShaderProgram_OGL>("Failing");
        EXPECT_TRUE(program->CreateFromSource(BuildGLSLHeader(GL_VERTEX_SHADER).str() + tag + link.vertex,
                                              BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + tag + link.fragment,
                                              StandardAttributes::PosColour, 1, PROGRAM_FLAG_ASYNC_COMPILE));
        return program;
    }

    // Read on the render thread, which alone touches the fences once the links are done.
    size_t FencesHeld(const std::vector<std::unique_ptr<ShaderProgram_OGL>>& programs) {
        size_t held = 0;
        EXPECT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                         for (const auto& p : programs) held += p->HasCreationFence() ? 1 : 0;
                     }).value);
        return held;
    }
    GLenum RenderThreadError() {
        GLenum error = GL_NO_ERROR;
        EXPECT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { error = glGetError(); }).value);
        return error;
    }
    // A frame's end as the frame loop has it: the frame listeners after EndFrame, then frames
    // until their commands have been replayed.
    void EndFrameAndSettle() {
        m_device->NotifyEndFrame();
        test::RecordFrame(*c, [] {});
    }

    static inline int s_tag = 0;
};

TEST_F(AsyncProgramTest, ALookUpOnTheRecordingThreadLeavesTheLinkFenceToTheRenderThread) {
    auto programs = MakeLinking(4);
    for (auto& p : programs) {
        ASSERT_TRUE(p->WaitUntilReady(kLinkWait));
        ASSERT_TRUE(p->IsReady());
        EXPECT_GE(p->GetUniformLocation(UniformName("uOffset")), 0);
    }
    EXPECT_EQ(FencesHeld(programs), programs.size()) << "a fence was waited for outside the render thread";
    EndFrameAndSettle();
    EXPECT_EQ(FencesHeld(programs), 0u) << "the render thread did not wait for every link";
    EXPECT_EQ(RenderThreadError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(AsyncProgramTest, ALinkFailingOnThePoolRecordsNothingIntoTheFrameBeingRecorded) {
    ASSERT_TRUE(c->BeginFrame());
    const size_t commands = c->GetRecordingBuffer()->m_commands.Size();
    for (const FailingLink& link : kFailingLinks) {
        SCOPED_TRACE(link.name);
        auto program = MakeFailing(link);
        ASSERT_TRUE(program->WaitUntilReady(kLinkWait));
        EXPECT_EQ(program->GetState(), ProgramState::LinkFailed);
        EXPECT_NE(program->GetLastError().find("-----VS-----"), std::string::npos);
        // Made again from its texts, it fails the same way.
        ASSERT_TRUE(program->CreateFromSourceString());
        ASSERT_TRUE(program->WaitUntilReady(kLinkWait));
        EXPECT_EQ(program->GetState(), ProgramState::LinkFailed);
        EXPECT_EQ(c->GetRecordingBuffer()->m_commands.Size(), commands) << "a pool thread recorded into the frame";
    }
    c->EndFrame();
    test::RecordFrame(*c, [] {});
    EXPECT_EQ(RenderThreadError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(AsyncProgramTest, ProgramsLinkOnThePoolWhileMainRecordsFramesAndLooksThemUp) {
    constexpr int kRounds = 4;
    std::vector<std::unique_ptr<ShaderProgram_OGL>> linking, failing;
    std::vector<bool> lookedUp;
    const auto lookUpReady = [&] {
        for (size_t i = 0; i < linking.size(); ++i) {
            if (!lookedUp[i] && linking[i]->IsReady()) {
                EXPECT_GE(linking[i]->GetUniformLocation(UniformName("uOffset")), 0);
                lookedUp[i] = true;
            }
        }
    };
    // Frames recorded and replayed while the pool links, each ended as the frame loop ends it;
    // the programs are asked for over the first frames.
    for (int frame = 0; frame < 200; ++frame) {
        ASSERT_TRUE(c->BeginFrame());
        if (frame < kRounds) {
            for (auto& p : MakeLinking(2)) {
                linking.push_back(std::move(p));
                lookedUp.push_back(false);
            }
            for (const FailingLink& link : kFailingLinks) {
                failing.push_back(MakeFailing(link));
            }
        }
        lookUpReady();
        c->Run([](DeferredRenderContext_OGL&) {});
        c->EndFrame();
        m_device->NotifyEndFrame();
    }
    for (auto& p : linking) {
        ASSERT_TRUE(p->WaitUntilReady(kLinkWait));
    }
    for (auto& p : failing) {
        ASSERT_TRUE(p->WaitUntilReady(kLinkWait));
        EXPECT_EQ(p->GetState(), ProgramState::LinkFailed);
    }
    ASSERT_TRUE(c->BeginFrame());
    lookUpReady();
    c->EndFrame();
    EndFrameAndSettle();
    EXPECT_EQ(std::count(lookedUp.begin(), lookedUp.end(), true), static_cast<long>(linking.size()));
    EXPECT_EQ(FencesHeld(linking), 0u);
    EXPECT_EQ(RenderThreadError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Every thread of the shared pool held until Open, so a compile job posted meanwhile waits.
class PoolGate {
public:
    explicit PoolGate(ThreadPool& pool) : m_threads(pool.GetThreadCount()) {
        for (size_t i = 0; i < m_threads; ++i) {
            pool.Post([this] {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_held;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_open; });
                --m_held;
                m_changed.notify_all();
            }, "PoolGate");
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, kLinkWait, [this] { return m_held == m_threads; });
    }
    ~PoolGate() {
        Open();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_held == 0; });
    }
    bool AllHeld() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held == m_threads;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_threads, m_held = 0;
    bool m_open = false;
};

template <typename F>
bool WaitFor(F&& done) {
    const auto until = std::chrono::steady_clock::now() + kLinkWait;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What happens while the replay meets the program with its compile job held back.
struct PendingCase {
    const char* name;
    bool linkFails;
    bool drawn;  // the quad reaches the target
};

class PendingCompileTest : public AsyncProgramTest, public ::testing::WithParamInterface<PendingCase> {};

// The replay holds the destroyed-resource table from a command of its own up to the draw, as
// liveness tests do, and meets a program whose compile job cannot start yet. "Main" marks and
// unmarks objects (a buffer made and destroyed) meanwhile, and a link failing on the pool marks
// its program: neither waits for the compile, and the frame ends with the quad drawn when the
// program linked and skipped when it did not.
TEST_P(PendingCompileTest, TheReplayWaitsForACompileWithTheTableLetGo) {
    ASSERT_TRUE(EnsurePoolRenderContexts());
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    test::ColourQuad quad(-1, -1, 1, 1, 1, 0, 0);
    auto gate = std::make_unique<PoolGate>(*GetHalThreadPool());
    ASSERT_TRUE(gate->AllHeld());
    std::unique_ptr<ShaderProgram_OGL> program =
        GetParam().linkFails ? MakeFailing(kFailingLinks[0]) : std::move(MakeLinking(1).front());
    ASSERT_EQ(program->GetState(), ProgramState::Requested);
    const uint64_t replayed = c->GetReplayedFrames();
    std::atomic<bool> holding{false};
    ASSERT_TRUE(c->BeginFrame());
    test::SubmitClear(*c, target.get(), ClearColour{0, 0, 1, 1});
    c->Run([&holding](DeferredRenderContext_OGL& ctx) {
        ctx.LockDestroyedTable();
        holding = true;
    });
    RenderItem item;
    quad.Fill(item, program.get(), target.get());
    c->DrawIndexed(item, GL_TRIANGLES, 6, 0);
    c->EndFrame();
    ASSERT_TRUE(WaitFor([&] { return holding.load(); })) << "the frame was not replayed";
    // Marks from another thread while the compile is still held back.
    std::atomic<bool> marked{false};
    std::thread other([&] {
        // Its construction unmarks its address and its destruction marks it.
        auto buffer = std::make_unique<VertexBuffer_OGL>();
        buffer.reset();
        marked = true;
    });
    const bool markedInTime = WaitFor([&] { return marked.load(); });
    gate->Open();
    if (!WaitFor([&] { return marked.load() && c->GetReplayedFrames() > replayed; })) {
        // Hung threads cannot be joined.
        ADD_FAILURE() << "the replay never ended: it waits under the table for a job that needs it";
        std::_Exit(1);
    }
    other.join();
    EXPECT_TRUE(markedInTime) << "marking an object waited for the compile";
    gate.reset();
    EXPECT_EQ(program->GetState(), GetParam().linkFails ? ProgramState::LinkFailed : ProgramState::Ready);
    const test::Pixel expected = GetParam().drawn ? test::Pixel{0, 255, 0, 255} : test::Pixel{0, 0, 255, 255};
    EXPECT_EQ(test::At(test::ReadTarget(*c, target.get(), kSize, kSize), kSize, 32, 32), expected);
    EXPECT_EQ(RenderThreadError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Compiles, PendingCompileTest,
                         ::testing::Values(PendingCase{"Linking", false, true},
                                           PendingCase{"LinkFailing", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The shader rebuild path: "Main" releases a program and creates it again from the same texts
// every third frame, between frames the render thread replays with it. The program samples a
// texture through a sampler uniform on unit 2 (unit 0 holds the default texture), so each new
// link needs its sampler unit sent again; the vertex arrays are unnamed on the render thread
// while "Main" submits geometry that looks them up.
TEST_F(AsyncProgramTest, AProgramRebuiltBetweenFramesKeepsSamplingItsTexture) {
    const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() +
                           "attribute vec3 aPos;\nattribute vec2 aTexCoord;\nout vec2 vTexCoord;\nvoid main() {\n"
                           "    gl_Position = vec4(aPos, 1.0);\n    vTexCoord = aTexCoord;\n}\n";
    const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() +
                           "uniform sampler2D sImage;\nin vec2 vTexCoord;\nvoid main() {\n"
                           "    gl_FragColor = texture2D(sImage, vTexCoord);\n}\n";
    ShaderProgram_OGL program("Rebuilt");
    ASSERT_TRUE(program.CreateFromSource(vs, fs, StandardAttributes::PosUV, 2, PROGRAM_FLAG_ASYNC_COMPILE));
    // One texel, bytes R 0x33, G 0x66, B 0xCC, A 0xFF.
    const uint8_t texel[4] = {0x33, 0x66, 0xCC, 0xFF};
    Texture2D_OGL texture("Texel");
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     TextureDesc desc;
                     desc.width = desc.height = 1;
                     desc.format = 7;
                     EXPECT_TRUE(texture.CreateGL(desc, texel));
                 }).value);
    VertexLayout layout;
    ASSERT_TRUE(layout.CopyFrom(StandardAttributes::PosUV, 2));
    const float v[4][5] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {-1, 1, 0, 0, 1}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    VertexBuffer_OGL vertices;
    IndexBuffer_OGL index;
    ASSERT_TRUE(vertices.Create(sizeof(v), 0, v));
    ASSERT_TRUE(index.Create(sizeof(indices), 0, indices, GL_UNSIGNED_SHORT));
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    const SamplerState& point = GetDefaultRenderStates()->m_pointClampSampler;
    constexpr int kFrames = 200;
    int rebuilt = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        ASSERT_TRUE(c->BeginFrame());
        test::SubmitClear(*c, target.get(), ClearColour{0, 0, 0, 1});
        RenderItem item;
        item.GetGeometry()->SetVertexBuffer(&layout, &vertices);
        item.GetGeometry()->SetIndexBuffer(&index);
        item.GetStateSet()->m_program = &program;
        item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        item.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
        const int32_t location = program.GetUniformLocation(UniformName("sImage"));
        ASSERT_GE(location, 0);
        item.GetStateSet()->m_textures.PushBack(TextureBinding{&texture, &point, 1, location, 0});
        SetRenderTarget(*item.GetTargetSetup(), target.get());
        c->DrawIndexed(item, GL_TRIANGLES, 6, 0);
        // Submitted again, the geometry asks whether the vertex array it holds still has a name.
        c->DrawIndexed(item, GL_TRIANGLES, 6, 0);
        if (frame % 3 == 2 && frame + 1 < kFrames) {
            // What the shader manager's rebuild does.
            program.Release();
            ASSERT_TRUE(program.CreateFromSource(vs, fs, StandardAttributes::PosUV, 2, PROGRAM_FLAG_ASYNC_COMPILE));
            VertexArrayCache_OGL::Get()->Clear();
            ++rebuilt;
        }
        c->EndFrame();
        m_device->NotifyEndFrame();
    }
    test::RecordFrame(*c, [] {});
    EXPECT_EQ(rebuilt, kFrames / 3);
    EXPECT_EQ(test::At(test::ReadTarget(*c, target.get(), kSize, kSize), kSize, 32, 32),
              (test::Pixel{0x33, 0x66, 0xCC, 0xFF}));
    EXPECT_EQ(RenderThreadError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { texture.Release(); }).value);
    program.Release();
    test::RecordFrame(*c, [] {});
}

}  // namespace
}  // namespace mrv
