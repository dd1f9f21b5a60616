// The model object: defaults, copies in the three modes, moves, bounds and the serial counter.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <set>
#include <thread>

#include "ModelTestSupport.h"

namespace mrv {
namespace {

using test::AddPart;
using test::AddPiece;
using test::Billboard;
using test::BuildTestModel;
using test::Point;

// Compares the bytes, not the values, so an element of -0.0f fails here although it equals 0.0f.
// Passing means exactly the bit pattern of the table below.
bool IsIdentity(const Matrix4x4& m)
{
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return std::memcmp(m.m, identity, sizeof identity) == 0;
}

// An empty box is stored inside out, the minimum at FLT_MAX and the maximum at -FLT_MAX, so the
// first point folded in by min and max replaces both. The radius is -1 as well.
void ExpectEmptyBox(const AABB& box)
{
    EXPECT_EQ(box.min.x, FLT_MAX);
    EXPECT_EQ(box.min.y, FLT_MAX);
    EXPECT_EQ(box.min.z, FLT_MAX);
    EXPECT_EQ(box.max.x, -FLT_MAX);
    EXPECT_EQ(box.max.y, -FLT_MAX);
    EXPECT_EQ(box.max.z, -FLT_MAX);
    EXPECT_EQ(box.radius, -1.0f);
}

TEST(ModelObject, DefaultModel)
{
    Model model;
    ExpectEmptyBox(model.bounds);
    EXPECT_TRUE(IsIdentity(model.worldTransform));
    EXPECT_TRUE(IsIdentity(model.finalTransform));
    EXPECT_TRUE(IsIdentity(model.localTransform));
    EXPECT_EQ(model.buildState, ModelBuildState::Empty);
    EXPECT_EQ(model.fade, -1.0f);
    EXPECT_EQ(model.drawLevel, -1);
    EXPECT_EQ(model.serial, -1);
    EXPECT_EQ(model.tilePosition, -1);
    EXPECT_EQ(model.spareFloat, 1.0f);
    EXPECT_EQ(model.spareByte, 0);
    EXPECT_TRUE(model.parts.empty());
    EXPECT_TRUE(model.pieces.empty());
    EXPECT_TRUE(model.emitterPoints.empty());
    EXPECT_TRUE(model.effectorPoints.empty());
    // With no parts, pieces or points to fold in, computing the bounds has to leave the inside-out
    // box and not collapse it to zero, which would read as a point at the origin.
    model.ComputeBounds();
    ExpectEmptyBox(model.bounds);
}

TEST(ModelObject, DefaultPartAndPiece)
{
    Model model;
    ModelPart part(&model, 0x10003);  // taken as 16 bits: 3
    EXPECT_EQ(part.faceGroups.capacity(), 3u);
    EXPECT_EQ(part.faceRuns.capacity(), 3u);
    // Both low bits are set here although drawFlags holds just 0x80. The move constructor works
    // these bits out from drawFlags instead, so moving a part can change them; the move test below
    // gets 2.
    EXPECT_EQ(part.flags, 3);
    EXPECT_EQ(part.drawState.drawFlags, 0x80u);
    EXPECT_EQ(part.drawState.environmentMaterialIndex, -1);
    EXPECT_EQ(part.drawState.viewportMapIndex, -1);
    EXPECT_EQ(part.drawState.passMask, 0u);
    EXPECT_EQ(part.spareValue, 2147483647);
    EXPECT_EQ(part.materialScalars[1], 1.52f);
    EXPECT_EQ(part.visibilityClass, &ModelVisibilityClass::kValues[0]);
    const ModelPartGeometry& g = *part.geometry;
    ExpectEmptyBox(g.bounds);
    EXPECT_EQ(g.boneIdCount, 1);
    EXPECT_EQ(g.extraIdCount, 1);
    EXPECT_EQ(g.inverseScale, 1.0f);
    EXPECT_EQ(g.lodCount, 1u);

    // A count of zero must reserve nothing at all.
    ModelPart none(&model, 0);
    EXPECT_EQ(none.faceGroups.capacity(), 0u);

    ModelPiece piece(&model, 0);
    EXPECT_EQ(piece.faceGroups.capacity(), 0u);
    EXPECT_EQ(piece.renderableKind, 4);
    EXPECT_EQ(piece.drawState.drawFlags, 0u);
    const BillboardGeometry& b = *piece.geometry;
    ExpectEmptyBox(b.bounds);
    EXPECT_EQ(b.labelCount, 1);
    EXPECT_EQ(b.boneCount, 1);
    EXPECT_EQ(b.billboardLabelCount, 1);
}

// A shared copy gets its own part and piece records, owned by the copy, that point at the source's
// geometry; the emitter and effector points are the source's own objects. Use counts prove the
// sharing: each shared object gains exactly one holder while the copy lives.
TEST(ModelObject, SharedCopySharesGeometryAndPoints)
{
    Model source;
    BuildTestModel(source);
    std::vector<long> before;
    // The order of the pushes fixes the indices used below: 0 and 1 are the parts, 2 the piece, 3
    // the emitter point and 4 the effector point.
    for (auto& p : source.parts) before.push_back(p->geometry.use_count());
    before.push_back(source.pieces[0]->geometry.use_count());
    before.push_back(source.emitterPoints[0].use_count());
    before.push_back(source.effectorPoints[0].use_count());
    {
        Model copy(source, ModelCopyMode::Shared);
        ASSERT_EQ(copy.parts.size(), 2u);
        ASSERT_EQ(copy.pieces.size(), 1u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(copy.parts[i]->geometry, source.parts[i]->geometry);
            EXPECT_EQ(source.parts[i]->geometry.use_count(), before[i] + 1);
            EXPECT_EQ(copy.parts[i]->owner, &copy);
            EXPECT_EQ(copy.parts[i]->faceGroups, source.parts[i]->faceGroups);
        }
        EXPECT_EQ(copy.pieces[0]->geometry, source.pieces[0]->geometry);
        EXPECT_EQ(source.pieces[0]->geometry.use_count(), before[2] + 1);
        EXPECT_EQ(copy.emitterPoints[0], source.emitterPoints[0]);
        EXPECT_EQ(source.emitterPoints[0].use_count(), before[3] + 1);
        EXPECT_EQ(copy.effectorPoints[0], source.effectorPoints[0]);
        EXPECT_EQ(source.effectorPoints[0].use_count(), before[4] + 1);

        // An edit through the copy's piece shows in the source's.
        copy.pieces[0]->Translate(10.0f, 0.0f, 0.0f);
        // The vertex starts at x = 1 and the copy's move adds 10, giving 11 in the source too. The
        // modified mark sits in the same shared geometry, so both models see it.
        EXPECT_EQ(source.pieces[0]->geometry->vertices[0].x, 11.0f);
        EXPECT_EQ(source.pieces[0]->geometry->modified, 1);
    }
    // The copy's end leaves the source's geometry alive and whole.
    EXPECT_EQ(source.parts[0]->geometry.use_count(), before[0]);
    EXPECT_EQ(source.pieces[0]->geometry->vertices.size(), 4u);
}

// Runs one list of checks for both deep modes, so whatever sets the two modes apart is not covered
// here. The source is reused by both passes and must come out of the first unchanged.
TEST(ModelObject, DeepCopiesMakeNewRecords)
{
    Model source;
    BuildTestModel(source);
    // Set away from zero so that the check for zeros in the copy's selection, further down, can
    // fail if the values are carried over.
    source.parts[0]->lodSelection[1] = 2;
    source.parts[0]->geometry->quantised = {{1, 2, 3, 1, 0}, {4, 5, 6, 0, 0}, {7, 8, 9, 1, 1}};
    source.parts[0]->geometry->inverseScale = 0.25f;
    for (ModelCopyMode mode : {ModelCopyMode::Deep, ModelCopyMode::DeepWithoutMaterialSets}) {
        SCOPED_TRACE(int(mode));
        Model copy(source, mode);
        // Serial, tile position and fade are all -1 in a default model, so these values fail if
        // the copy skips the fields. A deep copy keeps the serial it was given.
        EXPECT_EQ(copy.serial, 12);
        EXPECT_EQ(copy.tilePosition, 77);
        EXPECT_EQ(copy.sourceId, 9);
        EXPECT_EQ(copy.sourceModelIds, source.sourceModelIds);
        EXPECT_EQ(copy.combinedSourceIds, source.combinedSourceIds);
        EXPECT_EQ(copy.boneTable, source.boneTable);
        EXPECT_EQ(copy.fade, 0.25f);
        EXPECT_EQ(copy.drawLevel, -1);
        ASSERT_EQ(copy.parts.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const ModelPartGeometry& a = *source.parts[i]->geometry;
            const ModelPartGeometry& b = *copy.parts[i]->geometry;
            EXPECT_NE(&a, &b);
            // A count of 1 shows that the deep copy kept no reference to the source's geometry.
            EXPECT_EQ(source.parts[i]->geometry.use_count(), 1);
            EXPECT_EQ(b.positions, a.positions);
            EXPECT_EQ(b.vertices, a.vertices);
            EXPECT_EQ(b.lodIndices, a.lodIndices);
            EXPECT_EQ(b.faceColours, a.faceColours);
            EXPECT_EQ(b.faceAlphas, a.faceAlphas);
            EXPECT_EQ(b.boneLabelMap, a.boneLabelMap);
            EXPECT_EQ(b.boneVertexGroups, a.boneVertexGroups);
            EXPECT_EQ(b.boneIdCount, a.boneIdCount);
            EXPECT_EQ(b.quantised, a.quantised);
            EXPECT_EQ(b.inverseScale, a.inverseScale);
            // GL does not hand out 0 as a buffer name, so these checks mean the copy holds vertex
            // data in memory but no GPU buffer. It needs an upload of its own, and releasing one
            // model's buffers cannot delete the other's.
            EXPECT_EQ(b.attributeBuffer.GetName(), 0u);
            EXPECT_EQ(b.positionBuffer.GetName(), 0u);
            EXPECT_EQ(b.indexBuffers[0].GetName(), 0u);
            for (uint32_t s : copy.parts[i]->lodSelection) EXPECT_EQ(s, 0u);
        }
        const BillboardGeometry& pa = *source.pieces[0]->geometry;
        const BillboardGeometry& pb = *copy.pieces[0]->geometry;
        EXPECT_NE(&pa, &pb);
        EXPECT_EQ(pb.vertices, pa.vertices);
        EXPECT_EQ(pb.indices, pa.indices);
        EXPECT_EQ(pb.quadColours, pa.quadColours);
        EXPECT_EQ(pb.vertexBuffer.GetName(), 0u);
        EXPECT_EQ(copy.pieces[0]->faceGroups, source.pieces[0]->faceGroups);
        EXPECT_NE(copy.emitterPoints[0], source.emitterPoints[0]);
        EXPECT_EQ(source.emitterPoints[0].use_count(), 1);
        EXPECT_EQ(copy.emitterPoints[0]->kind, 1);
        EXPECT_EQ(copy.emitterPoints[0]->id, 11u);
        EXPECT_EQ(copy.emitterPoints[0]->corners[2], source.emitterPoints[0]->corners[2]);
        EXPECT_NE(copy.effectorPoints[0], source.effectorPoints[0]);
        EXPECT_EQ(copy.effectorPoints[0]->corners[0], source.effectorPoints[0]->corners[0]);
        // Independent: an edit of the copy leaves the source alone.
        copy.pieces[0]->Translate(1.0f, 0.0f, 0.0f);
        // The copy's vertex is now at x = 2 and the source's still at 1. An edit leaking through
        // in the first mode would also upset the second pass.
        EXPECT_EQ(pa.vertices[0].x, 1.0f);
    }
}

// Moves a part and a piece to another owner, then reads the sources on purpose. They must be left
// empty, so that their destructors, which still run, have nothing to release a second time.
TEST(ModelObject, MovedFromPartAndPieceHoldNothing)
{
    Model model;
    Model other;
    ModelPart source(&model, 4);
    source.faceGroups.resize(2);
    source.faceRuns.resize(1);
    source.pose.Reserve(3, 4, 8);
    source.drawState.modelResource = std::make_shared<int>(1);
    source.drawState.cachedTexture = std::make_shared<int>(2);
    // Holds 0x100 without 0x80, so the expected low bits of flags are binary 10, which is 2 and
    // differs from the default 3.
    source.drawState.drawFlags = 0x100;
    source.spareValue = 5;
    source.lodSelection[0] = 9;
    // Taken before the move, since source.geometry is null afterwards; it proves that the same
    // object changed hands and was not copied.
    ModelPartGeometry* geometry = source.geometry.get();
    {
        // The inner scope destroys the new holder before the source is checked, so the source is
        // seen empty even after its former contents have gone.
        ModelPart moved(std::move(source), &other);
        EXPECT_EQ(moved.geometry.get(), geometry);
        EXPECT_EQ(moved.owner, &other);
        EXPECT_EQ(moved.faceGroups.size(), 2u);
        EXPECT_EQ(moved.faceRuns.size(), 1u);
        EXPECT_TRUE(moved.pose.HasStorage());
        EXPECT_EQ(moved.pose.m_transformCount, 3u);
        EXPECT_NE(moved.drawState.modelResource, nullptr);
        EXPECT_NE(moved.drawState.cachedTexture, nullptr);
        EXPECT_EQ(moved.spareValue, 5);
        // The level selection is not carried by a move: the source had 9 and the new part starts
        // at 0.
        EXPECT_EQ(moved.lodSelection[0], 0u);
        EXPECT_EQ(moved.flags & 3, 2);  // bit 1 follows 0x100, bit 0 follows 0x80
    }
    EXPECT_EQ(source.geometry, nullptr);
    EXPECT_TRUE(source.faceGroups.empty());
    EXPECT_TRUE(source.faceRuns.empty());
    EXPECT_FALSE(source.pose.HasStorage());
    EXPECT_EQ(source.drawState.modelResource, nullptr);
    EXPECT_EQ(source.drawState.cachedTexture, nullptr);

    ModelPiece piece(&model, 1);
    piece.faceGroups.resize(1);
    piece.drawState.atlasBinding = std::make_shared<int>(3);
    {
        ModelPiece moved(std::move(piece), &other);
        EXPECT_NE(moved.geometry, nullptr);
        EXPECT_EQ(moved.faceGroups.size(), 1u);
        EXPECT_NE(moved.drawState.atlasBinding, nullptr);
    }
    EXPECT_EQ(piece.geometry, nullptr);
    EXPECT_TRUE(piece.faceGroups.empty());
    EXPECT_EQ(piece.drawState.atlasBinding, nullptr);
}

// Each row: what the model holds, and the box by hand.
TEST(ModelObject, ComputeBoundsTable)
{
    // build is a plain function pointer, so the lambdas in the table cannot capture anything; each
    // has to set up its model from literals alone.
    struct Row {
        const char* what;
        void (*build)(Model&);
        Vector3 min, max;
    };
    // In the billboard row the first has a half size of 4 / 2 = 2 and spans -2 to 2. The second
    // takes max(-6, -2) = -2, half of it -1, so its corners are 10 - (-1) = 11 and 10 + (-1) = 9.
    // Both corners count towards both limits, which gives a maximum of 11; going by magnitude
    // would give 13.
    const Row rows[] = {
        {"float positions",
         [](Model& m) { AddPart(m, {{1, -2, 3}, {-4, 5, 0.5f}, {2, 2, 2}}); },
         {-4, -2, 0.5f},
         {2, 5, 3}},
        {"quantised, inverse scale 0.5",
         [](Model& m) {
             // This float position must not count once quantised positions exist, or the maximum
             // would be 100. The quantised x values -10 and 20 times 0.5 give -5 and 10.
             AddPart(m, {{100, 100, 100}});
             auto& g = *m.parts[0]->geometry;
             g.quantised = {{-10, 4, 6, 0, 0}, {20, -8, 2, 0, 0}};
             g.inverseScale = 0.5f;
         },
         {-5, -4, 1},
         {10, 2, 3}},
        {"billboards grow by half the larger size, signed as stored",
         [](Model& m) { AddPiece(m, {Billboard(0, 0, 0, 2, 4), Billboard(10, 10, 10, -6, -2)}); },
         {-2, -2, -2},
         {11, 11, 11}},
        {"emitter corners and effector's first corner",
         [](Model& m) {
             m.emitterPoints.push_back(Point(1, 1, {1, 2, 3, 0}, {-7, 0, 0, 0}, {0, 0, 9, 0}));
             // Only the first corner counts for an effector, so y = -5 reaches the box while the
             // corners at 100 and -100 stay out. The emitter point above adds all three of its
             // corners: x = -7 comes from the second, z = 9 from the third.
             m.effectorPoints.push_back(Point(0, 2, {0, -5, 0, 0}, {100, 100, 100, 0}, {-100, 0, 0, 0}));
         },
         {-7, -5, 0},
         {1, 2, 9}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Model model;
        row.build(model);
        model.ComputeBounds();
        EXPECT_EQ(model.bounds.min.x, row.min.x);
        EXPECT_EQ(model.bounds.min.y, row.min.y);
        EXPECT_EQ(model.bounds.min.z, row.min.z);
        EXPECT_EQ(model.bounds.max.x, row.max.x);
        EXPECT_EQ(model.bounds.max.y, row.max.y);
        EXPECT_EQ(model.bounds.max.z, row.max.z);
        EXPECT_EQ(model.bounds.radius, -1.0f);
    }

    // A part without positions keeps an empty box and leaves the model box alone.
    Model model;
    // The empty part comes first, so the model's box has to get past it and still take the second
    // part's point.
    AddPart(model, {});
    AddPart(model, {{1, 1, 1}});
    model.ComputeBounds();
    ExpectEmptyBox(model.parts[0]->geometry->bounds);
    EXPECT_EQ(model.bounds.min.x, 1.0f);
    EXPECT_EQ(model.bounds.max.z, 1.0f);
}

TEST(ModelObject, TilePositionAndModified)
{
    Model model;
    BuildTestModel(model);
    // A second group with its own tile position, to show that SetTilePosition writes a part's
    // first group and leaves this one at 3.
    model.parts[1]->faceGroups.push_back(FaceGroup{});
    model.parts[1]->faceGroups.back().tilePosition = 3;
    // With false the emitter and effector points keep their old tile position; the call with true
    // further down moves them as well.
    model.SetTilePosition(88, false);
    EXPECT_EQ(model.tilePosition, 88);
    EXPECT_EQ(model.parts[0]->faceGroups[0].tilePosition, 88);
    EXPECT_EQ(model.parts[1]->faceGroups[1].tilePosition, 3);
    EXPECT_EQ(model.pieces[0]->faceGroups[0].tilePosition, 88);
    EXPECT_EQ(model.emitterPoints[0]->tilePosition, 0);
    model.SetTilePosition(90, true);
    EXPECT_EQ(model.parts[0]->faceGroups[0].tilePosition, 90);
    EXPECT_EQ(model.emitterPoints[0]->tilePosition, 90);
    EXPECT_EQ(model.effectorPoints[0]->tilePosition, 90);

    // Drawn just before the call, so a greater serial shows that SetModified took a new one from
    // the counter. The check asks for greater, not for the next number, so other users of the
    // counter do not break it.
    const int32_t before = NextModelSerial();
    model.SetModified(1);
    EXPECT_GT(model.serial, before);
    EXPECT_EQ(model.parts[0]->geometry->modified, 1);
    EXPECT_EQ(model.parts[1]->geometry->modified, 1);
    EXPECT_EQ(model.pieces[0]->geometry->modified, 1);
}

TEST(ModelObject, SerialsAreDistinctAcrossThreads)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 10000;
    // Sized before the threads start and not resized while they run, so each thread can fill its
    // own inner list without a lock.
    std::vector<std::vector<int32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&taken, t] {
            taken[size_t(t)].reserve(kEach);
            for (int i = 0; i < kEach; ++i) taken[size_t(t)].push_back(NextModelSerial());
        });
    }
    // The lists may be read only after every thread has been joined.
    for (auto& thread : threads) thread.join();
    std::set<int32_t> all;
    for (const auto& list : taken) all.insert(list.begin(), list.end());
    // The set drops repeats, so it reaches 8 * 10000 = 80000 only if no serial was handed out
    // twice.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

}  // namespace
}  // namespace mrv
