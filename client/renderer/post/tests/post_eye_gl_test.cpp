// Eye adaptation on Mesa, both variants: the measured luminance of flat scenes, one adaptation
// step from the first frame's 1.0, the exposure speed's reciprocal, the RGBA8 packing on a
// manager that refuses float formats; against post_expected.py.
#include "PostImageSupport.h"

#include <cmath>
#include <set>

#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/post/EyeAdaptation.h"

namespace mrv {
namespace {

using test::PostChainTest;
using test::RecordFrame;

// A pool that grants no float format, as a device without float targets.
class FloatRefusingManager : public RenderTargetManager {
public:
    FloatRefusingManager() : RenderTargetManager("NoFloatRTManager", 64, -1) {}
    RenderTargetHandle Acquire(const char* name, uint32_t textureTarget, const TextureDesc* colours,
                               int32_t colourCount, const TextureDesc* depth, uint32_t flags) override {
        if (colours != nullptr && colourCount > 0 && std::set<int32_t>{1, 3, 4, 11, 21}.count(colours->format)) {
            return {};
        }
        return RenderTargetManager::Acquire(name, textureTarget, colours, colourCount, depth, flags);
    }
};

enum class Variant { Fragment, Compute };

class PostEyeTest : public PostChainTest {
protected:
    std::unique_ptr<EyeAdaptation> Make(Variant variant, RenderTargetManager* manager) {
        if (variant == Variant::Compute) {
            return std::make_unique<EyeAdaptationCompute>(manager);
        }
        return std::make_unique<EyeAdaptationFragment>(manager, m_chain->QuadSource());
    }
    // The 1 x 1 luminance a target holds, unpacked as its packing mode stores linear values.
    float ReadLuminance(const RenderTarget_OGL* target, int32_t packing) {
        float value = -1.0f;
        EXPECT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                         glBindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
                         glPixelStorei(GL_PACK_ALIGNMENT, 1);
                         if (packing == kLuminancePackingRGBA8) {
                             uint8_t b[4] = {};
                             glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, b);
                             // The pack text's layout: x least significant, w most.
                             value = b[0] / 255.0f / (256.0f * 256.0f * 256.0f) + b[1] / 255.0f / (256.0f * 256.0f) +
                                     b[2] / 255.0f / 256.0f + b[3] / 255.0f;
                         } else {
                             glReadPixels(0, 0, 1, 1, GL_RED, GL_FLOAT, &value);
                         }
                         glBindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
                     }).value);
        return value;
    }
    const RenderTarget_OGL* AverageTarget(EyeAdaptation& eye) {
        if (auto* f = dynamic_cast<EyeAdaptationFragment*>(&eye)) return f->m_intermediate[3].get();
        return static_cast<EyeAdaptationCompute&>(eye).m_average.get();
    }
    const RenderTarget_OGL* AdaptedTarget(EyeAdaptation& eye) {
        if (auto* f = dynamic_cast<EyeAdaptationFragment*>(&eye)) return f->m_adapted[0].get();
        return static_cast<EyeAdaptationCompute&>(eye).m_adapted[0].get();
    }
    bool HasCompute() const { return DeviceRunsLuminanceCompute(); }
};

TEST_F(PostEyeTest, FlatScenesMeasureAndAdaptFromOneAsTheScriptSays) {
    FloatRefusingManager refusing;
    struct Case {
        float grey, speed;
    };
    for (const Variant variant : {Variant::Fragment, Variant::Compute}) {
        if (variant == Variant::Compute && !HasCompute()) {
            continue;
        }
        for (RenderTargetManager* manager : {static_cast<RenderTargetManager*>(m_manager.get()),
                                             static_cast<RenderTargetManager*>(&refusing)}) {
            const bool packed = manager == &refusing;
            for (const Case k : {Case{0.0f, 0.5f}, Case{0.5f, 0.5f}, Case{0.5f, 2.0f}}) {
                SCOPED_TRACE(testing::Message() << (variant == Variant::Compute ? "compute" : "fragment")
                                                << (packed ? " rgba8" : " float") << " grey " << k.grey << " speed "
                                                << k.speed);
                std::unique_ptr<EyeAdaptation> eye = Make(variant, manager);
                if (variant == Variant::Compute && packed) {
                    // The images keep raw values, which RGBA8 cannot: the chain takes the
                    // fragment variant then.
                    EXPECT_FALSE(eye->CreateDeviceResources());
                    continue;
                }
                ASSERT_TRUE(eye->CreateDeviceResources());
                if (auto* compute = dynamic_cast<EyeAdaptationCompute*>(eye.get())) {
                    ASSERT_NE(compute->m_firstPass, nullptr) << EyeAdaptationCompute::BuildComputeSource(
                        BuildGLSLHeader(GL_COMPUTE_SHADER).str(), eye->GetLuminanceFormat(), 8, "FirstPassEntryPoint");
                    ASSERT_NE(compute->m_secondPass, nullptr);
                }
                EXPECT_EQ(eye->GetPackingMode(), packed ? kLuminancePackingRGBA8 : kLuminancePackingFloat);
                if (packed) {
                    EXPECT_EQ(eye->GetLuminanceFormat(), 7);
                } else {
                    EXPECT_TRUE(eye->GetLuminanceFormat() == 21 || eye->GetLuminanceFormat() == 11);
                }
                auto scene = test::MakeFlatFloatTexture(*c, 16, 16, k.grey, k.grey, k.grey, 1.0f);
                const float dt = 1.0f / 60.0f;
                RecordFrame(*c, [&] { eye->Update(*c, scene.get(), dt, k.speed); });
                char args[96];
                std::snprintf(args, sizeof args, "eye %g %g %g 1 %.9g %g", k.grey, k.grey, k.grey, dt, k.speed);
                std::istringstream in(test::PostExpected(args));
                double measured = 0, adapted = 0;
                ASSERT_TRUE(in >> measured >> adapted);
                const int32_t packing = eye->GetPackingMode();
                // Half floats keep about three decimal digits; the packed form starts from the
                // 1.0039 that an all-ones texel unpacks to.
                EXPECT_NEAR(ReadLuminance(AverageTarget(*eye), packing), measured, measured * 2e-3 + 1e-6);
                // The adaptation pass gets the speed's reciprocal.
                ShaderProgram_OGL* adapt = variant == Variant::Fragment
                                               ? static_cast<EyeAdaptationFragment&>(*eye).m_adapt.get()
                                               : static_cast<EyeAdaptationCompute&>(*eye).m_secondPass.get();
                float speedMul = -1.0f;
                ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                                 glGetUniformfv(adapt->GetProgramName(),
                                                adapt->GetUniformLocation(UniformName("uExposureSpeedMul")), &speedMul);
                             }).value);
                EXPECT_FLOAT_EQ(speedMul, 1.0f / k.speed);
                EXPECT_NEAR(ReadLuminance(AdaptedTarget(*eye), packing), adapted, packed ? 5e-3 : 1e-3);
                EXPECT_EQ(eye->GetAdaptedLuminanceTexture(), AdaptedTarget(*eye)->GetColourTexture(0));
                EXPECT_EQ(eye->GetAverageLuminanceTexture(), AverageTarget(*eye)->GetColourTexture(0));
                eye->ReleaseDeviceResources();
                EXPECT_EQ(eye->GetAdaptedLuminanceTexture(), nullptr);
            }
        }
    }
}

TEST_F(PostEyeTest, SecondFrameStartsFromTheFirstFramesResult) {
    std::unique_ptr<EyeAdaptation> eye = Make(Variant::Fragment, m_manager.get());
    ASSERT_TRUE(eye->CreateDeviceResources());
    auto scene = test::MakeFlatFloatTexture(*c, 16, 16, 0.0f, 0.0f, 0.0f, 1.0f);
    RecordFrame(*c, [&] { eye->Update(*c, scene.get(), 1.0f / 60.0f, 0.5f); });
    const float first = ReadLuminance(AdaptedTarget(*eye), eye->GetPackingMode());
    RecordFrame(*c, [&] { eye->Update(*c, scene.get(), 1.0f / 60.0f, 0.5f); });
    std::istringstream in(test::PostExpected("eye 0 0 0 " + std::to_string(first) + " 0.0166666667 0.5"));
    double measured = 0, adapted = 0;
    ASSERT_TRUE(in >> measured >> adapted);
    EXPECT_NEAR(ReadLuminance(AdaptedTarget(*eye), eye->GetPackingMode()), adapted, 1e-3);
}

// An environment whose exposure speed is 0 gives the time constant no end: the chain's frames
// measure the scene but the adapted luminance stays at the first frame's 1.0, also on a frame
// without time (dt 0), where a zero factor would divide 0 by 0. A negative speed (which the
// environment record or its packet can send) holds it the same way instead of running away.
TEST_F(PostEyeTest, AnEnvironmentsExposureSpeedOfZeroHoldsTheAdaptedLuminance) {
    const float grey = 0.25f;
    std::istringstream in(test::PostExpected("eye 0.25 0.25 0.25 1 0.0166666667 1"));
    double measured = 0, stepAtSpeedOne = 0;
    ASSERT_TRUE(in >> measured >> stepAtSpeedOne);
    ASSERT_LT(stepAtSpeedOne, 0.999) << "a non-zero speed would move the value";
    AddTestEffect("adapted", 0, kPostInputEyeAdaptation);
    for (const float speed : {0.0f, -0.5f}) {
        SCOPED_TRACE(testing::Message() << "speed " << speed);
        // A new eye starts again from 1.0.
        ASSERT_TRUE(m_chain->CreateEyeAdaptation());
        EyeAdaptation* eye = m_chain->GetEyeAdaptation();
        ASSERT_NE(eye, nullptr);
        EnvironmentSettingsStack stack;
        stack.Reset(m_chain.get());
        EnvironmentSettings record = stack.Top();
        record.chain.values[5].targetValue = {speed};  // the exposure speed
        stack.Push(record);

        auto scene = test::MakeFlatFloatTexture(*c, 16, 16, grey, grey, grey, 1.0f);
        RenderTargetHandle output = test::MakeTarget(16, 16);
        for (const float dt : {1.0f / 60.0f, 0.0f, 0.5f}) {
            SCOPED_TRACE(dt);
            RecordFrame(*c, [&] {
                m_chain->Apply(*c, output.get(), scene.get(), nullptr, Whole(16, 16), dt, PostViewRecord(), 2);
            });
            const int32_t packing = eye->GetPackingMode();
            EXPECT_NEAR(ReadLuminance(AverageTarget(*eye), packing), measured, measured * 2e-3 + 1e-6);
            const float adapted = ReadLuminance(AdaptedTarget(*eye), packing);
            EXPECT_NEAR(adapted, 1.0f, packing == kLuminancePackingRGBA8 ? 5e-3 : 1e-3);
        }
    }
}

TEST_F(PostEyeTest, ChainMakesTheVariantTheDeviceSupports) {
    ASSERT_TRUE(m_chain->CreateEyeAdaptation());
    ASSERT_NE(m_chain->GetEyeAdaptation(), nullptr);
    const bool compute = dynamic_cast<EyeAdaptationCompute*>(m_chain->GetEyeAdaptation()) != nullptr;
    EXPECT_EQ(compute, HasCompute());
    // A manager that grants nothing leaves the chain without eye adaptation; the filter programs
    // need no targets, so the chain's creation still succeeds.
    class Refusing : public RenderTargetManager {
    public:
        Refusing() : RenderTargetManager("Refusing", 8, -1) {}
        RenderTargetHandle Acquire(const char*, uint32_t, const TextureDesc*, int32_t, const TextureDesc*,
                                   uint32_t) override {
            return {};
        }
    } refusing;
    PostProcessChain chain(&refusing, 8);
    EXPECT_TRUE(chain.CreateEyeAdaptation());
    EXPECT_EQ(chain.GetEyeAdaptation(), nullptr);
}

}  // namespace
}  // namespace mrv
