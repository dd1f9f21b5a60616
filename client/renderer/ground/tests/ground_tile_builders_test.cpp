// The tile shapes against ground_expected.py: triangles of every shape and rotation, absent and
// invisible layers, the per-thread builder sets, corner blending, grid normals and interior heights.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "client/renderer/ground/GroundTileBuilders.h"
#include "client/renderer/ground/GroundTileRenderable.h"

namespace mrv {
namespace {

#include "ground_expected.inc"

// Checks the tile builders on small synthetic squares, partly against tables generated by a script
// and partly against rules written out in the tests. Most tests fill a Square, give one tile a
// shape and its two layers, build it and look at the emitted vertices. Blending tests swap in a
// fake builder that answers corner queries, so the outcome depends on known priorities. Normals
// and interior heights call the static helpers directly on a grid with chosen heights. Distinct
// colours let a vertex be traced back to the layer it came from.
constexpr uint32_t kOwnColour = 0x10203040u;
constexpr uint32_t kColourA = 0xA01020FFu;
constexpr uint32_t kColourB = 0x0B3040FFu;

// The material id is the top byte of the colour, so layers of different colours also differ in
// material: kColourA gives 160 and kColourB gives 11.
GroundLayer MakeLayer(uint32_t colour, int32_t priority, uint8_t blend) {
    GroundLayer layer;
    layer.texture = static_cast<int32_t>(colour >> 24);
    layer.colour = colour;
    layer.baseColour = colour;
    layer.priority = priority;
    layer.blendFlag = blend;
    layer.present = 1;
    return layer;
}

// A square of n x n tiles (with its border) on flat ground, every tile of shape 0.
struct Square {
    explicit Square(int n = 4, int t = 512)
        : grid(std::make_shared<GroundTileGrid>()), context(0, nullptr, grid, n, t) {
        // The context shares this grid through the pointer, so sizing and filling it after the
        // context was constructed still reaches the builders. A square of 4 tiles gets 6 x 6
        // cells.
        grid->Resize(n + 2);
        for (auto& row : grid->cells) {
            for (GroundCell& cell : row) {
                // Blending is off and the priority is 0, so a plain square cannot tint the tile
                // under test unless a test asks for it.
                cell.Base() = MakeLayer(kOwnColour, 0, 0);
                cell.Base().builder = GroundTileBuilders::ForShape(0);
            }
        }
    }
    GroundCell& At(int gx, int gz) { return grid->cells[static_cast<size_t>(gx)][static_cast<size_t>(gz)]; }
    void SetShape(int gx, int gz, int shape, int rotation, const GroundLayer* a, const GroundLayer* b) {
        GroundCell& cell = At(gx, gz);
        cell.Base().builder = GroundTileBuilders::ForShape(shape);
        cell.Base().rotation = rotation;
        // A null layer becomes a default one, whose present flag is 0, and so also wipes what an
        // earlier call put there.
        cell.layers[GroundCell::kLayerA] = a != nullptr ? *a : GroundLayer{};
        cell.layers[GroundCell::kLayerB] = b != nullptr ? *b : GroundLayer{};
    }
    const std::vector<GroundBuildVertex>& Build(int gx, int gz) {
        GroundCell& cell = At(gx, gz);
        // Absent layers go in as null, hidden ones still go in by pointer. The pointers lead into
        // the cell itself, so values a builder stamps into them can be read back through At.
        GroundLayer* a = cell.layers[GroundCell::kLayerA].present ? &cell.layers[GroundCell::kLayerA] : nullptr;
        GroundLayer* b = cell.layers[GroundCell::kLayerB].present ? &cell.layers[GroundCell::kLayerB] : nullptr;
        return cell.Base().builder->Build(cell, a, b, gx, gz, context);
    }

    // Declared before the context, because members are initialised in this order and the context's
    // constructor takes the grid.
    std::shared_ptr<GroundTileGrid> grid;
    GroundTileRenderable context;
};

// Twice the signed area in the x-z plane: corners (0,0), (1,0), (0,1) give 1, and swapping the
// last two gives -1. A triangle without area gives 0 and fails the test for a positive value as
// well.
float Winding(const GroundBuildVertex* v) {
    const float ax = v[1].position[0] - v[0].position[0], az = v[1].position[2] - v[0].position[2];
    const float bx = v[2].position[0] - v[0].position[0], bz = v[2].position[2] - v[0].position[2];
    return ax * bz - az * bx;
}

TEST(GroundTileShapes, EveryShapeAndRotationMatchesTheScript) {
    const GroundLayer a = MakeLayer(kColourA, 0, 0);
    const GroundLayer b = MakeLayer(kColourB, 0, 0);
    for (const ShapeCase& c : kShapeCases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " rotation " << c.rotation);
        Square square;
        // An own colour with full alpha that differs from A and B, so triangles of the base layer
        // are drawn and can be told apart from the others.
        square.At(1, 1).Base().colour = square.At(1, 1).Base().baseColour = 0x556677FFu;
        square.SetShape(1, 1, c.shape, c.rotation, &a, &b);
        const std::vector<GroundBuildVertex>& out = square.Build(1, 1);
        ASSERT_EQ(out.size(), static_cast<size_t>(c.count) * 3);
        // Triangles in any order, each with the script's corners in the script's order.
        std::vector<bool> used(static_cast<size_t>(c.count), false);
        for (int t = 0; t < c.count; ++t) {
            const GroundBuildVertex* tri = &out[static_cast<size_t>(t) * 3];
            EXPECT_GT(Winding(tri), 0.0f) << "triangle " << t;
            int match = -1;
            for (int s = 0; s < c.count && match < 0; ++s) {
                // An expected triangle can be matched once. With equal counts and a match for
                // every emitted triangle, none can be missing or doubled.
                bool same = !used[static_cast<size_t>(s)];
                for (int k = 0; k < 3 && same; ++k) {
                    // Tile (1, 1) starts at 512, so this maps it to 0 to 1: position 768 gives
                    // 0.5. Dividing by a power of two loses nothing, which permits the exact
                    // comparison.
                    same = tri[k].position[0] / 512.0f - 1.0f == c.points[s][k][0] &&
                           tri[k].position[2] / 512.0f - 1.0f == c.points[s][k][1];
                }
                if (same) match = s;
            }
            // Stops the test here, since a match of -1 must not be used as an index below.
            ASSERT_GE(match, 0) << "triangle " << t << " is not the script's";
            used[static_cast<size_t>(match)] = true;
            const uint32_t expected =
                c.layers[match] == 'A' ? kColourA : c.layers[match] == 'B' ? kColourB : 0x556677FFu;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(tri[k].baseColour, expected) << "triangle " << t << " corner " << k;
        }
    }
}

TEST(GroundTileShapes, AbsentAndInvisibleLayersDropTheirTriangles) {
    const GroundLayer a = MakeLayer(kColourA, 0, 0);
    const GroundLayer b = MakeLayer(kColourB, 0, 0);
    GroundLayer hidden = b;
    // Clears the alpha byte and leaves present at 1, so this layer is handed to the builder but is
    // not visible, unlike a null one.
    hidden.colour &= 0xFFFFFF00u;
    struct Case {
        const char* what;
        int shape;
        const GroundLayer* a;
        const GroundLayer* b;
        size_t vertices;
        uint32_t colour;  // of every emitted vertex, 0 when none
    };
    const Case cases[] = {
        {"diagonal without B", 1, &a, nullptr, 3, kColourA},
        {"diagonal with B hidden", 1, &a, &hidden, 3, kColourA},
        {"fan selector 1 without B", 2, &a, nullptr, 3, kColourA},
        {"fan selector 2 without A", 2, nullptr, &b, 6, kColourB},
        {"fan without either", 11, nullptr, nullptr, 0, 0},
        {"half without A", 6, nullptr, &b, 6, kColourB},
        {"corner without B", 7, &a, nullptr, 3, kColourA},
    };
    // Shape 2 splits unevenly, with one triangle from A and two from B, so dropping either side
    // gives a different vertex count, 6 or 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Square square;
        square.SetShape(1, 1, c.shape, 0, c.a, c.b);
        const std::vector<GroundBuildVertex>& out = square.Build(1, 1);
        ASSERT_EQ(out.size(), c.vertices);
        for (const GroundBuildVertex& v : out) EXPECT_EQ(v.baseColour, c.colour);
    }

    // Shape 0 with its own layer invisible gives nothing.
    Square square;
    square.At(1, 1).Base().colour &= 0xFFFFFF00u;
    EXPECT_TRUE(square.Build(1, 1).empty());
}

TEST(GroundTileShapes, HalfAndCornerShapesStampTheTileValuesIntoTheirLayers) {
    for (int shape : {6, 7, 8}) {
        Square square;
        const GroundLayer a = MakeLayer(kColourA, 0, 0);
        const GroundLayer b = MakeLayer(kColourB, 0, 0);
        square.SetShape(1, 1, shape, 1, &a, &b);
        // Both values differ from the layers' defaults of 0, so the checks below pass only if
        // Build copied them from the base layer. The emitted vertices do not matter here.
        square.At(1, 1).Base().overlayValue = 77;
        square.At(1, 1).Base().fogProportion = 0.5f;
        square.Build(1, 1);
        for (int layer : {GroundCell::kLayerA, GroundCell::kLayerB}) {
            EXPECT_EQ(square.At(1, 1).layers[layer].overlayValue, 77u) << shape;
            EXPECT_EQ(square.At(1, 1).layers[layer].fogProportion, 0.5f) << shape;
        }
    }
}

TEST(GroundTileShapes, ForShapeKnowsTwelveShapes) {
    for (int shape = 0; shape < 12; ++shape) {
        const GroundTileBuilder* builder = GroundTileBuilders::ForShape(shape);
        ASSERT_NE(builder, nullptr);
        EXPECT_EQ(builder->Shape(), shape);
        // Asking again on the same thread has to give the same object, because cells keep the raw
        // pointer.
        EXPECT_EQ(GroundTileBuilders::ForShape(shape), builder);
    }
    for (int shape = 12; shape < 64; ++shape) EXPECT_EQ(GroundTileBuilders::ForShape(shape), nullptr) << shape;
    EXPECT_EQ(GroundTileBuilders::ForShape(-1), nullptr);
}

TEST(GroundTileShapes, EachThreadHasItsOwnSetDestroyedAtItsExit) {
    // Asked for before the count is taken, so this thread's own set is already part of the
    // baseline.
    const GroundTileBuilder* mine = GroundTileBuilders::ForShape(3);
    const int before = GroundTileBuilders::LiveCount();
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
    bool release = false;
    const GroundTileBuilder* got[2] = {nullptr, nullptr};
    auto body = [&](int i) {
        // Creates this thread's set before it reports its arrival, so both sets exist once the
        // main thread sees two arrivals.
        got[i] = GroundTileBuilders::ForShape(3);
        std::unique_lock lock(mutex);
        ++arrived;
        cv.notify_all();
        // Holds the thread alive, and with it its set, until the count has been read. The time
        // limit keeps a failed run from waiting forever.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    };
    std::thread first(body, 0), second(body, 1);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == 2; }));
        // Two more threads with twelve builders each make 24.
        EXPECT_EQ(GroundTileBuilders::LiveCount(), before + 24);
        release = true;
        cv.notify_all();
    }
    first.join();
    second.join();
    EXPECT_NE(got[0], nullptr);
    // Both sets were alive at the same moment, so equal addresses would mean a shared builder. The
    // threads have ended by now, so the pointers are compared and not followed.
    EXPECT_NE(got[0], got[1]);
    EXPECT_NE(got[0], mine);
    EXPECT_NE(got[1], mine);
    // Thread-local objects are destroyed before join returns, so the count has to be back at the
    // baseline.
    EXPECT_EQ(GroundTileBuilders::LiveCount(), before);
}

TEST(GroundTileBlending, TheCentreOfShapeElevenTakesTheHigherLayer) {
    Square square;
    const GroundLayer a = MakeLayer(kColourA, 3, 1);
    const GroundLayer b = MakeLayer(kColourB, 0, 1);
    square.SetShape(1, 1, 11, 0, &a, &b);
    const std::vector<GroundBuildVertex>& out = square.Build(1, 1);
    // Four triangles of three vertices. The loop looks at the last three, whose first corner is
    // the tile's centre: 1.5 tiles of 512 is 768.
    ASSERT_EQ(out.size(), 12u);
    for (int t = 1; t < 4; ++t) {
        const GroundBuildVertex& centre = out[static_cast<size_t>(t) * 3];
        EXPECT_EQ(centre.position[0], 768.0f);
        EXPECT_EQ(centre.position[2], 768.0f);
        EXPECT_EQ(centre.baseColour, kColourA) << "triangle " << t;
    }
}

// Answers every corner query with its own layer and counts the queries.
class AnsweringBuilder final : public GroundTileBuilder {
public:
    explicit AnsweringBuilder(GroundLayer answer) : GroundTileBuilder(0), m_answer(answer) {}
    const std::vector<GroundBuildVertex>& Build(const GroundTile&, GroundLayer*, GroundLayer*, int, int,
                                                const GroundTileRenderable&) override {
        m_out.clear();
        return m_out;
    }
    // Returns a pointer to its own member, so the builder has to outlive the call that asked.
    const GroundLayer* LayerAtCorner(const GroundTile&, const GroundLayer*, const GroundLayer*, int,
                                     const GroundTileRenderable&) const override {
        ++queries;
        return &m_answer;
    }
    // Mutable because the corner query is a const method and still has to count.
    mutable std::atomic<int> queries{0};

private:
    GroundLayer m_answer;
};

TEST(GroundTileBlending, ANonBlendingLayerNeverAsksItsNeighbours) {
    for (uint8_t blend : {0, 1}) {
        Square square;
        AnsweringBuilder neighbour(MakeLayer(kColourB, 9, 1));
        for (int gx = 0; gx < 6; ++gx) {
            // Replaces the builder of all 36 cells, border included. SetShape comes afterwards and
            // puts a real shape back on tile (1, 1); in the other order it would be overwritten.
            for (int gz = 0; gz < 6; ++gz) square.At(gx, gz).Base().builder = &neighbour;
        }
        const GroundLayer a = MakeLayer(kColourA, 0, blend);
        const GroundLayer b = MakeLayer(kColourB, 0, blend);
        square.SetShape(1, 1, 1, 0, &a, &b);
        const std::vector<GroundBuildVertex>& out = square.Build(1, 1);
        ASSERT_EQ(out.size(), 6u);
        if (blend == 0) {
            // The neighbours' priority 9 would win if they were asked, so both the count of 0 and
            // the unchanged colour show that blending was skipped.
            EXPECT_EQ(neighbour.queries.load(), 0);
            EXPECT_EQ(out[0].baseColour, kColourA);
        } else {
            EXPECT_GT(neighbour.queries.load(), 0);
            EXPECT_EQ(out[0].baseColour, kColourB);  // the neighbours' priority 9 wins
        }
    }
}

TEST(GroundTileBlending, AnEqualPriorityWinsOnlyInTheFirstQueryMade) {
    // Grid point (2, 2) is shared by tiles (2, 2), (1, 1), (2, 1) and (1, 2), asked in that order.
    struct Case {
        const char* what;
        int32_t priorities[4];  // per asked tile, -100 when the tile is missing
        uint32_t expected;      // colour of the winning answer, 0 for the vertex's own layer
    };
    // The vertex's own layer has priority 5. An equal 5 in the first query replaces it, but after
    // a first answer of 4 the later 5s do not, and the own layer stays. A missing tile is no
    // query, so the next tile's answer counts as the first.
    const Case cases[] = {
        {"first query equal", {5, 5, 5, 5}, 0x01},
        {"first tile missing", {-100, 5, 5, 5}, 0x02},
        {"first lower, then equal", {4, 5, 5, 5}, 0},
        {"later higher", {4, 5, 6, 5}, 0x03},
        {"last higher", {-100, 4, 4, 7}, 0x04},
    };
    const int tiles[4][2] = {{2, 2}, {1, 1}, {2, 1}, {1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Square square;
        std::unique_ptr<AnsweringBuilder> answers[4];
        for (int i = 0; i < 4; ++i) {
            GroundCell& cell = square.At(tiles[i][0], tiles[i][1]);
            if (c.priorities[i] == -100) {
                // A cell that is not present is not asked, so it needs no answering builder.
                cell.Base().present = 0;
                continue;
            }
            // The top byte numbers the asked tile from 1, so tile index 2 answers 0x030000FF and
            // the winner can be read from the vertex colour.
            const uint32_t colour = (static_cast<uint32_t>(i + 1) << 24) | 0xFFu;
            answers[i] = std::make_unique<AnsweringBuilder>(MakeLayer(colour, c.priorities[i], 1));
            cell.Base().builder = answers[i].get();
        }
        const GroundLayer own = MakeLayer(0x00EE00FFu, 5, 1);
        GroundBuildVertex v;
        GroundTileBuilders::EmitCornerVertex(square.context, v, 2, 2, &own);
        const uint32_t expected = c.expected == 0 ? own.baseColour : (c.expected << 24) | 0xFFu;
        EXPECT_EQ(v.baseColour, expected);
        EXPECT_EQ(v.position[0], 1024.0f);
        EXPECT_EQ(v.position[2], 1024.0f);
    }
}

int32_t UlpDistance(float a, float b) {
    auto key = [](float f) {
        const int32_t bits = std::bit_cast<int32_t>(f);
        // Negative floats sort backwards as integers, so they are mirrored to run on below zero.
        // Both zeros map to 0, and the smallest positive and negative values are 2 steps apart.
        return bits < 0 ? INT32_MIN - bits : bits;
    };
    return std::abs(key(a) - key(b));
}

TEST(GroundTileNormals, FlatGroundPointsUp) {
    Square square;
    for (int gx = 0; gx < 6; ++gx) {
        for (int gz = 0; gz < 6; ++gz) {
            const GroundNormal n = GroundTileBuilders::GridNormal(square.context, gx, gz);
            // Exact comparison is meant: with equal heights no slope and no rounding should
            // remain, at the border points too.
            EXPECT_EQ(n.x, 0.0f);
            EXPECT_EQ(n.y, 1.0f);
            EXPECT_EQ(n.z, 0.0f);
        }
    }
}

TEST(GroundTileNormals, SlopedGroundMatchesTheScriptWithinTwoUlp) {
    Square square(kNormalN, kNormalT);
    for (int gx = 0; gx < kNormalN + 2; ++gx) {
        // Fills the border as well, since normals are also checked on the outermost grid points.
        for (int gz = 0; gz < kNormalN + 2; ++gz) square.At(gx, gz).Base().height = kNormalHeights[gx][gz];
    }
    for (int gx = 0; gx < kNormalN + 2; ++gx) {
        for (int gz = 0; gz < kNormalN + 2; ++gz) {
            const GroundNormal n = GroundTileBuilders::GridNormal(square.context, gx, gz);
            const float got[3] = {n.x, n.y, n.z};
            for (int k = 0; k < 3; ++k) {
                EXPECT_LE(UlpDistance(got[k], kNormalExpected[gx][gz][k]), 2)
                    << gx << "," << gz << "[" << k << "] " << got[k] << " vs " << kNormalExpected[gx][gz][k];
            }
        }
        // The square's first grid line has no x slope.
        EXPECT_EQ(GroundTileBuilders::GridNormal(square.context, 1, gx).x, 0.0f);
    }
}

TEST(GroundTileInterior, HeightsAndFogFollowTheSecondHeightRule) {
    // Goes round the corners of tile (1, 1), so the case's four entries land on grid points (1,1),
    // (2,1), (2,2) and (1,2).
    const int offsets[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (size_t i = 0; i < std::size(kInteriorCases); ++i) {
        const InteriorCase& c = kInteriorCases[i];
        SCOPED_TRACE(testing::Message() << "case " << i);
        Square square(kNormalN, kNormalT);
        for (int k = 0; k < 4; ++k) {
            GroundLayer& base = square.At(1 + offsets[k][0], 1 + offsets[k][1]).Base();
            base.present = static_cast<uint8_t>(c.tiles[k].present);
            base.height = c.tiles[k].first;
            base.waterHeight = c.tiles[k].second;
            base.fogProportion = c.tiles[k].fog;
        }
        const GroundLayer layer = MakeLayer(kColourA, 0, 1);
        GroundBuildVertex v;
        // The heights and fog of the first corner are passed as arguments; those of the other
        // three can come only from the grid filled above.
        GroundTileBuilders::EmitInteriorVertex(square.context, v, c.tiles[0].first, c.tiles[0].second, 1, 1,
                                               c.tiles[0].fog, c.d, c.e, layer);
        EXPECT_EQ(v.position[0], c.x);
        EXPECT_EQ(v.position[1], c.y);
        EXPECT_EQ(v.position[2], c.z);
        EXPECT_EQ(v.fogProportion, c.fog);
        // The layer allows blending, yet an interior vertex is expected to keep its own layer's
        // colour.
        EXPECT_EQ(v.baseColour, kColourA);
    }
}

}  // namespace
}  // namespace mrv
