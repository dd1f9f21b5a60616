// Material records and their references at each texturing level, the sort order of lists, the
// lookup rule, and the settings blocks of the standard materials against
// settings_block_expect.py (written from the block tables).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "client/renderer/materials/MaterialSettingsBlock.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/materials/tests/StandardStoreTest.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Follows a material from its record to what is made of it: a reference in a MaterialRefList,
// holding texture ids and sizes, and a MaterialSettingsBlock, whose raw bytes are compared as hex
// text. The reference tests build records by hand and append them directly or through a
// MaterialTable. The settings test fills the table from the archive's definitions and compares
// each block with a script's output. The texture quality level is shared by the whole process, so
// the test that changes it also puts it back.
std::string Hex(const uint8_t* data, size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // High half first, two lower-case digits for each byte, so 0x1F becomes "1f". The text is
    // compared exactly, so the letter case matters.
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// A one-level record with textures 10 and 11, both of size 128. The keep argument sets
// flags136[3], which the case names below call flag 139 (136 + 3).
MaterialRecord OneLevel(bool alphaTested, bool keep)
{
    MaterialRecord r;
    r.valid = 1;
    r.id = 7;
    r.textureSize = 128;
    r.hasTexture0 = 1;
    r.texture1B = 1;
    r.texture0 = 10;
    r.texture1 = 11;
    r.alphaMode = &MaterialAlphaMode::kValues[alphaTested ? 1 : 0];
    r.flags136[3] = keep ? 1 : 0;
    return r;
}

// A two-level record with three textures of different sizes, so a size paired with the wrong
// texture would show. Here alphaTested picks alpha entry 2, which the case table calls blended,
// where OneLevel picks entry 1.
MaterialRecord TwoLevel(bool alphaTested, bool keep)
{
    MaterialRecord r;
    r.valid = 1;
    r.twoLevel = 1;
    r.id = 8;
    r.textureA = 20;
    r.textureB = 21;
    r.textureC = 22;
    r.sizeA = 256;
    r.sizeB = 128;
    r.sizeC = 64;
    r.alphaMode = &MaterialAlphaMode::kValues[alphaTested ? 2 : 0];
    r.flags136[3] = keep ? 1 : 0;
    return r;
}

// Levels 1 and 2 keep the textures. Level 0 drops them unless flag 139 is set or the alpha mode is
// not opaque, and in that last case a one-level material keeps texture 0 alone while a two-level
// one keeps all three.
TEST(MaterialRefs, TexturesKeptAtEachTexturingLevel)
{
    // One record appended at one level, with the texture ids and sizes its reference should hold.
    // A dropped or unused slot is id -1 with size 0.
    struct Case {
        const char* what;
        MaterialRecord record;
        int32_t level;
        int32_t textures[3];
        int32_t sizes[3];
    };
    const Case cases[] = {
        {"one-level, level 2", OneLevel(false, false), 2, {10, 11, -1}, {128, 128, 0}},
        {"one-level, level 1", OneLevel(false, false), 1, {10, 11, -1}, {128, 128, 0}},
        {"one-level opaque, level 0", OneLevel(false, false), 0, {-1, -1, -1}, {0, 0, 0}},
        {"one-level alpha-tested, level 0: texture 0 only", OneLevel(true, false), 0, {10, -1, -1}, {128, 0, 0}},
        {"one-level opaque with flag 139, level 0", OneLevel(false, true), 0, {10, 11, -1}, {128, 128, 0}},
        {"two-level, level 1", TwoLevel(false, false), 1, {20, 21, 22}, {256, 128, 64}},
        {"two-level opaque, level 0", TwoLevel(false, false), 0, {-1, -1, -1}, {0, 0, 0}},
        {"two-level blended, level 0", TwoLevel(true, false), 0, {20, 21, 22}, {256, 128, 64}},
        {"two-level with flag 139, level 0", TwoLevel(false, true), 0, {20, 21, 22}, {256, 128, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaterialRefList list;
        list.Append(c.record, 1, c.level);
        ASSERT_EQ(list.Size(), 1u);
        // The reference is appended with its material id even when all its textures are dropped,
        // so the list still has an entry for the material.
        EXPECT_EQ(list[0].materialId, c.record.id);
        EXPECT_EQ(list[0].sync, 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(list[0].textures[i], c.textures[i]) << i;
            EXPECT_EQ(list[0].sizes[i], c.sizes[i]) << i;
        }
    }
    // The current level is the texture quality (1 at start).
    EXPECT_EQ(TextureQualityLevel(), 1);
    // Append without a level argument uses this shared setting. At 0 the opaque record loses its
    // textures, as in the table above.
    SetTextureQualityLevel(0);
    MaterialRefList list;
    list.Append(OneLevel(false, false), 0);
    EXPECT_EQ(list[0].textures[0], -1);
    // Back to the starting value, which the check above relies on when tests run again in the same
    // process.
    SetTextureQualityLevel(1);
}

TEST(MaterialRefs, SortingPutsTheLargestSquaresFirst)
{
    MaterialRefList list;
    // The sort key is the sum of the squared sizes: {128, 128, 0} gives 2 * 16384 = 32768 and
    // beats three 64s at 3 * 4096 = 12288. The material id records the position before sorting.
    const int32_t sizes[][3] = {{64, 64, 64}, {256, 0, 0}, {128, 128, 0}, {0, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        MaterialRef r;
        r.materialId = i;
        for (int k = 0; k < 3; ++k) r.sizes[k] = sizes[i][k];
        list.Push(r);
    }
    list.Sort();
    const int32_t order[] = {1, 2, 0, 3};  // keys 65536, 32768, 12288, 0
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list[size_t(i)].materialId, order[i]) << i;
    // Already in order, it stays.
    list.Sort();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list[size_t(i)].materialId, order[i]) << i;
}

TEST(MaterialRefs, OutOfRangeIdsGiveTheDefaultRecord)
{
    MaterialTable table;
    table.Records().resize(3);
    for (int32_t i = 0; i < 3; ++i) {
        table.Records()[size_t(i)] = OneLevel(false, false);
        table.Records()[size_t(i)].id = i;
    }
    // The record keeps its id of 1, so the -1 expected below shows that the lookup goes by valid
    // and not by the id.
    table.Records()[1].valid = 0;  // a hole
    MaterialRefList list;
    // 5 is past the end, 1 is the hole and -7 is negative; each still adds a reference, made from
    // the default record. Only 2 finds its material.
    for (int32_t id : {5, 1, -7, 2}) table.AppendMaterial(list, id, 1);
    // -1 is a case of its own: although 1 is passed for sync, the reference comes out with sync 0.
    table.AppendMaterial(list, -1, 1);
    ASSERT_EQ(list.Size(), 5u);
    EXPECT_EQ(list[0].materialId, -1);
    EXPECT_EQ(list[0].textures[0], -1);
    EXPECT_EQ(list[1].materialId, -1);
    EXPECT_EQ(list[2].materialId, -1);
    EXPECT_EQ(list[3].materialId, 2);
    EXPECT_EQ(list[3].textures[0], 10);
    EXPECT_EQ(list[4].materialId, -1);
    EXPECT_EQ(list[4].sync, 0);  // the empty reference
}

// Converting NaN or an out-of-range value to an integer with a plain cast is undefined in C++, so
// these inputs need fixed answers: 0 for NaN, the nearest limit for the infinities. Values in
// range are cut toward zero, -2.9 to -2.
TEST(MaterialSettings, SaturatingConversions)
{
    EXPECT_EQ(SaturateToInt(NAN), 0);
    EXPECT_EQ(SaturateToInt(INFINITY), INT32_MAX);
    EXPECT_EQ(SaturateToInt(-INFINITY), INT32_MIN);
    EXPECT_EQ(SaturateToInt(-2.9), -2);
    EXPECT_EQ(SaturateToInt(65535.9), 65535);
}

class MaterialSettingsTest : public test::StandardStoreTest {};

TEST_F(MaterialSettingsTest, BlocksOfTheStandardMaterialsMatchTheEncoder)
{
    MaterialDefinitionList definitions(&Store(), Archive(26));
    MaterialTable table;
    EXPECT_FALSE(table.IsFilled());
    ASSERT_TRUE(TickUntil([&] { return table.Update(definitions); }));
    // One for each id from 0 to 12, hole included. The extra last record of the definition list is
    // not carried over.
    ASSERT_EQ(table.Records().size(), 13u);

    int status = 0;
    const std::string expected =
        test::RunCommand("python3 -B " MRV_TEST_SOURCE_DIR "/tests/settings_block_expect.py " MRV_STANDARD_DESCRIPTION,
                   &status);
    ASSERT_EQ(status, 0) << expected;
    std::istringstream lines(expected);
    // Every slot has its own x, y and size, so swapped slots or axes would change the bytes.
    const int32_t x[3] = {300, 301, 302}, y[3] = {5, 105, 205}, sizes[3] = {4, 5, 6};
    size_t checked = 0;
    // The script prints pairs of id and hex text. Reading the id fails at the end of the output,
    // which ends the loop.
    for (int32_t id; lines >> id;) {
        std::string hex;
        lines >> hex;
        SCOPED_TRACE("material " + std::to_string(id));
        const MaterialRecord& record = table.Get(id);
        ASSERT_EQ(record.valid, 1);
        MaterialSettingsBlock block;
        block.SetMaterial(record);
        block.SetTextureSlots(x, y, sizes);
        EXPECT_EQ(Hex(block.Data(), MaterialSettingsBlock::kBytes), hex);
        ++checked;
    }
    // Without this count, empty output would pass with nothing compared. 13 ids less the hole make
    // 12.
    EXPECT_EQ(checked, 12u);

    // Conversion: a standalone texture forces opaque; material 0 keeps its alpha test.
    EXPECT_EQ(table.Get(5).alphaMode, &MaterialAlphaMode::kValues[0]);
    EXPECT_EQ(table.Get(0).alphaMode, &MaterialAlphaMode::kValues[1]);
    EXPECT_EQ(table.Get(0).alphaThreshold, 128);
    EXPECT_EQ(table.Get(1).kindIs6, 1);
    // Element 3 of flags36 is flag 39 (36 + 3), the one the detail mode check below refers to.
    EXPECT_EQ(table.Get(1).flags36[3], 1);
    EXPECT_EQ(table.Get(1).detailMode, &MaterialDetailMode::kValues[1]);  // flag 39 set
    EXPECT_EQ(table.Get(4).id, -1);                                        // the hole
    // An id past the end gives the default record, as the hole does.
    EXPECT_EQ(table.Get(99).id, -1);
}

TEST(MaterialSettings, BuiltInBlocksAndTheEmissiveTexel)
{
    MaterialRecord two = MaterialRecord::DefaultTwoLevel(-3);
    two.emissiveColour = 0x102030;
    MaterialSettingsBlock block;
    block.SetMaterial(two);
    // Texel (2, 1) of a block with three texels in a row and four bytes in a texel: 4 * (3 * 1 +
    // 2) = byte 20.
    const uint8_t* t21 = block.Data() + 4 * (3 * 1 + 2);
    EXPECT_EQ(Hex(t21, 4), "102030ff");
    two.emissiveColour = 0;
    // The same block is filled again on purpose: the earlier colour must be overwritten. A colour
    // of 0 clears the fourth byte too, where any other colour tested here gives ff.
    block.SetMaterial(two);
    EXPECT_EQ(Hex(block.Data() + 4 * (3 * 1 + 2), 4), "00000000");
    EXPECT_TRUE(block.IsTwoLevel());
    block.SetMaterial(MaterialRecord::DefaultOneLevel(-2));
    EXPECT_FALSE(block.IsTwoLevel());
    EXPECT_EQ(Hex(block.Data() + 4 * 3, 4), "04fb59a6");  // (0, 1): specular 0 clamps to 5; normal scale 1
}

}  // namespace
}  // namespace mrv
