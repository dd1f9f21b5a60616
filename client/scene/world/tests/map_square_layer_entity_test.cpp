// The square's water entities: the nearest level surface over random surfaces against
// water_surface_reference.py, the surfaces' flow phase over ticks, and the entities' fixed
// answers (kinds, node bounds, single object, visibility).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/world/MapSquareLayer.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Replays text scenes printed by a reference script and compares the entity's answers with the
// script's, then checks fixed cases built by hand. Number turns one word into a float, and Surface
// packs an orientation and a height into a piece by way of its mesh's placement. The replay
// depends on order: surfaces pile up in one entity from query to query, and six planes must have
// been read before the first query.
float Number(std::istream& in) {
    std::string word;
    in >> word;
    // strtof also takes words such as "inf", which stream extraction into a float need not accept.
    // At the end of the output the word is empty and the result is 0.
    return std::strtof(word.c_str(), nullptr);
}

std::shared_ptr<MapSquareLayerPiece> Surface(SceneNode* node, const Quaternion& orientation, float height) {
    WaterPlacement placement;
    placement.orientation = orientation;
    placement.position = {0.0f, height, 0.0f};
    return std::make_shared<MapSquareLayerPiece>(node, nullptr, std::make_shared<MeshRenderable>(placement));
}

TEST(MapSquareLayerTest, NearestLevelSurfaceEqualsTheScript) {
    int status = -1;
    std::istringstream out(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/water_surface_reference.py 200 170", &status));
    ASSERT_EQ(status, 0);
    std::deque<SceneNode> nodes;  // not through the registry's pool; outlive the surfaces
    MapSquareLayer entity(nullptr, nullptr, 3, 4, nullptr);
    std::vector<Vector4> planes;
    int queries = 0, inside = 0;
    for (std::string kind; out >> kind;) {
        if (kind == "surface") {
            Vector3 lo, hi;
            for (int a = 0; a < 3; ++a) lo[a] = Number(out);
            for (int a = 0; a < 3; ++a) hi[a] = Number(out);
            Quaternion q;
            // The comma operator fixes the reading order x, y, z, w; as arguments of an ordinary
            // call the reads could run in any order.
            q.x = Number(out), q.y = Number(out), q.z = Number(out), q.w = Number(out);
            const float height = Number(out);
            // Pieces keep a raw pointer to their node. A deque's emplace_back leaves earlier
            // elements where they are, while a growing vector would move them and leave those
            // pointers dangling.
            SceneNode& node = nodes.emplace_back();
            node.SetLocalBounds(AABB{lo, hi});
            entity.pieces.push_back(Surface(&node, q, height));
        } else if (kind == "plane") {
            Vector4 p;
            p.x = Number(out), p.y = Number(out), p.z = Number(out), p.w = Number(out);
            planes.push_back(p);
        } else {
            ASSERT_EQ(kind, "query");
            // The planes go in as a bare pointer without a count, so all six must be there.
            ASSERT_EQ(planes.size(), 6u);
            Vector3 camera;
            for (int a = 0; a < 3; ++a) camera[a] = Number(out);
            const bool cull = Number(out) != 0.0f;
            const float height = Number(out), distance = Number(out);
            const auto [gotHeight, gotDistance] = entity.FindNearestLevelSurface(planes.data(), camera, cull);
            EXPECT_EQ(gotHeight, height) << queries;
            // The tolerance scales with the distance, so an expected distance of 0 must be met
            // exactly.
            EXPECT_NEAR(gotDistance, distance, 1e-5 * distance) << queries;
            inside += distance == 0.0f;
            ++queries;
        }
    }
    // A fixed count keeps empty or shortened script output from passing with nothing compared.
    EXPECT_EQ(queries, 82);
    EXPECT_GE(inside, 1);

    // Without surfaces, and with only a steep one: (+inf, FLT_MAX).
    MapSquareLayer empty(nullptr, nullptr, 0, 0, nullptr);
    const Vector3 origin{0.0f, 0.0f, 0.0f};
    auto [h, d] = empty.FindNearestLevelSurface(planes.data(), origin, false);
    EXPECT_TRUE(std::isinf(h) && h > 0);
    EXPECT_EQ(d, FLT_MAX);
    SceneNode& steepNode = nodes.emplace_back();
    steepNode.SetLocalBounds(AABB{{-10.0f, -10.0f, -10.0f}, {10.0f, 10.0f, 10.0f}});
    const float s = std::sin(0.25f), c = std::cos(0.25f);  // half a radian about x: up y = cos(0.5)
    // The origin lies inside this node's box and culling is off, so the tilt alone keeps the
    // height of 7 from being the answer.
    empty.pieces.push_back(Surface(&steepNode, Quaternion{s, 0.0f, 0.0f, c}, 7.0f));
    std::tie(h, d) = empty.FindNearestLevelSurface(planes.data(), origin, false);
    EXPECT_TRUE(std::isinf(h));
    EXPECT_EQ(d, FLT_MAX);
}

TEST(MapSquareLayerTest, KindsBoundsAndVisibility) {
    SceneNode node;
    MapSquareLayer water(&node, nullptr, 21, 21, std::make_shared<WaterBodyList>(2));
    EXPECT_EQ(water.kind, kEntitySquareWater);
    EXPECT_FALSE(water.IsSingleObject());
    // Two records are given, yet constructing the entity builds nothing.
    EXPECT_EQ(water.built, 0);
    EXPECT_EQ(water.ready, 0);
    EXPECT_EQ(node.GetLocalBounds().max.x, 32768.0f);
    EXPECT_EQ(node.GetLocalBounds().min.y, 0.0f);
    // Both bits of the mask must be set; other flags are ignored.
    EXPECT_EQ(node.Flags() & 0x09, 0x09);

    MapSquareLayerPiece surface(nullptr, nullptr, nullptr);
    EXPECT_EQ(surface.kind, kEntityWaterSurface);
    EXPECT_TRUE(surface.IsSingleObject());
    EXPECT_FALSE(surface.IsVisible());
    Matrix4x4 moved = Matrix4x4::Translation({5.0f, 6.0f, 7.0f});
    surface.Update(0, 3, moved);
    EXPECT_EQ(surface.transform, moved);
}

// Flow period L = 10 with a second flow layer: the tick's wave t = (tick x 50) mod 20.
TEST(MapSquareLayerTest, TheSurfacePhaseIsATriangleWaveOverTicks) {
    auto surface = Surface(nullptr, Quaternion{}, 0.0f);
    static const MaterialRecord flow{};
    surface->mesh->drawState.flowPeriod = 10;
    const Matrix4x4 identity = Matrix4x4::Identity();
    // Tick 1 gives 50 mod 20 = 10, the top of the wave, so a phase of 0 here shows that the
    // missing second layer holds it down.
    surface->Update(0, 1, identity);
    EXPECT_EQ(surface->mesh->drawState.params.flowPhase, 0.0f) << "no second flow layer";
    surface->mesh->drawState.flowMaterial2 = &flow;
    struct Case {
        float t, phase;
    };
    // Times 0 to 0.4 make 50t = 0, 5, 10, 15, 20.
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.1f, 0.5f}, Case{0.2f, 1.0f}, Case{0.3f, 0.5f}, Case{0.4f, 0.0f}}) {
        // Past the period the wave falls again: at 0.3, t = 15 and the phase is (20 - 15) / 10 =
        // 0.5.
        SetWaterMeshPhase(*surface->mesh, c.t);
        EXPECT_NEAR(surface->mesh->drawState.params.flowPhase, c.phase, 1e-5) << c.t;
        // The time is stored as passed in, without the factor 50 or the wrap.
        EXPECT_EQ(surface->mesh->drawState.params.time, c.t);
    }
    surface->Update(0, 7, identity);  // 350 mod 20 = 10: the top
    EXPECT_NEAR(surface->mesh->drawState.params.flowPhase, 1.0f, 1e-6);
    EXPECT_EQ(surface->mesh->drawState.params.time, 7.0f);
}

}  // namespace
}  // namespace mrv
