// Model-wide colour, material, geometry and flag edits; lightness and blending against
// edits_expected.py, the rest by hand.
#include <gtest/gtest.h>

#include <sstream>

#include "ModelTestSupport.h"

namespace mrv {
namespace {

// One part and one piece whose face colours are the given ones.
void ColourModel(Model& model, const std::vector<uint16_t>& colours)
{
    test::AddPart(model, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    test::AddPiece(model, {test::Billboard(0, 0, 0, 1, 1)});
    // The lists may be longer or shorter than the number of faces. Part and piece get the same
    // colours so that a test can check both kinds of geometry against one expectation.
    model.parts[0]->geometry->faceColours = colours;
    model.pieces[0]->geometry->quadColours = colours;
}

// Takes the rest of the line, so the caller has to read a line's decimal operands first.
std::vector<uint16_t> Hex(std::istringstream& in)
{
    std::vector<uint16_t> out;
    for (std::string word; in >> word;) out.push_back(uint16_t(std::stoul(word, nullptr, 16)));
    return out;
}

// Each line the script prints starts with its kind: "colours" gives the input for the lines after
// it, "L" a lightness factor and the expected colours, any other kind the four blend operands and
// the expected colours.
TEST(ModelColourEdits, LightnessAndBlendingAsTheScript)
{
    int status = -1;
    const std::string text = test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_EDITS_EXPECTED, &status);
    ASSERT_EQ(status, 0) << text;
    std::istringstream lines(text);
    std::string line;
    std::vector<uint16_t> colours;
    int checked = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "colours") {
            colours = Hex(in);
            continue;
        }
        // A new model for each line, because the edits change the colours in place and would
        // otherwise add up.
        Model model;
        ColourModel(model, colours);
        if (kind == "L") {
            int factor = 0;
            in >> factor;
            model.ScaleLightness(uint16_t(factor));
            SCOPED_TRACE("lightness " + std::to_string(factor));
            for (const auto* groups : {&model.parts[0]->faceGroups, &model.pieces[0]->faceGroups}) {
                for (const FaceGroup& g : *groups) EXPECT_EQ(g.tint, factor);
            }
        } else {
            // Read as int: extracting into an int8_t would take a single character instead of a
            // number.
            int h = 0, s = 0, l = 0, w = 0;
            in >> h >> s >> l >> w;
            model.BlendColours(int8_t(h), int8_t(s), int8_t(l), uint8_t(w));
            SCOPED_TRACE(line.substr(0, 20));
        }
        const std::vector<uint16_t> expected = Hex(in);
        EXPECT_EQ(model.parts[0]->geometry->faceColours, expected);
        EXPECT_EQ(model.pieces[0]->geometry->quadColours, expected);
        ++checked;
    }
    // Without the count a script that printed nothing, or fewer lines, would pass.
    EXPECT_EQ(checked, 17);
}

TEST(ModelColourEdits, LightnessAndBlendingByHand)
{
    Model model;
    // The low seven bits hold the lightness; the bits above, 0x1200 here, stay as they are. A
    // factor of 128 means unchanged, so 64 turns 50 into 25 and 10 into 5.
    ColourModel(model, {0x1200 | 50, 0x1200 | 100, 0x1200 | 10});
    model.ScaleLightness(128);
    EXPECT_EQ(model.parts[0]->geometry->faceColours, (std::vector<uint16_t>{0x1200 | 50, 0x1200 | 100, 0x1200 | 10}));
    EXPECT_EQ(model.parts[0]->faceGroups[0].tint, 128);
    model.ScaleLightness(64);
    EXPECT_EQ(model.parts[0]->geometry->faceColours, (std::vector<uint16_t>{0x1200 | 25, 0x1200 | 50, 0x1200 | 5}));
    Model strong;
    ColourModel(strong, {0x1200 | 50, 0x1200 | 100});
    // 50 * 300 / 128 is 117 after dropping the fraction; 100 * 300 / 128 is 234 and stops at 127,
    // so it cannot spill into the bits above.
    strong.ScaleLightness(300);
    EXPECT_EQ(strong.pieces[0]->geometry->quadColours, (std::vector<uint16_t>{0x1200 | 117, 0x1200 | 127}));

    Model blend;
    ColourModel(blend, {0x1200 | 10});
    blend.BlendColours(-1, -1, -1, 200);
    EXPECT_EQ(blend.parts[0]->geometry->faceColours[0], 0x1200 | 10);
    // The step from 10 to 0 at weight 1 of 128 is -10 / 128; rounded down that is -1 and gives 9,
    // while rounding toward zero would leave 10. The components given as -1 are left alone.
    blend.BlendColours(-1, -1, 0, 1);
    EXPECT_EQ(blend.parts[0]->geometry->faceColours[0], 0x1200 | 9) << "rounds toward minus infinity";
    // Weight 128 replaces the component completely. The first component sits in the top six bits,
    // hence the shift by 10.
    blend.BlendColours(20, -1, -1, 128);
    EXPECT_EQ(blend.pieces[0]->geometry->quadColours[0] >> 10, 20);
}

// Pairs are applied in order, each over the result of the one before. In the second case 1 becomes
// 2 and then both 2s become 3; a lookup on the original colours would give 2, 3, 3, 4.
TEST(ModelColourEdits, RecolourTables)
{
    struct Case {
        std::vector<uint16_t> finds, replaces, expected;
    };
    // Colours 1, 2, 3, 4 in every case.
    const Case cases[] = {
        {{1, 2, 3}, {10, 20}, {10, 20, 3, 4}},  // the shorter length counts
        {{1, 2}, {2, 3}, {3, 3, 3, 4}},         // A -> B -> C gives C
        {{}, {9, 9}, {1, 2, 3, 4}},             // no finds: nothing
        {{4}, {}, {1, 2, 3, 4}},                // no replacements: nothing
    };
    for (const Case& c : cases) {
        Model model;
        ColourModel(model, {1, 2, 3, 4});
        model.Recolour(c.finds, c.replaces);
        EXPECT_EQ(model.parts[0]->geometry->faceColours, c.expected);
        EXPECT_EQ(model.pieces[0]->geometry->quadColours, c.expected);
    }
    Model one;
    ColourModel(one, {1, 2, 1});
    one.ReplaceColour(1, 7);
    EXPECT_EQ(one.pieces[0]->geometry->quadColours, (std::vector<uint16_t>{7, 2, 7}));
    Model empty;
    empty.Recolour(std::vector<uint16_t>{1}, std::vector<uint16_t>{2});
    empty.ScaleLightness(64);
    EXPECT_TRUE(empty.parts.empty());
}

// 0xFFFF in a table stands for the stored -1, as a find and as a replacement. Both materialIndex
// and secondKey are searched.
TEST(ModelColourEdits, RetextureTablesWith0xFFFFAsNone)
{
    Model model;
    ColourModel(model, {1});
    // The part's group has material 3; the piece's 5 and second key 6.
    model.parts[0]->faceGroups.push_back(model.parts[0]->faceGroups[0]);
    // The copied group differs from the first only in its missing material, so the first call has
    // to change this one and leave material 3 alone.
    model.parts[0]->faceGroups[1].materialIndex = -1;
    model.pieces[0]->faceGroups[0].secondKey = -1;
    model.Retexture(std::vector<uint16_t>{0xFFFF}, std::vector<uint16_t>{7});
    EXPECT_EQ(model.parts[0]->faceGroups[0].materialIndex, 3);
    EXPECT_EQ(model.parts[0]->faceGroups[1].materialIndex, 7);
    EXPECT_EQ(model.pieces[0]->faceGroups[0].materialIndex, 5);
    EXPECT_EQ(model.pieces[0]->faceGroups[0].secondKey, 7);
    model.Retexture(std::vector<uint16_t>{7, 5, 3}, std::vector<uint16_t>{0xFFFF, 5});
    EXPECT_EQ(model.parts[0]->faceGroups[1].materialIndex, -1);
    EXPECT_EQ(model.pieces[0]->faceGroups[0].secondKey, -1);
    EXPECT_EQ(model.parts[0]->faceGroups[0].materialIndex, 3) << "the third find has no replacement";
    model.ReplaceTexture(5, 9);
    EXPECT_EQ(model.pieces[0]->faceGroups[0].materialIndex, 9);
    model.Retexture(std::vector<uint16_t>{}, std::vector<uint16_t>{1});
    EXPECT_EQ(model.pieces[0]->faceGroups[0].materialIndex, 9);
}

TEST(ModelGeometryEdits, TranslateMovesBoundsOnlyWhenValid)
{
    Model model;
    test::BuildTestModel(model);
    // An empty box has to stay empty, while vertices and particle points move: position 1 goes
    // from (4, 0, 0) to (5, 2, 3).
    model.Translate({1, 2, 3});
    EXPECT_TRUE(model.bounds.IsEmpty()) << "never computed";
    const ModelPartPosition& p = model.parts[0]->geometry->positions[1];
    EXPECT_EQ(Vector3(p.x, p.y, p.z), Vector3(5, 2, 3));
    EXPECT_EQ(model.pieces[0]->geometry->vertices[0].x, 2.0f);
    EXPECT_EQ(model.emitterPoints[0]->corners[2].z, 12.0f);
    EXPECT_EQ(model.effectorPoints[0]->corners[0].y, 0.0f);
    model.bounds.radius = 5.0f;
    model.Translate({0, 0, 0});
    EXPECT_EQ(model.bounds.radius, 5.0f) << "empty bounds keep their radius";

    model.ComputeBounds();
    const AABB before = model.bounds;
    // A marker value: if the radius is -1 afterwards, it was Translate that reset it and not
    // something ComputeBounds left.
    model.bounds.radius = 5.0f;
    model.Translate({-1, 0, 2});
    EXPECT_EQ(model.bounds.min, before.min + Vector3(-1, 0, 2));
    EXPECT_EQ(model.bounds.max, before.max + Vector3(-1, 0, 2));
    EXPECT_EQ(model.bounds.radius, -1.0f);
}

TEST(ModelGeometryEdits, TurnsRotationsAndScale)
{
    Model model;
    test::BuildTestModel(model);
    // Zero turns change nothing: modified stays 0 and the points keep their coordinates.
    model.RotateQuarterTurns(0, true);
    EXPECT_EQ(model.parts[0]->geometry->modified, 0);
    EXPECT_EQ(model.emitterPoints[0]->corners[0].x, 1.0f);
    model.RotateQuarterTurns(1, true);
    // (1, 2, 3) turned once is (3, 2, -1), points too.
    EXPECT_EQ(model.emitterPoints[0]->corners[0].x, 3.0f);
    EXPECT_EQ(model.emitterPoints[0]->corners[0].z, -1.0f);
    EXPECT_EQ(model.parts[0]->geometry->modified, 1);

    Model turned;
    test::AddPart(turned, {{1, 0, 0}});
    // 127 is the largest signed byte; a half turn about y negates it to -127, which shows that
    // normals turn with the positions.
    turned.parts[0]->geometry->vertices[0].normal[0] = 127;
    // A half turn about y: (0, 1, 0, 0).
    turned.Rotate(Quaternion(0, 1, 0, 0), true);
    EXPECT_NEAR(turned.parts[0]->geometry->positions[0].x, -1.0f, 1e-6);
    EXPECT_EQ(turned.parts[0]->geometry->vertices[0].normal[0], -127);

    Model scaled;
    test::BuildTestModel(scaled);
    const std::vector<uint16_t> winding = scaled.parts[1]->geometry->lodIndices[0];
    // One negative factor mirrors the shape, yet the triangle order is kept. Position 1 of the
    // second part goes from (1, -3, 2) to (2, 3, 1).
    scaled.Scale({2, -1, 0.5f});
    const ModelPartPosition& q = scaled.parts[1]->geometry->positions[1];
    EXPECT_EQ(Vector3(q.x, q.y, q.z), Vector3(2, 3, 1));
    EXPECT_EQ(scaled.parts[1]->geometry->lodIndices[0], winding) << "scale never reverses triangles";
    EXPECT_EQ(scaled.pieces[0]->geometry->vertices[2].y, -2.0f);
    EXPECT_EQ(scaled.effectorPoints[0]->corners[2].x, -2.0f);
    EXPECT_EQ(scaled.pieces[0]->geometry->modified, 1);
    Model noPositions;
    // Even a part without positions is marked as modified.
    test::AddPart(noPositions, {});
    noPositions.Scale({1, -1, 1});
    EXPECT_EQ(noPositions.parts[0]->geometry->modified, 1);
}

// MirrorZ negates z of positions, normals, tangents and points. A reflection also turns triangles
// round, so the last two indices of each mesh triangle are swapped, in both levels filled here:
// {2, 1, 0} becomes {2, 0, 1}.
TEST(ModelGeometryEdits, MirrorTwiceRestoresWindingNormalsAndHandedness)
{
    Model model;
    test::AddPart(model, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    ModelPartGeometry& g = *model.parts[0]->geometry;
    g.lodIndices[1] = {0, 1, 2, 2, 1, 0};
    // 127 and -128 swap with each mirror. Another value, such as 5, becomes 127 on the first
    // mirror and -128 on the second, so it is not restored.
    const int8_t handedness[3] = {127, -128, 5};
    for (int i = 0; i < 3; ++i) {
        g.vertices[size_t(i)].normal[2] = int8_t(10 * (i + 1));
        g.vertices[size_t(i)].tangent[2] = int8_t(-20);
        g.vertices[size_t(i)].tangent[3] = handedness[i];
    }
    test::AddPiece(model, {test::Billboard(1, 1, 4, 1, 1)});
    model.effectorPoints.push_back(test::Point(0, 1, {0, 0, 2, 0}, {0, 0, 2, 0}, {0, 0, 2, 0}));

    model.MirrorZ();
    EXPECT_EQ(g.lodIndices[0], (std::vector<uint16_t>{0, 2, 1}));
    EXPECT_EQ(g.lodIndices[1], (std::vector<uint16_t>{0, 2, 1, 2, 0, 1}));
    EXPECT_EQ(g.positions[1].z, -6.0f);
    EXPECT_EQ(g.vertices[1].normal[2], -20);
    EXPECT_EQ(g.vertices[1].tangent[2], 20);
    EXPECT_EQ(g.vertices[0].tangent[3], -128);
    EXPECT_EQ(g.vertices[1].tangent[3], 127);
    EXPECT_EQ(g.vertices[2].tangent[3], 127) << "any other handedness becomes 127";
    EXPECT_EQ(model.pieces[0]->geometry->vertices[0].z, -4.0f);
    // The piece's quads keep their index order; their vertices alone are mirrored.
    EXPECT_EQ(model.pieces[0]->geometry->indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(model.effectorPoints[0]->corners[2].z, -2.0f);

    model.MirrorZ();
    EXPECT_EQ(g.lodIndices[0], (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(g.lodIndices[1], (std::vector<uint16_t>{0, 1, 2, 2, 1, 0}));
    EXPECT_EQ(g.positions[1].z, 6.0f);
    EXPECT_EQ(g.vertices[1].normal[2], 20);
    EXPECT_EQ(g.vertices[0].tangent[3], 127);
    EXPECT_EQ(g.vertices[1].tangent[3], -128);
    EXPECT_EQ(g.vertices[2].tangent[3], -128) << "any other value became 127 on the first mirror";

    Model bare;
    test::AddPart(bare, {{1, 2, 3}});
    // With the vertex records gone the positions are left alone too, so z stays 3 although the
    // triangle order is still reversed.
    bare.parts[0]->geometry->vertices.clear();
    bare.MirrorZ();
    EXPECT_EQ(bare.parts[0]->geometry->positions[0].z, 3.0f) << "without vertex records only the winding";
    EXPECT_EQ(bare.parts[0]->geometry->lodIndices[0], (std::vector<uint16_t>{0, 2, 1}));
}

TEST(ModelPartFlags, SetAndQueryOverPartsAndPieces)
{
    Model model;
    test::BuildTestModel(model);
    model.SetWeldNormals(3);
    EXPECT_EQ(model.parts[1]->geometry->weldNormals, 3);
    model.SetTilePositionFlag(true);
    EXPECT_NE(model.parts[0]->drawState.drawFlags & kDrawTilePositions, 0u);
    model.SetTilePositionFlag(false);
    EXPECT_EQ(model.parts[1]->drawState.drawFlags & kDrawTilePositions, 0u);

    model.SetCastsShadows(false);
    EXPECT_FALSE(model.CastsShadows());
    // One flagged part or piece is enough for the query; the parts' bits are still clear here.
    model.pieces[0]->flags |= 0x01;
    EXPECT_TRUE(model.CastsShadows());
    const uint64_t drawFlags = model.parts[1]->drawState.drawFlags;
    model.SetCastsShadows(true);
    EXPECT_EQ(model.parts[1]->flags & 0x01, 0x01);
    EXPECT_EQ(model.parts[1]->drawState.drawFlags, drawFlags) << "the draw flag stays";
    EXPECT_FALSE(model.HasRenderableFlag8());
    model.SetRenderableFlag8(true);
    EXPECT_TRUE(model.HasRenderableFlag8());
    EXPECT_EQ(model.pieces[0]->flags & 0x08, 0x08);
    model.SetRenderableFlag8(false);
    EXPECT_FALSE(model.HasRenderableFlag8());

    EXPECT_TRUE(model.HasBlendedGeometry()) << "a piece counts as blended";
    EXPECT_TRUE(model.HasUnblendedParts());
    // The address is that of the model, so following it as an animator would be undefined.
    // ClearOverrides may therefore only null the pointers, without releasing or reading what they
    // point to.
    AnimatorState* record = reinterpret_cast<AnimatorState*>(&model);  // stored, never read
    model.parts[0]->override = record;
    model.pieces[0]->override = record;
    const int32_t flags = model.parts[0]->flags;
    model.ClearOverrides();
    EXPECT_EQ(model.parts[0]->override, nullptr);
    EXPECT_EQ(model.pieces[0]->override, nullptr);
    EXPECT_EQ(model.parts[0]->flags, flags);

    Model piecesOnly;
    test::AddPiece(piecesOnly, {test::Billboard(0, 0, 0, 1, 1)});
    // A piece alone makes the model blended, and a model without parts has no unblended ones.
    EXPECT_TRUE(piecesOnly.HasBlendedGeometry());
    EXPECT_FALSE(piecesOnly.HasUnblendedParts());
    piecesOnly.SetCastsShadows(true);
    EXPECT_TRUE(piecesOnly.CastsShadows());

    Model blendedParts;
    test::AddPart(blendedParts, {{0, 0, 0}});
    blendedParts.parts[0]->drawState.alphaMode = &MaterialAlphaMode::kValues[2];
    EXPECT_TRUE(blendedParts.HasBlendedGeometry());
    EXPECT_FALSE(blendedParts.HasUnblendedParts());
    EXPECT_FALSE(Model().HasBlendedGeometry());

    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    model.SetHighlight(colour, 2.0f);
    model.SetSecondHighlight(colour, 3.0f);
    EXPECT_EQ(model.highlightColour[3], 0.4f);
    EXPECT_EQ(model.highlightScale, 2.0f);
    EXPECT_EQ(model.secondHighlightColour[1], 0.2f);
    EXPECT_EQ(model.secondHighlightScale, 3.0f);
}

// The entry of a label is the mean position of the vertices bound to it across skinned parts and
// pieces, followed by their count. The table is rebuilt to the highest label plus one.
TEST(ModelBones, PrepareBonesAveragesEachLabelsVertices)
{
    Model model;
    // Mesh part 0: label 7 = local bone 1 over vertices 0 and 2 of (0,0,0), (4,0,0), (0,6,0).
    test::AddPart(model, {{0, 0, 0}, {4, 0, 0}, {0, 6, 0}});
    // Mesh part 1: labels 7 and 2, with bone 2's group of vertex 1.
    test::AddPart(model, {{-2, 1, 1}, {1, -3, 2}, {0, 0, 5}});
    ModelPartGeometry& second = *model.parts[1]->geometry;
    // Pairs of label and local bone. Label 4's bone 3 gets no vertex group, so its entry must come
    // out as zeros and not as a division by a zero count.
    second.boneLabelMap = {{2, 2}, {7, 1}, {4, 3}};
    second.boneIdCount = 4;
    FindOrInsertBoneVertexGroup(second.boneVertexGroups, 2) = {1};
    // An unskinned part's labels do not count.
    test::AddPart(model, {{100, 100, 100}});
    // One bone id means unskinned. If this part did count, label 20 would stretch the table to 21
    // entries.
    model.parts[2]->geometry->boneIdCount = 1;
    model.parts[2]->geometry->boneLabelMap = {{20, 1}};
    // A skinned piece: label 9 = bone 1 over its vertices 0 and 1.
    test::AddPiece(model, {test::Billboard(1, 1, 1, 1, 1), test::Billboard(3, 5, 7, 1, 1)});
    BillboardGeometry& piece = *model.pieces[0]->geometry;
    piece.boneCount = 2;
    piece.boneMap = {{9, 1}};
    FindOrInsertBoneVertexGroup(piece.boneVertexGroups, 1) = {0, 1};

    // Old contents must not survive a rebuild: entry 0 is back to its default afterwards.
    model.boneTable = {{9, 9, 9, 9}};
    model.PrepareBones();
    // Label 9 is the highest in use, hence ten entries. Label 7 sums to (-2, 7, 6) over four
    // vertices, a mean of (-0.5, 1.75, 1.5).
    ASSERT_EQ(model.boneTable.size(), 10u);
    // Label 7: (0,0,0), (0,6,0) of part 0 and (-2,1,1), (0,0,5) of part 1.
    EXPECT_EQ(model.boneTable[7], (ModelBoneEntry{-0.5f, 1.75f, 1.5f, 4}));
    EXPECT_EQ(model.boneTable[2], (ModelBoneEntry{1, -3, 2, 1}));
    EXPECT_EQ(model.boneTable[4], (ModelBoneEntry{0, 0, 0, 0})) << "a label no vertex carries";
    EXPECT_EQ(model.boneTable[9], (ModelBoneEntry{2, 3, 4, 2}));
    EXPECT_EQ(model.boneTable[0], (ModelBoneEntry{}));

    Model unskinned;
    test::AddPart(unskinned, {{1, 1, 1}});
    unskinned.parts[0]->geometry->boneIdCount = 1;
    unskinned.boneTable = {{1, 2, 3, 4}};
    // With nothing skinned the rebuild is skipped, so an existing table is kept rather than
    // emptied.
    unskinned.PrepareBones();
    EXPECT_EQ(unskinned.boneTable, (std::vector<ModelBoneEntry>{{1, 2, 3, 4}})) << "the table stays";
}

}  // namespace
}  // namespace mrv
