/*
 * Draws the four sun-shadow cascade boxes in one indexed call, each with its own matrix and red
 * value. The static builders produce the vertex bytes, indices and matrices; BuildGeometry uploads
 * the first two, and Render computes the matrices anew from the shadow block's culling boxes.
 * Element k stands for cascade 3 - k in the vertices, matrices and colours alike, so a change to
 * that order has to be made in all of them. Device callbacks build and release the geometry, and
 * Render draws nothing while the vertex buffer has no name.
 */
#include "client/renderer/core/CascadeSelectionPass.h"

#include <GL/glew.h>

#include <cstring>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/TargetViewport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SunShadowCascadePass.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/materials/PrimitiveMeshes.h"
#include "client/renderer/shaders/ShaderParameters.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {

namespace {

constexpr uint32_t kFormatFloat3 = 2, kFormatUShort1 = 17;

VertexAttribute Attribute(const char* name, uint32_t format, uint32_t semantic) {
    VertexAttribute a;
    a.stream = 0;
    a.name = name;
    a.format = format;
    a.normalised = false;
    a.semantic = semantic;
    a.hash = ShaderNameHash(name);
    return a;
}

// Off the render thread of a device whose main context defers its calls.
bool RecordsReleases() {
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device != nullptr ? device->GetMainContext() : nullptr;
    return main != nullptr && main->MustRecord();
}

}  // namespace

// Each 16-byte vertex is 12 bytes of position, a 2-byte box number and 2 zero bytes, matching the
// three attributes in BuildGeometry. Box 2 starts at byte 2 * 8 * 16 = 256.
std::array<uint8_t, CascadeSelectionPass::kVertexBytes> CascadeSelectionPass::VertexImage() {
    std::array<uint8_t, kVertexBytes> bytes{};
    for (uint32_t k = 0; k < kCascades; ++k) {
        uint8_t* box = bytes.data() + size_t(k) * 8 * kVertexStride;
        float corners[8][4] = {};
        GenerateBoxCorners(&corners[0][0], nullptr, kVertexStride, Vector3{kHalfExtent, kHalfExtent, kHalfExtent});
        for (uint32_t n = 0; n < 8; ++n) {
            // Each corner sits in a four-float cell, but only x, y and z are copied; the box
            // number takes the first two bytes of the fourth.
            std::memcpy(box + n * kVertexStride, corners[n], 12);
            const uint16_t index = uint16_t(k);
            std::memcpy(box + n * kVertexStride + 12, &index, 2);
        }
    }
    return bytes;
}

std::array<uint16_t, CascadeSelectionPass::kIndexCount> CascadeSelectionPass::IndexImage() {
    static constexpr uint16_t kBox[36] = {2, 0, 1, 2, 1, 3, 5, 4, 6, 5, 6, 7, 3, 1, 5, 3, 5, 7,
                                          6, 4, 0, 6, 0, 2, 1, 0, 4, 1, 4, 5, 6, 2, 3, 6, 3, 7};
    std::array<uint16_t, kIndexCount> indices{};
    for (uint32_t k = 0; k < kCascades; ++k) {
        // Every box has 8 vertices, so its indices shift by 8 * k: entry 2 becomes 18 for box 2,
        // and the highest index is 7 + 24 = 31.
        for (uint32_t i = 0; i < 36; ++i) indices[k * 36 + i] = uint16_t(kBox[i] + 8 * k);
    }
    return indices;
}

std::array<Matrix4x4, CascadeSelectionPass::kCascades> CascadeSelectionPass::CascadeMatrices(
    const Matrix4x4& viewProjection, const OrientedBox (&boxes)[kCascades]) {
    std::array<Matrix4x4, kCascades> out;
    for (uint32_t k = 0; k < kCascades; ++k) {
        // The reversal puts cascade 3 in element 0 and cascade 0 in element 3, so the nearest
        // cascade is drawn last.
        const OrientedBox& box = boxes[kCascades - 1 - k];
        const float s[3] = {box.halfExtents.x, box.halfExtents.y, box.halfExtents.z};
        Matrix4x4 world;
        for (int r = 0; r < 3; ++r) {
            const Vector3 axis = box.axes.Row(r);
            // Vectors are rows here: the scaled axes fill rows 0 to 2 and the centre fills row 3,
            // which is why world stands left of viewProjection. With a half extent of 10, a local
            // x of 0.984375 lands 9.84375 along the first axis, just inside the box.
            world.SetRow(r, Vector4{axis.x * s[r], axis.y * s[r], axis.z * s[r], 0.0f});
        }
        world.SetRow(3, Vector4{box.centre.x, box.centre.y, box.centre.z, 1.0f});
        out[k] = world * viewProjection;
    }
    return out;
}

CascadeSelectionPass::CascadeSelectionPass() : RenderPass(kPassShadowCascadeSelection) {
    if (GetRenderDevice() != nullptr) Register(kDeviceGroupDefault);
    DepthStencilDesc depth;
    depth.m_depthTestEnable = true;
    depth.m_depthClipEnable = true;
    // With depth writes off, the boxes don't hide one another from the depth test; where they
    // overlap, the later and nearer cascade can still write its value.
    depth.m_depthWriteEnable = false;
    depth.m_depthFunc = GL_GREATER;
    depthState.SetValue(depth);
    BlendDesc blend;
    blend.m_writeMask = 0x1;  // red only
    blendState.m_desc = blend;
    // Tracking is switched on and the geometry initialised before BuildGeometry, which notes the
    // layout's creation and reads the geometry's layout pointer.
    vertexLayout.m_tracked = true;
    InitRenderGeometry(geometry);
    BuildGeometry();
}

CascadeSelectionPass::~CascadeSelectionPass() {
    inputTarget.reset();
    ReleaseGeometry();
    // ReleaseGeometry puts the tracking flag back as it found it, so it is cleared here before the
    // final reset.
    vertexLayout.m_tracked = false;
    vertexLayout.Reset();
    if (IsRegistered()) Unregister();
}

void CascadeSelectionPass::OnDeviceReset(int32_t phase) {
    if (phase == 1) {
        BuildGeometry();
    } else if (phase == 0) {
        ReleaseGeometry();
    }
}

void CascadeSelectionPass::BuildGeometry() {
    if (GetRenderDevice() == nullptr) return;
    const std::array<uint16_t, kIndexCount> indices = IndexImage();
    bool ok = indexBuffer.Create(uint32_t(sizeof indices), 0, indices.data(), GL_UNSIGNED_SHORT);
    const VertexAttribute attributes[] = {Attribute("aPos", kFormatFloat3, 0),
                                          Attribute("aCascadeIndex", kFormatUShort1, 14),
                                          Attribute("aDummy0", kFormatUShort1, 15)};
    // The call stands before "&& ok", so it runs even after an earlier failure; the test at the
    // end then releases everything together.
    ok = vertexLayout.CopyFrom(attributes, 3) && ok;
    vertexLayout.NoteCreated();
    const std::array<uint8_t, kVertexBytes> vertices = VertexImage();
    ok = vertexBuffer.Create(kVertexBytes, 0, vertices.data()) && ok;
    // A vertex array made for a different layout no longer describes these attributes, so it is
    // dropped before the new layout is attached.
    if (geometry.m_vertexLayout != nullptr && !(*geometry.m_vertexLayout == vertexLayout)) {
        geometry.m_vertexArray.reset();
        geometry.ResetForPool();
    }
    // The geometry points at members of this pass, so the pass must stay at its address while the
    // geometry is in use.
    geometry.m_vertexLayout = &vertexLayout;
    geometry.m_vertexBuffers[0] = &vertexBuffer;
    geometry.m_indexBuffer = &indexBuffer;
    geometry.UpdateBufferNames();
    if (!ok) ReleaseGeometry();
}

// Runs on device loss, reset phase 0, a failed build and destruction, so it has to cope with
// geometry that is already released. The vertex array goes before the buffers it refers to.
void CascadeSelectionPass::ReleaseGeometry() {
    geometry.m_vertexArray.reset();
    geometry.ResetForPool();
    indexBuffer.Reset();
    if (vertexLayout.m_tracked && RecordsReleases()) vertexLayout.NoteDestroyed();
    const bool tracked = vertexLayout.m_tracked;
    // Tracking is off only during the reset, then restored so that a later build finds the flag
    // unchanged.
    vertexLayout.m_tracked = false;
    vertexLayout.Reset();
    vertexLayout.m_tracked = tracked;
    vertexBuffer.Destroy();
}

bool CascadeSelectionPass::PrepareWork(RenderItem& item, DeferredRenderContext_OGL&, EffectBlockSet&,
                                       RenderViewDesc&, RenderPassSlot*) {
    if (!inputTarget) return false;
    const Texture_OGL* colour = inputTarget->GetColourTexture(0);
    if (colour == nullptr) return false;
    // The size comes from the colour texture itself, so the pass covers the whole target whatever
    // the view's size.
    SetRenderTarget(*item.GetTargetSetup(), inputTarget.get(), colour->GetDesc().width, colour->GetDesc().height);
    return true;
}

void CascadeSelectionPass::Render(SceneRenderer& renderer, RenderItem& templateItem, EffectBlockSet& effects,
                                  RenderViewDesc& view, RenderPassSlot*) {
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    auto* shadows = dynamic_cast<SunlightShadows*>(&effects.GetBlock(EFFECT_SUNLIGHT_SHADOWS));
    if (context == nullptr || shadows == nullptr || vertexBuffer.GetName() == 0) return;
    RenderItem item;
    // States, program and geometry are set on a copy, which leaves the caller's template item as
    // it was.
    item.CopyFrom(templateItem);
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    RenderStateSet* set = item.GetStateSet();
    set->m_depthStencil = &depthState;
    set->m_rasterizer = &states.m_cullBackRasterizer;
    set->m_blend = &blendState;
    const uint64_t none[2] = {0, 0};
    ShaderProgramEntryPtr entry = renderer.Shaders().GetProgram(kProgram, &effects, none, &vertexLayout, 0, -1);
    // Without a program entry the draw is skipped for this call, and the item is still reset
    // below.
    if (entry) {
        ShaderProgram_OGL& program = entry->program;
        set->m_program = &program;
        item.SetGeometry(&geometry);
        OrientedBox boxes[kCascades];
        // Boxes are gathered in cascade order; CascadeMatrices does the reversing.
        for (uint32_t c = 0; c < kCascades; ++c) boxes[c] = shadows->Cascades().Pass(int32_t(c)).cullingBox;
        const std::array<Matrix4x4, kCascades> matrices = CascadeMatrices(view.camera.viewProjection, boxes);
        const int32_t matrixLocation = program.GetUniformLocation(UniformName("uWorldViewProjMats[0]"));
        // A negative location means the program has no such active uniform. The upload reads all
        // four matrices from the first one's address, so they must lie next to each other in
        // memory.
        if (matrixLocation >= 0) SetUniformMatrix4fv(&program, matrixLocation, kCascades, matrices[0].m);
        // Indexed by box number: cascade 0 is box 3 and gets 1.0, cascade 3 is box 0 and gets
        // 0.25.
        static constexpr float kColours[kCascades] = {0.25f, 0.5f, 0.75f, 1.0f};
        const int32_t colourLocation = program.GetUniformLocation(UniformName("uCascadeColours[0]"));
        if (colourLocation >= 0) SetUniform1fv(&program, colourLocation, kCascades, kColours);
        // The item's states, program and geometry are submitted before the draw, whose 144 indices
        // cover all four boxes.
        context->Submit(item);
        context->DrawIndexed(item, GL_TRIANGLES, kIndexCount, 0);
    }
    item.Reset();
}

}  // namespace mrv
