/*
 * Queues water surfaces for drawing and later draws them. For each pass of a view that takes
 * water, submission picks a queue, resolves a program and pushes a draw item from a fixed pool,
 * falling back to the heap. The item points into its renderable's draw state, geometry and index
 * buffer, so the renderable has to outlive its queued items. The shared water layout has to be
 * created before a renderable is constructed, because the vertex buffer's size comes from the
 * layout's stride. A separate test tells whether a point lies in a water rectangle.
 */
#include "client/renderer/core/MeshRenderable.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/shaders/VertexAttributes.h"
#include "client/renderer/lighting/Caustics.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {
namespace {

constexpr uint32_t kGlobalEnvironmentMapping = 49, kWaterNormalMaps = 88, kWaterDiffuseMaps = 89,
                   kWaterFoamMap = 90, kReflection = 94, kRefraction = 95, kSkyboxTextureVisible = 76,
                   kWaterParameters = 87, kCausticsEffect = 42, kCausticsStencil = 44;
// Image access code of a read-write binding (the atomic additions read too).
constexpr uint32_t kImageReadWrite = 2;

// Fixed storage for draw items with constant-time take and release. inUse is a permutation of all
// indices: the first count entries are taken, the rest are free. positionOf is its inverse, and
// both have to change together. Nothing here locks, so Take and Release must not run at the same
// time on different threads.
struct DrawItemPool {
    // Raw bytes, so no item is constructed until Take places one here.
    alignas(MeshDrawItem) unsigned char storage[MeshDrawItem::kPoolSize][sizeof(MeshDrawItem)];
    uint16_t inUse[MeshDrawItem::kPoolSize];     // the first count name the items in use
    uint16_t positionOf[MeshDrawItem::kPoolSize];  // each item's place in inUse
    uint32_t count = 0;
    uint32_t heapItems = 0;

    DrawItemPool() {
        // Both tables start as the identity. The counter and the entries are 16 bits wide, so
        // kPoolSize has to stay below 65536.
        for (uint16_t i = 0; i < MeshDrawItem::kPoolSize; ++i) inUse[i] = positionOf[i] = i;
    }
    MeshDrawItem* At(uint16_t index) { return reinterpret_cast<MeshDrawItem*>(storage[index]); }
    // An address range test, which is how Release tells pooled items from heap ones without a flag
    // in the item.
    bool Holds(const MeshDrawItem* item) const {
        const auto* p = reinterpret_cast<const unsigned char*>(item);
        return p >= storage[0] && p < storage[0] + sizeof storage;
    }
    // Meaningful only for an item that Holds accepts.
    uint16_t IndexOf(const MeshDrawItem* item) const {
        return uint16_t((reinterpret_cast<const unsigned char*>(item) - storage[0]) / sizeof(MeshDrawItem));
    }
};

DrawItemPool& Pool() {
    static DrawItemPool pool;
    return pool;
}


// The REFLECTION block's contribution, compared with 1.0; 0 without the block.
float ReflectionFactor(EffectBlockSet& effects) {
    // The cast yields null when the block registered for this effect is of another type, which
    // then counts as no contribution.
    const auto* block = dynamic_cast<const ReflectionBlock*>(&effects.GetBlock(kReflection));
    return block != nullptr ? block->contribution : 0.0f;
}

// The caustics block's integer image for the caustics pass: sampled as "uCausticsMap" on the
// caustics unit by the stencil step, else bound as image unit 0 for the compute step's sums.
void BindCausticsMap(SceneRenderer& renderer, RenderItem& item, DeferredRenderContext_OGL& context,
                     ShaderProgram_OGL& program, const EffectMask& key, EffectBlockSet& effects) {
    auto* caustics = dynamic_cast<Caustics*>(&effects.GetBlock(kCausticsEffect));
    RenderTarget_OGL* target = caustics != nullptr ? caustics->IntegerTarget() : nullptr;
    const Texture_OGL* map = target != nullptr && target->GetColourCount() != 0 ? target->GetColourTexture(0) : nullptr;
    if (map == nullptr) return;
    // Done for both uses below, before the map is handed on.
    target->KeepAliveForFrame();
    if (key.Test(kCausticsStencil)) {
        static const UniformName name("uCausticsMap");
        const int32_t unit = renderer.MeshResources().causticsUnit;
        // Added to the item's own state set, so the map is bound with this draw; the image binding
        // in the other branch goes straight to the context.
        if (unit >= 0) AddTexture(*item.GetStateSet(), unit, map, program.GetUniformLocation(name), nullptr);
    } else {
        context.BindImageTexture(0, map, 0, kImageReadWrite);
    }
}

}  // namespace

// Returns a freshly constructed item in either case. Each one has to go back through Release, as a
// plain delete on a pooled item would free memory the heap never gave out.
MeshDrawItem* MeshDrawItem::Take() {
    DrawItemPool& pool = Pool();
    if (pool.count == kPoolSize) {
        ++pool.heapItems;
        return new MeshDrawItem();
    }
    const uint16_t index = pool.inUse[pool.count++];
    return new (pool.At(index)) MeshDrawItem();
}

uint32_t MeshDrawItem::PooledInUse() { return Pool().count; }
uint32_t MeshDrawItem::HeapInUse() { return Pool().heapItems; }
bool MeshDrawItem::InPool() const { return Pool().Holds(this); }

void MeshDrawItem::Release() {
    DrawItemPool& pool = Pool();
    if (!pool.Holds(this)) {
        --pool.heapItems;
        delete this;
        return;
    }
    // The freed index swaps places with the last one in use, so the taken entries stay contiguous.
    // With inUse = 0, 1, 2 and count 3, releasing item 0 gives 2, 1, 0 and count 2, and the next
    // Take hands out 0 again. Releasing the last item swaps it with itself.
    const uint16_t index = pool.IndexOf(this);
    this->~MeshDrawItem();
    const uint16_t place = pool.positionOf[index];
    const uint16_t last = pool.inUse[pool.count - 1];
    pool.inUse[place] = last;
    pool.positionOf[last] = place;
    pool.inUse[pool.count - 1] = index;
    pool.positionOf[index] = uint16_t(pool.count - 1);
    --pool.count;
}

SharedRenderResources* MeshDrawItem::GetSharedResources(SceneRenderer& renderer) { return &renderer.MeshResources(); }

// Draws one queued item with the program Submit resolved for the pass. The key is read from the
// shared draw state at draw time, not from the item, so it is whatever the latest Submit left
// there. All bindings go into a local copy of the render item.
void MeshDrawItem::Draw(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t passIndex,
                        EffectBlockSet& effects) {
    ShaderProgramRef& ref = drawState->programs[size_t(passIndex)];
    RenderItem copy;
    ShaderProgram_OGL* ready = ref.ReadyCopy(view.renderFlags, effects, item, copy);
    // Without a ready program the surface is left out of this pass; no other program is
    // substituted.
    if (ready == nullptr) return;
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr) return;
    ShaderProgram_OGL& program = *ready;
    effects.BindUsed(copy, *context, program, ref.key);
    if (ref.key.Test(kWaterParameters)) {
        const int32_t* units = renderer.MeshResources().waterUnits;
        drawState->params.Bind(copy, *context, program, effects.EnabledMask(), units[0], units[1], units[2],
                               units[3]);
    }
    if (passIndex == kPassCaustics) BindCausticsMap(renderer, copy, *context, program, ref.key, effects);
    const int32_t model = program.GetUniformLocation(UniformName("uModelMatrix"));
    if (model >= 0) SetUniformMatrix4fv(&program, model, 1, worldTransform.m, 0);
    // Minimap water is drawn opaque, and so is water in the other passes while refraction is
    // enabled. The auxiliary reflection pass keeps the blend state already in the copy, whatever
    // the refraction setting.
    if (passIndex != kPassReflectionAuxiliary &&
        (passIndex == kPassMinimap || effects.EnabledMask().Test(kRefraction))) {
        copy.GetStateSet()->m_blend = &GetDefaultRenderStates()->m_opaqueBlend;
    }
    copy.SetGeometry(geometry);
    context->DrawIndexed(copy, GL_TRIANGLES, indexBuffer->m_indexCount, 0);
    copy.Reset();
}

MeshRenderResources::~MeshRenderResources() { ReleaseDeviceResources(); }

VertexLayout& MeshRenderResources::WaterVertexLayout() {
    static VertexLayout layout;
    return layout;
}

void MeshRenderResources::CreateDeviceResources(SceneRenderer& renderer) {
    UniformBufferBindings& units = renderer.TextureUnits();
    // The four binding ids are consecutive, and the order flow 1, flow 2, foam, mask is the one
    // Draw passes to WaterMaterial::Bind.
    for (uint32_t i = 0; i < 4; ++i) waterUnits[i] = units.Acquire(kBindingWaterFlow1 + i);
    // The caustics unit is taken only when the block is available; BindCausticsMap tests for a
    // negative unit before sampling.
    if (renderer.EffectBlocks().GetBlock(kCausticsEffect).IsAvailable()) causticsUnit = units.Acquire(kBindingCausticsMap);
    namespace p = shader_params;
    const VertexAttribute water[] = {VertexAttributeOf(p::aWaterPosition_Depth_S4), VertexAttributeOf(p::aVertexColour_UB4),
                                     VertexAttributeOf(p::aWaterFlow_S2)};
    WaterVertexLayout().CopyFrom(water, 3);
}

// The layout is a static shared by all instances, so this clears it for every water surface.
void MeshRenderResources::ReleaseDeviceResources() {
    VertexLayout& layout = WaterVertexLayout();
    if (layout.m_tracked) layout.NoteDestroyed();
    layout.Reset();
}

MeshRenderable::MeshRenderable(SceneRenderer& renderer, const AABB& bounds, bool isEnabled,
                               const WaterPlacement& placement, std::vector<uint16_t> indexArray,
                               std::vector<WaterVertex> vertexArray, const Matrix4x4* worldMatrix)
    : Renderable(kInitialFlags),
      localBounds(bounds),
      enabled(isEnabled),
      orientation(placement.orientation),
      position(placement.position),
      transform(worldMatrix),
      indices(std::move(indexArray)),
      vertices(std::move(vertexArray)) {
    // Asks for the textures right away. Any still missing are requested again by each Submit.
    drawState.Initialise(placement, renderer.Materials(), renderer.Textures());
    const uint32_t bytes = uint32_t(indices.size() * sizeof(uint16_t)) & ~1u;
    // indexBytes is set only when the buffer was created, so a failed or empty index buffer keeps
    // Submit from queuing the surface.
    if (bytes > 1 && indexBuffer.Create(bytes, 0, indices.data(), GL_UNSIGNED_SHORT)) indexBytes = bytes;
    const VertexLayout& layout = MeshRenderResources::WaterVertexLayout();
    // The size is the vertex count times the layout's stride, so WaterVertex has to match that
    // stride for the copy to cover exactly the array.
    const uint32_t vertexBytes = uint32_t(vertices.size()) * layout.m_strides[0];
    if (vertexBytes != 0) vertexBuffer.Create(vertexBytes, 0, vertices.data());
    if (indexBytes != 0) {
        geometry.SetVertexBuffer(&layout, &vertexBuffer);
        geometry.SetIndexBuffer(&indexBuffer);
        geometry.UpdateBufferNames();
    }
}

// Builds bounds only. The index array stays empty, so Submit returns at its first test for such an
// object.
MeshRenderable::MeshRenderable(const WaterPlacement& placement)
    : Renderable(kInitialFlags), orientation(placement.orientation), position(placement.position) {
    const Vector3 half{float(placement.sizeX) * 0.5f, float(placement.sizeY) * 0.5f, float(placement.sizeZ) * 0.5f};
    const Matrix3x3 rotation = Matrix3x3::FromQuaternion(placement.orientation);
    Vector3 extent;
    for (int axis = 0; axis < 3; ++axis) {
        // Each world axis collects the absolute share of every rotated half size, giving the
        // smallest axis-aligned box around the turned one. Half sizes of 2, 0 and 1 turned 90
        // degrees about y give extents of 1, 0 and 2.
        for (int r = 0; r < 3; ++r) extent[axis] += std::fabs(rotation(r, axis)) * half[r];
    }
    const Vector3 centre{0.0f, placement.position.y, 0.0f};
    localBounds = AABB(centre - extent, centre + extent);
}

MeshRenderable::~MeshRenderable() {
    drawState.Reset();
    drawState.params.ReleaseTextures();
    indexBuffer.Reset();
    vertexBuffer.Destroy();
}

OrientedBox MeshRenderable::GetWorldBounds() const {
    OrientedBox box;
    box.centre = (localBounds.min + localBounds.max) * 0.5f;
    box.halfExtents = (localBounds.max - localBounds.min) * 0.5f;
    box.axes = Matrix3x3::Identity();
    // The matrix is held by pointer and read on each call, so it has to outlive the renderable and
    // changes to it show at once. Without one, the local bounds already count as world bounds.
    if (transform != nullptr) box.Transform(*transform);
    return box;
}

void MeshRenderable::Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                            EffectBlockSet& effects) {
    if (!enabled || indexBytes == 0 || indices.size() / 3 < 1) return;
    // A surface missing a texture is skipped whole and tried again on the next submission. Below
    // feature level 3 Update reports true without fetching, so it is queued untextured.
    if (!drawState.Update(renderer.Textures())) return;
    if ((drawState.passMask & view.passMask) == 0) return;
    const OrientedBox box = GetWorldBounds();
    const Matrix4x4& v = view.camera.view;
    // The view-space z of the box centre, with row vectors and the translation in row 3.
    const float z = box.centre.x * v(0, 2) + box.centre.y * v(1, 2) + box.centre.z * v(2, 2) + v(3, 2);
    // Rounded to the nearest whole unit for the sort key: 12.6 becomes 13, and anything at or
    // behind the camera plane becomes 0.
    const uint32_t depth = z <= 0.0f ? 0u : uint32_t(z + 0.5f);
    const EffectMask active = effects.EnabledMask();
    const VertexLayout* layout = &MeshRenderResources::WaterVertexLayout();
    for (RenderPass* pass : view.passes) {
        const int32_t index = pass->Index();
        int32_t slot = index, queueIndex = 3, refIndex = index;
        switch (index) {
            // The reflection pass queues into the auxiliary pass's slot and uses its program, so
            // Draw has to run with that index to find the reference resolved here.
            case kPassReflection: slot = refIndex = kPassReflectionAuxiliary; break;
            case kPassMainGeometry: queueIndex = active.Test(kRefraction) ? 4 : 3; break;
            case kPassMinimap:
            case kPassCaustics: break;
            // Continues the pass loop, so other passes take no item from the pool.
            default: continue;
        }
        ShaderProgramRef& ref = drawState.programs[size_t(refIndex)];
        if (index == kPassMinimap) {
            ref.key = ref.allow & active;
            ref.Resolve(effects, renderer.Shaders(), kWaterProgram, layout, 5, 1);
        } else {
            // Environment mapping is dropped only when reflections replace it entirely. A
            // contribution of 0.8, or a visible sky-box texture, keeps it on.
            const bool noEnvironment = active.Test(kReflection) && !active.Test(kSkyboxTextureVisible) &&
                                       ReflectionFactor(effects) >= 1.0f;
            if (noEnvironment) {
                ref.allow.Clear(kGlobalEnvironmentMapping);
            } else {
                ref.allow.Set(kGlobalEnvironmentMapping);
            }
            ref.allow.Clear(kWaterDiffuseMaps);
            // Set but not cleared: Update can replace a flow texture it holds but does not drop
            // one, so the effect stays valid once allowed.
            if (drawState.params.flowTexture1 || drawState.params.flowTexture2) ref.allow.Set(kWaterNormalMaps);
            if (drawState.params.foamTexture) {
                ref.allow.Set(kWaterFoamMap);
            } else {
                ref.allow.Clear(kWaterFoamMap);
            }
            // Taken after the allow bits are settled, since Resolve and the later Draw both work
            // from this key.
            ref.key = ref.allow & active;
            ref.Resolve(effects, renderer.Shaders(), kWaterProgram, layout, 4, 3);
        }
        RenderQueue& queue = slots[slot].queues[queueIndex];
        MeshDrawItem* item = MeshDrawItem::Take();
        item->bounds = box;
        item->flags = flags;
        item->viewDepth = std::max(z, 0.0f);
        item->worldTransform = transform != nullptr ? *transform : Matrix4x4::Identity();
        // Shifts only the drawn matrix. The bounds and the view depth were computed before and do
        // not include the offset.
        item->worldTransform(3, 0) += 16383.0f;
        item->worldTransform(3, 2) += 16383.0f;
        item->drawState = &drawState;
        item->geometry = &geometry;
        item->indexBuffer = &indexBuffer;
        queue.PushBackGrow(RenderQueueEntry(queue.PackKey(kWaterKeyTag, ref.ProgramId(), depth, kWaterKeyLayer), item, this));
        // The queue entry was given the item's pointer, so raising the matrix after the push still
        // reaches the draw, while the sort key keeps the unraised depth.
        if (index == kPassMinimap) item->worldTransform(3, 1) += 100.0f;
    }
}

// Sums the angles between the directions from the point to neighbouring corners, seen from above.
// Inside the rectangle or on an edge they make a full turn, about 6.2832; outside they add up to
// less.
bool IsPointInWaterRect(const WaterPlacement& placement, uint32_t x, uint32_t z, float* angleSum) {
    const Matrix3x3 rotation = Matrix3x3::FromQuaternion(placement.orientation);
    const float hx = float(placement.sizeX) * 0.5f, hz = float(placement.sizeZ) * 0.5f;
    // Listed going round the rectangle, because the sum pairs each corner with the next one and
    // the last with the first.
    const float corners[4][2] = {{-hx, -hz}, {hx, -hz}, {hx, hz}, {-hx, hz}};
    Vector3 toCorner[4];
    for (int i = 0; i < 4; ++i) {
        const Vector3 offset = Transform(Vector3{corners[i][0], 0.0f, corners[i][1]}, rotation);
        const Vector3 corner = placement.position + offset;
        toCorner[i] = Normalize(Vector3{corner.x - float(x), 0.0f, corner.z - float(z)});
    }
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        // Rounding can push the dot product of two unit vectors just past 1, where acos would
        // return NaN.
        const float d = std::clamp(Dot(toCorner[i], toCorner[(i + 1) % 4]), -1.0f, 1.0f);
        sum += std::acos(d);
    }
    // Written whether or not the point is inside; a null pointer skips it.
    if (angleSum != nullptr) *angleSum = sum;
    // Slightly under a full turn, which absorbs rounding and also accepts points barely outside an
    // edge. From the centre of a square the four right angles give 6.2832 and pass.
    return sum >= 6.2203536f;
}

}  // namespace mrv
