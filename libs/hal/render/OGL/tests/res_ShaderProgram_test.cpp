// Shader programs on real GL: synchronous and pool links reach Ready and draw, a shared stage
// compiles once, stages whose texts collide in the 32-bit hash stay apart, a program made again
// from its binary compiles nothing, a rejected binary falls back to the texts, and the uniform
// and block look-ups answer.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ResTestSupport.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"

#ifndef PROGRAM_SUITE
// The default applies only when the build has not set the name already. TEST_F expands its first
// argument, so the fixture class and the cases below take whatever name is set here.
#define PROGRAM_SUITE ShaderProgram
#endif

namespace mrv {
namespace {

using test::ConstantFragmentText;
using test::PositionAttribute;
using test::PositionVertexText;

// Cases share the device through s_device, so a switch changed on it outlives the case that
// changed it. That is why the cases that turn asynchronous compiling on turn it off again at their
// end.
class PROGRAM_SUITE : public test::ResourceTest {
protected:
    // Draws the program over a 4 x 4 target and returns the centre pixel.
    std::array<uint8_t, 4> DrawAndRead(ShaderProgram_OGL& program) {
        RenderTargetHandle target = MakeColourTarget(4, 4);
        // Cleared to zero with alpha 0 as well: a draw that writes nothing reads back as 0, 0, 0,
        // 0 and cannot pass for one of the opaque colours the cases expect, not even for black.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        test::FullScreenTriangle triangle;
        triangle.Draw(*m_immediate, program.GetProgramName());
        // The pixel is read into a local while the target is still bound; only then is the target
        // unbound, before its handle leaves scope.
        const auto pixel = ReadPixel(2, 2);
        m_immediate->BindRenderTarget(nullptr);
        return pixel;
    }
    static std::string UniqueTag(const char* what) {
        // One counter serves all calls in the process, so no two tags are equal even for the same
        // word: "// sync 1", then "// sync 2". A tagged text therefore misses the stages compiled
        // by earlier cases, which the exact compile counts below depend on. The increment is not
        // atomic, so call this from the test thread only.
        static int counter = 0;
        return std::string("// ") + what + " " + std::to_string(++counter) + "\n";
    }
};

TEST_F(PROGRAM_SUITE, LinksAtOnceAndDraws) {
    ShaderProgram_OGL program("Sync");
    ASSERT_TRUE(program.CreateFromSource(PositionVertexText(UniqueTag("sync")), ConstantFragmentText(1, 0, 0),
                                         PositionAttribute(), 1, 0));
    EXPECT_EQ(program.GetState(), ProgramState::Ready);
    // One vertex and one fragment stage.
    EXPECT_EQ(program.m_attachedShaders, 2);
    EXPECT_EQ(DrawAndRead(program), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

TEST_F(PROGRAM_SUITE, LinksOnTheSharedPool) {
    s_device->m_useAsyncProgramCompile = true;  // what the probe grants a device with sync objects
    std::vector<std::unique_ptr<ShaderProgram_OGL>> programs;
    // Both texts of each program carry a fresh tag, so no program can borrow a stage from another
    // and each has its own compiling to do.
    for (int i = 0; i < 6; ++i) {
        programs.push_back(std::make_unique<ShaderProgram_OGL>("Async"));
        // With the asynchronous flag a true result does not yet mean a good link: the broken
        // program below also returns true here. The outcome is known only from the state after
        // waiting.
        ASSERT_TRUE(programs.back()->CreateFromSource(PositionVertexText(UniqueTag("async")),
                                                      ConstantFragmentText(0, 1, 0, UniqueTag("async")),
                                                      PositionAttribute(), 1, PROGRAM_FLAG_ASYNC_COMPILE));
        EXPECT_TRUE(programs.back()->GetFlags() & PROGRAM_FLAG_ASYNC_COMPILE);
    }
    for (auto& p : programs) {
        p->WaitUntilReady();
        EXPECT_EQ(p->GetState(), ProgramState::Ready);
    }
    // Drawn with the test's own context, which shows that a program linked on a pool thread is
    // usable here too.
    EXPECT_EQ(DrawAndRead(*programs[3]), (std::array<uint8_t, 4>{0, 255, 0, 255}));

    // A failing link on the pool ends in LinkFailed and the pool goes on with other jobs.
    ShaderProgram_OGL broken("Broken");
    // The call to an undeclared function makes the fragment text fail to compile.
    ASSERT_TRUE(broken.CreateFromSource(PositionVertexText(), "#version 330\nvoid main() { undefined(); }\n",
                                        PositionAttribute(), 1, PROGRAM_FLAG_ASYNC_COMPILE));
    ShaderProgram_OGL after("After");
    // Created while the broken program may still be queued or compiling, so its job has to survive
    // the other's failure.
    ASSERT_TRUE(after.CreateFromSource(PositionVertexText(UniqueTag("after")), ConstantFragmentText(0, 0, 1),
                                       PositionAttribute(), 1, PROGRAM_FLAG_ASYNC_COMPILE));
    broken.WaitUntilReady();
    after.WaitUntilReady();
    EXPECT_EQ(broken.GetState(), ProgramState::LinkFailed);
    EXPECT_EQ(after.GetState(), ProgramState::Ready);

    // Without the device's permission the flag is dropped and the link happens at once.
    s_device->m_useAsyncProgramCompile = false;
    ShaderProgram_OGL sync("NoAsync");
    EXPECT_TRUE(sync.CreateFromSource(PositionVertexText(UniqueTag("noasync")), ConstantFragmentText(1, 1, 1),
                                      PositionAttribute(), 1, PROGRAM_FLAG_ASYNC_COMPILE | PROGRAM_FLAG_PARALLEL_LINK));
    EXPECT_EQ(sync.GetFlags() & (PROGRAM_FLAG_ASYNC_COMPILE | PROGRAM_FLAG_PARALLEL_LINK), 0);
    // Checked without any wait, since the link has to be finished when CreateFromSource returns.
    EXPECT_EQ(sync.GetState(), ProgramState::Ready);
}

// A frame waits for a program only so long: with every pool thread busy the bounded wait gives
// up and the job stays queued; once the pool is free the program links as usual.
TEST_F(PROGRAM_SUITE, ABoundedWaitGivesUpWhileThePoolIsBusy) {
    s_device->m_useAsyncProgramCompile = true;
    ThreadPool* pool = GetHalThreadPool();
    ASSERT_NE(pool, nullptr);
    // The pool threads' contexts are made by jobs of their own: before the threads are held.
    ASSERT_TRUE(EnsurePoolRenderContexts());
    // The pool's threads are let go however the case ends.
    struct Release {
        std::promise<void> promise;
        bool done = false;
        void operator()() {
            // A promise can be set only once and a second set_value throws. The destructor runs
            // even after the explicit release() further down, so the flag turns that second call
            // into nothing.
            if (!done) promise.set_value();
            done = true;
        }
        ~Release() { (*this)(); }
    } release;
    // A shared future, because several threads wait for the same signal; each job holds its own
    // copy.
    const std::shared_future<void> released = release.promise.get_future().share();
    // Owned jointly by the jobs, so the counter stays valid for a job that starts after the case
    // has already returned on a failed assertion.
    auto busy = std::make_shared<std::atomic<size_t>>(0);
    // One blocking job is addressed to each thread by index, so that none is left over to pick up
    // the link.
    for (size_t i = 0; i < pool->GetThreadCount(); ++i) {
        pool->PostToThread(i, [released, busy] {
            ++*busy;
            released.wait();
        });
    }
    pool->WakeAll();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The program may be created only once every thread has reported in, otherwise a thread that
    // is still free could link it and the short wait would succeed. The deadline turns a stuck
    // pool into a failed assertion instead of a hang.
    while (busy->load() < pool->GetThreadCount() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(busy->load(), pool->GetThreadCount());
    ShaderProgram_OGL program("Stalled");
    ASSERT_TRUE(program.CreateFromSource(PositionVertexText(UniqueTag("stalled")),
                                         ConstantFragmentText(1, 0, 1, UniqueTag("stalled")), PositionAttribute(), 1,
                                         PROGRAM_FLAG_ASYNC_COMPILE));
    // The link cannot have run, as the threads are all held until release(), so the 20 ms run out
    // and the wait returns false.
    EXPECT_FALSE(program.WaitUntilReady(std::chrono::milliseconds(20)));
    EXPECT_NE(program.GetState(), ProgramState::Ready);
    release();
    // The same job is waited for again without creating the program anew: giving up the first time
    // must not have cancelled it. The minute is only an upper bound for slow drivers.
    EXPECT_TRUE(program.WaitUntilReady(std::chrono::milliseconds(60000)));
    EXPECT_EQ(program.GetState(), ProgramState::Ready);
    EXPECT_EQ(DrawAndRead(program), (std::array<uint8_t, 4>{255, 0, 255, 255}));
    s_device->m_useAsyncProgramCompile = false;
}

TEST_F(PROGRAM_SUITE, SharedStageCompilesOnce) {
    // The tag is made once and the string is used for both programs, so the vertex texts are
    // identical while the fragment texts differ.
    const std::string vs = PositionVertexText(UniqueTag("shared"));
    const uint64_t before = GetShaderCompileCount();
    ShaderProgram_OGL a("A"), b("B");
    ASSERT_TRUE(a.CreateFromSource(vs, ConstantFragmentText(1, 0, 0, UniqueTag("a")), PositionAttribute(), 1, 0));
    ASSERT_TRUE(b.CreateFromSource(vs, ConstantFragmentText(0, 0, 1, UniqueTag("b")), PositionAttribute(), 1, 0));
    // One vertex stage and two fragment stages; without sharing it would be 4.
    EXPECT_EQ(GetShaderCompileCount() - before, 3u);
    EXPECT_EQ(a.GetStage(ShaderStage::Vertex), b.GetStage(ShaderStage::Vertex));
    EXPECT_EQ(a.GetStage(ShaderStage::Vertex)->GetCompileCount(), 1u);
    EXPECT_EQ(DrawAndRead(b), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

TEST_F(PROGRAM_SUITE, FailedStageLeavesNoEntryAndCompilesAgain) {
    ShaderObjectCache* cache = GetShaderObjectCache(ShaderStage::Fragment);
    const size_t entries = cache->GetEntryCount();
    // Deliberately without a tag: both rounds must look up the very same text. If the failed stage
    // stayed in the cache, the second round would not compile it again and the count below would
    // be 3.
    const std::string bad = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + "void main() { nothing_here(); }\n";
    const uint64_t before = GetShaderCompileCount();
    for (int i = 0; i < 2; ++i) {
        ShaderProgram_OGL program("Bad");
        // Linked at once, so the failure shows in the return value as well as in the state.
        EXPECT_FALSE(program.CreateFromSource(PositionVertexText(UniqueTag("bad")), bad, PositionAttribute(), 1, 0));
        EXPECT_EQ(program.GetState(), ProgramState::LinkFailed);
        program.Release();
    }
    EXPECT_EQ(GetShaderCompileCount() - before, 4u);  // two vertex stages, the bad text twice
    EXPECT_EQ(cache->GetEntryCount(), entries);
}

// FNV-1 over bytes, continuing from a state: the test's own reference.
uint32_t Fnv1(uint32_t h, const std::string& s) {
    // Read as unsigned char, so that bytes from 0x80 up are not sign-extended into the upper bits
    // of the hash.
    for (unsigned char c : s) {
        // Multiply first, then xor; the product wraps modulo 2^32. As the state is all that
        // carries over, Fnv1(Fnv1(h, a), b) equals Fnv1(h, a + b), which lets the search below
        // hash each long text once and only the short suffix per try.
        h = (h * 16777619u) ^ c;
    }
    return h;
}

TEST_F(PROGRAM_SUITE, StagesWithCollidingHashesStayApart) {
    const std::string red = ConstantFragmentText(1, 0, 0, UniqueTag("collide"));
    const std::string green = ConstantFragmentText(0, 1, 0, UniqueTag("collide"));
    // Six base-64 characters of a scrambled counter: decimal counters alone collide too rarely.
    auto suffix = [](uint32_t n) {
        static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // The multiplier is odd, so different n give different x modulo 2^32.
        const uint32_t x = n * 0x9E3779B1u;
        std::string s = "// ";
        // The shifts run from 0 to 30 and cover all 32 bits; the last character holds just two of
        // them and is one of A to D. Different n thus give different suffixes: n = 0 gives "//
        // AAAAAA", n = 1 gives "// xm3NeC".
        for (int i = 0; i < 6; ++i) {
            s += alphabet[(x >> (6 * i)) & 63];
        }
        return s + "\n";
    };
    const uint32_t redState = Fnv1(0x811C9DC5u, red), greenState = Fnv1(0x811C9DC5u, green);
    std::unordered_map<uint32_t, uint32_t> seen;
    // Stores the hashes of 131072 red variants; where two of them coincide, emplace keeps the
    // first n.
    for (uint32_t n = 0; n < (1u << 17); ++n) {
        seen.emplace(Fnv1(redState, suffix(n)), n);
    }
    std::string a, b;
    // About one green variant in 2^32 / 2^17 = 32768 should hit a stored hash, so the 2^20 tries
    // allow for some 32 hits and the loop stops at the first.
    for (uint32_t m = 0; m < (1u << 20) && a.empty(); ++m) {
        auto it = seen.find(Fnv1(greenState, suffix(m)));
        if (it != seen.end()) {
            // The suffix goes last, since the states continue from the end of the texts, and it is
            // a comment line, so the shader still draws its colour.
            a = red + suffix(it->second);
            b = green + suffix(m);
        }
    }
    ASSERT_FALSE(a.empty()) << "no collision found";
    // Ties the reference to the real hash: were HashText32 changed, the pair found here would no
    // longer collide and the rest would prove nothing.
    ASSERT_EQ(HashText32(a), HashText32(b));
    ASSERT_NE(a, b);
    const std::string vs = PositionVertexText(UniqueTag("collide"));
    ShaderProgram_OGL pa("Red"), pb("Green");
    ASSERT_TRUE(pa.CreateFromSource(vs, a, PositionAttribute(), 1, 0));
    ASSERT_TRUE(pb.CreateFromSource(vs, b, PositionAttribute(), 1, 0));
    // Separate stage objects, and the colours below show that each was compiled from its own text.
    EXPECT_NE(pa.GetStage(ShaderStage::Fragment), pb.GetStage(ShaderStage::Fragment));
    EXPECT_EQ(DrawAndRead(pa), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(DrawAndRead(pb), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

// Texts padded so that the driver's binary is the smaller and is kept.
std::string Padded(const std::string& text) { return text + "//" + std::string(60000, 'p') + "\n"; }

TEST_F(PROGRAM_SUITE, RecreatedFromBinaryCompilesNothing) {
    if (!s_device->m_hasProgramBinary) {
        GTEST_SKIP() << "the driver has no program binaries";
    }
    ShaderProgram_OGL program("Binary");
    ASSERT_TRUE(program.CreateFromSource(Padded(PositionVertexText(UniqueTag("bin"))),
                                         Padded(ConstantFragmentText(1, 1, 0, UniqueTag("bin"))), PositionAttribute(),
                                         1, 0));
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    // A driver may have the entry points and still list no format, or no binary may have been
    // kept; both skip the case rather than fail it.
    if (formats == 0 || program.GetBinaryFormat() == 0) {
        GTEST_SKIP() << "the driver offers no program binary format";
    }
    ASSERT_FALSE(program.GetBinary().empty());
    // Release gives up the GL program but keeps what Recreate needs, the binary included.
    program.Release();
    EXPECT_EQ(program.GetState(), ProgramState::Idle);
    const uint64_t before = GetShaderCompileCount();
    ASSERT_TRUE(program.Recreate());
    EXPECT_EQ(GetShaderCompileCount(), before);
    EXPECT_EQ(program.GetState(), ProgramState::Ready);
    ASSERT_NE(program.GetStage(ShaderStage::Vertex), nullptr);
    // The stage object exists though its text was not compiled, which is what the unchanged count
    // above requires.
    EXPECT_TRUE(program.GetStage(ShaderStage::Vertex)->IsPlaceholder());
    EXPECT_EQ(DrawAndRead(program), (std::array<uint8_t, 4>{255, 255, 0, 255}));
}

TEST_F(PROGRAM_SUITE, RejectedBinaryFallsBackToTexts) {
    if (!s_device->m_hasProgramBinary) {
        GTEST_SKIP() << "the driver has no program binaries";
    }
    ShaderProgram_OGL program("Rejected");
    ASSERT_TRUE(program.CreateFromSource(Padded(PositionVertexText(UniqueTag("rej"))),
                                         Padded(ConstantFragmentText(0, 1, 1, UniqueTag("rej"))), PositionAttribute(),
                                         1, 0));
    if (program.GetBinaryFormat() == 0) {
        GTEST_SKIP() << "the driver offers no program binary format";
    }
    program.Release();
    // What a driver that changed under a device reset sees: bytes it does not take.
    for (uint8_t& byte : program.GetBinaryForTest()) {
        byte = static_cast<uint8_t>(byte ^ 0x5A);
    }
    const uint64_t before = GetShaderCompileCount();
    EXPECT_TRUE(program.Recreate());
    EXPECT_EQ(program.GetState(), ProgramState::Ready);
    // Compiling must have happened again, in contrast to the case above where the count stays put.
    EXPECT_GT(GetShaderCompileCount(), before);
    EXPECT_EQ(DrawAndRead(program), (std::array<uint8_t, 4>{0, 255, 255, 255}));
}

TEST_F(PROGRAM_SUITE, UniformAndBlockLookUps) {
    // All three inputs feed the output colour, because a linker may drop unused uniforms and their
    // look-ups would then answer -1.
    const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() +
                           "uniform vec4 uColour;\nuniform sampler2D sSourceTex;\n"
                           "UNIFORM_BUFFER_BEGIN(ColourBlock)\nvec4 uBlockColour;\nUNIFORM_BUFFER_END\n"
                           "void main()\n{\n    gl_FragColor = uColour + uBlockColour + texture2D(sSourceTex, "
                           "vec2(0.5));\n}\n";
    ShaderProgram_OGL program("LookUps");
    ASSERT_TRUE(program.CreateFromSource(PositionVertexText(UniqueTag("look")), fs, PositionAttribute(), 1,
                                         PROGRAM_FLAG_THREAD_SAFE));
    const UniformName colour("uColour"), sampler("sSourceTex"), block("ColourBlock"), missing("uMissing");
    // Fixed values pin the name hash, so a change to the hash function shows up here.
    EXPECT_EQ(sampler.hash, 0x6FD1C046u);
    EXPECT_EQ(UniformName("uTargetAvgLumTex").hash, 0xDD7D229Eu);
    EXPECT_EQ(UniformName("uSampleOffsets4x4").hash, 0x4A4C7984u);
    const int32_t location = program.GetUniformLocation(colour);
    EXPECT_EQ(location, glGetUniformLocation(program.GetProgramName(), "uColour"));
    EXPECT_GE(location, 0);
    EXPECT_EQ(program.GetUniformLocation(missing), -1);
    // Taken after the first miss: the repeated miss must not add another entry.
    const size_t mapped = program.GetLocationMapSize();
    EXPECT_EQ(program.GetUniformLocation(missing), -1);
    EXPECT_EQ(program.GetLocationMapSize(), mapped);  // answered from the map
    if (s_device->m_hasUniformBuffers) {
        EXPECT_NE(program.GetUniformBlockIndex(block), GL_INVALID_INDEX);
        program.BindUniformBlock(5, block);
        // Starts at -1, so a query that writes nothing cannot look like the expected 5. A block's
        // binding is 0 after linking, so 5 can only come from the call above.
        GLint binding = -1;
        glGetActiveUniformBlockiv(program.GetProgramName(), program.GetUniformBlockIndex(block),
                                  GL_UNIFORM_BLOCK_BINDING, &binding);
        EXPECT_EQ(binding, 5);
    }
    EXPECT_EQ(program.GetUniformBlockIndex(UniformName("NoSuchBlock")), GL_INVALID_INDEX);
    program.BindUniformBlock(2, UniformName("NoSuchBlock"));  // does nothing (no GL error)

    // glUniform1i writes to the program in use, so it has to be current first. It is unbound again
    // before GetUniformInt, which must find the value without the program being current.
    glUseProgram(program.GetProgramName());
    glUniform1i(program.GetUniformLocation(sampler), 3);
    glUseProgram(0);
    EXPECT_EQ(program.GetUniformInt(sampler), 3);
    const size_t values = program.GetUniformValueMapSize();
    EXPECT_EQ(program.GetUniformInt(missing), -1);
    // Asking for an unknown name leaves no entry in the value map.
    EXPECT_EQ(program.GetUniformValueMapSize(), values);

    program.Release();
    EXPECT_EQ(program.GetLocationMapSize(), 0u);
    // The GL program is gone, so the 3 comes from the kept value; Release empties the location map
    // but not the values.
    EXPECT_EQ(program.GetUniformInt(sampler), 3);
}

TEST_F(PROGRAM_SUITE, ReleaseOfIdleProgramDoesNothing) {
    ShaderProgram_OGL program("Idle");
    // Nothing was created, so this must neither fail nor move the state away from Idle.
    program.Release();
    EXPECT_EQ(program.GetState(), ProgramState::Idle);
    EXPECT_EQ(program.GetProgramName(), 0u);
}

}  // namespace
}  // namespace mrv
