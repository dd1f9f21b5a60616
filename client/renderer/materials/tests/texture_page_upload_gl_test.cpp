// Page uploads on a deferring device: an upload recorded for a page that is freed before the
// frame replays must be dropped, and a page made after it still receives its own texels.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "client/renderer/materials/TexturePage.h"
#include "hal/render/OGL/device/PixelFormat.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/tests/DeferredDrawFixture.h"

namespace mrv {
namespace {

constexpr int32_t kPageSide = 8;

class TexturePageUploadTest : public test::DeferredDrawTest {};

TEST_F(TexturePageUploadTest, APageFreedBeforeReplayDropsItsUploadAndTheNextPageGetsItsOwn)
{
    const std::vector<uint32_t> doomedTexels(16, 0xFF0000FFu);
    const std::vector<uint32_t> keptTexels(16, 0xFF00FF00u);
    std::shared_ptr<TexturePage> kept;
    test::RecordFrame(*c, [&] {
        std::shared_ptr<TexturePage> doomed = MakeTexturePage(nullptr, 0, kPageSide, 0, 0);
        const std::shared_ptr<Texture2D_OGL>& texture = doomed->PageTexture();
        texture->UpdateRegion(0, 0, 0, 4, 4, PixelFormat(texture->GetDesc().format), doomedTexels.data());
        doomed.reset();  // the page and its texture go before the frame replays
        kept = MakeTexturePage(nullptr, 1, kPageSide, 0, 0);
        const std::shared_ptr<Texture2D_OGL>& keptTexture = kept->PageTexture();
        keptTexture->UpdateRegion(0, 2, 2, 4, 4, PixelFormat(keptTexture->GetDesc().format), keptTexels.data());
    });
    std::vector<uint32_t> read(size_t(kPageSide * kPageSide), 0u);
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
        glBindTexture(GL_TEXTURE_2D, kept->PageTexture()->GetGLName());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    });
    for (int32_t y = 2; y < 6; ++y) {
        for (int32_t x = 2; x < 6; ++x) {
            EXPECT_EQ(read[size_t(y * kPageSide + x)], 0xFF00FF00u) << x << "," << y;
        }
    }
    test::RecordFrame(*c, [&] { kept.reset(); });
}

}  // namespace
}  // namespace mrv
