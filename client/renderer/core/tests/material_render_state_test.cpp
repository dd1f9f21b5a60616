// The water's material render state (material resolution, surface parameters, flow phase,
// texture formats and fetches) with a recording texture source, and the ground tiles' units
// and layouts, on a Mesa device whose capability answers the cases override.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "client/renderer/core/MaterialRenderState.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// Answers every texture id except the missing ones and records each request.
struct RecordingTextures {
    struct Request {
        uint32_t id;
        uint32_t flags;
    };
    std::vector<Request> asked;
    std::set<uint32_t> missing;
    // The expectations in here run on each fetch, so a case that passes this source to Initialise
    // or Update also checks that the water asks only for plain, mipmapped, two-dimensional
    // textures.
    std::shared_ptr<Texture_OGL> GetHALTexture(const TextureKind* kind, uint32_t id, uint32_t flags, bool mipmaps,
                                               bool threeD) {
        EXPECT_EQ(kind, &TextureKind::Plain);
        EXPECT_TRUE(mipmaps);
        EXPECT_FALSE(threeD);
        // Recorded before the missing check, so a fetch that yields nothing still counts as asked.
        asked.push_back({id, flags});
        if (missing.count(id) != 0) return nullptr;
        // A new object per call lets a case tell a repeated fetch from a kept texture by comparing
        // pointers.
        return std::make_shared<Texture2D_OGL>("water");
    }
};

class MaterialRenderStateTest : public test::CoreDeviceTest {
protected:
    void SetUp() override {
        CoreDeviceTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function; without this check
        // the next line would go on to use the device.
        if (HasFatalFailure()) return;
        savedMajor = s_device->m_glMajorVersion;
        // Records 0 to 5: textures 100 to 105, sizes 256, 128, 64, ...; record 3 not loaded.
        for (int i = 0; i < 6; ++i) {
            MaterialRecord r;
            // Record 3 still carries a texture and a size, so only its valid value can send a
            // lookup to the default.
            r.valid = i == 3 ? 0 : 1;
            r.texture0 = 100 + i;
            r.textureSize = 256u >> i;
            table.Records().push_back(r);
        }
        table.Default().valid = 1;
        // 999 matches no record's texture, so a fetch through the default record would stand out
        // in the list of requests.
        table.Default().texture0 = 999;
        table.Default().textureSize = 16;
        // Uncompressed unless a case asks.
        SetTextureQualityLevel(2);
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed, hence the null check. The version is put back
        // because one case writes to the device directly, and the quality level because it is set
        // through a free function and would carry over into later tests.
        if (s_device) s_device->m_glMajorVersion = savedMajor;
        SetTextureQualityLevel(1);
    }
    // Both water layers, with foam and mask. sizeMaterial1 keeps its default, which resolves to no
    // material, so the first layer depends on flow material 0 alone, while the second takes its
    // size from record 1 and its texture from record 2.
    static WaterPlacement Placement() {
        WaterMaterialParams p;
        p.flowMaterial1 = 0;
        p.flowTiling1 = 2.0f;
        p.sizeMaterial2 = 1;
        p.flowMaterial2 = 2;
        p.flowTiling2 = 4.0f;
        p.flowPeriod = 10;
        p.foamMaterial = 4;
        p.foamScale = 4.0f;
        p.maskMaterial = 5;
        p.specularParam = 0.25f;
        p.foamDepth = 7;
        p.specularPower = 32;
        p.specularStrength = 0.75f;
        return MakeWaterPlacement(p);
    }

    int32_t savedMajor = 0;
    MaterialTable table;
    RecordingTextures textures;
};

TEST_F(MaterialRenderStateTest, NoMaterialsGiveNoReferencesAndNoFetch) {
    MaterialRenderState state;
    state.Initialise(MakeWaterPlacement(WaterMaterialParams{}), table, textures);
    EXPECT_EQ(state.sizeMaterial1, nullptr);
    EXPECT_EQ(state.flowMaterial1, nullptr);
    EXPECT_EQ(state.sizeMaterial2, nullptr);
    EXPECT_EQ(state.flowMaterial2, nullptr);
    EXPECT_EQ(state.foamMaterial, nullptr);
    EXPECT_EQ(state.maskMaterial, nullptr);
    for (float v : state.params.flowMeta) EXPECT_EQ(v, 0.0f);
    // With no textures wanted there is nothing to wait for, so Update reports success without
    // asking the source.
    EXPECT_TRUE(state.Update(textures));
    EXPECT_TRUE(textures.asked.empty());
    EXPECT_EQ(state.params.fade, -1.0f);
    EXPECT_EQ(state.params.specularPower, 1.0f);
}

TEST_F(MaterialRenderStateTest, ParametersFromThePlacementAndTheRecords) {
    MaterialRenderState state;
    WaterPlacement p = Placement();
    // Indices run from 0 to 5, so 6 is the first one out of range and tests the edge of the bounds
    // check.
    p.material.sizeMaterial1 = 6;  // the record count: the default record
    state.Initialise(p, table, textures);
    EXPECT_EQ(state.sizeMaterial1, &table.Default());
    EXPECT_EQ(state.flowMaterial1, &table.Records()[0]);
    EXPECT_EQ(state.sizeMaterial2, &table.Records()[1]);
    // Size materials take precedence: 1 / (16 x 2) and 1 / (128 x 4).
    EXPECT_FLOAT_EQ(state.params.flowMeta[0], 1.0f / 32.0f);
    // Flow record 2 has size 64 and would have given 1 / (64 x 4) = 1/256, so this value shows
    // that the size record was used.
    EXPECT_FLOAT_EQ(state.params.flowMeta[1], 1.0f / 512.0f);
    EXPECT_EQ(state.params.flowMeta[2], -1.0f);
    EXPECT_EQ(state.params.flowMeta[3], -1.0f);
    EXPECT_FLOAT_EQ(state.params.foamBrightness, 0.25f);
    // 7, 0.25, 32 and 0.75 have exact float values, so these can be compared without a tolerance.
    EXPECT_EQ(state.params.foamDepth, 7.0f);
    EXPECT_EQ(state.params.specularParam, 0.25f);
    EXPECT_EQ(state.params.specularPower, 32.0f);
    EXPECT_EQ(state.params.specularStrength, 0.75f);
    // A record that is not loaded resolves to the default too.
    WaterPlacement unloaded = Placement();
    // Index 3 is in range, unlike the 6 above, so here the fallback can only come from the
    // record's valid value.
    unloaded.material.foamMaterial = 3;
    MaterialRenderState other;
    other.Initialise(unloaded, table, textures);
    EXPECT_EQ(other.foamMaterial, &table.Default());
}

TEST_F(MaterialRenderStateTest, ZeroProductsAndAMissingSecondLayerGiveScaleZero) {
    WaterPlacement p = Placement();
    // The first layer's product becomes 256 x 0 = 0, whose reciprocal would be infinite; the scale
    // has to come out as 0 instead.
    p.material.flowTiling1 = 0.0f;
    p.material.sizeMaterial2 = -1;
    // Both references of the second layer are cleared, because flow record 2 alone would still
    // give the layer a texture and a size.
    p.material.flowMaterial2 = -1;
    MaterialRenderState state;
    state.Initialise(p, table, textures);
    EXPECT_EQ(state.params.flowMeta[0], 0.0f);
    EXPECT_EQ(state.params.flowMeta[1], 0.0f);
    EXPECT_TRUE(std::isfinite(state.params.flowMeta[0]));
    // flowPeriod is still 10, and with the full placement a time of 0.1 gives a phase of 0.5; here
    // the phase stays at 0 for each time tried.
    for (float t : {0.0f, 0.1f, 0.3f, 7.0f}) EXPECT_EQ(state.GetFlowPhase(t), 0.0f) << t;
}

TEST_F(MaterialRenderStateTest, FlowPhaseIsATriangleWave) {
    MaterialRenderState state;
    state.Initialise(Placement(), table, textures);
    EXPECT_EQ(state.GetFlowPhase(0.0f), 0.0f);
    // Time is multiplied by 50 and wrapped at twice the period. The phase climbs from 0 to 1 over
    // the first ten units and falls back over the next ten, so 5 and 15 both give 0.5. The
    // tolerance covers rounding in 0.1 and 0.3.
    EXPECT_NEAR(state.GetFlowPhase(0.1f), 0.5f, 1e-5f);  // fmod(5, 20) = 5: 5 / 10
    EXPECT_NEAR(state.GetFlowPhase(0.3f), 0.5f, 1e-5f);  // fmod(15, 20) = 15: (20 - 15) / 10
    // GetFlowPhase reads the period from the member on each call, so changing it here takes effect
    // without another Initialise.
    state.flowPeriod = -5;
    EXPECT_EQ(state.GetFlowPhase(0.0f), 2.0f);  // c = 0 > -5: (-10 - 0) / -5
    WaterPlacement negative = Placement();
    negative.material.flowPeriod = -5;
    MaterialRenderState fresh;
    fresh.Initialise(negative, table, textures);
    // Initialise stores a starting phase of its own, which must agree with GetFlowPhase at time 0
    // for the same period.
    EXPECT_EQ(fresh.params.flowPhase, 2.0f);
}

TEST_F(MaterialRenderStateTest, TextureFormatsFollowTheDeviceAndTexturing) {
    struct Case {
        bool s3tc, etc2;
        int32_t texturing;
        uint32_t flow, masked;
    };
    // The masked flags are the flow flags with 0x80 added: 2 becomes 0x82, 32 becomes 0xA0. At
    // level 1, S3TC gives 2 and wins over ETC2, which gives 4 when alone. Level 2 gives 32
    // whatever the device offers, and so does a device with neither format, even at level 0.
    const Case cases[] = {
        {true, false, 2, 32, 0xA0}, {true, true, 1, 2, 0x82}, {false, true, 1, 4, 0x84},
        {false, true, 2, 32, 0xA0}, {false, false, 0, 32, 0xA0},
    };
    for (const Case& c : cases) {
        test::CapabilityOverride s3tc(&RenderDevice_OGL::m_hasS3TC, c.s3tc);
        test::CapabilityOverride etc2(&RenderDevice_OGL::m_hasETC2, c.etc2);
        SetTextureQualityLevel(c.texturing);
        // A fresh source for each case, so that the count of four below is not added to earlier
        // requests.
        RecordingTextures source;
        MaterialRenderState state;
        state.Initialise(Placement(), table, source);
        // Initialise alone makes these requests; Update is not called. Texture 101 is not among
        // them, since record 1 serves only as a size material. The count is asserted because the
        // loop below indexes four entries.
        ASSERT_EQ(source.asked.size(), 4u);
        // Flow 1, flow 2, mask, foam.
        const uint32_t ids[4] = {100, 102, 105, 104};
        const uint32_t flags[4] = {c.flow, c.flow, c.masked, c.masked};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(source.asked[size_t(i)].id, ids[i]) << i;
            EXPECT_EQ(source.asked[size_t(i)].flags, flags[i]) << "S3TC " << c.s3tc << " ETC2 " << c.etc2 << " level "
                                                               << c.texturing << " request " << i;
        }
    }
}

TEST_F(MaterialRenderStateTest, FeatureLevelTwoFetchesNothing) {
    s_device->m_glMajorVersion = 2;
    MaterialRenderState state;
    state.Initialise(Placement(), table, textures);
    // True although no texture is held: at this level none will be fetched, so a caller that
    // retries until Update succeeds does not wait forever.
    EXPECT_TRUE(state.Update(textures));
    EXPECT_TRUE(textures.asked.empty());
    EXPECT_FALSE(state.params.flowTexture1);
}

TEST_F(MaterialRenderStateTest, ALateFirstFlowTextureKeepsTheOthers) {
    // 100 is the texture of record 0, the first flow material.
    textures.missing = {100};
    MaterialRenderState state;
    state.Initialise(Placement(), table, textures);
    // One missing texture makes Update report false, yet the three that did arrive are stored and
    // can be used meanwhile.
    EXPECT_FALSE(state.Update(textures));
    EXPECT_FALSE(state.params.flowTexture1);
    EXPECT_TRUE(state.params.flowTexture2);
    EXPECT_TRUE(state.params.maskTexture);
    EXPECT_TRUE(state.params.foamTexture);
    // Kept for the pointer comparison only and not to be dereferenced, since the Update below
    // replaces the texture it points to.
    const Texture_OGL* held = state.params.flowTexture2.get();
    textures.missing.clear();
    EXPECT_TRUE(state.Update(textures));
    EXPECT_TRUE(state.params.flowTexture1);
    EXPECT_NE(state.params.flowTexture2.get(), held);  // the new pair replaced the old one
    state.params.ReleaseTextures();
    EXPECT_FALSE(state.params.flowTexture2);
}

TEST_F(MaterialRenderStateTest, RequestedKeysAndPassMask) {
    MaterialRenderState state;
    state.Initialise(Placement(), table, textures);
    // The pass-4 set by name.
    const char* names[] = {"DEBUG_WIREFRAME", "DEBUG_ALBEDO", "DEBUG_NORMALS", "DEBUG_SUNLIGHT_SHADOW_CASCADE",
                           "GAMMA_CORRECT_INPUTS", "SPECULAR_LIGHTING", "SUNLIGHT_DIRECT_LIGHTING", "SUNLIGHT_SHADOWS",
                           "SHADOWS_QUALITY_LOW", "SHADOWS_QUALITY_MED", "SHADOWS_QUALITY_HIGH",
                           "SHADOWS_QUALITY_ULTRA", "TRANSLUCENT_SHADOWS", "LIGHT_SCATTERING",
                           "GLOBAL_ENVIRONMENTMAPPING", "FOG_DISTANCE", "COMPRESSED_NORMALS", "ETC_CHANNEL_SWIZZLE",
                           "VIEW_TRANSFORMS", "MSAA", "WATER_PARAMETERS", "WATER_EXTINCTION", "VIEWPORTLOOKUPSCALE",
                           "REFLECTION", "REFRACTION"};
    EffectMask byName;
    // The two literals below hold 16 + 9 = 25 bits, one for each listed name. A name that matches
    // no define sets nothing, which leaves byName short and fails the comparison, so a renamed
    // define is noticed here.
    for (const char* name : names) {
        for (uint32_t i = 0; i < kEffectCount; ++i) {
            if (std::string(EffectDefineName(i)) == name) byName.Set(i);
        }
    }
    EXPECT_TRUE(byName == state.programs[4].allow);
    EXPECT_EQ(state.programs[4].allow.words[0], 0x00224027B08000C7ull);
    EXPECT_EQ(state.programs[4].allow.words[1], 0xE8810083ull);
    // One bit per pass: 0xF4 is 4 + 16 + 32 + 64 + 128, which is passes 2, 4, 5, 6 and 7.
    EXPECT_EQ(state.passMask, 0xF4u);
    EXPECT_EQ(state.programs[5].allow.words[0], 0u);
    // The second word starts at effect 64, so effects 71 and 87 are its bits 7 and 23. Pass 4
    // allows both as well.
    EXPECT_EQ(state.programs[5].allow.words[1], (1ull << (71 - 64)) | (1ull << (87 - 64)));
    // Pass 6 allows what pass 4 does, plus effects 78 and 79.
    EXPECT_EQ(state.programs[6].allow.words[1], 0xE8810083ull | (3ull << (78 - 64)));
    // The added bits are effects 42, 43 and 44, the ones the caustics pass switches on.
    EXPECT_EQ(state.programs[7].allow.words[0], 0x00224027B08000C7ull | (7ull << 42));
    // Pass 2 is in passMask although its own mask is empty: a reflection submission uses the
    // program of pass 6 instead.
    EXPECT_TRUE(state.programs[2].allow.Empty());
}

TEST_F(MaterialRenderStateTest, GroundLayoutsAndUnits) {
    auto renderer = test::MakeBareRenderer();
    GroundTileRenderResources resources;
    // -1 marks a unit that has not been acquired yet.
    EXPECT_EQ(resources.atlasUnit, -1);
    EXPECT_EQ(resources.atlasSettingsUnit, -1);
    // Without this the two atlas units would be expected at 0 and 1; with slot 0 taken they follow
    // at 1 and 2.
    renderer->TextureUnits().Acquire(3);  // an earlier id holds slot 0
    resources.Initialise(*renderer);
    EXPECT_EQ(resources.atlasUnit, 1);
    EXPECT_EQ(resources.atlasSettingsUnit, 2);
    resources.ReleaseDeviceResources();
    // Initialising again after a release must return to the same units. Moving on to 3 and 4 would
    // use up another pair of slots at each device reset.
    resources.Initialise(*renderer);
    EXPECT_EQ(resources.atlasUnit, 1);
    EXPECT_EQ(resources.atlasSettingsUnit, 2);
    const VertexLayout& full = GroundTileRenderResources::GroundTileVertexLayout();
    ASSERT_EQ(full.m_attributes.size(), 9u);
    EXPECT_EQ(full.m_strides[0], 36u);
    // The two-byte dummy at offset 6 fills the position up to eight bytes. From there each
    // attribute takes four bytes, so the last ends at 32 + 4 = 36, the stride.
    const uint32_t offsets[9] = {0, 6, 8, 12, 16, 20, 24, 28, 32};
    const char* names[9] = {"aVertexPosition", "aDummy0", "aMaterialSettingsSlotXY_MaterialSettingsSlotXY2",
                            "aMaterialSettingsSlotXY3", "aVertexNormal_FogProportion", "aTextureScale",
                            "aVertexColour", "aTextureWeight", "aMaterialProperties"};
    const uint32_t types[9] = {15, 17, 12, 18, 8, 12, 12, 12, 12};
    const uint32_t semantics[9] = {0, 15, 14, 14, 3, 14, 10, 14, 14};
    // Only the normal and the colour are normalised; the texture weight and the material
    // properties share the colour's format 12 but reach the shader as unscaled values.
    const bool normalised[9] = {false, false, false, false, true, false, true, false, false};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(full.m_offsets[i], offsets[i]) << i;
        EXPECT_STREQ(full.m_attributes[i].name, names[i]);
        EXPECT_EQ(full.m_attributes[i].format, types[i]) << i;
        EXPECT_EQ(full.m_attributes[i].semantic, semantics[i]) << i;
        EXPECT_EQ(full.m_attributes[i].normalised, normalised[i]) << i;
    }
    const VertexLayout& position = GroundTileRenderResources::GroundTilePositionLayout();
    ASSERT_EQ(position.m_attributes.size(), 2u);
    // The layout matches the first eight bytes of the full vertex, dummy included, but with stride
    // 8 rather than 36. It therefore fits a packed position stream and cannot be pointed at the
    // full vertices.
    EXPECT_EQ(position.m_strides[0], 8u);
    EXPECT_EQ(position.m_offsets[1], 6u);
}

}  // namespace
}  // namespace mrv
