/*
 * Decides which cube map lit programs reflect and draws the mix of two maps while one fades into
 * the other. SetMap only records the maps and times; UpdateBlend acts on them each frame, ending
 * the fade or drawing six faces through RenderBlendFace, and then refreshes m_parameters. Bind
 * reads that state later for each program. Both ask GetCurrentTexture, so the choice of texture
 * rests on one set of members: the three maps, the fade times and m_blendDrawn. Update has to
 * succeed first, because it takes the texture slot and makes the cube.
 */
#include "client/renderer/lighting/EnvironmentMapBlend.h"

#include <GL/glew.h>

#include "client/renderer/core/FullViewportQuad.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

// The strip over the whole face.
const auto& kQuad = kFullViewportQuad;
// Four strip vertices of five floats: 4 * 5 * 4 = 80 bytes, the size handed to m_quad.Create.
static_assert(sizeof(kQuad) == EnvironmentMapBlend::kQuadBytes);

VertexAttribute Attribute(const char* name, uint32_t format, uint32_t semantic, uint32_t hash)
{
    VertexAttribute a;
    a.name = name;
    a.format = format;
    a.semantic = semantic;
    a.hash = hash;
    return a;
}

// Three floats of position, two of texture coordinate.
const VertexAttribute kQuadAttributes[] = {Attribute("aPos", 2, 0, 0xAB3D7712u),
                                           Attribute("aTexCoord", 1, 5, 0x7F3AA453u)};

constexpr int32_t kSrgbRgba8 = 8;
constexpr int32_t kRgba8 = 7;

// Null without a render device, so callers test the result before they record anything.
DeferredRenderContext_OGL* MainContext()
{
    RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr ? device->GetMainContext() : nullptr;
}

}  // namespace

EnvironmentMapBlend::EnvironmentMapBlend(SceneRenderer* owner, const EffectBlockSet* set)
    : RendererEffectBlock(owner, set)
{
    InitRenderGeometry(m_geometry);
}

EnvironmentMapBlend::~EnvironmentMapBlend()
{
    // The release keeps m_override, which is why it is dropped separately below; m_current and
    // m_target are already null by then.
    ReleaseDeviceResources();
    m_override.reset();
    m_current.reset();
    m_target.reset();
}

bool EnvironmentMapBlend::Update()
{
    // Asked for only while the slot is -1: later calls keep the slot they have, and a failed
    // attempt is repeated on the next Update.
    if (m_textureSlot == -1 && m_set != nullptr && m_set->TextureSlots() != nullptr) {
        m_textureSlot = m_set->TextureSlots()->AcquireTextureSlot(kTextureSlotId);
    }
    if (m_textureSlot == -1) return false;
    return CreateDeviceResources();
}

bool EnvironmentMapBlend::CreateDeviceResources()
{
    if (m_targets == nullptr || GetRenderDevice() == nullptr) return false;
    const RenderDevice_OGL& device = *GetRenderDevice();
    TextureDesc colour;
    colour.width = colour.height = kFaceSize;
    colour.format = device.m_hasSRGB ? kSrgbRgba8 : kRgba8;
    // Eight levels are the full chain of a 128 face: 128, 64, 32, 16, 8, 4, 2, 1. Without mipmap
    // generation nothing would fill the smaller ones, so there is just one.
    colour.levels = device.m_hasGenerateMipmap ? kLevels : 1;
    colour.generateMipmaps = device.m_hasGenerateMipmap;
    // The cube and the quad are made only when missing, so a repeated call does not acquire a
    // second cube.
    if (!m_blendCube) {
        m_blendCube = m_targets->Acquire("GlobalEnvironmentMapping", GL_TEXTURE_CUBE_MAP, &colour, 1,
                                                       nullptr, 0);
    }
    bool ok = m_quad.m_name != 0 || m_quad.Create(kQuadBytes, 0, kQuad);
    // The copy stands before "&& ok" so that the layout is filled even when the quad failed.
    ok = m_layout.CopyFrom(kQuadAttributes, 2) && ok;
    m_geometry.m_vertexArray.reset();
    // The cube's content counts as undefined again: the next UpdateBlend clears it, and
    // GetCurrentTexture prefers m_current until a new blend is drawn.
    m_initialised = false;
    m_blendDrawn = false;
    return ok && m_blendCube != nullptr;
}

void EnvironmentMapBlend::ReleaseDeviceResources()
{
    // The pool needs the handle, so the cube is given back before the handle is reset.
    if (m_blendCube && m_targets != nullptr) m_targets->Release(m_blendCube);
    m_blendCube.reset();
    m_current.reset();
    m_target.reset();
    // With both times at 0, UpdateBlend neither ends nor draws a fade.
    m_blendStart = m_blendEnd = 0;
    m_geometry.ResetForPool();
    m_program.reset();
    DeferredRenderContext_OGL* main = MainContext();
    if (main != nullptr && main->MustRecord()) main->MarkResourceDestroyed(&m_layout);
    m_quad.Destroy();
    m_initialised = false;
    m_blendDrawn = false;
}

const Texture_OGL* EnvironmentMapBlend::GetCurrentTexture(bool allowBlend) const
{
    if (m_override) return m_override.get();
    // For a fade from A to B that has been drawn once, allowBlend true passes this line and the
    // next and yields the cube, while false yields A here. With no m_current at all, the cube is
    // the fallback even outside a fade.
    if (m_current && !(allowBlend && m_blendStart < m_blendEnd)) return m_current.get();
    if (m_current && !m_blendDrawn) return m_current.get();
    if (!m_blendCube || m_blendCube->GetColourCount() == 0) return nullptr;
    // The frame being recorded samples the cube: it stays until that frame is replayed.
    m_blendCube->KeepAliveForFrame();
    return m_blendCube->GetColourTexture(0);
}

void EnvironmentMapBlend::SetMap(std::shared_ptr<TextureCube_OGL> map, uint64_t durationMs, uint64_t startMs)
{
    if (durationMs != 0) {
        // A running fade restarts from the map it was heading to.
        if (m_target) m_current = std::move(m_target);
        // For example, a fade from A to B over 500 ms starting at 1000 ends at 1500. If C is set
        // at 1200 with the same duration, B becomes current at once and the new fade runs from
        // 1200 to 1700.
        m_target = std::move(map);
        m_blendStart = startMs;
        m_blendEnd = startMs + durationMs;
        m_blendDrawn = false;
    } else {
        m_current = std::move(map);
        m_target.reset();
        // UpdateBlend takes a non-zero end as a pending fade. If it stayed set, the emptied
        // m_target would later be moved over the map just shown.
        m_blendStart = m_blendEnd = 0;
    }
    // With both maps null GetCurrentTexture falls back to the cube, which could still hold an old
    // blend.
    if (!m_current && !m_target) ClearBlendCube();
}

// Cube faces have consecutive GL values, so face 2 gives 0x8515 + 2 = 0x8517. Callers check
// m_blendCube beforehand.
void EnvironmentMapBlend::AttachFace(uint32_t face) { m_blendCube->SetCubeFace(0, kFirstFace + face); }

void EnvironmentMapBlend::ClearBlendCube()
{
    DeferredRenderContext_OGL* context = MainContext();
    // Leaves m_initialised false, so UpdateBlend tries the clear again next frame.
    if (!m_blendCube || context == nullptr) return;
    for (uint32_t face = 0; face < 6; ++face) {
        // A clear reaches only the attached face, hence one attach and one clear per face.
        AttachFace(face);
        const Viewport viewport{0, 0, kFaceSize, kFaceSize, 0.0f, 1.0f};
        context->SetRenderTarget(m_blendCube.get());
        context->SetViewport(&viewport, 1);
        context->ClearRenderTargetColour(m_blendCube.get(), m_clearColour[0], m_clearColour[1], m_clearColour[2],
                                         m_clearColour[3]);
    }
    m_initialised = true;
}

void EnvironmentMapBlend::UpdateBlend(uint64_t nowMs, const EffectMask& mask)
{
    if (!m_initialised) ClearBlendCube();
    const bool transitions = mask.Test(EFFECT_TRANSITIONS);
    if (transitions) {
        if (m_blendEnd != 0 && nowMs >= m_blendEnd) {
            // The fade is over: the target is shown (also when it never loaded).
            m_blendStart = m_blendEnd = 0;
            m_current = std::move(m_target);
            m_target.reset();
        } else if (m_blendStart < m_blendEnd && m_current && m_target && m_blendCube) {
            // Start 1000, end 1500 and now 1250 give 250 / 500 = 0.5. The times are subtracted as
            // integers first, because a float cannot hold large millisecond values exactly.
            const float t = float(double(nowMs - m_blendStart) / double(m_blendEnd - m_blendStart));
            for (uint32_t face = 0; face < 6; ++face) {
                AttachFace(face);
                RenderBlendFace(face, t);
            }
            const RenderDevice_OGL* device = GetRenderDevice();
            Texture_OGL* cube = m_blendCube->GetColourTexture(0);
            // Comes after the sixth face so that the smaller levels are built from finished faces.
            if (device != nullptr && device->m_hasGenerateMipmap && cube != nullptr) cube->GenerateMipmaps();
            m_blendDrawn = true;
        }
    }
    // Last, because the steps above can change which texture is chosen and with it the level
    // count.
    SetParametersFrom(transitions);
}

void EnvironmentMapBlend::RenderBlendFace(uint32_t face, float t)
{
    DeferredRenderContext_OGL* context = MainContext();
    if (context == nullptr || m_shaders == nullptr) return;
    EffectBlockSet* effects = m_shaders->GetEffectBlockSet();
    const uint64_t plain[2] = {0, 0};
    // Fetched once and then kept until the device resources are released.
    if (!m_program) m_program = m_shaders->GetProgram(kBlendProgram, effects, plain, &m_layout, 0, -1);
    // A program still building skips the frame's blend.
    if (!m_program || m_program->PollReady(effects) != 6) return;
    ShaderProgram_OGL& program = m_program->program;

    RenderItem item;
    const DefaultRenderStates& defaults = GetDefaultRenderStatesOrCreate();
    RenderStateSet* states = item.GetStateSet();
    // Opaque, without depth test or culling, the strip overwrites the whole face whatever its
    // winding; the two maps are mixed in the shader, not by blend state.
    states->m_blend = &defaults.m_opaqueBlend;
    states->m_depthStencil = &defaults.m_depthDisabledDepthStencil;
    states->m_rasterizer = &defaults.m_noCullRasterizer;
    states->m_program = &program;
    RenderTargetSetup* setup = item.GetTargetSetup();
    setup->m_viewports.Clear();
    setup->m_viewports.PushBack(Viewport{0, 0, kFaceSize, kFaceSize, 0.0f, 1.0f});
    SetRenderTarget(*setup, m_blendCube.get());

    const VertexLayout& layout = program.GetVertexLayout();
    // A vertex array fits one layout only. Layouts are compared by value, and a differing or first
    // one drops the old array.
    if (m_geometry.m_vertexLayout == nullptr || !(*m_geometry.m_vertexLayout == layout)) {
        m_geometry.m_vertexArray.reset();
    }
    m_geometry.SetVertexBuffer(&layout, &m_quad);
    m_geometry.UpdateBufferNames();
    item.SetGeometry(&m_geometry);

    static const UniformName cubeA("sTextureCubeA"), cubeB("sTextureCubeB"), faceName("uCubemapFace"),
        lerpName("uLerpValue");
    // Units 0 and 1 serve this draw alone; m_textureSlot is for the lit programs.
    AddTexture(*states, 0, m_current.get(), program.GetUniformLocation(cubeA), nullptr);
    AddTexture(*states, 1, m_target.get(), program.GetUniformLocation(cubeB), nullptr);
    SetUniform1i(&program, program.GetUniformLocation(faceName), int32_t(face));
    SetUniform1f(&program, program.GetUniformLocation(lerpName), t);
    // The maps stay until the frame that samples them is replayed.
    context->PostTask(m_current);
    context->PostTask(m_target);
    m_blendCube->KeepAliveForFrame();
    context->Submit(item);
    context->DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    context->UnbindGeometry();
}

void EnvironmentMapBlend::SetParametersFrom(bool allowBlend)
{
    const Texture_OGL* texture = GetCurrentTexture(allowBlend);
    // Without any texture (no device resources) the level count is 0.
    m_parameters = {texture != nullptr ? float(texture->GetLevelCount()) : 0.0f, kSpecularPowerBase, 0.0f, 0.0f};
}

void EnvironmentMapBlend::SetOverride(std::shared_ptr<TextureCube_OGL> cube)
{
    m_override = std::move(cube);
    // The override may have another level count, so the parameters follow at once. Passing true
    // matches the choice Bind makes; a null cube ends the override.
    SetParametersFrom(true);
}

void EnvironmentMapBlend::Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program)
{
    (void)context;
    static const UniformName mapName("uGlobalEnvironmentMap"), parametersName("uGlobalEnvironmentMappingParams");
    const Texture_OGL* texture = GetCurrentTexture(true);
    // Without a texture or slot the sampler is left alone, yet the parameters below are still set,
    // from the last SetParametersFrom.
    if (texture != nullptr && m_textureSlot != -1) {
        AddTexture(*item.GetStateSet(), m_textureSlot, texture, program.GetUniformLocation(mapName), nullptr, 1);
    }
    const int32_t location = program.GetUniformLocation(parametersName);
    if (location != -1) {
        SetUniform4f(&program, location, m_parameters[0], m_parameters[1], m_parameters[2], m_parameters[3]);
    }
}

}  // namespace mrv
