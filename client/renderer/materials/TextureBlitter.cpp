/*
 * Copies a texture onto a render target or the surface by drawing one full-viewport quad. Each
 * blit builds a render item from the caller's template. Prepare then sets target, viewport,
 * program and geometry, the source texture is added, and DrawQuad submits and draws. All blits
 * share one geometry object and two vertex buffers, so an item must be drawn before the next
 * Prepare changes them. The buffers follow the device: they are made at construction or reset and
 * released when it is lost.
 */
#include "client/renderer/materials/TextureBlitter.h"

#include <GL/glew.h>

#include <algorithm>

#include "client/renderer/core/FullViewportQuad.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/PixelFormat.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/PrimitiveShaderSet.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {
namespace {

const auto& kPlainQuad = kFullViewportQuad;
// Each row is a position (3 floats), a texture coordinate (2) and a white colour (4), in the
// corner order of a triangle strip.
const float kColouredQuad[4][9] = {
    {-1, 1, 0, 0, 1, 1, 1, 1, 1},
    {1, 1, 0, 1, 1, 1, 1, 1, 1},
    {-1, -1, 0, 0, 0, 1, 1, 1, 1},
    {1, -1, 0, 1, 0, 1, 1, 1, 1},
};
static_assert(sizeof(kPlainQuad) == 4 * TextureBlitter::kPlainStride);
// Nine floats make a vertex of 36 bytes. Prepare recognises a coloured layout by this stride, so
// the table and the constant must change together.
static_assert(sizeof(kColouredQuad) == 4 * TextureBlitter::kColouredStride);

// The quad corners are already in clip space, so both matrices must leave them as they are.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

const UniformName& WorldMatName()
{
    static const UniformName name("uWorldMat");
    return name;
}
const UniformName& ViewProjMatName()
{
    static const UniformName name("uViewProjMat");
    return name;
}

DeferredRenderContext_OGL* MainContext()
{
    RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr ? device->GetMainContext() : nullptr;
}

void SetIdentityMatrices(ShaderProgram_OGL* program)
{
    SetUniformMatrix4fv(program, program->GetUniformLocation(WorldMatName()), 1, kIdentity, UNIFORM_FLAG_CACHED);
    SetUniformMatrix4fv(program, program->GetUniformLocation(ViewProjMatName()), 1, kIdentity, UNIFORM_FLAG_CACHED);
}

// Returns the GL texture target of the first colour texture, or 0 without a target or colour. Blit
// accepts 0 as a flat target, while BlitRegion and BlitWithDepth accept it only when the target
// itself is null.
uint32_t FirstColourKind(const RenderTarget_OGL* target)
{
    if (target == nullptr || target->GetColourCount() == 0) return 0;
    const Texture_OGL* colour = target->GetColourTexture(0);
    return colour != nullptr ? colour->GetTarget() : 0;
}

// A pooled copy of the template's states and target set-up, also of parts the caller owns
// (which the blit changes); the geometry is the blitter's.
void CopyTemplate(RenderItem& item, const RenderItem& from)
{
    // The item gets its own copy, so changes such as the clear flags in Blit do not reach the
    // caller's template. A part the template lacks stays as the new item has it.
    if (from.m_stateSet != nullptr) CopyRenderStateSet(*item.GetStateSet(), *from.m_stateSet);
    if (from.m_targetSetup != nullptr) CopyRenderTargetSetup(*item.GetTargetSetup(), *from.m_targetSetup);
    item.m_user0 = from.m_user0;
    item.m_user1 = from.m_user1;
    item.m_user2 = from.m_user2;
}

const UniformName& TextureName()
{
    static const UniformName name("sTexture");
    return name;
}

bool IsDepthFormat(const Texture_OGL* texture)
{
    const PixelFormatInfo* info = GetPixelFormatInfo(PixelFormat(texture->GetDesc().format));
    // A format without an entry counts as colour.
    return info != nullptr && info->depth;
}

}  // namespace

TextureBlitter::TextureBlitter()
{
    const DeferredRenderContext_OGL* main = MainContext();
    const uint64_t generation = main != nullptr ? main->GetGeneration() : 2;
    m_plain.m_generation = generation;
    m_coloured.m_generation = generation;
    if (GetRenderDevice() != nullptr) Register(kDeviceGroupDefault);
    InitRenderGeometry(m_geometry);
    // The geometry must be in its unbound state before buffers exist, so that the first Prepare
    // sets it up from nothing.
    MarkUnbound();
    CreateDeviceResources();
}

TextureBlitter::~TextureBlitter()
{
    // The vertex array refers to the buffers, so it goes first.
    m_geometry.m_vertexArray.reset();
    ReleaseVertexBufferAfterRecorded(m_plain);
    ReleaseVertexBufferAfterRecorded(m_coloured);
    Unregister();
}

void TextureBlitter::OnDeviceLost() { ReleaseDeviceResources(); }

// Phase 0 releases and phase 1 creates; other phases do nothing.
void TextureBlitter::OnDeviceReset(int32_t phase)
{
    if (phase == 1) {
        CreateDeviceResources();
    } else if (phase == 0) {
        ReleaseDeviceResources();
    }
}

void TextureBlitter::OnDeviceEvent(const DeviceEvent*) {}

void TextureBlitter::CreateBuffers()
{
    m_plain.Create(sizeof(kPlainQuad), 0, kPlainQuad);
    m_coloured.Create(sizeof(kColouredQuad), 0, kColouredQuad);
}

void TextureBlitter::CreateDeviceResources()
{
    // Made where the caller may issue GL, else on the render thread while the caller waits
    // (the names are then there before the first blit is recorded).
    DeferredRenderContext_OGL* main = MainContext();
    if (main == nullptr) {
        return;  // no device yet: there is nothing to make GL objects in
    }
    if (main->MustRecord()) {
        // The wait matters: the lambda uses this object, and the buffers must have their names
        // when the call returns.
        main->ExecuteAndWait([this](DeferredRenderContext_OGL&) { CreateBuffers(); });
        return;
    }
    CreateBuffers();
}

void TextureBlitter::ReleaseDeviceResources()
{
    ReleaseVertexBufferAfterRecorded(m_plain);
    ReleaseVertexBufferAfterRecorded(m_coloured);
    MarkUnbound();
}

// Forgets all that the geometry knows of layouts and buffers. Without this, a Prepare after a
// device loss could find a matching layout key and keep using a vertex array built on released
// buffers.
void TextureBlitter::MarkUnbound()
{
    m_geometry.m_vertexArray.reset();
    m_geometry.m_vertexLayout = nullptr;
    m_geometry.m_layoutRef.reset();
    m_hasLayoutKey = false;
    for (int i = 0; i < 8; ++i) {
        m_geometry.m_vertexBuffers[i] = nullptr;
        // Marks a name as unset with the largest value, since 0 is GL's own name for no buffer.
        m_geometry.m_vertexBufferNames[i] = uint32_t(-1);
    }
    m_geometry.m_indexBuffer = nullptr;
    m_geometry.m_indexBufferName = uint32_t(-1);
}

// The caller's viewport wins. Otherwise the size comes from the target's first colour texture,
// then its depth texture, then the target's own width and height. Without a target it is the
// surface size.
void SetTargetAndViewport(DeferredRenderContext_OGL& context, RenderItem& item, RenderTarget_OGL* target,
                          const Viewport* viewport) {
    Viewport v;
    if (viewport != nullptr) {
        v = *viewport;
    } else if (target != nullptr) {
        const Texture_OGL* size = target->GetColourCount() > 0 ? target->GetColourTexture(0) : target->GetDepthTexture();
        v.width = size != nullptr ? size->GetDesc().width : target->m_width;
        v.height = size != nullptr ? size->GetDesc().height : target->m_height;
    } else {
        context.GetSurfaceSize(v.width, v.height);
    }
    RenderTargetSetup* setup = item.GetTargetSetup();
    // The template may have brought viewports of its own; without the clear they would stay in
    // front of this one.
    setup->m_viewports.Clear();
    setup->m_viewports.PushBack(v);
    SetRenderTarget(*setup, target);
}

// Expects a program that is not null; the callers check this first. The target setup and state set
// it changes belong to the item, but the geometry is shared with the other blits.
void TextureBlitter::Prepare(DeferredRenderContext_OGL& context, RenderItem& item, RenderTarget_OGL* target,
                             const Viewport* viewport, ShaderProgram_OGL* program, bool coloured)
{
    SetTargetAndViewport(context, item, target, viewport);

    item.GetStateSet()->m_program = program;
    const VertexLayout& layout = program->GetVertexLayout();
    // The last program may be gone: its layout is known only by the key kept from it, and the
    // geometry points at the current program's layout before the buffer is set.
    const LayoutKey key{layout.m_hash, uint32_t(layout.m_attributes.size()), layout.m_streamCount,
                        layout.m_strides[0]};
    if (!m_hasLayoutKey || !(m_layoutKey == key)) {
        // A different layout makes the vertex array useless, as it was built for the old
        // attributes. With an equal key the array is kept and only the layout pointer moves to the
        // current program.
        m_geometry.m_vertexArray.reset();
        m_geometry.m_vertexLayout = nullptr;
    } else {
        m_geometry.m_vertexLayout = &layout;
    }
    m_layoutKey = key;
    m_hasLayoutKey = true;
    // A layout with the colour attribute reads the coloured quad; the plain one is too short for it.
    const bool colourLayout = coloured || layout.m_strides[0] == kColouredStride;
    // The layout's stride can choose the coloured quad even when the caller passed false, so a
    // custom program in BlitRegion with a 36-byte vertex still gets matching data.
    m_geometry.SetVertexBuffer(&layout, colourLayout ? &m_coloured : &m_plain);
    m_geometry.UpdateBufferNames();
    item.SetGeometry(&m_geometry);
}

void TextureBlitter::DrawQuad(DeferredRenderContext_OGL& context, RenderItem& item)
{
    context.Submit(item);
    // Four strip vertices make the two triangles of the quad. Submit comes first so that the
    // item's states are in place for the draw.
    context.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Returns false with nothing drawn for a null source, a target kind that is neither flat nor a
// cube map, or a missing program. A flat target gets a depth copy or a colour copy. A cube map
// target uses its own program, and cubeFace matters only there.
bool TextureBlitter::Blit(DeferredRenderContext_OGL& context, const RenderItem& itemTemplate, RenderTarget_OGL* target,
                          const Texture_OGL* source, const SamplerState* sampler, const Viewport* viewport,
                          int32_t cubeFace)
{
    const uint32_t kind = FirstColourKind(target);
    const bool plane = kind == 0 || kind == GL_TEXTURE_2D || kind == GL_TEXTURE_2D_MULTISAMPLE;
    if (source == nullptr || (!plane && kind != GL_TEXTURE_CUBE_MAP)) return false;

    RenderItem item;
    CopyTemplate(item, itemTemplate);
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    const RenderDevice_OGL* device = GetRenderDevice();
    ShaderProgram_OGL* program = nullptr;
    const UniformName* samplerName = &TextureName();
    if (plane) {
        // Depth is copied only if the source has a depth format and the target has a depth part;
        // otherwise the source is drawn as colour with depth testing off.
        const bool depthCopy = IsDepthFormat(source) && target != nullptr && target->HasDepth();
        if (depthCopy) {
            program = GetPrimitiveProgram(PRIM_SHADER_UV_DEPTH);
            item.GetStateSet()->m_depthStencil = &states.m_defaultDepthStencil;
            RenderTargetSetup* setup = item.GetTargetSetup();
            // The bits are added to the template's own clear flags, so a colour clear asked for by
            // the caller still happens.
            setup->m_clearFlags |= 2;
            setup->m_clearDepth = 1.0f;
            const Texture_OGL* depth = target->GetDepthTexture();
            if ((depth != nullptr && depth->GetDesc().format == 14) || target->m_stencilRenderbuffer != 0) {
                setup->m_clearFlags |= 4;
                setup->m_clearStencil = 0;
            }
        } else {
            // Without device support for multisample textures, the ordinary program is used for
            // such a source too.
            const bool multisample = source->GetTarget() == GL_TEXTURE_2D_MULTISAMPLE && device != nullptr &&
                                     device->m_hasMultisampleTextures;
            program = GetPrimitiveProgram(multisample ? PRIM_SHADER_UV_COLOUR_MULTISAMPLE : PRIM_SHADER_UV);
            item.GetStateSet()->m_depthStencil = &states.m_depthDisabledDepthStencil;
        }
    } else {
        program = GetPrimitiveProgram(PRIM_SHADER_IMAGECUBE);
        static const UniformName cubeName("sTextureCube");
        samplerName = &cubeName;
    }
    if (program == nullptr) return false;

    // The multisample colour program reads a colour attribute, so it is given the coloured quad.
    Prepare(context, item, target, viewport, program,
            program == GetPrimitiveProgram(PRIM_SHADER_UV_COLOUR_MULTISAMPLE));
    SetIdentityMatrices(program);
    if (!plane) {
        static const UniformName faceName("uCubemapFace");
        SetUniform1i(program, program->GetUniformLocation(faceName), cubeFace);
    }
    AddTexture(*item.GetStateSet(), 0, source, program->GetUniformLocation(*samplerName), sampler);
    DrawQuad(context, item);
    return true;
}

// Draws with the caller's program and sampler name. Unlike the other two blits it sets no
// matrices, so a program that needs them must have them already. A target that is not null must
// have a plain 2D first colour texture; multisample is refused.
bool TextureBlitter::BlitRegion(DeferredRenderContext_OGL& context, const RenderItem& itemTemplate,
                                RenderTarget_OGL* target, const Texture_OGL* source, const char* samplerName,
                                ShaderProgram_OGL* program, const SamplerState* sampler, const Viewport* viewport)
{
    if (target != nullptr && FirstColourKind(target) != GL_TEXTURE_2D) return false;
    if (program == nullptr || source == nullptr || samplerName == nullptr) return false;
    RenderItem item;
    CopyTemplate(item, itemTemplate);
    Prepare(context, item, target, viewport, program, false);
    // The name differs from call to call, so it is built here instead of being kept in a static.
    AddTexture(*item.GetStateSet(), 0, source, program->GetUniformLocation(UniformName(samplerName)), sampler);
    DrawQuad(context, item);
    return true;
}

// Draws the source at one fixed depth. No depth state is set here, so whether that depth is tested
// or written is up to the template. A source that is not a plain 2D texture gets the multisample
// program.
bool TextureBlitter::BlitWithDepth(DeferredRenderContext_OGL& context, const RenderItem& itemTemplate,
                                   RenderTarget_OGL* target, const Texture_OGL* source, const Viewport* viewport,
                                   float depth)
{
    const uint32_t kind = FirstColourKind(target);
    if (target != nullptr && kind != GL_TEXTURE_2D && kind != GL_TEXTURE_2D_MULTISAMPLE) return false;
    if (source == nullptr) return false;
    ShaderProgram_OGL* program = GetPrimitiveProgram(source->GetTarget() == GL_TEXTURE_2D
                                               ? PRIM_SHADER_UV_EXPLICITDEPTH
                                               : PRIM_SHADER_UV_EXPLICITDEPTH_MULTISAMPLE);
    if (program == nullptr) return false;
    RenderItem item;
    CopyTemplate(item, itemTemplate);
    Prepare(context, item, target, viewport, program, false);
    SetIdentityMatrices(program);
    static const UniformName depthName("uExplicitDepth");
    // Depth is limited to 0 to 1, so 1.5 draws at 1.0 and -0.2 at 0.0.
    SetUniform1f(program, program->GetUniformLocation(depthName), std::clamp(depth, 0.0f, 1.0f));
    // There is no sampler parameter here, so a null sampler state goes with the texture.
    AddTexture(*item.GetStateSet(), 0, source, program->GetUniformLocation(TextureName()), nullptr);
    DrawQuad(context, item);
    return true;
}

}  // namespace mrv
