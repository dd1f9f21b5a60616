// Handing material sets out to pieces and rendered parts, and the allow and pass masks written
// with them, against build_expected.py's masks from lists P and Q.
#include <gtest/gtest.h>

#include <cstdio>

#include "ModelTestSupport.h"
#include "client/renderer/materials/MaterialSet.h"
#include "hal/render/OGL/tests/DeferredDrawFixture.h"

namespace mrv {
namespace {

using ModelMaterialSets = test::DeferredDrawTest;

// Prints the mask as 32 hex digits, words[0] (bits 0 to 63) before words[1]. The text is compared
// with the strings of the expected file, so word order and zero padding both matter.
std::string Words(const EffectMask& m)
{
    // 32 digits and the terminating zero take 33 characters, so 40 leaves room.
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(m.words[0]),
                  static_cast<unsigned long long>(m.words[1]));
    return text;
}

// An empty set with no material references. The tests tell sets apart by pointer alone, so every
// call must give a new object.
std::shared_ptr<MaterialSet> NewSet() { return std::make_shared<MaterialSet>(nullptr, MaterialRefList(), false); }

ModelPart& AddBarePart(Model& model)
{
    PartHandle<ModelPart> handle;
    EmplaceInPool(ModelPartPool(), handle, &model, 1u);
    model.parts.push_back(std::move(handle));
    return *model.parts.back();
}

ModelPiece& AddBarePiece(Model& model)
{
    PartHandle<ModelPiece> handle;
    EmplaceInPool(ModelPiecePool(), handle, &model, uint16_t(1));
    model.pieces.push_back(std::move(handle));
    return *model.pieces.back();
}

// Each case sets the five inputs of the masks on a fresh part, binds, and compares the allow masks
// of references 0 to 9 with the expected file.
TEST_F(ModelMaterialSets, PartMasksFollowTheFlags)
{
    const std::map<std::string, std::string> expected = test::BuildExpected();
    struct Case {
        int s, t;
        uint64_t f;
        int k, g;
    };
    const Case cases[] = {{0, 0, 0x0, 0, 0}, {1, 0, 0x1, 0, 0}, {1, 1, 0x800, 1, 1}, {0, 1, 0x2000, 0, 1},
                          {1, 1, 0x2801, 1, 0}};
    RenderDevice_OGL* device = GetRenderDevice();
    ASSERT_NE(device, nullptr);
    const auto level = device->m_glslLevel;
    const std::shared_ptr<void> held = NewSet();
    for (const Case& c : cases) {
        // The flags are written in decimal, so the last case at reference 4 looks up "masks 1 1
        // 10241 1 0 4" (0x2801 = 10241).
        const std::string key = "masks " + std::to_string(c.s) + " " + std::to_string(c.t) + " " +
                                std::to_string(c.f) + " " + std::to_string(c.k) + " " + std::to_string(c.g);
        SCOPED_TRACE(key);
        device->m_glslLevel = c.g != 0 ? 3 : 2;
        Model model;  // no sets: the part keeps what it holds
        ModelPart& part = AddBarePart(model);
        if (c.s != 0) part.drawState.modelResource = held;
        part.drawState.alphaMode = &MaterialAlphaMode::kValues[c.t != 0 ? 2 : 0];
        part.drawState.drawFlags = c.f;
        // Id 0 stands for no bone, so a count of 1 is an unskinned part and 2 is the smallest
        // skinned one.
        part.geometry->boneIdCount = c.k != 0 ? 2 : 1;
        // A bit outside those the binding sets, so the check below shows that pass bits are added
        // to the mask and not written over it: 0x400 | 0x33F = 0x73F.
        part.drawState.passMask = 0x400;
        model.BindMaterialSets();
        EXPECT_EQ(part.drawState.modelResource, c.s != 0 ? held : nullptr);
        for (int ref = 0; ref < 10; ++ref) {
            EXPECT_EQ(Words(part.drawState.programs[size_t(ref)].allow), expected.at(key + " " + std::to_string(ref)))
                << "reference " << ref;
        }
        EXPECT_EQ(part.drawState.passMask, 0x400u | 0x33Fu);
    }
    // The device outlives this test, so the level changed in the loop has to be put back for the
    // tests that follow.
    device->m_glslLevel = level;
}

// Atlas, environment map and the point-lighting extras are in the lit pass's own list, yet a part
// without a set, on a plain device or without the flags must not allow them.
TEST_F(ModelMaterialSets, ListedDefinesFollowTheirConditions)
{
    struct Case {
        bool on;  // set held, flags 0x801, device quality 3
        bool expected;
    };
    RenderDevice_OGL* device = GetRenderDevice();
    ASSERT_NE(device, nullptr);
    const auto level = device->m_glslLevel;
    const std::shared_ptr<void> held = NewSet();
    // Just the two extremes are tried: no condition met, and every condition met together.
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.on);
        device->m_glslLevel = c.on ? 3 : 2;
        Model model;
        ModelPart& part = AddBarePart(model);
        if (c.on) part.drawState.modelResource = held;
        part.drawState.drawFlags = c.on ? 0x801u : 0u;
        model.BindMaterialSets();
        for (const size_t ref : {size_t(2), size_t(4)}) {
            const EffectMask& allow = part.drawState.programs[ref].allow;
            EXPECT_EQ(allow.Test(59), c.expected) << "TEXTURE_ATLAS, reference " << ref;
            EXPECT_EQ(allow.Test(49), c.expected) << "GLOBAL_ENVIRONMENTMAPPING, reference " << ref;
            EXPECT_EQ(allow.Test(51), c.expected) << "POINT_LIGHTING_VERTEX_DATA, reference " << ref;
            EXPECT_EQ(allow.Test(52), c.expected) << "POINT_LIGHTING_SPECULAR, reference " << ref;
            // Bit 25 has no such condition and must be allowed in both cases, which shows that the
            // part's mask was written even when the four bits above are absent.
            EXPECT_TRUE(allow.Test(25)) << "POINT_LIGHTING, reference " << ref;
        }
        EXPECT_EQ(part.drawState.programs[5].allow.Test(59), c.expected);
    }
    device->m_glslLevel = level;
}

// Sets go out in order, first to the piece and then to the parts. The hidden part uses up no set:
// with three sets, the third part gets s[2] although it is the fourth taker in line.
TEST_F(ModelMaterialSets, HandOutByOrder)
{
    const std::shared_ptr<MaterialSet> s[3] = {NewSet(), NewSet(), NewSet()};
    Model model;
    ModelPiece& piece = AddBarePiece(model);
    ModelPart& first = AddBarePart(model);
    ModelPart& hidden = AddBarePart(model);
    ModelPart& third = AddBarePart(model);
    hidden.geometry->notRendered = 1;
    const std::shared_ptr<void> kept = NewSet();
    // A set of its own, which is not in model.materialSets, so an overwrite by the binding would
    // show.
    hidden.drawState.modelResource = kept;
    for (const auto& set : s) model.materialSets.PushBack(set);
    model.BindMaterialSets();
    EXPECT_EQ(piece.drawState.atlasBinding, s[0]);
    EXPECT_EQ(first.drawState.modelResource, s[1]);
    EXPECT_EQ(hidden.drawState.modelResource, kept);  // skipped: untouched, masks too
    EXPECT_TRUE(hidden.drawState.programs[4].allow.Empty());
    EXPECT_EQ(hidden.drawState.passMask, 0u);
    EXPECT_EQ(third.drawState.modelResource, s[2]);

    // One set serves everything.
    Model single;
    ModelPiece& p = AddBarePiece(single);
    ModelPart& a = AddBarePart(single);
    ModelPart& b = AddBarePart(single);
    single.materialSets.PushBack(s[1]);
    single.BindMaterialSets();
    EXPECT_EQ(p.drawState.atlasBinding, s[1]);
    EXPECT_EQ(a.drawState.modelResource, s[1]);
    EXPECT_EQ(b.drawState.modelResource, s[1]);
}

TEST_F(ModelMaterialSets, PieceMasks)
{
    struct Case {
        uint32_t options;
        uint8_t bones;
        EffectMask allow;
    };
    // Bits 28, 46, 53 and 60 lie in the first word. Bits from 64 up go into the second word with
    // 64 taken off, so 65 becomes bit 1 and 71 becomes bit 7.
    const uint64_t a = (1ull << 28) | (1ull << 46) | (1ull << 53) | (1ull << 60);
    const uint64_t b = (1ull << (65 - 64)) | (1ull << (71 - 64));
    const uint64_t animated = (1ull << (67 - 64)) | (1ull << (68 - 64));
    // Option bit 0 adds bit 55, and a second bone id adds bits 67 and 68. Each case changes one
    // input, so a wrong mask points at its cause.
    const Case cases[] = {{0, 1, EffectMask::Of(a, b)},
                          {1, 1, EffectMask::Of(a | (1ull << 55), b)},
                          {0, 2, EffectMask::Of(a, b | animated)}};
    for (const Case& c : cases) {
        Model model;
        ModelPiece& piece = AddBarePiece(model);
        piece.options = c.options;
        piece.geometry->boneCount = c.bones;
        model.BindMaterialSets();
        EXPECT_EQ(Words(piece.drawState.programs[4].allow), Words(c.allow));
        // The one pass bit, 0x10, is bit 4, the same number as the program slot checked above.
        EXPECT_EQ(piece.drawState.passMask, 0x10u);
        EXPECT_EQ(piece.drawState.atlasBinding, nullptr);
    }
}

}  // namespace
}  // namespace mrv
