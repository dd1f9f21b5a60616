// Material definitions decoded from the packer's archive 26 (files written by
// tools/contentpack/standard/materials.py) over the real archive store, and files that end
// early or hold values outside the listed ones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/materials/tests/StandardStoreTest.h"

namespace mrv {
namespace {

// Checks material decoding from two sides. The store-backed test polls the list's Load until the
// archive's files have arrived, then compares the decoded records field by field, down to the hole
// and the extra record at the end. The plain tests need no store: one turns hand-written hex into
// bytes, decodes them and looks at the result, the reason text and the record left behind, and the
// other checks the size-code and fixed-point helpers alone.
class MaterialDefinitionsTest : public test::StandardStoreTest {};

// Takes two digits at a time, high digit first. Adjacent literals in the case table are joined by
// the compiler before they get here, so the gaps between them are for reading only. An empty
// string gives no bytes, and an odd last digit is dropped by the i + 1 bound.
std::vector<uint8_t> Hex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST_F(MaterialDefinitionsTest, TheStandardFilesDecodeToTheirFields)
{
    MaterialDefinitionList list(&Store(), Archive(26));
    EXPECT_FALSE(list.IsLoaded());
    // Load answers false until the list is ready, so it is called again on every tick. The call
    // after it checks that a loaded list simply answers true.
    ASSERT_TRUE(TickUntil([&] { return list.Load(); }));
    EXPECT_TRUE(list.Load());
    ASSERT_EQ(list.SlotCount(), 13);  // ids 0 to 12, 4 a hole
    // One record more than there are slots: 13 slots plus a last record, index 13, that no file
    // fills. The decoded count leaves out that record and the hole, which gives 12.
    ASSERT_EQ(list.Records().size(), 14u);
    EXPECT_EQ(list.DecodedCount(), 12);
    const auto& r = list.Records();

    // One-level with every F2 item, no detail block.
    const MaterialDefinition& a = r[0];
    EXPECT_EQ(a.valid, 1);
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(a.twoLevel, 0);
    EXPECT_EQ(a.textureSize, 64);
    EXPECT_EQ(a.hasTexture0, 1);
    EXPECT_EQ(a.texture1A, 1);
    EXPECT_EQ(a.texture1B, 0);
    EXPECT_EQ(a.standaloneTexture, 0);
    EXPECT_EQ(a.texture0, 100);
    EXPECT_EQ(a.texture1, 101);
    // The mode fields are pointers into static value tables, so these checks compare addresses. A
    // copy of a table entry with equal contents would not pass.
    EXPECT_EQ(a.wrapU, &TextureWrapMode::kValues[1]);
    EXPECT_EQ(a.wrapV, &TextureWrapMode::kValues[2]);
    EXPECT_EQ(a.flag136, 1);
    EXPECT_EQ(a.flag28, 1);
    EXPECT_EQ(a.flag137, 0);
    EXPECT_EQ(a.flag141, 1);
    EXPECT_EQ(a.flag140, 0);
    EXPECT_EQ(a.value96, 7);
    EXPECT_EQ(a.value100, 30);  // the viewport-map texture of each texture archive
    // The record holds the reciprocal of the stored scale: 0.25 here means a stored 4, and 2.0
    // below means a stored 0.5.
    EXPECT_FLOAT_EQ(a.viewportMapScaleU, 0.25f);
    EXPECT_FLOAT_EQ(a.viewportMapScaleV, 2.0f);
    EXPECT_FLOAT_EQ(a.viewportMapAnimU, 0.25f);
    EXPECT_FLOAT_EQ(a.viewportMapAnimV, -0.5f);
    EXPECT_FLOAT_EQ(a.specularScale, 2.0f);
    EXPECT_FLOAT_EQ(a.specular, 16.0f);
    EXPECT_FLOAT_EQ(a.normalScale, 1.0f);
    EXPECT_EQ(a.flag29, 1);
    EXPECT_EQ(a.shadingMode, &MaterialShadingMode::kValues[3]);
    EXPECT_EQ(a.alphaMode, &MaterialAlphaMode::kValues[1]);
    EXPECT_EQ(a.alphaThreshold, 128);
    EXPECT_FLOAT_EQ(a.refraction, 1.5f);
    EXPECT_FLOAT_EQ(a.refraction2, 2.0f);
    EXPECT_FLOAT_EQ(a.value160, 0.5f);
    EXPECT_FLOAT_EQ(a.uvAnimU, 1.984375f);
    EXPECT_NEAR(a.uvAnimV, -1.98444f, 1e-5);
    EXPECT_EQ(a.hasDetail, 0);
    EXPECT_EQ(a.colour, 0);
    EXPECT_EQ(a.detailMode, &MaterialDetailMode::kValues[0]);

    // One-level with the detail block.
    const MaterialDefinition& b = r[1];
    EXPECT_EQ(b.textureSize, 128);
    EXPECT_EQ(b.hasTexture0, 0);
    EXPECT_EQ(b.texture1B, 1);
    // An absent texture is -1, not 0.
    EXPECT_EQ(b.texture0, -1);
    EXPECT_EQ(b.texture1, 102);
    EXPECT_FLOAT_EQ(b.normalScale, 1.0f);  // F1 bit 1 clear: not read
    EXPECT_EQ(b.alphaMode, &MaterialAlphaMode::kValues[2]);
    EXPECT_EQ(b.alphaThreshold, 255);
    EXPECT_EQ(b.hasDetail, 1);
    EXPECT_EQ(b.kind, 6);
    EXPECT_EQ(b.value48, -3);
    EXPECT_EQ(b.value52, 77);
    EXPECT_EQ(b.value68, 200);
    EXPECT_EQ(b.flag56, 1);
    EXPECT_EQ(b.value60, 9);
    EXPECT_EQ(b.flag64, 1);
    EXPECT_EQ(b.flag65, 0);
    EXPECT_EQ(b.flag66, 5);
    EXPECT_EQ(b.flag67, 1);
    EXPECT_EQ(b.colour, 0x1234);

    // Two-level with F = 0: only the always-present items; everything else at the defaults.
    const MaterialDefinition& c = r[2];
    EXPECT_EQ(c.twoLevel, 1);
    EXPECT_EQ(c.textureA, -1);
    EXPECT_EQ(c.sizeA, 0);
    EXPECT_EQ(c.value80, MaterialDefinition::kFloatOneBits);
    EXPECT_FLOAT_EQ(c.emissiveScale, 32.0f);
    EXPECT_FLOAT_EQ(c.fresnelExponent, 5.0f);
    EXPECT_FLOAT_EQ(c.nonMetalSpecular, 0.03f);
    EXPECT_EQ(c.flag137, 0);  // bit 2 clear
    EXPECT_EQ(c.shadingMode, &MaterialShadingMode::kValues[5]);
    EXPECT_EQ(c.detailMode, &MaterialDetailMode::kValues[2]);
    EXPECT_EQ(c.alphaMode, &MaterialAlphaMode::kValues[0]);
    EXPECT_EQ(c.alphaThreshold, 255);
    EXPECT_EQ(c.colour, 0xABCD);

    // Two-level with bit 6: texture B and, further on, the emissive scale.
    const MaterialDefinition& d = r[3];
    EXPECT_EQ(d.twoLevel, 2);
    EXPECT_EQ(d.textureA, 103);
    EXPECT_EQ(d.textureB, 104);
    EXPECT_EQ(d.textureC, 105);
    EXPECT_EQ(d.sizeA, 64);
    EXPECT_EQ(d.sizeB, 64);
    EXPECT_EQ(d.sizeC, 128);
    EXPECT_FLOAT_EQ(d.specularScale, 4.0f);
    EXPECT_EQ(d.emissiveColour, 0x102030u);
    EXPECT_FLOAT_EQ(d.emissiveScale, 16.0f);
    EXPECT_FLOAT_EQ(d.fresnelExponent, 2.5f);
    EXPECT_FLOAT_EQ(d.nonMetalSpecular, 0.5f);
    // Half way up the 16-bit range: 16384 of 32767 steps gives about 0.9922, just over half of
    // 1.984375.
    EXPECT_FLOAT_EQ(d.uvAnimU, 16384 * 1.984375f / 32767);
    EXPECT_EQ(d.keepLevel0, 1);
    EXPECT_EQ(d.flag140, 1);
    EXPECT_EQ(d.wrapU, &TextureWrapMode::kValues[3]);
    EXPECT_EQ(d.wrapV, &TextureWrapMode::kValues[1]);
    EXPECT_EQ(d.alphaThreshold, 40);
    EXPECT_EQ(d.colour, 0x0101);

    // The hole and the record past the last slot keep the defaults.
    for (size_t hole : {size_t(4), size_t(13)}) {
        EXPECT_EQ(r[hole].valid, 0);
        EXPECT_EQ(r[hole].id, -1);
        // A default record has a plausible size and shading mode, so valid and the id of -1 are
        // what tell it from a decoded one.
        EXPECT_EQ(r[hole].textureSize, 64);
        EXPECT_EQ(r[hole].shadingMode, &MaterialShadingMode::kValues[1]);
    }

    // Standalone texture 0 (F1 bit 4 alone), one file per size code 0 to 4, then 5 and 0xFF.
    const int32_t sizes[] = {64, 128, 256, 512, 1024, 0, 0};
    // Records 5 to 11. Index i is both the size code and the step in the texture id, so record 7
    // has i = 2, size 256 and texture 108. For the last two, with codes outside 0 to 4, the size
    // becomes 0 but the record still counts as valid.
    for (size_t i = 0; i < 7; ++i) {
        const MaterialDefinition& s = r[5 + i];
        SCOPED_TRACE(5 + i);
        EXPECT_EQ(s.valid, 1);
        EXPECT_EQ(s.textureSize, sizes[i]);
        EXPECT_EQ(s.standaloneTexture, 1);
        EXPECT_EQ(s.hasTexture0, 0);
        EXPECT_EQ(s.texture0, int32_t(106 + i));
        EXPECT_EQ(s.texture1, -1);
        EXPECT_EQ(s.hasDetail, 0);
        EXPECT_EQ(s.colour, 0);
    }
    // Stored scales of 0 give infinite reciprocals; the settings block saturates them.
    EXPECT_EQ(r[12].viewportMapScaleU, INFINITY);
    // The sign comes from the stored zero: in IEEE arithmetic 1 / -0 is negative infinity.
    EXPECT_EQ(r[12].viewportMapScaleV, -INFINITY);
    // NaN compares unequal to everything, itself included, so an equality check could not pass
    // here.
    EXPECT_TRUE(std::isnan(r[12].viewportMapAnimV));

    list.Clear();
    EXPECT_FALSE(list.IsLoaded());
    EXPECT_EQ(list.DecodedCount(), 0);
}

TEST(MaterialDefinitionDecode, BadBytesGiveTheDefaultRecord)
{
    // One input: the label shown on failure, the file's bytes as hex, and whether the decoder
    // should accept them.
    struct Case {
        const char* what;
        const char* hex;
        bool ok;
    };
    // Hand-assembled: a two-level file with F = 0 is version, 4 flag bytes, wrap, shading,
    // detail, alpha and 2 colour bytes.
    const Case cases[] = {
        {"two-level with F = 0", "0100000000" "00" "01" "00" "00" "1234", true},
        {"cut before the colour", "0100000000" "00" "01" "00" "00" "12", false},
        {"shading 6", "0100000000" "00" "06" "00" "00" "1234", false},
        {"detail 3", "0100000000" "00" "01" "03" "00" "1234", false},
        {"alpha 3", "0100000000" "00" "01" "00" "03" "1234", false},
        {"wrap U 4", "0100000000" "04" "01" "00" "00" "1234", false},
        {"wrap V 7", "0100000000" "38" "01" "00" "00" "1234", false},
        {"alpha 1 without its threshold", "0100000000" "00" "01" "00" "01" "1234", false},
        {"empty", "", false},
        {"one-level cut in F1", "000000" "0000", false},
        {"one-level up to the marker", "00" "00" "00" "00000000" "00" "00000000" "00" "01" "00" "00" "00", true},
        {"one-level marker 1 without its block", "00" "00" "00" "00000000" "00" "00000000" "00" "01" "00" "00" "01",
         false},
    };
    // The wrap byte packs both modes: 0x04 is U = 4 in the low three bits, and 0x38 is 7 << 3, so
    // V = 7 in the next three. The alpha 1 case has the same 11 bytes as the accepted file, one
    // short of what it needs once a threshold is read as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = Hex(c.hex);
        MaterialDefinition d;
        // Set before decoding to show that the id belongs to the caller: it must survive success
        // and failure alike.
        d.id = 9;
        std::string why;
        EXPECT_EQ(DecodeMaterialDefinition(d, bytes.data(), bytes.size(), &why), c.ok) << why;
        EXPECT_EQ(d.valid, c.ok ? 1 : 0);
        EXPECT_EQ(d.id, 9);
        // A refused file must not leave the fields read before the bad byte in the record. It goes
        // back to the defaults, and the reason text must say something.
        if (!c.ok) {
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(d.shadingMode, &MaterialShadingMode::kValues[1]);
            EXPECT_EQ(d.colour, 0);
        }
    }
}

TEST(MaterialDefinitionDecode, SizeCodesAndFixedPoint)
{
    // Covers a byte read as signed and as unsigned, so 0xFF is tried both as -1 and as 255; both
    // give 0. Code 4, the largest listed, gives 64 << 4 = 1024.
    for (int32_t code = -128; code < 256; ++code) {
        EXPECT_EQ(MaterialTextureSize(code), code >= 0 && code <= 4 ? 64 << code : 0) << code;
    }
    EXPECT_FLOAT_EQ(MaterialFixedPoint(32767), 1.984375f);
    // One step is 1.984375 / 32767. The negative end has one step more than the positive end, so
    // it lands slightly beyond -1.984375.
    EXPECT_NEAR(MaterialFixedPoint(-32768), -1.98444f, 1e-5);
    EXPECT_FLOAT_EQ(MaterialFixedPoint(1), 6.0560167e-5f);
}

}  // namespace
}  // namespace mrv
