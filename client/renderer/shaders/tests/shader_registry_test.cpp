// The program registry's stages, forms and masks, the parameter descriptors and the manager's
// key arithmetic, against tables written by registry_tables.py and hand values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

#include "client/renderer/shaders/ShaderManager.h"
#include "client/renderer/shaders/ShaderParameters.h"
#include "client/renderer/shaders/ShaderSourceRegistry.h"

namespace mrv {
namespace {

struct ExpectedProgram {
    uint32_t number;
    const char* vertexClass;
    int vertexForm;
    const char* fragmentClass;
    int fragmentForm;
    // Each mask takes two consecutive words, low one first, so words[4] and words[5] are the low
    // and high halves of the fragment base mask.
    uint64_t words[8];  // vertex base, vertex optional, fragment base, fragment optional
};

// The .inc file is included twice, each time with just one row macro defined, so it has to expand
// to nothing for the other kind of row. A program row with fewer than eight mask words still
// compiles, with the missing ones zero.
const ExpectedProgram kExpectedPrograms[] = {
#define MRV_REGISTRY_PROGRAM(n, vc, vf, fc, ff, ...) {n, vc, vf, fc, ff, {__VA_ARGS__}},
#include "registry_tables.inc"
#undef MRV_REGISTRY_PROGRAM
};

struct ExpectedParameter {
    const char* name;
    uint32_t hash;
    uint32_t type;
    uint8_t normalised;
    uint32_t semantic;
};

// Rows are matched to kShaderParameters by index, so both must keep the same order.
const ExpectedParameter kExpectedParameters[] = {
#define MRV_REGISTRY_PARAMETER(name, hash, type, norm, sem) {name, hash, type, norm, sem},
#include "registry_tables.inc"
#undef MRV_REGISTRY_PARAMETER
};

// A failure is reported at these lines rather than at the caller's, so the text in what has to
// identify the program and mask.
void ExpectMask(EffectMask got, uint64_t low, uint64_t high, const std::string& what) {
    EXPECT_EQ(got.words[0], low) << what;
    EXPECT_EQ(got.words[1], high) << what;
}

TEST(ShaderRegistry, TheRegisteredStagesCarryTheTablesFormsAndMasks) {
    // The loop walks the table, so without this check a short table would leave programs untested.
    ASSERT_EQ(sizeof kExpectedPrograms / sizeof kExpectedPrograms[0], kShaderProgramCount);
    const ShaderSourceRegistry& registry = ShaderSourceRegistry::Instance();
    for (const ExpectedProgram& want : kExpectedPrograms) {
        const std::string n = "program " + std::to_string(want.number);
        const ShaderSourcePair pair = registry.GetPair(want.number);
        // ASSERT leaves the test here, before the null stage would be dereferenced below; later
        // programs then go unchecked.
        ASSERT_NE(pair.vertex, nullptr) << n;
        ASSERT_NE(pair.fragment, nullptr) << n;
        EXPECT_STREQ(ShaderSourceRegistry::VertexClassName(want.number), want.vertexClass) << n;
        EXPECT_STREQ(ShaderSourceRegistry::FragmentClassName(want.number), want.fragmentClass) << n;
        EXPECT_EQ(static_cast<int>(pair.vertex->Form()), want.vertexForm) << n;
        EXPECT_EQ(static_cast<int>(pair.fragment->Form()), want.fragmentForm) << n;
        ExpectMask(pair.vertex->BaseEffects(), want.words[0], want.words[1], n + " vertex base");
        ExpectMask(pair.vertex->OptionalEffects(), want.words[2], want.words[3], n + " vertex optional");
        ExpectMask(pair.fragment->BaseEffects(), want.words[4], want.words[5], n + " fragment base");
        ExpectMask(pair.fragment->OptionalEffects(), want.words[6], want.words[7], n + " fragment optional");
    }
}

TEST(ShaderRegistry, EveryStageIsItsOwnObjectAndTheSsaoQuadIsOneClassThreeTimes) {
    const ShaderSourceRegistry& registry = ShaderSourceRegistry::Instance();
    for (uint32_t a = 0; a < kShaderProgramCount; ++a) {
        EXPECT_NE(registry.GetPair(a).vertex, registry.GetPair(a).fragment);
        // Starting at a + 1 compares each pair of programs once and never a program with itself.
        for (uint32_t b = a + 1; b < kShaderProgramCount; ++b) {
            EXPECT_NE(registry.GetPair(a).vertex, registry.GetPair(b).vertex) << a << " " << b;
        }
    }
    // typeid on a dereferenced pointer gives the object's dynamic type only if the stage base is
    // polymorphic; otherwise these two checks would pass for unrelated classes.
    EXPECT_EQ(typeid(*registry.GetPair(17).vertex), typeid(*registry.GetPair(18).vertex));
    EXPECT_EQ(typeid(*registry.GetPair(17).vertex), typeid(*registry.GetPair(19).vertex));
}

TEST(ShaderRegistryDeathTest, AProgramNumberPastTheTableIsFatal) {
    // The call runs in a child process, whose error output must match the text. The 25 is a
    // literal, so it has to move up if a program with that number is registered.
    EXPECT_DEATH(ShaderSourceRegistry::Instance().GetPair(25), "not registered");
}

TEST(ShaderRegistry, EffectListsFoldRangesAndSingleNumbers) {
    ExpectMask(EffectMaskFromList(""), 0, 0, "empty");
    // Bits 0 to 2 give 0x7 and bit 5 gives 0x20, together 0x27; index 64 lands in bit 0 of the
    // second word.
    ExpectMask(EffectMaskFromList("0-2,5,64"), 0x27, 1, "range, single, second word");
    // Indices 104 and 105 become bits 40 and 41 of the second word, hence 3 shifted by 40.
    ExpectMask(EffectMaskFromList("104-110"), 0, uint64_t{3} << 40, "indices past 105 dropped");
}

TEST(ShaderParameters, TheDescriptorsMatchTheTableAndTheirHashesPythonsFnv1) {
    constexpr size_t kCount = kShaderUniformCount + kShaderAttributeCount;
    ASSERT_EQ(sizeof kExpectedParameters / sizeof kExpectedParameters[0], kCount);
    size_t uniforms = 0;
    for (size_t i = 0; i < kCount; ++i) {
        const ShaderParameterDesc& got = *kShaderParameters[i];
        const ExpectedParameter& want = kExpectedParameters[i];
        EXPECT_STREQ(got.name, want.name) << i;
        // The table's 32-bit hash is widened, so set bits above the low 32 in the descriptor's
        // hash would fail.
        EXPECT_EQ(got.hash, uint64_t{want.hash}) << want.name;
        EXPECT_EQ(got.type, want.type) << want.name;
        EXPECT_EQ(got.normalised, want.normalised) << want.name;
        EXPECT_EQ(got.semantic, want.semantic) << want.name;
        // Uniforms are told from attributes by the first letter alone, so a uniform whose name
        // starts with 'a' would upset the count below.
        uniforms += got.name[0] != 'a' ? 1 : 0;
    }
    EXPECT_EQ(uniforms, 170u);
    EXPECT_EQ(shader_params::uModelMatrix.hash, 0xa0704aeaull);
    EXPECT_EQ(ShaderNameHash(""), 0x811c9dc5u);
    // These two share a hash but differ in type, so a hash alone does not identify a descriptor.
    EXPECT_EQ(shader_params::uZBufferParams3.hash, shader_params::uZBufferParams4.hash);
    EXPECT_EQ(shader_params::uZBufferParams3.type, 2u);
    EXPECT_EQ(shader_params::uZBufferParams4.type, 3u);
}

TEST(ShaderKeys, RequestAndSourceKeysGiveTheWorkedValues) {
    const uint64_t none[2] = {0, 0};
    EXPECT_EQ(ShaderEffectMaskHash(none), 0x28cd94bfdeull);
    EXPECT_EQ(ShaderRequestKey(none, 0, 0), 0x29ff93a9d1542ull);
    // 0x80 in the second word is effect 64 + 7 = 71. The mask hash then differs from the empty
    // mask's only in that bit: 0xde becomes 0x5e in the last byte.
    const uint64_t view[2] = {0, 0x80};
    EXPECT_EQ(ShaderEffectMaskHash(view), 0x28cd94bf5eull);
    // All three arguments differ from the first request, so a mismatch here does not tell which
    // one was mixed in wrongly.
    EXPECT_EQ(ShaderRequestKey(view, 8, 0x12345678), 0x29ff94852b574ull);
    EXPECT_EQ(ShaderSourceKey("abc", ""), 0x392d60ebbbull);
}

}  // namespace
}  // namespace mrv
