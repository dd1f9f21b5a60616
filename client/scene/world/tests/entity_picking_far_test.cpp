// Entity picking far from the origin: screen figures and cursors a million units apart, an
// entity a million units from the view and a view a million units out, each against
// entity_picking_reference.py's answer (python's unbounded integers). Squaring such distances in
// 32 bits wraps; the table holds cases where that would turn a miss into a hit.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/scene/world/EntityPicking.h"
#include "core/tests/TestTools.h"
#include "core/thread/ThreadPool.h"

namespace mrv {
namespace {

// Stands at (x, 0, z) and records the tick of its candidate call; lastTick stays -1 when the
// picker never makes that call, which is how the test tells out of reach from missed on screen.
class FarProbe final : public SceneEntity {
public:
    FarProbe(float x, float z) : SceneEntity(new SceneNode(0), nullptr, kEntityLoc, 0)
    {
        node->SetPosition({x, 0.0f, z});
    }
    void OnPickCandidate(int32_t tick, bool, float) override { lastTick = tick; }
    int32_t lastTick = -1;
};

// One row of the script's table. shape holds x, y, r for a circle and x0, y0, x1, y1, r otherwise.
// reach and hit are the true answers of the distance and screen tests; hit32 is the screen answer
// with 32-bit squares.
struct FarCase {
    std::string name;
    float viewX = 0.0f, viewZ = 0.0f, x = 0.0f, z = 0.0f;
    std::string kind;
    int32_t shape[5] = {0, 0, 0, 0, 0};
    int32_t cursorX = 0, cursorY = 0, radius = 0;
    int32_t reach = 0, hit = 0, hit32 = 0;
};

// Reads the rows word by word in the order the script prints them, so both sides must agree on the
// field order. Reading ends at the first word that isn't "far".
std::vector<FarCase> ReadCases()
{
    int status = -1;
    std::istringstream in(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/entity_picking_reference.py far", &status));
    EXPECT_EQ(status, 0);
    std::vector<FarCase> cases;
    for (std::string word; in >> word;) {
        if (word != "far") break;
        FarCase c;
        int32_t vx, vz, x, z;
        in >> c.name >> vx >> vz >> x >> z >> c.kind;
        c.viewX = float(vx), c.viewZ = float(vz), c.x = float(x), c.z = float(z);
        // A circle row has two numbers fewer; reading five there would swallow the cursor's x and
        // y.
        const int count = c.kind == "circle" ? 3 : 5;
        for (int i = 0; i < count; ++i) in >> c.shape[i];
        in >> c.cursorX >> c.cursorY >> c.radius >> c.reach >> c.hit >> c.hit32;
        cases.push_back(c);
    }
    return cases;
}

class EntityPickingFar : public ::testing::Test {
protected:
    // Probes create scene nodes, so the registry exists before the test body; the probes are
    // locals of its loop and are gone before TearDown destroys it.
    void SetUp() override { SceneNodeRegistry::Create(); }
    void TearDown() override { SceneNodeRegistry::Destroy(); }
};

TEST_F(EntityPickingFar, DistantFiguresCursorsAndViewsAnswerAsTheScript)
{
    const std::vector<FarCase> cases = ReadCases();
    // Without this floor an empty table would pass the loop with nothing checked.
    ASSERT_GE(cases.size(), 10u);
    int32_t wrapping = 0;
    ThreadPool pool(2, "ImmediateTP");
    for (const FarCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hit != c.hit32) ++wrapping;
        auto probe = std::make_shared<FarProbe>(c.x, c.z);
        if (c.kind == "circle") {
            probe->screenCircle = {c.shape[0], c.shape[1], c.shape[2], true};
        } else {
            probe->screenRect = {c.shape[0], c.shape[1], c.shape[2], c.shape[3], c.shape[4], true};
        }
        std::vector<std::shared_ptr<SceneEntity>> list{probe};
        EntityPickView view;
        view.position = {c.viewX, 0.0f, c.viewZ};
        // The same probe is picked on the calling thread, then on the pool, so its tick is cleared
        // before each pass.
        for (ThreadPool* p : {static_cast<ThreadPool*>(nullptr), &pool}) {
            probe->lastTick = -1;
            std::vector<std::shared_ptr<SceneEntity>> out;
            const EntityPickCounters counters =
                PickEntityList(out, list, p, view, 5, c.cursorX, c.cursorY, c.radius, 600);
            // Both stages must agree: a figure under the cursor is still not picked when its
            // entity is out of reach.
            const bool picked = c.reach != 0 && c.hit != 0;
            EXPECT_EQ(out.size(), picked ? 1u : 0u);
            EXPECT_EQ(counters.coarseHits, picked ? 1 : 0);
            EXPECT_EQ(probe->lastTick, c.reach != 0 ? 5 : -1) << "the candidate call follows the reach";
        }
    }
    EXPECT_GE(wrapping, 3) << "the table keeps cases a 32-bit square would get wrong";
}

}  // namespace
}  // namespace mrv
