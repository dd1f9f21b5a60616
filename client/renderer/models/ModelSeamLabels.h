// The per-thread node pool behind Model::MergeCoincidentVertices: 4352 blocks of 24 bytes, made
// on a thread's first merge and destroyed when that thread ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrv {

inline constexpr uint64_t kSeamNodeBlocks = 4352;
inline constexpr uint64_t kSeamNodeBytes = 24;

// Threads whose seam node pool exists now, and pools made so far (for tests).
size_t SeamNodePoolsAlive();
size_t SeamNodePoolsMade();
// Calls of Model::MergeCoincidentVertices so far, skinned or not (for tests).
size_t SeamMergeCalls();

// The position hash of the seam set: x, y and z times 73856096, 19349652 and 83492792 in single
// precision, each truncated to a signed 64-bit integer (saturating), combined by exclusive or.
uint64_t SeamPositionHash(float x, float y, float z);

}  // namespace mrv
