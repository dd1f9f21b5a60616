// What one renderer needs to turn a scene into draw work for a frame: two arrays of draw-item
// slots, the two scene queue sets with their pass tables, the box-visibility tests handed to
// the culling walk, the per-frame view data and the point-light shadow candidates.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/Visibility.h"
#include "client/scene/world/SceneQueueSet.h"
#include "client/scene/world/SkyBoxMapRenderer.h"
#include "client/scene/world/WorldFrameState.h"
#include "core/math/Bounds.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"

namespace mrv {

class ISceneNodeOwner;
class SceneNode;
class SceneRoot;
class ShadowMapAllocation;

// One slot of the draw context's item arrays.
struct alignas(16) SceneDrawItem {
    ISceneNodeOwner* owner = nullptr;
    SceneNode* node = nullptr;
    const Matrix4x4* transform = nullptr;  // the node's world transform
    Vector4 rows[3] = {{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}};
    float range[2] = {0.0f, 1.0f};
    Vector4 tailRows[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    float viewDepth = 0.0f;
    uint32_t flags = 0;
};

// The parts of a scene light the shadow candidates read: its settings' and its own enable
// bytes and its priority weight.
// The shadow maps read its node's world position, the settings' radius (the shadow range) and
// keep the light's atlas allocation with its two shadow-state values.
struct ScenePointLightSettings {
    uint8_t enabled = 1;
    int32_t radius = 0;
};
// Who keeps a light's shadow region with its fade (the point-light entity): a region the shadow
// maps make for the light is handed to it.
class IShadowRegionHolder {
public:
    virtual void SetShadowRegion(std::shared_ptr<ShadowMapAllocation> region) = 0;

protected:
    ~IShadowRegionHolder() = default;
};
struct ScenePointLight {
    std::shared_ptr<const ScenePointLightSettings> settings;
    uint8_t enabled = 1;
    float weight = 0.0f;
    SceneNode* node = nullptr;
    std::shared_ptr<ShadowMapAllocation> shadowAllocation;
    uint64_t shadowStamp = 0;
    float shadowFade = 1.0f;
    // Null: the region is stored here as it is.
    IShadowRegionHolder* holder = nullptr;
};

struct PointLightCandidate {
    std::weak_ptr<ScenePointLight> light;
    uint64_t priority = 0;  // the shadow pass takes the highest first
};

// The per-frame view values the world renders fill.
struct SceneFrameView {
    Matrix4x4 view = Matrix4x4::Identity();
    Matrix4x4 projection = Matrix4x4::Identity();
    Matrix4x4 viewProjection = Matrix4x4::Identity();
    Vector3 position{0.0f, 0.0f, 0.0f};
    float scales[2] = {1.0f, 1.0f};
    int32_t viewIndex = -1;
    uint8_t flag = 1;
};

class SceneDrawContext {
public:
    // Result i of a box test is written to classes[i]; the answer is whether the box is kept.
    using BoxTest = std::function<bool(size_t i, const OrientedBox& box, const Frustum& frustum, uint8_t* classes)>;

    static constexpr float kDistanceWeight = 0.6f;
    static constexpr float kRadiusWeight = 0.1f;
    static constexpr float kLightWeight = 0.3f;

    // itemCount slots in each item array; flags go to both queue sets' renderable reserves.
    SceneDrawContext(SceneRenderer* renderer, size_t itemCount, uint32_t flags);
    virtual ~SceneDrawContext();
    SceneDrawContext(const SceneDrawContext&) = delete;
    SceneDrawContext& operator=(const SceneDrawContext&) = delete;

    // Appends a shadow candidate for an enabled light (its settings enabled too) of at least the
    // minimum radius whose near point is closer than the maximum distance, ranked by distance,
    // radius and the light's weight.
    void AddPointLightCandidate(const ViewCamera& view, const std::shared_ptr<ScenePointLight>& light,
                                const Sphere& sphere, float minimumRadius, float maximumDistance);

    // Renders the depth cube of every shadow-casting candidate light into the point-light
    // atlas, the faces that meet the main view only, and uploads the shadow constants
    // (PointLightShadow.cpp). A null root draws the faces with empty lists.
    void RenderPointLightShadows(int32_t viewId, EffectBlockSet& effects, RenderViewDesc& mainView, SceneRoot* root);

    // While a light's face is culled: the face view being built and the light's sphere; and
    // the main view of the render.
    const RenderViewDesc* CurrentFaceView() const { return m_currentFaceView; }
    const Sphere& CurrentLightSphere() const { return m_currentLightSphere; }
    const RenderViewDesc* MainView() const { return m_mainView; }
    // The cull test of the point-light faces (the light's reach against the main view).
    LayerTest& PointLightCullTest() { return m_pointLightCullTest; }
    // Copies a culled list into the item slots (as many as there are) as a visible list.
    static SceneDrawItemRange StageItems(const std::vector<VisibleItem>& list, std::vector<SceneDrawItem>& slots);
    // The per-frame state of the world frame.
    WorldFrameState& Frame() { return m_frame; }

    // The plain box test: the box's frustum class, kept when not outside.
    static bool PlainBoxTest(size_t i, const OrientedBox& box, const Frustum& frustum, uint8_t* classes);

    SceneRenderer* Renderer() const { return m_renderer; }
    std::vector<SceneDrawItem>& ItemsA() { return m_itemsA; }
    std::vector<SceneDrawItem>& ItemsB() { return m_itemsB; }
    SceneQueueSet& QueueSet1() { return m_set1; }
    SceneQueueSet& QueueSet2() { return m_set2; }
    // The plain test and the scene passes' two (empty until the passes install theirs).
    std::array<BoxTest, 3>& BoxTests() { return m_boxTests; }
    SceneFrameView& FrameView() { return m_frameView; }
    std::vector<PointLightCandidate>& Candidates() { return m_candidates; }
    // Where distances are measured from instead of the view (unused while (0, 0, 0)).
    void SetCandidateReference(const Vector3& point) { m_candidateReference = point; }

private:
    SceneRenderer* m_renderer;
    std::vector<SceneDrawItem> m_itemsA;
    std::vector<SceneDrawItem> m_itemsB;
    SceneQueueSet m_set1;
    SceneQueueSet m_set2;
    std::array<BoxTest, 3> m_boxTests;
    SceneFrameView m_frameView;
    std::vector<PointLightCandidate> m_candidates;
    float m_weights[3] = {kDistanceWeight, kRadiusWeight, kLightWeight};
    Vector3 m_candidateReference{0.0f, 0.0f, 0.0f};
    uint32_t m_counters[2] = {0, 0};
    std::vector<std::shared_ptr<void>> m_held;
    const RenderViewDesc* m_currentFaceView = nullptr;
    Sphere m_currentLightSphere;
    const RenderViewDesc* m_mainView = nullptr;
    LayerTest m_pointLightCullTest;
    std::vector<SceneDrawItem> m_faceItems;
    WorldFrameState m_frame;
    // The frame's sky-box renderer while the context has a renderer.
    SkyBoxMapRenderer m_skyMaps{m_renderer};
};

}  // namespace mrv
