/*
 * Reads a render target's colour texture back into images: the checks and allocations come first,
 * then the GL calls run through the context's ExecuteAndWait and fill the images in place.
 */
#include "client/renderer/materials/HALTextureCache.h"

#include <GL/glew.h>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

std::vector<Image> ReadRenderTargetPixels(DeferredRenderContext_OGL& context, RenderTarget_OGL& target)
{
    target.KeepAliveForFrame();
    const Texture_OGL* texture = target.GetColourTexture(0);
    if (!texture || !texture->IsCreated()) return {};
    const uint32_t kind = texture->GetTarget();
    if (kind != GL_TEXTURE_2D && kind != GL_TEXTURE_CUBE_MAP) return {};
    const int32_t width = texture->GetDesc().width;
    const int32_t height = texture->GetDesc().height;
    std::vector<Image> images(kind == GL_TEXTURE_CUBE_MAP ? 6 : 1);
    for (Image& image : images) {
        // Allocated before the read, since the GL calls write straight into these pixels; one
        // failed allocation gives up the whole result.
        if (!image.Create(width, height)) return {};
    }
    // The lambda refers to locals of this function, which stay valid because the call waits for it
    // to finish.
    const bool read = context
                          .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                              GLint packAlignment = 4;
                              gl.GetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
                              // Rows must be packed without gaps: at an alignment of 8, a row of 3
                              // pixels (12 bytes) would be padded to 16 and the read would run
                              // past a tightly sized image.
                              gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
                              if (kind == GL_TEXTURE_2D) {
                                  // Through the target's framebuffer, the previous binding put back.
                                  GLint previous = 0;
                                  gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
                                  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, target.GetFramebuffer());
                                  gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, images[0].Pixels());
                                  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
                              } else {
                                  // The framebuffer holds one face at a time: each face is read
                                  // from the texture itself.
                                  GLint previous = 0;
                                  gl.GetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &previous);
                                  gl.BindTexture(GL_TEXTURE_CUBE_MAP, texture->GetGLName());
                                  for (GLenum face = 0; face < 6; ++face) {
                                      glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA,
                                                    GL_UNSIGNED_BYTE, images[face].Pixels());
                                  }
                                  gl.BindTexture(GL_TEXTURE_CUBE_MAP, GLuint(previous));
                              }
                              // Pack alignment is context state, so it is put back for whatever
                              // reads pixels next.
                              gl.PixelStorei(GL_PACK_ALIGNMENT, packAlignment);
                          })
                          .value;
    // Without a completed read the images hold no pixels of the target, so none are returned.
    if (!read) return {};
    return images;
}

}  // namespace mrv
