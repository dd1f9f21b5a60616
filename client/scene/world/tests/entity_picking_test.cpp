// Entity picking: a scene of 1000 pickable entities with known circles and capsules against
// entity_picking_reference.py's evaluation of both stages, on pools of 2 and 8 threads and
// repeated; the edges of the screen and distance tests, the pick point's y, the rays of the
// precise stage, the pick context the precise stage hands a model's face test, and the scene's
// counters.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPart.h"
#include "client/renderer/models/ModelPicker.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/scene/world/EntityPicking.h"
#include "client/scene/world/WorldScene.h"
#include "core/math/Projection.h"
#include "core/tests/TestTools.h"
#include "core/thread/ThreadPool.h"

namespace mrv {
namespace {

// A pickable with a fixed screen figure; a precise one is hit by a ray whose screen segment has
// its midpoint in its box.
class PickProbe final : public SceneEntity {
public:
    PickProbe(int32_t probeId, float x, float z) : SceneEntity(new SceneNode(0), nullptr, kEntityLoc, 0), id(probeId)
    {
        node->SetPosition({x, 0.0f, z});
    }
    bool NeedsPreciseHitTest() const override { return precise; }
    bool PreciseHitTest(const EntityPickRay& ray) override
    {
        calls.fetch_add(1, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> hold(rayLock);
            lastRay = ray;
        }
        const float mx = (ray.screen[0] + ray.screen[2]) * 0.5f, my = (ray.screen[1] + ray.screen[3]) * 0.5f;
        return mx >= box[0] && mx <= box[2] && my >= box[1] && my <= box[3];
    }
    void OnPickCandidate(int32_t tick, bool restart, float distanceSquared) override
    {
        lastTick = tick;
        lastRestart = restart;
        lastDistance = distanceSquared;
    }

    int32_t id = 0;
    bool precise = false;
    float box[4] = {0.0f, 0.0f, -1.0f, -1.0f};
    std::atomic<int32_t> calls{0};
    std::mutex rayLock;
    EntityPickRay lastRay;
    int32_t lastTick = -1;
    bool lastRestart = false;
    float lastDistance = -1.0f;
};

// A pickable whose precise answer is its model's face test with the job's picker.
class ModelProbe final : public SceneEntity {
public:
    ModelProbe() : SceneEntity(new SceneNode(0), nullptr, kEntityLoc, 0) {}
    bool NeedsPreciseHitTest() const override { return true; }
    bool FillModelInstance(ModelPicker* picker) override
    {
        return picker->HitTest(model.finalTransform, model.parts, false, ModelPicker::kAllTiles);
    }
    Model model;
};

struct PickCase {
    int32_t x = 0, y = 0, radius = 0;
};
struct Expected {
    int32_t coarse = 0, returned = 0, calls = 0;
    std::vector<int32_t> ids;
};

class EntityPicking : public ::testing::Test {
protected:
    void SetUp() override { SceneNodeRegistry::Create(); }
    void TearDown() override
    {
        probes.clear();
        list.clear();
        SceneNodeRegistry::Destroy();
    }

    std::shared_ptr<PickProbe> AddProbe(int32_t id, float x, float z)
    {
        auto probe = std::make_shared<PickProbe>(id, x, z);
        probes.push_back(probe);
        list.push_back(probe);
        return probe;
    }
    static void Circle(PickProbe& p, int32_t x, int32_t y, int32_t r) { p.screenCircle = {x, y, r, true}; }
    static void Capsule(PickProbe& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r)
    {
        p.screenRect = {x0, y0, x1, y1, r, true};
    }
    std::vector<int32_t> Ids(const std::vector<std::shared_ptr<SceneEntity>>& out) const
    {
        std::vector<int32_t> ids;
        for (const auto& e : out) ids.push_back(static_cast<PickProbe*>(e.get())->id);
        return ids;
    }

    std::vector<std::shared_ptr<PickProbe>> probes;
    std::vector<std::shared_ptr<SceneEntity>> list;
    EntityPickView view;
};

TEST_F(EntityPicking, ThousandEntitiesMatchTheReferenceOnTwoAndEightThreads)
{
    int status = -1;
    std::istringstream in(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/entity_picking_reference.py 2 8", &status));
    ASSERT_EQ(status, 0);
    std::vector<PickCase> picks;
    std::map<int32_t, std::vector<Expected>> expected;
    std::vector<bool> reach;
    for (std::string word; in >> word;) {
        if (word == "view") {
            in >> view.position.x >> view.position.z;
        } else if (word == "entity") {
            int32_t id, x, z, precise;
            std::string kind;
            in >> id >> x >> z >> kind;
            auto probe = AddProbe(id, float(x), float(z));
            if (kind == "circle") {
                int32_t cx, cy, r;
                in >> cx >> cy >> r;
                Circle(*probe, cx, cy, r);
            } else {
                int32_t x0, y0, x1, y1, r;
                in >> x0 >> y0 >> x1 >> y1 >> r;
                Capsule(*probe, x0, y0, x1, y1, r);
            }
            in >> precise >> probe->box[0] >> probe->box[1] >> probe->box[2] >> probe->box[3];
            probe->precise = precise != 0;
        } else if (word == "reach") {
            int32_t id, on;
            in >> id >> on;
            reach.push_back(on != 0);
        } else if (word == "pick") {
            int32_t k;
            PickCase c;
            in >> k >> c.x >> c.y >> c.radius;
            picks.push_back(c);
        } else if (word == "expect") {
            int32_t threads, k;
            Expected e;
            std::string colon, rest;
            in >> threads >> k >> e.coarse >> e.returned >> e.calls >> colon;
            std::getline(in, rest);
            std::istringstream ids(rest);
            for (int32_t id; ids >> id;) e.ids.push_back(id);
            expected[threads].push_back(e);
        }
    }
    ASSERT_EQ(probes.size(), 1000u);
    ASSERT_EQ(reach.size(), 1000u);
    ASSERT_EQ(picks.size(), 500u);
    int32_t precisePicks = 0;
    for (const int32_t threads : {2, 8}) {
        ASSERT_EQ(expected[threads].size(), picks.size());
        ThreadPool pool(threads, "ImmediateTP");
        for (int32_t run = 0; run < 100; ++run) {
            // The first run checks every cursor in full; the other 99 repeat every tenth cursor and
            // check the output and the counters.
            for (size_t k = 0; k < picks.size(); k += run == 0 ? 1 : 10) {
                const PickCase& c = picks[k];
                const Expected& e = expected[threads][k];
                const int32_t tick = 1000 + run * 1000 + int32_t(k);
                int32_t callsBefore = 0;
                if (run == 0) {
                    for (const auto& p : probes) callsBefore += p->calls.load();
                }
                std::vector<std::shared_ptr<SceneEntity>> out;
                const EntityPickCounters counters = PickEntityList(out, list, &pool, view, tick, c.x, c.y, c.radius, 600);
                ASSERT_EQ(Ids(out), e.ids) << threads << " threads, run " << run << ", cursor " << k;
                ASSERT_EQ(counters.coarseHits, e.coarse) << k;
                ASSERT_EQ(counters.returned, e.returned) << k;
                if (run != 0) continue;
                int32_t callsAfter = 0;
                for (size_t i = 0; i < probes.size(); ++i) {
                    callsAfter += probes[i]->calls.load();
                    ASSERT_EQ(probes[i]->lastTick == tick, reach[i]) << "entity " << i << " cursor " << k;
                }
                EXPECT_EQ(callsAfter - callsBefore, e.calls) << k;
                if (e.calls > 0) ++precisePicks;
            }
        }
    }
    EXPECT_GT(precisePicks, 50);
}

TEST_F(EntityPicking, EdgesOfTheScreenAndDistanceTests)
{
    view.position = {0.0f, 0.0f, 0.0f};
    // Circle: centre 30 from the pick point, radii 10 + 20: exactly touching is a hit.
    auto touching = AddProbe(1, 0.0f, 0.0f);
    Circle(*touching, 130, 500, 10);
    auto apart = AddProbe(2, 0.0f, 0.0f);
    Circle(*apart, 131, 500, 10);
    // Capsule whose nearest point is exactly 30 away: not a hit; one pixel nearer is.
    auto capsuleEdge = AddProbe(3, 0.0f, 0.0f);
    Capsule(*capsuleEdge, 90, 470, 110, 470, 10);
    auto capsuleIn = AddProbe(4, 0.0f, 0.0f);
    Capsule(*capsuleIn, 90, 471, 110, 471, 10);
    // Exactly radius + 13312 away: skipped without a highlight call, though on the cursor.
    auto far = AddProbe(5, 13312.0f + 10.0f, 0.0f);
    Circle(*far, 100, 500, 10);
    auto near = AddProbe(6, 0.0f, 13312.0f + 9.0f);
    Circle(*near, 100, 500, 10);
    auto farCapsule = AddProbe(7, 0.0f, -(13312.0f + 5.0f));
    Capsule(*farCapsule, 100, 500, 100, 500, 5);
    // No screen figure: never a hit.
    AddProbe(8, 0.0f, 0.0f);

    std::vector<std::shared_ptr<SceneEntity>> out;
    ThreadPool pool(3, "ImmediateTP");
    const EntityPickCounters counters = PickEntityList(out, list, &pool, view, 77, 100, 100, 20, 600);
    EXPECT_EQ(Ids(out), (std::vector<int32_t>{1, 4, 6}));
    EXPECT_EQ(counters.coarseHits, 3);
    EXPECT_EQ(counters.returned, 3);
    EXPECT_EQ(far->lastTick, -1);
    EXPECT_EQ(farCapsule->lastTick, -1);
    EXPECT_EQ(near->lastTick, 77);
    EXPECT_TRUE(near->lastRestart);
    EXPECT_EQ(near->lastDistance, (13312.0f + 9.0f) * (13312.0f + 9.0f));
    EXPECT_EQ(apart->lastTick, 77);  // within reach, missed on screen
    EXPECT_EQ(probes[7]->lastTick, -1);

    // Nothing to pick: nothing returned.
    std::vector<std::shared_ptr<SceneEntity>> none;
    const EntityPickCounters empty = PickEntityList(none, {}, &pool, view, 1, 0, 0, 0, 600);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(empty.coarseHits, 0);
    EXPECT_EQ(empty.returned, 0);
}

TEST_F(EntityPicking, ARangeKeeps128DirectHitsAnd128PreciseCandidates)
{
    // One range (no pool): 200 direct hits and 200 precise ones, all on the cursor. Each of the
    // range's two filter lists keeps its first 128; the counters count all 400.
    for (int32_t i = 0; i < 400; ++i) {
        auto p = AddProbe(i, 0.0f, 0.0f);
        Circle(*p, 100, 500, 10);
        if (i >= 200) {
            p->precise = true;
            p->box[0] = p->box[1] = -1e6f;
            p->box[2] = p->box[3] = 1e6f;
        }
    }
    std::vector<std::shared_ptr<SceneEntity>> out;
    const EntityPickCounters counters = PickEntityList(out, list, nullptr, view, 1, 100, 100, 0, 600);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 128; ++i) expected.push_back(i);
    for (int32_t i = 200; i < 328; ++i) expected.push_back(i);
    EXPECT_EQ(Ids(out), expected);
    EXPECT_EQ(counters.coarseHits, 400);
    EXPECT_EQ(counters.returned, 200 + 128) << "the direct hits past the room still count";
}

TEST_F(EntityPicking, PreciseRaysAndSegments)
{
    // Screen (x, 600 - y) of the cursor through a perspective view down -z from the origin.
    BuildLookAtMatrix(view.view, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1000.0f}, {0.0f, 1.0f, 0.0f}, 0.0f);
    BuildPerspectiveMatrix(view.projection, 1.0f, 800.0f / 600.0f, 10.0f, 5000.0f);
    const float viewport[4] = {0.0f, 0.0f, 800.0f, 600.0f};
    for (int k = 0; k < 4; ++k) view.viewport[k] = viewport[k];
    auto hitAll = AddProbe(1, 0.0f, 0.0f);
    Circle(*hitAll, 400, 500, 50);
    hitAll->precise = true;
    hitAll->box[0] = -1000.0f;
    hitAll->box[1] = -1000.0f;
    hitAll->box[2] = 2000.0f;
    hitAll->box[3] = 2000.0f;
    auto missAll = AddProbe(2, 0.0f, 0.0f);
    Circle(*missAll, 400, 500, 50);
    missAll->precise = true;
    auto direct = AddProbe(3, 0.0f, 0.0f);
    Circle(*direct, 400, 500, 50);

    const Matrix4x4 viewProjection = view.view * view.projection;
    const auto screenOf = [&](const Vector3& p, float& sx, float& sy, float& depth) {
        const Vector4 c = TransformPoint(p, viewProjection);
        sx = (c.x / c.w * 0.5f + 0.5f) * 800.0f;
        sy = (c.y / c.w * 0.5f + 0.5f) * 600.0f;
        depth = c.z / c.w;
    };
    struct Case {
        int32_t radius;
        int32_t rays;  // calls of the entity that never hits
    };
    for (const Case c : {Case{0, 1}, Case{12, 6}}) {
        for (const auto& p : probes) p->calls = 0;
        // On the calling thread, so that the last ray is the last of the work list.
        std::vector<std::shared_ptr<SceneEntity>> out;
        const EntityPickCounters counters = PickEntityList(out, list, nullptr, view, 5, 400, 100, c.radius, 600);
        // The direct hit first, then the precise one once, although every one of its rays hits.
        EXPECT_EQ(Ids(out), (std::vector<int32_t>{3, 1})) << c.radius;
        EXPECT_EQ(counters.coarseHits, 3);
        EXPECT_EQ(counters.returned, 2);
        EXPECT_EQ(missAll->calls.load(), c.rays) << c.radius;
        EXPECT_EQ(hitAll->calls.load(), 1);  // its later rays are skipped
        // The last ray of the missed entity: its screen points, and world points that project
        // back onto them on the near and far planes.
        const EntityPickRay& ray = missAll->lastRay;
        EXPECT_EQ(ray.segment, c.radius != 0);
        if (c.radius == 0) {
            EXPECT_EQ(ray.screen[0], 400.0f);
            EXPECT_EQ(ray.screen[1], 500.0f);  // 600 - 100
        } else {
            // The last of the six: (x - r, y) to (x, y - r).
            EXPECT_EQ(ray.screen[0], 388.0f);
            EXPECT_EQ(ray.screen[1], 500.0f);
            EXPECT_EQ(ray.screen[2], 400.0f);
            EXPECT_EQ(ray.screen[3], 488.0f);
        }
        for (int k = 0; k < 4; ++k) EXPECT_EQ(ray.viewport[k], viewport[k]);
        float sx, sy, depth;
        screenOf(ray.nearA, sx, sy, depth);
        EXPECT_NEAR(sx, ray.screen[0], 1e-2);
        EXPECT_NEAR(sy, ray.screen[1], 1e-2);
        EXPECT_NEAR(depth, -1.0f, 1e-3);
        screenOf(ray.farA, sx, sy, depth);
        EXPECT_NEAR(sx, ray.screen[0], 5e-2);
        EXPECT_NEAR(sy, ray.screen[1], 5e-2);
        EXPECT_NEAR(depth, 1.0f, 1e-3);
        if (ray.segment) {
            screenOf(ray.farB, sx, sy, depth);
            EXPECT_NEAR(sx, ray.screen[2], 5e-2);
            EXPECT_NEAR(sy, ray.screen[3], 5e-2);
        }
    }
}

TEST_F(EntityPicking, ThePreciseStageHandsTheModelTestItsCursorInViewportPixels)
{
    // World (x, y) of the model shows at viewport pixel (x + 410, y + 320) of an 800 x 600
    // viewport at (40, 30) in a view 660 high: cursor (x + 450, 660 - (y + 350)).
    view.projection = Matrix4x4::FromRows({1.0f / 400, 0, 0, 0}, {0, 1.0f / 300, 0, 0}, {0, 0, 0.001f, 0}, {0, 0, 0, 1});
    const float viewport[4] = {40.0f, 30.0f, 800.0f, 600.0f};
    for (int k = 0; k < 4; ++k) view.viewport[k] = viewport[k];
    auto probe = std::make_shared<ModelProbe>();
    probe->screenCircle = {400, 300, 5000, true};
    list.push_back(probe);
    // An L of two bars: x 0-300 by y 0-100 and x 0-100 by y 100-300; the notch beside the
    // upright holds no face.
    PartHandle<ModelPart> part;
    EmplaceInPool(ModelPartPool(), part, &probe->model, 2u);
    ModelPartGeometry& g = *part->geometry;
    g.inverseScale = 1.0f;
    for (const auto& [x, y] : std::vector<std::pair<int16_t, int16_t>>{
             {0, 0}, {300, 0}, {300, 100}, {0, 100}, {100, 100}, {100, 300}, {0, 300}}) {
        QuantisedPosition q;
        q.x = x;
        q.y = y;
        g.quantised.push_back(q);
    }
    g.lodIndices[0] = {0, 1, 2, 0, 2, 3, 3, 4, 5, 3, 5, 6};
    probe->model.parts.push_back(std::move(part));
    probe->model.SetWorldTransform(Matrix4x4::Translation({10.0f, 20.0f, 0.0f}));
    struct Case {
        const char* name;
        float x, y;  // world units
        int32_t radius;
        bool hit;
    };
    const Case cases[] = {
        {"on the lower bar", 200, 50, 0, true},
        {"on the upright", 50, 250, 0, true},
        {"in the notch", 200, 200, 0, false},
        {"in the notch, its cross and diamond too", 200, 200, 12, false},
        {"the cross reaching the upright", 105, 200, 12, true},
        {"beside the model", 350, 50, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<SceneEntity>> out;
        const int32_t cursorX = int32_t(c.x + 450.0f), cursorY = int32_t(660.0f - (c.y + 350.0f));
        const EntityPickCounters counters = PickEntityList(out, list, nullptr, view, 1, cursorX, cursorY, c.radius, 660);
        EXPECT_EQ(counters.coarseHits, 1) << c.name;
        EXPECT_EQ(out.size(), c.hit ? 1u : 0u) << c.name;
    }
}

TEST_F(EntityPicking, TheScenePicksFromItsListAndKeepsTheCounters)
{
    auto scene = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, 0, 0,
                                              0, 0, nullptr);
    std::vector<std::shared_ptr<SceneEntity>> out;
    scene->pickCoarseHits = 9;
    scene->pickReturned = 9;
    WorldScene::PickEntities(out, 1, *scene, 10, 10, 0, 0, 600);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(scene->pickCoarseHits, 0);
    EXPECT_EQ(scene->pickReturned, 0);

    scene->focusLevel = 0;
    auto a = AddProbe(1, 0.0f, 0.0f);
    Circle(*a, 10, 590, 3);
    auto b = AddProbe(2, 0.0f, 0.0f);
    Circle(*b, 50, 590, 3);
    scene->AddPickable(a);
    scene->AddPickable(b);
    WorldScene::PickEntities(out, 2, *scene, 10, 10, 5, 0, 600);
    EXPECT_EQ(Ids(out), (std::vector<int32_t>{1}));
    EXPECT_EQ(scene->pickCoarseHits, 1);
    EXPECT_EQ(scene->pickReturned, 1);
    EXPECT_EQ(b->lastTick, 2);
    scene->ClearPickables();
    scene.reset();
}

}  // namespace
}  // namespace mrv
