/*
 * Draws the shadow maps of the frame's point lights into one shared atlas, six cube faces to a
 * light. RenderPointLightShadows first clears the atlas if the process-wide flags call for it,
 * then goes over the candidates by priority, gives each an allocation and a level, and culls the
 * scene once for each face that reaches into the main view. Only after that are the gathered lists
 * drawn, face by face, and the block's constants uploaded. StageItems turns each culled list into
 * draw items in a buffer reused between faces.
 */
#include "client/scene/world/PointLightShadow.h"

#include <algorithm>
#include <cmath>

#include "client/camera/SceneCamera.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/PointLightShadows.h"
#include "client/scene/world/SceneDrawContext.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"

namespace mrv {
namespace {

constexpr float kHalfRoot = 0.70710677f;
constexpr size_t kFaceListReserve = 768;
constexpr int kPointLightViewIndex = 6;

// One light that gets rendered this frame.
struct FaceWork {
    // Keeps the shadow map alive until the draw loop, even if the light lets go of it.
    std::shared_ptr<ShadowMapAllocation> allocation;
    RenderViewDesc views[6];
    std::vector<VisibleItem> lists[6];
    uint8_t drawn[6] = {0, 0, 0, 0, 0, 0};
};

}  // namespace

// Indexed with the same face number as a level's viewports and the allocation's Face.
const Quaternion kCubeFaceRotations[6] = {
    {kHalfRoot, 0.0f, kHalfRoot, 0.0f},  {-kHalfRoot, 0.0f, kHalfRoot, 0.0f}, {-kHalfRoot, 0.0f, 0.0f, kHalfRoot},
    {-kHalfRoot, 0.0f, 0.0f, -kHalfRoot}, {-1.0f, 0.0f, 0.0f, 0.0f},           {0.0f, 0.0f, 1.0f, 0.0f},
};

std::atomic<uint8_t>& PointLightAtlasFlags::ResetRequest() { return PointLightAtlasResetRequest(); }

std::atomic<uint8_t>& PointLightAtlasFlags::Cleared() {
    // Zero at start, so the first frame with the feature on clears the atlas.
    static std::atomic<uint8_t> flag{0};
    return flag;
}

SceneDrawItemRange SceneDrawContext::StageItems(const std::vector<VisibleItem>& list,
                                                std::vector<SceneDrawItem>& slots) {
    // Never grows slots: a list of 5 against 3 slots stages 3, so the caller sizes slots first.
    // The returned range points into slots and is good until their next resize.
    const size_t count = std::min(list.size(), slots.size());
    for (size_t i = 0; i < count; ++i) {
        slots[i].owner = list[i].owner;
        slots[i].node = nullptr;
        slots[i].transform = list[i].worldMatrix;
    }
    return {slots.data(), slots.data() + count};
}

void SceneDrawContext::RenderPointLightShadows(int32_t viewId, EffectBlockSet& effects, RenderViewDesc& mainView,
                                               SceneRoot* root) {
    if (!effects.IsEnabled(kFxPointLightShadows)) {
        // Marks the atlas as stale, so it is cleared when the feature comes back on.
        PointLightAtlasFlags::Cleared().store(0);
        return;
    }
    auto* block = dynamic_cast<PointLightShadows*>(&effects.GetBlock(kFxPointLightShadows));
    if (block == nullptr) return;
    ShadowMapAtlas& atlas = block->Atlas();

    if (PointLightAtlasFlags::ResetRequest().load() != 0 || PointLightAtlasFlags::Cleared().load() == 0) {
        atlas.InvalidateAll();
        RenderDevice_OGL* device = GetRenderDevice();
        DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
        if (context != nullptr && atlas.Target() != nullptr) {
            const int32_t size = atlas.TextureSide();
            const Viewport viewport{0, 0, size, size, 0.0f, 1.0f};
            context->SetViewport(&viewport, 1);
            // A GL clear obeys the scissor and the depth write mask, so both states are set before
            // it.
            context->SetScissor(false, 0, 0, size, size);
            context->SetDepthStencilState(&GetDefaultRenderStatesOrCreate().m_defaultDepthStencil);
            context->ClearRenderTargetDepthStencil(atlas.Target(), 0, kClearDepth, 1.0f);
        }
        PointLightAtlasFlags::Cleared().store(1);
        PointLightAtlasFlags::ResetRequest().store(0);
    }

    std::vector<PointLightCandidate>& lights = m_candidates;
    // Higher priority goes first and so has first call on atlas room.
    std::sort(lights.begin(), lights.end(),
              [](const PointLightCandidate& a, const PointLightCandidate& b) { return a.priority > b.priority; });
    std::vector<std::unique_ptr<FaceWork>> work;
    work.reserve(lights.size());

    // On for the culling and drawing below and switched off again at the end.
    effects.SetEnabled(kFxPointLightShadowsPass, !lights.empty());

    ViewConstants mainConstants;
    mainConstants.uCameraPosition[0] = mainView.camera.position.x;
    mainConstants.uCameraPosition[1] = mainView.camera.position.y;
    mainConstants.uCameraPosition[2] = mainView.camera.position.z;
    mainConstants.uViewMatrix = mainView.camera.view;
    mainConstants.uProjectionMatrix = mainView.camera.projection;
    const float levelBias = atlas.Settings().levelBias;

    m_mainView = &mainView;
    for (const PointLightCandidate& candidate : lights) {
        // Candidates hold weak references; a light gone since it was gathered is skipped.
        std::shared_ptr<ScenePointLight> light = candidate.light.lock();
        if (!light) continue;
        if (!light->shadowAllocation) {
            std::shared_ptr<ShadowMapAllocation> made = HoldShadowMapAllocation(atlas.Allocate());
            // Without room the light gets no shadow map drawn this frame.
            if (!made) continue;
            if (light->holder != nullptr) {
                light->holder->SetShadowRegion(made);
            } else {
                light->shadowAllocation = made;
            }
            light->shadowStamp = 0;
            light->shadowFade = 1.0f;
            // SetShadowRegion is relied on to fill the light's own pointer; if it did not, the
            // light is skipped.
            if (!light->shadowAllocation) continue;
        }
        ShadowMapAllocation& allocation = *light->shadowAllocation;
        // An allocation without levels has no face rectangles to draw into.
        if (allocation.Levels().empty()) continue;
        auto record = std::make_unique<FaceWork>();
        record->allocation = light->shadowAllocation;

        Sphere sphere;
        sphere.centre = light->node != nullptr ? light->node->GetWorldPosition() : Vector3{};
        sphere.radius = light->settings ? float(light->settings->radius) : 0.0f;
        const float lightValues[4] = {sphere.centre.x, sphere.centre.y, sphere.centre.z, sphere.radius};
        const int32_t level = int32_t(allocation.SelectLevel(lightValues, mainConstants, levelBias));
        allocation.SetLevel(level);
        const ShadowMapLevel& entry = allocation.Levels()[size_t(level)];

        for (int face = 0; face < 6; ++face) {
            const int32_t* rect = entry.viewports[face];
            RenderViewDesc& view = record->views[face];
            SceneCamera camera(kProjectionPerspective);
            // 90 degrees in radians, so six faces together cover every direction around the light.
            camera.m_fieldOfView = 1.5707964f;
            camera.m_aspect = rect[3] != 0 ? float(rect[2] / rect[3]) : 1.0f;
            camera.m_near = 0.1f;
            camera.m_far = sphere.radius;
            camera.m_position = sphere.centre;
            camera.m_rotation = kCubeFaceRotations[face];
            view.camera.SetFromCamera(camera);
            view.viewports.Clear();
            // The viewport confines the face to its own rectangle of the shared target.
            view.viewports.PushBack(Viewport{rect[0], rect[1], rect[2], rect[3], 0.0f, 1.0f});
            view.renderTarget = atlas.Target();
            view.clearFlags = 0;
            view.lightPosition[0] = sphere.centre.x;
            view.lightPosition[1] = sphere.centre.y;
            view.lightPosition[2] = sphere.centre.z;

            // A face whose frustum lies wholly outside the main view cannot shade anything
            // visible, so it is neither culled nor drawn.
            record->drawn[face] = mainView.camera.frustum.ClassifyFrustum(view.camera.frustum) != FrustumClass::Outside;
            if (record->drawn[face] == 0) continue;

            m_currentFaceView = &view;
            m_currentLightSphere = sphere;
            if (root != nullptr && root->Root() != nullptr) {
                std::vector<VisibleItem>& list = record->lists[face];
                if (list.capacity() < kFaceListReserve) list.reserve(kFaceListReserve);
                SceneNode::Cull(root->Root(), list, viewId, view.camera.frustum, kPointLightViewIndex,
                                kPointLightViewIndex, m_pointLightCullTest, nullptr, nullptr);
            }
        }
        work.push_back(std::move(record));
    }
    // The views belong to records local to this call, so the pointer must not outlast it.
    m_currentFaceView = nullptr;

    SceneNode* rootNode = root != nullptr ? root->Root() : nullptr;
    for (const auto& record : work) {
        for (int face = 0; face < 6; ++face) {
            // A drawn face with an empty list still goes through RenderView.
            if (record->drawn[face] == 0) continue;
            RenderPass* pass = &record->allocation->Face(face);
            RenderViewDesc& view = record->views[face];
            view.AddPass(pass);
            // Grown before staging, since a resize could move the items the range points to. It
            // never shrinks here, so later faces reuse the room.
            if (m_faceItems.size() < record->lists[face].size()) m_faceItems.resize(record->lists[face].size());
            SceneDrawItemRange range = StageItems(record->lists[face], m_faceItems);
            m_set1.RenderView(&range, view, rootNode, effects, false, 0);
            view.RemoveLastPass();
        }
    }

    effects.SetEnabled(kFxPointLightShadowsPass, false);
    block->UploadConstants();
}

}  // namespace mrv
