// A coarse depth image of earlier frames read back from the GPU (192 × 108, larger = nearer),
// decoded from packed RGBA8 read-backs and published when it holds real depth; the visibility
// test reads it to skip boxes hidden behind it.
#pragma once

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <memory>

#include "core/container/Array.h"
#include "core/math/Bounds.h"

namespace mrv {

class ThreadPool;

// Read-back results may be used at all (off in far-distance mode or without device support).
inline bool OcclusionCullingEnabled = false;

// Depth textures, capability tier above 2, pixel-buffer objects and a way to map them.
bool DeviceSupportsOcclusionReadback();

// Lives from Allocate until the grid is released; a grid without one has no data.
class OcclusionGridDepthHolder {
public:
    OcclusionGridDepthHolder(int32_t w, int32_t h) : width(w), height(h) {}
    virtual ~OcclusionGridDepthHolder() = default;

    int32_t width;
    int32_t height;
    float* publishedDepths = nullptr;  // not owned
    float* decodeBuffer = nullptr;     // not owned
};

class OcclusionGrid {
public:
    static constexpr uint32_t kWidth = 192;
    static constexpr uint32_t kHeight = 108;
    // A grid is used until this many frames after the frame it was published in.
    static constexpr uint32_t kFreshFrames = 5;
    // A decoded grid whose depths span no more than this is not published.
    static constexpr float kMinPublishedRange = 0.05f;

    explicit OcclusionGrid(ThreadPool* pool = nullptr) : immediatePool(pool) {}
    OcclusionGrid(const OcclusionGrid&) = delete;
    OcclusionGrid& operator=(const OcclusionGrid&) = delete;

    // Sizes both arrays for width × height depths (contents kept, new ones zero) and makes the
    // holder; occlusion culling stays on only where the device supports it.
    void Allocate(uint32_t w, uint32_t h);
    void Release();
    // One read-back of (width / 2) × height RGBA8 texels, two 16-bit depths a texel (in B, G,
    // R, A byte order when swapped); published as of frameNumber when its range is wide enough.
    void DecodeReadback(const uint8_t* pixels, bool swapped, uint32_t frameNumber);
    // Published within the last five frames (unsigned: never before frame 5).
    bool IsFresh(uint32_t frameNumber) const { return frameNumber - kFreshFrames < lastAcceptedFrame; }
    // The exempt box: ±exemptHalfExtents turned by the rows of m, around centre.
    void SetExemptBoxCentre(const Vector3& centre, const Matrix3x3& m);
    bool HasPublishedDepths() const;
    const float* PublishedDepths() const { return reinterpret_cast<const float*>(publishedDepths.Data()); }

    AABB exemptBox{Vector3{}, Vector3{}};
    Array<uint8_t> publishedDepths;
    Array<uint8_t> decodeBuffer;
    float minPublishedDepth = FLT_MAX;
    std::unique_ptr<OcclusionGridDepthHolder> depthHolder;
    uint32_t width = 0;
    uint32_t height = 0;
    std::atomic<uint32_t> testsRun{0};
    std::atomic<uint32_t> boxesProjected{0};
    std::atomic<uint32_t> boxesVisible{0};
    uint32_t averageTestsRun = 0;
    uint32_t averageBoxesProjected = 0;
    uint32_t averageBoxesVisible = 0;
    uint32_t frameCounter = 0;
    Vector3 exemptHalfExtents{5000.0f, 5000.0f, 5000.0f};
    uint32_t lastAcceptedFrame = 0;
    ThreadPool* immediatePool;
};

}  // namespace mrv
