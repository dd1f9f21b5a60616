/*
 * Finds the entities under the cursor in two passes over the pickable list. PickEntities copies
 * the last render's view from the scene and calls PickEntityList, which refreshes the nodes,
 * splits the list into ranges and runs a cheap screen test on each. Entities that need no finer
 * test go straight to the output, and the others are turned into rays for a second round of jobs.
 * Each job writes its results only to its own chunk, and the calling thread merges the chunks in
 * range order once RunJobs has waited, so the lists need no lock.
 */
#include "client/scene/world/EntityPicking.h"

#include <algorithm>
#include <future>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/models/ModelPicker.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/SceneEntity.h"
#include "core/thread/PooledJob.h"
#include "client/scene/world/WorldScene.h"
#include "core/math/Projection.h"
#include "core/thread/ThreadPool.h"

namespace mrv {

namespace {

using PickedRef = std::shared_ptr<SceneEntity>;

// The input range and the results of one screen-test job. The range is half open: begin is tested,
// end is not. coarseHits counts direct hits and candidates together, directCount the direct hits
// alone.
struct CoarseChunk {
    size_t begin = 0, end = 0;
    std::vector<PickedRef> directHits;
    std::vector<PickedRef> candidates;
    int32_t coarseHits = 0;
    int32_t directCount = 0;

    CoarseChunk()
    {
        directHits.reserve(kPickChunkRoom);
        candidates.reserve(kPickChunkRoom);
    }
};

// One ray test to run: an entity with two screen points as x, y, x, y, measured from the bottom of
// the view. For a point pick both are the same.
struct PreciseEntry {
    PickedRef entity;
    float segment[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// The range and results of one ray-test job. The picker is set up anew for each entry, so jobs
// that run at once must not share one.
struct PreciseChunk {
    size_t begin = 0, end = 0;
    std::vector<PickedRef> hits;
    // The chunk's own context for the models' face tests.
    ModelPicker picker;

    PreciseChunk() { hits.reserve(kPickChunkRoom); }
};

bool Contains(const std::vector<PickedRef>& list, const SceneEntity* entity)
{
    // Entities are compared by address in a linear scan, which suits the short lists used here.
    return std::any_of(list.begin(), list.end(), [&](const PickedRef& e) { return e.get() == entity; });
}

// The world points where the ray through a screen point (y from the bottom) enters and leaves
// the view.
void ScreenRay(const Matrix4x4& inverse, const float viewport[4], float x, float y, Vector3& nearPoint,
               Vector3& farPoint)
{
    // Maps the viewport to -1..1: with x at 0 and a width of 800, a screen x of 600 gives 600 /
    // 800 * 2 - 1 = 0.5. A zero width or height yields 0, the centre, instead of dividing by zero.
    const float ndcX = viewport[2] != 0.0f ? (x - viewport[0]) / viewport[2] * 2.0f - 1.0f : 0.0f;
    const float ndcY = viewport[3] != 0.0f ? (y - viewport[1]) / viewport[3] * 2.0f - 1.0f : 0.0f;
    const auto unproject = [&](float depth) {
        const Vector4 p = TransformPoint({ndcX, ndcY, depth}, inverse);
        // The perspective divide brings the point back to world space; a w of 0 leaves the
        // coordinates undivided.
        return p.w != 0.0f ? Vector3{p.x / p.w, p.y / p.w, p.z / p.w} : Vector3{p.x, p.y, p.z};
    };
    // Depths -1 and 1 are the near and far planes of OpenGL's normalised device space.
    nearPoint = unproject(-1.0f);
    farPoint = unproject(1.0f);
}

// The distance and screen filter of one range of the pickables: entities within reach whose
// screen figure holds the cursor become direct hits or precise candidates.
struct PickFilterJob {
    // The members are references to the caller's locals, so those must stay alive until the job
    // has run.
    CoarseChunk& chunk;
    const std::vector<PickedRef>& pickables;
    const std::vector<Vector3>& positions;
    const EntityPickView& view;
    int32_t tick, pointX, pointY, pickRadius;

    void operator()() const
    {
        for (size_t i = chunk.begin; i < chunk.end; ++i) {
            SceneEntity* entity = pickables[i].get();
            if (entity == nullptr) continue;
            // Height is left out: only x and z count towards the distance.
            const float dx = view.position.x - positions[i].x, dz = view.position.z - positions[i].z;
            const float distanceSquared = dx * dx + dz * dz;
            // Stays false when the entity has neither a valid rectangle nor a valid circle, so
            // such an entity is passed over without an OnPickCandidate call. A valid rectangle
            // takes precedence over a circle.
            bool hit = false;
            if (entity->screenRect.valid) {
                const EntityScreenRect& r = entity->screenRect;
                // With r.b at 88 the limit is 13400, and an entity exactly that far away is
                // already skipped. Both sides are squared to spare a square root.
                const float limit = float(r.b) + kPickDistanceMargin;
                if (distanceSquared >= limit * limit) continue;
                // Called for every entity within reach before the cursor test, so also for those
                // the cursor misses. With a pool this runs on the job's thread, and several
                // entities may be notified at once.
                entity->OnPickCandidate(tick, true, distanceSquared);
                hit = CapsuleContainsPoint2D(Capsule2D{r.x0, r.y0, r.x1, r.y1, r.b}, pointX, pointY, pickRadius);
            } else if (entity->screenCircle.valid) {
                const EntityScreenCircle& s = entity->screenCircle;
                const float limit = float(s.radius) + kPickDistanceMargin;
                if (distanceSquared >= limit * limit) continue;
                entity->OnPickCandidate(tick, true, distanceSquared);
                hit = CircleContainsPoint2D(Circle2D{s.x, s.y, s.radius}, pointX, pointY, pickRadius);
            }
            if (!hit) continue;
            ++chunk.coarseHits;
            // Both lists keep at most their room; the counters above count every hit.
            if (entity->NeedsPreciseHitTest()) {
                if (chunk.candidates.size() < kPickChunkRoom) chunk.candidates.push_back(pickables[i]);
            } else {
                // Counted before the room and repeat checks, so the returned counter can exceed
                // the number of entities appended. The repeat check looks at this chunk's list
                // only.
                ++chunk.directCount;
                if (chunk.directHits.size() < kPickChunkRoom && !Contains(chunk.directHits, entity)) {
                    chunk.directHits.push_back(pickables[i]);
                }
            }
        }
    }
};

// The precise test of one range of the work list: each entry's ray through the view, with the
// chunk's model picker set up from it.
struct PickHitTestJob {
    PreciseChunk& chunk;
    const std::vector<PreciseEntry>& work;
    const Matrix4x4& viewProjection;
    const Matrix4x4& inverse;
    const EntityPickView& view;
    bool segmentEntries;

    void operator()() const
    {
        for (size_t i = chunk.begin; i < chunk.end; ++i) {
            const PreciseEntry& entry = work[i];
            // With a pick radius an entity has six entries in a row; after the first hit the
            // remaining ones in this chunk are skipped.
            if (Contains(chunk.hits, entry.entity.get())) continue;
            EntityPickRay ray;
            ray.segment = segmentEntries;
            ray.viewProjection = viewProjection;
            ray.picker = &chunk.picker;
            for (int k = 0; k < 4; ++k) {
                ray.screen[k] = entry.segment[k];
                ray.viewport[k] = view.viewport[k];
            }
            // The entry's first point gives ray A. For a segment the second point gives ray B, and
            // for a point pick B is a copy of A, so all four ends are filled in either way.
            ScreenRay(inverse, view.viewport, entry.segment[0], entry.segment[1], ray.nearA, ray.farA);
            if (segmentEntries) {
                ScreenRay(inverse, view.viewport, entry.segment[2], entry.segment[3], ray.nearB, ray.farB);
            } else {
                ray.nearB = ray.nearA;
                ray.farB = ray.farA;
            }
            // The picker still holds the previous entry's ray, so it must be set up again before
            // the hit test uses it.
            SetUpModelPicker(chunk.picker, ray);
            // Hit lists grow past their room: every hit comes back.
            if (entry.entity->PreciseHitTest(ray)) chunk.hits.push_back(entry.entity);
        }
    }
};

// Runs one job per chunk on the pool (on the calling thread without one, or when posting is
// refused) and waits for them in posting order.
template <typename Chunk, typename MakeJob>
void RunJobs(ThreadPool* pool, std::vector<Chunk>& chunks, MakeJob&& makeJob)
{
    if (pool == nullptr) {
        for (Chunk& chunk : chunks) makeJob(chunk)();
        return;
    }
    std::vector<std::future<void>> futures;
    futures.reserve(chunks.size());
    for (Chunk& chunk : chunks) futures.push_back(PostPooledJob(*pool, makeJob(chunk), true));
    // The get call blocks until the job is done and rethrows an exception stored in its future.
    for (std::future<void>& future : futures) future.get();
}

}  // namespace

EntityPickCounters PickEntityList(std::vector<PickedRef>& out, const std::vector<PickedRef>& pickables,
                                  ThreadPool* pool, const EntityPickView& view, int32_t tick, int32_t cursorX,
                                  int32_t cursorY, int32_t pickRadius, int32_t viewHeight)
{
    EntityPickCounters counters;
    if (pickables.empty()) return counters;
    // The cursor's y is flipped to count from the bottom: 100 in a view 720 high becomes 620.
    const float pickX = float(cursorX), pickY = float(viewHeight - cursorY);
    const int32_t pointX = int32_t(pickX), pointY = int32_t(pickY);

    // Node positions are brought up to date here, on the calling thread, so that the jobs only
    // read nodes.
    std::vector<Vector3> positions(pickables.size());
    // positions runs parallel to pickables, so a null entity or one without a node keeps its slot
    // with a default position.
    for (size_t i = 0; i < pickables.size(); ++i) {
        SceneNode* node = pickables[i] != nullptr ? pickables[i]->node : nullptr;
        if (node != nullptr) {
            positions[i] = node->GetWorldPosition();
            node->GetWorldTransform();
        }
    }

    // Coarse stage.
    std::vector<ThreadPool::Range> ranges =
        pool != nullptr ? pool->PartitionRange(pickables.size()) : std::vector<ThreadPool::Range>{{0, pickables.size()}};
    // Sized once before any job starts; growing the vector later would invalidate the chunk
    // references the jobs hold.
    std::vector<CoarseChunk> chunks(ranges.size());
    for (size_t c = 0; c < ranges.size(); ++c) {
        chunks[c].begin = ranges[c].begin;
        chunks[c].end = ranges[c].end;
    }
    RunJobs(pool, chunks, [&](CoarseChunk& chunk) {
        return PickFilterJob{chunk, pickables, positions, view, tick, pointX, pointY, pickRadius};
    });

    size_t preciseCount = 0;
    for (const CoarseChunk& chunk : chunks) {
        out.insert(out.end(), chunk.directHits.begin(), chunk.directHits.end());
        preciseCount += chunk.candidates.size();
        counters.coarseHits += chunk.coarseHits;
        counters.returned += chunk.directCount;
    }
    // Without candidates the matrix inversion and the second round of jobs are saved.
    if (preciseCount == 0) return counters;

    // Precise stage: one ray per candidate for a point, else the cursor cross and the diamond
    // around it.
    const float r = float(pickRadius);
    // For a cursor at (100, 200) and radius 5, the cross runs from (100, 195) to (100, 205) and
    // from (95, 200) to (105, 200). The other four join those end points into the diamond.
    const float segments[6][4] = {
        {pickX, pickY - r, pickX, pickY + r}, {pickX - r, pickY, pickX + r, pickY},
        {pickX, pickY - r, pickX + r, pickY}, {pickX + r, pickY, pickX, pickY + r},
        {pickX, pickY + r, pickX - r, pickY}, {pickX - r, pickY, pickX, pickY - r},
    };
    std::vector<PreciseEntry> work;
    // Three candidates make 3 entries for a point pick and 18 with a radius.
    work.reserve(pickRadius == 0 ? preciseCount : preciseCount * 6);
    for (const CoarseChunk& chunk : chunks) {
        for (const PickedRef& candidate : chunk.candidates) {
            if (candidate->node != nullptr) candidate->node->GetWorldTransform();
            if (pickRadius == 0) {
                work.push_back({candidate, {pickX, pickY, pickX, pickY}});
                continue;
            }
            for (const auto& s : segments) work.push_back({candidate, {s[0], s[1], s[2], s[3]}});
        }
    }
    // View comes first and projection second, so the inverse leads from normalised device space
    // straight back to the world. Both matrices are computed once here and only read by the jobs.
    const Matrix4x4 viewProjection = view.view * view.projection;
    Matrix4x4 inverse = viewProjection;
    float determinant = 0.0f;
    Matrix4x4::Invert(inverse, &determinant);
    const bool segmentEntries = pickRadius != 0;
    std::vector<ThreadPool::Range> workRanges =
        pool != nullptr ? pool->PartitionRange(work.size()) : std::vector<ThreadPool::Range>{{0, work.size()}};
    std::vector<PreciseChunk> preciseChunks(workRanges.size());
    for (size_t c = 0; c < workRanges.size(); ++c) {
        preciseChunks[c].begin = workRanges[c].begin;
        preciseChunks[c].end = workRanges[c].end;
    }
    RunJobs(pool, preciseChunks, [&](PreciseChunk& chunk) {
        return PickHitTestJob{chunk, work, viewProjection, inverse, view, segmentEntries};
    });
    for (const PreciseChunk& chunk : preciseChunks) {
        for (const PickedRef& hit : chunk.hits) {
            // The six entries of one entity may fall into different chunks and hit in each, so
            // repeats are dropped here. The check also covers whatever out held before the call.
            if (Contains(out, hit.get())) continue;
            out.push_back(hit);
            ++counters.returned;
        }
    }
    return counters;
}

void WorldScene::PickEntities(std::vector<std::shared_ptr<SceneEntity>>& out, int32_t tick, WorldScene& scene,
                              int32_t cursorX, int32_t cursorY, int32_t pickRadius, int32_t /*ignored*/,
                              int32_t viewHeight)
{
    // Without a renderer the pool is null and the tests run on the calling thread.
    ThreadPool* pool = scene.m_renderer != nullptr ? scene.m_renderer->ImmediatePool() : nullptr;
    EntityPickView view;
    // These values come from the last render, so the cursor is tested against the view that was
    // drawn then.
    view.position = scene.lastRenderPosition;
    view.view = scene.pickViewTransform;
    view.projection = scene.pickProjection;
    for (int k = 0; k < 4; ++k) view.viewport[k] = float(scene.pickViewport[size_t(k)]);
    const EntityPickCounters counters =
        PickEntityList(out, scene.m_pickables, pool, view, tick, cursorX, cursorY, pickRadius, viewHeight);
    // Overwritten by each call, with zeros when the list was empty.
    scene.pickCoarseHits = counters.coarseHits;
    scene.pickReturned = counters.returned;
}

}  // namespace mrv
