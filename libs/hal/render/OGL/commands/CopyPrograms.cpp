// The copy programs, and the immediate context's texture copy, render-target resolve and copy
// draw, which choose between glCopyImageSubData, glBlitFramebuffer and a draw.
#include "hal/render/OGL/commands/CopyPrograms.h"

#include <GL/glew.h>

#include <string>

#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/UniformCache.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"

namespace mrv {

namespace {

// The one attribute serves as both texture coordinate and position. The unit square is stretched
// over clip space, so (0, 1) lands on (-1, 1) and (1, 0) on (1, -1), and no matrix or second
// stream is needed.
const char* const kCopyVS =
    "attribute vec2 aTexCoord;\n"
    "out vec2 vTexCoord;\n"
    "void main() {\n"
    "    vTexCoord = aTexCoord;\n"
    "    gl_Position = vec4(aTexCoord * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

#define MRV_SS_COLOUR "uniform sampler2D uColourTexture;\n"
#define MRV_SS_DEPTH "uniform highp sampler2D uDepthTexture;\n"
#define MRV_MS_COLOUR "uniform sampler2DMS uColourTexture;\n"
#define MRV_MS_DEPTH "uniform highp sampler2DMS uDepthTexture;\n"
#define MRV_SCALE "uniform vec4 uViewportLookupScale;\n"
#define MRV_IN "in vec2 vTexCoord;\n"
#define MRV_COLOUR_LINE "    gl_FragColor = texture2DLodCompat(uColourTexture, vTexCoord, 0.0);\n"
#define MRV_DEPTH_LINE "    gl_FragDepth = texture2DLodCompat(uDepthTexture, vTexCoord, 0.0).r;\n"
// The reduction keeps the largest of the four gathered depths instead of an average, because a
// blend of two surfaces would be a depth that neither has. The zw half of the scale is the size of
// one source texel in texture coordinates.
#define MRV_DEPTH_DOWN_LINE                                                                      \
    "    highp vec4 g = textureGatherCompat(uDepthTexture, vTexCoord, uViewportLookupScale.zw);\n" \
    "    highp float d = max(max(g.x, g.y), max(g.z, g.w));\n"                                   \
    "    gl_FragDepth = d;\n"
// Multisample textures cannot be filtered, so the coordinate is turned into a whole texel and
// sample 0 alone is read; the other samples do not contribute. With 4 texels into 4 pixels, the
// first pixel centre 0.125 gives 0.5, which truncates to texel 0.
#define MRV_MS_COLOUR_LINE \
    "    gl_FragColor = texelFetch(uColourTexture, ivec2(vTexCoord * vec2(textureSize(uColourTexture))), 0);\n"
#define MRV_MS_DEPTH_LINE \
    "    gl_FragDepth = texelFetch(uDepthTexture, ivec2(vTexCoord * vec2(textureSize(uDepthTexture))), 0).r;\n"
// Here the xy half of the scale, the source size in texels, turns the coordinate into a texel
// index. With 8 texels into 4 pixels, the first pixel centre 0.125 gives texel 1. Sample 0 is what
// each fetch reads.
#define MRV_MS_DEPTH_DOWN_LINE                                                                   \
    "    ivec2 c = ivec2(vTexCoord * uViewportLookupScale.xy);\n"                                \
    "    highp float d = texelFetch(uDepthTexture, c, 0).r;\n"                                   \
    "    d = max(d, texelFetch(uDepthTexture, c + ivec2(-1, -1), 0).r);\n"                       \
    "    d = max(d, texelFetch(uDepthTexture, c + ivec2(-1, 1), 0).r);\n"                        \
    "    d = max(d, texelFetch(uDepthTexture, c + ivec2(1, -1), 0).r);\n"                        \
    "    gl_FragDepth = d;\n"

const char* const kColourDepthFS = MRV_SS_COLOUR MRV_SS_DEPTH MRV_IN "void main() {\n" MRV_COLOUR_LINE MRV_DEPTH_LINE "}\n";
const char* const kColourDepthDownFS =
    MRV_SS_COLOUR MRV_SS_DEPTH MRV_SCALE MRV_IN "void main() {\n" MRV_COLOUR_LINE MRV_DEPTH_DOWN_LINE "}\n";
const char* const kColourFS = MRV_SS_COLOUR MRV_IN "void main() {\n" MRV_COLOUR_LINE "}\n";
// The depth-only programs still write a constant colour, since a fragment shader that leaves its
// colour output unwritten produces an undefined value there.
const char* const kDepthFS = MRV_SS_DEPTH MRV_IN "void main() {\n    gl_FragColor = vec4(0.0);\n" MRV_DEPTH_LINE "}\n";
const char* const kDepthDownFS =
    MRV_SS_DEPTH MRV_SCALE MRV_IN "void main() {\n    gl_FragColor = vec4(0.0);\n" MRV_DEPTH_DOWN_LINE "}\n";
const char* const kColourDepthMSFS =
    MRV_MS_COLOUR MRV_MS_DEPTH MRV_IN "void main() {\n" MRV_MS_COLOUR_LINE MRV_MS_DEPTH_LINE "}\n";
const char* const kColourDepthDownMSFS =
    MRV_MS_COLOUR MRV_MS_DEPTH MRV_SCALE MRV_IN "void main() {\n" MRV_MS_COLOUR_LINE MRV_MS_DEPTH_DOWN_LINE "}\n";
const char* const kColourMSFS = MRV_MS_COLOUR MRV_IN "void main() {\n" MRV_MS_COLOUR_LINE "}\n";
const char* const kDepthMSFS =
    MRV_MS_DEPTH MRV_IN "void main() {\n    gl_FragColor = vec4(0.0);\n" MRV_MS_DEPTH_LINE "}\n";
const char* const kDepthDownMSFS =
    MRV_MS_DEPTH MRV_SCALE MRV_IN "void main() {\n    gl_FragColor = vec4(0.0);\n" MRV_MS_DEPTH_DOWN_LINE "}\n";

struct CopyProgramInfo {
    const char* name;
    const char* fragment;
};
// The index argument of the list is dropped, so a program's slot comes from its position alone.
// Rows must stay in order: Create and Release take slots 5 and up as multisample, and
// BlitDepthColour picks its slots by number.
const CopyProgramInfo kCopyPrograms[] = {
#define MRV_COPY_INFO(index, name, fs) {name, fs},
    MRV_COPY_PROGRAMS(MRV_COPY_INFO)
#undef MRV_COPY_INFO
};

// Shared by the constructor, for the vertex layout, and by Create, for compiling, so that the
// layout and the programs describe the same attribute.
VertexAttribute TexCoordAttribute() {
    VertexAttribute a;
    a.stream = 0;
    a.name = "aTexCoord";
    a.format = 1;
    a.normalised = false;
    a.semantic = 5;
    a.semanticIndex = 0;
    a.hash = 0x7F3AA453u;
    return a;
}

// Four corners of two floats each, in triangle strip order: top left, top right, bottom left,
// bottom right. BlitDepthColour draws exactly these 4 vertices.
const float kQuad[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};

}  // namespace

// Only the named program objects and the layout are made here; sources are compiled in Create.
// Every slot is filled, so Program() can dereference any index below kProgramCount even before
// Create has run.
CopyProgramSet::CopyProgramSet() {
    for (uint32_t i = 0; i < kProgramCount; ++i) {
        m_programs[i] = std::make_unique<ShaderProgram_OGL>(kCopyPrograms[i].name);
    }
    const VertexAttribute a = TexCoordAttribute();
    m_layout.CopyFrom(&a, 1);
}

CopyProgramSet::~CopyProgramSet() {
    // The geometry is let go first because BlitDepthColour points it at m_layout and m_quadBuffer,
    // both members of this set.
    GeometryReset(m_quadGeometry);
    // The counter is signed because the loop counts down past zero; an unsigned one would never
    // fail the i >= 0 test.
    for (int i = static_cast<int>(kProgramCount) - 1; i >= 0; --i) {
        // Must come before the reset, as it is given the program's address, which no longer names
        // a live object afterwards.
        ForgetProgramUniforms(m_programs[i].get());
        m_programs[i].reset();
    }
    m_quadBuffer.Destroy();
}

void CopyProgramSet::Create() {
    const RenderDevice_OGL* device = GetRenderDevice();
    m_quadBuffer.Create(sizeof(kQuad), 0, kQuad);
    const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() + kCopyVS;
    const VertexAttribute a = TexCoordAttribute();
    for (uint32_t i = 0; i < kProgramCount; ++i) {
        const bool multisample = i >= 5;
        // Multisample programs depend on multisample textures, and single-sample ones on fragment
        // depth output. Slot 2 writes colour alone and is therefore built regardless; with no
        // device it is the only one built.
        const bool wanted = multisample ? (device && device->m_hasMultisampleTextures)
                                        : (i == 2 || (device && device->m_hasFragmentDepth));
        if (!wanted) {
            continue;
        }
        // The bodies call texture2DLodCompat and textureGatherCompat without defining them, so
        // they are not complete shaders without what is put in front of them.
        const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + kCopyPrograms[i].fragment;
        m_programs[i]->CreateFromSource(vs, fs, &a, 1, PROGRAM_FLAG_THREAD_SAFE);
    }
}

// Unlike the destructor, this keeps the ShaderProgram_OGL objects in their slots and releases only
// what they hold, so references from Program() stay valid and Create can fill them again.
void CopyProgramSet::Release() {
    GeometryReset(m_quadGeometry);
    m_quadBuffer.Destroy();
    for (uint32_t i = 5; i < kProgramCount; ++i) {
        ForgetProgramUniforms(m_programs[i].get());
        m_programs[i]->Release();
    }
    for (uint32_t i = 0; i < 5; ++i) {
        ForgetProgramUniforms(m_programs[i].get());
        m_programs[i]->Release();
    }
}

// ---------------------------------------------------------------------------------------------
// Immediate context copies

namespace {
struct Size2 {
    int32_t w = 0, h = 0;
    bool operator==(const Size2& o) const { return w == o.w && h == o.h; }
};
Size2 SizeOf(const Texture_OGL* t) { return {t->GetDesc().width, t->GetDesc().height}; }
// A missing texture counts as 0 samples. The multisample tests compare with 2, so 0 and 1 both
// pass as single-sample there, though a direct comparison of two counts still tells them apart.
int32_t Samples(const Texture_OGL* t) { return t ? t->GetDesc().samples : 0; }
}  // namespace

// The source is the first colour texture, or the framebuffer contents, of the target bound now,
// with x and y its origin; xOffset and yOffset place the rectangle in the destination level.
// Without a bound target or a GL name for the destination, nothing is copied.
void ImmediateRenderContext_OGL_CGL::CopyTextureRegion(Texture_OGL* destination, int32_t level, int32_t xOffset,
                                                       int32_t yOffset, int32_t x, int32_t y, int32_t width,
                                                       int32_t height, int32_t target) {
    const RenderTarget_OGL* bound = m_state.m_renderTarget;
    if (!destination || !bound || destination->GetGLName() == 0) {
        return;
    }
    const Texture_OGL* source = bound->GetColourTexture(0);
    // Held to the end of the method, so both copy routes run under the destination's lock.
    std::lock_guard<std::mutex> lock(destination->m_mutex);
    const RenderDevice_OGL* device = GetRenderDevice();
    // The direct copy needs no binding change, but is taken only between two different textures of
    // the same target type. Everything else goes through the framebuffer copy below.
    if (source && device && device->m_useCopyImageForTextureCopy && gl.CopyImageSubData &&
        source->GetTarget() == destination->GetTarget() && source->GetGLName() != destination->GetGLName()) {
        gl.CopyImageSubData(source->GetGLName(), source->GetTarget(), 0, x, y, 0, destination->GetGLName(),
                            destination->GetTarget(), level, xOffset, yOffset, 0, width, height, 1);
        return;
    }
    gl.BindTexture(destination->GetTarget(), destination->GetGLName());
    // A target of -1 stands for the destination's own target. A caller passes another value where
    // GL wants a more specific one, such as a single face of a cube map.
    gl.CopyTexSubImage2D(target == -1 ? destination->GetTarget() : static_cast<uint32_t>(target), level, xOffset,
                         yOffset, x, y, width, height);
    // The active unit was borrowed for the copy. Putting back the texture that m_state records
    // keeps the shadow state equal to what GL has bound.
    gl.BindTexture(m_state.m_textureTargets[m_state.m_activeTextureUnit], m_state.m_textures[m_state.m_activeTextureUnit]);
}

namespace {
// Copies by drawing a full-screen quad into the destination, with the bound target's textures as
// input. The source textures are looked up first, before ApplyRenderItem is handed the setup that
// names the destination.
void BlitDepthColour(CopyProgramSet& set, ImmediateRenderContext_OGL_CGL& context, RenderTarget_OGL* destination,
                     uint32_t flags, int32_t width, int32_t height) {
    const RenderTarget_OGL* source = context.m_state.m_renderTarget;
    const Texture_OGL* sd = source ? source->GetDepthTexture() : nullptr;
    const Texture_OGL* sc = source ? source->GetColourTexture(0) : nullptr;
    const bool colour = (flags & GL_COLOR_BUFFER_BIT) != 0;
    const bool depth = (flags & GL_DEPTH_BUFFER_BIT) != 0;
    // Stays 4 if the function leaves early, with nothing asked for or no usable program; it
    // becomes 3 only once the draw has been issued.
    context.m_lastResolvePath = 4;
    if (!colour && !depth) {
        return;
    }
    // Depth is reduced as soon as the source is larger in either direction. Colour has no reducing
    // variant and relies on its sampler, so this has no effect on a colour-only copy.
    const bool down = sd && (sd->GetDesc().width > width || sd->GetDesc().height > height);
    uint32_t index;
    if (colour && depth) {
        index = (Samples(sc) >= 2 && Samples(sd) >= 2) ? (down ? 6 : 5) : (down ? 1 : 0);
    } else if (depth) {
        // For example, a 4-sample depth texture of 1024 x 1024 copied alone into 512 x 512 takes
        // program 9; at equal size it takes 8.
        index = Samples(sd) >= 2 ? (down ? 9 : 8) : (down ? 4 : 3);
    } else {
        index = Samples(sc) >= 2 ? 7 : 2;
    }
    ShaderProgram_OGL& program = set.Program(index);
    // Create skips programs the device cannot run, so a chosen slot may hold nothing to draw with.
    if (program.GetProgramName() == 0) {
        return;
    }
    const DefaultRenderStates& defaults = GetDefaultRenderStatesOrCreate();
    RenderItem item;
    RenderStateSet* states = item.GetStateSet();
    states->m_blend = &defaults.m_opaqueBlend;
    states->m_rasterizer = &defaults.m_noCullRasterizer;
    states->m_program = &program;
    RenderTargetSetup* setup = item.GetTargetSetup();
    Viewport v;
    v.width = width;
    v.height = height;
    setup->m_viewports.PushBack(v);
    SetRenderTarget(*setup, destination);
    if (depth && sd && sd->GetGLName()) {
        // Only the reducing programs declare this uniform; for the others the location is negative
        // and the upload is skipped.
        const int32_t scale = program.GetUniformLocation(UniformName("uViewportLookupScale"));
        if (scale >= 0) {
            const float w = static_cast<float>(sd->GetDesc().width), h = static_cast<float>(sd->GetDesc().height);
            // Size, then texel size: a 1024 x 512 source gives {1024, 512, 1/1024, 1/512}. The
            // gather variant reads the last two, the multisample one the first two.
            const float value[4] = {w, h, 1.0f / w, 1.0f / h};
            SetUniformVec4Array(&program, scale, 1, value, UNIFORM_FLAG_CACHED);
        }
        // Point sampling keeps stored depths unblended, while the colour texture below is filtered
        // so that a change of size is smoothed.
        AddTexture(*states, 1, sd, program.GetUniformLocation(UniformName("uDepthTexture")),
                   &defaults.m_pointClampSampler);
        // GL writes depth only while the depth test is on, so the test has to be enabled and pass
        // everywhere instead of being switched off.
        states->m_depthStencil = &defaults.m_depthAlwaysDepthStencil;
        const Texture_OGL* dd = destination ? destination->GetDepthTexture() : nullptr;
        setup->m_clearFlags = dd && dd->GetDesc().format == 14 ? 6 : 2;
    } else {
        states->m_depthStencil = &defaults.m_depthDisabledDepthStencil;
    }
    if (colour && sc && sc->GetGLName()) {
        AddTexture(*states, 0, sc, program.GetUniformLocation(UniformName("uColourTexture")),
                   &defaults.m_bilinearClampSampler);
    }
    // A vertex array records attribute bindings for one layout, so it is dropped when the geometry
    // has no layout yet or a different one.
    if (!set.m_quadGeometry.m_vertexLayout || !(*set.m_quadGeometry.m_vertexLayout == set.m_layout)) {
        set.m_quadGeometry.m_vertexArray.reset();
    }
    set.m_quadGeometry.SetVertexBuffer(&set.m_layout, &set.m_quadBuffer);
    item.SetGeometry(&set.m_quadGeometry);
    context.ApplyRenderItem(item.m_geometry, states, setup);
    setup->m_clearColours.Clear();
    setup->m_clearDepth = 1.0f;
    setup->m_clearStencil = 0;
    setup->m_clearFlags = 0;
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++context.m_stats.m_drawCalls;
    ++context.m_stats.m_triangles;
    context.m_lastResolvePath = 3;
}
}  // namespace

void ImmediateRenderContext_OGL_CGL::ResolveRenderTarget(RenderTarget_OGL* d, uint32_t flags) {
    const RenderDevice_OGL* device = GetRenderDevice();
    const RenderTarget_OGL* source = m_state.m_framebuffer != m_defaultFramebuffer ? m_state.m_renderTarget : nullptr;
    const Texture_OGL* sc = source ? source->GetColourTexture(0) : nullptr;
    const Texture_OGL* sd = source ? source->GetDepthTexture() : nullptr;
    const Size2 surface{m_surface.width, m_surface.height};
    // Colour decides the size where there is one, then depth, then the window surface; the
    // destination size follows the same order.
    const Size2 sourceSize = sc ? SizeOf(sc) : sd ? SizeOf(sd) : surface;
    const Texture_OGL* dc = d ? d->GetColourTexture(0) : nullptr;
    const Texture_OGL* dd = d ? d->GetDepthTexture() : nullptr;
    const Size2 destSize = dc ? SizeOf(dc) : dd ? SizeOf(dd) : surface;
    // Records the route taken: 1 for an image copy, 2 for a framebuffer blit, 3 for a finished
    // draw, 4 for a draw given up. It stays 0 when no route could run.
    m_lastResolvePath = 0;
    // The destination's old contents are not kept, its owned depth included even when only the
    // colour is copied: a caller that depth-tests against it afterwards must copy the depth too.
    // A destination that is the bound source keeps its contents.
    if (d && d != source) {
        d->KeepAliveForFrame();
        d->InvalidateContents();
    }

    // Ignoring multisampling clears both flags below, which rules out the blit and lifts their bar
    // on the image copy. A 4-sample colour texture into another 4-sample one can then be copied
    // raw; into a single-sample one the counts differ, so program 7 draws it from sample 0.
    const bool m0 = !(flags & COPY_FLAG_IGNORE_MULTISAMPLE);
    const bool colourMS = m0 && sc && dc && (Samples(sc) >= 2 || Samples(dc) >= 2);
    const bool depthMS = m0 && sd && dd && (Samples(sd) >= 2 || Samples(dd) >= 2);
    const bool sameSize = sourceSize == destSize;
    const bool copyColour = sc && dc && (flags & GL_COLOR_BUFFER_BIT);
    const bool copyDepth = sd && dd && (flags & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    // A part that is not being copied counts as matching, so a differing depth sample count does
    // not hold back a colour-only copy.
    const bool samplesMatch = (!copyColour || Samples(sc) == Samples(dc)) && (!copyDepth || Samples(sd) == Samples(dd));
    const bool anyMS = (copyColour && Samples(sc) >= 2) || (copyDepth && Samples(sd) >= 2);
    // Differing sizes select linear filtering below, and glBlitFramebuffer rejects that for depth
    // or stencil, so those may be blitted only at equal size.
    const bool canBlit =
        !(flags & COPY_FLAG_NO_BLIT) && (sameSize || !(flags & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)));
    // The resolve setting admits any source, whereas the texture copy setting admits the image
    // copy only if no copied source is multisampled.
    const bool copyImage = device && gl.CopyImageSubData &&
                           (device->m_useCopyImageForResolve || (device->m_useCopyImageForTextureCopy && !anyMS));

    // An image copy neither scales nor resolves, hence the demands for equal size and equal sample
    // counts. A request that includes stencil never takes this route.
    if (sameSize && (dc || dd) && copyImage && !(flags & GL_STENCIL_BUFFER_BIT) &&
        !((flags & GL_COLOR_BUFFER_BIT) && colourMS) && !((flags & GL_DEPTH_BUFFER_BIT) && depthMS) && samplesMatch) {
        if (copyColour) {
            gl.CopyImageSubData(sc->GetGLName(), sc->GetTarget(), 0, 0, 0, 0, dc->GetGLName(), dc->GetTarget(), 0, 0, 0,
                                0, sourceSize.w, sourceSize.h, 1);
        }
        if (copyDepth) {
            gl.CopyImageSubData(sd->GetGLName(), sd->GetTarget(), 0, 0, 0, 0, dd->GetGLName(), dd->GetTarget(), 0, 0, 0,
                                0, sourceSize.w, sourceSize.h, 1);
        }
        m_lastResolvePath = 1;
    } else if (canBlit && m_glMajorVersion >= 3 && (colourMS || depthMS)) {
        // Only the draw binding moves. The read binding is left on the source, which is where the
        // blit reads from.
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, d ? d->GetFramebuffer() : m_defaultFramebuffer);
        gl.BlitFramebuffer(0, 0, sourceSize.w, sourceSize.h, 0, 0, destSize.w, destSize.h,
                           flags & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT),
                           sameSize ? GL_NEAREST : GL_LINEAR);
        // Restores the draw framebuffer that m_state still records, so later binds compared with
        // the shadow state stay correct.
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_state.m_framebuffer);
        m_lastResolvePath = 2;
    } else if (m_copyPrograms) {
        // The copy draw binds the destination; the source stays what the caller had bound.
        const RenderTarget_OGL* bound = m_state.m_renderTarget;
        BlitDepthColour(*m_copyPrograms, *this, d, flags, destSize.w, destSize.h);
        (void)bound;
    }
    // Reached after every route, including when nothing was copied; only a target flagged to
    // preserve its contents is kept out of the set.
    if (d && !(d->GetFlags() & RT_FLAG_PRESERVE_CONTENTS)) {
        RenderTarget_OGL::AddToInvalidationSet(d);
    }
}

}  // namespace mrv
