// Shared by the sun-shadow tests: a matrix from the cases' floats, the block's texture units and a
// quad drawn straight into one cascade cell of the atlas.
#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdint>

#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "core/math/Matrix.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv::test {

// Sixteen floats of a case, row by row.
inline Matrix4x4 MatrixAt(const float* p) {
    Matrix4x4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = p[i];
    return m;
}

// Texture units 0 and 1 for the sun-shadow block's two slot ids.
class SunShadowUnits final : public TextureSlotAllocator {
public:
    int32_t AcquireTextureSlot(uint32_t id) override { return id == 5 ? 0 : (id == 6 ? 1 : -1); }
};

// Draws the quad box (min x, min z, max x, max z) at height top into a cell of the atlas with the view
// transforms' matrices, its depth 0..1 moved into the clip range as the casters' programs move it,
// outside the HAL's state tracking; the HAL's bindings are restored after.
inline void DrawQuadIntoCell(DeferredRenderContext_OGL& context, RenderTarget_OGL& atlas, const Viewport& cell,
                             const ViewTransforms& transforms, const float* box, float top) {
    const char* vs = "#version 150\nin vec3 aPos;\nuniform mat4 uVP;\nvoid main() {\n"
                     "    gl_Position = uVP * vec4(aPos, 1.0);\n    gl_Position.z = (gl_Position.z - 0.5) * 2.0;\n}\n";
    const char* fs = "#version 150\nout vec4 oColour;\nvoid main() { oColour = vec4(1.0); }\n";
    auto compile = [](GLenum type, const char* text) {
        const GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        return s;
    };
    const GLuint program = glCreateProgram();
    const GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
    glAttachShader(program, v);
    glAttachShader(program, f);
    glBindAttribLocation(program, 0, "aPos");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    const ViewConstants& image = transforms.Image();
    // Row vectors: p x (V x P); the rows loaded as GLSL columns make that uVP * p.
    const Matrix4x4 vp = image.uViewMatrix * image.uProjectionMatrix;
    const float quad[18] = {box[0], top, box[1], box[2], top, box[1], box[2], top, box[3],
                            box[0], top, box[1], box[2], top, box[3], box[0], top, box[3]};
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, atlas.GetFramebuffer());
    glViewport(cell.x, cell.y, cell.width, cell.height);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "uVP"), 1, GL_FALSE, vp.m);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glFinish();

    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    glDeleteShader(v);
    glDeleteShader(f);
    // Back to what the HAL's state shadow holds.
    const GLStateCache& state = context.Immediate().m_state;
    glBindFramebuffer(GL_FRAMEBUFFER, state.m_framebuffer);
    glUseProgram(state.m_program);
    glBindVertexArray(state.m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, state.m_vertexBuffers[0]);
    glViewport(state.m_viewportX, state.m_viewportY, state.m_viewportWidth, state.m_viewportHeight);
    if (state.m_scissorEnabled) glEnable(GL_SCISSOR_TEST);
    if (!state.m_depthStencil.m_depthTestEnable) glDisable(GL_DEPTH_TEST);
    glDepthFunc(state.m_depthStencil.m_depthFunc);
    glDepthMask(state.m_depthStencil.m_depthWriteEnable ? GL_TRUE : GL_FALSE);
    if (state.m_rasterizer.m_cullFace != 0) glEnable(GL_CULL_FACE);
}

}  // namespace mrv::test
