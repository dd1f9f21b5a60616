// The capability probe: driver strings, limits, extension and version rules, upload and
// render-target tests, GLSL level and memory budgets.
#include "hal/render/OGL/commands/CapabilityProbe.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/system/SystemInfo.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

namespace {

// Returns null when the entry point is not loaded or GL has no string to give, so every caller
// tests the pointer before using it.
const char* GLText(GLenum name) {
    return gl.GetString ? reinterpret_cast<const char*>(gl.GetString(name)) : nullptr;
}

// GL leaves the output untouched when it rejects an enum, so the zero start value makes an unknown
// limit read as 0 instead of garbage.
GLint GetInt(GLenum name) {
    GLint v = 0;
    gl.GetIntegerv(name, &v);
    return v;
}

// Empties the error queue so that the next GetError reports only what follows. The cap of 64 ends
// the loop on a driver that keeps returning an error, for example when no context is current.
void DrainErrors() {
    for (int i = 0; i < 64 && gl.GetError() != GL_NO_ERROR; ++i) {
    }
}

// Uploads one zero-filled compressed image; true when GL accepted it.
bool TryCompressedUpload(GLenum format, int32_t size, int32_t bytes) {
    // Errors left by earlier calls must go first, or the check after the upload would blame this
    // format for them.
    DrainErrors();
    // The driver reads the given number of bytes from this array, so bytes must not exceed 64. One
    // 4x4 block takes 8 bytes in DXT1 and 16 in DXT5 or ETC2 with EAC alpha.
    unsigned char zeros[64] = {};
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.CompressedTexImage2D(GL_TEXTURE_2D, 0, format, size, size, 0, bytes, zeros);
    const bool ok = gl.GetError() == GL_NO_ERROR;
    // Deleting the bound texture also resets the unit's GL binding to 0; the shadow state is not
    // told here, so RunCapabilityProbe corrects it once all uploads are done.
    gl.DeleteTextures(1, &texture);
    return ok;
}

// Finds out by trial whether a format can be rendered to: a 1x1 target with one colour texture and
// no depth is created, and its completeness is the answer. The GL objects are released on success
// and failure alike.
bool TestRenderTarget(PixelFormat format) {
    RenderTargetHandle target = MakeSharedRenderTarget();
    TextureDesc colour;
    colour.width = colour.height = 1;
    colour.format = static_cast<int32_t>(format);
    colour.levels = 1;
    const bool complete = target->Create("CapabilityProbe", GL_TEXTURE_2D, &colour, 1, nullptr, 0).value;
    target->ReleaseGLObjects();
    return complete;
}

}  // namespace

bool HasGLExtension(const char* name, int32_t glMajor) {
    if (!name) {
        return false;
    }
    // From GL 3 on the names are read one by one by index, because a core profile rejects
    // GL_EXTENSIONS as a single string. Older contexts only have the space-separated list handled
    // further down.
    if (glMajor > 2) {
        const GLint count = GetInt(GL_NUM_EXTENSIONS);
        for (GLint i = 0; i < count; ++i) {
            const char* ext = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            if (ext && std::strcmp(ext, name) == 0) {
                return true;
            }
        }
        return false;
    }
    const char* list = GLText(GL_EXTENSIONS);
    if (!list) {
        return false;
    }
    const size_t length = std::strlen(name);
    for (const char* p = list; *p;) {
        const char* end = std::strchr(p, ' ');
        const size_t tokenLength = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // Comparing the token length first makes this a whole-name match: looking for
        // GL_EXT_texture must not succeed on GL_EXT_texture3D, which shares its first 14
        // characters.
        if (tokenLength == length && std::strncmp(p, name, length) == 0) {
            return true;
        }
        if (!end) {
            break;
        }
        // Steps over the space. A trailing space leaves p on the terminator, which ends the loop.
        p = end + 1;
    }
    return false;
}

// Most flags hold when either the extension is listed or the version has the feature in core.
// m_gpuVendor must already be set, since two rules read it, and some flags are built from flags
// set earlier in this function, so the order of those lines matters.
void ApplyVersionRules(RenderDevice_OGL& d, GLVersion v, const ExtensionQuery& ext) {
    const bool gl3 = v.AtLeast(3, 0);
    d.m_hasUniformBuffers = ext("GL_ARB_uniform_buffer_object") || v.AtLeast(3, 1);
    d.m_hasSRGB = ext("GL_EXT_texture_sRGB") || gl3;
    d.m_hasTextureArrays = ext("GL_EXT_texture_array") || gl3;
    d.m_hasDepthTextures = ext("GL_ARB_depth_texture") || gl3;
    d.m_hasDepthTextures2 = d.m_hasDepthTextures3 = d.m_hasDepthTextures4 = d.m_hasDepthTextures;
    d.m_hasDepthStencil = ext("GL_EXT_depth_stencil") || gl3;
    d.m_hasPackedDepthStencil = ext("GL_EXT_packed_depth_stencil") || gl3;
    d.m_hasFloatDepth = ext("GL_ARB_depth_buffer_float") || gl3;
    d.m_hasPackedFloat = ext("GL_EXT_packed_float") || gl3;
    d.m_hasFloatTextures = ext("GL_ARB_texture_float") || gl3;
    d.m_hasFloatTextures2 = d.m_hasFloatTextures;
    d.m_hasNonPowerOfTwo = ext("GL_ARB_texture_non_power_of_two") || v.AtLeast(2, 0);
    d.m_hasTexture3D = ext("GL_EXT_texture3D") || gl3;
    d.m_hasAnisotropicFiltering = ext("GL_EXT_texture_filter_anisotropic") || gl3;
    d.m_hasMultisampleTextures = ext("GL_ARB_texture_multisample") || v.AtLeast(3, 2);
    // Built from the two flags above it, so it has to follow both. ApplyGLSLLevel clears it again
    // when it withdraws texture arrays.
    d.m_hasMultisampleTextureArrays = d.m_hasMultisampleTextures && d.m_hasTextureArrays;
    d.m_hasAtomicCounters = ext("GL_ARB_shader_atomic_counters") || v.AtLeast(4, 4);
    d.m_hasOcclusionQuery = ext("GL_ARB_occlusion_query") || gl3;
    d.m_hasTimerQuery = ext("GL_ARB_timer_query") || v.AtLeast(3, 3);
    d.m_hasShaderTextureLod = ext("GL_ARB_shader_texture_lod") || ext("GL_ATI_shader_texture_lod") || gl3;
    d.m_hasShaderTextureLod2 = d.m_hasShaderTextureLod;
    d.m_hasTextureGather = ext("GL_ARB_texture_gather") || v.AtLeast(4, 0);
    // The vendor test comes first and wins: on Intel the flag stays false even at GL 3 or with the
    // extension present.
    d.m_hasMapBufferRange =
        d.m_gpuVendor != GpuVendor::Intel && (ext("GL_ARB_map_buffer_range") || gl3);
    d.m_hasShadowSamplers = ext("GL_ARB_shadow") || gl3;
    d.m_hasDepthClamp = v.AtLeast(3, 2) || ext("GL_ARB_depth_clamp") || ext("GL_NV_depth_clamp") ||
                        ext("GL_EXT_depth_clamp");
    d.m_hasSyncObjects = ext("GL_ARB_sync") || v.AtLeast(3, 2);
    d.m_hasImageLoadStore = ext("GL_ARB_shader_image_load_store") || v.AtLeast(4, 2);
    d.m_hasProgramBinary = ext("GL_ARB_get_program_binary") || v.AtLeast(4, 1);
    d.m_hasDebugOutput = ext("GL_KHR_debug") || v.AtLeast(4, 3);
    d.m_hasDebugLabels = ext("GL_EXT_debug_label") || v.AtLeast(4, 3);
    d.m_hasFramebufferObjects = ext("GL_ARB_framebuffer_object") || gl3;
    d.m_hasFramebufferObjectsEXT = ext("GL_EXT_framebuffer_object");
    d.m_hasSeamlessCubeMaps = ext("GL_ARB_seamless_cube_map") || v.AtLeast(3, 2);
    d.m_hasVertexArrays = ext("GL_ARB_vertex_array_object") || gl3;
    d.m_useGeometryVertexArrays = d.m_hasVertexArrays;
    d.m_hasMultiBind = ext("GL_ARB_multi_bind") || v.AtLeast(4, 4);
    d.m_hasPixelBuffers = ext("GL_ARB_pixel_buffer_object") || v.AtLeast(2, 1);
    d.m_hasPixelBuffers2 = d.m_hasPixelBuffers;
    d.m_hasBufferStorage = ext("GL_ARB_buffer_storage") || v.AtLeast(4, 4);
    d.m_hasIntelMapTexture = ext("GL_INTEL_map_texture");
    d.m_hasTextureBarrier = ext("GL_NV_texture_barrier");
    // The window system gives the client no swap-interval control: the VSync setting has no
    // range and the context parameter is never stored.
    d.m_hasSwapIntervalControl = false;
    d.m_invalidateOtherFramebuffers = ext("GL_ARB_invalidate_subdata") || v.AtLeast(4, 3);
    d.m_invalidateBoundFramebuffer = d.m_invalidateOtherFramebuffers;
    d.m_hasTextureStorage = ext("GL_ARB_texture_storage") || v.AtLeast(4, 2);
    d.m_hasTextureStorageMultisample = ext("GL_ARB_texture_storage_multisample") || v.AtLeast(4, 3);
    d.m_hasShaderBitEncoding = ext("GL_ARB_shader_bit_encoding") || v.AtLeast(3, 3);
    d.m_hasCopyImage = ext("GL_ARB_copy_image") || v.AtLeast(4, 3);
    d.m_useCopyImageForTextureCopy = d.m_hasCopyImage;
    // Resolving through image copies is held back on Intel, while plain texture copies in the line
    // above use them on every vendor.
    d.m_useCopyImageForResolve = d.m_gpuVendor != GpuVendor::Intel && d.m_hasCopyImage;
    d.m_hasParallelShaderCompile = ext("GL_KHR_parallel_shader_compile");
    d.m_hasGenerateMipmap = gl3;
    // Compute also needs image load/store, set earlier. A GL 4.1 driver that lists
    // GL_ARB_compute_shader but not GL_ARB_shader_image_load_store therefore ends up without
    // compute.
    d.m_hasComputeShaders = (v.AtLeast(4, 3) || ext("GL_ARB_compute_shader")) && d.m_hasImageLoadStore;
}

// Withdraws features by vendor on GL 3 and below, so it must run after ApplyVersionRules, which
// would otherwise set them again. On Intel with GL 3.3, uniform buffers are first enabled by the
// 3.1 rule and then cleared here; with GL 4.0 they stay.
void ApplyVendorRules(RenderDevice_OGL& d, GLVersion v) {
    const bool upTo3 = v.major <= 3;
    d.m_useSecondContext = true;
    d.m_useAsyncProgramCompile = true;
    if (d.m_gpuVendor == GpuVendor::Intel && upTo3) {
        d.m_hasUniformBuffers = false;
        d.m_hasPixelBuffers2 = false;
        d.m_useSecondContext = false;
        d.m_useAsyncProgramCompile = false;
    }
    if (d.m_gpuVendor == GpuVendor::Nvidia && upTo3) {
        d.m_hasUniformBuffers = false;
        d.m_useAsyncProgramCompile = false;
    }
    // Applies to every vendor: at GL 3.3 texture storage is off even when the driver lists the
    // extension.
    if (upTo3) {
        d.m_hasTextureStorage = false;
    }
    // Runs last because it combines the vendor decisions above with the sync-object flag from the
    // version rules; background compiling needs a second context and fences.
    d.m_useAsyncProgramCompile = d.m_useAsyncProgramCompile && d.m_useSecondContext && d.m_hasSyncObjects;
}

void ParseGLSLVersion(const char* text, int32_t& major, int32_t& minor) {
    major = 0;
    minor = 0;
    int a = 0, b = 0;
    // The second pattern needs at least one non-digit before the number, so the first one is still
    // required for text that starts with a digit. "4.60 build" gives 4 and 60 by the first; "GLSL
    // ES 3.00" gives 3 and 0 by the second. A major of 0 counts as unreadable.
    if (text && (std::sscanf(text, "%d.%d", &a, &b) == 2 || std::sscanf(text, "%*[^0-9]%d.%d", &a, &b) == 2) &&
        a != 0) {
        major = a;
        minor = b;
        return;
    }
    // Null or unreadable text falls back to 1.10, which ApplyGLSLLevel turns into level 2, the
    // lower of its two levels.
    major = 1;
    minor = 10;
}

// Needs the device's GL version, GLSL version and vendor filled in, and the version rules already
// applied, because it only takes features away.
void ApplyGLSLLevel(RenderDevice_OGL& d) {
    // GLSL 4.40 is lowered to 4.30 for this vendor on GL 4; other minor versions are left as
    // reported.
    if (d.m_glMajorVersion == 4 && d.m_gpuVendor == GpuVendor::Amd && d.m_glslMinorVersion == 40) {
        d.m_glslMinorVersion = 30;
    }
    if (d.m_glMajorVersion != 4 && d.m_gpuVendor == GpuVendor::Intel && d.m_glMajorVersion <= 3) {
        d.m_hasTexture3D = false;
    }
    if (d.m_glslMajorVersion == 1) {
        if (d.m_gpuVendor == GpuVendor::Intel && d.m_glslMinorVersion <= 20) {
            d.m_hasShaderTextureLod2 = false;
        }
        // The minor version has two digits, so this means below 1.30. GLSL 1.20 gives level 2
        // without texture arrays, while 1.30 gives level 3 and keeps them. Any major other than 1
        // goes straight to level 3.
        if (d.m_glslMinorVersion <= 29) {
            d.m_hasTextureArrays = false;
            d.m_hasMultisampleTextureArrays = false;
            d.m_glslLevel = 2;
        } else {
            d.m_glslLevel = 3;
        }
    } else {
        d.m_glslLevel = 3;
    }
    // Clearing the float flags here also makes RunCapabilityProbe skip the render-target tests
    // that depend on them.
    if (d.m_glslLevel == 2) {
        d.m_hasPackedFloat = false;
        d.m_hasFloatTextures = false;
        d.m_hasFloatTextures2 = false;
    }
}

// Reads the vendor, GL major version and GLSL level, so all three must be settled before the call.
void ComputeMemoryBudgets(RenderDevice_OGL& d, uint32_t systemMB, uint32_t videoFallbackMB, int64_t videoKB) {
    d.m_systemMemoryMB = static_cast<int32_t>(systemMB);
    // Kilobytes to whole megabytes: 2097152 KB becomes 2048 MB. Less than 1024 KB becomes 0 and is
    // treated like no report, which brings in the fallback figure.
    d.m_videoMemoryMB = static_cast<int32_t>(videoKB >> 10);
    if (d.m_videoMemoryMB == 0) {
        d.m_videoMemoryMB = static_cast<int32_t>(videoFallbackMB);
    }
    d.m_systemMemoryBudgetMB = d.m_systemMemoryMB;
    d.m_videoMemoryBudgetMB = d.m_videoMemoryMB;
    // With no known video memory, or on Intel, the video budget is carved out of system memory.
    // 8192 MB gives 2703 for video and 5489 for the system; subtracting the truncated share keeps
    // the sum at 8192.
    if (d.m_videoMemoryMB == 0 || d.m_gpuVendor == GpuVendor::Intel) {
        d.m_videoMemoryBudgetMB = static_cast<int32_t>(static_cast<float>(d.m_systemMemoryMB) * 0.33f);
        d.m_systemMemoryBudgetMB = d.m_systemMemoryMB - d.m_videoMemoryBudgetMB;
    }
    const uint32_t system = static_cast<uint32_t>(d.m_systemMemoryBudgetMB);
    d.m_systemMemoryLevel = system <= 1535 ? 0 : system < 2048 ? 1 : system < 3072 ? 3 : 4;
    const uint32_t video = static_cast<uint32_t>(d.m_videoMemoryBudgetMB);
    // The level follows the budget, not the reported size: 511 MB gives 0, 512 gives 1, 1024 gives
    // 2, 1536 gives 3 and 2048 gives 4.
    d.m_videoMemoryLevel = video <= 511 ? 0 : video < 1024 ? 1 : video < 1536 ? 2 : video < 2048 ? 3 : 4;
    const DeferredRenderContext_OGL* main = d.GetMainContext();
    (void)main;
    // Old Intel drivers and GLSL level 2 are put in the lowest video class however much memory
    // they have, overriding the level just computed.
    if ((d.m_gpuVendor == GpuVendor::Intel && d.m_glMajorVersion <= 3) || d.m_glslLevel <= 2) {
        d.m_videoMemoryLevel = 0;
        d.m_lowEndGpu = true;
    }
}

// Each stage feeds the next: vendor and limits, version rules, trial uploads, vendor rules, GLSL
// level, render-target tests, then memory budgets. Later stages read and withdraw flags set by
// earlier ones, so they cannot be reordered freely. The context must be current on the calling
// thread.
void RunCapabilityProbe(RenderDevice_OGL& d, ImmediateRenderContext_OGL_CGL& context) {
    if (const char* t = GLText(GL_RENDERER)) {
        d.m_renderer = t;
    }
    if (const char* t = GLText(GL_VENDOR)) {
        d.m_vendor = t;
    }
    if (const char* t = GLText(GL_VERSION)) {
        d.m_version = t;
    }
    // Has to precede the version rules, which test the vendor.
    d.m_gpuVendor = GpuVendorFromText(d.m_vendor.c_str());
    const std::string renderer = d.m_renderer;
    // The version comes from the context's own numbers; the GL_VERSION text is only stored.
    const GLVersion v{context.m_glMajorVersion, context.m_glMinorVersion};
    const int32_t M = v.major;
    DrainErrors();

    d.m_maxRenderbufferSize = GetInt(GL_MAX_RENDERBUFFER_SIZE);
    gl.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &d.m_maxAnisotropy);
    d.m_maxVertexAttribs = GetInt(GL_MAX_VERTEX_ATTRIBS);
    d.m_maxTextureSize = GetInt(GL_MAX_TEXTURE_SIZE);
    d.m_maxCubeMapSize = GetInt(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    d.m_maxTextureUnits = GetInt(GL_MAX_TEXTURE_IMAGE_UNITS);
    d.m_maxImageUnits = GetInt(GL_MAX_IMAGE_UNITS);
    d.m_maxCombinedTextureUnits = GetInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    // This query writes two integers, width and height, so the destination must hold both.
    gl.GetIntegerv(GL_MAX_VIEWPORT_DIMS, d.m_maxViewportDims);
    d.m_maxVaryingVectors = GetInt(GL_MAX_VARYING_VECTORS);
    d.m_maxColourAttachments = GetInt(GL_MAX_COLOR_ATTACHMENTS);
    // GL counts single components here, while the device stores four-component vectors: 4096
    // components become 1024 vectors.
    d.m_maxVertexUniformVectors = GetInt(GL_MAX_VERTEX_UNIFORM_COMPONENTS) / 4;
    d.m_maxFragmentUniformVectors = GetInt(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS) / 4;
    d.m_maxVertexOutputVectors = GetInt(GL_MAX_VERTEX_OUTPUT_COMPONENTS) / 4;
    d.m_maxFragmentInputVectors = GetInt(GL_MAX_FRAGMENT_INPUT_COMPONENTS) / 4;
    DrainErrors();  // limits a core profile does not know leave an error

    const ExtensionQuery ext = [M](const char* name) { return HasGLExtension(name, M); };
    ApplyVersionRules(d, v, ext);

    // S3TC
    d.m_hasS3TC = false;
    // The extension or version only decides whether to try. The flag itself needs both the DXT1
    // and the DXT5 upload to be accepted.
    if (ext("GL_EXT_texture_compression_s3tc") || ext("GL_EXT_texture_compression_dxt5") || M >= 3) {
        const bool dxt1 = TryCompressedUpload(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, 8);
        const bool dxt5 = TryCompressedUpload(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 16);
        d.m_hasS3TC = dxt1 && dxt5;
        // sRGB support is withdrawn as a whole if either sRGB variant of the compressed formats is
        // refused, even though the extension or version rule had granted it.
        if (d.m_hasS3TC && d.m_hasSRGB) {
            if (!TryCompressedUpload(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 4, 8) ||
                !TryCompressedUpload(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 4, 16)) {
                d.m_hasSRGB = false;
            }
        }
        gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    // ETC2
    bool etc2 = false;
    if (ext("GL_ARB_ES3_compatibility")) {
        etc2 = TryCompressedUpload(GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 16);
        if (etc2) {
            DrainErrors();
            unsigned char zeros[64] = {};
            GLuint texture = 0;
            gl.GenTextures(1, &texture);
            gl.BindTexture(GL_TEXTURE_2D, texture);
            // An 8x8 image is four 4x4 blocks of 16 bytes, so it uses exactly the 64 bytes of the
            // array.
            gl.CompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 8, 8, 0, 64, zeros);
            if (gl.GetError() != GL_NO_ERROR) {
                etc2 = false;
            } else {
                // Checks partial updates as well as full uploads. One 4x4 block should take 16
                // bytes; if that is refused, 32 is tried and, when accepted, recorded so that
                // uploads can pass the doubled size. If both fail, ETC2 is given up.
                gl.CompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGBA8_ETC2_EAC, 16, zeros);
                if (gl.GetError() != GL_NO_ERROR) {
                    gl.CompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGBA8_ETC2_EAC, 32, zeros);
                    if (gl.GetError() == GL_NO_ERROR) {
                        d.m_etc2SubImageDoubleSize = true;
                    } else {
                        etc2 = false;
                    }
                }
            }
            gl.DeleteTextures(1, &texture);
        }
        if (etc2 && d.m_hasSRGB && !TryCompressedUpload(GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, 4, 16)) {
            d.m_hasSRGB = false;
        }
        gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    // S3TC takes precedence, so the two flags are never both set by this probe.
    d.m_hasETC2 = etc2 && !d.m_hasS3TC;
    // The probe bound textures on the active unit behind the shadow's back.
    context.m_state.m_textures[context.m_state.m_activeTextureUnit] = 0;

    d.m_hasFragmentDepth = d.m_hasStandardDerivatives = d.m_featureFlag256 = d.m_hasMapBuffer = true;
    d.m_featureFlag433 = d.m_featureFlag434 = d.m_useWorkerContexts = d.m_allowSecondContext = true;
    d.m_maxUniformBufferBindings = GetInt(GL_MAX_UNIFORM_BUFFER_BINDINGS);
    d.m_maxUniformBlockSize = GetInt(GL_MAX_UNIFORM_BLOCK_SIZE);
    // The query is only made where the enum exists; otherwise the field keeps its earlier value.
    if (M >= 3 || ext("GL_EXT_gpu_shader4")) {
        d.m_maxProgramTexelOffset = GetInt(GL_MAX_PROGRAM_TEXEL_OFFSET);
    }
    if (v.AtLeast(3, 2)) {
        d.m_maxColourTextureSamples = GetInt(GL_MAX_COLOR_TEXTURE_SAMPLES);
        d.m_maxDepthTextureSamples = GetInt(GL_MAX_DEPTH_TEXTURE_SAMPLES);
    }
    ApplyVendorRules(d, v);
    d.m_useBufferRecycling = true;
    // ApplyGLSLLevel and ComputeMemoryBudgets read the version from the device, so it must be
    // copied before either runs.
    d.m_glMajorVersion = context.m_glMajorVersion;
    d.m_glMinorVersion = context.m_glMinorVersion;

    if (const char* t = GLText(GL_SHADING_LANGUAGE_VERSION)) {
        d.m_glslVersionString = t;
    }
    ParseGLSLVersion(d.m_glslVersionString.empty() ? nullptr : d.m_glslVersionString.c_str(), d.m_glslMajorVersion,
                     d.m_glslMinorVersion);
    ApplyGLSLLevel(d);

    // A substring match on the renderer text, limited to GL 3 and below. It suppresses only the
    // test of format 6, whose field then keeps its earlier value.
    const bool oldRadeon = renderer.size() > 3 && d.m_gpuVendor == GpuVendor::Amd && M <= 3 &&
                           renderer.find("HD 4") != std::string::npos;
    if (d.m_hasFloatTextures2) {
        d.m_renderableFormat1 = TestRenderTarget(1);
    }
    if (d.m_hasFloatTextures) {
        d.m_renderableFormat3 = TestRenderTarget(3);
    }
    if (d.m_hasPackedFloat && !oldRadeon) {
        d.m_renderableFormat6 = TestRenderTarget(6);
    }
    d.m_renderableFormat24 = TestRenderTarget(24);

    if (d.m_hasComputeShaders) {
        for (GLuint i = 0; i < 3; ++i) {
            // These limits are indexed by axis, with 0, 1 and 2 for x, y and z, so each needs its
            // own query.
            gl.GetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, i, &d.m_maxComputeWorkGroupCount[i]);
            gl.GetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_SIZE, i, &d.m_maxComputeWorkGroupSize[i]);
        }
        d.m_maxComputeInvocations = GetInt(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS);
    }
    DrainErrors();

    int64_t videoKB = 0;
    if (ext("GL_NVX_gpu_memory_info")) {
        videoKB = GetInt(0x9048);  // GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX
    }
    if (d.m_gpuVendor == GpuVendor::Amd) {
        // Each of these queries writes four integers, hence the array, though only the first is
        // used. Resetting it each round keeps a rejected query from adding the previous result
        // again.
        GLint values[4] = {};
        for (GLenum query : {0x87FB, 0x87FC, 0x87FD}) {  // VBO, texture, renderbuffer free memory (ATI)
            values[0] = 0;
            gl.GetIntegerv(query, values);
            videoKB += values[0];
        }
        DrainErrors();
    }
    // Collected here only if nothing has done so earlier. The pointer is still tested afterwards,
    // and both figures become 0 if it remains null.
    if (!g_systemInfo) {
        SystemInfo::Collect(new SystemInfo());
    }
    const uint32_t systemMB = g_systemInfo ? g_systemInfo->physicalMemoryMb : 0;
    const uint32_t fallbackMB = g_systemInfo ? g_systemInfo->videoMemoryFallbackMb : 0;
    ComputeMemoryBudgets(d, systemMB, fallbackMB, videoKB);
}

}  // namespace mrv
