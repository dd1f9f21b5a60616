/*
 * Gathers 2-D primitives in CPU arrays and turns each run that shares a mode and texture into one
 * GL draw. DrawQuad clips and appends; StartBatch flushes what is pending before the batch state
 * changes; Flush copies the vertices into a pooled buffer, puts program, texture and states on a
 * copy of the top render item, submits it and empties the batch. A flush needs a pushed render
 * item, a renderer and a device, otherwise the primitives are logged and dropped. Vertices are
 * stored with y upwards against the target height, and UpdateViewport builds the projection that
 * matches. EndFrame ages the buffers of past draws until they return to the pool.
 */
#include "client/text/Batch2D.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/shaders/ShaderParameters.h"
#include "client/renderer/shaders/VertexAttributes.h"
#include "core/log/Logger.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/BufferRecyclePool_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

// The order follows the fields of Batch2DVertex. Entries 0 and 1 also serve as the line layout,
// which has just position and colour.
const VertexAttribute kSpriteAttributes[] = {
    VertexAttributeOf(shader_params::aVertexPosition2D_S2), VertexAttributeOf(shader_params::aVertexColour_UB4),
    VertexAttributeOf(shader_params::aTextureUV_F2), VertexAttributeOf(shader_params::aTextureUVAtlasMin_S2),
    VertexAttributeOf(shader_params::aTextureUVAtlasExtents_S2)};

// Rounds half away from zero.
int32_t Round(float value) { return static_cast<int32_t>(value + (value < 0 ? -0.5f : 0.5f)); }

// Cuts one axis of a quad to [low, high], moving its texture coordinates by the same share of
// the unclipped length; an empty or negative length is left as it is.
void ClipAxis(int32_t& a0, int32_t& a1, float& t0, float& t1, int32_t low, int32_t high) {
    // Both are taken before either cut, so the second cut still measures against the full length.
    const float length = float(a1 - a0), span = t1 - t0;
    if (length <= 0) {
        return;
    }
    // With 0..100 mapped to 0..1 and a range of 25..75, the low cut gives t0 = 0.25 and the high
    // cut t1 = 0.75.
    if (low > a0) {
        t0 += float(low - a0) / length * span;
        a0 = low;
    }
    if (high < a1) {
        t1 -= float(a1 - high) / length * span;
        a1 = high;
    }
}

// Packs -1..1 into 16 bits, truncating towards zero: 0.25 becomes 8191. There is no clamp, so
// inputs must stay in that range.
int16_t Atlas(float value) { return static_cast<int16_t>(static_cast<int32_t>(value * 32767.0f)); }

// Null when there is no device. Flush tests for this before it reaches DrawSection, which
// dereferences the result directly.
DeferredRenderContext_OGL* MainContext() {
    RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr ? device->GetMainContext() : nullptr;
}

}  // namespace

Batch2D::Batch2D() {
    m_items.reserve(8);
    m_triangleVertices.reserve(kTriangleReserve);
    m_triangleIndices.reserve(kTriangleReserve);
    for (RenderGeometry* g : {&m_quad.geometry, &m_line.geometry, &m_triangle.geometry}) {
        InitRenderGeometry(*g);
    }
}

// Primitives still pending are dropped here, not drawn.
Batch2D::~Batch2D() {
    ReleaseDeviceResources();
    m_items.clear();
}

// The result is true whatever CreateDeviceResources reports, so without a device the batch still
// accepts primitives and Flush discards them.
bool Batch2D::Initialise(SceneRenderer* renderer) {
    m_renderer = renderer;
    CreateDeviceResources();
    SetStandardDefines();
    return true;
}

void Batch2D::SetStandardDefines() {
    // The mask spans two 64-bit words: bit 66 lands in word 1 at position 2. Setting bits that are
    // already set changes nothing, so this can be called again after a restore.
    for (uint32_t bit : {EFFECT_DIFFUSE_MAP, EFFECT_GUI_MIPMAP, EFFECT_VERTEX_TRANSFORMS2D, EFFECT_VERTEX_COLOUR}) {
        m_defines[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
}

bool Batch2D::CreateDeviceResources() {
    const VertexAttribute lineAttributes[] = {kSpriteAttributes[0], kSpriteAttributes[1]};
    bool ok = m_quad.layout.CopyFrom(kSpriteAttributes, 5);
    // The copy stands left of && so that it runs even when an earlier one failed.
    ok = m_line.layout.CopyFrom(lineAttributes, 2) && ok;
    ok = m_triangle.layout.CopyFrom(kSpriteAttributes, 5) && ok;
    // When the array already has its full size, just the UVs are reset; DrawQuad writes every
    // field of a vertex before it is drawn.
    if (m_quad.vertices.size() == kQuadVertexCapacity) {
        for (Batch2DVertex& v : m_quad.vertices) {
            v.u = v.v = 0.0f;
        }
    } else {
        m_quad.vertices.assign(kQuadVertexCapacity, Batch2DVertex{});
    }
    m_line.vertices.assign(kLineVertexCapacity, Batch2DLineVertex{});
    if (m_triangleVertices.capacity() < kTriangleReserve) m_triangleVertices.reserve(kTriangleReserve);
    if (m_triangleIndices.capacity() < kTriangleReserve) m_triangleIndices.reserve(kTriangleReserve);
    if (GetRenderDevice() == nullptr) {
        ok = false;  // no GL: nothing can be drawn, nothing is made
    } else {
        // The quad indices never change, so one buffer serves all quad batches. Each quad is two
        // triangles sharing the diagonal from corner 0 to corner 2: quad 1 gives 6, 5, 4 and 7, 6,
        // 4. The highest index is 4 * 4095 + 3 = 16383, which fits 16 bits.
        std::vector<uint16_t> pattern(kQuadCapacity * 6);
        for (uint32_t q = 0; q < kQuadCapacity; ++q) {
            const uint16_t v = static_cast<uint16_t>(4 * q);
            const uint16_t six[6] = {uint16_t(v + 2), uint16_t(v + 1), v, uint16_t(v + 3), uint16_t(v + 2), v};
            std::memcpy(&pattern[6 * q], six, sizeof six);
        }
        ok = m_quadIndices.Create(uint32_t(pattern.size() * 2), 0, pattern.data(), GL_UNSIGNED_SHORT) && ok;
    }
    m_quad.geometry.SetIndexBuffer(&m_quadIndices);
    for (RenderGeometry* g : {&m_quad.geometry, &m_line.geometry, &m_triangle.geometry}) {
        g->m_vertexArray.reset();
    }
    EmptyBatch();
    return ok;
}

// The stored GL names are zeroed as well, so the geometry no longer refers to buffers that
// DestroyBuffers has let go.
void Batch2D::ClearGeometry(RenderGeometry& geometry) {
    geometry.ResetForPool();
    for (uint32_t& name : geometry.m_vertexBufferNames) name = 0;
    geometry.m_indexBufferName = 0;
}

void Batch2D::DestroyBuffers() {
    m_quad.buffers.Clear();
    m_line.buffers.Clear();
    m_triangle.buffers.Clear();
    m_quadIndices.Reset();
    DeferredRenderContext_OGL* main = MainContext();
    for (VertexLayout* layout : {&m_quad.layout, &m_line.layout, &m_triangle.layout}) {
        // Only a context that is recording has to be told; without a device there is no context
        // and the step is skipped.
        if (main != nullptr && main->MustRecord()) {
            main->MarkResourceDestroyed(layout);
        }
    }
    ClearGeometry(m_quad.geometry);
    ClearGeometry(m_line.geometry);
    ClearGeometry(m_triangle.geometry);
    m_quad.program.reset();
    m_line.program.reset();
    m_triangle.program.reset();
    ReleaseIndexBuffers();
}

void Batch2D::ReleaseDeviceResources() {
    // SetStandardDefines sets this bit again after a restore; Flush also sets or clears it for
    // each batch.
    m_defines[EFFECT_DIFFUSE_MAP >> 6] &= ~(uint64_t{1} << (EFFECT_DIFFUSE_MAP & 63));
    m_texture = nullptr;
    DestroyBuffers();
    // A size of -1 differs from any real screen size, so in mode 1 the next UpdateViewport
    // rebuilds the projection without being forced.
    m_targetWidth = m_targetHeight = -1;
    EmptyBatch();
}

// Hands the buffers back at once, whatever framesToLive they have left; AgeIndexBuffers is the
// gradual way.
void Batch2D::ReleaseIndexBuffers() {
    for (IndexEntry& entry : m_triangleIndexBuffers) {
        ReleaseToPool(entry.buffer);
    }
    m_triangleIndexBuffers.clear();
}

// A left edge of -1 marks the absence of a clip rectangle.
bool Batch2D::ClipActive() const { return m_renderer != nullptr && m_renderer->Clip().left != -1; }

void Batch2D::StartBatch(int32_t mode, const Texture_OGL* texture, bool opaque) {
    // Must come first: Flush draws the pending primitives with the old mode, texture and opaque
    // flag, which are overwritten below.
    Flush();
    m_mode = mode;
    // Triangles get 0 because their vectors grow and have no fixed number of slots.
    m_capacity = mode == kQuads ? kQuadCapacity : mode == kLines ? kLineCapacity : 0;
    // A null texture keeps the previous one, so later quads that use it can still join this batch.
    if (texture != nullptr) {
        m_texture = texture;
    }
    m_opaque = opaque;
}

bool Batch2D::OpaqueFor(uint32_t colour, bool opaque) const {
    // With full alpha the batch's current setting wins; otherwise the caller's does. While
    // m_opaque is true and opaque is false, 0x102030FF yields true and 0x10203080 yields false.
    return (colour & 0xFF) == 0xFF && opaque != m_opaque ? m_opaque : opaque;
}

void Batch2D::DrawQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0, float v0, float u1,
                       float v1, const Texture_OGL* texture, bool opaque, uint32_t repeatX, uint32_t repeatY) {
    x0 += m_origin[0];
    x1 += m_origin[0];
    y0 += m_origin[1];
    y1 += m_origin[1];
    const bool clip = ClipActive();
    if (clip) {
        const ClipRect& c = m_renderer->Clip();
        // Quads fully outside leave before the batch is touched, so they cause no flush. The tests
        // are strict: a quad that only touches the edge goes on and is clipped.
        if (x1 < c.left || x0 > c.right || y0 > c.bottom || y1 < c.top) {
            return;
        }
    }
    // An untextured quad never breaks a batch by its null texture. m_capacity starts at 0, so the
    // very first quad always comes through here and gets a real capacity.
    if (m_count >= m_capacity || m_mode != kQuads || (texture != nullptr && texture != m_texture)) {
        StartBatch(kQuads, texture, opaque);
    }
    float u1r = u1, v1r = v1;
    // Extends the far edge by the additional repeats: u 0.25..0.5 with repeatX 3 ends at 0.25 * 2
    // + 0.5 = 1.0. Counts start at 1, since 0 would wrap in the unsigned subtraction.
    if (repeatX != 1 || repeatY != 1) {
        u1r = (u1 - u0) * float(uint32_t(repeatX - 1)) + u1;
        v1r = (v1 - v0) * float(uint32_t(repeatY - 1)) + v1;
    }
    float cu0 = u0, cv0 = v0;
    if (clip) {
        const ClipRect& c = m_renderer->Clip();
        // Clipping follows the repeat step so that the cut is a share of the whole repeated span.
        ClipAxis(x0, x1, cu0, u1r, c.left, c.right);
        ClipAxis(y0, y1, cv0, v1r, c.top, c.bottom);
    }
    // Set after clipping, which would otherwise shift the marker. It lets an untextured quad sit
    // in a batch that has a texture.
    if (texture == nullptr) {
        cu0 = cv0 = u1r = v1r = kNoTexture;
    }
    // The atlas cell comes from the unclipped, unrepeated UVs, and its origin is the smaller
    // coordinate, so a mirrored quad has the same cell. The sign of the extent tells whether the
    // axis repeats: 0.25..0.5 gives -8191 with one repeat and 8191 with more.
    const int16_t originU = Atlas(u1 - u0 < 0 ? u1 : u0), originV = Atlas(v1 - v0 < 0 ? v1 : v0);
    const float extentU = std::fabs(u1 - u0) * (repeatX == 1 ? -1.0f : 1.0f);
    const float extentV = std::fabs(v1 - v0) * (repeatY == 1 ? -1.0f : 1.0f);
    const int16_t eu = Atlas(extentU), ev = Atlas(extentV);
    // Turns y downwards into y upwards: at height 720, y0 = 20 is stored as 700. The height is the
    // one in force at this call; stored vertices are not converted again.
    const int32_t H = m_targetHeight;
    // m_quad.count counts vertices and m_count quads. The capacity test above leaves room for
    // these four.
    Batch2DVertex* out = &m_quad.vertices[m_quad.count];
    out[0] = {int16_t(x0), int16_t(H - y0), colour, cu0, cv0, originU, originV, eu, ev};
    out[1] = {int16_t(x1), int16_t(H - y0), colour, u1r, cv0, originU, originV, eu, ev};
    out[2] = {int16_t(x1), int16_t(H - y1), colour, u1r, v1r, originU, originV, eu, ev};
    out[3] = {int16_t(x0), int16_t(H - y1), colour, cu0, v1r, originU, originV, eu, ev};
    m_quad.count += 4;
    ++m_count;
}

bool Batch2D::PrepareProgram(ShaderProgramEntryPtr& cached, const VertexLayout& layout, uint32_t number) {
    EffectBlockSet& effects = m_renderer->EffectBlocks();
    // Defines that are not enabled in the effect set are masked out first, so the cached program
    // is replaced only when the effective mask differs from its own.
    const EffectMask mask = EffectMask::Of(m_defines[0], m_defines[1]) & effects.EnabledMask();
    if (!cached || !(EffectMask::Of(cached->effects[0], cached->effects[1]) == mask)) {
        const uint64_t words[2] = {mask.words[0], mask.words[1]};
        cached = m_renderer->Shaders().GetProgram(number, &effects, words, &layout, 0, -1);
    }
    // On any other state DrawSection returns before it sets a program or binds blocks and
    // textures.
    return cached && cached->PollReady(&effects) == 6;
}

void Batch2D::DrawSection(RenderItem& item, RenderGeometry& geometry, const VertexLayout& layout,
                          const Buffer_OGL& vertices, ShaderProgramEntryPtr& program, uint32_t number, bool textured,
                          const SamplerState* sampler) {
    geometry.SetVertexBuffer(&layout, &vertices);
    geometry.UpdateBufferNames();
    item.SetGeometry(&geometry);
    if (!PrepareProgram(program, layout, number)) {
        return;
    }
    ShaderProgram_OGL& gl = program->program;
    RenderStateSet* states = item.GetStateSet();
    states->m_program = &gl;
    DeferredRenderContext_OGL& context = *MainContext();
    // Binds by the program's own effects rather than m_defines, which can hold bits that
    // PrepareProgram masked out.
    m_renderer->EffectBlocks().BindUsed(item, context, gl, EffectMask::Of(program->effects[0], program->effects[1]));
    // The texture is bound only when the diffuse define is on, the same bit that goes into the
    // choice of program.
    if (textured && m_texture != nullptr && (m_defines[EFFECT_DIFFUSE_MAP >> 6] >> (EFFECT_DIFFUSE_MAP & 63) & 1)) {
        static const UniformName diffuse("uDiffuseMap");
        AddTexture(*states, kDiffuseUnit, m_texture, gl.GetUniformLocation(diffuse), sampler);
    }
}

void Batch2D::Flush(const SamplerState* sampler) {
    if (m_count == 0) {
        return;
    }
    DeferredRenderContext_OGL* context = MainContext();
    // Everything below relies on these three, including DrawSection and PrepareProgram, which use
    // context and renderer without testing them.
    if (m_items.empty() || m_renderer == nullptr || context == nullptr) {
        Logger::Instance().Printf("2-D batch: %u primitives discarded: %s", m_count,
                                  m_items.empty() ? "no render item pushed" : "no renderer or device");
        EmptyBatch();
        return;
    }
    // Has to precede DrawSection, which binds the effect blocks: a changed screen size writes a
    // new projection into one of them.
    UpdateViewport(false);
    const uint64_t diffuseBit = uint64_t{1} << (EFFECT_DIFFUSE_MAP & 63);
    const uint64_t mipBit = uint64_t{1} << (EFFECT_GUI_MIPMAP & 63);
    // Lines have no UVs, so they are drawn without the map even if a texture is still set.
    if (m_texture != nullptr && m_mode != kLines) {
        m_defines[EFFECT_DIFFUSE_MAP >> 6] |= diffuseBit;
        if (m_texture->GetLevelCount() >= 2) {
            m_defines[EFFECT_GUI_MIPMAP >> 6] |= mipBit;
        } else {
            m_defines[EFFECT_GUI_MIPMAP >> 6] &= ~mipBit;
        }
    } else {
        m_defines[EFFECT_DIFFUSE_MAP >> 6] &= ~diffuseBit;
    }

    RenderItem item;
    // Works on a copy, so the program, states and bindings of this draw do not stay on the pushed
    // item.
    item.CopyFrom(m_items.back());
    const DefaultRenderStates& defaults = GetDefaultRenderStatesOrCreate();
    RenderStateSet* states = item.GetStateSet();
    states->m_blend = m_opaque ? &defaults.m_opaqueBlend : &defaults.m_alphaBlend;
    states->m_depthStencil = &defaults.m_depthDisabledDepthStencil;
    states->m_rasterizer = &defaults.m_noCullNoMultisampleRasterizer;

    if (m_mode == kQuads) {
        // Each flush gets its own pooled buffer, kept in the deque until it has aged, instead of
        // overwriting one an earlier draw uses. 100 quads take 100 * 4 * 24 = 9600 bytes.
        GpuBufferDeque::Slot& slot = m_quad.buffers.PushBack();
        CreateFromPool(slot.buffer, m_count * 4 * sizeof(Batch2DVertex), BUFFER_FLAG_UNTRACKED, m_quad.vertices.data());
        m_quad.geometry.SetIndexBuffer(&m_quadIndices);
        DrawSection(item, m_quad.geometry, m_quad.layout, slot.buffer, m_quad.program, kQuadProgram, true, sampler);
        if (states->m_program != nullptr) {
            NoteDraw(item, m_quad.vertices.data(), size_t(m_count) * 4 * sizeof(Batch2DVertex), nullptr, 0);
            context->Submit(item);
            context->DrawIndexed(GL_TRIANGLES, m_count * 6, 0, GL_UNSIGNED_SHORT);
        }
    } else if (m_mode == kLines) {
        GpuBufferDeque::Slot& slot = m_line.buffers.PushBack();
        CreateFromPool(slot.buffer, m_count * 2 * sizeof(Batch2DLineVertex), BUFFER_FLAG_UNTRACKED,
                       m_line.vertices.data());
        m_line.geometry.SetIndexBuffer(nullptr);
        DrawSection(item, m_line.geometry, m_line.layout, slot.buffer, m_line.program, kLineProgram, false, sampler);
        if (states->m_program != nullptr) {
            NoteDraw(item, m_line.vertices.data(), size_t(m_count) * 2 * sizeof(Batch2DLineVertex), nullptr, 0);
            context->Submit(item);
            context->DrawArrays(GL_LINES, 0, int32_t(m_count * 2));
        }
    } else {
        // Triangle indices differ from batch to batch, so each flush also needs an index buffer of
        // its own. The geometry is given the entry's address; a deque keeps its elements in place
        // when it grows at the end.
        m_triangleIndexBuffers.emplace_back();
        IndexEntry& indices = m_triangleIndexBuffers.back();
        indices.buffer.m_generation = GetContextGeneration();
        const uint32_t indexBytes = uint32_t(m_triangleIndices.size() * 2) & ~1u;
        CreateFromPool(indices.buffer, indexBytes, BUFFER_FLAG_UNTRACKED, m_triangleIndices.data());
        indices.buffer.m_indexType = GL_UNSIGNED_SHORT;
        GpuBufferDeque::Slot& slot = m_triangle.buffers.PushBack();
        CreateFromPool(slot.buffer, uint32_t(m_triangleVertices.size() * sizeof(Batch2DVertex)), BUFFER_FLAG_UNTRACKED,
                       m_triangleVertices.data());
        m_triangle.geometry.SetIndexBuffer(&indices.buffer);
        // Triangles use the quad program number and the same vertex format, but cache their
        // program separately.
        DrawSection(item, m_triangle.geometry, m_triangle.layout, slot.buffer, m_triangle.program, kQuadProgram, true,
                    sampler);
        if (states->m_program != nullptr) {
            NoteDraw(item, m_triangleVertices.data(), m_triangleVertices.size() * sizeof(Batch2DVertex),
                     m_triangleIndices.data(), m_triangleIndices.size() * sizeof(uint16_t));
            context->Submit(item);
            // For triangles m_count is itself the number of indices; quads multiply it by six.
            context->DrawIndexed(GL_TRIANGLES, m_count, 0, GL_UNSIGNED_SHORT);
        }
    }
    context->UnbindGeometry();
    // A clear asked for by the target setup may happen once only. If the flags stayed, the next
    // flush into the same item would wipe what this one drew.
    if (RenderTargetSetup* setup = m_items.back().m_targetSetup) {
        setup->m_clearFlags = 0;
    }
    EmptyBatch();
    item.Reset();
}

void Batch2D::BeginPictureDigest() {
    // A fixed start value makes equal sequences of draws end in equal digests.
    m_pictureDigest = 0x9E3779B97F4A7C15ull;
    m_pictureDraws = 0;
}

void Batch2D::MixDigest(const void* data, size_t bytes) {
    // FNV-1a over 8-byte words, the tail byte by byte.
    constexpr uint64_t kPrime = 0x100000001B3ull;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t h = m_pictureDigest;
    size_t i = 0;
    // 20 bytes are taken as two words and four single bytes. The memcpy allows data of any
    // alignment.
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * kPrime;
    }
    for (; i < bytes; ++i) {
        h = (h ^ p[i]) * kPrime;
    }
    // Multiplication carries changes only upwards, so the shift folds the high bits back into the
    // low ones before the next block.
    m_pictureDigest = (h ^ (h >> 29)) * kPrime;
}

void Batch2D::NoteDraw(const RenderItem& item, const void* vertices, size_t vertexBytes, const void* indices,
                       size_t indexBytes) {
    ++m_pictureDraws;
    const RenderStateSet* states = const_cast<RenderItem&>(item).GetStateSet();
    uint32_t lineWidthBits = 0;
    std::memcpy(&lineWidthBits, &m_lineWidth, sizeof lineWidthBits);
    // Objects enter by address, so digests can be compared within one run of the program but not
    // between runs. The two byte counts separate draws whose data would otherwise run together.
    const uint64_t head[10] = {uint64_t(m_mode),
                               m_count,
                               vertexBytes,
                               indexBytes,
                               uint64_t(reinterpret_cast<uintptr_t>(states->m_program)),
                               uint64_t(reinterpret_cast<uintptr_t>(states->m_blend)),
                               uint64_t(reinterpret_cast<uintptr_t>(states->m_depthStencil)) ^
                                   (uint64_t(reinterpret_cast<uintptr_t>(states->m_rasterizer)) << 1),
                               m_defines[0],
                               m_defines[1],
                               lineWidthBits};
    MixDigest(head, sizeof head);
    MixDigest(m_projection, sizeof m_projection);
    for (const TextureBinding& t : states->m_textures) {
        const uint64_t binding[3] = {uint64_t(reinterpret_cast<uintptr_t>(t.texture)),
                                     uint64_t(reinterpret_cast<uintptr_t>(t.sampler)), t.unit};
        MixDigest(binding, sizeof binding);
    }
    for (const UniformBufferBinding& b : states->m_uniformBuffers) MixDigest(&b.buffer, sizeof b.buffer);
    for (const UniformBufferBinding& b : states->m_baseUniformBuffers) MixDigest(&b.buffer, sizeof b.buffer);
    if (const RenderTargetSetup* setup = item.m_targetSetup) {
        MixDigest(&setup->m_renderTarget, sizeof setup->m_renderTarget);
        for (const Viewport& v : setup->m_viewports) MixDigest(&v, sizeof v);
        for (const ScissorRect& r : setup->m_scissorRects) MixDigest(&r, sizeof r);
        const uint64_t flags = setup->m_clearFlags;
        MixDigest(&flags, sizeof flags);
        // Clear colours have no effect on the picture without a clear, so they count only when a
        // flag is set.
        if (flags != 0) {
            for (const ClearColour& c : setup->m_clearColours) MixDigest(&c, sizeof c);
        }
    }
    MixDigest(vertices, vertexBytes);
    if (indices != nullptr) MixDigest(indices, indexBytes);
}

// Mode, texture, opaque flag and capacity survive, so a matching quad can follow without
// StartBatch. The quad and line arrays keep their full size; only their counters go back.
void Batch2D::EmptyBatch() {
    m_count = 0;
    m_quad.count = 0;
    m_line.count = 0;
    m_triangleVertices.clear();
    m_triangleIndices.clear();
}

void Batch2D::DiscardPrimitives() { EmptyBatch(); }

void Batch2D::PushRenderItem(const RenderItem& item) {
    // What is pending belongs to the item that was on top until now. With an empty stack Flush
    // drops it.
    Flush();
    m_items.emplace_back();
    m_items.back().CopyFrom(item);
}

void Batch2D::PopRenderItem() {
    // Runs while the item is still on the stack, because Flush draws into the top one.
    Flush();
    m_opaque = false;
    if (!m_items.empty()) {
        m_items.back().Reset();
        m_items.pop_back();
    }
}

void Batch2D::OnTextureReleased(const Texture_OGL* texture) {
    if (texture != nullptr && texture == m_texture) {
        // Pending primitives may still use the texture, so this call has to come while it is
        // alive.
        if (m_count > 0) {
            Flush();
        }
        // Otherwise a new texture created at the same address would pass for the current one in
        // DrawQuad.
        m_texture = nullptr;
    }
}

void Batch2D::AgeIndexBuffers() {
    for (IndexEntry& entry : m_triangleIndexBuffers) {
        --entry.framesToLive;
    }
    // Entries are appended with equal lifetimes, so the oldest is in front and the loop can stop
    // at the first live one. A lifetime of 2 counts 1, 0, -1 and ends at the third call.
    while (!m_triangleIndexBuffers.empty() && m_triangleIndexBuffers.front().framesToLive < 0) {
        ReleaseToPool(m_triangleIndexBuffers.front().buffer);
        m_triangleIndexBuffers.pop_front();
    }
}

void Batch2D::EndFrame() {
    m_quad.buffers.Age();
    m_line.buffers.Age();
    m_triangle.buffers.Age();
    AgeIndexBuffers();
    // Drops what is pending without drawing it; anything that should appear must be flushed before
    // the frame ends.
    EmptyBatch();
}

size_t Batch2D::LiveBufferCount() const {
    return m_quad.buffers.Size() + m_line.buffers.Size() + m_triangle.buffers.Size() + m_triangleIndexBuffers.size();
}

void Batch2D::ScreenTargetSize(int32_t& width, int32_t& height) const {
    const float s = m_renderer != nullptr ? m_renderer->UiScale() : 1.0f;
    const int32_t bw = m_renderer != nullptr ? m_renderer->BackBufferWidth() : 0;
    const int32_t bh = m_renderer != nullptr ? m_renderer->BackBufferHeight() : 0;
    // A 1920 x 1080 back buffer at UI scale 1.5 gives 1280 x 720. Rounding absorbs the small error
    // of the reciprocal, and the scale must not be 0.
    width = Round(float(bw) * (1.0f / s));
    height = Round(float(bh) * (1.0f / s));
}

void Batch2D::UpdateViewport(bool force) {
    int32_t width = m_targetWidth, height = m_targetHeight;
    if (m_targetMode == 1) {
        ScreenTargetSize(width, height);
    }
    // Mode 1 follows the back buffer and the UI scale; other modes keep their stored size. A
    // change of the viewport rectangle alone is not noticed here and needs force.
    if (width == m_targetWidth && height == m_targetHeight && !force) {
        return;
    }
    m_targetWidth = width;
    m_targetHeight = height;
    int32_t vx = 0, vy = 0, vw = width, vh = height;
    // Grows the rectangle around its centre to the target's aspect ratio, so all of it stays
    // visible undistorted. In a 200 x 100 target, (10, 10, 80, 20) becomes (10, 0, 80, 40), while
    // (10, 10, 40, 40) becomes (-10, 10, 80, 40) and sets the out-of-bounds flag. A negative width
    // means no rectangle.
    if (m_viewportRect[2] >= 0 && m_targetMode != 2 && height != 0) {
        const float a = float(width) / float(height);
        const int32_t x = m_viewportRect[0], y = m_viewportRect[1], w = m_viewportRect[2], h = m_viewportRect[3];
        if (h != 0 && float(w) / float(h) >= a) {
            const int32_t grown = int32_t(float(w) / a);
            vx = x, vy = y - (grown - h) / 2, vw = w, vh = grown;
        } else {
            const int32_t grown = int32_t(a * float(h));
            vx = x - (grown - w) / 2, vy = y, vw = grown, vh = h;
        }
    }
    m_viewportOutOfBounds = vx < 0 || vy < 0 || vx + vw > width || vy + vh > height;
    // Bottom and top are measured from the lower edge, matching the flipped y that DrawQuad
    // stores.
    const float l = float(vx), r = float(vx + vw), b = float(height - vh - vy), t = float(height - vy);
    std::fill(std::begin(m_projection), std::end(m_projection), 0.0f);
    // Column-major orthographic matrix: a full view 200 wide has scale 0.01 and offset -1, so x =
    // 50 maps to -0.5.
    m_projection[0] = 2.0f / (r - l);
    m_projection[5] = 2.0f / (t - b);
    // Copied as raw bits, so the two depth terms have exactly these float values.
    uint32_t bits10 = 0x3951B82Au, bits14 = 0xB7A7C689u;
    std::memcpy(&m_projection[10], &bits10, 4);
    std::memcpy(&m_projection[14], &bits14, 4);
    m_projection[12] = (r + l) / (l - r);
    m_projection[13] = (t + b) / (b - t);
    m_projection[15] = 1.0f;
    if (m_renderer != nullptr) {
        Matrix4x4 matrix;
        std::memcpy(matrix.m, m_projection, sizeof m_projection);
        static_cast<VertexTransforms2D&>(m_renderer->EffectBlocks().GetBlock(EFFECT_VERTEX_TRANSFORMS2D))
            .SetProjection(matrix);
    }
}

void Batch2D::SetTargetMode(int32_t mode, int32_t width, int32_t height) {
    // The caller's size counts only in mode 2; other modes replace it with the screen size.
    if (mode != 2) {
        ScreenTargetSize(width, height);
    }
    RestoreTarget(mode, width, height);
}

void Batch2D::RestoreTarget(int32_t mode, int32_t width, int32_t height) {
    if (width != m_targetWidth || height != m_targetHeight || mode != m_targetMode) {
        m_targetMode = mode;
        m_targetWidth = width;
        m_targetHeight = height;
        // Forced because the new size is already stored, and an unforced call would see no
        // difference. Nothing is flushed here: primitives still pending are drawn with the new
        // projection.
        UpdateViewport(true);
    }
}

// Stores the rectangle only; the projection follows at the next size change or forced
// UpdateViewport.
void Batch2D::SetViewportRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    m_viewportRect[0] = x;
    m_viewportRect[1] = y;
    m_viewportRect[2] = w;
    m_viewportRect[3] = h;
}

void Batch2D::ClearViewportRect() {
    SetViewportRect(-1, -1, -1, -1);
    UpdateViewport(true);
}

}  // namespace mrv
