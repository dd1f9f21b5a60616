// The world scene's job set, its measurement of square lighting: per map square six cube faces
// rendered from a point above the square into the square's pooled capture strip, read back
// asynchronously, projected onto spherical harmonics by a ProbeIrradianceJob on the shared pool
// "TPSingleton" and blended into the square's irradiance over 750 ms; results are cached per
// environment and square.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/SHIrradiance.h"
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"
#include "core/math/Vector.h"

namespace mrv {

class AsyncReadback_OGL;
class IrradianceCache;
class IrradianceProbe;
class MapSquare;
class MapSquareGeometryEntity;
class SceneRenderer;
class WorldScene;
class EnvironmentParameters;

// Square id: square x in the low byte, square z in the high byte, 8 bits each.
inline uint16_t SquareIrradianceId(int32_t squareX, int32_t squareZ) {
    return uint16_t(((uint32_t(squareZ) & 0xFFu) << 8) | (uint32_t(squareX) & 0xFFu));
}

// The capture a ground entity holds for one measurement: the faces and the read-back of one
// capture span frames, so the holder answers the same capture for every frame until it is given
// back; null while it holds none with a colour target.
namespace DoubleBufferedResource {
AsyncReadback_OGL* CurrentForFrame(const IrradianceProbe& holder, int32_t frame);
}

// Bytes per pixel of a HAL pixel format as the face images are cut from a strip.
uint32_t CaptureBytesPerPixel(uint32_t format);

// What a projection job hands back: the square id, the environment (null once it had expired),
// the cache hash of (environment, x, z) and the packed terms; valid when the projection ran.
struct IrradianceProjection {
    uint8_t valid = 0;
    uint16_t square = 0;
    std::shared_ptr<const EnvironmentParameters> parameters;
    uint64_t key = 0;
    SHIrradianceTerms terms;
};

// The six face images of one square's read-back strip; face 0's holder owns the pixels.
struct CaptureFaceImages {
    ReadbackResult pixels;
    std::vector<SHCubeFace> faces;
};

// The projection of one square's captured faces onto spherical harmonics, run on "TPSingleton".
// It reads only its own images and the square's coordinates, copied when it is posted: a held
// square could be let go last by the worker, and squares are torn down on the main thread.
struct ProbeIrradianceJob {
    std::shared_ptr<const CaptureFaceImages> images;
    int32_t squareX = 0;
    int32_t squareZ = 0;
    std::weak_ptr<const EnvironmentParameters> environment;

    IrradianceProjection operator()() const;
};

class SceneJobSet {
public:
    static constexpr uint32_t kFirstFace = 0x8515;  // GL_TEXTURE_CUBE_MAP_POSITIVE_X
    static constexpr size_t kFaceJobsReserved = 192;
    static constexpr size_t kSquaresReserved = 32;
    static constexpr size_t kPooledNodes = 32;
    static constexpr int64_t kBlendMs = 750;
    static constexpr float kCaptureHeight = 5000.0f;
    static constexpr float kNear = 512.0f;
    static constexpr float kFar = 65536.0f;
    static constexpr float kFieldOfView = 1.5707964f;
    static constexpr int32_t kViewKind = 4;
    static constexpr uint32_t kRenderFlags = 57;
    static constexpr uint32_t kReducedRenderFlags = 49;
    static constexpr float kSkyCaptureValue = 0.25f;
    static constexpr int32_t kUnlistedPriority = 2147483647;
    // The effect that switches the capture on (IRRADIANCE_LIGHTING) and the four the faces
    // override: TRANSITIONS off, SOFT_DISABLE_IRRADIANCE, MODEL_LOD and FORCE_LOW_MODEL_LOD on.
    static constexpr uint8_t kSwitchEffect = 20;
    static constexpr uint8_t kTransitionsEffect = 83;
    static constexpr uint8_t kSoftDisableIrradianceEffect = 39;
    static constexpr uint8_t kModelLodEffect = 84;
    static constexpr uint8_t kForceLowModelLodEffect = 86;
    // Camera orientation of each face (x, y, z, w), face k at code 0x8515 + k. Faces 4 and 5
    // look along -z and +z: the projection takes its z faces in that order.
    static const std::array<Quaternion, 6> kFaceOrientations;
    // The quarter or half turn of cube-map face k (+x, -x, +y, -y, +z, -z) out of a camera's
    // own frame: the square faces' orientations with the two z faces exchanged.
    static const std::array<Quaternion, 6> kCubeFaceTurns;

    struct FaceJob {
        uint16_t square = 0;
        uint32_t face = 0;
    };
    // Runs of this many requests or fewer are left to the final insertion sort.
    static constexpr std::ptrdiff_t kSortRun = 28;

    SceneJobSet(SceneRenderer* renderer, WorldScene* scene);
    // Waits for every running projection.
    ~SceneJobSet();
    SceneJobSet(const SceneJobSet&) = delete;
    SceneJobSet& operator=(const SceneJobSet&) = delete;

    // Whether the renderer's irradiance-capture switch is on; off without a renderer.
    static bool IsOn(SceneRenderer* renderer);
    bool IsOn() const { return IsOn(m_renderer); }

    // Starts the square's blend from the cache, or queues its six faces; nothing while busy,
    // for an empty cell, a ground entity without valid bounds or a square queued already.
    void QueueSquare(uint16_t id);
    // Empties the queue, the queued set and the read-back list (running projections stay) and
    // queues every square of the grid again (x outer, z inner), so that each takes the cached
    // probe of the current environment or is measured anew; nothing while faces render.
    void InvalidateProbes();
    // Renders up to budget faces from the front of the queue into the squares' captures.
    void GatherVisibleSquares(int32_t frame, uint32_t budget, int32_t viewValue, bool reducedRequest);
    // Posts the projections of finished read-backs and collects the finished projections in
    // posting order.
    void Dispatch();
    // Applies the projection in the slot when it has finished (never waits): the square's blend
    // and its capture given back while the square is still in the grid, the cache entry of its
    // square and environment replaced, its key taken from the queued set. False, the slot
    // untouched, while it runs; true otherwise, the slot then empty. A job the pool refused
    // counts as finished without a result.
    bool CollectProbe(std::future<IrradianceProjection>& slot);
    // Orders requests by their square's rank in the scene's wanted list (unlisted squares after
    // every listed one), quick sort with median of three down to runs of kSortRun, heap sort of
    // a range once depthLimit halvings are used up; the runs are left for the caller's
    // insertion sort. Equal ranks keep no particular order.
    void SortCaptureRequests(FaceJob* first, FaceJob* last, int32_t depthLimit) const;
    // The rank SortCaptureRequests orders by.
    int32_t RequestRank(const FaceJob& job) const;
    // The scene's reset: queue, queued set and read-back list emptied.
    void Clear();

    // The scene faces are rendered from (the manager's current scene); the owning scene when no
    // source is set.
    void SetCurrentSceneSource(std::function<WorldScene*()> source) { m_currentScene = std::move(source); }
    // The scene's active cache.
    IrradianceCache& Cache() const;

    // The face camera: position, the face's orientation, field of view π/2, aspect
    // (width / 6) / height in integers, near 512, far 65536.
    static ViewCamera FaceCamera(const Vector3& point, uint32_t faceIndex, int32_t width, int32_t height);
    // The orientation of a view camera, from the rotation its view matrix inverts.
    static Quaternion ViewOrientation(const ViewCamera& camera);
    // A face of a cube captured around a view: the view's orientation turned by the face's turn,
    // so face k looks along cube-map direction k of the view's frame; field of view π/2.
    static ViewCamera CubeFaceCamera(const ViewCamera& view, const Vector3& point, uint32_t face, float aspect,
                                     float nearDistance, float farDistance);

    const std::vector<FaceJob>& FaceQueue() const { return m_faceQueue; }
    const std::vector<uint16_t>& QueuedSquares() const { return m_queued; }
    // The squares of the read-back list in order.
    std::vector<uint16_t> PendingReadbacks() const;
    size_t RunningProjections() const { return m_futures.size(); }
    bool Busy() const { return m_busy != 0; }

private:
    struct Node {
        Node* next = nullptr;
        Node* previous = nullptr;
        uint16_t square = 0;
    };
    struct NodeList {
        Node* head = nullptr;
        Node* tail = nullptr;
        void Append(Node* node);
        void Unlink(Node* node);
    };
    // 32 nodes in place; the heap beyond.
    class NodePool {
    public:
        Node* Take();
        void Give(Node* node);
        ~NodePool();

    private:
        bool Owns(const Node* node) const { return node >= &m_storage[0] && node < &m_storage[0] + kPooledNodes; }
        Node* m_free = nullptr;
        size_t m_nextFresh = 0;
        Node m_storage[kPooledNodes];
    };

    MapSquare* FindSquare(uint16_t id) const;
    WorldScene* CurrentScene() const;
    void RemoveQueued(uint16_t id);
    void ReleaseBuffer(MapSquareGeometryEntity& ground);
    void ClearReadbackList();
    void SortQueue();
    void PublishCount();

    SceneRenderer* m_renderer;
    WorldScene* m_scene;
    std::vector<FaceJob> m_faceQueue;
    NodeList m_readbacks;
    NodePool m_nodes;
    std::vector<uint16_t> m_queued;
    uint8_t m_busy = 0;
    std::vector<std::future<IrradianceProjection>> m_futures;
    // The square of each running projection, in the futures' order.
    std::vector<uint16_t> m_projecting;
    std::function<WorldScene*()> m_currentScene;
};

}  // namespace mrv
