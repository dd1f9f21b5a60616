// Programs linked on the shared pool while "Main" records for a deferring context: a look-up
// on the recording thread leaves the link's fence to the render thread, which waits for it and
// releases it at a frame's end; a link that fails on a pool thread records nothing into the
// frame "Main" is recording; and both happen alongside frames being recorded and replayed
// (the thread-sanitizer run sees the threads share nothing unguarded).
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DeferredDrawFixture.h"
#include "hal/render/OGL/resources/GlslPrologue.h"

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

}  // namespace
}  // namespace mrv
