/*
 * Reduces a colour texture to one average luminance by way of logarithms, then moves a stored
 * adapted luminance towards it on every Update. CreateEyeAdaptation tries the compute variant and
 * falls back to the fragment one. Both variants take their targets from AcquireLuminanceTarget,
 * where the first success fixes m_format for the rest of the set, and the shader text is then
 * written to suit that format. Both also swap the m_adapted pair on each Update, so that entry 0
 * is the one written last and entry 1 the value before it. Update does nothing until
 * CreateDeviceResources has filled the handles it needs.
 */
#include "client/renderer/post/EyeAdaptation.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <utility>

#include "client/renderer/materials/TextureBlitter.h"
#include "client/renderer/post/PostFilters.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

constexpr int32_t kLuminanceUtilsText = 27;
constexpr int32_t kPackUtilsText = 41;
constexpr int32_t kLogLuminanceComputeText = 47;
constexpr int32_t kUnpackUtilsText = 104;

constexpr int32_t kFormatR16F = 21;
constexpr int32_t kFormatR32F = 11;
constexpr int32_t kFormatRGB16F = 4;
constexpr int32_t kFormatRGBA8 = 7;

RenderTargetHandle AcquireOne(RenderTargetManager& manager, const char* name, int32_t w, int32_t h, int32_t format) {
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = format;
    return manager.Acquire(name, GL_TEXTURE_2D, &desc, 1, nullptr, 0);
}

void ReleaseAll(RenderTargetManager* manager, RenderTargetHandle* targets, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Without a manager the handles are still emptied, so the owner sees no targets
        // afterwards.
        if (manager != nullptr) {
            manager->Release(targets[i]);
        }
        targets[i].reset();
    }
}

Texture_OGL* Colour(const RenderTargetHandle& target) { return target ? target->GetColourTexture(0) : nullptr; }

// The time constant's factor, the speed's reciprocal. A speed of 0 (or one whose reciprocal
// overflows) holds the adapted value: the largest finite factor keeps the step's
// 1 - exp(-dt / tau) at 0 where an infinite one is not safe in every shader and 0 would jump to
// the measured value at once (and divide 0 by 0 on a frame without time). A negative speed
// holds it too: its negative time constant would grow the value without bound every frame.
float ExposureSpeedMul(float speed) {
    if (speed <= 0.0f) return std::numeric_limits<float>::max();
    // A speed of 4 gives 0.25. A speed of 1e-39 would give about 1e39, beyond the float maximum of
    // about 3.4e38, so the infinite result is replaced; a NaN speed passes the test above and is
    // caught here too.
    const float reciprocal = 1.0f / speed;
    return std::isfinite(reciprocal) ? reciprocal : std::numeric_limits<float>::max();
}

// The fragment prologue, the luminance functions and the storage functions of the mode.
std::string FragmentHead(int32_t packingMode) {
    // Every fragment program below starts with this head, so the Pack and Unpack names in their
    // bodies match the format the targets really have.
    std::ostringstream stream = BuildGLSLHeader(GL_FRAGMENT_SHADER);
    stream << ShaderSourceStore::GetSource(kLuminanceUtilsText) << WriteLuminanceUnpackFunctions(packingMode);
    return stream.str();
}

// Gives both adapted targets the same starting value, so it does not matter which of them the swap
// in Update turns into the previous one. In float storage it reads as a luminance of 1.
void ClearToOne(DeferredRenderContext_OGL& context, RenderTargetHandle* targets) {
    for (int i = 0; i < 2; ++i) {
        if (targets[i]) {
            context.ClearRenderTargetColour(targets[i].get(), 1.0f, 1.0f, 1.0f, 1.0f);
        }
    }
}

}  // namespace

// Returned by reference so that a caller can install or clear the check; while it is empty,
// AcquireLuminanceTarget skips it.
std::function<bool(const char* name)>& LuminanceTargetCheckForTest() {
    static std::function<bool(const char*)> check;
    return check;
}

RenderTargetHandle AcquireLuminanceTarget(RenderTargetManager& manager, const char* name, int32_t w, int32_t h,
                                          bool forCompute, int32_t& format) {
    if (const std::function<bool(const char*)>& check = LuminanceTargetCheckForTest(); check && !check(name)) {
        return {};
    }
    // A format fixed by an earlier target is the only one tried, with no fallback. The targets of
    // one set must agree, since the storage functions and the image layouts in the shaders are
    // chosen once for all of them.
    if (format != 0) {
        return AcquireOne(manager, name, w, h, format);
    }
    const RenderDevice_OGL* device = GetRenderDevice();
    const bool halfFloat = device != nullptr && device->m_hasFloatTextures;
    const bool fullFloat = device != nullptr && device->m_hasFloatTextures2;
    // Listed in order of preference. A device with only m_hasFloatTextures2 tries R32F and then
    // RGBA8. Compute leaves out RGB16F because OpenGL image load/store has no three-channel
    // half-float format. RGBA8 is not tied to a device flag, so it is the last resort everywhere.
    const std::pair<int32_t, bool> candidates[] = {
        {kFormatR16F, halfFloat}, {kFormatR32F, fullFloat}, {kFormatRGB16F, halfFloat && !forCompute},
        {kFormatRGBA8, true}};
    for (const auto& [candidate, allowed] : candidates) {
        if (!allowed) {
            continue;
        }
        RenderTargetHandle target = AcquireOne(manager, name, w, h, candidate);
        if (target) {
            // Written only on success, so after a complete failure the caller's format is still 0.
            format = candidate;
            return target;
        }
    }
    return {};
}

std::string WriteLuminanceUnpackFunctions(int32_t packingMode) {
    std::string out;
    if (packingMode == kLuminancePackingRGBA8) {
        // GLSL needs a function declared before it is called, so the stored texts come ahead of
        // the wrappers that use them.
        out += ShaderSourceStore::GetSource(kPackUtilsText);
        out += ShaderSourceStore::GetSource(kUnpackUtilsText);
        // The log functions map -16 to 16 onto the 0 to 1 that the packed form holds. A log
        // luminance of -4 is stored as -4 * 0.03125 + 0.5 = 0.375 and read back as (0.375 - 0.5) *
        // 32 = -4.
        out +=
            "\nhighp float UnpackLuminanceFloat(highp vec4 c) { return UnpackRGBAToFloat(c); }\n"
            "highp float UnpackLuminanceLog(highp vec4 c) { return (UnpackRGBAToFloat(c) - 0.5) * 32.0; }\n"
            "vec4 PackLuminanceFloat(highp float v) { return PackFloatToRGBA(v); }\n"
            "vec4 PackLuminanceLog(highp float v) { return PackFloatToRGBA(v * 0.03125 + 0.5); }\n";
    } else {
        // Only the red channel carries the value, so the same text serves R16F, R32F and RGB16F.
        out +=
            "\nhighp float UnpackLuminanceFloat(highp vec4 c) { return c.r; }\n"
            "highp float UnpackLuminanceLog(highp vec4 c) { return c.r; }\n"
            "vec4 PackLuminanceFloat(highp float v) { return vec4(v, 0.0, 0.0, 1.0); }\n"
            "vec4 PackLuminanceLog(highp float v) { return vec4(v, 0.0, 0.0, 1.0); }\n";
    }
    out += "highp float UnpackLuminanceExpFloat(highp vec4 c) { return UnpackLuminanceFloat(c); }\n";
    return out;
}

// ---- Fragment variant ----

EyeAdaptationFragment::~EyeAdaptationFragment() { ReleaseDeviceResources(); }

// Acquires all targets before writing any shader text, because the format granted decides the
// packing mode and with it the functions in every program. If any target is refused, everything
// acquired so far is released.
bool EyeAdaptationFragment::CreateDeviceResources() {
    ReleaseDeviceResources();
    if (m_manager == nullptr) {
        return false;
    }
    // Lets the first target choose a format afresh; a value left from an earlier creation would be
    // the only one tried.
    m_format = 0;
    for (int32_t i = 0; i < 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%d", "AvgLumIntermediateRT", static_cast<int>(i));
        const int32_t side = kIntermediateSides[i];
        m_intermediate[i] = AcquireLuminanceTarget(*m_manager, name, side, side, false, m_format);
        if (!m_intermediate[i]) {
            ReleaseDeviceResources();
            return false;
        }
    }
    m_adapted[0] = AcquireLuminanceTarget(*m_manager, "AdaptedLum0RT", 1, 1, false, m_format);
    m_adapted[1] = AcquireLuminanceTarget(*m_manager, "AdaptedLum1RT", 1, 1, false, m_format);
    if (!m_adapted[0] || !m_adapted[1]) {
        ReleaseDeviceResources();
        return false;
    }
    m_packingMode = m_format == kFormatRGBA8 ? kLuminancePackingRGBA8 : kLuminancePackingFloat;
    const std::string head = FragmentHead(m_packingMode);

    std::ostringstream filter;
    filter << head << "uniform sampler2D sSceneHDRTex;\nuniform highp vec4 uSampleOffsets3x3[5];\nin highp vec2 vTexCoord;\n"
           << "void main()\n{\n    vec3 sum = vec3(0.0);\n";
    // Nine taps are packed two to a vec4, so tap 3 reads element 1 in zw and tap 8 reads element 4
    // in xy. Update must fill the array in the same order.
    for (int32_t i = 0; i < 9; ++i) {
        filter << "    sum += texture2DLodCompat(sSceneHDRTex, vTexCoord + uSampleOffsets3x3[" << i / 2 << "]."
               << (i % 2 == 0 ? "xy" : "zw") << ", 0.0).rgb;\n";
    }
    // The colours are averaged first and the logarithm is taken once, of the mean colour's
    // luminance.
    filter << "    gl_FragColor = PackLuminanceLog(log(CalculateLuminance(sum / 9.0)));\n}\n";

    // Both reduction programs average 16 log values and differ only in what they store. The
    // exponential of a mean of logs is a geometric mean: luminances 1 and 100 give 10 instead of
    // 50.5, so a few very bright pixels pull the result up less.
    auto reduction = [&](const char* store) {
        std::ostringstream text;
        text << head << "uniform sampler2D sLogLumTex;\nuniform highp vec4 uSampleOffsets4x4[8];\nin highp vec2 vTexCoord;\n"
             << "void main()\n{\n    highp float sum = 0.0;\n";
        for (int32_t i = 0; i < 16; ++i) {
            text << "    sum += UnpackLuminanceLog(texture2DLodCompat(sLogLumTex, vTexCoord + uSampleOffsets4x4[" << i / 2
                 << "]." << (i % 2 == 0 ? "xy" : "zw") << ", 0.0));\n";
        }
        text << "    highp float mean = sum * 0.0625;\n    gl_FragColor = " << store << ";\n}\n";
        return text.str();
    };

    // Both inputs are 1 x 1, so the coordinate (0, 0) serves for each. The adapted value is raised
    // to at least 0.00001 before it is packed.
    std::ostringstream adapt;
    adapt << head
          << "uniform sampler2D sAvgLumTex;\nuniform sampler2D sPrevAdaptedLumTex;\nuniform highp float uTimeDelta;\n"
             "uniform highp float uExposureSpeedMul;\nin highp vec2 vTexCoord;\n"
             "void main()\n{\n"
             "    highp float l = UnpackLuminanceFloat(texture2DLodCompat(sAvgLumTex, vec2(0.0, 0.0), 0.0));\n"
             "    highp float a = UnpackLuminanceFloat(texture2DLodCompat(sPrevAdaptedLumTex, vec2(0.0, 0.0), 0.0));\n"
             "    gl_FragColor = PackLuminanceFloat(max(0.00001, CalcAdaptedLumRodsCones(l, a, uTimeDelta, "
             "uExposureSpeedMul)));\n}\n";

    // A program that is null after this does not fail the creation; Update checks all four and
    // returns early while one is missing.
    m_logFilter = BuildPostProgram(filter.str());
    m_logReduce = BuildPostProgram(reduction("PackLuminanceLog(mean)"));
    m_finalReduce = BuildPostProgram(reduction("PackLuminanceFloat(exp(mean))"));
    m_adapt = BuildPostProgram(adapt.str());
    m_firstFrame = true;
    return true;
}

// Keeps the programs, but Update does nothing from here on until CreateDeviceResources has
// acquired the targets again.
void EyeAdaptationFragment::ReleaseTargets() {
    ReleaseAll(m_manager, m_intermediate, 4);
    ReleaseAll(m_manager, m_adapted, 2);
}

void EyeAdaptationFragment::ReleaseDeviceResources() {
    ReleaseTargets();
    ReleasePostProgram(m_logFilter);
    ReleasePostProgram(m_logReduce);
    ReleasePostProgram(m_finalReduce);
    ReleasePostProgram(m_adapt);
}

// Entry 3 is the 1 x 1 end of the reductions and holds luminance, while entries 0 to 2 hold
// logarithms.
Texture_OGL* EyeAdaptationFragment::GetAverageLuminanceTexture() const { return Colour(m_intermediate[3]); }
Texture_OGL* EyeAdaptationFragment::GetAdaptedLuminanceTexture() const { return Colour(m_adapted[0]); }

void EyeAdaptationFragment::Update(DeferredRenderContext_OGL& context, Texture_OGL* colour, float deltaSeconds,
                                   float speed) {
    if (colour == nullptr || !m_intermediate[3] || !m_adapted[0] || !m_adapted[1] || !m_logFilter || !m_logReduce ||
        !m_finalReduce || !m_adapt) {
        return;
    }
    if (m_firstFrame) {
        ClearToOne(context, m_adapted);
        m_firstFrame = false;
    }
    RenderItem item;
    InitFullscreenPassItem(item);
    static const UniformName k3x3("uSampleOffsets3x3");
    static const UniformName k4x4("uSampleOffsets4x4");

    // Log luminance of the 3 x 3 neighbourhood.
    {
        const float dx = 1.0f / static_cast<float>(colour->GetDesc().width);
        const float dy = 1.0f / static_cast<float>(colour->GetDesc().height);
        // Nine x, y pairs fill 18 floats; the last two stay 0, as the uniform is uploaded as five
        // whole vec4s.
        float offsets[20] = {};
        int32_t n = 0;
        for (int32_t y = -1; y <= 1; ++y) {
            for (int32_t x = -1; x <= 1; ++x) {
                offsets[n * 2] = static_cast<float>(x) * dx;
                offsets[n * 2 + 1] = static_cast<float>(y) * dy;
                ++n;
            }
        }
        SetUniform4fv(m_logFilter.get(), m_logFilter->GetUniformLocation(k3x3), 5, offsets, 0);
        m_intermediate[0]->InvalidateContents();
        DrawPostPass(context, m_quad, item, m_intermediate[0].get(), colour, "sSceneHDRTex", m_logFilter.get(), nullptr);
    }
    // 4 x 4 reductions: log means, then the exponential of the last mean.
    for (int32_t k = 1; k <= 3; ++k) {
        // The passes go from 64 to 16, 16 to 4 and 4 to 1 on a side. Only the last uses the
        // program that stores the exponential, because each earlier result is read as a logarithm
        // by the next pass.
        ShaderProgram_OGL* program = k < 3 ? m_logReduce.get() : m_finalReduce.get();
        const Texture_OGL* input = Colour(m_intermediate[k - 1]);
        const float dx = 1.0f / static_cast<float>(input->GetDesc().width);
        const float dy = 1.0f / static_cast<float>(input->GetDesc().height);
        float offsets[32] = {};
        int32_t n = 0;
        // An output pixel's centre falls on a corner between input texels, and these offsets reach
        // the texel centres around it. From 64 to 16, pixel 0 has its centre at 2 texels, so the
        // taps land at 0.5, 1.5, 2.5 and 3.5. Each input texel is therefore read by exactly one
        // output pixel.
        for (const float y : {-1.5f, -0.5f, 0.5f, 1.5f}) {
            for (const float x : {-1.5f, -0.5f, 0.5f, 1.5f}) {
                offsets[n * 2] = x * dx;
                offsets[n * 2 + 1] = y * dy;
                ++n;
            }
        }
        SetUniform4fv(program, program->GetUniformLocation(k4x4), 8, offsets, 0);
        m_intermediate[k]->InvalidateContents();
        DrawPostPass(context, m_quad, item, m_intermediate[k].get(), input, "sLogLumTex", program, nullptr);
    }
    // The target written last frame becomes the previous one.
    std::swap(m_adapted[0], m_adapted[1]);
    static const UniformName kPrevious("sPrevAdaptedLumTex");
    static const UniformName kTimeDelta("uTimeDelta");
    static const UniformName kSpeed("uExposureSpeedMul");
    ShaderProgram_OGL* program = m_adapt.get();
    SetUniform1f(program, program->GetUniformLocation(kTimeDelta), deltaSeconds);
    SetUniform1f(program, program->GetUniformLocation(kSpeed), ExposureSpeedMul(speed));
    RenderItem adaptItem;
    InitFullscreenPassItem(adaptItem);
    const DefaultRenderStates* defaults = GetDefaultRenderStates();
    // The previous value comes from entry 1 while the pass writes entry 0; the swap above keeps
    // the pass from sampling the texture it draws into.
    AddTexture(*adaptItem.GetStateSet(), 1, Colour(m_adapted[1]), program->GetUniformLocation(kPrevious),
               defaults ? &defaults->m_pointClampSampler : nullptr);
    Viewport viewport;
    viewport.width = 1;
    viewport.height = 1;
    DrawPostPass(context, m_quad, adaptItem, m_adapted[0].get(), Colour(m_intermediate[3]), "sAvgLumTex", program,
                 &viewport);
}

// ---- Compute variant ----

std::string EyeAdaptationCompute::BuildComputeSource(const std::string& prologue, int32_t format, int32_t groupSize,
                                                     const char* entry) {
    // Image access needs a layout that fits the texture's format. CreateDeviceResources passes
    // only R16F or R32F: RGB16F is never offered to compute, and RGBA8 makes the creation fail
    // before any source is built.
    const char* layout = format == kFormatR16F ? "r16f" : "r32f";
    std::ostringstream text;
    // The binding numbers are the image units Update passes to AddImage, so the two must change
    // together. The shared array has one slot for each invocation of a group: 64 for a group size
    // of 8, and 4 for a size of 2.
    text << prologue << "uniform highp sampler2D sSourceTex;\n"
         << "layout(binding = 0, " << layout << ") uniform highp image2D uPrevAdaptedLumTex;\n"
         << "layout(binding = 1, " << layout << ") writeonly uniform highp image2D uTargetAvgLumTex;\n"
         << "layout(binding = 2, " << layout << ") writeonly uniform highp image2D uTargetAdaptedLumTex;\n"
         << "#define AVG_LUMINANCE_FILTER_COMPUTE_DOWNSAMPLE_DEBUG 0\n"
         << "#define AVG_LUMINANCE_FILTER_COMPUTE_DOWNSAMPLE_LOG_ENCODE 1\n"
         << "const int cGroupSharedDim = " << groupSize << ";\n"
         << "shared highp float gsLogLuminanceSamples[" << groupSize * groupSize << "];\n"
         << "layout(local_size_x = " << groupSize << ", local_size_y = " << groupSize << ") in;\n"
         << ShaderSourceStore::GetSource(kLogLuminanceComputeText) << "\nvoid main()\n{\n    " << entry << "();\n}\n";
    return text.str();
}

EyeAdaptationCompute::~EyeAdaptationCompute() { ReleaseDeviceResources(); }

bool EyeAdaptationCompute::CreateDeviceResources() {
    ReleaseDeviceResources();
    ShaderProgramCache_OGL* cache = ShaderProgramCache_OGL::Get();
    if (m_manager == nullptr || cache == nullptr) {
        return false;
    }
    m_format = 0;
    m_average = AcquireLuminanceTarget(*m_manager, "AvgLumRT1x1", 1, 1, true, m_format);
    // The others wait for the first one to succeed, since it sets the format that they must share.
    if (m_average) {
        m_blocks = AcquireLuminanceTarget(*m_manager, "AvgLumRT8x8", 8, 8, true, m_format);
        m_adapted[0] = AcquireLuminanceTarget(*m_manager, "AdaptedLum0RT", 1, 1, true, m_format);
        m_adapted[1] = AcquireLuminanceTarget(*m_manager, "AdaptedLum1RT", 1, 1, true, m_format);
    }
    // The images hold unpacked values (log luminance among them), which RGBA8 cannot keep.
    if (!m_average || !m_blocks || !m_adapted[0] || !m_adapted[1] || m_format == kFormatRGBA8) {
        ReleaseDeviceResources();
        return false;
    }
    m_packingMode = kLuminancePackingFloat;
    auto source = [&](int32_t groupSize, const char* entry) {
        std::ostringstream header = BuildGLSLHeader(GL_COMPUTE_SHADER);
        return BuildComputeSource(header.str(), m_format, groupSize, entry);
    };
    auto build = [&](const std::string& text) {
        ShaderProgramHandle program = cache->GetOrCreateCompute(text.c_str(), 0);
        if (program) {
            // Waits for the build to finish, so that a program that did not become ready is known
            // now and creation can fail while the fragment variant can still be chosen.
            program->WaitUntilReady();
            if (!program->IsReady()) {
                ReleasePostProgram(program);
            }
        }
        return program;
    };
    m_firstPass = build(source(8, "FirstPassEntryPoint"));
    m_secondPass = build(source(2, "SecondPassEntryPoint"));
    // Unlike the fragment variant, a missing program fails the whole creation, which sends
    // CreateEyeAdaptation on to the fragment passes.
    if (!m_firstPass || !m_secondPass) {
        ReleaseDeviceResources();
        return false;
    }
    m_firstFrame = true;
    return true;
}

void EyeAdaptationCompute::ReleaseTargets() {
    ReleaseAll(m_manager, &m_average, 1);
    ReleaseAll(m_manager, &m_blocks, 1);
    ReleaseAll(m_manager, m_adapted, 2);
}

void EyeAdaptationCompute::ReleaseDeviceResources() {
    ReleaseTargets();
    ReleasePostProgram(m_firstPass);
    ReleasePostProgram(m_secondPass);
}

Texture_OGL* EyeAdaptationCompute::GetAverageLuminanceTexture() const { return Colour(m_average); }
Texture_OGL* EyeAdaptationCompute::GetAdaptedLuminanceTexture() const { return Colour(m_adapted[0]); }

void EyeAdaptationCompute::Update(DeferredRenderContext_OGL& context, Texture_OGL* colour, float deltaSeconds,
                                  float speed) {
    const DefaultRenderStates* defaults = GetDefaultRenderStates();
    // The default states are required here because both dispatches take the address of a sampler
    // inside them.
    if (colour == nullptr || defaults == nullptr || !m_average || !m_blocks || !m_adapted[0] || !m_adapted[1] ||
        !m_firstPass || !m_secondPass) {
        return;
    }
    std::swap(m_adapted[0], m_adapted[1]);
    if (m_firstFrame) {
        ClearToOne(context, m_adapted);
        m_firstFrame = false;
    }
    static const UniformName kOffsets("uSampleOffsets4x4");
    static const UniformName kSource("sSourceTex");
    static const UniformName kTimeDelta("uTimeDelta");
    static const UniformName kSpeed("uExposureSpeedMul");
    auto offsets = [](const Texture_OGL* t, float* out) {
        const float x = 1.0f / static_cast<float>(t->GetDesc().width);
        const float y = 1.0f / static_cast<float>(t->GetDesc().height);
        // Four diagonal offsets, one texel out each way, packed as two vec4s. For the 8 x 8 input
        // they are plus and minus 0.125.
        const float values[8] = {-x, -y, x, -y, -x, y, x, y};
        std::copy(values, values + 8, out);
    };
    float values[8];
    {
        ShaderProgram_OGL* program = m_firstPass.get();
        offsets(colour, values);
        SetUniform4fv(program, program->GetUniformLocation(kOffsets), 2, values, 0);
        ShaderBindingSet* set = AllocateShaderBindingSet();
        set->m_program = program;
        AddTexture(*set, 0, colour, program->GetUniformLocation(kSource), &defaults->m_bilinearClampSampler);
        AddImage(*set, 1, Colour(m_blocks), GL_WRITE_ONLY);
        // With the local size of 8 x 8 this runs 64 groups, as many as the 8 x 8 target has
        // texels, and 64 x 64 invocations in all.
        context.DispatchCompute(set, 8, 8, 1);
        FreeShaderBindingSet(set);
        // The second dispatch samples m_blocks as a texture; without this barrier it could miss
        // the image writes just made.
        context.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    }
    {
        ShaderProgram_OGL* program = m_secondPass.get();
        offsets(Colour(m_blocks), values);
        SetUniform4fv(program, program->GetUniformLocation(kOffsets), 2, values, 0);
        SetUniform1f(program, program->GetUniformLocation(kTimeDelta), deltaSeconds);
        SetUniform1f(program, program->GetUniformLocation(kSpeed), ExposureSpeedMul(speed));
        ShaderBindingSet* set = AllocateShaderBindingSet();
        set->m_program = program;
        AddTexture(*set, 0, Colour(m_blocks), program->GetUniformLocation(kSource), &defaults->m_bilinearClampSampler);
        // Unit 0 is the previous adapted value, the only one of the three images the source
        // declares without writeonly.
        AddImage(*set, 0, Colour(m_adapted[1]), GL_READ_WRITE);
        AddImage(*set, 1, Colour(m_average), GL_WRITE_ONLY);
        AddImage(*set, 2, Colour(m_adapted[0]), GL_WRITE_ONLY);
        context.DispatchCompute(set, 1, 1, 1);
        FreeShaderBindingSet(set);
        // The results may be sampled as textures next, and the adapted value is also read through
        // an image by the following Update, so both kinds of access are covered.
        context.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    }
}

// The version is compared as one number: 4.30 gives 430 and passes, while 4.20 gives 420 and does
// not.
bool DeviceRunsLuminanceCompute() {
    const RenderDevice_OGL* device = GetRenderDevice();
    const GlslTarget glsl = GetDeviceGlslTarget();
    return device != nullptr && device->m_hasComputeShaders && device->m_hasImageLoadStore &&
           glsl.major * 100 + glsl.minor >= 430;
}

std::unique_ptr<EyeAdaptation> CreateEyeAdaptation(RenderTargetManager* manager, TextureBlitter* quad) {
    if (DeviceRunsLuminanceCompute()) {
        // A compute object whose creation failed is destroyed at the end of this block, before the
        // fragment variant asks the manager for adapted targets of the same names.
        auto compute = std::make_unique<EyeAdaptationCompute>(manager);
        if (compute->CreateDeviceResources()) {
            return compute;
        }
    }
    auto fragment = std::make_unique<EyeAdaptationFragment>(manager, quad);
    if (fragment->CreateDeviceResources()) {
        return fragment;
    }
    return {};
}

}  // namespace mrv
