// The target-carrying blocks on Mesa: the reflection map's sizes by level and its release, the
// half-size refraction array target with its samplers and lookup scale, the ambient-occlusion
// block without its target, the deferred-shadow buffer only with a target, and the caustics
// targets' formats, sizes and uniforms (or, without image load/store, an unavailable block).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <string>
#include <vector>

#include "client/renderer/lighting/Caustics.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "client/renderer/lighting/tests/TargetReleaseLog.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

// Slot id n is texture unit 20 + n.
class OffsetUnits final : public TextureSlotAllocator {
public:
    // The offset keeps unit and slot id apart, so a block that bound by id would be caught. The
    // tests below see units 20 and 21 for refraction, 22 for reflection, 28 for the shadow buffer,
    // 29 for caustics and 30 for ambient occlusion.
    int32_t AcquireTextureSlot(uint32_t id) override { return int32_t(20 + id); }
};

const char* const kVertex = "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";

// Every uniform the blocks set, each read so that none is dropped.
const char* const kFragment =
    "uniform sampler2D uReflectionMap;\n"
    "uniform float uWaterReflectionMapContribution;\n"
    "uniform highp sampler2DArray uRefractionMap;\n"
    "uniform highp sampler2DArray uRefractionDepth;\n"
    "uniform vec4 uRefractionViewportLookupScale;\n"
    "uniform sampler2D uSSAOMap;\n"
    "uniform sampler2D uShadowBuffer;\n"
    "uniform sampler2D uCausticsMap;\n"
    "uniform float uCausticsPlaneHeight;\n"
    "uniform mat4 uCausticsViewProjMatrix;\n"
    "uniform vec2 uCausticsMapSize;\n"
    "uniform vec2 uCausticsComputeResolution;\n"
    "uniform float uCausticsScale;\n"
    "uniform float uCausticsRefractionScale;\n"
    "uniform vec4 uCausticsFade;\n"
    "uniform vec2 uCausticsOverWaterFade;\n"
    "uniform vec4 uTint;\n"
    "uniform float uHighlightScale;\n"
    "void main()\n{\n"
    "    vec4 s = texture(uReflectionMap, vec2(0.5)) * uWaterReflectionMapContribution;\n"
    "    s += texture(uRefractionMap, vec3(0.5)) + texture(uRefractionDepth, vec3(0.5)) + uRefractionViewportLookupScale;\n"
    "    s += texture(uSSAOMap, vec2(0.5)) + texture(uShadowBuffer, vec2(0.5)) + texture(uCausticsMap, vec2(0.5));\n"
    "    s += uCausticsViewProjMatrix * vec4(uCausticsPlaneHeight, uCausticsScale, uCausticsRefractionScale, 1.0);\n"
    "    s += vec4(uCausticsMapSize, uCausticsComputeResolution) + uCausticsFade + vec4(uCausticsOverWaterFade, 0.0, 0.0);\n"
    "    gl_FragColor = s + uTint * uHighlightScale;\n"
    "}\n";

class SceneTargetBlocksGL : public test::HalDeviceSuite {
protected:
    void SetUp() override {
        effects = std::make_unique<EffectBlockSet>(nullptr);
        // The allocator is set before a test builds its blocks, as their texture units come from
        // it.
        effects->SetTextureSlots(&units);
        // The two sources carry no version line of their own, so the generated header has to stand
        // in front of them.
        const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() + kVertex;
        const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + kFragment;
        ASSERT_TRUE(program.CreateFromSource(vs, fs, quad.layout, 0)) << program.GetLastError();
        // Creation may return before the program is usable, so the state is read only after this
        // wait. Uniform locations and values need a linked program.
        program.WaitUntilReady();
        ASSERT_EQ(program.GetState(), ProgramState::Ready) << program.GetLastError();
    }
    // The blocks are locals of the tests and are gone by now, so nothing still uses the block set
    // or the targets. The targets are given up here, ahead of the members' own destruction.
    void TearDown() override {
        effects.reset();
        targets.ReleaseAll();
    }

    int32_t Location(const char* name) { return program.GetUniformLocation(UniformName(name)); }
    std::vector<float> Uniform(const char* name, int count) {
        // The filler value makes a failed read visible: for a name without a location GL reports
        // an error and leaves the buffer as it was. The count must cover all components of the
        // uniform, because glGetUniformfv is not told the buffer's size.
        std::vector<float> out(size_t(count), -12345.0f);
        glGetUniformfv(program.GetProgramName(), Location(name), out.data());
        return out;
    }
    // The binding of the unit in the item, or null.
    static const TextureBinding* At(RenderItem& item, int32_t unit) {
        const RenderStateSet& states = *item.GetStateSet();
        for (size_t i = 0; i < states.m_textures.Size(); ++i) {
            // The returned pointer leads into the item's own state set, so it holds only while the
            // item lives and its texture list is unchanged.
            if (int32_t(states.m_textures[i].unit) == unit) return &states.m_textures[i];
        }
        return nullptr;
    }
    static GLint TexParameter(const Texture_OGL& texture, GLenum name) {
        GLint value = -1;
        // Binds on whichever unit is active and leaves 0 there afterwards, not the texture bound
        // before. The texture's own target is used, so this works for arrays as well as for plain
        // 2D textures.
        glBindTexture(texture.GetTarget(), texture.GetGLName());
        glGetTexParameteriv(texture.GetTarget(), name, &value);
        glBindTexture(texture.GetTarget(), 0);
        return value;
    }
    // Reads what GL really allocated for level 0, not what the description asked for. It binds to
    // the 2D target, so it must not be given an array texture.
    static GLint LevelParameter(const Texture_OGL& texture, GLenum name) {
        GLint value = -1;
        glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
        glBindTexture(GL_TEXTURE_2D, 0);
        return value;
    }

    OffsetUnits units;
    RenderTargetManager targets{"SceneTargetBlocks", 16, -1};
    std::unique_ptr<EffectBlockSet> effects;
    test::ColourQuad quad{-1, -1, 1, 1, 0, 0, 0};
    ShaderProgram_OGL program{"SceneTargetBlocks"};
};

TEST_F(SceneTargetBlocksGL, TheReflectionMapFollowsTheLevelAndIsBoundWithTheContribution) {
    ReflectionBlock block(nullptr, effects.get(), &targets);
    ASSERT_TRUE(block.IsAvailable());
    ASSERT_TRUE(block.Update());
    // Slot id 2 plus the offset of 20.
    EXPECT_EQ(block.TextureUnit(), 22);
    int32_t surfaceW = 0, surfaceH = 0;
    Context().GetSurfaceSize(surfaceW, surfaceH);
    struct Case {
        int32_t level, width, height;
    };
    // Levels 0 to 2 have fixed sizes that double each time. Level 3 follows the surface, but if
    // either side is not positive both fall back: a surface of 800 by 0 expects 2048 by 1024.
    const Case cases[] = {{0, 512, 256},
                          {1, 1024, 512},
                          {2, 2048, 1024},
                          {3, surfaceW > 0 && surfaceH > 0 ? surfaceW : 2048, surfaceW > 0 && surfaceH > 0 ? surfaceH : 1024}};
    for (const Case& c : cases) {
        ASSERT_TRUE(block.SetQualityLevel(c.level)) << c.level;
        // Read again after each level change, since the block may hold a different target by then.
        const RenderTargetHandle& map = block.View().GetMapTarget();
        ASSERT_TRUE(map) << c.level;
        EXPECT_EQ(map->GetName(), "ReflectionMap");
        const Texture_OGL* colour = map->GetColourTexture(0);
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->GetDesc().width, c.width) << c.level;
        EXPECT_EQ(colour->GetDesc().height, c.height) << c.level;
        EXPECT_EQ(LevelParameter(*colour, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8) << c.level;
        ASSERT_NE(map->GetDepthTexture(), nullptr);
        EXPECT_EQ(LevelParameter(*map->GetDepthTexture(), GL_TEXTURE_DEPTH_SIZE), 16) << c.level;
    }

    // Set just before Bind, which is the call that sends it; 0.375 is exact in binary, so no
    // rounding enters the comparison.
    block.contribution = 0.375f;
    RenderItem item;
    block.Bind(item, Context(), program);
    const TextureBinding* bound = At(item, 22);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->texture, block.View().GetMapTarget()->GetColourTexture(0));
    EXPECT_EQ(bound->location, Location("uReflectionMap"));
    EXPECT_EQ(bound->sampler, nullptr);
    EXPECT_FLOAT_EQ(Uniform("uWaterReflectionMapContribution", 1)[0], 0.375f);

    EXPECT_FALSE(block.SetQualityLevel(-1)) << "-1 only releases";
    EXPECT_FALSE(block.View().GetMapTarget());
    // A fresh item, because the first one still carries the binding made while the map existed.
    RenderItem empty;
    block.Bind(empty, Context(), program);
    EXPECT_EQ(At(empty, 22), nullptr) << "no map, no texture";
}

TEST_F(SceneTargetBlocksGL, TheRefractionTargetIsAHalfSizeArrayWithItsSamplersAndLookupScale) {
    RefractionBlock block(nullptr, effects.get(), &targets);
    ASSERT_TRUE(block.IsAvailable());
    ASSERT_TRUE(block.Update());
    RenderItem none;
    block.Bind(none, Context(), program);
    // Update alone makes no target; it takes the descriptions passed further down.
    EXPECT_EQ(none.GetStateSet()->m_textures.Size(), 0u) << "no target, nothing bound";

    // These describe the full-size frame. The block is expected to halve width and height, keep
    // both layers and ignore the request for four levels with mipmaps.
    TextureDesc colour;
    colour.width = 1920;
    colour.height = 1080;
    colour.depth = 2;
    colour.format = 7;
    colour.levels = 4;
    colour.generateMipmaps = true;
    // Copied before the format is changed, so colour and depth agree in size and layers.
    TextureDesc depth = colour;
    depth.format = 22;
    // The block also has an Update without arguments, called above. Going through the base
    // reference selects the one that takes the two descriptions.
    RefractionTarget& target = block;
    ASSERT_TRUE(target.Update(colour, depth));
    ASSERT_TRUE(block.Target());
    EXPECT_EQ(block.Target()->GetName(), "RefractionRT");
    const Texture_OGL* map = block.Target()->GetColourTexture(0);
    const Texture_OGL* depthMap = block.Target()->GetDepthTexture();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(depthMap, nullptr);
    EXPECT_EQ(map->GetTarget(), GLenum(GL_TEXTURE_2D_ARRAY));
    // 1920 by 1080 becomes 960 by 540, while the layer count below stays 2 and the level count is
    // 1.
    EXPECT_EQ(map->GetDesc().width, 960);
    EXPECT_EQ(map->GetDesc().height, 540);
    EXPECT_EQ(map->GetDesc().depth, 2);
    EXPECT_EQ(map->GetLevelCount(), 1);
    EXPECT_EQ(TexParameter(*map, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParameter(*map, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParameter(*map, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    // Depth is read unfiltered: a blend of two neighbouring depths would belong to neither
    // surface. The colour map above is filtered linearly.
    EXPECT_EQ(TexParameter(*depthMap, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(TexParameter(*depthMap, GL_TEXTURE_MAG_FILTER), GL_NEAREST);

    RenderItem item;
    block.Bind(item, Context(), program);
    // Colour sits on slot 0 and depth on slot 1, hence units 20 and 21.
    const TextureBinding* c = At(item, 20);
    const TextureBinding* d = At(item, 21);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(c->texture, map);
    EXPECT_EQ(c->location, Location("uRefractionMap"));
    EXPECT_EQ(d->texture, depthMap);
    EXPECT_EQ(d->location, Location("uRefractionDepth"));
    EXPECT_EQ(c->flags, 1u);
    EXPECT_EQ(d->flags, 1u);
    // The last two components are the halved size in texels, not the frame's 1920 by 1080.
    EXPECT_EQ(Uniform("uRefractionViewportLookupScale", 4), (std::vector<float>{2.0f, 0.0f, 960.0f, 540.0f}));
    target.ReleaseFrameTarget();
    EXPECT_FALSE(block.Target());
    RenderItem after;
    block.Bind(after, Context(), program);
    EXPECT_EQ(after.GetStateSet()->m_textures.Size(), 0u) << "a released target binds nothing";
}

TEST_F(SceneTargetBlocksGL, AmbientOcclusionAndDeferredShadowsBindOnlyWhileTheirTargetsLive) {
    SSAOBlock ssao(nullptr, effects.get());
    DeferredShadowsBlock shadows(nullptr, effects.get());
    ASSERT_TRUE(ssao.Update());
    ASSERT_TRUE(shadows.Update());
    TextureDesc desc;
    desc.width = desc.height = 8;
    desc.format = 7;
    {
        // The handle lives in an inner scope so that it is gone before the next bind; a handle
        // still held here would keep the target alive and hide whether the block does.
        RenderTargetHandle occlusion = targets.Acquire("AO", GL_TEXTURE_2D, &desc, 1, nullptr, 0);
        ASSERT_TRUE(occlusion);
        ssao.SetTarget(occlusion);
        RenderItem item;
        ssao.Bind(item, Context(), program);
        const TextureBinding* bound = At(item, 30);
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->texture, occlusion->GetColourTexture(0));
        EXPECT_EQ(bound->location, Location("uSSAOMap"));
        // Handing the target back and emptying the manager gives up the manager's hold, and the
        // closing brace ends the local one. After that only the block's weak reference is left.
        targets.Release(occlusion);
        targets.ReleaseAll();
    }
    RenderItem gone;
    ssao.Bind(gone, Context(), program);
    EXPECT_EQ(gone.GetStateSet()->m_textures.Size(), 0u) << "the weak reference keeps nothing alive";

    RenderItem without;
    // Bound before any target is set: the block has to leave the item's texture list empty instead
    // of adding a null texture.
    shadows.Bind(without, Context(), program);
    EXPECT_EQ(without.GetStateSet()->m_textures.Size(), 0u);
    shadows.SetTarget(targets.Acquire("ShadowBuffer", GL_TEXTURE_2D, &desc, 1, nullptr, 0));
    ASSERT_TRUE(shadows.Target());
    RenderItem with;
    shadows.Bind(with, Context(), program);
    const TextureBinding* buffer = At(with, 28);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->texture, shadows.Target()->GetColourTexture(0));
    EXPECT_EQ(buffer->location, Location("uShadowBuffer"));
    // The handle is copied out before the block forgets it, as the manager needs it for the
    // release that follows.
    RenderTargetHandle held = shadows.Target();
    shadows.SetTarget(nullptr);
    targets.Release(held);
}

TEST_F(SceneTargetBlocksGL, AmbientOcclusionQualityIsOneOnArm) {
    RenderDevice_OGL& device = *s_device;
    // The device is shared by the whole suite, so its real values are saved here and written back
    // at the end. The loop uses only non-fatal checks, since an assertion that returned early
    // would leave the altered values to later tests.
    const GpuVendor vendor = device.m_gpuVendor;
    const int32_t offset = device.m_maxProgramTexelOffset;
    const bool barrier = device.m_hasTextureBarrier;
    struct Case {
        const char* name;
        GpuVendor vendor;
        int32_t texelOffset;
        bool barrier;
        int32_t quality;
    };
    // The first row meets all three conditions and gets quality 2; each later row breaks one and
    // drops to 1. The limit for the texel offset lies between 3, which fails, and 4, which passes.
    for (const Case& c : {Case{"all three", GpuVendor::Intel, 4, true, 2}, Case{"ARM", GpuVendor::Arm, 7, true, 1},
                          Case{"texel offset 3", GpuVendor::Intel, 3, true, 1},
                          Case{"no texture barrier", GpuVendor::Intel, 7, false, 1}}) {
        SCOPED_TRACE(c.name);
        device.m_gpuVendor = c.vendor;
        device.m_maxProgramTexelOffset = c.texelOffset;
        device.m_hasTextureBarrier = c.barrier;
        // A static call that needs no block, so changing the device's fields is enough to steer
        // it.
        EXPECT_EQ(SSAOBlock::GetMaxQuality(), c.quality);
    }
    device.m_gpuVendor = vendor;
    device.m_maxProgramTexelOffset = offset;
    device.m_hasTextureBarrier = barrier;
}

TEST_F(SceneTargetBlocksGL, CausticsAreUnavailableWithoutImageLoadStore) {
    RenderDevice_OGL& device = *s_device;
    const bool images = device.m_hasImageLoadStore;
    const int32_t major = device.m_glMajorVersion, minor = device.m_glMinorVersion;
    // The flag and the version are both lowered, because either alone would make images available:
    // image load/store is core from GL 4.2, and 4.1 is the last version before that.
    device.m_hasImageLoadStore = false;
    device.m_glMajorVersion = 4;
    device.m_glMinorVersion = 1;
    Caustics block(nullptr, effects.get(), &targets);
    EXPECT_FALSE(block.IsAvailable());
    // Every level has to be refused, and the checks after it make sure that a refusal leaves no
    // target behind.
    for (int32_t level : {0, 1, 2, 3}) EXPECT_FALSE(block.SetQualityLevel(level)) << level;
    EXPECT_EQ(block.IntegerTarget(), nullptr);
    EXPECT_EQ(block.FloatTarget(), nullptr);
    EXPECT_EQ(block.ComputeTarget(), nullptr);
    // The flag stays false, so the version alone has to bring images back. The same block is asked
    // again, which means availability must follow the device at the time of the call and not be
    // fixed at construction.
    device.m_glMinorVersion = 2;
    // A device may still refuse for its format or shading-language level, so the check accepts
    // those two reasons as well.
    EXPECT_TRUE(block.IsAvailable() || !device.m_renderableFormat24 || device.m_glslLevel <= 2) << "4.2 has images";
    // Written back for the tests that share this device; the checks above are non-fatal, so these
    // lines are reached even when one fails.
    device.m_hasImageLoadStore = images;
    device.m_glMajorVersion = major;
    device.m_glMinorVersion = minor;
}

TEST_F(SceneTargetBlocksGL, TintAndHighlightGoThroughTheUniformCache) {
    const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The values are exact in binary, which is what allows the plain equality on the four
    // components below.
    ModelHighlight::SetUniforms(program, tint, 1.5f);
    EXPECT_EQ(Uniform("uTint", 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_FLOAT_EQ(Uniform("uHighlightScale", 1)[0], 1.5f);
    // The GL value changes behind the cache's back: the same values send nothing again.
    glProgramUniform1f(program.GetProgramName(), Location("uHighlightScale"), 9.0f);
    // The cache still remembers 1.5 and so sends nothing, leaving the 9 that was written directly
    // to GL.
    ModelHighlight::SetUniforms(program, tint, 1.5f);
    EXPECT_FLOAT_EQ(Uniform("uHighlightScale", 1)[0], 9.0f);
    // 2.5 differs from the remembered 1.5, so it is sent and replaces the 9.
    ModelHighlight::SetUniforms(program, tint, 2.5f);
    EXPECT_FLOAT_EQ(Uniform("uHighlightScale", 1)[0], 2.5f) << "a change is sent";
}

TEST_F(SceneTargetBlocksGL, CausticsTargetsAndUniforms) {
    Caustics block(nullptr, effects.get(), &targets);
    ASSERT_TRUE(block.Update());
    EXPECT_EQ(block.TextureUnit(), 29);
    const RenderDevice_OGL& device = *s_device;
    // The same rule the block is held to: the flag, or GL 4.2 and above. Without the flag 4.1
    // fails, 4.2 passes, and a major version above 4 passes whatever its minor.
    const bool images = device.m_hasImageLoadStore || device.m_glMajorVersion > 4 ||
                        (device.m_glMajorVersion == 4 && device.m_glMinorVersion >= 2);
    // On a device without images the refusal itself is tested before the skip, which then leaves
    // the test so that the target checks do not run.
    if (!images) {
        EXPECT_FALSE(block.IsAvailable());
        EXPECT_FALSE(block.SetQualityLevel(1));
        EXPECT_EQ(block.IntegerTarget(), nullptr);
        EXPECT_EQ(block.FloatTarget(), nullptr);
        EXPECT_EQ(block.ComputeTarget(), nullptr);
        GTEST_SKIP() << "GL " << device.m_glMajorVersion << "." << device.m_glMinorVersion
                     << " without image load/store: the caustics block reports unavailable";
    }
    ASSERT_TRUE(block.IsAvailable());
    ASSERT_TRUE(block.SetQualityLevel(1));
    struct Case {
        RenderTarget_OGL* target;
        const char* name;
        GLint format, size;
    };
    // At level 1 the integer and float targets are 1024 square and the compute target is twice
    // that, 2048. The formats are compared as GL reports them.
    const Case cases[] = {{block.IntegerTarget(), "CausticsInteger", GL_R32UI, 1024},
                          {block.FloatTarget(), "CausticsFloat", GL_R16F, 1024},
                          {block.ComputeTarget(), "CausticsCompute", GL_R8, 2048}};
    for (const Case& c : cases) {
        ASSERT_NE(c.target, nullptr) << c.name;
        EXPECT_EQ(c.target->GetName(), c.name);
        // Safe to dereference only after the assertion above, which leaves the test on a null
        // target.
        const Texture_OGL& texture = *c.target->GetColourTexture(0);
        EXPECT_EQ(LevelParameter(texture, GL_TEXTURE_INTERNAL_FORMAT), c.format) << c.name;
        EXPECT_EQ(LevelParameter(texture, GL_TEXTURE_WIDTH), c.size) << c.name;
        EXPECT_EQ(LevelParameter(texture, GL_TEXTURE_HEIGHT), c.size) << c.name;
        EXPECT_FALSE(c.target->HasDepth()) << c.name;
    }
    // An integer texture cannot be filtered linearly; with a linear filter GL treats it as
    // incomplete. The float target can be, and is the one that gets sampled below.
    EXPECT_EQ(TexParameter(*block.IntegerTarget()->GetColourTexture(0), GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(TexParameter(*block.FloatTarget()->GetColourTexture(0), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParameter(*block.ComputeTarget()->GetColourTexture(0), GL_TEXTURE_MIN_FILTER), GL_NEAREST);

    // A shift of 5 and a scale of 2 do not commute: in one order the shift becomes 10, in the
    // other it stays 5. A product taken the wrong way round would therefore show in the matrix
    // check.
    Matrix4x4 view = Matrix4x4::Identity(), projection = Matrix4x4::Identity();
    view(3, 0) = 5.0f;
    projection(0, 0) = 2.0f;
    ViewMatrices camera;
    camera.view = view;
    camera.projection = projection;
    camera.viewProjection = view * projection;
    // Fills the block's view record from the camera and the plane height. It has to come before
    // Bind, which sends the matrix and the height from there.
    SetFrustumFromViewCamera(block.View(), camera, 0.0f);
    RenderItem item;
    block.Bind(item, Context(), program);
    const TextureBinding* map = At(item, 29);
    ASSERT_NE(map, nullptr);
    // The map handed to the shader is the float target, neither the integer nor the compute one.
    EXPECT_EQ(map->texture, block.FloatTarget()->GetColourTexture(0));
    EXPECT_EQ(map->location, Location("uCausticsMap"));
    EXPECT_FLOAT_EQ(Uniform("uCausticsPlaneHeight", 1)[0], -100.0f) << "a plane at 0 is sent as -100";
    const std::vector<float> m = Uniform("uCausticsViewProjMatrix", 16);
    const Matrix4x4 expected = view * projection;
    // Compared element by element in storage order, so a transposed upload would fail on the
    // shifted element.
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[size_t(i)], expected.m[i]) << i;
    // The two sizes match the targets checked above for level 1: 1024 for the map and 2048 for the
    // compute target.
    EXPECT_EQ(Uniform("uCausticsMapSize", 2), (std::vector<float>{1024.0f, 1024.0f}));
    EXPECT_EQ(Uniform("uCausticsComputeResolution", 2), (std::vector<float>{2048.0f, 2048.0f}));
    // The test sets none of the scale and fade values, so these are the ones the block starts
    // with.
    EXPECT_FLOAT_EQ(Uniform("uCausticsScale", 1)[0], 0.005f);
    EXPECT_FLOAT_EQ(Uniform("uCausticsRefractionScale", 1)[0], 0.18f);
    EXPECT_EQ(Uniform("uCausticsFade", 4), (std::vector<float>{2400.0f, 3.0f, 100.0f, 200.0f}));
    EXPECT_EQ(Uniform("uCausticsOverWaterFade", 2), (std::vector<float>{700.0f, 2300.0f}));

    // Level -1 returns false yet still acts: all three targets must be gone afterwards.
    EXPECT_FALSE(block.SetQualityLevel(-1));
    EXPECT_EQ(block.IntegerTarget(), nullptr);
    EXPECT_EQ(block.FloatTarget(), nullptr);
    EXPECT_EQ(block.ComputeTarget(), nullptr);
}

// The block's targets are its view record's: a new level and the block's end hand them back to
// the manager that gave them out, in the record's field order.
TEST_F(SceneTargetBlocksGL, CausticsTargetsGoBackThroughTheViewRecord) {
    // Declared outside the inner scope so that it outlives the block, whose destructor still hands
    // targets back to it.
    test::TargetReleaseLog pool("caustics release");
    std::vector<const RenderTarget_OGL*> first, second;
    {
        Caustics block(nullptr, effects.get(), &pool);
        // The skip leaves the test from inside the scope, so the block is destroyed before the
        // pool here too.
        if (!block.IsAvailable()) GTEST_SKIP() << "no image load/store: the block makes no targets";
        ASSERT_TRUE(block.SetQualityLevel(1));
        EXPECT_EQ(block.View().targets, &pool);
        // Raw pointers, kept only to compare identity and order; the targets may be gone by the
        // time they are compared, so they must not be dereferenced.
        first = {block.View().integerTarget.get(), block.View().floatTarget.get(), block.View().computeTarget.get()};
        ASSERT_TRUE(block.SetQualityLevel(2));
        // Moving to level 2 has handed back exactly the three targets of level 1, in the order
        // integer, float, compute, and none of the new ones.
        EXPECT_EQ(pool.released, first);
        second = {block.IntegerTarget(), block.FloatTarget(), block.ComputeTarget()};
    }
    // Three from the level change and three from the block's end. The assertion also guards the
    // next line, which steps three entries into the list.
    ASSERT_EQ(pool.released.size(), 6u);
    // The last three entries are the level 2 targets, in the same order as the first three.
    EXPECT_EQ(std::vector<const RenderTarget_OGL*>(pool.released.begin() + 3, pool.released.end()), second);
    pool.ReleaseAll();
}

}  // namespace
}  // namespace mrv
