// Ground submission: per pass of a view the program, sort key and queue of the level's draw,
// the pooled draw callbacks, and the draw itself with its uniforms and ranges.
#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/MapSquareLightGrids.h"
#include "client/renderer/lighting/PerDrawUniforms.h"
#include "client/renderer/lighting/PointLightShadowRange.h"
#include "client/renderer/lighting/SunShadowRange.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"

namespace mrv {

namespace {

// Queues a ground level's draws for the passes of a view and later issues them. Submit works out a
// world box, a fade state and a nearest depth once, then per pass updates the allowed feature
// bits, masks them with the enabled effects into a key, resolves the program and queues a pooled
// callback. Draw runs later from that callback: it takes a copy of the ready item, sets uniforms
// and issues the vertex ranges. Both use the renderable's program slot for the pass, so the key
// stored by Submit steers what Draw binds.
struct Features {
    uint32_t transitions = GroundFeatureIndex("TRANSITIONS");
    uint32_t sunDirect = GroundFeatureIndex("SUNLIGHT_DIRECT_LIGHTING");
    uint32_t atlas = GroundFeatureIndex("TEXTURE_ATLAS");
    uint32_t albedoGlobal = GroundFeatureIndex("TEXTURE_ALBEDO_GLOBAL");
    uint32_t viewportMap = GroundFeatureIndex("VIEWPORTMAP");
    uint32_t scattering = GroundFeatureIndex("LIGHT_SCATTERING");
    uint32_t pointLighting = GroundFeatureIndex("POINT_LIGHTING");
    uint32_t sunShadows = GroundFeatureIndex("SUNLIGHT_SHADOWS");
    uint32_t deferredShadows = GroundFeatureIndex("DEFERRED_SHADOWS");
    uint32_t pointShadows = GroundFeatureIndex("POINT_LIGHT_SHADOWS");
    uint32_t hdrScale = GroundFeatureIndex("HDR_SCALE");
    uint32_t irradiance = GroundFeatureIndex("IRRADIANCE_LIGHTING");
    uint32_t softNoIrradiance = GroundFeatureIndex("SOFT_DISABLE_IRRADIANCE");
    uint32_t viewTransforms = GroundFeatureIndex("VIEW_TRANSFORMS");
    uint32_t stipple = GroundFeatureIndex("STIPPLE_CLIP_PLANE_FADE");
};

const Features& F() {
    // A function-local static, so the name lookups run once, on the first call, and that first
    // initialisation is thread-safe.
    static const Features features;
    return features;
}

// Writes the bit both ways. The allow masks live on in the renderable between submissions, so a
// bit that no longer applies has to be cleared, not just left unset.
void Assign(EffectMask& mask, uint32_t index, bool on) {
    if (on) {
        mask.Set(index);
    } else {
        mask.Clear(index);
    }
}

// Rounds to the nearest whole unit for the sort key: 12.4 gives 12 and 12.5 gives 13. Zero,
// negative and NaN depths fail the comparison and give 0.
uint32_t DepthKey(float depth) { return depth > 0.0f ? static_cast<uint32_t>(depth + 0.5f) : 0u; }

}  // namespace

// ---- Callbacks ----

GroundTileDrawCallback* GroundTileDrawCallback::Create(GroundTileRenderable& renderable,
                                                       std::span<const uint8_t> batchList, const OrientedBox& box,
                                                       float depth, RenderGeometry* binding) {
    // The matrix, fade and batch numbers are copied into the callback, so later changes to their
    // sources do not reach a queued draw. The renderable and the geometry binding are kept as
    // pointers and must outlive it.
    GroundTileDrawCallback* callback = GroundTileDrawCallbackPool::Make();
    callback->bounds = box;
    callback->flags = renderable.flags;
    callback->viewDepth = depth;
    callback->worldMatrix = renderable.nodeMatrix != nullptr ? *renderable.nodeMatrix : Matrix4x4::Identity();
    // Row 3 holds the translation, so this shifts the draw along x and z. It changes the
    // callback's copy; the box and the node matrix stay unshifted.
    callback->worldMatrix(3, 0) += 16383.0f;
    callback->worldMatrix(3, 2) += 16383.0f;
    callback->fadeValue = renderable.fade != nullptr ? *renderable.fade : 0.0f;
    callback->renderable = &renderable;
    callback->item.SetGeometry(binding);
    callback->geometry = binding;
    callback->batchCount = batchList.size();
    // The caller's span need not outlive the submission, so the numbers are copied: up to
    // kInlineBatches into the callback itself, longer lists into the vector. Batches() has to
    // choose by the same limit.
    if (batchList.size() > kInlineBatches) {
        callback->heapBatches.assign(batchList.begin(), batchList.end());
    } else {
        std::copy(batchList.begin(), batchList.end(), callback->inlineBatches);
    }
    return callback;
}

GroundTileDrawCallback::~GroundTileDrawCallback() { item.Reset(); }

void GroundTileDrawCallback::Release() {
    GroundTileDrawCallbackPool::Free(this);
}

GroundRenderResources& GroundTileDrawCallback::GetResources(SceneRenderer& renderer) {
    return renderer.GroundResources();
}

// Steps by 65535 until the time lies between 0 and 65535: 70000 gives 4465, 65535 gives 0 and -1
// gives 65534.
float GroundTileDrawCallback::AnimationTime(float seconds) {
    while (seconds >= 65535.0f) seconds -= 65535.0f;
    while (seconds < 0.0f) seconds += 65535.0f;
    return seconds;
}

void GroundTileDrawCallback::Draw(SceneRenderer& renderer, RenderItem& baseItem, RenderViewDesc& view,
                                  int32_t passIndex, EffectBlockSet& effects) {
    GroundTileRenderable& r = *renderable;
    ShaderProgramRef& ref = r.drawState.programs[static_cast<size_t>(passIndex)];
    RenderItem local;
    ShaderProgram_OGL* ready = ref.ReadyCopy(view.renderFlags, effects, baseItem, local);
    // Without a ready program the draw is skipped for this frame, before any uniform or state is
    // touched.
    if (ready == nullptr) return;
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr) return;
    const Features& f = F();
    ShaderProgram_OGL& program = *ready;
    // The key is what the program was resolved with, the set is what the effects enable now. The
    // key decides which inputs the program has, the set decides which values some of them get.
    const EffectMask key = ref.key;
    const EffectMask set = effects.EnabledMask();
    auto setFloat = [&](const char* name, float value) {
        const int32_t at = program.GetUniformLocation(UniformName(name));
        // GL reports -1 for a uniform that the linked program does not use, so a variant without
        // this name is passed over quietly.
        if (at >= 0) SetUniform1fv(&program, at, 1, &value);
    };

    if (key.Test(f.viewportMap)) {
        setFloat("uTextureAnimationTime", AnimationTime(GetHalFrameTime()));
        // The block belongs to the effect set and not to this draw, so this level's texture has to
        // go in before BindUsed hands the blocks to the context.
        if (auto* block = dynamic_cast<ViewportMap*>(&effects.GetBlock(static_cast<uint8_t>(f.viewportMap)))) {
            block->SetTexture(r.drawState.viewportMapTextureId);
        }
    }
    effects.BindUsed(local, *context, program, key);
    TextureAtlas* atlas = r.drawState.Atlas();
    if (atlas != nullptr && key.Test(f.atlas) && set.Test(f.albedoGlobal)) {
        const GroundRenderResources& resources = GetResources(renderer);
        TextureAtlasBinding::Apply(local, *context, program, TextureAtlasView::Of(*atlas), resources.atlasUnit,
                                   resources.atlasSettingsUnit);
        setFloat("uGridSize", static_cast<float>(r.TileSize()));
    }
    // Written even when transitions are off, so that the program does not keep the fade of an
    // earlier draw.
    setFloat("uFade", set.Test(f.transitions) ? fadeValue : 0.0f);
    if (key.Test(f.irradiance)) {
        const int32_t at = program.GetUniformLocation(UniformName("uIrradianceSHCoefs"));
        if (at >= 0) {
            // A soft disable changes the data and not the program: the variant still reads seven
            // vec4s, so it is fed this constant table in place of the level's own terms. Both
            // tables need 28 floats.
            static const float kSoftDisabled[7][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0},
                                                      {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
            const float* terms = set.Test(f.softNoIrradiance) ? &kSoftDisabled[0][0] : &r.irradiance.terms[0][0];
            SetUniform4fv(&program, at, 7, terms);
        }
    }
    if (key.Test(f.pointLighting) && r.pointLights && r.pointLights->block && r.pointLights->block->texture) {
        MapSquareLightGridBlock& grid = *r.pointLights->block;
        // Grids are found by square and not by level, so levels of one square can share a block;
        // the level has to be chosen for each draw before the bind.
        grid.SetLevel(r.Level());
        grid.Bind(local, *context, program);
    }
    const int32_t model = program.GetUniformLocation(UniformName("uModelMatrix"));
    if (model >= 0) {
        Matrix4x4 matrix = worldMatrix;
        // In passes 0 and 1 the uniform carries world times view-projection in one matrix, in the
        // row-vector order used here. Without a ViewTransforms block it stays the plain world
        // matrix.
        if (passIndex == 0 || passIndex == 1) {
            if (auto* block = dynamic_cast<ViewTransforms*>(&effects.GetBlock(static_cast<uint8_t>(f.viewTransforms)))) {
                matrix = worldMatrix * block->Image().uViewProjMatrix;
            }
        }
        SetUniformMatrix4fv(&program, model, 1, matrix.m, 0);
    }
    if (key.Test(f.stipple)) {
        SetUniform2fByName(program, "uStippleTransparencyClipNearParams", view.stippleClipNearParams[0],
                           view.stippleClipNearParams[1]);
        SetUniform2fByName(program, "uStippleTransparencyClipFarParams", view.stippleClipFarParams[0],
                           view.stippleClipFarParams[1]);
    }
    if (passIndex == 0 || passIndex == 1) {
        // Level 0 culls front faces in these passes and the other levels cull back faces. Without
        // default states the rasterizer that came with the copied item stays.
        if (const DefaultRenderStates* states = GetDefaultRenderStates()) {
            local.GetStateSet()->m_rasterizer = r.Level() == 0 ? &states->m_cullFrontNoMultisampleRasterizer
                                                               : &states->m_cullBackNoMultisampleRasterizer;
        }
    }
    local.SetGeometry(geometry);
    // No batch list means the whole level, drawn as one range from vertex 0.
    if (batchCount == 0) {
        context->DrawArrays(local, GL_TRIANGLES, 0, 3 * r.triangleCount);
    } else {
        // Short lists use the stack arrays, so the usual draw needs no allocation; the vectors are
        // sized only past kInlineBatches, and the pointers hide the difference from the loop.
        int32_t firstsInline[kInlineBatches], countsInline[kInlineBatches];
        std::vector<int32_t> firstsHeap, countsHeap;
        int32_t* firsts = firstsInline;
        int32_t* counts = countsInline;
        if (batchCount > kInlineBatches) {
            firstsHeap.resize(batchCount);
            countsHeap.resize(batchCount);
            firsts = firstsHeap.data();
            counts = countsHeap.data();
        }
        uint32_t n = 0;
        const uint8_t* list = Batches();
        for (size_t i = 0; i < batchCount; ++i) {
            const GroundBatch* batch = r.batches.Find(list[i]);
            // Unknown or empty batches are dropped and n counts just the kept ones, so the ranges
            // stay packed. With a list of 3, 8, 5 and no batch 8, n ends at 2. A batch of 10
            // triangles from vertex 30 gives first 30 and count 30.
            if (batch == nullptr || batch->triangleCount <= 0) continue;
            firsts[n] = batch->firstVertex;
            counts[n] = 3 * batch->triangleCount;
            ++n;
        }
        context->MultiDrawArrays(local, GL_TRIANGLES, n, firsts, counts);
    }
    local.Reset();
}

// ---- Submission ----

void GroundTileRenderable::Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                                  EffectBlockSet& effects) {
    // The empty list reaches Draw as a batch count of 0, which selects the whole level.
    Submit(slots, renderer, view, effects, {});
}

// Shared by passes 3 and 9. It leaves the resolved program in the slot and returns the sort key
// through the reference, for the caller to queue.
void GroundTileRenderable::PrepareUnlitDraw(const TextureAtlas* atlas, uint64_t& key, int32_t sortMode,
                                            ShaderProgramRef& program, SceneRenderer& renderer,
                                            EffectBlockSet& effects, float depth, int32_t passIndex) {
    const Features& f = F();
    const EffectMask set = effects.EnabledMask();
    Assign(program.allow, f.atlas, atlas != nullptr && set.Test(f.albedoGlobal));
    program.key = program.allow & set;
    program.Resolve(effects, renderer.Shaders(), 7, &kGroundVertexLayout, passIndex, 3);
    // Has to follow Resolve, because the program id is part of the key.
    key = PackQueueKey(sortMode, 4, program.ProgramId(), DepthKey(depth), 0);
}

void GroundTileRenderable::Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                                  EffectBlockSet& effects, std::span<const uint8_t> batchList) {
    if (vertexBuffer.m_size + positionBuffer.m_size == 0) return;
    if ((drawState.passMask & view.passMask) == 0) return;
    const Features& f = F();
    const EffectMask set = effects.EnabledMask();

    OrientedBox box;
    for (int i = 0; i < 3; ++i) {
        // Bounds of 0 to 512 on an axis give centre 256 and half extent 256. The axes start as
        // identity and the node matrix then moves the box into the world.
        box.centre[i] = (boundsMin[i] + boundsMax[i]) * 0.5f;
        box.halfExtents[i] = (boundsMax[i] - boundsMin[i]) * 0.5f;
    }
    box.axes = Matrix3x3::Identity();
    box.Transform(nodeMatrix != nullptr ? *nodeMatrix : Matrix4x4::Identity());

    const float fadeNow = fade != nullptr ? *fade : 0.0f;
    // A negative fade value marks a level in transition; zero, positive or a missing pointer does
    // not. Fading draws go to queue 3 with layer 1, others to queue 0 with layer 4.
    const bool fading = fadeNow < 0.0f && set.Test(f.transitions);
    const int target = fading ? 3 : 0;
    const uint8_t layer = fading ? 1 : 4;

    // The nearest corner's view depth, none in front counting 0.
    const Matrix4x4& v = view.camera.view;
    float depth = 3.4028235e38f;
    for (int corner = 0; corner < 8; ++corner) {
        Vector3 p = box.centre;
        for (int axis = 0; axis < 3; ++axis) {
            // The three low bits of the corner number pick the signs: corner 5, binary 101, takes
            // plus on axes 0 and 2 and minus on axis 1.
            const float s = ((corner >> axis) & 1) != 0 ? box.halfExtents[axis] : -box.halfExtents[axis];
            for (int c = 0; c < 3; ++c) p[c] += s * box.axes(axis, c);
        }
        const float d = p[0] * v(0, 2) + p[1] * v(1, 2) + p[2] * v(2, 2) + v(3, 2);
        // Each corner is clamped before the minimum, so a box that reaches behind the camera gets
        // 0: corners at -20 and 300 give 0, not 300.
        depth = std::min(depth, std::max(0.0f, d));
    }

    const TextureAtlas* atlas = drawState.Atlas();
    auto queueDraw = [&](int32_t passIndex, int queue, uint64_t key, RenderGeometry* binding) {
        // The callback is returned so that a pass can still adjust its own copy of the matrix
        // after queueing, as pass 5 does.
        GroundTileDrawCallback* callback = GroundTileDrawCallback::Create(*this, batchList, box, depth, binding);
        slots[passIndex].queues[queue].PushBackGrow(RenderQueueEntry(key, callback, this));
        return callback;
    };
    auto litUpdates = [&](EffectMask& allow) {
        Assign(allow, f.sunDirect, set.Test(f.sunDirect));
        Assign(allow, f.atlas, set.Test(f.albedoGlobal) && atlas != nullptr);
        Assign(allow, f.viewportMap, drawState.viewportMapTextureId != -1);
    };

    for (size_t i = 0; i < view.passes.Size(); ++i) {
        const int32_t passIndex = view.passes[i]->Index();
        // Guards both arrays below, which are indexed by the pass number and not by the position
        // in the view's list.
        if (passIndex < 0 || passIndex >= kQueueSlotCount) continue;
        ShaderProgramRef& ref = drawState.programs[static_cast<size_t>(passIndex)];
        RenderPassSlot& slot = slots[passIndex];
        switch (passIndex) {
            case 0: {
                // A level 0 less than 1850 units high, by its untransformed bounds, loses flag bit
                // 0 and gets no draw here. The bit stays cleared on the renderable, and callbacks
                // made afterwards copy it that way.
                if (m_level == 0 && !(boundsMax[1] - boundsMin[1] >= 1850.0f)) {
                    flags &= ~1;
                    break;
                }
                if ((flags & 1) == 0) break;
                ref.key = ref.allow & set;
                ref.Resolve(effects, renderer.Shaders(), 9, &kGroundPositionLayout, 0, 3);
                queueDraw(0, 0, slot.queues[0].PackKey(4, ref.ProgramId(), DepthKey(depth), 0), &positionBinding);
                break;
            }
            case 2:
            case 4: {
                litUpdates(ref.allow);
                if (passIndex == 4) {
                    Assign(ref.allow, f.scattering, set.Test(f.sunDirect) && set.Test(f.scattering));
                    bool pointLit = false;
                    if (set.Test(f.pointLighting)) {
                        // Looked up while the pointer is empty and then kept. The square's x goes
                        // in the low byte and its z above it: a translation of 98304 and 163840
                        // gives 3 and 5, packed as 1283 and unpacked again for Find.
                        if (!pointLights) {
                            const Matrix4x4 node = nodeMatrix != nullptr ? *nodeMatrix : Matrix4x4::Identity();
                            const int32_t k = static_cast<int32_t>(node(3, 0) * (1.0f / 32768.0f)) |
                                              static_cast<int32_t>(node(3, 2) * (1.0f / 32768.0f)) << 8;
                            pointLights = MapSquareLightGrids::Find(k & 0xFF, k >> 8).grid;
                        }
                        if (pointLights && pointLights->block) {
                            // The half diagonal gives a sphere around the box: half extents 3, 4
                            // and 12 give 13, so a light of radius 5 counts up to a centre
                            // distance of 18. One hit is enough, and comparing squares avoids a
                            // root per light.
                            float reach = 0.0f;
                            for (int a = 0; a < 3; ++a) reach += box.halfExtents[a] * box.halfExtents[a];
                            reach = std::sqrt(reach);
                            for (const PointLightSphere& light : pointLights->block->lights) {
                                const float dx = light.x - box.centre[0], dy = light.y - box.centre[1],
                                            dz = light.z - box.centre[2];
                                const float r = light.radius + reach;
                                if (dx * dx + dy * dy + dz * dz <= r * r) {
                                    pointLit = true;
                                    break;
                                }
                            }
                        }
                    }
                    Assign(ref.allow, f.pointLighting, pointLit);
                    // Sun shadows within the cascades' far distance; deferred ones only for a
                    // draw that does not fade.
                    ref.allow.Clear(f.sunShadows);
                    // Both bits are cleared first, so a missing block or a depth out of range
                    // leaves them off. Deferred shadows are set only inside the sun-shadow branch
                    // and so do not occur without it.
                    ref.allow.Clear(f.deferredShadows);
                    if (set.Test(f.sunShadows)) {
                        const auto* sun = dynamic_cast<const SunShadowRange*>(&effects.GetBlock(f.sunShadows));
                        if (sun != nullptr && depth < sun->CascadeFarDistance()) {
                            ref.allow.Set(f.sunShadows);
                            Assign(ref.allow, f.deferredShadows, set.Test(f.deferredShadows) && !fading);
                        }
                    }
                    // Point-light shadows for a point-lit set within the shadow block's distance.
                    ref.allow.Clear(f.pointShadows);
                    if (set.Test(f.pointShadows) && set.Test(f.pointLighting)) {
                        const auto* shadows = dynamic_cast<const PointLightShadowRange*>(&effects.GetBlock(f.pointShadows));
                        if (shadows != nullptr && depth < shadows->ShadowDistance()) ref.allow.Set(f.pointShadows);
                    }
                }
                ref.key = ref.allow & set;
                // Cleared in the key and not in the allow mask, so the feature comes back by
                // itself once bloom is enabled again.
                if (passIndex == 4 && !renderer.BloomEnabled()) ref.key.Clear(f.hdrScale);
                ref.Resolve(effects, renderer.Shaders(), 6, &kGroundVertexLayout, passIndex, 3);
                queueDraw(passIndex, target,
                          slot.queues[target].PackKey(layer, ref.ProgramId(), DepthKey(depth), 0), &vertexBinding);
                break;
            }
            case 3:
            case 9: {
                if (passIndex == 9 && (drawState.drawFlags & GroundTileDrawState::kOcclusionFlag) == 0) break;
                uint64_t key = 0;
                PrepareUnlitDraw(atlas, key, slot.queues[target].sortMode, ref, renderer, effects, depth, passIndex);
                queueDraw(passIndex, target, key, &vertexBinding);
                break;
            }
            case 5: {
                Assign(ref.allow, f.sunDirect, set.Test(f.sunDirect));
                Assign(ref.allow, f.atlas, set.Test(f.albedoGlobal) && atlas != nullptr);
                ref.key = ref.allow & set;
                ref.Resolve(effects, renderer.Shaders(), 6, &kGroundVertexLayout, 5, 1);
                GroundTileDrawCallback* callback = queueDraw(
                    5, 0, slot.queues[0].PackKey(4, ref.ProgramId(), DepthKey(depth), 0), &vertexBinding);
                // Raises this pass's draw by 100 units. The matrix is the callback's own, so other
                // passes, the box and the sort depth keep the unraised position.
                callback->worldMatrix(3, 1) += 100.0f;
                break;
            }
            default: break;
        }
    }
}

}  // namespace mrv
