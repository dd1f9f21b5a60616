// Picking the scene entities under the cursor from the last render's pickable list: a screen
// test of every entity against a circle around the cursor, then a precise ray test for the
// entities that ask for one, both spread over a thread pool. Called on the main thread, which
// waits for every job before it returns.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/Matrix.h"
#include "core/math/Vector.h"

namespace mrv {

class SceneEntity;
class ThreadPool;

// Entities farther than their pick radius plus this (world units, horizontally) are skipped.
inline constexpr float kPickDistanceMargin = 13312.0f;
// Per-chunk list room; a range keeps at most this many direct hits (counting all of them),
// while its precise candidates and hits grow beyond it.
inline constexpr size_t kPickChunkRoom = 128;

// What the picking reads of the scene.
struct EntityPickView {
    Vector3 position;       // the view position of the last render
    Matrix4x4 view;         // the last render's view transforms
    Matrix4x4 projection;
    float viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x, y, width, height
};

struct EntityPickCounters {
    int32_t coarseHits = 0;
    int32_t returned = 0;
};

// Appends to out the picked entities of the list: direct hits in list order, then precise hits
// without repeats. pool null runs every range on the calling thread. The cursor's y counts from
// the top of a view viewHeight pixels high; pickRadius 0 picks a point.
EntityPickCounters PickEntityList(std::vector<std::shared_ptr<SceneEntity>>& out,
                                  const std::vector<std::shared_ptr<SceneEntity>>& pickables, ThreadPool* pool,
                                  const EntityPickView& view, int32_t tick, int32_t cursorX, int32_t cursorY,
                                  int32_t pickRadius, int32_t viewHeight);

}  // namespace mrv
