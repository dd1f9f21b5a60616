// State values, the standard state set, and the capability rules as functions of their inputs.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hal/render/OGL/commands/CapabilityProbe.h"
#include "hal/render/OGL/device/RenderStates.h"

namespace mrv {
namespace {

// Checks the render state values and the capability rules by calling them directly with chosen
// inputs; no test here makes a GL context. The state-set test changes the object that
// GetDefaultRenderStatesOrCreate hands out, so it sets the anisotropy to 1 before its first
// comparison and again once the samplers are checked. The capability tests walk tables of inputs
// and expected results, and those that fill a RenderDevice_OGL use a new one for each row, so no
// flag carries over from one row to the next.
TEST(RenderStatesTest, DefaultSet) {
    DefaultRenderStates& s = GetDefaultRenderStatesOrCreate();
    s.SetMaxAnisotropy(1.0f);
    EXPECT_EQ(s.m_anisoTrilinearClampSampler, s.m_trilinearClampSampler);
    EXPECT_EQ(s.m_anisoBilinearWrapSampler, s.m_bilinearWrapSampler);
    s.SetMaxAnisotropy(8.0f);
    EXPECT_EQ(s.m_anisoBilinearClampSampler.m_anisotropy, 8.0f);
    EXPECT_NE(s.m_anisoBilinearClampSampler, s.m_bilinearClampSampler);
    s.SetMaxAnisotropy(1.0f);

    RasterizerDesc fillFront(0x1B02, 0x0404);
    RasterizerDesc defaults;
    EXPECT_NE(fillFront, defaults);
    // The two-argument constructor leaves multisampling off and the default one has it on, so this
    // flag alone decides whether the two descriptions compare equal.
    fillFront.m_multisampleEnable = true;
    EXPECT_EQ(fillFront, defaults) << "only multisampling differs";

    // Equal contents but separate objects: comparing descriptions cannot tell these two blends
    // apart, comparing addresses can.
    EXPECT_EQ(s.m_alphaBlend.m_desc, s.m_alphaBlendAlt.m_desc);
    EXPECT_NE(&s.m_alphaBlend, &s.m_alphaBlendAlt);
    EXPECT_EQ(s.m_depthBiasRasterizer.m_desc.m_depthBiasFactor, -3.25f);
    EXPECT_FALSE(s.m_cullAllNoMultisampleRasterizer.m_desc.m_multisampleEnable);
    EXPECT_EQ(s.m_cullAllNoMultisampleRasterizer.m_desc.m_cullFace, 0x0408u);
    EXPECT_EQ(s.m_multiplyRedBlend.m_desc.m_writeMask, 0x1);
}

TEST(RenderStatesTest, WithoutDeviceBlocksStampGenerationTwo) {
    DepthStencilState block;
    // With no context current, a new block is stamped 2, yet 2 does not count as the current
    // generation on the next line.
    EXPECT_EQ(block.m_generation, 2u);
    EXPECT_FALSE(IsCurrentContextGeneration(2));
    uint64_t out = 0;
    EXPECT_EQ(GetContextGeneration(out), 2u);
    const SamplerState shadow = SamplerState::ShadowCompare();
    EXPECT_EQ(shadow.m_filter, 0u);
    EXPECT_EQ(shadow.m_compareFunc, 0x0200u);
    EXPECT_EQ(CullModeToGL(2), 0x0405u);
    EXPECT_EQ(CullModeToGL(0), 0u);
}

// The five named vendors wherever the name stands (and only in its own letter case), then the
// first letter: A gives 0, I 1, N 2, anything else -1.
TEST(CapabilityRulesTest, VendorByNameThenFirstLetter) {
    struct Case {
        const char* text;
        int32_t code;
    } cases[] = {
        {"Intel", 1}, {"Intel Open Source Technology Center", 1}, {"NVIDIA Corporation", 2},
        {"ATI Technologies Inc.", 0}, {"AMD", 0}, {"Advanced Micro Devices, Inc.", 0},
        {"Imagination Technologies", 3}, {"Qualcomm", 4}, {"ARM", 5}, {"Broadcom", 6},
        {"Vivante Corporation", 7},
        // A named vendor wins over the first letter.
        {"Intel with ARM inside", 5}, {"Apple Qualcomm", 4}, {"Nvidia for Broadcom", 6},
        // Only the first letter counts for the other three.
        {"Apple", 0}, {"Apple M1", 0}, {"Innotek GmbH", 1}, {"Nouveau", 2}, {"A", 0}, {"I", 1}, {"N", 2},
        {"Mesa/X.org", -1}, {"Mesa Intel", -1}, {"X.Org AMD", -1}, {"VMware, Inc.", -1},
        {"nouveau", -1}, {"intel", -1}, {"amd", -1}, {"arm", -1}, {"qualcomm", -1},
        {"ARMADA", 5}, {"AR", 0}, {"Imaginatio", 1}, {"", -1},
    };
    for (const Case& c : cases) {
        // Names are matched as substrings, so "ARMADA" contains "ARM" and gives 5, while "AR"
        // falls through to its first letter and gives 0. "Mesa Intel" gives -1 because Intel is
        // known only by its leading I, and here the first letter is M.
        EXPECT_EQ(int32_t(GpuVendorFromText(c.text)), c.code) << c.text;
    }
    // Null stands outside the table because the loop streams the text into its failure message.
    EXPECT_EQ(GpuVendorFromText(nullptr), GpuVendor::Other);
}

TEST(CapabilityRulesTest, GLSLVersionAndLevel) {
    struct Case {
        const char* text;
        int major, minor, level;
    } cases[] = {
        {"4.10", 4, 10, 3}, {"1.20", 1, 20, 2}, {"1.30", 1, 30, 3}, {"GLSL 3.30 core", 3, 30, 3},
        {"no numbers", 1, 10, 2}, {nullptr, 1, 10, 2},
    };
    for (const Case& c : cases) {
        RenderDevice_OGL device;
        // The flags start as true so that the checks below can see level 2 clear them and level 3
        // leave them alone.
        device.m_hasFloatTextures = device.m_hasPackedFloat = device.m_hasTextureArrays = true;
        // Text without a version, or null, yields 1.10. The minor number keeps both digits, so
        // "1.30" is stored as 1 and 30.
        ParseGLSLVersion(c.text, device.m_glslMajorVersion, device.m_glslMinorVersion);
        ApplyGLSLLevel(device);
        EXPECT_EQ(device.m_glslMajorVersion, c.major) << (c.text ? c.text : "null");
        EXPECT_EQ(device.m_glslMinorVersion, c.minor) << (c.text ? c.text : "null");
        EXPECT_EQ(device.m_glslLevel, c.level) << (c.text ? c.text : "null");
        EXPECT_EQ(device.m_hasFloatTextures, c.level == 3);
        EXPECT_EQ(device.m_hasTextureArrays, c.level == 3);
    }
    // On an AMD device with GL major version 4, the level step also lowers the parsed minor
    // version, here from 40 to 30.
    RenderDevice_OGL amd;
    amd.m_gpuVendor = GpuVendor::Amd;
    amd.m_glMajorVersion = 4;
    ParseGLSLVersion("4.40", amd.m_glslMajorVersion, amd.m_glslMinorVersion);
    ApplyGLSLLevel(amd);
    EXPECT_EQ(amd.m_glslMinorVersion, 30);
}

TEST(CapabilityRulesTest, VersionRulesCompareMajorMinorPairs) {
    // Answers no to every extension, so the flags in the table can come from the version alone.
    const ExtensionQuery none = [](const char*) { return false; };
    struct Case {
        int major, minor;
        bool multisample, seamless, depthClamp, storageMultisample, compute;
    } cases[] = {
        {3, 1, false, false, false, false, false}, {3, 2, true, true, true, false, false},
        {4, 0, true, true, true, false, false},    {4, 1, true, true, true, false, false},
        {4, 3, true, true, true, true, true},      {4, 5, true, true, true, true, true},
        {5, 0, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        RenderDevice_OGL device;
        // Rows 4.0 and 5.0 catch a rule that tests major and minor separately: 4.0 must pass a 3.2
        // minimum although 0 is less than 2, and 5.0 must pass 4.3.
        ApplyVersionRules(device, GLVersion{c.major, c.minor}, none);
        const std::string v = std::to_string(c.major) + "." + std::to_string(c.minor);
        EXPECT_EQ(device.m_hasMultisampleTextures, c.multisample) << v;
        EXPECT_EQ(device.m_hasSeamlessCubeMaps, c.seamless) << v;
        EXPECT_EQ(device.m_hasDepthClamp, c.depthClamp) << v;
        EXPECT_EQ(device.m_hasTextureStorageMultisample, c.storageMultisample) << v;
        EXPECT_EQ(device.m_hasComputeShaders, c.compute) << v;
    }
    RenderDevice_OGL withExt;
    // Version 3.0 is below the 3.2 that brings depth clamp in the table, so only the extension can
    // set the flag. The std::string makes this a comparison of text and not of pointers.
    ApplyVersionRules(withExt, GLVersion{3, 0}, [](const char* n) { return std::string(n) == "GL_ARB_depth_clamp"; });
    EXPECT_TRUE(withExt.m_hasDepthClamp);
}

TEST(CapabilityRulesTest, MemoryBudgets) {
    struct Case {
        GpuVendor vendor;
        uint32_t systemMB;
        int64_t videoKB;
        int systemLevel, videoBudget, systemBudget;
    } cases[] = {
        {GpuVendor::Nvidia, 1600, 2048 * 1024, 1, 2048, 1600},
        {GpuVendor::Nvidia, 2500, 2048 * 1024, 3, 2048, 2500},
        {GpuVendor::Other, 8000, 0, 4, 2640, 5360},  // no driver figure: 33 % of system memory
        {GpuVendor::Intel, 8000, 1024 * 1024, 4, 2640, 5360},
    };
    for (const Case& c : cases) {
        RenderDevice_OGL device;
        // GL major version and GLSL level are the same for each row, so the results differ only
        // through vendor and memory sizes.
        device.m_gpuVendor = c.vendor;
        device.m_glMajorVersion = 4;
        device.m_glslLevel = 3;
        // Video memory goes in as KB and comes out as MB: 2048 * 1024 KB gives 2048. In the 8000
        // MB rows the video budget is 8000 * 33 / 100 = 2640 and the system budget the remaining
        // 5360; the Intel row gets this split even though it reports 1024 MB of its own.
        ComputeMemoryBudgets(device, c.systemMB, 0, c.videoKB);
        EXPECT_EQ(device.m_systemMemoryLevel, c.systemLevel) << c.systemMB;
        EXPECT_EQ(device.m_videoMemoryBudgetMB, c.videoBudget) << c.systemMB;
        EXPECT_EQ(device.m_systemMemoryBudgetMB, c.systemBudget) << c.systemMB;
    }
}

}  // namespace
}  // namespace mrv
