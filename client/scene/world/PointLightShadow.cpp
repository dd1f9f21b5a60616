#include "client/scene/world/PointLightShadow.h"

#include <algorithm>
#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/scene/camera/SceneCamera.h"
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
    std::shared_ptr<ShadowMapAllocation> allocation;
    RenderViewDesc views[6];
    std::vector<VisibleItem> lists[6];
    uint8_t drawn[6] = {0, 0, 0, 0, 0, 0};
};

}  // namespace

const Quaternion kCubeFaceRotations[6] = {
    {kHalfRoot, 0.0f, kHalfRoot, 0.0f},  {-kHalfRoot, 0.0f, kHalfRoot, 0.0f}, {-kHalfRoot, 0.0f, 0.0f, kHalfRoot},
    {-kHalfRoot, 0.0f, 0.0f, -kHalfRoot}, {-1.0f, 0.0f, 0.0f, 0.0f},           {0.0f, 0.0f, 1.0f, 0.0f},
};

std::atomic<uint8_t>& PointLightAtlasFlags::ResetRequest() {
    static std::atomic<uint8_t> flag{1};
    return flag;
}

std::atomic<uint8_t>& PointLightAtlasFlags::Cleared() {
    static std::atomic<uint8_t> flag{0};
    return flag;
}

void PointLightShadows::Serve(const std::shared_ptr<ShadowMapAllocation>& allocation) {
    std::lock_guard<std::mutex> lock(mutex);
    allocations.push_back(allocation);
}

float PointLightScreenSize(const Sphere& sphere, const RenderViewDesc& mainView) {
    const Vector3 d = sphere.centre - mainView.camera.position;
    if (LengthSq(d) < sphere.radius * sphere.radius) return 1.0f;
    return 2.0f * std::sqrt(sphere.ProjectedRadiusSquared(mainView.camera.view, mainView.camera.projection));
}

int32_t PointLightDetailLevel(float size, float bias, int32_t levelCount) {
    // A table without levels has no level to read.
    if (levelCount <= 0) return -1;
    const float t = std::clamp(size + bias, 0.0f, 1.0f);
    return int32_t(std::floor((1.0f - t) * float(levelCount - 1) + 0.5f));
}

SceneDrawItemRange SceneDrawContext::StageItems(const std::vector<VisibleItem>& list,
                                                std::vector<SceneDrawItem>& slots) {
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
        PointLightAtlasFlags::Cleared().store(0);
        return;
    }
    auto* block = dynamic_cast<PointLightShadows*>(&effects.GetBlock(kFxPointLightShadows));
    if (block == nullptr) return;

    if (PointLightAtlasFlags::ResetRequest().load() != 0 || PointLightAtlasFlags::Cleared().load() == 0) {
        {
            std::lock_guard<std::mutex> lock(block->mutex);
            for (const auto& allocation : block->allocations) {
                if (allocation) allocation->ResetFaceMarkers();
            }
        }
        RenderDevice_OGL* device = GetRenderDevice();
        DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
        if (context != nullptr && block->atlasTarget != nullptr) {
            const int32_t size = block->atlasSize;
            const Viewport viewport{0, 0, size, size, 0.0f, 1.0f};
            context->SetViewport(&viewport, 1);
            context->SetScissor(false, 0, 0, size, size);
            context->SetDepthStencilState(&GetDefaultRenderStatesOrCreate().m_defaultDepthStencil);
            context->ClearRenderTargetDepthStencil(block->atlasTarget, 0, kClearDepth, 1.0f);
        }
        PointLightAtlasFlags::Cleared().store(1);
        PointLightAtlasFlags::ResetRequest().store(0);
    }

    std::vector<PointLightCandidate>& lights = m_candidates;
    std::sort(lights.begin(), lights.end(),
              [](const PointLightCandidate& a, const PointLightCandidate& b) { return a.priority > b.priority; });
    std::vector<std::unique_ptr<FaceWork>> work;
    work.reserve(lights.size());

    effects.SetEnabled(kFxPointLightShadowsPass, !lights.empty());

    m_mainView = &mainView;
    for (const PointLightCandidate& candidate : lights) {
        std::shared_ptr<ScenePointLight> light = candidate.light.lock();
        if (!light) continue;
        if (!light->shadowAllocation) {
            std::shared_ptr<ShadowMapAllocation> made = block->atlas != nullptr ? block->atlas->AllocatePointLight() : nullptr;
            if (!made) continue;
            light->shadowAllocation = made;
            light->shadowStamp = 0;
            light->shadowFade = 1.0f;
            block->Serve(made);
        }
        ShadowMapAllocation& allocation = *light->shadowAllocation;
        auto record = std::make_unique<FaceWork>();
        record->allocation = light->shadowAllocation;

        Sphere sphere;
        sphere.centre = light->node != nullptr ? light->node->GetWorldPosition() : Vector3{};
        sphere.radius = light->settings ? float(light->settings->radius) : 0.0f;

        const int32_t level = PointLightDetailLevel(PointLightScreenSize(sphere, mainView), block->detailBias,
                                                    int32_t(allocation.levels.size()));
        // An allocation without levels has no face rectangles to draw into.
        if (level < 0) continue;
        if (level != allocation.currentLevel) {
            allocation.currentLevel = level;
            allocation.ResetFaceMarkers();
        }

        for (int face = 0; face < 6; ++face) {
            const ShadowFaceViewport& rect = allocation.levels[size_t(level)].faces[size_t(face)];
            RenderViewDesc& view = record->views[face];
            SceneCamera camera(kProjectionPerspective);
            camera.m_fieldOfView = 1.5707964f;
            camera.m_aspect = rect.height != 0 ? float(rect.width / rect.height) : 1.0f;
            camera.m_near = 0.1f;
            camera.m_far = sphere.radius;
            camera.m_position = sphere.centre;
            camera.m_rotation = kCubeFaceRotations[face];
            view.camera.SetFromCamera(camera);
            view.viewports.Clear();
            view.viewports.PushBack(Viewport{rect.x, rect.y, rect.width, rect.height, 0.0f, 1.0f});
            view.renderTarget = block->atlasTarget;
            view.clearFlags = 0;
            view.lightPosition[0] = sphere.centre.x;
            view.lightPosition[1] = sphere.centre.y;
            view.lightPosition[2] = sphere.centre.z;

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
    m_currentFaceView = nullptr;

    SceneNode* rootNode = root != nullptr ? root->Root() : nullptr;
    for (const auto& record : work) {
        for (int face = 0; face < 6; ++face) {
            RenderPass* pass = record->allocation->facePasses[size_t(face)].get();
            if (record->drawn[face] == 0 || pass == nullptr) continue;
            RenderViewDesc& view = record->views[face];
            view.AddPass(pass);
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
