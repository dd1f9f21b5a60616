/*
 * Keeps a tree of transforms whose world matrices, positions and bounds are worked out on demand.
 * Setters and link changes push dirty bits down the subtree with MarkDirty; the getters test those
 * bits, refresh through the parent where needed and clear the bit on their own node. Node memory
 * and one-byte flag cells come from the two pools in g_registry, so the registry has to exist
 * before the first node is made and outlive the last one. ReleaseAll destroys whatever nodes
 * remain, and SceneRoot holds the root of one tree.
 */
#include "client/renderer/core/SceneNode.h"

#include <new>
#include <vector>
#include <unordered_set>

#include "core/assert/Assert.h"

namespace mrv {
namespace {

constexpr uint64_t kPoolAlignment = 64;
constexpr int32_t kFlagPoolFlags = kPoolPrivate | kPoolNoEffect;

struct RegistryState {
    SmallBlockPool* nodes = nullptr;
    SmallBlockPool* flags = nullptr;
    // Nodes the full pool handed out from the heap, for the tear-down walk.
    std::unordered_set<void*>* overflowNodes = nullptr;
};
RegistryState g_registry;

// Visits set bits, 32 blocks to a word: bits 2 and 4 of word 1 give indices 34 and 36. The word is
// copied before the callback runs, so the callback may free the block it is given.
template <typename F>
void ForEachUsedBlock(const SmallBlockPool& pool, F&& f) {
    for (uint64_t word = 0; word < pool.UsedWordCount(); ++word) {
        uint32_t bits = pool.UsedWord(word);
        while (bits != 0) {
            const uint32_t bit = uint32_t(__builtin_ctz(bits));
            bits &= bits - 1;
            f(word * 32 + bit);
        }
    }
}

void* BlockAddress(const SmallBlockPool& pool, uint64_t index) {
    return static_cast<uint8_t*>(pool.Blocks()) + index * pool.BlockSize();
}

}  // namespace

void* SceneNode::operator new(size_t size) {
    MRV_CHECK_MSG(g_registry.nodes != nullptr, "Scene node made outside the registry's lifetime");
    // Create sizes the blocks for SceneNode itself, so a larger derived class would fail here.
    MRV_CHECK(size <= g_registry.nodes->BlockSize());
    const BlockHandle block = g_registry.nodes->AllocBlock();
    if (block.kind == kOverflowBlock) g_registry.overflowNodes->insert(block.pointer);
    return block.pointer;
}

void SceneNode::operator delete(void* block) {
    if (block == nullptr) return;
    // Erasing does nothing for a block of the pool proper, since operator new records overflow
    // blocks alone. It comes before Free so that the set never keeps a released address.
    g_registry.overflowNodes->erase(block);
    g_registry.nodes->Free(block);
}

SceneNode::SceneNode(int childHint) {
    if (childHint > 8) m_children.Reserve(size_t(childHint));
    // The two layer arrays have no default initialisers, so this loop has to cover every layer.
    for (int i = 0; i < kSceneLayerCount; ++i) {
        m_layerTags[i] = -1;
        m_layerClasses[i] = 0;
    }
    SmallBlockPool* cells = g_registry.flags;
    // Without a registry, or once live and overflow cells together reach the block count, the node
    // uses its own byte instead of asking the pool for another cell.
    if (cells == nullptr || cells->Live() + cells->OverflowCount() >= cells->BlockCount()) {
        m_flags = &m_ownFlags;
    } else {
        m_flags = static_cast<uint8_t*>(cells->AllocBlock().pointer);
    }
    *m_flags = NodeBoundsChanged | NodePositionDirty | NodeTransformDirty | NodeLocalMatrixDirty | NodeSizeCulled;
    // Any positive hint marks a group, even one too small to reserve storage: a hint of 3 sets the
    // flag and leaves the list as it is.
    if (childHint > 0) *m_flags |= NodeGroup;
}

SceneNode::~SceneNode() {
    while (!m_children.Empty()) UnlinkChild(0);
    // The node's own byte must not go to the pool, so the pointer is compared first.
    if (m_flags != &m_ownFlags && g_registry.flags != nullptr) g_registry.flags->Free(m_flags);
    m_flags = nullptr;
}

// Fills the gap with the last child, so sibling order changes: removing index 0 from A, B, C
// leaves C, B. For the last index the copy is onto itself. The child's parent link is cleared
// before it is marked, and the child is not deleted.
void SceneNode::UnlinkChild(size_t index) {
    SceneNode* child = m_children[index];
    m_children[index] = m_children[m_children.Size() - 1];
    m_children.PopBack();
    *child->m_flags |= kNodeFullDirty;
    if (m_children.Empty()) *m_flags &= uint8_t(~NodeHasChildren);
    child->m_parent = nullptr;
    child->MarkDirty(kNodeParentChanged);
}

void SceneNode::ForgetLinks() {
    m_children.Clear();
    m_parent = nullptr;
}

void SceneNode::AddChild(SceneNode* child) {
    child->m_parent = this;
    child->MarkDirty(kNodeParentChanged);
    m_children.PushBack(child);
    *m_flags |= NodeHasChildren;
    // The new child is already in the list, so this walk reaches its subtree as well as the
    // existing children.
    MarkDirty(kNodeParentChanged);
}

void SceneNode::RemoveChild(SceneNode* child) {
    for (size_t i = 0; i < m_children.Size(); ++i) {
        if (m_children[i] == child) {
            UnlinkChild(i);
            return;
        }
    }
    // Reached when the child was not in the list; its parent link is cleared all the same.
    if (m_children.Empty()) *m_flags &= uint8_t(~NodeHasChildren);
    child->m_parent = nullptr;
    child->MarkDirty(kNodeParentChanged);
}

void SceneNode::RemoveFromParent() {
    if (m_parent != nullptr) m_parent->RemoveChild(this);
    MarkDirty(kNodeParentChanged);
}

// Leaves every node of the subtree as a separate root and deletes none. Iterating is sound because
// a child clears its own list, not this one. The former parent's list is not touched, so a node
// that still has a parent needs RemoveFromParent first.
void SceneNode::DetachSubtree() {
    for (SceneNode* child : m_children) child->DetachSubtree();
    m_children.Clear();
    *m_flags &= uint8_t(~NodeHasChildren);
    m_parent = nullptr;
    MarkDirty(kNodeParentChanged);
}

// Does not stop at nodes that are already dirty. UpdateBounds clears its bit on one node, so a
// clean child can sit under a parent that is still marked, and an early stop would miss that
// child.
void SceneNode::MarkDirty(uint8_t bits) {
    *m_flags |= bits;
    for (SceneNode* child : m_children) child->MarkDirty(bits);
}

void SceneNode::SetPosition(const Vector3& position) {
    m_position = position;
    MarkDirty(kNodePositionChanged);
}

void SceneNode::SetRotation(const Quaternion& rotation) {
    m_rotation = rotation;
    MarkDirty(kNodeRotationScaleChanged);
}

void SceneNode::SetScale(const Vector3& scale) {
    m_scale = scale;
    MarkDirty(kNodeRotationScaleChanged);
}

void SceneNode::SetLocalBounds(const AABB& box) {
    m_localBounds.min = box.min;
    m_localBounds.max = box.max;
    m_localBounds.radius = box.radius;
    *m_flags |= NodeHasBounds | NodeBoundsChanged;
    MarkDirty(NodeBoundsChanged);
}

const AABB& SceneNode::GetWorldBounds() {
    if (*m_flags & NodeBoundsChanged) UpdateBounds();
    return m_worldBounds;
}

const OrientedBox& SceneNode::GetOrientedBox() {
    if (*m_flags & NodeBoundsChanged) UpdateBounds();
    return m_orientedBox;
}

// Without local bounds the old results stay, and the bit is cleared so the getters do not come
// back here on each call. The oriented box starts axis-aligned in local space: min 2 and max 6 on
// an axis give centre 4 and half extent 2.
void SceneNode::UpdateBounds() {
    if (*m_flags & NodeHasBounds) {
        const Matrix4x4& world = GetWorldTransform();
        m_worldBounds = m_localBounds;
        m_worldBounds.Transform(world);
        m_orientedBox.centre = (m_localBounds.max + m_localBounds.min) * 0.5f;
        m_orientedBox.halfExtents = (m_localBounds.max - m_localBounds.min) * 0.5f;
        m_orientedBox.axes = Matrix3x3::Identity();
        m_orientedBox.Transform(world);
    }
    *m_flags &= uint8_t(~NodeBoundsChanged);
}

// Rebuilds the scale and rotation parts only after a rotation, scale or parent change; a move
// alone reuses them. Vectors are rows here, so translation sits in row 3 and scale multiplies the
// rotation's rows.
const Matrix4x4& SceneNode::GetWorldTransform() {
    if (!(*m_flags & NodeTransformDirty)) return m_worldMatrix;
    if (*m_flags & NodeLocalMatrixDirty) {
        const float x = m_rotation.x, y = m_rotation.y, z = m_rotation.z, w = m_rotation.w;
        m_scaleMatrix = Matrix3x3::FromRows({m_scale.x, 0, 0}, {0, m_scale.y, 0}, {0, 0, m_scale.z});
        // Expects a unit quaternion. A quarter turn about z has z = w = 0.7071, which makes the
        // first row 0, 1, 0.
        m_rotationMatrix = Matrix3x3::FromRows(
            {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
            {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
            {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)});
        *m_flags &= uint8_t(~NodeLocalMatrixDirty);
    }
    const float scale[3] = {m_scaleMatrix(0, 0), m_scaleMatrix(1, 1), m_scaleMatrix(2, 2)};
    for (int r = 0; r < 3; ++r) {
        const Vector3 row = m_rotationMatrix.Row(r) * scale[r];
        m_worldMatrix.SetRow(r, {row.x, row.y, row.z, 0.0f});
    }
    m_worldMatrix.SetRow(3, {m_position.x, m_position.y, m_position.z, 1.0f});
    if (m_parent != nullptr) Multiply(m_worldMatrix, m_worldMatrix, m_parent->GetWorldTransform());
    *m_flags &= uint8_t(~NodeTransformDirty);
    return m_worldMatrix;
}

const Vector3& SceneNode::GetWorldPosition() {
    if (*m_flags & NodePositionDirty) {
        m_worldPosition = m_parent != nullptr ? m_parent->GetWorldPosition() + m_position : m_position;
        *m_flags &= uint8_t(~NodePositionDirty);
        *m_flags |= NodeTransformDirty;
    }
    return m_worldPosition;
}

float SceneNode::UpdateViewDistance(const Matrix4x4& m) {
    Vector3 point;
    if (*m_flags & NodeHasBounds) {
        point = GetWorldBounds().Centre();
    } else {
        point = GetWorldPosition();
    }
    // Takes the third component of the row vector times m: z = 8 with m(2, 2) = 1, m(3, 2) = -5
    // and zeros elsewhere in the column gives 3.
    m_viewDepth = point.x * m(0, 2) + point.y * m(1, 2) + point.z * m(2, 2) + m(3, 2);
    return m_viewDepth;
}

void SceneNode::UpdateSubtreeBounds(bool recurse) {
    if (!(*m_flags & NodeHasChildren)) return;
    for (SceneNode* child : m_children) {
        // Children grow first, so their bounds already include the grandchildren when merged
        // below.
        if (recurse) child->UpdateSubtreeBounds(true);
        if (!(*child->m_flags & NodeHasBounds)) continue;
        // A child at x = 10 with local bounds -1 to 1 covers 9 to 11, so a parent spanning 0 to 5
        // grows to 0 to 11. Bounds never shrink here.
        const Vector3 low = child->m_position + child->m_localBounds.min;
        const Vector3 high = child->m_position + child->m_localBounds.max;
        m_localBounds.min = Min(m_localBounds.min, Min(low, high));
        m_localBounds.max = Max(m_localBounds.max, Max(low, high));
        m_localBounds.radius = -1.0f;
    }
    MarkDirty(kNodeFullDirty);
}

void SceneNode::SetLayerTag(int32_t tag, int destination, int source) {
    // With equal layers the whole subtree is tagged unconditionally. Otherwise a node whose source
    // tag differs ends the walk for everything below it.
    if (destination != source && m_layerTags[source] != tag) return;
    m_layerTags[destination] = tag;
    for (SceneNode* child : m_children) child->SetLayerTag(tag, destination, source);
}

bool SceneNode::IntersectsBox(const AABB& box) {
    if (m_owner != nullptr && m_owner->GetLoadState(box) != 0) {
        const AABB& bounds = GetWorldBounds();
        if ((*m_flags & NodeHasBounds) && AABB::Overlaps(bounds, box)) return true;
    }
    // Children are tested even when this node misses the box or has no owner, since a parent's
    // bounds need not enclose them.
    for (SceneNode* child : m_children) {
        if (child->IntersectsBox(box)) return true;
    }
    return false;
}

void SceneNode::GetLoadProgress(float& weightSum, float& progressSum) {
    for (SceneNode* child : m_children) child->GetLoadProgress(weightSum, progressSum);
    if (m_owner == nullptr) return;
    const float weight = m_owner->GetModelResource();
    if (weight > 0.0f) {
        weightSum += weight;
        progressSum += m_owner->GetLoadProgress() * weight;
    }
}

float SceneNode::GetLoadPercent(float* weightSum) {
    float weights = 0.0f, progress = 0.0f;
    GetLoadProgress(weights, progress);
    if (weightSum != nullptr) *weightSum = weights;
    // Weights 1 and 3 with progress 1 and 0.5 sum to 2.5 of 4, which is 62.5. The zero test also
    // avoids dividing by zero.
    return weights == 0.0f ? 100.0f : progress / weights * 100.0f;
}

void SceneNodeRegistry::Create() {
    if (g_registry.nodes != nullptr) return;
    g_registry.nodes = new SmallBlockPool();
    g_registry.nodes->Init(kNodeBlocks, sizeof(SceneNode), kPoolPrivate, kPoolAlignment);
    g_registry.flags = new SmallBlockPool();
    g_registry.flags->Init(kFlagBlocks, 1, kFlagPoolFlags, kPoolAlignment);
    g_registry.overflowNodes = new std::unordered_set<void*>();
}

void SceneNodeRegistry::ReleaseAll() {
    SmallBlockPool* nodes = g_registry.nodes;
    if (nodes == nullptr) return;
    // Links first: a node destroyed before its parent or children must not be reached
    // through them afterwards.
    std::vector<SceneNode*> live;
    // Addresses are gathered before anything is deleted, because operator delete changes both the
    // used bits and the overflow set. Every used block is taken to be a constructed SceneNode, so
    // nothing else may be allocated from this pool.
    ForEachUsedBlock(*nodes, [&](uint64_t index) { live.push_back(static_cast<SceneNode*>(BlockAddress(*nodes, index))); });
    for (void* block : *g_registry.overflowNodes) live.push_back(static_cast<SceneNode*>(block));
    for (SceneNode* node : live) node->ForgetLinks();
    for (SceneNode* node : live) delete node;
    SmallBlockPool* cells = g_registry.flags;
    ForEachUsedBlock(*cells, [&](uint64_t index) { cells->FreeBufferBlock(uint32_t(index)); });
}

void SceneNodeRegistry::Destroy() {
    if (g_registry.nodes == nullptr) return;
    ReleaseAll();
    g_registry.nodes->Destroy();
    g_registry.flags->Destroy();
    delete g_registry.nodes;
    delete g_registry.flags;
    delete g_registry.overflowNodes;
    // Clearing the pointers makes Exists report false and lets Create build a new registry.
    g_registry = RegistryState{};
}

bool SceneNodeRegistry::Exists() { return g_registry.nodes != nullptr; }
SmallBlockPool* SceneNodeRegistry::NodePool() { return g_registry.nodes; }
SmallBlockPool* SceneNodeRegistry::FlagPool() { return g_registry.flags; }

// The registry must already exist, as operator new checks for it.
SceneRoot::SceneRoot() { m_root = new SceneNode(8); }

SceneRoot::~SceneRoot() {
    // When the registry has gone, its Destroy has already deleted the root, so the pointer must
    // not be used.
    if (m_root != nullptr && SceneNodeRegistry::Exists()) {
        m_root->DetachSubtree();
        delete m_root;
    }
}

// Former descendants stay alive without parents, for their holders to attach again. Pointers taken
// earlier from Root() are dangling once the old root is deleted.
void SceneRoot::Reset() {
    SceneNode* old = m_root;
    old->DetachSubtree();
    m_root = new SceneNode(8);
    delete old;
}

}  // namespace mrv
