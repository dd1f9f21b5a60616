// The scene's job set: face queue, face renders, read-backs, probe jobs and their collection.
#include "client/scene/world/SceneJobSet.h"

#include <algorithm>
#include <chrono>

#include "client/camera/SceneCamera.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/GpuBufferPool.h"
#include "client/renderer/lighting/IrradianceProbe.h"
#include "client/scene/world/IrradianceCache.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "core/thread/PooledJob.h"
#include "client/scene/world/WorldScene.h"
#include "core/math/DoubleVector.h"
#include "core/math/Matrix.h"
#include "core/thread/ThreadPool.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

// A flat box passes, since equal corners count as valid. An inverted box fails, and so does one
// with a NaN, because comparisons with NaN are false.
bool ValidBounds(const AABB& box) {
    return box.max.x >= box.min.x && box.max.y >= box.min.y && box.max.z >= box.min.z;
}

// The id's low byte is x and its high byte z. With gridMinX 250 and a low byte of 3, (3 - 250) &
// 0xFF is 9 and x is 259, whose low byte is 3 again. The answer lies within 255 squares of the
// grid's first, so the caller still has to test the upper edge.
uint16_t SquareOf(uint16_t id, int32_t& x, int32_t& z, const WorldScene& scene) {
    // The id keeps 8 bits of each coordinate: the cell is found from the grid's first square.
    x = scene.gridMinX + ((int32_t(id & 0xFF) - scene.gridMinX) & 0xFF);
    z = scene.gridMinZ + ((int32_t(id >> 8) - scene.gridMinZ) & 0xFF);
    return id;
}

RenderTarget_OGL* ColourTarget(AsyncReadback_OGL& capture) {
    const RenderTargetArray& targets = capture.GetTargets();
    return targets.empty() ? nullptr : targets[0].get();
}

}  // namespace

// Works from what the job carries and returns a value, touching neither the scene nor the job set.
// Applying the result is left to CollectProbe.
IrradianceProjection ProbeIrradianceJob::operator()() const {
    IrradianceProjection result;
    const int32_t x = squareX;
    const int32_t z = squareZ;
    result.square = SquareIrradianceId(x, z);
    // The result holds the environment it was made for, so the terms can be cached under it even
    // if the scene has moved on. The lock gives null if that environment has already gone.
    result.parameters = environment.lock();
    result.key = IrradianceCache::Key(result.parameters.get(), uint8_t(x & 0xFF), uint8_t(z & 0xFF));
    // Order 3 spherical harmonics have 3 x 3 = 9 coefficients per colour channel.
    float red[9], green[9], blue[9];
    // A refused projection has no terms: the result stays invalid.
    if (images != nullptr && SHIrradiance::ProjectCubeMap(3, images->faces, red, green, blue) == 0) {
        SHIrradiance::PackShaderTerms(red, green, blue, result.terms, 1.0f, 1.0f, 1.0f);
        result.valid = 1;
    }
    return result;
}

namespace DoubleBufferedResource {
// Answers the probe's capture once it has a colour texture to render into, otherwise null. The
// pointer stays owned by the probe and must not be kept past a release of its capture.
AsyncReadback_OGL* CurrentForFrame(const IrradianceProbe& holder, int32_t frame) {
    (void)frame;  // one capture serves every frame of a measurement
    const IrradianceCapture& capture = holder.GetCapture();
    if (!capture) return nullptr;
    RenderTarget_OGL* target = ColourTarget(*capture);
    return target != nullptr && target->GetColourTexture(0) != nullptr ? capture.get() : nullptr;
}
}  // namespace DoubleBufferedResource

// Dispatch uses this both for the row stride and for the step from face to face. Formats 25 and 26
// and numbers outside 1 to 32 answer 0.
uint32_t CaptureBytesPerPixel(uint32_t format) {
    if (format == 1) return 16;
    if (format == 2) return 12;
    if (format == 3) return 8;
    if (format == 4) return 6;
    if (format == 5) return 8;
    if (format >= 6 && format <= 15) return 4;
    if (format >= 16 && format <= 18) return 3;
    if (format >= 19 && format <= 22) return 2;
    if (format == 23 || format == 24) return 1;
    if (format == 25 || format == 26) return 0;
    if (format == 27 || format == 28) return 1;
    if (format == 29) return 2;
    if (format == 30) return 4;
    if (format == 31 || format == 32) return 1;
    return 0;
}

// Unit quaternions in the order of the capture strip: entry n turns the camera for the face drawn
// at n x width / 6. Reordering them would put the images on the wrong faces of the projection.
const std::array<Quaternion, 6> SceneJobSet::kFaceOrientations{{
    {0.70710677f, 0.0f, 0.70710677f, 0.0f},
    {-0.70710677f, 0.0f, 0.70710677f, -0.0f},
    {-0.70710677f, -0.0f, 0.0f, 0.70710677f},
    {-0.70710677f, -0.0f, 0.0f, -0.70710677f},
    {-1.0f, -0.0f, 0.0f, -0.0f},
    {0.0f, 0.0f, 1.0f, -0.0f},
}};

// The same turns with the last two exchanged, for CubeFaceCamera's face order. It is defined after
// kFaceOrientations because it copies from it, and statics within one source file are initialised
// in order of definition.
const std::array<Quaternion, 6> SceneJobSet::kCubeFaceTurns{{
    kFaceOrientations[0],
    kFaceOrientations[1],
    kFaceOrientations[2],
    kFaceOrientations[3],
    kFaceOrientations[5],
    kFaceOrientations[4],
}};

// The links live in the node, so it can be in one list at a time; a node still linked elsewhere
// must be unlinked first.
void SceneJobSet::NodeList::Append(Node* node) {
    node->next = nullptr;
    node->previous = tail;
    if (tail != nullptr) tail->next = node;
    else head = node;
    tail = node;
}

// The node must belong to this list, because at either end it is this list's head or tail that
// moves. Clearing the links leaves it ready for another list.
void SceneJobSet::NodeList::Unlink(Node* node) {
    if (node->previous != nullptr) node->previous->next = node->next;
    else head = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
    else tail = node->previous;
    node->next = node->previous = nullptr;
}

// Tries returned nodes first, then unused storage, then the heap, so it doesn't run out at
// kPooledNodes; heap nodes are told apart again in Give.
SceneJobSet::Node* SceneJobSet::NodePool::Take() {
    if (m_free != nullptr) {
        Node* node = m_free;
        // The free list moves on before the node is reset, because the reset wipes the next link
        // it is threaded on.
        m_free = node->next;
        *node = Node{};
        return node;
    }
    if (m_nextFresh < kPooledNodes) return &m_storage[m_nextFresh++];
    return new Node();
}

// The node must be out of its list already: next is reused for the free list here, and a heap node
// is deleted at once.
void SceneJobSet::NodePool::Give(Node* node) {
    if (!Owns(node)) {
        delete node;
        return;
    }
    node->next = m_free;
    m_free = node;
}

SceneJobSet::NodePool::~NodePool() = default;

SceneJobSet::SceneJobSet(SceneRenderer* renderer, WorldScene* scene)
    : m_renderer(renderer), m_scene(scene) {
    m_faceQueue.reserve(kFaceJobsReserved);
    m_queued.reserve(kSquaresReserved);
}

SceneJobSet::~SceneJobSet() {
    for (std::future<IrradianceProjection>& future : m_futures) {
        // Waiting on a future without shared state is undefined, hence the valid test. The
        // destructor returns once no projection of this set is still running.
        if (future.valid()) future.wait();
    }
    m_futures.clear();
    // Hands heap nodes back for deletion, which the pool's own destructor doesn't do.
    ClearReadbackList();
}

bool SceneJobSet::IsOn(SceneRenderer* renderer) {
    return renderer != nullptr && renderer->EffectBlocks().IsEnabled(kSwitchEffect);
}

IrradianceCache& SceneJobSet::Cache() const { return m_scene->ActiveIrradianceCache(); }

MapSquare* SceneJobSet::FindSquare(uint16_t id) const {
    int32_t x = 0, z = 0;
    SquareOf(id, x, z, *m_scene);
    // The upper edges are enough, since SquareOf doesn't go below the grid's minimum. In a grid
    // from 48 to 52, a byte of 40 decodes to 296 and is rejected here.
    if (x > m_scene->gridMaxX || z > m_scene->gridMaxZ) return nullptr;
    return m_scene->SquareAt(x, z);
}

// The callback, when set, takes the place of the owning scene and may answer null; the face render
// handles that case.
WorldScene* SceneJobSet::CurrentScene() const { return m_currentScene ? m_currentScene() : m_scene; }

// The squares still waiting for their lighting: faces to render, pixels to read back or a
// projection running. A square whose job the pool refused keeps its key, and counting it would
// hold the loading progress at zero for good.
void SceneJobSet::PublishCount() {
    int32_t waiting = 0;
    for (uint16_t id : m_queued) {
        bool busy = std::find(m_projecting.begin(), m_projecting.end(), id) != m_projecting.end() ||
                    std::any_of(m_faceQueue.begin(), m_faceQueue.end(), [&](const FaceJob& job) { return job.square == id; });
        for (const Node* node = m_readbacks.head; node != nullptr && !busy; node = node->next) busy = node->square == id;
        if (busy) ++waiting;
    }
    m_scene->queuedProbes = waiting;
}

// m_queued is sorted by x byte, then z byte, and QueueSquare must use the same key or the binary
// search misses: 0x0201 (x 1, z 2) comes before 0x0102 (x 2, z 1). An id that isn't queued is
// ignored, though the count is still published.
void SceneJobSet::RemoveQueued(uint16_t id) {
    const auto key = [](uint16_t v) { return std::make_pair(v & 0xFF, v >> 8); };
    const auto it = std::lower_bound(m_queued.begin(), m_queued.end(), id,
                                     [&](uint16_t a, uint16_t b) { return key(a) < key(b); });
    if (it != m_queued.end() && *it == id) m_queued.erase(it);
    PublishCount();
}

void SceneJobSet::ReleaseBuffer(MapSquareGeometryEntity& ground) {
    // Without pooling the square keeps its capture, and the next measurement finds it again
    // through CurrentForFrame.
    if (m_renderer != nullptr && GpuBufferPool::Pooling().load()) m_renderer->IrradianceCaptures().Release(ground.lightingBlock);
}

void SceneJobSet::ClearReadbackList() {
    while (Node* node = m_readbacks.head) {
        m_readbacks.Unlink(node);
        m_nodes.Give(node);
    }
}

// Running projections are left alone: m_futures and m_projecting stay paired and Dispatch still
// collects them. With m_queued empty, the published count is 0.
void SceneJobSet::Clear() {
    m_faceQueue.clear();
    m_queued.clear();
    ClearReadbackList();
    PublishCount();
}

// Lower ranks render first. The comparison uses the low 8 bits of each coordinate, as the ids do,
// and the first matching entry wins. The rank is looked up anew at each comparison, so
// wantedSquares must not change during a sort.
int32_t SceneJobSet::RequestRank(const FaceJob& job) const {
    for (const WorldScene::WantedSquare& w : m_scene->wantedSquares) {
        if ((w.x & 0xFF) == (job.square & 0xFF) && (w.z & 0xFF) == (job.square >> 8)) return w.priority;
    }
    return kUnlistedPriority;
}

// Quicksort that leaves runs of up to kSortRun requests unordered for SortQueue's insertion sort.
// It recurses into the upper part and loops on the lower one.
void SceneJobSet::SortCaptureRequests(FaceJob* first, FaceJob* last, int32_t depthLimit) const {
    const auto less = [this](const FaceJob& a, const FaceJob& b) { return RequestRank(a) < RequestRank(b); };
    while (last - first > kSortRun) {
        // Once the depth is used up, heap sort finishes the range, which bounds the cost when the
        // pivots split badly.
        if (depthLimit == 0) {
            std::make_heap(first, last, less);
            std::sort_heap(first, last, less);
            return;
        }
        --depthLimit;
        // The median of the second, middle and last requests goes to the front as the pivot.
        FaceJob* a = first + 1;
        FaceJob* b = first + (last - first) / 2;
        FaceJob* c = last - 1;
        // With ranks 5, 2 and 9 for a, b and c, the first test fails, a is below c, and a with
        // rank 5 is chosen.
        FaceJob* median = less(*a, *b) ? (less(*b, *c) ? b : (less(*a, *c) ? c : a))
                                       : (less(*a, *c) ? a : (less(*b, *c) ? c : b));
        std::iter_swap(first, median);
        FaceJob* left = first + 1;
        FaceJob* right = last;
        // The scans have no bounds test. The median choice leaves one request not below the pivot
        // and one not above it in the range, and these stop them.
        for (;;) {
            while (less(*left, *first)) ++left;
            --right;
            while (less(*first, *right)) --right;
            if (!(left < right)) break;
            std::iter_swap(left, right);
            ++left;
        }
        // From left on, no rank is below the pivot's, and before it none is above, so the two
        // parts can be ordered independently.
        SortCaptureRequests(left, last, depthLimit);
        last = left;
    }
}

void SceneJobSet::SortQueue() {
    FaceJob* first = m_faceQueue.data();
    FaceJob* last = first + m_faceQueue.size();
    if (last - first < 2) return;
    int32_t depth = 0;
    // Allows twice the whole part of log2(n) splits: 12 requests halve to 6, 3 and 1, giving a
    // depth of 6.
    for (size_t n = m_faceQueue.size(); n > 1; n >>= 1) depth += 2;
    SortCaptureRequests(first, last, depth);
    // The runs left behind: an insertion sort, which keeps the order of equal ranks.
    for (FaceJob* i = first + 1; i < last; ++i) {
        // The request is copied out because the shifting below overwrites its slot.
        const FaceJob moving = *i;
        const int32_t rank = RequestRank(moving);
        FaceJob* j = i;
        for (; j > first && RequestRank(*(j - 1)) > rank; --j) *j = *(j - 1);
        *j = moving;
    }
}

// Starts a measurement of one square unless its lighting is already cached. Squares that are
// missing, lack ground with valid bounds or still hold a key are skipped.
void SceneJobSet::QueueSquare(uint16_t id) {
    // Refused while GatherVisibleSquares runs, because that loop walks m_faceQueue by index and an
    // insert with its sort would move jobs under it.
    if (m_busy != 0) return;
    MapSquare* square = FindSquare(id);
    if (square == nullptr) return;
    if (const std::shared_ptr<const EnvironmentParameters>& parameters = m_scene->currentEnvironment) {
        // A cached result for the current environment needs no faces: the square blends straight
        // to it.
        if (const SHIrradianceTerms* terms = Cache().Find(parameters, uint8_t(id & 0xFF), uint8_t(id >> 8))) {
            square->irradiance.SetTarget(*terms, kBlendMs, uint64_t(FrameClock::NowMs()));
            return;
        }
    }
    const MapSquareGeometryEntity* ground = square->newestGround.get();
    if (ground == nullptr || !ValidBounds(ground->bounds)) return;
    const auto key = [](uint16_t v) { return std::make_pair(v & 0xFF, v >> 8); };
    const auto at = std::lower_bound(m_queued.begin(), m_queued.end(), id,
                                     [&](uint16_t a, uint16_t b) { return key(a) < key(b); });
    // The key stays from queueing until the result is collected or the square is dropped, so a
    // second request meanwhile adds no duplicate faces.
    if (at != m_queued.end() && *at == id) return;
    for (uint32_t face = 0; face < 6; ++face) m_faceQueue.push_back(FaceJob{id, kFirstFace + face});
    // The iterator is still good here, as the pushes above went to the other vector.
    m_queued.insert(at, id);
    SortQueue();
    PublishCount();
}

void SceneJobSet::InvalidateProbes() {
    if (m_busy != 0) return;
    // The keys have to go first, or QueueSquare would take the squares for already queued and skip
    // them.
    Clear();
    for (int32_t x = m_scene->gridMinX; x <= m_scene->gridMaxX; ++x) {
        for (int32_t z = m_scene->gridMinZ; z <= m_scene->gridMaxZ; ++z) {
            if (m_scene->SquareAt(x, z) != nullptr) QueueSquare(SquareIrradianceId(x, z));
        }
    }
}

ViewCamera SceneJobSet::FaceCamera(const Vector3& point, uint32_t faceIndex, int32_t width,
                                               int32_t height) {
    SceneCamera camera(kProjectionPerspective);
    camera.m_position = point;
    camera.m_rotation = kFaceOrientations[faceIndex % 6];
    camera.m_fieldOfView = kFieldOfView;
    // The target is a strip of six faces side by side: 768 by 128 gives 128 / 128, an aspect of 1.
    // A height of 0 is kept from dividing.
    camera.m_aspect = height > 0 ? float((width / 6) / height) : 1.0f;
    camera.m_near = kNear;
    camera.m_far = kFar;
    ViewCamera view;
    view.SetFromCamera(camera);
    return view;
}

Quaternion SceneJobSet::ViewOrientation(const ViewCamera& camera) {
    // The view's rotation rows are the camera's axes as columns: the camera's own rotation
    // (row-vector form) is their transpose.
    const Matrix4x4& v = camera.view;
    const Matrix3x3 rotation = Matrix3x3::FromRows({v(0, 0), v(1, 0), v(2, 0)}, {v(0, 1), v(1, 1), v(2, 1)},
                                                   {v(0, 2), v(1, 2), v(2, 2)});
    Quaternion q;
    QuaternionFromMatrix(q, rotation);
    return q;
}

// Unlike FaceCamera, this turns the faces with the given view and numbers them by kCubeFaceTurns.
// The product is formed in double precision and rounded to float once.
ViewCamera SceneJobSet::CubeFaceCamera(const ViewCamera& view, const Vector3& point, uint32_t face, float aspect,
                                       float nearDistance, float farDistance) {
    SceneCamera camera(kProjectionPerspective);
    camera.m_position = point;
    // The turn applies first, in the view's own frame.
    camera.m_rotation =
        Multiply(Quaterniond(ViewOrientation(view)), Quaterniond(kCubeFaceTurns[face % 6])).ToFloat();
    camera.m_fieldOfView = kFieldOfView;
    camera.m_aspect = aspect;
    camera.m_near = nearDistance;
    camera.m_far = farDistance;
    ViewCamera out;
    out.SetFromCamera(camera);
    return out;
}

// Renders queued faces in rank order until budget faces are done. Jobs that can't be rendered now
// stay queued and are stepped over, so a blocked square doesn't hold up the ones behind it.
void SceneJobSet::GatherVisibleSquares(int32_t frame, uint32_t budget, int32_t viewValue,
                                                bool reducedRequest) {
    if (m_faceQueue.empty()) return;
    m_busy = 1;
    Renderer2DParts* parts2D = m_renderer != nullptr ? m_renderer->GetRenderer2D() : nullptr;
    if (parts2D != nullptr) parts2D->FlushBatch();
    if (m_scene->skyBox) m_scene->skyBox->captureValue = kSkyCaptureValue;
    DeferredRenderContext_OGL* context = GetRenderDevice() != nullptr ? GetRenderDevice()->GetMainContext() : nullptr;

    uint32_t rendered = 0;
    size_t i = 0;
    while (budget != 0 && i < m_faceQueue.size() && rendered < budget) {
        // A copy, not a reference: the job's fields are still needed after other calls, and
        // erasing would shift the slot.
        const FaceJob job = m_faceQueue[i];
        MapSquare* square = FindSquare(job.square);
        MapSquareGeometryEntity* ground = square != nullptr ? square->newestGround.get() : nullptr;
        // The square left the grid or has no usable ground, so its key and this face are dropped.
        // Its remaining faces meet the same test on later turns, where RemoveQueued finds nothing
        // more to erase.
        if (ground == nullptr || !ValidBounds(ground->bounds)) {
            RemoveQueued(job.square);
            m_faceQueue.erase(m_faceQueue.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (m_renderer == nullptr) {
            ++i;
            continue;
        }
        // A square's six faces share one capture: the first face acquires it and the later ones
        // find it here. If none can be had, the job waits for a later call.
        AsyncReadback_OGL* capture = DoubleBufferedResource::CurrentForFrame(ground->lightingBlock, frame);
        if (capture == nullptr) {
            if (!ground->lightingBlock.AcquireCapture(m_renderer->IrradianceCaptures())) {
                ++i;
                continue;
            }
            capture = DoubleBufferedResource::CurrentForFrame(ground->lightingBlock, frame);
            if (capture == nullptr) {
                ++i;
                continue;
            }
        }

        // The point 5000 above the ground's box, or above the square node's box when that node's
        // tree contains the point.
        const Vector3 groundAt = ground->node != nullptr ? ground->node->GetWorldPosition() : Vector3{};
        // The ground's box is relative to its node, so the node's position is added: a box from 0
        // to 1000 in x on a node at 2000 gives 2500.
        Vector3 point{(ground->bounds.min.x + ground->bounds.max.x) * 0.5f + groundAt.x,
                      ground->bounds.max.y + kCaptureHeight + groundAt.y,
                      (ground->bounds.min.z + ground->bounds.max.z) * 0.5f + groundAt.z};
        if (SceneNode* squareNode = square->node; squareNode != nullptr && squareNode->IntersectsBox(AABB{point, point})) {
            // Changed bounds are refreshed before they are read, otherwise the point would come
            // from the old box.
            if ((squareNode->Flags() & NodeBoundsChanged) != 0) squareNode->UpdateBounds();
            // World bounds already hold the node's position: it is not added a second time.
            const AABB world = squareNode->GetWorldBounds();
            const AABB& local = squareNode->GetLocalBounds();
            // The y term is the box's middle plus half the local height. For a world box from 100
            // to 500 with local height 400 it is (600 + 400) / 2 = 500, the top, before the
            // capture height is added.
            point = {(world.min.x + world.max.x) * 0.5f,
                     (world.min.y + world.max.y + local.max.y - local.min.y) * 0.5f + kCaptureHeight,
                     (world.min.z + world.max.z) * 0.5f};
        }
        ground->lightingBlock.m_position[0] = point.x;
        ground->lightingBlock.m_position[1] = point.y;
        ground->lightingBlock.m_position[2] = point.z;

        bool done = false;
        {
            // The override object lives for this block alone, so it is destroyed before the
            // read-back is issued and before the next job.
            EffectBlockOverride low(m_renderer->EffectBlocks(),
                                    EffectChangeList{{kTransitionsEffect, false},
                                                     {kSoftDisableIrradianceEffect, true},
                                                     {kModelLodEffect, true},
                                                     {kForceLowModelLodEffect, true}});
            // The device has no reduced mode, so a reduced request always gets the reduced flags.
            const uint32_t flags = reducedRequest ? kReducedRenderFlags : kRenderFlags;
            RenderTargetHandle target = capture->GetWriteTarget();
            const Texture_OGL* colour = target ? target->GetColourTexture(0) : nullptr;
            if (target && colour != nullptr) {
                target->KeepAliveForFrame();
                const int32_t width = int32_t(colour->GetDesc().width);
                const int32_t height = int32_t(colour->GetDesc().height);
                const uint32_t face = job.face - kFirstFace;
                // In a strip 768 wide, face 2 covers x from 256 to 383.
                const WorldViewport viewport{int32_t(face) * (width / 6), 0, width / 6, height, 0.0f, 1.0f};
                WorldScene* current = CurrentScene();
                if (current == nullptr) {
                    if (context != nullptr) {
                        // The scissor limits the clear to this face, leaving those already
                        // rendered in the strip intact. done stays false, so the face remains
                        // queued until there is a scene to render.
                        context->SetScissor(true, viewport.x, viewport.y, viewport.width, viewport.height);
                        context->ClearRenderTargetColour(target.get(), 0.0f, 0.0f, 0.0f, 0.0f);
                        context->SetScissor(false, 0, 0, width, height);
                    }
                } else {
                    const ViewCamera camera = FaceCamera(point, face, width, height);
                    done = current->RenderToTarget(target.get(), frame, camera, viewport,
                                                   WorldScene::CameraRecord{0, point}, kNear, kFar, kViewKind,
                                                   viewValue, flags);
                }
            }
        }
        if (done) {
            bool otherFaceLeft = false;
            for (size_t k = 0; k < m_faceQueue.size(); ++k) {
                if (k != i && m_faceQueue[k].square == job.square && m_faceQueue[k].face != job.face) {
                    otherFaceLeft = true;
                    break;
                }
            }
            // The read-back waits for the square's last face, since one read covers the whole
            // strip.
            if (!otherFaceLeft) {
                capture->IssueReadback();
                Node* node = m_nodes.Take();
                node->square = job.square;
                m_readbacks.Append(node);
            }
            // Erasing moves the next job to index i, so the loop continues without advancing.
            m_faceQueue.erase(m_faceQueue.begin() + std::ptrdiff_t(i));
            ++rendered;
            continue;
        }
        // Not rendered: the capture goes back only while none of the square's faces is in it.
        const size_t jobsLeft = size_t(std::count_if(m_faceQueue.begin(), m_faceQueue.end(),
                                                     [&](const FaceJob& j) { return j.square == job.square; }));
        if (jobsLeft == 6) ReleaseBuffer(*ground);
        ++i;
    }

    // Reopens QueueSquare and InvalidateProbes. A return added between here and the point where
    // m_busy is set would leave both refusing requests.
    m_busy = 0;
    if (m_scene->skyBox) m_scene->skyBox->captureValue = 0.0f;
    if (parts2D != nullptr) parts2D->ResetBatch();
}

std::vector<uint16_t> SceneJobSet::PendingReadbacks() const {
    std::vector<uint16_t> out;
    for (const Node* node = m_readbacks.head; node != nullptr; node = node->next) out.push_back(node->square);
    return out;
}

// Turns finished read-backs into projection jobs on the shared pool, then collects the projections
// that are done. It doesn't wait for unfinished read-backs or projections, so it is meant to be
// called repeatedly.
void SceneJobSet::Dispatch() {
    size_t n = 0;
    for (const Node* node = m_readbacks.head; node != nullptr; node = node->next) ++n;
    NodeList keep;
    DeferredRenderContext_OGL* context = GetRenderDevice() != nullptr ? GetRenderDevice()->GetMainContext() : nullptr;

    // The count was taken up front and each step unlinks one node, so the head isn't null here.
    for (size_t step = 0; step < n; ++step) {
        Node* node = m_readbacks.head;
        m_readbacks.Unlink(node);
        const uint16_t id = node->square;
        MapSquare* square = FindSquare(id);
        if (square == nullptr) {
            RemoveQueued(id);
            m_nodes.Give(node);
            continue;
        }
        MapSquareGeometryEntity* ground = square->newestGround.get();
        AsyncReadback_OGL* capture =
            ground != nullptr ? DoubleBufferedResource::CurrentForFrame(ground->lightingBlock, 0) : nullptr;
        // Not ready yet: the node is parked in keep, which preserves the order of the waiting
        // read-backs.
        if (capture == nullptr || !capture->IsResultReady()) {
            keep.Append(node);
            continue;
        }
        auto images = std::make_shared<CaptureFaceImages>();
        bool got = false;
        if (context != nullptr) {
            // The pixels are mapped where the GL context lives; the slot is finished, so the
            // job does not wait for the GPU.
            const Waited<bool> ran =
                context->ExecuteAndWait([&](DeferredRenderContext_OGL&) { got = capture->GetResult(images->pixels); });
            got = got && ran.value;
        } else {
            got = capture->GetResult(images->pixels);
        }
        if (!got || images->pixels.data == nullptr) {
            // A failed read gives up this measurement. With the capture returned and the key gone,
            // the square can be queued afresh.
            ReleaseBuffer(*ground);
            RemoveQueued(id);
            m_nodes.Give(node);
            continue;
        }
        const ReadbackResult& pixels = images->pixels;
        const uint32_t bytes = CaptureBytesPerPixel(pixels.format);
        const uint32_t h = pixels.height;
        for (uint32_t k = 0; k < 6; ++k) {
            // Rows run across the whole strip, so a face starts k face widths into the first row
            // and its stride is the full row. At 768 by 128 with 4 bytes a pixel, face 2 starts at
            // byte 1024 with a stride of 3072. The faces point into images->pixels, which is why
            // the job takes ownership of images as a whole.
            images->faces.push_back(SHCubeFace{pixels.data + size_t(k) * bytes * h, bytes * pixels.width, h, h,
                                               pixels.format});
        }
        // A job the pool refuses breaks its promise, which collection takes as a finished job
        // without a result.
        m_futures.push_back(PostPooledJob(
            *GetSharedThreadPool(),
            ProbeIrradianceJob{std::move(images), square->squareX, square->squareZ, m_scene->currentEnvironment},
            false));
        // Entry k belongs to m_futures[k], so the two vectors must grow and shrink together.
        m_projecting.push_back(id);
        m_nodes.Give(node);
    }
    // The list doesn't free its nodes, so those in keep must be moved back before it goes out of
    // scope.
    while (Node* node = keep.head) {
        keep.Unlink(node);
        m_readbacks.Append(node);
    }

    for (size_t k = 0; k < m_futures.size();) {
        if (!CollectProbe(m_futures[k])) {
            ++k;
            continue;
        }
        m_futures.erase(m_futures.begin() + std::ptrdiff_t(k));
        m_projecting.erase(m_projecting.begin() + std::ptrdiff_t(k));
    }
    // Counts published inside the loop above miss the nodes parked in keep; this one sees them
    // again.
    PublishCount();
}

// Answers true when the slot is finished and can be erased, with or without a result, and false
// while the job is still running.
bool SceneJobSet::CollectProbe(std::future<IrradianceProjection>& slot) {
    if (!slot.valid()) return true;
    // A zero wait just polls, so the calling thread isn't held up by a running projection.
    if (slot.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    IrradianceProjection result;
    try {
        result = slot.get();
    } catch (const std::future_error&) {
        return true;  // the pool stopped before the job ran: no result
    }
    // A square queued again since (the probes were invalidated meanwhile) keeps its key and the
    // capture its new faces go into.
    bool measuring = std::any_of(m_faceQueue.begin(), m_faceQueue.end(),
                                 [&](const FaceJob& job) { return job.square == result.square; });
    for (const Node* node = m_readbacks.head; node != nullptr && !measuring; node = node->next) {
        measuring = node->square == result.square;
    }
    if (MapSquare* square = FindSquare(result.square)) {
        // A refused projection has no terms to blend to.
        if (result.valid != 0) square->irradiance.SetTarget(result.terms, kBlendMs, uint64_t(FrameClock::NowMs()));
        // While the square is being measured again its new faces use this same capture, and
        // releasing it would take their target away.
        if (square->newestGround && !measuring) ReleaseBuffer(*square->newestGround);
    }
    if (result.valid != 0) {
        // Cached even when the square has left the grid, so QueueSquare can reuse the terms if it
        // comes back under the same environment.
        Cache().Insert(result.parameters, uint8_t(result.square & 0xFF), uint8_t(result.square >> 8), result.terms);
    }
    // Dropping the key during a new measurement would let QueueSquare add the same square's faces
    // a second time.
    if (!measuring) RemoveQueued(result.square);
    return true;
}

}  // namespace mrv
