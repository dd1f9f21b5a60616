// The chain's GL test set-up: a deferring device with the HAL globals, a logging render-target
// pool that can fail its n-th acquisition, test effects that log their calls, the scene pattern
// texture and read-back helpers.
#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PostTestSupport.h"
#include "client/renderer/post/PostProcessChain.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv::test {

// A pool that logs every acquisition and give-back and fails the n-th acquisition (0: never).
class LoggingTargetManager : public RenderTargetManager {
public:
    LoggingTargetManager() : RenderTargetManager("TestRTManager", 64, -1) {}

    // The attempt is counted before the failure test, so a refused acquisition also uses up a
    // number. With m_failAt = 2 the first call is granted, the second returns an empty handle and
    // the third is granted again.
    RenderTargetHandle Acquire(const char* name, uint32_t textureTarget, const TextureDesc* colours,
                               int32_t colourCount, const TextureDesc* depth, uint32_t flags) override {
        ++m_acquisitions;
        if (m_failAt != 0 && m_acquisitions == m_failAt) {
            m_log.push_back(std::string("fail ") + name);
            return {};
        }
        RenderTargetHandle target = RenderTargetManager::Acquire(name, textureTarget, colours, colourCount, depth, flags);
        if (target) {
            m_log.push_back(std::string("acquire ") + name);
            // The size comes from the first colour description; a depth-only target gives its
            // depth size, and one with neither gives 0 x 0.
            m_sizes.push_back({name, colours ? colours->width : (depth ? depth->width : 0),
                               colours ? colours->height : (depth ? depth->height : 0)});
            ++m_held;
        }
        return target;
    }
    // The name is logged before the base call, which gets the handle by reference and may change
    // it. An empty handle leaves the log and the held count as they are.
    void Release(RenderTargetHandle& handle) override {
        if (handle) {
            m_log.push_back("release " + handle->GetName());
            --m_held;
        }
        RenderTargetManager::Release(handle);
    }
    // Starts a new count for one stretch of a test. m_failAt stays set and counts from here again;
    // m_held stays too, because targets handed out earlier are still out.
    void Clear() {
        m_log.clear();
        m_sizes.clear();
        m_acquisitions = 0;
    }

    struct Size {
        std::string name;
        int32_t width, height;
        // Lets a test compare a whole vector of sizes with the expected one.
        bool operator==(const Size&) const = default;
    };
    std::vector<std::string> m_log;
    std::vector<Size> m_sizes;  // of each granted acquisition, in order
    // Attempts since the last Clear, refused ones included.
    int32_t m_acquisitions = 0;
    // One-based number of the attempt to refuse.
    int32_t m_failAt = 0;
    int32_t m_held = 0;  // handed out and not given back
};

// What one PostEffect::Render call got.
struct RenderCall {
    std::string effect;
    // The pointers are kept for identity checks only; the record does not keep the target or the
    // textures alive.
    const RenderTarget_OGL* destination;
    const Texture_OGL* source;
    const Texture_OGL* depth;
    Viewport viewport;
};

// An effect of the test tree: fixed inputs and priority; logs its calls; `draw` does the work.
class TestEffect : public PostEffect {
public:
    // `calls` is borrowed and must outlive the effect.
    TestEffect(std::string name, int32_t priority, uint8_t inputs, std::vector<RenderCall>* calls)
        : m_name(std::move(name)), m_inputs(inputs), m_calls(calls) {
        m_priority = priority;
        // The type id follows the priority, 5 giving 105, so two test effects of equal priority
        // share an id and a search by type finds the one listed first.
        m_typeId = 100 + priority;
        m_enabled = 1;
    }
    void Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL* source,
                Texture_OGL* depth, const Viewport& viewport, PostProcessChain& chain) override {
        // Logged before the drawing, so an effect without m_draw still leaves a record while its
        // destination stays untouched.
        m_calls->push_back({m_name, destination, source, depth, viewport});
        if (m_draw) {
            m_draw(context, destination, source, viewport, chain);
        }
    }
    // Either switch turns the effect off: the base class's flag, or m_reportsEnabled, which lets a
    // test change the answer while the flag stays 1.
    bool IsEnabled() const override { return m_enabled != 0 && m_reportsEnabled; }
    bool CreateDeviceResources() override {
        ++m_creates;
        return true;
    }
    void ReleaseDeviceResources() override { ++m_releases; }
    uint8_t GetRequiredInputs() const override { return m_inputs; }

    std::string m_name;
    uint8_t m_inputs;
    std::vector<RenderCall>* m_calls;
    bool m_reportsEnabled = true;
    int32_t m_creates = 0;
    int32_t m_releases = 0;
    std::function<void(DeferredRenderContext_OGL&, RenderTarget_OGL*, Texture_OGL*, const Viewport&,
                       PostProcessChain&)>
        m_draw;
};

// RGBA8 texels of a post_expected.py block: "w h" then rows, bottom row first.
struct ExpectedImage {
    int32_t width = 0, height = 0;
    std::vector<Pixel> pixels;
};

// Returns false when no size can be read, which is how a caller looping over several blocks finds
// the end of the script's output.
inline bool ReadImage(std::istream& in, ExpectedImage& image) {
    if (!(in >> image.width >> image.height)) {
        return false;
    }
    image.pixels.resize(static_cast<size_t>(image.width * image.height));
    for (Pixel& p : image.pixels) {
        std::string hex;
        in >> hex;
        // Eight hex digits hold red first and alpha last: 112233FF becomes {0x11, 0x22, 0x33,
        // 0xFF}.
        const uint32_t v = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
        p = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    }
    return static_cast<bool>(in);
}

// A failed script gives empty text, so the read fails, the expectation reports it and the caller
// gets a 0 x 0 image.
inline ExpectedImage ExpectedPattern(int32_t w, int32_t h) {
    std::istringstream in(PostExpected("pattern " + std::to_string(w) + " " + std::to_string(h)));
    ExpectedImage image;
    EXPECT_TRUE(ReadImage(in, image));
    return image;
}

class PostChainTest : public ::testing::Test {
protected:
    // Runs once for the suite, before the first test's device is made.
    static void SetUpTestSuite() { ASSERT_TRUE(InitHalTestProcess()); }
    // Builds from the bottom up: device, main context, HAL globals, shaders on the render thread,
    // then the pool and the chain that borrows it. A fatal assertion ends the set-up early and
    // leaves the later members null.
    void SetUp() override {
        m_device = MakeDevice(true, 64, 64);
        ASSERT_NE(m_device, nullptr);
        c = m_device->GetMainContext();
        InitialiseRenderHAL(HalPoolSizes());
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { m_shaders = MakePrimitiveShaders(); }).value);
        m_manager = std::make_unique<LoggingTargetManager>();
        m_chain = std::make_unique<PostProcessChain>(m_manager.get(), 8);
    }
    // Undoes the set-up from the top. The effects and the chain go while the pool they borrow from
    // still exists, and the device goes last because the context is still needed to delete the
    // shaders on the render thread.
    void TearDown() override {
        m_effects.clear();
        m_chain.reset();
        m_textures.clear();
        m_manager.reset();
        c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
            delete m_shaders;
            ShutdownRenderHAL();
        });
        m_device.reset();
    }

    // A 2-D texture holding post_expected.py's pattern (format 7, RGBA8).
    Texture2D_OGL* PatternTexture(int32_t w, int32_t h) {
        const ExpectedImage image = ExpectedPattern(w, h);
        auto texture = std::make_unique<Texture2D_OGL>("ScenePattern");
        TextureDesc desc;
        desc.width = w;
        desc.height = h;
        desc.format = 7;
        // The lambda reads the description and the pixels by reference; waiting for it keeps these
        // locals alive until the upload is done.
        EXPECT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                         EXPECT_TRUE(texture->CreateGL(desc, image.pixels.data()));
                     }).value);
        // The fixture owns the texture from here on, so the returned raw pointer stays good until
        // TearDown clears the list.
        m_textures.push_back(std::move(texture));
        return static_cast<Texture2D_OGL*>(m_textures.back().get());
    }

    // A w x h texture of one colour, named as the world's scene texture.
    Texture2D_OGL* FilledTexture(int32_t w, int32_t h, Pixel colour) {
        // One colour in each texel, so filtering or halving the image should leave the colour as
        // it is.
        std::vector<Pixel> pixels(size_t(w * h), colour);
        auto texture = std::make_unique<Texture2D_OGL>("WorldScene");
        TextureDesc desc;
        desc.width = w;
        desc.height = h;
        desc.format = 7;
        EXPECT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                         EXPECT_TRUE(texture->CreateGL(desc, pixels.data()));
                     }).value);
        m_textures.push_back(std::move(texture));
        return static_cast<Texture2D_OGL*>(m_textures.back().get());
    }

    // The fixture and the chain share the effect. All test effects log into the same m_calls, so
    // the order of calls between effects can be checked.
    std::shared_ptr<TestEffect> AddTestEffect(const std::string& name, int32_t priority, uint8_t inputs) {
        auto effect = std::make_shared<TestEffect>(name, priority, inputs, &m_calls);
        m_effects.push_back(effect);
        m_chain->AddEffect(effect);
        return effect;
    }

    void Apply(RenderTarget_OGL* output, Texture_OGL* colour, Texture_OGL* depth, const Viewport& viewport,
               int32_t levels = 2) {
        // Records one whole frame around the chain's work, with no elapsed time and an identity
        // camera. Tests that name a colour level rely on the default of two levels, 0 and 1.
        RecordFrame(*c, [&] { m_chain->Apply(*c, output, colour, depth, viewport, 0.0f, PostViewRecord(), levels); });
    }

    // A test effect's pass: source plus uAdd, drawn with the chain's quad.
    ShaderProgramHandle AddProgram() {
        std::ostringstream fs = BuildGLSLHeader(GL_FRAGMENT_SHADER);
        fs << "uniform sampler2D sTexture;\nuniform vec4 uAdd;\nin vec2 vTexCoord;\n"
              "void main()\n{\n    gl_FragColor = texture2D(sTexture, vTexCoord) + uAdd;\n}\n";
        // A program that did not build is reported here, and the caller still receives the empty
        // handle.
        ShaderProgramHandle program = BuildPostProgram(fs.str());
        EXPECT_NE(program, nullptr);
        return program;
    }
    // Makes the effect draw source + colour (0..255 per channel) into its destination.
    static void DrawsAdding(TestEffect& effect, ShaderProgramHandle program, std::array<float, 4> colour) {
        // Program and colour are captured by value, so the program lives as long as the effect's
        // draw function does.
        effect.m_draw = [program, colour](DeferredRenderContext_OGL& context, RenderTarget_OGL* destination,
                                          Texture_OGL* source, const Viewport& viewport, PostProcessChain& chain) {
            // Channels are given in 8-bit steps: 51 becomes 51 / 255 = 0.2, which raises an RGBA8
            // texel by 51.
            SetUniform4f(program.get(), program->GetUniformLocation(UniformName("uAdd")), colour[0] / 255.0f,
                         colour[1] / 255.0f, colour[2] / 255.0f, colour[3] / 255.0f);
            RenderItem item;
            // With depth testing and blending off, the quad replaces what the destination held;
            // point sampling then keeps texels exact when source and viewport have the same size.
            item.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
            item.GetStateSet()->m_blend = &GetDefaultRenderStates()->m_opaqueBlend;
            item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullNoMultisampleRasterizer;
            chain.QuadSource()->BlitRegion(context, item, destination, source, "sTexture", program.get(),
                                           &GetDefaultRenderStates()->m_pointClampSampler, &viewport);
        };
    }

    // Sets the size only; the other fields keep the defaults of Viewport.
    static Viewport Whole(int32_t w, int32_t h) {
        Viewport v;
        v.width = w;
        v.height = h;
        return v;
    }

    // The GL names attached to the target's colour 0 and depth points (render thread).
    std::pair<GLint, GLint> AttachedNames(const RenderTarget_OGL* target) {
        // -1 is no GL name, so a query that wrote nothing can be told from a real answer.
        GLint colour = -1, depth = -1;
        EXPECT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                         glBindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
                         glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &colour);
                         glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depth);
                         // Binds again what the context has on record, so that its tracked state
                         // and GL agree for later draws.
                         glBindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
                     }).value);
        return {colour, depth};
    }

    std::unique_ptr<RenderDevice_OGL> m_device;
    // Borrowed from m_device, hence unusable once the device is reset.
    DeferredRenderContext_OGL* c = nullptr;
    PrimitiveShaderSet* m_shaders = nullptr;
    std::unique_ptr<LoggingTargetManager> m_manager;
    std::unique_ptr<PostProcessChain> m_chain;
    std::vector<std::unique_ptr<Texture_OGL>> m_textures;
    std::vector<std::shared_ptr<TestEffect>> m_effects;
    // Filled by the test effects in the order the chain calls them; they hold a pointer to this
    // vector.
    std::vector<RenderCall> m_calls;
};

}  // namespace mrv::test
