// Uploads and releases recorded on "Main" over a deferring device on real Mesa: region updates
// and buffer uploads land byte for byte after replay (the caller's memory reused at once), and
// a destroyed texture's GL name is deleted only after the frames that used it.
#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "DeferredDrawFixture.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"
#include "platform/GLContext.h"

namespace mrv {
namespace {

class TextureUploadTest : public test::DeferredDrawTest {
protected:
    // One full frame recorded and replayed.
    void Frame() {
        // Callers end their own frame before they call this, since it opens new ones.
        c->BeginFrame();
        c->EndFrame();
        c->BeginFrame();
        c->EndFrame();
    }
};

// A repeatable pattern in which neighbouring bytes differ: seed 3 gives 3, 134, 9, 140 and so on,
// modulo 256. As 131 is odd, a value returns only after 256 bytes, so data that lands a few bytes
// or a row off does not match by chance.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(i * 131 + seed);
    }
    return out;
}

TEST_F(TextureUploadTest, RecordedRegionUpdatesMatchByteForByte) {
    struct Case {
        PixelFormat format;
        int32_t x, y, w, h;
    };
    // Uncompressed regions inside an 8 x 8 texture; compressed ones cover whole blocks.
    const Case cases[] = {{7, 2, 1, 4, 3}, {23, 0, 0, 8, 8}, {20, 5, 6, 3, 2}, {16, 1, 1, 2, 2}, {25, 4, 0, 4, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.format);
        std::string why;
        bool allowed = false;
        // The question is put on the render thread, where the GL context is. A format this driver
        // does not take is skipped and not counted as a failure.
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                         allowed = IsPixelFormatAllowed(k.format, GL_TEXTURE_2D, &why);
                     }).value);
        if (!allowed) {
            continue;
        }
        Texture2D_OGL texture("Uploaded");
        TextureDesc desc;
        desc.width = desc.height = 8;
        desc.format = static_cast<int32_t>(k.format);
        const std::vector<uint8_t> base = Bytes(GetImageDataSize(8, 8, k.format), 3);
        bool created = false;
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                         created = texture.CreateGL(desc, base.data(), &why);
                     }).value);
        ASSERT_TRUE(created) << why;
        const uint32_t bytes = GetImageDataSize(k.w, k.h, k.format);
        std::vector<uint8_t> region = Bytes(bytes, 77);
        // Kept because region is overwritten with zeros before the replay; the expected image is
        // built from this copy.
        const std::vector<uint8_t> sent = region;
        c->BeginFrame();
        texture.UpdateRegion(0, k.x, k.y, k.w, k.h, k.format, region.data());
        std::fill(region.begin(), region.end(), 0);  // the recording owns its copy
        c->EndFrame();
        Frame();
        // What the texture should hold: the base image with the region written over it.
        std::vector<uint8_t> want = base;
        const PixelFormatInfo* info = GetPixelFormatInfo(k.format);
        if (info->compressed) {
            // Compressed data is laid out by 4 x 4 blocks, and an 8 x 8 image has two in a row. A
            // 4 x 4 region at x 4, y 0 has the single block by = bx = 0, which goes to (0 * 2 + 1)
            // * block, the second block of the image.
            const uint32_t block = GetImageDataSize(4, 4, k.format);
            const uint32_t blocksPerRow = 2;
            for (int32_t by = 0; by < k.h / 4; ++by) {
                for (int32_t bx = 0; bx < k.w / 4; ++bx) {
                    const uint32_t at = ((k.y / 4 + by) * blocksPerRow + k.x / 4 + bx) * block;
                    std::copy_n(&sent[(by * (k.w / 4) + bx) * block], block, &want[at]);
                }
            }
        } else {
            const uint32_t pixel = info->size;
            // The region's rows are packed tightly while the image's rows are 8 pixels long, so
            // each row is copied by itself. The 4 x 3 region at (2, 1) starts at pixel 1 * 8 + 2 =
            // 10 and goes on at 18 and 26.
            for (int32_t row = 0; row < k.h; ++row) {
                std::copy_n(&sent[static_cast<size_t>(row) * k.w * pixel], k.w * pixel,
                            &want[(static_cast<size_t>(k.y + row) * 8 + k.x) * pixel]);
            }
        }
        // Filled with a value other than zero, so bytes that the read-back did not write are not
        // taken for the zeros put into region.
        std::vector<uint8_t> got(want.size(), 0xEE);
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                         glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
                         // Asks for rows without padding, which is how the expected image is laid
                         // out.
                         glPixelStorei(GL_PACK_ALIGNMENT, 1);
                         if (info->compressed) {
                             glGetCompressedTexImage(GL_TEXTURE_2D, 0, got.data());
                         } else {
                             glGetTexImage(GL_TEXTURE_2D, 0, info->format, info->type, got.data());
                         }
                         glBindTexture(GL_TEXTURE_2D, 0);
                         // Released inside the job, so the GL object goes on the thread that has
                         // the context, before the C++ object leaves its scope.
                         texture.Release();
                     }).value);
        EXPECT_EQ(got, want);
    }
}

// A region update from a thread without a GL context (a worker recording for a deferring
// device), on a device with unpack buffers: nothing asks GL on that thread, and the update
// lands after replay.
TEST_F(TextureUploadTest, ARegionUpdateFromAThreadWithoutAContextMakesNoGLCallThere) {
    Texture2D_OGL texture("Uploaded");
    TextureDesc desc;
    desc.width = desc.height = 8;
    desc.format = 7;
    const std::vector<uint8_t> base(8 * 8 * 4, 0x10);
    bool created = false;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { created = texture.CreateGL(desc, base.data()); }).value);
    ASSERT_TRUE(created);
    const bool pixelBuffers = m_device->m_hasPixelBuffers2;
    // Forces the branch for devices with unpack buffers whatever the driver reports. The old value
    // is put back further down, and no ASSERT stands between the two that could leave the test
    // early and keep the device changed.
    m_device->m_hasPixelBuffers2 = true;
    test::InstallGLCallCounter();
    // Reset after the texture was created, so the single TexSubImage2D expected below is the
    // region update and not the first upload.
    test::ResetGLCounts();
    const std::vector<uint8_t> region = Bytes(2 * 2 * 4, 9);
    bool workerHadContext = true;
    c->BeginFrame();
    std::thread worker([&] {
        workerHadContext = platform::GLContext::Current() != nullptr;
        texture.UpdateRegion(0, 3, 4, 2, 2, 7, region.data());
    });
    // The join comes before EndFrame, so the update is recorded into the frame that is still open.
    worker.join();
    c->EndFrame();
    Frame();
    EXPECT_FALSE(workerHadContext);
    const uint64_t without = test::g_glCallsWithoutContext.load();
    m_device->m_hasPixelBuffers2 = pixelBuffers;
    EXPECT_EQ(without, 0u);
    EXPECT_EQ(test::GLCount(GLFunction::TexSubImage2D), 1u);
    std::vector<uint8_t> got(base.size(), 0);
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
                     glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
                     glBindTexture(GL_TEXTURE_2D, 0);
                 }).value);
    std::vector<uint8_t> want = base;
    for (int32_t y = 0; y < 2; ++y) {
        // Two pixels of 4 bytes make a row of 8. Row 0 goes to byte (4 * 8 + 3) * 4 = 140 and row
        // 1 to 172; the rest must still be the base value.
        std::copy_n(&region[size_t(y) * 8], 8, &want[(size_t(4 + y) * 8 + 3) * 4]);
    }
    EXPECT_EQ(got, want);
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { texture.Release(); });
}

// The same 96 bytes go to offset 32 of the vertex buffer and offset 64 of the index buffer in each
// upload mode. The offsets differ, so one that was lost or mixed up shows in the bytes read back.
TEST_F(TextureUploadTest, RecordedBufferUploadsMatchByteForByte) {
    for (BufferUploadMode mode : {BufferUploadMode::SubData, BufferUploadMode::Discard,
                                  BufferUploadMode::Unsynchronised}) {
        SCOPED_TRACE(static_cast<int>(mode));
        VertexBuffer_OGL vb;
        IndexBuffer_OGL ib;
        const std::vector<uint8_t> zeros(256, 0);
        bool created = false;
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                         created = vb.Create(256, BUFFER_FLAG_DYNAMIC, zeros.data()) &&
                                   ib.Create(256, BUFFER_FLAG_DYNAMIC, zeros.data(), 0);
                     }).value);
        ASSERT_TRUE(created);
        std::vector<uint8_t> data = Bytes(96, 9);
        const std::vector<uint8_t> sent = data;
        c->BeginFrame();
        vb.Upload(32, 96, data.data(), mode);
        ib.Upload(64, 96, data.data(), mode);
        // Cleared once both uploads are recorded but before the frame ends, so an upload that kept
        // the caller's pointer would send zeros.
        std::fill(data.begin(), data.end(), 0);
        c->EndFrame();
        Frame();
        // Only the uploaded range is read back. Discard may throw away the rest of the buffer, so
        // the bytes around it are not compared.
        std::vector<uint8_t> gotVertices(96), gotIndices(96);
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                         // The copy-read target is used because binding it leaves the vertex and
                         // index bindings alone, and the index binding is part of the bound vertex
                         // array.
                         glBindBuffer(GL_COPY_READ_BUFFER, vb.GetName());
                         glGetBufferSubData(GL_COPY_READ_BUFFER, 32, 96, gotVertices.data());
                         glBindBuffer(GL_COPY_READ_BUFFER, ib.GetName());
                         glGetBufferSubData(GL_COPY_READ_BUFFER, 64, 96, gotIndices.data());
                         glBindBuffer(GL_COPY_READ_BUFFER, 0);
                         vb.Destroy();
                         ib.Reset();
                     }).value);
        EXPECT_EQ(gotVertices, sent);
        EXPECT_EQ(gotIndices, sent);
    }
}

TEST_F(TextureUploadTest, DestroyedTextureIsDeletedAfterTheFramesThatUsedIt) {
    auto texture = std::make_unique<Texture2D_OGL>("Streamed");
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = 7;
    bool created = false;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { created = texture->CreateGL(desc, nullptr); })
                    .value);
    ASSERT_TRUE(created);
    // Taken now because the object is gone by the time the name is checked.
    const uint32_t name = texture->GetGLName();
    // Stays at -1 if the recorded command does not run, which tells that case apart from 0, a
    // texture that was already deleted. It is atomic because the render thread writes it and this
    // one reads it.
    std::atomic<int> aliveWhenUsed{-1};
    c->BeginFrame();
    c->BindTexture(0, texture.get(), -1, nullptr);
    c->Run([&, name](DeferredRenderContext_OGL&) { aliveWhenUsed = glIsTexture(name) ? 1 : 0; });
    // Destroying the object here must not delete its name at once: the bind and the check recorded
    // above have not been replayed yet. The name has to outlast them and be gone by the later
    // check.
    texture.reset();  // on "Main", while the frame that uses it is still recorded
    c->EndFrame();
    Frame();
    EXPECT_EQ(aliveWhenUsed.load(), 1);
    bool stillTexture = true;
    uint32_t boundOnUnit1 = 1;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                     stillTexture = glIsTexture(name);
                     boundOnUnit1 = ctx.Immediate().m_state.m_textures[1];
                 }).value);
    EXPECT_FALSE(stillTexture);
    EXPECT_NE(boundOnUnit1, name);
}

}  // namespace
}  // namespace mrv
