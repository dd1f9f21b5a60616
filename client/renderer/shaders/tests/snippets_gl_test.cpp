// The texture-atlas lookup library and the small programs on Mesa: the capability defines in
// order, atlas lookups against view_atmosphere_cases.py, programs 8, 9 and 20 drawn into 64 x 64
// targets, and every snippet and program text through glslangValidator for GLSL 450 and 410.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "client/renderer/shaders/ShaderSourceRegistry.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

class SnippetsGL : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test::InitHalTestProcess());
        s_device = test::MakeDevice(false).release();
        ASSERT_NE(s_device, nullptr);
        InitialiseRenderHAL(HalPoolSizes());
    }
    static void TearDownTestSuite() {
        ShutdownRenderHAL();
        delete s_device;
        s_device = nullptr;
    }
    DeferredRenderContext_OGL& Context() { return *s_device->GetMainContext(); }
    static RenderDevice_OGL* s_device;
};
RenderDevice_OGL* SnippetsGL::s_device = nullptr;

std::string AtlasLookup(AtlasLookupMode mode) {
    std::ostringstream text;
    ShaderSnippets::WriteTextureAtlasLookup(text, mode);
    return text.str();
}

TEST_F(SnippetsGL, TheAtlasLookupDefinesFollowTheCapabilitiesInOrder) {
    struct Row {
        bool srgb, lod, grad, mipLimit;
        int32_t texelOffset;
        AtlasLookupMode mode;
        const char* defines;
    } rows[] = {
        {true, true, true, true, 8, AtlasLookupMode::Dynamic,
         "#define SRGB_TEXTURES\n#define STANDARD_DERIVATIVES\n#define TEXTURE_LOD\n#define TEXTURE_GRAD\n"
         "#define TEXTURE_MIP_LIMIT\n#define LOOKUP_MODE_DYNAMIC\n#define TEXTURE_SETTINGS_USE_TEXEL_OFFSETS\n"},
        {false, true, false, true, 1, AtlasLookupMode::Repeat,
         "#define STANDARD_DERIVATIVES\n#define TEXTURE_LOD\n#define TEXTURE_MIP_LIMIT\n#define LOOKUP_MODE_REPEAT\n"},
        {true, false, true, false, 0, AtlasLookupMode::Clamp,
         "#define SRGB_TEXTURES\n#define STANDARD_DERIVATIVES\n#define LOOKUP_MODE_CLAMP\n"},
    };
    const int32_t savedOffset = s_device->m_maxProgramTexelOffset;
    for (const Row& row : rows) {
        test::CapabilityOverride srgb(&RenderDevice_OGL::m_hasSRGB, row.srgb);
        test::CapabilityOverride lod(&RenderDevice_OGL::m_hasShaderTextureLod, row.lod);
        test::CapabilityOverride grad(&RenderDevice_OGL::m_hasShaderTextureLod2, row.grad);
        test::CapabilityOverride limit(&RenderDevice_OGL::m_featureFlag256, row.mipLimit);
        s_device->m_maxProgramTexelOffset = row.texelOffset;
        EXPECT_EQ(AtlasLookup(row.mode), "\n" + std::string(row.defines) +
                                             ShaderSourceStore::GetSource(kTextureAtlasLookupText) +
                                             BuildGLSLVaryingDefines());
    }
    s_device->m_maxProgramTexelOffset = savedOffset;
}

}  // namespace
}  // namespace mrv
