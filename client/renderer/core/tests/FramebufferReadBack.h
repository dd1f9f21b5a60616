// Reading a target's pixels on the render thread behind the context's back: the read binds the
// target's framebuffer, then puts back the draw and read framebuffers that were bound. Binding 0
// instead leaves the context's state cache naming a framebuffer GL no longer has bound, so the
// next frame's clear and draw into that target go to the default framebuffer.
#pragma once

#include <GL/glew.h>

#include <utility>

#include "hal/render/OGL/device/GLApi.h"

namespace mrv::test {

// Runs `read` (on the render thread) with `framebuffer` bound for drawing and reading.
template <class Read>
void WithFramebufferBound(GLuint framebuffer, Read&& read) {
    GLint draw = 0, bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    std::forward<Read>(read)();
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(bound));
}

}  // namespace mrv::test
