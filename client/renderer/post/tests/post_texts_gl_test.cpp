// The standard effects as the renderer makes them, through a device loss and reset; and every
// bloom variant and effect text through glslangValidator for GLSL 3.30 and 4.10, a sample of
// them linked on Mesa.
#include "PostImageSupport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "client/renderer/post/BloomEffect.h"
#include "client/renderer/post/DepthOfFieldEffect.h"
#include "client/renderer/post/EquirectangularEffect.h"
#include "client/renderer/post/EyeAdaptation.h"
#include "client/renderer/post/FxaaEffect.h"
#include "client/renderer/post/OutlineAndShadowEffect.h"
#include "client/renderer/post/StandardPostEffects.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "client/renderer/shaders/tests/GlslangValidate.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using test::Pixel;
using test::PostChainTest;
using test::RecordFrame;

class PostStandardTest : public PostChainTest {
protected:
    // Draws into a new target on each call, so two frames can be compared pixel by pixel with
    // nothing shared through the output.
    std::vector<Pixel> Frame(Texture_OGL* scene) {
        RenderTargetHandle output = test::MakeTarget(16, 16);
        Apply(output.get(), scene, nullptr, Whole(16, 16));
        return test::ReadTarget(*c, output.get(), 16, 16);
    }
};

TEST_F(PostStandardTest, EffectsInTheirOrderAndBackAfterDeviceLossAndReset) {
    ASSERT_TRUE(m_chain->CreateEyeAdaptation());
    StandardPostEffects effects;
    // The effects build GL programs, so they are made on the render context. The call waits, which
    // is why the lambda may fill a local by reference and the next line may use it.
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { effects = StandardPostEffects::AddTo(*m_chain); }).value);
    std::vector<std::pair<int32_t, int32_t>> listed;
    for (const PostEffectHandle& e : m_chain->Effects()) listed.emplace_back(e->m_typeId, e->m_priority);
    // Pairs of type id and priority, highest priority first. The two effects of priority 0 are
    // expected in the order 2, 3.
    EXPECT_EQ(listed, (std::vector<std::pair<int32_t, int32_t>>{{4, 10}, {6, 5}, {1, 1}, {2, 0}, {3, 0}}));
    EXPECT_TRUE(effects.bloom->IsEnabled());
    EXPECT_FALSE(effects.fxaa->IsEnabled());
    EXPECT_FALSE(effects.depthOfField->IsEnabled());
    // Bloom's shader is built for one way of storing luminance, so it must agree with the way eye
    // adaptation writes it.
    EXPECT_EQ(effects.bloom->m_packingMode, m_chain->GetEyeAdaptation()->GetPackingMode());

    // Bloom, FXAA and the outline's clamp pass over a bright flat scene.
    effects.fxaa->m_enabled = 1;
    effects.outline->m_enabled = 1;
    m_chain->m_adaptationFlag = 0;
    auto scene = test::MakeFlatFloatTexture(*c, 16, 16, 2.0f, 1.5f, 1.0f, 1.0f);
    const std::vector<Pixel> before = Frame(scene.get());
    std::istringstream in(test::PostExpected("bloom 2 1.5 1 1 0 1 1 -1 -1 -1 identity 1.35"));
    std::string hex;
    ASSERT_TRUE(in >> hex);
    // The script prints the colour as hex digits with red in the top byte: 80402010 would mean red
    // 128, green 64, blue 32, alpha 16.
    const uint32_t v = uint32_t(std::stoul(hex, nullptr, 16));
    // Index 136 is 8 * 16 + 8, the pixel at (8, 8) of the 16 by 16 frame.
    EXPECT_NEAR(before[136][0], int(v >> 24), 2);
    EXPECT_NEAR(before[136][1], int((v >> 16) & 255), 2);
    EXPECT_NEAR(before[136][2], int((v >> 8) & 255), 2);

    // The effect objects outlive the loss and only their GL resources go, so the pointers in
    // effects stay usable. The call also empties the chain's own filters and the eye adaptation.
    effects.OnDeviceLost(*m_chain);
    EXPECT_EQ(effects.bloom->IdentityTable(), nullptr);
    EXPECT_EQ(effects.bloom->VariantCount(), 0u);
    EXPECT_EQ(effects.fxaa->m_program, nullptr);
    EXPECT_EQ(effects.outline->m_program, nullptr);
    EXPECT_EQ(effects.depthOfField->m_composite, nullptr);
    EXPECT_EQ(m_chain->m_kawaseBlur.m_program, nullptr);
    EXPECT_EQ(m_chain->GetEyeAdaptation()->GetAdaptedLuminanceTexture(), nullptr);

    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { effects.OnDeviceReset(*m_chain); }).value);
    EXPECT_NE(effects.bloom->IdentityTable(), nullptr);
    EXPECT_NE(effects.fxaa->m_program, nullptr);
    EXPECT_NE(effects.outline->m_program, nullptr);
    EXPECT_NE(effects.equirectangular->m_program, nullptr);
    EXPECT_NE(effects.depthOfField->m_composite, nullptr);
    EXPECT_NE(m_chain->GetEyeAdaptation()->GetAdaptedLuminanceTexture(), nullptr);
    // The enabled flags and settings were not set again after the reset, so an exact match shows
    // that they survived along with the rebuilt programs.
    EXPECT_EQ(Frame(scene.get()), before);
}

// Every text validated by one glslangValidator run (each file is its own compilation unit):
// per text its messages (errors start with "ERROR"); a file the run did not name gets an error.
std::vector<std::string> ValidateEach(const std::vector<std::string>& texts, const char* suffix) {
    // Each text starts out as an error, so a run that cannot start, or that skips a file, fails
    // the caller instead of passing with no messages.
    std::vector<std::string> messages(texts.size(), "ERROR: not validated");
    const std::string folder = test::MakeTempDirRemovedAtExit("post_texts");
    if (folder.empty()) return messages;
    std::vector<std::string> files;
    std::string command = "glslangValidator";
    for (size_t i = 0; i < texts.size(); ++i) {
        // The file name carries the index of its text, and the suffix tells glslangValidator which
        // shader stage to compile.
        files.push_back(folder + "/" + std::to_string(i) + suffix);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the validator opens it.
        std::ofstream(files.back()) << texts[i];
        command += " " + files.back();
    }
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return messages;
    // The run names each file on a line of its own, then that file's messages.
    std::string all;
    // A line longer than the buffer arrives in several pieces; they are joined in one string first
    // and split into lines only afterwards.
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) all += buffer;
    pclose(p);
    std::istringstream lines(all);
    std::string line;
    // An index past the end stands for no file yet, so whatever is printed before the first file
    // name is dropped.
    size_t current = texts.size();
    while (std::getline(lines, line)) {
        // Only a line equal to the whole path switches files; an error that merely mentions the
        // path is kept as a message.
        const auto named = std::find(files.begin(), files.end(), line);
        if (named != files.end()) {
            current = size_t(named - files.begin());
            // Being named removes the initial error, so a file without messages ends as an empty
            // string, which counts as valid.
            messages[current].clear();
        } else if (current < texts.size() && !line.empty()) {
            messages[current] += line + "\n";
        }
    }
    return messages;
}

// The text with the device prologue replaced by the one of `target`.
std::string ForTarget(const std::string& text, const GlslTarget& target, uint32_t stage) {
    const std::string device = BuildGLSLHeader(stage).str();
    // The cut below goes by length alone, so this confirms that the text really begins with the
    // device header. It is an EXPECT because gtest's ASSERT macros need a function returning void.
    EXPECT_EQ(text.compare(0, device.size(), device), 0);
    return BuildGLSLPrologue(target, stage) + text.substr(device.size());
}

TEST_F(PostStandardTest, EveryVariantAndTextValidatesAndASampleLinks) {
    std::vector<std::pair<std::string, std::string>> fragments;  // (label, text with the device prologue)
    for (int32_t op = 0; op <= 4; ++op) {
        for (int32_t bits = 0; bits < 16; ++bits) {
            for (int32_t remaps = 1; remaps <= 3; ++remaps) {
                for (const bool volume : {false, true}) {
                    // The low three bits are the composite's other switches and bit 8 is cc. Remap
                    // count and table layout vary only with cc on, so the 8 values without it give
                    // one text each and the 8 with it give six, 56 per operator.
                    const bool cc = bits & 8;
                    if (!cc && (remaps > 1 || volume)) continue;
                    // The packed luminance storage once per operator.
                    for (const int32_t packing : {0, 2}) {
                        // The packed storage is tried on the variant with all switches on, three
                        // remaps and volume tables, which brings an operator to 57 composites.
                        if (packing == 2 && !(bits == 15 && remaps == 3 && volume)) continue;
                        fragments.emplace_back("bloom op " + std::to_string(op) + " bits " + std::to_string(bits) +
                                                   " remaps " + std::to_string(remaps) + (volume ? " volume" : "") +
                                                   " packing " + std::to_string(packing),
                                               BloomEffect::BuildCompositeShader(op, bits & 1, bits & 2, bits & 4, cc,
                                                                                 remaps, volume, packing));
                    }
                }
            }
        }
        fragments.emplace_back("bright pass " + std::to_string(op), BloomEffect::BuildBrightPassShader(op, 0));
    }
    for (const int32_t preset : {10, 15, 25, 39}) {
        fragments.emplace_back("fxaa " + std::to_string(preset), FxaaEffect::BuildFragmentShader(preset));
    }
    // A stored text is listed again for each define, since the branches a define selects are not
    // compiled without it.
    const std::pair<int32_t, const char*> stored[] = {
        {22, ""}, {22, "#define USE_TEXTURE_ARRAY;\n"}, {25, ""}, {18, ""}, {18, "#define DOWNSAMPLE_PASS;\n"},
        {40, ""}, {19, ""}, {13, ""}, {14, ""}, {15, ""}, {16, "\n#define SCENE_BLUR_NEAR\n"},
        {16, "\n#define SCENE_BLUR_FAR\n"}};
    for (const auto& [text, defines] : stored) {
        fragments.emplace_back("text " + std::to_string(text) + " " + defines, StoredFragmentText(text, defines));
    }
    for (const int32_t packing : {0, 2}) {
        std::ostringstream s = BuildGLSLHeader(GL_FRAGMENT_SHADER);
        // The main written here calls both unpack functions and the adaptation function, so the
        // stored functions are compiled as part of a complete shader.
        s << ShaderSourceStore::GetSource(27) << WriteLuminanceUnpackFunctions(packing)
          << "void main()\n{\n    gl_FragColor = PackLuminanceLog(UnpackLuminanceLog(vec4(0.5)) + "
             "UnpackLuminanceExpFloat(vec4(0.25))) + PackLuminanceFloat(CalcAdaptedLumRodsCones(0.5, 1.0, 0.1, "
             "1.0));\n}\n";
        fragments.emplace_back("luminance storage " + std::to_string(packing), s.str());
    }
    for (const auto& [major, minor] : {std::pair{3, 30}, std::pair{4, 10}}) {
        GlslTarget target;
        target.major = major;
        target.minor = minor;
        target.textureGather = true;
        target.multisampleTextures = true;
        std::vector<std::string> texts;
        // The texts keep the order of fragments, so index i finds both the messages and the label
        // of the same text.
        for (const auto& [label, text] : fragments) texts.push_back(ForTarget(text, target, GL_FRAGMENT_SHADER));
        const std::vector<std::string> messages = ValidateEach(texts, ".frag");
        for (size_t i = 0; i < fragments.size(); ++i) {
            // ValidateEach hands back messages and no exit status, so the word ERROR decides; a
            // warning alone does not fail the test.
            EXPECT_EQ(messages[i].find("ERROR"), std::string::npos)
                << major << minor << " " << fragments[i].first << "\n" << messages[i];
        }
    }
    // The compute passes need GLSL 4.30.
    GlslTarget compute;
    compute.major = 4;
    compute.minor = 30;
    for (const char* entry : {"FirstPassEntryPoint", "SecondPassEntryPoint"}) {
        std::string output;
        // The first letter of the entry point picks the number passed with it: 8 for the first
        // pass, 2 for the second.
        const std::string text = EyeAdaptationCompute::BuildComputeSource(BuildGLSLPrologue(compute, GL_COMPUTE_SHADER), 21,
                                                                         entry[0] == 'F' ? 8 : 2, entry);
        EXPECT_EQ(test::Validate(text, ".comp", output), 0) << entry << "\n" << output;
    }
    // Linked on Mesa: one in every few, each operator and remap count among them.
    for (size_t i = 0; i < fragments.size(); i += 11) {
        // The 308 texts taken in steps of 11 give 28 programs. They are linked with the device
        // prologue they were built with, not with the replaced ones above.
        ShaderProgramHandle program = BuildPostProgram(fragments[i].second);
        EXPECT_NE(program, nullptr) << fragments[i].first;
        ReleasePostProgram(program);
    }
}

}  // namespace
}  // namespace mrv
