// Vertex colours and material-settings slots of mesh parts: blending towards the tint, the
// boost, layered blend levels (from material files served by the loopback content server and
// loaded into the material table), the default colour and the flags recomputed from the groups.
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "client/config/tests/PackedArchives.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/materials/MaterialTable.h"
#include "core/math/Colour.h"

namespace mrv {
namespace {

// The first HSL value whose table entry passes the test (the table is tested where it is built).
template <typename P>
uint16_t FindHsl(P&& test)
{
    const uint32_t* table = GetHslToRgbTable();
    for (uint32_t n = 0; n < 65536; ++n) {
        if (test(table[n] >> 16, (table[n] >> 8) & 0xFF, table[n] & 0xFF)) return uint16_t(n);
    }
    ADD_FAILURE() << "no HSL value fits";
    return 0;
}

// Face colours of the cases: black (lightness 0), a green whose red and blue are below 128 and
// green at least 128 (blending 255 towards grey 128 gives 127 / 128 / 127 for any such), and
// red channels of exactly 100 and 200.
uint16_t Black() { return 0; }
uint16_t Greenish() { return FindHsl([](uint32_t r, uint32_t g, uint32_t b) { return r < 128 && b < 128 && g >= 128; }); }
uint16_t Red(uint32_t value) { return FindHsl([value](uint32_t r, uint32_t, uint32_t) { return r == value; }); }

uint32_t RgbOf(uint16_t hsl) { return GetHslToRgbTable()[hsl]; }

// One triangle over three vertices and one face group (material 7) covering it.
struct OneTriangle {
    Model model;
    ModelPart part{&model, 1u};

    explicit OneTriangle(uint16_t faceHsl, uint16_t tint = 64, int32_t material = 7)
    {
        ModelPartGeometry& g = *part.geometry;
        g.vertices.resize(3);
        g.lodIndices[0] = {0, 1, 2};
        g.faceColours = {faceHsl};
        g.faceAlphas = {77};
        FaceGroup group;
        group.materialIndex = material;
        group.tint = tint;
        group.lodRange[0] = {0, 3};
        part.faceGroups.push_back(group);
    }
    const ModelPartVertex& V(size_t n) const { return part.geometry->vertices[n]; }
};

std::array<int, 3> Rgb(const uint8_t* c) { return {c[0], c[1], c[2]}; }

TEST(ModelVertexColours, BlendTintAndBoost)
{
    struct Case {
        const char* name;
        uint16_t face;
        uint16_t tint;
        uint8_t amount, boost;
        int channels;                 // leading channels (R, G, B) with an expected value
        std::array<int, 3> expected;  // by hand from the blend and boost formulas
    };
    const Case cases[] = {
        {"plain", Greenish(), 64, 0, 0, 0, {}},
        // (f x 1 + 128 x 255) / 256: 127 for f < 128, 128 for f >= 128
        {"blend 255 tint 64", Greenish(), 64, 255, 0, 3, {127, 128, 127}},
        // tint >= 128 blends towards white: (0 + 255 x 255) / 256 = 254
        {"tint 128 is white", Black(), 128, 255, 0, 3, {254, 254, 254}},
        {"tint 127 is grey 254", Black(), 127, 255, 0, 3, {253, 253, 253}},
        // 100 x 320 >> 8 = 125; min(200 x 511, 65535) >> 8 = 255
        {"boost 64 on 100", Red(100), 64, 0, 64, 1, {125}},
        {"boost 255 on 200", Red(200), 64, 0, 255, 1, {255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneTriangle t(c.face, c.tint);
        MaterialRecord m;
        m.flag28 = c.amount;
        m.flag29 = c.boost;
        t.part.ComputeVertexColours({{7, &m}});
        const uint32_t f = RgbOf(c.face);
        const std::array<int, 3> plain{int(f >> 16), int((f >> 8) & 0xFF), int(f & 0xFF)};
        for (size_t n = 0; n < 3; ++n) {
            const std::array<int, 3> got = Rgb(t.V(n).colour);
            for (size_t k = 0; k < 3; ++k) {
                if (int(k) < c.channels) {
                    EXPECT_EQ(got[k], c.expected[k]);
                } else if (c.boost == 0) {
                    EXPECT_EQ(got[k], plain[k]);
                }
            }
            EXPECT_EQ(t.V(n).colour[3], 77);
            EXPECT_EQ(Rgb(t.V(n).unwhitenedColour), plain);
        }
    }
}

// Two-level material files of group 0 of archive 26: 0 and 2 carry their value (flag word bit
// 14) as the bits of 0.25 and 0.5, 1 has no flag bits and keeps the default 1.0.
std::string LayeredMaterialsManifest()
{
    return R"({"archiveCount": 61, "archives": [{"id": 26, "groups": [{"id": 0, "files": [
        {"id": 0, "hex": "01000040003e800000000000000000"}, {"id": 1, "hex": "0100000000000000000000"},
        {"id": 2, "hex": "01000040003f000000000000000000"}]}]}]})";
}

class ModelLayeredColours : public test::PackedManifestTest<LayeredMaterialsManifest> {};

TEST_F(ModelLayeredColours, TheMaterialFilesValueIsHowFarTheFaceColourIsKept)
{
    test::ContentServerProcess server;
    ASSERT_TRUE(server.Start({}, s_root));
    test::StoreWithWorker harness(server);
    MaterialDefinitionList definitions(harness.store.get(), harness.archives->Get(26));
    MaterialTable table;
    ASSERT_TRUE(harness.TickUntil([&] { return table.Update(definitions); }));
    ASSERT_EQ(definitions.DecodedCount(), 3);
    struct Case {
        int32_t material;
        int expected;  // on a black face with tint 64 (grey 128), by hand
    };
    const Case cases[] = {
        {0, 95},  // 0.25: c = 191, 128 x 191 / 256 = 95 (c = 192 would give 96)
        {1, 0},   // 1.0: c = 0, the face colour
        {2, 63},  // 0.5: c = 127 (127.5 truncated), 128 x 127 / 256 = 63
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("material " + std::to_string(c.material));
        const MaterialRecord& m = table.Get(c.material);
        ASSERT_EQ(m.id, c.material);
        ASSERT_TRUE(m.Layered());
        OneTriangle t(Black(), 64, c.material);
        t.part.ComputeVertexColours({{c.material, &m}});
        for (size_t n = 0; n < 3; ++n) {
            EXPECT_EQ(Rgb(t.V(n).colour), (std::array<int, 3>{c.expected, c.expected, c.expected}));
            EXPECT_EQ(Rgb(t.V(n).unwhitenedColour), (std::array<int, 3>{0, 0, 0}));
        }
    }
}

TEST(ModelVertexColours, DefaultColourWithoutMaterialOrGroups)
{
    OneTriangle absent(Greenish(), 64, 99);  // material 99 is not in the map
    MaterialRecord m;
    m.flag28 = 255;
    absent.part.ComputeVertexColours({{7, &m}});
    const uint32_t f = RgbOf(Greenish());
    EXPECT_EQ(Rgb(absent.V(1).colour), (std::array<int, 3>{int(f >> 16), int((f >> 8) & 0xFF), int(f & 0xFF)}));
    EXPECT_EQ(Rgb(absent.V(1).unwhitenedColour), Rgb(absent.V(1).colour));

    OneTriangle none(Red(200));
    none.part.faceGroups.clear();
    for (ModelPartVertex& v : none.part.geometry->vertices) v.materialSlot[0] = 9;
    none.part.ComputeVertexColours({{7, &m}});
    for (size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(none.V(n).colour[0], 200);  // the material is not used without groups
        EXPECT_EQ(Rgb(none.V(n).unwhitenedColour), Rgb(none.V(n).colour));
        EXPECT_EQ(none.V(n).colour[3], 77);
        EXPECT_EQ(none.V(n).materialSlot[0], 9);  // colours leave the slot alone
    }
}

TEST(ModelMaterialSlots, SlotsAndUnionOfFlags)
{
    OneTriangle t(Black());
    ModelPartGeometry& g = *t.part.geometry;
    g.vertices.resize(6);
    g.lodIndices[0] = {0, 1, 2, 3, 4, 5};
    g.faceColours.push_back(g.faceColours[0]);
    g.faceAlphas.push_back(1);
    FaceGroup second = t.part.faceGroups[0];
    second.materialIndex = 8;
    second.lodRange[0] = {3, 6};
    t.part.faceGroups.push_back(second);

    MaterialRecord a, b;
    a.texture1B = 1;      // T3 -> 0x10
    b.texture1A = 1;      // T2 -> 0x20
    b.flags136[3] = 1;    // keep textures -> 0x200
    t.part.drawState.drawFlags = 0x80 | 0x10 | 0x20 | 0x200;
    t.part.AssignMaterialSlots({{7, &a}, {8, &b}}, {{7, 0x0201}});
    EXPECT_EQ(t.part.drawState.drawFlags, 0x80u | 0x10u | 0x20u | 0x200u);
    for (size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(g.vertices[n].materialSlot[0], 0x01);
        EXPECT_EQ(g.vertices[n].materialSlot[1], 0x02);
    }
    for (size_t n = 3; n < 6; ++n) {  // not in the slot map: slot 0
        EXPECT_EQ(g.vertices[n].materialSlot[0], 0);
        EXPECT_EQ(g.vertices[n].materialSlot[1], 0);
    }

    // Flags cleared first; a layered part takes only the keep flag.
    MaterialRecord plain;
    t.part.AssignMaterialSlots({{7, &plain}, {8, &plain}}, {});
    EXPECT_EQ(t.part.drawState.drawFlags, 0x80u);
    t.part.drawState.drawFlags = kDrawLayeredMaterial;
    t.part.AssignMaterialSlots({{7, &a}, {8, &b}}, {{8, 0x0029}});
    EXPECT_EQ(t.part.drawState.drawFlags, 0x1u | 0x200u);
    EXPECT_EQ(g.vertices[4].materialSlot[0], 0x29);
    EXPECT_EQ(g.vertices[4].materialSlot[1], 0x00);
}

TEST(ModelVertexColours, ColoursOnlyBuild)
{
    Model model;
    test::AddPart(model, {{0, 0, 0, 0, 0, {}}, {1, 0, 0, 0, 0, {}}, {0, 0, 1, 0, 0, {}}});  // material 3
    test::AddPiece(model, {test::Billboard(0, 0, 0, 1, 1), test::Billboard(1, 0, 0, 1, 1),
                           test::Billboard(1, 1, 0, 1, 1), test::Billboard(0, 1, 0, 1, 1)});
    model.parts[0]->geometry->faceColours = {Black()};
    model.buildState = ModelBuildState::MaterialsApplied;
    MaterialTable table;
    table.Records().resize(4);
    table.Records()[3].valid = 1;
    table.Records()[3].flag28 = 255;  // blend fully towards the group's grey 128
    model.BuildColoursOnly(table);
    const ModelPartVertex& v = model.parts[0]->geometry->vertices[1];
    EXPECT_EQ(Rgb(v.colour), (std::array<int, 3>{127, 127, 127}));  // 128 x 255 / 256
    EXPECT_EQ(Rgb(v.unwhitenedColour), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(v.colour[3], 200);
    const uint32_t quad = RgbOf(0x4321);
    for (const BillboardVertex& b : model.pieces[0]->geometry->vertices) {
        EXPECT_EQ(Rgb(b.colour), (std::array<int, 3>{int(quad >> 16), int((quad >> 8) & 0xFF), int(quad & 0xFF)}));
        EXPECT_EQ(b.colour[3], 255);
    }
    EXPECT_EQ(model.buildState, ModelBuildState::MaterialsApplied);
    EXPECT_TRUE(model.materialSets.Size() == 0);
}

}  // namespace
}  // namespace mrv
