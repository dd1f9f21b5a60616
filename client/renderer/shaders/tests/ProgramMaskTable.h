// The mask table of a registered program (its base, each key alone over it, the full set, each
// key removed from it, and the groups the writers or main texts test together) and the stage
// texts the registry writes for a mask.
#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/shaders/ShaderSourceRegistry.h"
#include "client/renderer/shaders/tests/GlslangValidate.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv::test {

using Bits = std::vector<uint32_t>;

inline void SetBits(uint64_t mask[2], const Bits& bits) {
    for (uint32_t b : bits) mask[b / 64] |= 1ull << (b % 64);
}

inline std::string VertexText(uint32_t program, const uint64_t mask[2]) {
    std::string text;
    EXPECT_TRUE(ShaderSourceRegistry::Instance().GetPair(program).vertex->WriteSource(text, GL_VERTEX_SHADER, mask));
    return text;
}

inline std::string VertexText(uint32_t program, const Bits& bits) {
    uint64_t mask[2] = {0, 0};
    SetBits(mask, bits);
    return VertexText(program, mask);
}

// The keys a program's masks are formed from: both stages' base and optional effects.
inline EffectMask ProgramKeys(uint32_t program) {
    const ShaderSourcePair pair = ShaderSourceRegistry::Instance().GetPair(program);
    return pair.vertex->BaseEffects() | pair.vertex->OptionalEffects() | pair.fragment->BaseEffects() |
           pair.fragment->OptionalEffects();
}

// Pairs and groups the writers or main texts test together; one sun-shadow quality (27) with 29.
inline const std::vector<Bits> kTogether = {
    {29, 31},     {29, 32},     {29, 34},     {29, 48, 31}, {29, 48, 34},
    {28, 46},     {29},         {27, 29},     {29, 48},         {29, 46},     {29, 53},     {57, 59},
    {62, 73},     {61, 62},     {93, 97, 103}, {95, 97},        {74, 77},     {82},         {62, 82},
    {102},        {103},        {55},         {55, 59},         {59},         {67, 69},     {67, 70},
    {41, 28},     {25, 51},     {28, 46, 53}, {7, 67, 70, 74},  {14, 67},     {26, 59},     {57, 58, 59},
};

// Program 0's lit-pass keys of four mesh parts under the renderer's start-up effects (a
// textured, an animated tinted, a DA7 layered and an alpha-tested part; only the layered one
// keeps POINT_LIGHTING_SPECULAR, 52); the model tests check that the submission forms exactly
// these.
inline const std::vector<Bits> kModelPassFourStartUp = {
    {7, 20, 21, 22, 23, 24, 26, 28, 29, 33, 37, 45, 46, 47, 49, 53, 57, 59, 60, 64, 71, 73, 93},
    {7, 20, 21, 22, 23, 24, 26, 28, 29, 33, 37, 45, 46, 47, 49, 53, 57, 60, 64, 67, 71, 73, 74, 93},
    {7, 20, 21, 22, 23, 24, 26, 28, 29, 33, 37, 45, 46, 47, 49, 52, 53, 55, 57, 59, 60, 64, 71, 73, 93},
    {7, 20, 21, 22, 23, 24, 26, 28, 29, 33, 37, 45, 46, 47, 49, 53, 57, 59, 60, 61, 62, 64, 71, 73, 93},
};

// Per program: the base, each key alone over it, the full set, each removed from it, and the
// groups above over the base.
inline std::vector<std::pair<std::string, std::vector<uint64_t>>> MaskTable(uint32_t program,
                                                                             const std::vector<Bits>& extra = {}) {
    const ShaderSourcePair pair = ShaderSourceRegistry::Instance().GetPair(program);
    const EffectMask base = pair.vertex->BaseEffects() | pair.fragment->BaseEffects();
    std::vector<std::pair<std::string, std::vector<uint64_t>>> rows;
    // Sun and point-light shadows take one quality (31 to 34); the high one stands for all in
    // the full set.
    auto add = [&](const std::string& name, EffectMask m) {
        const bool shadows = m.Test(EFFECT_SUNLIGHT_SHADOWS) || m.Test(EFFECT_POINT_LIGHT_SHADOWS);
        if (shadows && !m.Test(31) && !m.Test(32) && !m.Test(33) && !m.Test(34)) m.Set(33);
        rows.push_back({name, {m.words[0], m.words[1]}});
    };
    EffectMask keys = ProgramKeys(program);
    for (uint32_t quality : {31u, 32u, 34u}) keys.Clear(quality);
    add("base", base);
    add("full", keys);
    keys.ForEach([&](uint32_t b) {
        EffectMask alone = base;
        alone.Set(b);
        add("base+" + std::to_string(b), alone);
        EffectMask without = keys;
        without.Clear(b);
        add("full-" + std::to_string(b), without);
    });
    if (program == 0) {
        for (size_t i = 0; i < kModelPassFourStartUp.size(); ++i) {
            EffectMask m;
            for (uint32_t b : kModelPassFourStartUp[i]) m.Set(b);
            add("pass-4 start-up " + std::to_string(i), m);
        }
    }
    for (const std::vector<Bits>* groups : {&kTogether, &extra}) {
        for (const Bits& group : *groups) {
            EffectMask m = base;
            std::string name = "base";
            for (uint32_t b : group) {
                m.Set(b);
                name += "+" + std::to_string(b);
            }
            add(name, m);
        }
    }
    return rows;
}

inline std::string FragmentText(uint32_t program, const uint64_t mask[2]) {
    std::string text;
    EXPECT_TRUE(
        ShaderSourceRegistry::Instance().GetPair(program).fragment->WriteSource(text, GL_FRAGMENT_SHADER, mask));
    return text;
}

// The fragment text with the effect bits set.
inline std::string FragmentText(uint32_t program, const Bits& bits) {
    uint64_t mask[2] = {0, 0};
    SetBits(mask, bits);
    return FragmentText(program, mask);
}

// Every distinct pair of the program's table linked by the validator, with and without uniform
// buffers.
// A table's distinct texts are split into shards by their hash, so each shard can run as a test
// of its own; one shard of one takes them all.
struct TextShard {
    uint32_t index = 0;
    uint32_t count = 1;
    bool Takes(const std::string& text) const { return std::hash<std::string>{}(text) % count == index; }
};
constexpr uint32_t kTableShards = 4;

inline void ValidateLinkedTable(uint32_t program, const std::vector<Bits>& extra = {}, TextShard shard = {}) {
    std::set<std::pair<std::string, std::string>> seen;
    size_t distinct = 0;
    for (bool ubo : {true, false}) {
        CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers, ubo && GetRenderDevice()->m_hasUniformBuffers);
        for (const auto& [name, mask] : MaskTable(program, extra)) {
            const std::string vs = VertexText(program, mask.data());
            const std::string fs = FragmentText(program, mask.data());
            ASSERT_EQ(vs, VertexText(program, mask.data())) << "a mask writes the same text twice";
            ASSERT_EQ(fs, FragmentText(program, mask.data())) << "a mask writes the same text twice";
            if (!seen.insert({vs, fs}).second) continue;
            ++distinct;
            if (!shard.Takes(vs + fs)) continue;
            std::string output;
            EXPECT_EQ(ValidateLinked(vs, fs, output), 0)
                << "program " << program << " " << name << " ubo " << ubo << "\n" << output;
        }
    }
    EXPECT_GT(distinct, 10u);
}

// Mesa links more strictly than the validator (stage interfaces): every distinct pair of the
// program's table linked on the device, with and without uniform buffers.
inline void LinkTableOnMesa(uint32_t program, const VertexLayout& layout, const std::vector<Bits>& extra = {}) {
    std::set<std::pair<std::string, std::string>> seen;
    for (bool ubo : {true, false}) {
        CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers, ubo && GetRenderDevice()->m_hasUniformBuffers);
        for (const auto& [name, mask] : MaskTable(program, extra)) {
            const std::string vs = VertexText(program, mask.data()), fs = FragmentText(program, mask.data());
            if (!seen.insert({vs, fs}).second) continue;
            ShaderProgram_OGL linked{"TableLink"};
            linked.CreateFromSource(vs, fs, layout, 0);
            linked.WaitUntilReady();
            EXPECT_EQ(linked.GetState(), ProgramState::Ready)
                << "program " << program << " " << name << " ubo " << ubo << "\n" << linked.GetLastError();
        }
    }
}

}  // namespace mrv::test
