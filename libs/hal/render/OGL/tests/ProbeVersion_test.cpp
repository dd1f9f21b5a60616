// The probe's version rules on a real context of the driver version this process runs with
// (MESA_GL_VERSION_OVERRIDE is read once per process). Expected values come from the version
// and the core-profile extensions glxinfo lists under the same environment.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "GlxInfo.h"
#include "HalTestSupport.h"
#include "hal/render/OGL/commands/CapabilityProbe.h"

namespace mrv {
namespace {

// Compares the capability flags of a started device with what its GL version and extension list
// imply. Each table row ties one flag to the version that made the feature core and to the
// extensions that also grant it. The expected side comes from glxinfo and the actual side from the
// device, so both must run under the same environment. Flags that depend on other flags do not fit
// the table and are checked separately after it.
struct Rule {
    const char* field;
    bool RenderDevice_OGL::*member;
    int major, minor;  // the version from which the feature is core; 99 when only by extension
    std::vector<const char*> extensions;
};

TEST(PROBE_SUITE, RulesFollowVersionPairsAndExtensions) {
    ASSERT_TRUE(test::InitHalTestProcess());
    const test::GlxInfo glx = test::ReadGlxInfo();
    ASSERT_TRUE(glx.ok);
    std::unique_ptr<RenderDevice_OGL> device = test::MakeDevice(true);
    ASSERT_NE(device, nullptr);
    const RenderDevice_OGL& d = *device;

    int major = 0, minor = 0;
    // Only the leading pair is read and any text after it is ignored: "4.6 (Core Profile)" gives 4
    // and 6.
    ASSERT_EQ(std::sscanf(glx.coreVersion.c_str(), "%d.%d", &major, &minor), 2);
    EXPECT_EQ(d.m_glMajorVersion, major);
    EXPECT_EQ(d.m_glMinorVersion, minor);
    EXPECT_EQ(d.m_version, glx.coreVersion);
    int glslMajor = 0, glslMinor = 0;
    // The shading language's minor number has two digits, so "4.60" gives 60 and not 6.
    ASSERT_EQ(std::sscanf(glx.coreGlslVersion.c_str(), "%d.%d", &glslMajor, &glslMinor), 2);
    EXPECT_EQ(d.m_glslMajorVersion, glslMajor);
    EXPECT_EQ(d.m_glslMinorVersion, glslMinor);
    EXPECT_EQ(d.m_glslLevel, 3);

    const GLVersion v{major, minor};
    // Names must match in full, as the extensions are kept in a set.
    auto has = [&](const char* e) { return glx.coreExtensions.count(e) != 0; };
    const Rule rules[] = {
        {"m_hasMultisampleTextures", &RenderDevice_OGL::m_hasMultisampleTextures, 3, 2, {"GL_ARB_texture_multisample"}},
        {"m_hasSeamlessCubeMaps", &RenderDevice_OGL::m_hasSeamlessCubeMaps, 3, 2, {"GL_ARB_seamless_cube_map"}},
        {"m_hasDepthClamp", &RenderDevice_OGL::m_hasDepthClamp, 3, 2,
         {"GL_ARB_depth_clamp", "GL_NV_depth_clamp", "GL_EXT_depth_clamp"}},
        {"m_hasSyncObjects", &RenderDevice_OGL::m_hasSyncObjects, 3, 2, {"GL_ARB_sync"}},
        {"m_hasUniformBuffers", &RenderDevice_OGL::m_hasUniformBuffers, 3, 1, {"GL_ARB_uniform_buffer_object"}},
        {"m_hasTextureGather", &RenderDevice_OGL::m_hasTextureGather, 4, 0, {"GL_ARB_texture_gather"}},
        {"m_hasProgramBinary", &RenderDevice_OGL::m_hasProgramBinary, 4, 1, {"GL_ARB_get_program_binary"}},
        {"m_hasImageLoadStore", &RenderDevice_OGL::m_hasImageLoadStore, 4, 2, {"GL_ARB_shader_image_load_store"}},
        {"m_hasCopyImage", &RenderDevice_OGL::m_hasCopyImage, 4, 3, {"GL_ARB_copy_image"}},
        {"m_hasDebugOutput", &RenderDevice_OGL::m_hasDebugOutput, 4, 3, {"GL_KHR_debug"}},
        {"m_hasTextureStorageMultisample", &RenderDevice_OGL::m_hasTextureStorageMultisample, 4, 3,
         {"GL_ARB_texture_storage_multisample"}},
        {"m_hasMultiBind", &RenderDevice_OGL::m_hasMultiBind, 4, 4, {"GL_ARB_multi_bind"}},
        {"m_hasBufferStorage", &RenderDevice_OGL::m_hasBufferStorage, 4, 4, {"GL_ARB_buffer_storage"}},
        {"m_hasShaderBitEncoding", &RenderDevice_OGL::m_hasShaderBitEncoding, 3, 3, {"GL_ARB_shader_bit_encoding"}},
        {"m_invalidateOtherFramebuffers", &RenderDevice_OGL::m_invalidateOtherFramebuffers, 4, 3,
         {"GL_ARB_invalidate_subdata"}},
        {"m_hasTextureBarrier", &RenderDevice_OGL::m_hasTextureBarrier, 99, 0, {"GL_NV_texture_barrier"}},
        {"m_hasParallelShaderCompile", &RenderDevice_OGL::m_hasParallelShaderCompile, 99, 0,
         {"GL_KHR_parallel_shader_compile"}},
    };
    for (const Rule& r : rules) {
        // Version or any one extension is enough. On GL 3.3 the row for m_hasCopyImage (4, 3)
        // starts false and turns true only if GL_ARB_copy_image is listed. A row with 99 starts
        // false on every real version, so its extension alone decides.
        bool expected = v.AtLeast(r.major, r.minor);
        for (const char* e : r.extensions) {
            expected = expected || has(e);
        }
        // The member pointer picks the flag out of the device, and the field text is there only to
        // name it in a failure.
        EXPECT_EQ(d.*r.member, expected) << r.field << " on GL " << major << "." << minor;
    }
    // Rules built on other fields.
    EXPECT_EQ(d.m_hasComputeShaders, (v.AtLeast(4, 3) || has("GL_ARB_compute_shader")) && d.m_hasImageLoadStore);
    // The extension does not help below major version 4: on 3.3 the flag must be false even when
    // GL_ARB_texture_storage is listed, while on 4.1 the same extension makes it true.
    EXPECT_EQ(d.m_hasTextureStorage, major > 3 && (v.AtLeast(4, 2) || has("GL_ARB_texture_storage")));
    EXPECT_EQ(d.m_hasMultisampleTextureArrays, d.m_hasMultisampleTextures && d.m_hasTextureArrays);
    // Below 3.2 nothing is claimed about the sample count.
    if (v.AtLeast(3, 2)) {
        EXPECT_GT(d.m_maxColourTextureSamples, 1) << "queried from 3.2 on";
    }
    EXPECT_TRUE(device->GetMainContext()->Defers());
}

}  // namespace
}  // namespace mrv
