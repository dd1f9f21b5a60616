// The shader program cache over real Mesa programs: keys, sharing by sources, hash collisions,
// failed creations, release by key, re-creation across a device reset, and uniforms by name.
#include <GL/glew.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "CacheTestSupport.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"
#include "hal/render/OGL/resources/UniformCache.h"

namespace mrv {
namespace {

using test::CacheTest;

// Pins the keys as fixed numbers, so a change of hash or combine order shows up here. The empty
// text's part already needs 33 bits, so parts are 64-bit values and must not be cut to 32. A
// missing text adds nothing: ("abc", nullptr) gives the same key as the part of "abc", and two
// nulls give 0.
TEST(ProgramKeyTest, FollowsFnv1AndTheCombineRule) {
    struct Case {
        uint64_t got;
        uint64_t want;
    };
    // With p = 0xE1D3A904, the part of "abc", the two-text key 0x396EE17D41 equals p ^ (p + (p <<
    // 6) + (p >> 2)). The same rule started from 0 returns the part unchanged, as the (0, 5) row
    // shows.
    const Case cases[] = {
        {ProgramKeyPart("abc"), 0xE1D3A904ull},
        {ProgramKey("abc", "abc"), 0x396EE17D41ull},
        {ProgramKeyPart(""), 0x11F54177Eull},
        {ProgramKey("abc", nullptr), 0xE1D3A904ull},
        {ProgramKey(nullptr, nullptr), 0},
        {ComputeProgramKey("abc"), 0xE1D3A904ull},
        {CombineProgramKey(0, 5), 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
    // An empty fragment text is a text: its key differs from the vertex text alone.
    EXPECT_NE(ProgramKey("abc", ""), ProgramKey("abc", nullptr));
}

// StartDevice(false) leaves the main context current on the test thread, so these tests call GL
// and read pixels directly instead of recording a frame.
class ProgramCacheTest : public CacheTest {
protected:
    void SetUp() override {
        StartDevice(false);
        m_cache = std::make_unique<ShaderProgramCache_OGL>(16);
        ASSERT_EQ(ShaderProgramCache_OGL::Get(), m_cache.get());
        m_target = MakeSharedRenderTarget();
        TextureDesc colour = test::ColourDesc(8, 8);
        ASSERT_TRUE(m_target->Create("Programs", GL_TEXTURE_2D, &colour, 1, nullptr, 0).value);
    }
    // The target and the cache go before the base class takes the device down, while there is
    // still a context to delete their GL objects on.
    void TearDown() override {
        m_target.reset();
        m_cache.reset();
        CacheTest::TearDown();
    }
    // The vertex text is the same for all callers, so two keys made through this helper differ
    // only through the fragment text.
    ShaderProgramHandle Get(const std::string& fragment) {
        return m_cache->GetOrCreate(test::CoverVertexText().c_str(), fragment.c_str(), nullptr, 0, 0);
    }
    // The viewport matches the 8 x 8 target, so pixel (4, 4) lies inside the covered area. The
    // immediate context is fetched anew on each call, which keeps the helper usable after a device
    // reset.
    std::array<uint8_t, 4> DrawAndRead(ShaderProgram_OGL& program) {
        ImmediateRenderContext_OGL_CGL& immediate = m_main->Immediate();
        immediate.BindRenderTarget(m_target.get());
        glViewport(0, 0, 8, 8);
        test::DrawCover(immediate, program.GetProgramName());
        return test::ReadPixel(4, 4);
    }

    std::unique_ptr<ShaderProgramCache_OGL> m_cache;
    RenderTargetHandle m_target;
};

TEST_F(ProgramCacheTest, SameSourcesShareOneProgramAndOneByteMakesAnother) {
    const std::string red = test::FragmentText("", "vec4(1.0, 0.0, 0.0, 1.0)");
    ShaderProgramHandle a = Get(red);
    ShaderProgramHandle b = Get(red);
    std::string other = red;
    other.back() = ' ';  // one byte of the fragment text
    ShaderProgramHandle c = Get(other);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_TRUE(a->IsReady());
    EXPECT_TRUE(c->IsReady());
    EXPECT_EQ(m_cache->GetEntryCount(), 2u);
    const auto pixel = DrawAndRead(*a);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
}

// FNV-1 over the bytes, continuing from a state (the whole text's hash when started fresh).
uint32_t Fnv1(uint32_t h, const std::string& s) {
    // The bytes must be unsigned: a negative char would be sign-extended and flip the upper 24
    // bits of the state too.
    for (unsigned char ch : s) {
        h = h * 16777619u;
        h ^= ch;
    }
    return h;
}

// Eight pseudo-random letters and a newline: short or counting suffixes of FNV-1 hardly ever
// collide, these do as often as random values.
std::string Suffix(uint64_t i) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint64_t x = (i * 2654435761u) & 0xFFFFFFFFFFFFull;
    std::string out;
    for (int k = 0; k < 8; ++k) {
        out.push_back(kAlphabet[x % 62]);
        x /= 62;
        // Remixes what is left after the division, wrapping modulo 2^64, so later letters do not
        // run out into a row of 'a'.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    }
    return out + "\n";
}

TEST_F(ProgramCacheTest, SourcesWhoseHashesCollideGetTheirOwnPrograms) {
    // Two fragment texts of different colours with one 32-bit hash: same cache key.
    const std::string redBase = test::FragmentText("", "vec4(1.0, 0.0, 0.0, 1.0)") + "// ";
    const std::string greenBase = test::FragmentText("", "vec4(0.0, 1.0, 0.0, 1.0)") + "// ";
    const uint32_t redState = Fnv1(0x811C9DC5u, redBase), greenState = Fnv1(0x811C9DC5u, greenBase);
    std::unordered_map<uint32_t, uint32_t> reds;
    std::string redText, greenText;
    // A birthday search: at step i the new green hash is compared with i + 1 red ones. 600000
    // steps make about 1.8e11 pairs against 2^32 hash values, some 42 expected hits, so the bound
    // leaves ample room. The search has no random seed and repeats identically for the same base
    // texts.
    for (uint32_t i = 0; i < 600000 && greenText.empty(); ++i) {
        const std::string suffix = Suffix(i);
        reds.emplace(Fnv1(redState, suffix), i);
        auto hit = reds.find(Fnv1(greenState, suffix));
        if (hit != reds.end()) {
            redText = redBase + Suffix(hit->second);
            greenText = greenBase + suffix;
        }
    }
    ASSERT_FALSE(greenText.empty()) << "no collision found";
    // Checks the cache's own hash on the full texts, since the search relied on the local Fnv1.
    ASSERT_EQ(HashText32(redText), HashText32(greenText));
    ASSERT_EQ(ProgramKey(test::CoverVertexText().c_str(), redText.c_str()),
              ProgramKey(test::CoverVertexText().c_str(), greenText.c_str()));

    ShaderProgramHandle red = Get(redText);
    ShaderProgramHandle green = Get(greenText);
    ASSERT_NE(red.get(), green.get()) << "a key hit handed out the other text's program";
    // Both programs now sit under one key, so each lookup has to tell them apart by their sources,
    // whichever was added first.
    EXPECT_EQ(Get(redText).get(), red.get());
    EXPECT_EQ(Get(greenText).get(), green.get());
    EXPECT_EQ(DrawAndRead(*red)[0], 255);
    EXPECT_EQ(DrawAndRead(*green)[1], 255);

    // Release by the shared key drops exactly the program it is given.
    const uint64_t key = ProgramKey(test::CoverVertexText().c_str(), redText.c_str());
    // A weak pointer does not keep the program alive, so its expiry shows that the cache gave up
    // its own reference as well.
    std::weak_ptr<ShaderProgram_OGL> weakGreen = green;
    m_cache->Release(key, green);
    EXPECT_FALSE(green);
    EXPECT_TRUE(weakGreen.expired());
    EXPECT_EQ(m_cache->GetEntryCount(), 1u);
    EXPECT_EQ(Get(redText).get(), red.get());
}

TEST_F(ProgramCacheTest, FailedCreationIsReturnedButNotCached) {
    const std::string broken = test::FragmentText("", "vec4(undefinedThing)");
    ShaderProgramHandle first = Get(broken);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->IsReady());
    EXPECT_EQ(m_cache->GetEntryCount(), 0u);
    // The first handle is still held here, so its address cannot be reused and differing pointers
    // really mean two objects.
    ShaderProgramHandle second = Get(broken);
    EXPECT_NE(first.get(), second.get()) << "a failed program was cached";
}

TEST_F(ProgramCacheTest, ProgramGoesWhenEveryHolderReleasedIt) {
    const std::string text = test::FragmentText("", "vec4(0.0, 0.0, 1.0, 1.0)");
    const uint64_t key = ProgramKey(test::CoverVertexText().c_str(), text.c_str());
    ShaderProgramHandle a = Get(text), b = Get(text);
    std::weak_ptr<ShaderProgram_OGL> weak = a;

    ShaderProgramHandle wrongKey = a;
    m_cache->Release(key + 1, wrongKey);
    EXPECT_TRUE(wrongKey) << "a key the cache does not hold took the handle";
    // This extra holder must go first, or the program would still be alive at the final expiry
    // check.
    wrongKey.reset();

    // The handle is cleared but the entry stays, because b still holds the program. Releasing b,
    // this time without a key, removes the entry.
    m_cache->Release(key, a);
    EXPECT_FALSE(a);
    EXPECT_EQ(m_cache->GetEntryCount(), 1u);
    EXPECT_FALSE(weak.expired());
    m_cache->ReleaseProgram(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(m_cache->GetEntryCount(), 0u);
    EXPECT_TRUE(weak.expired());
}

TEST_F(ProgramCacheTest, UniformsSetByNameReachTheProgramOnce) {
    const std::string text = test::FragmentText("uniform vec4 uColour;\n", "uColour");
    ShaderProgramHandle program = Get(text);
    ASSERT_TRUE(program && program->IsReady());
    // Counts calls through GLEW's glUniform4f pointer. The count runs on through the test: 1 after
    // the first three sets, 2 after the changed colour.
    test::GlewCounter<__glewUniform4f> uniform4f;
    SetUniform4fByName(*program, "uColour", 0.0f, 1.0f, 0.0f, 1.0f);
    SetUniform4fByName(*program, "uColour", 0.0f, 1.0f, 0.0f, 1.0f);
    SetUniform4fByName(*program, "uNoSuchUniform", 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(uniform4f.Count(), 1u) << "an unchanged value or an unknown name was sent";
    auto pixel = DrawAndRead(*program);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    SetUniform4fByName(*program, "uColour", 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(uniform4f.Count(), 2u);
    pixel = DrawAndRead(*program);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[2], 255);
}

TEST_F(ProgramCacheTest, AResetKeepsTheProgramObjectWithANewGLProgram) {
    const std::string text = test::FragmentText("uniform vec4 uColour;\n", "uColour");
    ShaderProgramHandle program = Get(text);
    ASSERT_TRUE(program && program->IsReady());
    ShaderProgram_OGL* object = program.get();
    const uint32_t oldName = program->GetProgramName();
    ASSERT_NE(oldName, 0u);
    // The same colour is set again after the reset. Were this cached value to survive, that later
    // set would be skipped as unchanged and the new program would draw with its uniform at the
    // default of zero.
    SetUniform4fByName(*program, "uColour", 0.0f, 0.0f, 1.0f, 1.0f);
    m_target.reset();

    // Told after the cache on the loss: the cached program has no GL object by then.
    struct Watcher : IDeviceListener {
        ShaderProgram_OGL* program = nullptr;
        // Starts at 1 so that the expected 0 can only come from the callback; if phase 0 never
        // arrived, the check would fail.
        uint32_t nameWhileLost = 1;
        void OnDeviceLost() override {}
        void OnDeviceReset(int32_t phase) override {
            if (phase == 0) {
                nameWhileLost = program->GetProgramName();
            }
        }
    } watcher;
    watcher.program = object;
    watcher.Register(kDeviceGroupPools);

    // A fatal assertion inside ResetDevice only leaves that function, so the wrapper is needed to
    // stop the test here too.
    ASSERT_NO_FATAL_FAILURE(ResetDevice());
    watcher.Unregister();

    EXPECT_EQ(watcher.nameWhileLost, 0u) << "the GL program outlived the loss";
    // The caller's handle and the cache must both still lead to the old object; what is replaced
    // is the GL program inside it.
    EXPECT_EQ(program.get(), object);
    EXPECT_EQ(Get(text).get(), object) << "the cache forgot the program";
    ASSERT_TRUE(program->IsReady());
    const uint32_t newName = program->GetProgramName();
    ASSERT_NE(newName, 0u);
    EXPECT_TRUE(glIsProgram(newName));
    // The fresh context numbers its objects anew, so the program's name is a new one.
    EXPECT_NE(newName, oldName);

    // The values cached before the reset died with the old program: setting again reaches it.
    m_target = MakeSharedRenderTarget();
    TextureDesc colour = test::ColourDesc(8, 8);
    ASSERT_TRUE(m_target->Create("Programs", GL_TEXTURE_2D, &colour, 1, nullptr, 0).value);
    SetUniform4fByName(*program, "uColour", 0.0f, 0.0f, 1.0f, 1.0f);
    const auto pixel = DrawAndRead(*program);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_EQ(pixel[0], 0);
}

}  // namespace
}  // namespace mrv
