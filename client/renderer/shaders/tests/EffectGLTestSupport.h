// What the effect and shader GL tests share: a full-screen pass from two texts, the GLSL
// validator over a stage text, and the RGBA32F harness that draws one texel a case.
#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/renderer/core/tests/FramebufferReadBack.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/shaders/ShaderSourceStream.h"
#include "client/renderer/shaders/tests/GlslangValidate.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace test {

// The mask with the bits set.
inline EffectMask MaskOf(std::initializer_list<int> bits) {
    EffectMask m;
    for (int b : bits) m.Set(uint32_t(b));
    return m;
}

// The lines occur in text in this order.
inline bool InOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        at = text.find(line, at);
        if (at == std::string::npos) return false;
        at += line.size();
    }
    return true;
}

// A suite over one render device and the HAL's pools, made once for the suite.
// A fullscreen quad and a program from two texts.
struct Pass {
    test::ColourQuad quad{-1, -1, 1, 1, 0, 0, 0};
    ShaderProgram_OGL program{"EffectShaderTest"};

    bool Build(const std::string& vertexText, const std::string& fragmentText) {
        if (!program.CreateFromSource(vertexText, fragmentText, quad.layout, 0)) return false;
        program.WaitUntilReady();
        return program.GetState() == ProgramState::Ready;
    }
};

using test::Validate;

// Reads a target's pixels as floats on the render thread. The framebuffer bound before is bound
// again: the context's state cache still believes in it, and a next frame's clear and draws that
// find it "already bound" would otherwise land in the default framebuffer.
inline std::vector<float> ReadFloatPixels(DeferredRenderContext_OGL& context, RenderTarget_OGL& target, int width,
                                          int height) {
    std::vector<float> pixels(size_t(width) * size_t(height) * 4);
    EXPECT_TRUE(context
                    .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        WithFramebufferBound(target.GetFramebuffer(), [&] {
                            gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
                        });
                    })
                    .value);
    return pixels;
}

// Draws one RGBA32F texel a case: texel i is the GLSL vec4 expression i over the input x (highp
// float). `declarations` go after the fragment stream; `bind` adds the draw's own state.
inline std::vector<float> DrawCases(DeferredRenderContext_OGL& context, const std::vector<std::string>& expressions,
                                    const std::vector<float>& inputs, const uint64_t defines[2],
                                    const std::string& declarations = "",
                                    const std::function<void(ShaderProgram_OGL&, RenderItem&)>& bind = {}) {
    const int count = int(expressions.size());
    const uint64_t none[2] = {0, 0};
    ShaderSourceStream vs(GL_VERTEX_SHADER, none);
    vs << "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";
    ShaderSourceStream fs(GL_FRAGMENT_SHADER, defines);
    fs << declarations;
    fs << "uniform highp float uInputs[" << count << "];\nvec4 Wide(vec3 v)\n{\n    return vec4(v, 0.0);\n}\n"
       << "void main()\n{\n    int i = int(gl_FragCoord.x);\n"
       << "    highp float x = uInputs[0];\n    vec4 r = vec4(0.0);\n";
    for (int i = 0; i < count; ++i) {
        fs << "    if (i == " << i << ") { x = uInputs[" << i << "]; r = " << expressions[size_t(i)] << "; }\n";
    }
    fs << "    gl_FragColor = r;\n}\n";
    Pass pass;
    if (!pass.Build(vs.Text(), fs.Text())) {
        ADD_FAILURE() << pass.program.GetLastError() << "\n" << fs.Text();
        return {};
    }
    RenderTargetHandle target = MakeTarget(count, 1, 1);
    RenderItem item;
    pass.quad.Fill(item, &pass.program, target.get());
    if (bind) bind(pass.program, item);
    EXPECT_TRUE(context.BeginFrame());
    SetUniform1fv(&pass.program, pass.program.GetUniformLocation(UniformName("uInputs[0]")), uint32_t(count),
                  inputs.data(), 0);
    context.DrawIndexed(item, GL_TRIANGLES, 6, 0);
    context.EndFrame();
    return ReadFloatPixels(context, *target, count, 1);
}

// The libraries' functions drawn into RGBA32F, one texel a case, against python3's float32
// evaluation of the same formulas.
struct LibraryCase {
    const char* expression;  // GLSL vec4 from the input x (highp float) of the texel
    float input;
    float expected[4];
};

inline void RunLibraryCases(DeferredRenderContext_OGL& context, const LibraryCase* cases, int kCount,
                            const uint64_t defines[2]) {
    std::vector<std::string> expressions;
    std::vector<float> inputs;
    for (int i = 0; i < kCount; ++i) {
        expressions.push_back(cases[i].expression);
        inputs.push_back(cases[i].input);
    }
    const std::vector<float> pixels = DrawCases(context, expressions, inputs, defines);
    ASSERT_EQ(pixels.size(), size_t(kCount) * 4);
    for (int i = 0; i < kCount; ++i) {
        for (int c = 0; c < 4; ++c) {
            const float want = cases[i].expected[c];
            const std::string e = cases[i].expression;
            const bool powBased = e.find("SRGB") != std::string::npos || e.find("Sphere") != std::string::npos;
            const float tolerance = powBased ? std::max(2e-6f, std::fabs(want) * 1e-4f) : 2e-6f;
            EXPECT_NEAR(pixels[size_t(i) * 4 + c], want, tolerance) << cases[i].expression << " input " << cases[i].input
                                                                   << " channel " << c;
        }
    }
}

// A square texture of one level made on the render thread (format 1 RGBA32F, 7 RGBA8).
inline std::unique_ptr<Texture2D_OGL> MakeSquareTexture(DeferredRenderContext_OGL& context, int side, int32_t format,
                                                        const void* data, size_t bytes) {
    auto texture = std::make_unique<Texture2D_OGL>("ShaderTestTexture");
    TextureDesc desc;
    desc.width = desc.height = side;
    desc.format = format;
    desc.levels = 1;
    TextureLevelData level{data, 0, false};
    bool created = false;
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                           created = texture->CreateGL(desc, &level, bytes);
                       }).value);
    EXPECT_TRUE(created);
    return texture;
}

// The 128 x 128 RGBA8 material-settings texture holding the (x, y, r, g, b, a) texels given,
// zero elsewhere.
template <size_t N>
std::unique_ptr<Texture2D_OGL> MakeSettingsTexture(DeferredRenderContext_OGL& context, const int (&texels)[N][6]) {
    std::vector<uint8_t> bytes(128 * 128 * 4, 0);
    for (const auto& t : texels) {
        for (int c = 0; c < 4; ++c) bytes[size_t((t[1] * 128 + t[0]) * 4 + c)] = uint8_t(t[2 + c]);
    }
    return MakeSquareTexture(context, 128, 7, bytes.data(), bytes.size());
}

}  // namespace test
}  // namespace mrv
