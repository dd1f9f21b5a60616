// The scene-graph node: local transform, lazily derived world matrix, position and bounds,
// parent and child links, the owner, and the per-layer stamps and classes culling writes.
// Nodes and their one-byte flag cells come from the process-wide registry's pools.
#pragma once

#include <cstdint>
#include <vector>

#include "client/renderer/core/SceneNodeOwner.h"
#include "client/renderer/core/Visibility.h"
#include "core/container/InlineList.h"
#include "core/math/Bounds.h"
#include "heap/SmallBlockPool.h"

namespace mrv {

enum SceneNodeFlags : uint8_t {
    NodeBoundsChanged = 0x01,
    NodePositionDirty = 0x02,
    NodeTransformDirty = 0x04,
    NodeHasBounds = 0x08,
    NodeHasChildren = 0x10,
    NodeGroup = 0x20,
    NodeLocalMatrixDirty = 0x40,
    NodeSizeCulled = 0x80,
};

// Dirty masks owners apply to a node and its subtree after a change.
inline constexpr uint8_t kNodePositionChanged = 0x07;
inline constexpr uint8_t kNodeRotationScaleChanged = 0x45;
inline constexpr uint8_t kNodeParentChanged = 0x47;
inline constexpr uint8_t kNodeFullDirty = 0x47;

inline constexpr int kSceneLayerCount = 10;

class SceneNode {
public:
    // Nodes live in blocks of the registry's node pool (the heap once it is full).
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // hint: the children to make room for (0 for leaves; above 8 the list starts on the heap).
    explicit SceneNode(int childHint = 0);
    // Unlinks the children (not this node from its parent) and gives the flag cell back.
    ~SceneNode();
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    // No check that the child had another parent: callers detach it first.
    void AddChild(SceneNode* child);
    // Swaps the last child into the removed one's place.
    void RemoveChild(SceneNode* child);
    void RemoveFromParent();
    void DetachSubtree();
    void SetOwner(ISceneNodeOwner* owner) { m_owner = owner; }
    ISceneNodeOwner* GetOwner() const { return m_owner; }

    void SetLocalBounds(const AABB& box);
    void ClearBounds() { *m_flags &= uint8_t(~NodeHasBounds); }
    const AABB& GetLocalBounds() const { return m_localBounds; }
    const AABB& GetWorldBounds();
    const OrientedBox& GetOrientedBox();
    void UpdateBounds();
    const Matrix4x4& GetWorldTransform();
    const Vector3& GetWorldPosition();
    void MarkDirty(uint8_t bits);

    // Local transform changes with their dirty masks.
    void SetPosition(const Vector3& position);
    void SetRotation(const Quaternion& rotation);
    void SetScale(const Vector3& scale);
    const Vector3& GetPosition() const { return m_position; }
    const Quaternion& GetRotation() const { return m_rotation; }
    const Vector3& GetScale() const { return m_scale; }

    float UpdateViewDistance(const Matrix4x4& view);
    float GetViewDepth() const { return m_viewDepth; }
    // Grows the local bounds over the children's (their rotation and scale left out).
    void UpdateSubtreeBounds(bool recurse);
    // Tags the subtree in the destination layer, skipping subtrees not tagged in the source.
    void SetLayerTag(int32_t tag, int destination, int source);
    // Whether a loaded node of the subtree overlaps (or touches) the box.
    bool IntersectsBox(const AABB& box);
    // Adds the subtree's weights and weighted progress to the sums.
    void GetLoadProgress(float& weightSum, float& progressSum);
    // 0 to 100; 100 without weights. The weight sum is written when asked for.
    float GetLoadPercent(float* weightSum = nullptr);

    uint8_t Flags() const { return *m_flags; }
    // Whether leaves below the layer's minimum projected size are culled (on at construction).
    void SetSizeCulled(bool on) { *m_flags = on ? uint8_t(*m_flags | NodeSizeCulled) : uint8_t(*m_flags & ~NodeSizeCulled); }

    // Walks the tree from node for one destination layer (Visibility.cpp): appends an item per
    // accepted node and stamps the accepted nodes and walked groups in that layer.
    static void Cull(SceneNode* node, std::vector<VisibleItem>& items, int32_t stamp, const Frustum& frustum,
                     int destination, int source, const LayerTest& test, const AABB* clipBox,
                     const Frustum* sizeReference);
    bool UsesOwnFlagByte() const { return m_flags == &m_ownFlags; }
    SceneNode* GetParent() const { return m_parent; }
    size_t ChildCount() const { return m_children.Size(); }
    SceneNode* Child(size_t i) const { return m_children[i]; }
    size_t ChildCapacity() const { return m_children.Capacity(); }
    bool ChildrenOnHeap() const { return !m_children.IsInline(); }

    int32_t m_layerTags[kSceneLayerCount];
    uint8_t m_layerClasses[kSceneLayerCount];

private:
    friend class SceneNodeRegistry;

    void UnlinkChild(size_t index);
    // Forgets every link without touching the linked nodes (registry tear-down).
    void ForgetLinks();

    Matrix4x4 m_worldMatrix = Matrix4x4::Zero();
    AABB m_worldBounds;
    AABB m_localBounds;
    OrientedBox m_orientedBox;
    Vector3 m_position;
    Quaternion m_rotation;
    Vector3 m_worldPosition;
    uint8_t* m_flags = nullptr;
    Vector3 m_scale{1.0f, 1.0f, 1.0f};
    SceneNode* m_parent = nullptr;
    float m_viewDepth = 0.0f;
    Matrix3x3 m_scaleMatrix;
    Matrix3x3 m_rotationMatrix;
    InlineList<SceneNode*, 8> m_children;
    ISceneNodeOwner* m_owner = nullptr;
    uint8_t m_ownFlags = 0;
};

// The two pools of nodes and flag cells, one per process, from the renderer's construction to
// its destruction. Used on the main thread only.
class SceneNodeRegistry {
public:
    static constexpr uint64_t kNodeBlocks = 15000;
    static constexpr uint64_t kFlagBlocks = 15000;

    static void Create();
    // Destroys every live node, gives back every live cell, then frees both pools.
    static void Destroy();
    // Destroys every live node and gives back every live flag cell; the pools stay.
    static void ReleaseAll();
    static bool Exists();
    static SmallBlockPool* NodePool();
    static SmallBlockPool* FlagPool();
};

// The world scene's tree: two boxes its owner keeps and the root node.
class SceneRoot {
public:
    SceneRoot();
    ~SceneRoot();
    SceneRoot(const SceneRoot&) = delete;
    SceneRoot& operator=(const SceneRoot&) = delete;

    // Detaches the whole tree and puts a new root in place of the old one.
    void Reset();
    SceneNode* Root() const { return m_root; }

    AABB m_boxes[2];

private:
    SceneNode* m_root = nullptr;
};

}  // namespace mrv
