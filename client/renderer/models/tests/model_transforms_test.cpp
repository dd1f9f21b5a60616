// Part, piece and point transforms against hand-computed tables.
#include <gtest/gtest.h>

#include <cmath>

#include "ModelTestSupport.h"

namespace mrv {
namespace {

// Moves mesh parts, billboard pieces and particle points by quarter turns, quaternions, matrices
// and translations, and compares them with values worked out by hand. One table of quarter turns
// drives all three kinds of geometry, because they have to agree on direction. The other tests pin
// down side effects: the modified mark, the sign of zero, byte normals, and which corners of a
// point follow a move. Everything happens on the CPU, in place, on models built inside each test.
struct Turn {
    uint8_t turns;
    Vector3 expected;
};
// Quarter turns of (1, 2, 3) about the vertical axis.
const Turn kTurns[] = {
    {1, {3, 2, -1}}, {2, {-1, 2, -3}}, {3, {-3, 2, 1}}, {4, {1, 2, 3}}, {5, {1, 2, 3}},
};

TEST(ModelTransforms, QuarterTurnsOfPartsPiecesAndPoints)
{
    // One turn maps (x, y, z) to (z, y, -x), so (1, 2, 3) becomes (3, 2, -1). Counts of 4 and 5
    // leave the point where it was: the count is not taken modulo 4, or 5 would act like 1.
    for (const Turn& t : kTurns) {
        SCOPED_TRACE(int(t.turns));
        Model model;
        test::AddPart(model, {{1, 2, 3}});
        test::AddPiece(model, {test::Billboard(1, 2, 3, 1, 1)});
        auto point = test::Point(0, 1, {1, 2, 3, 0}, {1, 2, 3, 0}, {1, 2, 3, 0});
        model.parts[0]->RotateQuarterTurns(t.turns, false);
        model.pieces[0]->RotateQuarterTurns(t.turns, false);
        point->RotateQuarterTurns(t.turns, false);
        const ModelPartPosition& p = model.parts[0]->geometry->positions[0];
        const BillboardVertex& v = model.pieces[0]->geometry->vertices[0];
        EXPECT_EQ(Vector3(p.x, p.y, p.z), t.expected);
        EXPECT_EQ(Vector3(v.x, v.y, v.z), t.expected);
        for (const ParticlePointCorner& c : point->corners) EXPECT_EQ(Vector3(c.x, c.y, c.z), t.expected);
        // This holds for turns 4 and 5 as well, so modified records that a turn was asked for, not
        // that a coordinate changed.
        EXPECT_EQ(model.parts[0]->geometry->modified, 1);
        EXPECT_EQ(model.pieces[0]->geometry->modified, 1);
    }
}

TEST(ModelTransforms, TurnZeroKeepsModifiedAndTurnTwoTwiceRestores)
{
    Model model;
    test::AddPart(model, {{1, 0, 0}});
    test::AddPiece(model, {test::Billboard(0, 5, 2, 1, 1)});
    model.parts[0]->RotateQuarterTurns(0, true);
    model.pieces[0]->RotateQuarterTurns(0, true);
    EXPECT_EQ(model.parts[0]->geometry->modified, 0);
    EXPECT_EQ(model.pieces[0]->geometry->modified, 0);

    // The reference is kept over both turns, which works only while a turn edits the vertices in
    // place and does not reallocate them.
    BillboardVertex& v = model.pieces[0]->geometry->vertices[0];
    model.pieces[0]->RotateQuarterTurns(2, false);
    // EXPECT_EQ treats -0 and 0 as equal, so the sign bit is tested. It shows that x is negated;
    // computing 0 - x would give +0.
    EXPECT_TRUE(std::signbit(v.x)) << "0 turned twice round is -0";
    EXPECT_EQ(v.z, -2.0f);
    model.pieces[0]->RotateQuarterTurns(2, false);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_FALSE(std::signbit(v.x));
    EXPECT_EQ(v.y, 5.0f);
    EXPECT_EQ(v.z, 2.0f);

    ModelPartPosition& p = model.parts[0]->geometry->positions[0];
    model.parts[0]->RotateQuarterTurns(1, false);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_TRUE(std::signbit(p.z));
    EXPECT_EQ(p.z, -1.0f);
}

TEST(ModelTransforms, QuarterTurnNormals)
{
    Model model;
    test::AddPart(model, {{0, 0, 0}});
    ModelPartVertex& v = model.parts[0]->geometry->vertices[0];
    v.normal[0] = 10;
    v.normal[1] = 20;
    // -128 is the one signed byte whose negation, 128, does not fit in a signed byte.
    v.normal[2] = -128;
    v.tangent[0] = 1;
    v.tangent[2] = 2;
    // The fourth tangent byte and batchFlags hold marker values, which must come through the turns
    // unchanged.
    v.tangent[3] = 99;
    v.batchFlags = 7;
    model.parts[0]->RotateQuarterTurns(1, true);  // (x, z) -> (z, -x)
    // (10, 20, -128) becomes (-128, 20, -10): the old z moves to x and the negated x moves to z.
    EXPECT_EQ(v.normal[0], -128);
    EXPECT_EQ(v.normal[1], 20);
    EXPECT_EQ(v.normal[2], -10);
    EXPECT_EQ(v.tangent[0], 2);
    EXPECT_EQ(v.tangent[2], -1);
    model.parts[0]->RotateQuarterTurns(1, true);  // -(-128) stays -128
    EXPECT_EQ(v.normal[0], -10);
    EXPECT_EQ(v.normal[2], -128);
    EXPECT_EQ(v.tangent[3], 99);
    EXPECT_EQ(v.batchFlags, 7);
    model.parts[0]->RotateQuarterTurns(3, false);
    EXPECT_EQ(v.normal[0], -10) << "normals stay without rotateNormals";
}

TEST(ModelTransforms, QuaternionRotation)
{
    // Components are in the order x, y, z, w. Sine and cosine of 45 degrees make a 90 degree turn
    // about y, which takes (1, 0, 0) to (0, 0, -1), the same way as one quarter turn.
    const Quaternion quarterAboutY(0.0f, 0.7071068f, 0.0f, 0.7071068f);
    Model model;
    test::AddPart(model, {{1, 0, 0}});
    test::AddPiece(model, {test::Billboard(1, 0, 0, 1, 1)});
    ModelPartVertex& vertex = model.parts[0]->geometry->vertices[0];
    vertex.normal[0] = 127;
    vertex.tangent[3] = 42;
    model.parts[0]->Rotate(quarterAboutY, true);
    model.pieces[0]->Rotate(quarterAboutY, true);
    const ModelPartPosition& p = model.parts[0]->geometry->positions[0];
    EXPECT_NEAR(p.x, 0.0f, 1e-6);
    EXPECT_NEAR(p.y, 0.0f, 1e-6);
    EXPECT_NEAR(p.z, -1.0f, 1e-6);
    const BillboardVertex& b = model.pieces[0]->geometry->vertices[0];
    EXPECT_NEAR(b.x, 0.0f, 1e-6);
    EXPECT_NEAR(b.z, -1.0f, 1e-6);
    // Normals are stored as whole bytes, so one step of rounding is allowed; the positions are
    // floats and get a much tighter bound.
    EXPECT_NEAR(vertex.normal[0], 0, 1);
    EXPECT_EQ(vertex.normal[1], 0);
    EXPECT_NEAR(vertex.normal[2], -127, 1);
    EXPECT_EQ(vertex.tangent[3], 42);
    EXPECT_EQ(model.parts[0]->geometry->modified, 1);
}

TEST(ModelTransforms, MatrixAndTranslation)
{
    Matrix4x4 m;  // identity, translated by (10, 0, 0), then x scaled by 2
    // Elements 12 to 14 hold the translation, and element 4 is the weight of y in the new x. The
    // scale does not touch the translation: scaling it too would give 24 instead of 14.
    m.m[12] = 10.0f;
    m.m[0] = 2.0f;
    m.m[4] = 1.0f;  // x' gets + y
    Model model;
    test::AddPart(model, {{1, 2, 3}});
    model.parts[0]->geometry->vertices[0].normal[0] = 50;
    model.parts[0]->Transform(m);
    const ModelPartPosition& p = model.parts[0]->geometry->positions[0];
    EXPECT_EQ(Vector3(p.x, p.y, p.z), Vector3(14, 2, 3));  // 2*1 + 1*2 + 10
    // Transform moves positions only; the normal keeps its 50 although the matrix scales and
    // shears x.
    EXPECT_EQ(model.parts[0]->geometry->vertices[0].normal[0], 50);
    EXPECT_EQ(model.parts[0]->geometry->modified, 1);

    Model empty;
    test::AddPart(empty, {});
    empty.parts[0]->Translate(1, 1, 1);
    EXPECT_EQ(empty.parts[0]->geometry->modified, 1) << "set also without vertices";

    Matrix4x4 translation;
    translation.m[12] = 10.0f;
    test::AddPiece(model, {test::Billboard(1, 2, 3, 1, 1)});
    model.pieces[0]->Transform(translation);
    EXPECT_EQ(model.pieces[0]->geometry->vertices[0].x, 11.0f);
}

TEST(ModelTransforms, EffectorMovesCornerAOnlyEmitterAllThree)
{
    // The fourth number of each corner (5, 6, 7) is not a coordinate and has to survive each move.
    // All the coordinates differ, so swapped corners would show.
    const ParticlePointCorner a{1, 2, 3, 5}, b{4, 5, 6, 6}, c{7, 8, 9, 7};
    auto effector = test::Point(ModelParticlePoint::kEffector, 3, a, b, c);
    auto emitter = test::Point(ModelParticlePoint::kEmitter, 4, a, b, c);
    effector->Translate(1, 0, 0);
    emitter->Translate(1, 0, 0);
    // Corner 0 moves from x 1 to 2. For an effector, Translate, Transform and Rotate leave the
    // other two corners in place.
    EXPECT_EQ(effector->corners[0], (ParticlePointCorner{2, 2, 3, 5}));
    EXPECT_EQ(effector->corners[1], b);
    EXPECT_EQ(effector->corners[2], c);
    EXPECT_EQ(emitter->corners[1], (ParticlePointCorner{5, 5, 6, 6}));
    EXPECT_EQ(emitter->corners[2], (ParticlePointCorner{8, 8, 9, 7}));

    Matrix4x4 m;
    m.m[13] = -1.0f;
    effector->Transform(m);
    // Corner 0 was (2, 2, 3) after the translation, so its y drops from 2 to 1.
    EXPECT_EQ(effector->corners[0].y, 1.0f);
    EXPECT_EQ(effector->corners[1], b);
    const Quaternion half(0.0f, 1.0f, 0.0f, 0.0f);  // half a turn about y
    effector->Rotate(half, false);
    EXPECT_NEAR(effector->corners[0].x, -2.0f, 1e-6);
    EXPECT_EQ(effector->corners[1], b);

    // Quarter turns ignore the kind: even an effector turns all three corners. Corner 1 goes from
    // (4, 5, 6) to (6, 5, -4) and keeps its fourth value 6.
    effector->RotateQuarterTurns(1, false);
    EXPECT_EQ(effector->corners[1], (ParticlePointCorner{6, 5, -4, 6}));
    EXPECT_EQ(effector->corners[2], (ParticlePointCorner{9, 8, -7, 7}));
    EXPECT_EQ(effector->id, 3u);
}

}  // namespace
}  // namespace mrv
