// The sky box program (15) on Mesa: one-pixel points, each a vertex with its own direction and
// scattering vector, drawn into RGBA32F over two one-colour cube maps, against sky_cases.py's
// port of the cross-fade, sky scattering, angle fog, sun glow and exposure (within 1e-4).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/shaders/VertexAttributes.h"
#include "client/renderer/shaders/ShaderParameters.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"

namespace mrv {
namespace {

#include "client/renderer/shaders/tests/sky_cases.inc"

constexpr uint32_t kSkyProgram = 15;

// One interleaved vertex, in the same order as the attribute list in SetUp: position at byte 0,
// normal at 8, view at 20. The static_assert below pins the stride to eight packed floats, so a
// new member needs a new attribute as well.
struct SkyVertex {
    float position[2];
    float normal[3];
    float view[3];
};
static_assert(sizeof(SkyVertex) == 32);

class SkyProgramGL : public test::HalDeviceSuite {
public:
    void SetUp() override {
        namespace p = shader_params;
        const VertexAttribute attributes[] = {VertexAttributeOf(p::aVertexPosition2D_F2), VertexAttributeOf(p::aVertexNormal_F3),
                                              VertexAttributeOf(p::aScatteringViewDirection_F3)};
        ASSERT_TRUE(layout.CopyFrom(attributes, 3));
        first = Cube(kSkyMap1);
        second = Cube(kSkyMap2);
        nearest.m_filter = 0;
    }
    // Frees the GL objects here and not in the member destructors, which gtest runs only after
    // TearDown.
    void TearDown() override {
        first.reset();
        second.reset();
        layout.Reset();
    }
    // Every texel has the same colour, so a sample gives rgb whatever the direction, and
    // differences between points come from the shader's own terms. The wait keeps rgb and the
    // local cube alive while the lambda uses them by reference. A failed creation is recorded, but
    // the cube is still returned.
    std::unique_ptr<TextureCube_OGL> Cube(const float* rgb) {
        auto cube = std::make_unique<TextureCube_OGL>("SkyCase");
        EXPECT_TRUE(Context()
                        .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                            TextureDesc face;
                            face.width = face.height = 2;
                            face.format = 1;
                            face.levels = 1;
                            std::vector<float> texels;
                            for (int i = 0; i < 4; ++i) texels.insert(texels.end(), {rgb[0], rgb[1], rgb[2], 1.0f});
                            const void* data[6];
                            // All six faces share the one 2 x 2 block, 16 floats.
                            for (auto& d : data) d = texels.data();
                            EXPECT_TRUE(cube->CreateGL(face, data));
                        })
                        .value);
        return cube;
    }

    // Builds the program anew for each row, because the row's keys become mask bits that select
    // the stage texts. Returns kSkySide x kSkySide RGBA pixels, row by row from the bottom.
    std::vector<float> Draw(const SkyRow& row) {
        uint64_t mask[2] = {0, 0};
        test::SetBits(mask, test::Bits(row.keys, row.keys + row.keyCount));
        // Has to be in place before VertexText and FragmentText are called, and holds until the
        // function returns.
        test::CapabilityOverride srgb(&RenderDevice_OGL::m_hasSRGB, true);
        ShaderProgram_OGL program{"SkyDraw"};
        EXPECT_TRUE(program.CreateFromSource(test::VertexText(kSkyProgram, mask), test::FragmentText(kSkyProgram, mask),
                                             layout, 0));
        program.WaitUntilReady();
        EXPECT_EQ(program.GetState(), ProgramState::Ready) << row.name << "\n" << program.GetLastError();
        std::vector<SkyVertex> vertices;
        for (const SkyPoint& point : kSkyPoints) {
            SkyVertex v;
            // Puts the point on the centre of its pixel, so that rounding cannot move it to a
            // neighbour. On a side of 4, x = 1 gives 1.5 / 4 * 2 - 1 = -0.25, the middle of the
            // second pixel.
            v.position[0] = (point.x + 0.5f) / kSkySide * 2.0f - 1.0f;
            v.position[1] = (point.y + 0.5f) / kSkySide * 2.0f - 1.0f;
            std::memcpy(v.normal, point.direction, sizeof v.normal);
            std::memcpy(v.view, point.view, sizeof v.view);
            vertices.push_back(v);
        }
        // Four indices for four points, and the draw below also asks for 4. A longer kSkyPoints
        // needs both raised, or the added points are never drawn and their pixels read back as the
        // clear colour.
        const uint16_t order[] = {0, 1, 2, 3};
        VertexBuffer_OGL buffer;
        IndexBuffer_OGL indices;
        EXPECT_TRUE(buffer.Create(uint32_t(vertices.size() * sizeof(SkyVertex)), 0, vertices.data()));
        EXPECT_TRUE(indices.Create(sizeof order, 0, order, GL_UNSIGNED_SHORT));
        RenderTargetHandle target = test::MakeTarget(kSkySide, kSkySide, 1);
        RenderItem item;
        item.GetGeometry()->SetVertexBuffer(&layout, &buffer);
        item.GetGeometry()->SetIndexBuffer(&indices);
        item.GetStateSet()->m_program = &program;
        item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        item.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
        SetRenderTarget(*item.GetTargetSetup(), target.get());
        ShaderProgram_OGL* p = &program;
        auto at = [p](const char* name) { return p->GetUniformLocation(UniformName(name)); };
        SetUniformMatrix4fv(p, at("uProjectionMatrix"), 1, test::kIdentity, 0);
        SetUniform1i(p, at("uSkyBoxUseFirst"), row.first ? 1 : 0);
        SetUniform1i(p, at("uSkyBoxUseSecond"), row.second ? 1 : 0);
        SetUniform1f(p, at("uSkyBoxInterpolant"), kSkyInterpolant);
        SetUniform1f(p, at("uExposure"), kSkyExposure);
        SetUniform3f(p, at("uInvSunDirection"), kSkySun[0], kSkySun[1], kSkySun[2]);
        SetUniform4f(p, at("uFogColour"), kSkyFogColour[0], kSkyFogColour[1], kSkyFogColour[2], kSkyFogColour[3]);
        SetUniform4f(p, at("uFogParams"), kSkyFogParams[0], kSkyFogParams[1], kSkyFogParams[2], kSkyFogParams[3]);
        SetUniform3f(p, at("uOutscatteringAmount"), kSkyOut[0], kSkyOut[1], kSkyOut[2]);
        SetUniform3f(p, at("uInscatteringAmount"), kSkyIn[0], kSkyIn[1], kSkyIn[2]);
        SetUniform3f(p, at("uScatteringTintColour"), kSkyTint[0], kSkyTint[1], kSkyTint[2]);
        SetUniform4f(p, at("uScatteringParameters"), kSkyScatterParams[0], kSkyScatterParams[1], kSkyScatterParams[2],
                     kSkyScatterParams[3]);
        // A sampler that the row's program does not have reports a negative location and takes no
        // slot. If only uSkyBoxMap2 is present, it gets slot 0.
        int32_t slot = 0;
        for (const auto& [name, cube] : {std::pair<const char*, TextureCube_OGL*>{"uSkyBoxMap1", first.get()},
                                         std::pair<const char*, TextureCube_OGL*>{"uSkyBoxMap2", second.get()}}) {
            const int32_t location = at(name);
            if (location >= 0) AddTexture(*item.GetStateSet(), slot++, cube, location, &nearest);
        }
        DeferredRenderContext_OGL& context = Context();
        EXPECT_TRUE(context.BeginFrame());
        context.ClearRenderTargetColour(target.get(), 0.0f, 0.0f, 0.0f, 0.0f);
        context.DrawIndexed(item, GL_POINTS, 4, 0);
        context.EndFrame();
        item.Reset();
        return test::ReadFloatPixels(context, *target, kSkySide, kSkySide);
    }

    // Shared by program creation and the vertex buffer binding, so both see the same attributes.
    VertexLayout layout;
    std::unique_ptr<TextureCube_OGL> first, second;
    SamplerState nearest;
    // Set as the fixture is constructed, before SetUp, and held through every draw: Draw passes
    // all parameters as plain uniforms by name.
    test::CapabilityOverride plainUniforms{&RenderDevice_OGL::m_hasUniformBuffers, false};
};

// Each point is looked up at the pixel Draw placed it on: with a side of 4, point (2, 1) starts at
// float (1 * 4 + 2) * 4 = 24. The size is asserted first because these indices are otherwise
// unchecked. Alpha is held to the same tolerance as the colour.
TEST_F(SkyProgramGL, ScatteringAngleFogAndSunGlowMatchThePortOfTheStage) {
    for (const SkyRow& row : kSkyRows) {
        const std::vector<float> got = Draw(row);
        ASSERT_EQ(got.size(), size_t(kSkySide) * kSkySide * 4) << row.name;
        for (size_t i = 0; i < sizeof kSkyPoints / sizeof kSkyPoints[0]; ++i) {
            const float* have = &got[(size_t(kSkyPoints[i].y) * kSkySide + size_t(kSkyPoints[i].x)) * 4];
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(have[c], row.expected[i][c], 1e-4f) << row.name << " point " << i << " channel " << c;
            }
        }
    }
}

}  // namespace
}  // namespace mrv
