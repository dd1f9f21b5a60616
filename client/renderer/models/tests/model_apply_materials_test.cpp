// Materials applied to mesh parts and billboard pieces (the default record, refraction, face
// alpha, the draw flags and batch-flag byte, billboards never opaque) and tile-position stamps.
#include <gtest/gtest.h>

#include "ModelTestSupport.h"

namespace mrv {
namespace {

// Modes are compared by address, so expectations must use the same table entries. The tests here
// use 0 as opaque, 1 as alpha-tested and 2 as blended.
const MaterialAlphaMode* Mode(int n) { return &MaterialAlphaMode::kValues[n]; }

// One triangle part beside a table of four records and a valid default. The constructor's index
// picks the record: 0 to 3 reach the table, anything else falls to the default. Record() marks an
// entry valid as it hands it out, so a test only fills in what it needs.
struct OnePartModel {
    Model model;
    MaterialTable table;

    explicit OnePartModel(int32_t material)
    {
        test::AddPart(model, {{0, 0, 0, 0, 0, {}}, {1, 0, 0, 0, 0, {}}, {0, 0, 1, 0, 0, {}}});
        Part().faceGroups[0].materialIndex = material;
        // Replaces the whole default record, so the valid byte has to be set after it.
        table.Default() = MaterialRecord::DefaultOneLevel();
        table.Default().valid = 1;
        table.Records().resize(4);
    }
    ModelPart& Part() { return *model.parts[0]; }
    MaterialRecord& Record(size_t n)
    {
        table.Records()[n].valid = 1;
        return table.Records()[n];
    }
};

TEST(ModelApplyMaterials, DefaultRecordAndEmptyDefault)
{
    // Index -1 names no record, so the values set on the default must turn up in the part's draw
    // state.
    OnePartModel m(-1);
    m.table.Default().flags136[4] = 1;  // highlight -> 0x1000
    m.table.Default().alphaMode = Mode(1);
    m.table.Default().alphaThreshold = 90;
    m.model.ApplyMaterials(m.table);
    EXPECT_EQ(m.Part().drawState.drawFlags & 0x1000u, 0x1000u);
    EXPECT_EQ(m.Part().drawState.alphaMode, Mode(1));
    EXPECT_EQ(m.Part().drawState.alphaThreshold, 90);
    EXPECT_EQ(m.Part().materials.Size(), 1u);
    EXPECT_EQ(m.model.buildState, ModelBuildState::MaterialsApplied);

    OnePartModel empty(7);  // out of range, and the default is empty
    empty.table.Default().valid = 0;
    // Preset so that an untouched value shows: without a usable material 0x82 stays as it was, no
    // material is attached, and only the alpha mode moves, to blended.
    empty.Part().drawState.drawFlags = 0x80 | 0x2;
    empty.model.ApplyMaterials(empty.table);
    EXPECT_EQ(empty.Part().drawState.alphaMode, Mode(2));
    EXPECT_EQ(empty.Part().drawState.drawFlags, 0x82u);
    EXPECT_EQ(empty.Part().materials.Size(), 0u);
}

TEST(ModelApplyMaterials, RefractionAndFaceAlpha)
{
    // The record asks for alpha testing, yet the part must come out opaque with these refraction
    // values. The four scalars then hold refraction, a ratio divided by refraction2 (1.000293 /
    // 1.33, about 0.752), value160 and zero.
    OnePartModel m(2);
    MaterialRecord& r = m.Record(2);
    r.alphaMode = Mode(1);
    r.alphaThreshold = 128;
    r.refraction = 0.5f;
    r.refraction2 = 1.33f;
    r.value160 = 0.25f;
    m.model.ApplyMaterials(m.table);
    EXPECT_EQ(m.Part().drawState.alphaMode, Mode(0));
    EXPECT_EQ(m.Part().materialScalars[0], 0.5f);
    EXPECT_FLOAT_EQ(m.Part().materialScalars[1], 1.000293f / 1.33f);
    EXPECT_EQ(m.Part().materialScalars[2], 0.25f);
    EXPECT_EQ(m.Part().materialScalars[3], 0.0f);

    OnePartModel alpha(2);
    MaterialRecord& a = alpha.Record(2);
    a.alphaMode = Mode(1);
    a.alphaThreshold = 140;
    a.refraction2 = 1.0f;
    // Face alpha in the geometry turns the record's alpha-tested mode into blended, while the
    // threshold of 140 is still carried over.
    alpha.Part().geometry->hasFaceAlpha = 1;
    alpha.model.ApplyMaterials(alpha.table);
    EXPECT_EQ(alpha.Part().drawState.alphaMode, Mode(2));
    EXPECT_EQ(alpha.Part().drawState.alphaThreshold, 140);
}

TEST(ModelApplyMaterials, DrawFlagsFollowTheirBytes)
{
    struct Case {
        const char* name;
        void (*set)(MaterialRecord&);
        uint64_t flag;
    };
    // Each row sets one byte of the record and names the one draw flag it must raise. The last row
    // sets two: with twoLevel on, texture1B adds nothing, so 0x1 stands alone.
    const Case cases[] = {
        {"layered", [](MaterialRecord& r) { r.twoLevel = 1; }, 0x1},
        {"alpha usage 0", [](MaterialRecord& r) { r.flags36[0] = 1; }, 0x2},
        {"alpha usage 1", [](MaterialRecord& r) { r.flags36[1] = 1; }, 0x4},
        {"alpha usage 2", [](MaterialRecord& r) { r.flags36[2] = 1; }, 0x8},
        {"T3", [](MaterialRecord& r) { r.texture1B = 1; }, 0x10},
        {"T2", [](MaterialRecord& r) { r.texture1A = 1; }, 0x20},
        {"extra", [](MaterialRecord& r) { r.flags136[0] = 1; }, 0x40},
        {"casts shadows", [](MaterialRecord& r) { r.flags136[1] = 1; }, 0x80},
        {"receives shadows", [](MaterialRecord& r) { r.flags136[2] = 1; }, 0x100},
        {"keep textures", [](MaterialRecord& r) { r.flags136[3] = 1; }, 0x200},
        {"highlight", [](MaterialRecord& r) { r.flags136[4] = 1; }, 0x1000},
        {"occlusion", [](MaterialRecord& r) { r.flags136[5] = 1; }, 0x2000},
        {"layered T3 cleared", [](MaterialRecord& r) { r.twoLevel = 1, r.texture1B = 1; }, 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnePartModel m(1);
        MaterialRecord& r = m.Record(1);
        r.refraction2 = 1.0f;
        c.set(r);
        ModelPart& part = m.Part();
        // The preset 0x80 does belong to the material, so it must be cleared unless the row sets
        // it: highlight ends as 0x1C00, not 0x1C80.
        part.drawState.drawFlags = 0x400 | 0x800 | 0x80;  // 0x400 and 0x800 are not the material's
        // A marker that tells a write from no write. A non-zero batch byte replaces it whole, so
        // 0xC0 must not be mixed into the result.
        for (ModelPartVertex& v : part.geometry->vertices) v.batchFlags = 0xC0;
        m.model.ApplyMaterials(m.table);
        EXPECT_EQ(part.drawState.drawFlags, 0xC00u | c.flag);
        // Only the two shadow flags reach the part's low two bits, as 1 for casting and 2 for
        // receiving.
        EXPECT_EQ(part.flags & 3, (c.flag == 0x80 ? 1 : 0) | (c.flag == 0x100 ? 2 : 0));
        // Batch flags: bits 0-2 from 0x2-0x8, bit 3 from 0x200, bits 4-5 from 0x10, 0x20.
        uint8_t batch = uint8_t((c.flag & 0xE) >> 1);
        // The shift has already placed the alpha usage flags, 0x8 becoming 0x4. Of the rest, 0x200
        // moves down to 0x8, while 0x10 and 0x20 keep their values.
        if (c.flag == 0x200) batch |= 0x8;
        if (c.flag == 0x10) batch |= 0x10;
        if (c.flag == 0x20) batch |= 0x20;
        EXPECT_EQ(part.geometry->vertices[0].batchFlags, batch != 0 ? batch : 0xC0);  // zero leaves the bytes
    }
    // A blended part sets bit 3 without any flag.
    OnePartModel blended(1);
    // The check below reads the last vertex, where the loop read the first, so the byte must reach
    // past vertex 0.
    blended.Record(1).alphaMode = Mode(2);
    blended.Record(1).refraction2 = 1.0f;
    blended.model.ApplyMaterials(blended.table);
    EXPECT_EQ(blended.Part().geometry->vertices[2].batchFlags, 0x8);
}

TEST(ModelApplyMaterials, BillboardsAreNeverOpaque)
{
    Model model;
    test::AddPiece(model, {test::Billboard(0, 0, 0, 1, 1)});
    MaterialTable table;
    // AddPiece gives its group material index 5, so six records are the fewest that hold it.
    table.Records().resize(6);
    MaterialRecord& r = table.Records()[5];
    r.valid = 1;
    r.alphaMode = Mode(0);
    r.viewportMapScaleU = 3.0f;
    ModelPiece& piece = *model.pieces[0];
    // Switched on beforehand so that its clearing by ApplyMaterials can be seen.
    piece.options = 1;
    piece.geometry->boneCount = 2;
    model.ApplyMaterials(table);
    EXPECT_EQ(piece.drawState.alphaMode, Mode(2));
    EXPECT_EQ(piece.options & 1u, 0u);
    EXPECT_EQ(piece.billboardParams[0], 3.0f);
    EXPECT_EQ(piece.materials.Size(), 1u);
    // Masks written before the option bit was cleared: 55 stays, and 67, 68 for the bones.
    const EffectMask& allow = piece.drawState.programs[4].allow;
    for (uint32_t d : {28u, 46u, 53u, 55u, 60u, 65u, 67u, 68u, 71u}) EXPECT_TRUE(allow.Test(d)) << d;
    // Nine is the length of the list above, so any further bit set in the two words fails here.
    EXPECT_EQ(__builtin_popcountll(allow.words[0]) + __builtin_popcountll(allow.words[1]), 9);
    EXPECT_EQ(piece.drawState.passMask & 0x10u, 0x10u);
}

TEST(ModelTilePositions, ClampedToTheRangeAnd63)
{
    struct Case {
        float x;
        uint8_t minX, countX;
        uint8_t expected;
    };
    // base 0: tile = floor(x / 512)
    const Case cases[] = {{9 * 512.0f + 1, 10, 4, 10}, {14 * 512.0f, 10, 4, 13}, {11 * 512.0f + 511, 10, 4, 11},
                          {70 * 512.0f, 0, 200, 63}, {-1.0f, 0, 200, 63}};  // -1 is byte 255, clamped down
    // With first tile 10 and count 4 the last tile is 13, so 9 rises to 10 and 14 falls to 13.
    // With 0 and 200 the range would allow 70, but 63 caps it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Model model;
        // Only the first corner has a z of 1024, and it is the one read back. The third argument
        // of SetVertexTiles, 1, shifts z by one tile of 512.
        test::AddPart(model, {{c.x, 0, 2 * 512.0f, 0, 0, {}}, {c.x, 0, 0, 0, 0, {}}, {c.x, 0, 0, 0, 0, {}}});
        model.SetVertexTiles(5, 0, 1, c.minX, 0, c.countX, 8);
        const ModelPartVertex& v = model.parts[0]->geometry->vertices[0];
        EXPECT_EQ(v.tileX, c.expected);
        EXPECT_EQ(v.tileZ, 3);  // floor((1024 + 512) / 512)
        EXPECT_EQ(v.tileLevel, 5);
    }
}

}  // namespace
}  // namespace mrv
