// The pick query over a model's mesh parts against pick_expected.py, which works the same
// fixture out from the pick description: projection with the bone poses, the screen box, the
// point and segment triangle tests, tile positions and coarse mode; the picker's matrix array
// and segment test against hand-worked tables.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPicker.h"
#include "client/renderer/models/ModelPart.h"
#include "client/renderer/models/tests/ModelTestSupport.h"

namespace mrv {
namespace {

// Coordinates are stored before the part's inverseScale is applied: part A's x of 200 with a scale
// of 0.5 stands for 100. Each vertex follows a single bone.
struct Vertex {
    int16_t x, y, z;
    uint8_t bone;
};
struct Group {
    // Both ranges are half-open. Part A's second group takes indices 3 to 8, the triangles 1 3 2
    // and 1 4 3, and vertices 1 to 4, so it shares vertices 1 and 2 with the first group.
    int32_t tile;
    uint32_t indexStart, indexEnd, vertexStart, vertexEnd;
};

// A mesh part of the fixture (the same numbers as the script's PARTS).
void AddFixturePart(Model& model, bool notRendered, float inverseScale, const std::vector<Vertex>& vertices,
                    const std::vector<uint16_t>& indices, const std::vector<Group>& groups,
                    const std::vector<std::vector<float>>& bones)
{
    PartHandle<ModelPart> handle;
    // The pool has to fill the handle first, because the geometry, face groups and pose below are
    // all reached through it.
    EmplaceInPool(ModelPartPool(), handle, &model, 2u);
    ModelPartGeometry& g = *handle->geometry;
    g.notRendered = notRendered ? 1 : 0;
    g.inverseScale = inverseScale;
    for (const Vertex& v : vertices) {
        QuantisedPosition q;
        q.x = v.x;
        q.y = v.y;
        q.z = v.z;
        q.boneId = v.bone;
        g.quantised.push_back(q);
    }
    // Only level 0 is filled, here and in each group's lodRange, so the expected answers concern
    // that level alone.
    g.lodIndices[0] = indices;
    for (const Group& in : groups) {
        FaceGroup group;
        group.tilePosition = in.tile;
        group.lodRange[0] = {in.indexStart, in.indexEnd};
        group.vertexRange = {in.vertexStart, in.vertexEnd};
        handle->faceGroups.push_back(group);
    }
    // Parts A and B pass no bones and keep the pose they were built with. For part C, Reserve must
    // come before the indexed writes, and each bone needs at least kBoneTransformFloats values.
    if (!bones.empty()) {
        handle->pose.Reserve(bones.size(), 0, 0);
        for (size_t k = 0; k < bones.size(); ++k) {
            for (size_t i = 0; i < kBoneTransformFloats; ++i) {
                handle->pose.m_transforms[k * kBoneTransformFloats + i] = bones[k][i];
            }
        }
    }
    model.parts.push_back(std::move(handle));
}

// A point query uses x0 and y0 only, and its x1 and y1 are left at 0. The name is also the key of
// the expected answer in the script's output.
struct Query {
    const char* name;
    const char* parts;
    bool point;
    float x0, y0, x1, y1;
    bool coarse;
    int32_t tile;
};

// Part A, B or C of the script.
void AddNamedPart(Model& model, char name)
{
    const std::vector<std::vector<float>> none;
    if (name == 'A') {
        // Vertices 0 to 3 make a square that lands on screen from (552, 444) to (952, 744), split
        // along the diagonal from vertex 1 to vertex 2. The fifth has z -400 * 0.5 = -200, which
        // puts it behind the camera.
        AddFixturePart(model, false, 0.5f,
                       {{0, 0, 0, 0}, {200, 0, 0, 0}, {0, 200, 0, 0}, {200, 200, 0, 0}, {400, 0, -400, 0}},
                       {0, 1, 2, 1, 3, 2, 1, 4, 3}, {{3, 0, 3, 0, 3}, {5, 3, 9, 1, 5}}, none);
    } else if (name == 'B') {
        // This triangle covers the point (560, 450) used by point_not_rendered_part, so geometry
        // alone would give a hit there and the notRendered flag is what the case exercises.
        AddFixturePart(model, true, 1.0f, {{-1000, -1000, 0, 0}, {1000, -1000, 0, 0}, {0, 1000, 0, 0}}, {0, 1, 2},
                       {{3, 0, 3, 0, 3}}, none);
    } else {
        // Every vertex follows bone 1, which moves x by 300: the first goes from x 0 to 300 and,
        // with the instance's 10, to screen x 512 + 4 * 310 = 1752 instead of 552. Bone 0 moves no
        // vertex, but its uneven values show up a transposed or misread matrix.
        AddFixturePart(model, false, 1.0f, {{0, 300, 0, 1}, {100, 300, 0, 1}, {0, 400, 0, 1}}, {0, 1, 2},
                       {{3, 0, 3, 0, 3}}, {{0, 2, 0, -1, 0, 0, 0, 0, 0.5f, 7, -3, 11}, {1, 0, 0, 0, 1, 0, 0, 0, 1, 300, 0, 0}});
    }
}

class ModelPick : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* names : {"A", "B", "C", "ABC"}) {
            for (const char* n = names; *n != 0; ++n) AddNamedPart(models[names], *n);
        }
        // Positions are row vectors, so translation sits in the last row and w comes out as 1 + z
        // / 128. At z -200 that is -0.5625, a point behind the camera.
        picker.viewProjection = Matrix4x4::FromRows({1.0f / 128, 0, 0, 0}, {0, 1.0f / 128, 0, 0},
                                                    {0, 0, 0.5f, 1.0f / 128}, {0, 0, 0, 1});
        // With this size and z 0, a placed point (X, Y) lands at pixel (512 + 4X, 384 + 3Y).
        // Vertex 0 of part A, moved to (10, 20) by the instance, is therefore at (552, 444).
        picker.viewportWidth = 1024.0f;
        picker.viewportHeight = 768.0f;
        instance = Matrix4x4::FromRows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 0, 1});
    }
    // The subscript creates an empty model for an unknown key, so a mistyped name gives a query
    // over no parts and not an error. Use only the four names built in SetUp.
    const std::vector<PartHandle<ModelPart>>& PartsOf(const std::string& names) { return models[names].parts; }

    // A map keeps its elements in place as others are added, so the model address handed to each
    // part stays valid.
    std::map<std::string, Model> models;
    ModelPicker picker;
    Matrix4x4 instance;
};

TEST_F(ModelPick, AnswersAsTheScriptWorksThemOut)
{
    const std::map<std::string, std::string> expected = test::ScriptExpected(MRV_PICK_EXPECTED);
    // The points sit on chosen borders. (752, 594) is the middle of part A's diagonal, x 552 is
    // its box's left edge and 551 one pixel outside. (900, 700) is in triangle 1 3 2, which
    // belongs to tile 5 and not 3. The segment from (570, 460) to (600, 470) lies wholly within
    // the first triangle and crosses none of its edges.
    const Query queries[] = {
        {"point_in_first_triangle", "ABC", true, 600, 480, 0, 0, false, -1},
        {"point_on_shared_diagonal", "A", true, 752, 594, 0, 0, false, -1},
        {"point_on_shared_diagonal_coarse", "A", true, 752, 594, 0, 0, true, -1},
        {"point_on_box_edge_coarse", "A", true, 552, 600, 0, 0, true, -1},
        {"point_left_of_box_coarse", "A", true, 551, 600, 0, 0, true, -1},
        {"point_second_triangle_tile_5", "A", true, 900, 700, 0, 0, false, 5},
        {"point_second_triangle_tile_3", "A", true, 900, 700, 0, 0, false, 3},
        {"point_tile_7_coarse", "A", true, 600, 480, 0, 0, true, 7},
        {"point_not_rendered_part", "B", true, 560, 450, 0, 0, true, -1},
        {"point_moved_by_bone", "C", true, 1780, 1380, 0, 0, false, -1},
        {"point_rest_place_of_bone", "C", true, 580, 1380, 0, 0, false, -1},
        {"segment_across_edge", "A", false, 500, 480, 600, 500, false, -1},
        {"segment_inside_triangle", "A", false, 570, 460, 600, 470, false, -1},
        {"segment_inside_triangle_coarse", "A", false, 570, 460, 600, 470, true, -1},
        {"segment_through_left_edge_of_box", "A", false, 500, 460, 1000, 460, true, -1},
        {"segment_both_ends_left", "A", false, 100, 460, 200, 900, true, -1},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.name);
        // Checked first so that a case absent from the script fails by name, where the lookup
        // below would throw.
        ASSERT_EQ(expected.count(q.name), 1u);
        // One picker serves all cases, so the flag is set each time; coordinates of the other kind
        // stay behind from earlier cases.
        picker.pointQuery = q.point ? 1 : 0;
        if (q.point) {
            picker.pointX = q.x0;
            picker.pointY = q.y0;
        } else {
            picker.segmentX0 = q.x0;
            picker.segmentY0 = q.y0;
            picker.segmentX1 = q.x1;
            picker.segmentY1 = q.y1;
        }
        EXPECT_EQ(picker.HitTest(instance, PartsOf(q.parts), q.coarse, q.tile), expected.at(q.name) == "1");
    }
}

TEST_F(ModelPick, TheScreenPositionsAndMatricesStayInThePicker)
{
    const std::map<std::string, std::string> expected = test::ScriptExpected(MRV_PICK_EXPECTED);
    // A point nowhere: every part is projected and missed.
    picker.pointQuery = 1;
    picker.pointX = -50.0f;
    picker.pointY = -50.0f;
    ASSERT_FALSE(picker.HitTest(instance, PartsOf("A"), false, -1));
    EXPECT_EQ(picker.instance(3, 0), 10.0f);
    // The combined matrix is the instance followed by the view projection, so its x translation is
    // 10 * 1/128.
    EXPECT_FLOAT_EQ(picker.combined(3, 0), 10.0f / 128);
    ASSERT_EQ(picker.screenPositions.Count(), 5u);
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        EXPECT_FLOAT_EQ(picker.screenPositions[size_t(v)].x,
                        std::stof(expected.at("screen A " + std::to_string(v) + " x")));
        EXPECT_FLOAT_EQ(picker.screenPositions[size_t(v)].y,
                        std::stof(expected.at("screen A " + std::to_string(v) + " y")));
    }
    ASSERT_EQ(expected.at("screen A 4 hidden"), "1");
    EXPECT_EQ(picker.screenPositions[4].x, ModelPicker::kHidden) << "behind the camera";
    EXPECT_EQ(picker.screenPositions[4].y, ModelPicker::kHidden);
    // The posed part: its bones' matrices, and its three positions from the front of the array.
    ASSERT_FALSE(picker.HitTest(instance, PartsOf("C"), false, -1));
    // Both bones get a matrix, including bone 0, which no vertex of part C uses.
    ASSERT_EQ(picker.boneMatrices.Count(), 2u);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const std::string at = std::to_string(r) + " " + std::to_string(c);
            EXPECT_FLOAT_EQ(picker.combined(r, c), std::stof(expected.at("combined " + at))) << at;
            for (int k = 0; k < 2; ++k) {
                const std::string key = "bone C " + std::to_string(k) + " " + at;
                EXPECT_FLOAT_EQ(picker.boneMatrices[size_t(k)](r, c), std::stof(expected.at(key))) << key;
            }
        }
    }
    // Part C has three vertices, yet the count stays at part A's five. The count is thus no
    // measure of how many positions the latest part wrote.
    EXPECT_EQ(picker.screenPositions.Count(), 5u) << "grown, never shrunk";
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        EXPECT_FLOAT_EQ(picker.screenPositions[size_t(v)].x,
                        std::stof(expected.at("screen C " + std::to_string(v) + " x")));
        EXPECT_FLOAT_EQ(picker.screenPositions[size_t(v)].y,
                        std::stof(expected.at("screen C " + std::to_string(v) + " y")));
    }
}

// A change of size needs kArrayReallocate unless the array is empty or is being emptied; refused,
// it answers false and leaves count and contents alone. Kept elements survive a reallocation and
// new ones are zeroed. At an unchanged size, contents survive only with both kArrayKeep and
// kArrayNoZero.
TEST(MatrixArrayResize, FollowsTheArrayFlags)
{
    // Matrix i of the starting array holds i + 1 in every element; -1 below: zeroed.
    struct Case {
        const char* name;
        size_t from, to;
        uint32_t flags;
        bool answer;
        size_t count;
        std::vector<int> values;
    };
    const Case cases[] = {
        {"grow without reallocating", 2, 3, 0, false, 2, {1, 2}},
        {"grow", 2, 3, kArrayReallocate, true, 3, {-1, -1, -1}},
        {"grow keeping", 2, 3, kArrayReallocate | kArrayKeep, true, 3, {1, 2, -1}},
        {"shrink keeping", 3, 2, kArrayReallocate | kArrayKeep, true, 2, {1, 2}},
        {"shrink without reallocating", 3, 2, kArrayKeep, false, 3, {1, 2, 3}},
        {"empty to three", 0, 3, 0, true, 3, {-1, -1, -1}},
        {"same size", 2, 2, 0, true, 2, {-1, -1}},
        {"same size keep", 2, 2, kArrayKeep, true, 2, {-1, -1}},
        {"same size no zero", 2, 2, kArrayNoZero, true, 2, {-1, -1}},
        {"same size keep and no zero", 2, 2, kArrayKeep | kArrayNoZero, true, 2, {1, 2}},
        {"to nothing", 2, 0, 0, true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixArray array;
        ASSERT_TRUE(array.Resize(c.from, kArrayReallocate));
        // Filling from 1 upwards keeps old contents distinct from zeroed ones.
        for (size_t i = 0; i < c.from; ++i) {
            for (float& v : array[i].m) v = float(i + 1);
        }
        EXPECT_EQ(array.Resize(c.to, c.flags), c.answer);
        // This must stop the case on a mismatch, since the loop below indexes the expected values
        // by count.
        ASSERT_EQ(array.Count(), c.count);
        EXPECT_EQ(array.Data() == nullptr, c.count == 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(array.Data()) % 16, 0u);
        for (size_t i = 0; i < c.count; ++i) {
            for (float v : array[i].m) ASSERT_EQ(v, c.values[i] < 0 ? 0.0f : float(c.values[i])) << i;
        }
    }
}

// Touching counts as a hit, and a segment may shrink to a point. In the near miss, the line from
// (0, 0) to (4, 1) is at y 0.75 where x is 3, while the other segment ends at y 1.
TEST(PickSegments, IntersectOrTouch)
{
    struct Case {
        const char* name;
        float ax, ay, bx, by, cx, cy, dx, dy;
        bool hit;
    };
    const Case cases[] = {
        {"crossing", 0, 0, 4, 4, 0, 4, 4, 0, true},
        {"touching at an end", 0, 0, 2, 2, 2, 2, 5, 0, true},
        {"an end on the other's middle", 0, 0, 4, 0, 2, 0, 2, 5, true},
        {"parallel", 0, 0, 4, 0, 0, 1, 4, 1, false},
        {"collinear apart", 0, 0, 1, 0, 2, 0, 3, 0, false},
        {"collinear overlapping", 0, 0, 2, 0, 1, 0, 3, 0, true},
        {"short of the line", 0, 0, 4, 1, 3, 3, 3, 1, false},
        {"crossing off the axes", 0, 0, 4, 1, 1, 3, 2, -3, true},
        {"a point on the segment", 1, 1, 1, 1, 0, 0, 2, 2, true},
        {"a point beside it", 1, 2, 1, 2, 0, 0, 2, 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentsIntersect(c.ax, c.ay, c.bx, c.by, c.cx, c.cy, c.dx, c.dy), c.hit) << c.name;
        // The answer must not depend on which segment comes first or on the direction of the
        // second one.
        EXPECT_EQ(SegmentsIntersect(c.dx, c.dy, c.cx, c.cy, c.ax, c.ay, c.bx, c.by), c.hit) << c.name << " swapped";
    }
}

TEST_F(ModelPick, InitSetsASegmentQueryAndSetPointAPointQuery)
{
    const Matrix4x4 vp = Matrix4x4::FromRows({2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    const float viewport[4] = {5, 6, 700, 500};
    // Starting from a point query makes the next check meaningful: Init has to clear the flag, not
    // merely leave it at 0.
    picker.SetPoint(1, 1);
    // The viewport array is read as x, y, width, height. All its values and the segment's differ,
    // so exchanged fields would show.
    picker.Init(vp, viewport, 10, 20, 30, 40);
    EXPECT_EQ(picker.pointQuery, 0);
    EXPECT_EQ(picker.viewProjection, vp);
    EXPECT_EQ(picker.viewportX, 5.0f);
    EXPECT_EQ(picker.viewportY, 6.0f);
    EXPECT_EQ(picker.viewportWidth, 700.0f);
    EXPECT_EQ(picker.viewportHeight, 500.0f);
    EXPECT_EQ(picker.segmentX0, 10.0f);
    EXPECT_EQ(picker.segmentY0, 20.0f);
    EXPECT_EQ(picker.segmentX1, 30.0f);
    EXPECT_EQ(picker.segmentY1, 40.0f);
    picker.SetPoint(7, 8);
    EXPECT_EQ(picker.pointQuery, 1);
    EXPECT_EQ(picker.pointX, 7.0f);
    EXPECT_EQ(picker.pointY, 8.0f);
}

}  // namespace
}  // namespace mrv
