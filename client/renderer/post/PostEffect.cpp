/*
 * Supplies the vertex shader text shared by the full-screen passes and the rule by which
 * multi-pass filters alternate between two targets. A filter calls SelectPingPongPass once per
 * pass, in order, because each pass reads what the one before it wrote.
 */
#include "client/renderer/post/PostEffect.h"

#include <GL/glew.h>

#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

namespace {

constexpr const char* kQuadVertexBody =
    "attribute vec3 aPos;\n"
    "attribute vec2 aTexCoord;\n"
    "out vec2 vTexCoord;\n"
    "void main()\n"
    "{\n"
    "    vTexCoord = aTexCoord;\n"
    "    gl_Position = vec4(aPos.x, aPos.y, aPos.z, 1.0);\n"
    "}\n";

}  // namespace

std::string BuildFullscreenQuadVertexShader() {
    std::ostringstream stream = BuildGLSLHeader(GL_VERTEX_SHADER);
    stream << kQuadVertexBody;
    return stream.str();
}

std::string BuildFullscreenQuadVertexShader(const GlslTarget& target) {
    return BuildGLSLPrologue(target, GL_VERTEX_SHADER) + kQuadVertexBody;
}

std::pair<Texture_OGL*, RenderTarget_OGL*> SelectPingPongPass(Texture_OGL* initial, RenderTarget_OGL* a,
                                                              RenderTarget_OGL* b, int32_t pass, int32_t passCount) {
    // With an odd count pass 0 writes A, with an even count B; the targets alternate from there.
    const bool firstWritesA = (passCount % 2) != 0;
    // Three passes write a, b, a and two write b, a, so both end in a.
    const bool writesA = ((pass % 2) == 0) == firstWritesA;
    RenderTarget_OGL* destination = writesA ? a : b;
    RenderTarget_OGL* previous = writesA ? b : a;
    // A missing previous target gives a null source, on which DrawPostPass draws nothing.
    Texture_OGL* source = pass == 0 ? initial : (previous ? previous->GetColourTexture(0) : nullptr);
    if (destination) {
        destination->InvalidateContents();
    }
    return {source, destination};
}

}  // namespace mrv
