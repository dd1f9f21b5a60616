// Reading a render target's colour texture back as images: a 2-D target through its framebuffer
// (the previous read binding kept), a float target converted to 8 bits, every face of a cube,
// and a target without a colour texture.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/renderer/materials/HALTextureCache.h"
#include "hal/render/OGL/tests/DeferredDrawFixture.h"

namespace mrv {
namespace {

class ReadRenderTargetTest : public test::DeferredDrawTest {};

// Writes level 0 (or one cube face) of the target's colour texture on the render thread.
void Fill(DeferredRenderContext_OGL& c, RenderTarget_OGL& target, GLenum face, int w, int h, GLenum type,
          const void* pixels)
{
    const Texture_OGL* texture = target.GetColourTexture(0);
    // Returns from Fill only. The test goes on and fails later at its comparison.
    ASSERT_NE(texture, nullptr);
    // Waiting matters: the lambda reads the caller's pixels and locals by reference, and they may
    // be gone once Fill returns.
    ASSERT_TRUE(c.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     // The bind takes the texture's own target while the upload takes `face`. For
                     // a cube these differ: the cube map is bound, then one of its six faces is
                     // written.
                     glBindTexture(texture->GetTarget(), texture->GetGLName());
                     glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                     glTexSubImage2D(face, 0, 0, 0, w, h, GL_RGBA, type, pixels);
                     // Back to GL's default of 4, so later uploads on this context find the row
                     // alignment they expect.
                     glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                     glBindTexture(texture->GetTarget(), 0);
                 }).value);
}

TEST_F(ReadRenderTargetTest, ATwoDimensionalTargetGivesOneImageInUploadRowOrderAndKeepsTheReadBinding)
{
    RenderTargetHandle target = test::MakeTarget(3, 2);
    // Row 0 then row 1, as uploaded; every byte different.
    std::vector<uint8_t> bytes(3 * 2 * 4);
    // The factor 11 is odd, so no value repeats within 256 bytes even though the last one wraps: 7
    // + 11 x 23 = 260 is stored as 4.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(7 + 11 * i);
    Fill(*c, *target, GL_TEXTURE_2D, 3, 2, GL_UNSIGNED_BYTE, bytes.data());

    GLuint other = 0;
    // A non-zero framebuffer is bound for reading, so a read that merely resets the binding to 0
    // would be caught.
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     glGenFramebuffers(1, &other);
                     glBindFramebuffer(GL_READ_FRAMEBUFFER, other);
                 }).value);
    const std::vector<Image> images = ReadRenderTargetPixels(*c, *target);
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(images[0].Width(), 3);
    ASSERT_EQ(images[0].Height(), 2);
    // Comparing the whole block also rules out flipped rows and padding between them.
    EXPECT_EQ(std::memcmp(images[0].Pixels(), bytes.data(), bytes.size()), 0);
    // No framebuffer has this value, so a query that never ran cannot pass.
    GLint bound = -1;
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
        // The binding has to be read before the clean-up below changes it.
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &other);
    });
    EXPECT_EQ(GLuint(bound), other);
}

TEST_F(ReadRenderTargetTest, AFloatTargetIsReadAsEightBitsWithoutOverrunningTheImage)
{
    RenderTargetHandle target = test::MakeTarget(2, 2, 1);  // RGBA32F: 16 bytes a pixel
    // 0.2 x 255 = 51 and 0.6 x 255 = 153 exactly.
    const float texel[4] = {0.0f, 0.2f, 0.6f, 1.0f};
    std::vector<float> floats;
    for (int i = 0; i < 4; ++i) floats.insert(floats.end(), texel, texel + 4);
    Fill(*c, *target, GL_TEXTURE_2D, 2, 2, GL_FLOAT, floats.data());
    const std::vector<Image> images = ReadRenderTargetPixels(*c, *target);
    ASSERT_EQ(images.size(), 1u);
    // 16 bytes, while the texture itself holds 64. Reading in the texture's own float type would
    // write 48 bytes past the image.
    ASSERT_EQ(images[0].PixelBytes(), 2u * 2u * 4u);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const uint8_t* p = images[0].PixelAt(x, y);
            // Compared exactly, because the chosen values leave no rounding in the conversion.
            EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0, 51, 153, 255}));
        }
    }
}

TEST_F(ReadRenderTargetTest, ACubeTargetGivesItsSixFacesInFaceOrder)
{
    TextureDesc colour;
    colour.width = colour.height = 4;
    colour.format = 7;
    RenderTargetHandle cube = MakeSharedRenderTarget();
    ASSERT_TRUE(cube->Create("ReadCube", GL_TEXTURE_CUBE_MAP, &colour, 1, nullptr, 0).value);
    for (GLenum face = 0; face < 6; ++face) {
        // The faces hold 5, 35, 65, 95, 125 and 155, so two swapped faces cannot go unnoticed.
        const std::vector<uint8_t> bytes(4 * 4 * 4, uint8_t(30 * face + 5));
        // GL numbers the six face targets consecutively from positive X, so adding the index names
        // the face.
        Fill(*c, *cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 4, 4, GL_UNSIGNED_BYTE, bytes.data());
    }
    const std::vector<Image> images = ReadRenderTargetPixels(*c, *cube);
    ASSERT_EQ(images.size(), 6u);
    for (size_t face = 0; face < 6; ++face) {
        ASSERT_EQ(images[face].Width(), 4);
        const std::vector<uint8_t> expected(4 * 4 * 4, uint8_t(30 * face + 5));
        EXPECT_EQ(std::memcmp(images[face].Pixels(), expected.data(), expected.size()), 0) << "face " << face;
    }
}

TEST_F(ReadRenderTargetTest, ATargetWithoutAColourTextureGivesNoImage)
{
    // Create is never called, so the target has no colour texture. The answer is an empty list,
    // not an image of size zero.
    RenderTargetHandle empty = MakeSharedRenderTarget();
    EXPECT_TRUE(ReadRenderTargetPixels(*c, *empty).empty());
}

}  // namespace
}  // namespace mrv
