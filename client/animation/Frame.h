// One frame of a frame set: the values it sets for the animated transforms of its skeleton,
// decoded from a file of archive 48 (or baked from a keyframe set).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/animation/Skeleton.h"
#include "core/container/Packet.h"
#include "core/container/SharedObjectPool.h"
#include "core/math/Matrix.h"

namespace mrv {

struct alignas(16) FrameTransform {
    int32_t transformIndex = 0;
    // Scaled by transform type; for Rotate the sines of the three angles.
    float x = 0.0f, y = 0.0f, z = 0.0f;
    // Rotate only.
    float cosX = 0.0f, cosY = 0.0f, cosZ = 0.0f;
    // Filled by KeyframeSet::BakeFrame; a decoded frame leaves them 0.
    float pivotX = 0.0f, pivotY = 0.0f, pivotZ = 0.0f;
    // Rotate only.
    Quaternion rotation;
    // Bits 3 and 4 of the flag byte.
    uint32_t mode = 0;
    // -1, or the Origin transform whose pivot this entry needs.
    int32_t originReference = -1;
};

class Frame {
public:
    // The content archive of frame files.
    static constexpr uint32_t kArchive = 48;
    // The value 16383 stands for 1.0 in rotation sines and cosines; 128 for 1.0 in scales.
    static constexpr float kUnitRotation = 6.1038882e-05f;
    static constexpr float kUnitScale = 1.0f / 128.0f;
    static constexpr float kBillboardAngle = 1.917593e-04f;

    uint8_t loaded = 0;
    std::shared_ptr<Skeleton> skeleton;
    uint32_t count = 0;
    uint64_t capacity = 0;
    std::vector<FrameTransform> entries;

    // Clears the frame, takes the skeleton and decodes the file from offset 0. A file shorter
    // than its header or than its flags announce, or one whose transform count exceeds the
    // skeleton's, is refused: false with the reason in error, the frame left with no entries
    // and not loaded.
    static bool Decode(Frame& frame, const std::shared_ptr<Skeleton>& skeleton, const PacketT& file,
                       std::string* error = nullptr);
    // Resets to an empty frame (count 0, not loaded, no skeleton); keeps the entry array.
    void Clear();
    // Sizes the entry array to n entries (reallocating only when the capacity differs).
    void Reserve(uint32_t n);
};

// The rotation rows of sines (sx, sy, sz) and cosines (cx, cy, cz), as frames store rotations.
Matrix3x3 FrameRotationMatrix(float sx, float sy, float sz, float cx, float cy, float cz);

// The live frames, decoded and baked from keyframe sets: 20,480 pooled units, then the heap.
constexpr int32_t kFramePoolCapacity = 20480;
SharedObjectPool<Frame>& FramePool();

}  // namespace mrv
