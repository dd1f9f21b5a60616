// The 2-D batch on Mesa: the bytes it uploads, how it batches (GL draw calls of the replay),
// its projection, the pixels it draws into a 256 x 256 target, buffer lifetimes and device
// restore, and the two programs' texts. Expected values: batch2d_expected.py.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "CacheTestSupport.h"
#include "DrawTestSupport.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/renderer/shaders/ShaderSourceRegistry.h"
#include "client/renderer/shaders/tests/GlslangValidate.h"
#include "client/text/Batch2D.h"
#include "client/text/UiRenderParts.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/text/tests/batch2d_expected.inc"
#include "hal/render/OGL/resources/BufferRecyclePool_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

using test::kSize;
using test::TexelColour;
// Draws through a Batch2D on a GL context and checks what comes out: buffer bytes, the list of GL
// draw functions, or pixels. Tests mostly hand a drawing callback to Frame, which returns the draw
// functions it caused, then read the target with Pixels; where a step must fall inside the frame
// or before the renderer's frame end, they open the frame by hand. Clip, origin and viewport
// rectangle outlive a draw, so tests that change them set them back. Draw colours are written with
// red in the top byte and alpha in the lowest.
class Batch2DGL : public test::Batch2DFixture {};

// Quads are expected as indexed draws, since they use one common index buffer; GL lines go out as
// plain vertex arrays.
constexpr GLFunction kIndexed = GLFunction::DrawElements;
constexpr GLFunction kArrays = GLFunction::DrawArrays;

// A quad is four vertices of 24 bytes, 96 in total. Both passes use the same position, colour and
// texture coordinates, so the two expected byte tables differ just by the presence of a texture.
TEST_F(Batch2DGL, UploadsTheVertexAndIndexBytes) {
    for (bool textured : {true, false}) {
        ASSERT_TRUE(m_main->BeginFrame());
        m_batch->SetTargetMode(2, 640, 480);
        m_batch->PushRenderItem(TargetItem(0, 0, 0));
        m_batch->DrawQuad(10, 20, 30, 40, 0x11223344u, 0.25f, 0.0f, 0.5f, 1.0f, textured ? m_textureA.get() : nullptr,
                          false);
        m_batch->Flush();
        // Taken after the flush, which creates the buffer, and read back once the frame has ended
        // and settled, when the upload has reached GL.
        const VertexBuffer_OGL& buffer = m_batch->QuadBuffers().Back().buffer;
        m_batch->PopRenderItem();
        m_main->EndFrame();
        Settle();
        const std::vector<uint8_t> bytes = BufferBytes(buffer.m_name, GL_ARRAY_BUFFER, 96);
        EXPECT_EQ(0, std::memcmp(bytes.data(), textured ? kTexturedQuadBytes : kUntexturedQuadBytes, 96))
            << (textured ? "textured" : "untextured");
    }
    m_batch->SetTargetMode(2, 640, 480);
    // With the second flag true the line is kept as GL line vertices, so it can be checked in the
    // batch's own list without a frame. It is discarded afterwards so that no later flush draws
    // it.
    m_batch->DrawLine(0x11223344u, false, true, 10, 20, 50, 20, 1.0f);
    EXPECT_EQ(0, std::memcmp(m_batch->LineVertices(), kLineVertexBytes, 8));
    m_batch->DiscardPrimitives();

    const IndexBuffer_OGL& indices = m_batch->QuadIndexBuffer();
    const std::vector<uint8_t> pattern = BufferBytes(indices.m_name, GL_ELEMENT_ARRAY_BUFFER, kQuadIndexBytes);
    EXPECT_EQ(crc32(0, pattern.data(), uInt(pattern.size())), kQuadIndexCrc);
    EXPECT_EQ(0, std::memcmp(pattern.data(), kQuadIndexHead, sizeof kQuadIndexHead));
}

TEST_F(Batch2DGL, BatchesIntoFewDraws) {
    auto ids = Frame([](Batch2D& b) {
        // 4,096 quads fill a batch: 4096 x 4 = 16,384 vertices, 4096 x 6 = 24,576 indices, 4096 x
        // 96 = 393,216 bytes. The 4,097th makes the batch flush by itself, which is why one buffer
        // exists before the frame ends; that last quad then goes out alone in a buffer of 96
        // bytes. The modulo keeps the fills within the target.
        for (int i = 0; i < 4097; ++i) b.FillRect(i % 200, 0, 1, 1, 0xFFFFFFFFu, false);
        EXPECT_EQ(b.QuadBuffers().Size(), 1u);
        EXPECT_EQ(b.QuadBuffers().Back().buffer.m_size, 4096u * 96u) << "24,576 indices";
    });
    EXPECT_EQ(ids, (std::vector<GLFunction>{kIndexed, kIndexed}));
    EXPECT_EQ(m_batch->QuadBuffers().Back().buffer.m_size, 96u) << "the 4097th: 6 indices";

    ids = Frame([](Batch2D& b) {
        for (int i = 0; i < 16385; ++i) b.DrawLine(0xFFFFFFFFu, false, true, 0, float(i % 200), 10, float(i % 200), 1);
    });
    EXPECT_EQ(ids, (std::vector<GLFunction>{kArrays, kArrays}));

    ids = Frame([&](Batch2D& b) {
        // The textures alternate A, B, A, B, so no two neighbouring quads can share a batch.
        for (int i = 0; i < 4; ++i) {
            b.DrawQuad(0, 0, 4, 4, 0xFFFFFFFFu, 0, 0, 1, 1, i % 2 ? m_textureB.get() : m_textureA.get(), false);
        }
    });
    EXPECT_EQ(ids.size(), 4u) << "one draw per texture change";

    ids = Frame([&](Batch2D& b) {
        // A quad without a texture does not end a textured batch, and the batch keeps the opaque
        // setting of its first quad: the third asks for opaque, yet Opaque() stays false.
        b.DrawQuad(0, 0, 4, 4, 0xFFFFFFFFu, 0, 0, 1, 1, m_textureA.get(), false);
        b.DrawQuad(4, 0, 8, 4, 0xFFFFFFFFu, 0, 0, 1, 1, nullptr, true);
        b.DrawQuad(8, 0, 12, 4, 0xFFFFFFFFu, 0, 0, 1, 1, m_textureA.get(), true);
        EXPECT_EQ(b.PrimitiveCount(), 3u) << "the untextured quad and the opaque change join the batch";
        EXPECT_FALSE(b.Opaque());
    });
    EXPECT_EQ(ids.size(), 1u);
}

TEST_F(Batch2DGL, EmptyFlushLeavesThePushedTargetUncleared) {
    Frame([](Batch2D& b) { b.FillRect(0, 0, kSize, kSize, 0x00FF00FFu, true); });
    ASSERT_EQ(At(Pixels(), 100, 100), (test::Pixel{0, 255, 0, 255}));
    ASSERT_TRUE(m_main->BeginFrame());
    // This item is made with 1 where the other tests pass 0. Two flushes with nothing batched must
    // not touch the target: the green of the previous frame survives.
    m_batch->PushRenderItem(TargetItem(1, 0, 0));
    m_batch->Flush();
    m_batch->Flush();
    m_batch->PopRenderItem();
    m_main->EndFrame();
    Settle();
    EXPECT_EQ(At(Pixels(), 100, 100), (test::Pixel{0, 255, 0, 255}));
}

TEST_F(Batch2DGL, ProjectionAndViewportFit) {
    for (const ViewportFitCase& c : kViewportFitCases) {
        m_batch->SetViewportRect(c.x, c.y, c.w, c.h);
        m_batch->SetTargetMode(2, c.width, c.height);
        m_batch->SetTargetMode(1, 0, 0);  // the viewport rectangle applies in mode 1
        m_renderer->SetUiScale(1.0f);
        DeviceEvent size;
        int32_t savedWidth = 0, savedHeight = 0;
        m_main->GetSurfaceSize(savedWidth, savedHeight);
        m_main->SetSurfaceSize(c.width, c.height);
        m_batch->UpdateViewport(true);
        m_main->SetSurfaceSize(savedWidth, savedHeight);
        const float* m = m_batch->Projection();
        // Elements 0 and 5 scale x and y, 12 and 13 move them: the matrix is stored by columns.
        EXPECT_FLOAT_EQ(m[0], c.m0) << c.width << "x" << c.height << " rect " << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(m[5], c.m5);
        EXPECT_FLOAT_EQ(m[12], c.m12);
        EXPECT_FLOAT_EQ(m[13], c.m13);
        EXPECT_EQ(m_batch->ViewportOutOfBounds(), c.outOfBounds);
        uint32_t b10 = 0, b14 = 0;
        // The depth terms are compared bit for bit; EXPECT_FLOAT_EQ would accept a difference of
        // up to 4 units in the last place.
        std::memcpy(&b10, &m[10], 4);
        std::memcpy(&b14, &m[14], 4);
        EXPECT_EQ(b10, kProjectionM10Bits);
        EXPECT_EQ(b14, kProjectionM14Bits);
        EXPECT_EQ(m[15], 1.0f);
        const auto& block = static_cast<VertexTransforms2D&>(m_renderer->EffectBlocks().GetBlock(72));
        // 64 bytes are the matrix's 16 floats. The effect block must hold the same values as the
        // batch's own copy, or the draws would use another projection.
        EXPECT_EQ(0, std::memcmp(block.Projection().m, m, 64)) << "written into the 2-D transforms block";
        // -1 in the four fields takes the rectangle away again, so it does not outlive the case.
        m_batch->SetViewportRect(-1, -1, -1, -1);
    }
}

TEST_F(Batch2DGL, DrawsFillsTexturesClipsAndLines) {
    Frame([&](Batch2D& b) {
        b.FillRect(10, 10, 40, 40, 0xFF8040FFu, true);
        // The flushes keep the opaque fills out of the blended batch that follows: a batch has a
        // single opaque setting, taken from its first draw.
        b.Flush();
        b.FillRect(60, 10, 40, 40, 0xFFFFFFFFu, true);
        b.Flush();
        b.FillRect(60, 10, 40, 40, 0x2080C080u, false);
        b.FillRect(110, 10, 40, 40, 0xC0402060u, false);
    });
    std::vector<test::Pixel> p = Pixels();
    EXPECT_EQ(At(p, 30, 30), (test::Pixel{kOpaqueFill[0], kOpaqueFill[1], kOpaqueFill[2], kOpaqueFill[3]}));
    // x 80 lies in the half-transparent fill laid over white (60..99), x 130 in the one over the
    // bare target (110..149). A tolerance of 1 per channel allows for rounding in the blend.
    for (auto [x, want] : {std::pair{80, kBlendedOverWhite}, std::pair{130, kBlendedOverBlack}}) {
        const test::Pixel got = At(p, x, 30);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[size_t(i)], want[i], 1) << "x " << x << " channel " << i;
    }

    Frame([&](Batch2D& b) {
        // Three repeats over 60 pixels make each copy of the 2 x 2 texture 20 pixels wide and each
        // texel 10, so the texture column changes every 10 pixels.
        b.DrawQuad(0, 0, 60, 20, 0xFFFFFFFFu, 0, 0, 1, 1, m_textureA.get(), false, 3, 1);
        b.Flush(Point());
        b.DrawQuad(0, 40, 60, 60, 0xFFFFFFFFu, 0, 0, 0.5f, 1, m_textureA.get(), false);
        b.Flush(Point());
        // The fields are left, top, right, bottom, width and height: 255 - 20 = 235. The clip is
        // reset after the flush, so the quad is both added and drawn under it.
        m_renderer->Clip() = {20, 0, 255, 255, 235, 255};
        b.DrawQuad(0, 100, 80, 120, 0xFFFFFFFFu, 0, 0, 1, 1, m_textureA.get(), false);
        b.Flush(Point());
        m_renderer->Clip() = ClipRect{};
    });
    p = Pixels();
    for (const TexelPick& t : kRepeatPicks) EXPECT_EQ(At(p, t.x, t.y), TexelColour(t.column, t.row)) << t.x << "," << t.y;
    for (const TexelPick& t : kClampPicks) EXPECT_EQ(At(p, t.x, 40 + t.y), TexelColour(t.column, t.row)) << t.x;
    for (const TexelPick& t : kClippedPicks) EXPECT_EQ(At(p, t.x, t.y), TexelColour(t.column, t.row)) << t.x;
    EXPECT_EQ(At(p, 15, 110), (test::Pixel{0, 0, 0, 255})) << "left of the clip";

    Frame([&](Batch2D& b) {
        b.DrawLine(0xFFFFFFFFu, true, false, 10, 5, 20, 5, 1.0f);
        // A level line of width 1 becomes a quad that covers both end points: x 10 to 20 is 11
        // pixels. The second flag is false here, which selects filled shapes instead of GL lines.
        EXPECT_EQ(b.PrimitiveMode(), Batch2D::kQuads);
        b.DrawLine(0xFFFFFFFFu, true, false, 100, 200, 200, 200, 3.0f);
        EXPECT_EQ(b.PrimitiveMode(), Batch2D::kTriangles);
        const auto& v = b.TriangleVertices();
        ASSERT_EQ(v.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(v[size_t(i)].x, kThickLineCorners[2 * i]);
            EXPECT_EQ(v[size_t(i)].y, kSize - kThickLineCorners[2 * i + 1]);
        }
    });
    p = Pixels();
    const test::Pixel white{255, 255, 255, 255}, black{0, 0, 0, 255};
    for (int x = 10; x <= 20; ++x) EXPECT_EQ(At(p, x, 5), white) << "line pixel " << x;
    EXPECT_EQ(At(p, 9, 5), black);
    EXPECT_EQ(At(p, 21, 5), black);
    EXPECT_EQ(At(p, 15, 4), black);
    EXPECT_EQ(At(p, 15, 6), black);
    int band = 0;
    // Counts the white rows in a column through the line's middle. A width of 3 is expected to
    // cover 6 rows, twice its value.
    for (int y = 190; y < 210; ++y) band += At(p, 150, y) == white ? 1 : 0;
    EXPECT_EQ(band, 6);
}

// A rotated nine-slice turns about its box centre even when the box starts left of or above 0.
// Texture 4 x 4 in quadrants (red, green / blue, yellow: TexelColour of the 2 x 2 texture),
// borders 1, turned by pi: the pixel (x, y) shows the unturned point (2 cx - x, 2 cy - y).
// Box (-50, 10, 60, 20), centre (-20, 20): pixel (3, 13) shows (-43, 27), in the centre piece
// (x -49..9, y 11..29) at u = 0.25 + 6 / 58 x 0.5 = 0.30, v = 0.25 + 16 / 18 x 0.5 = 0.69: the
// blue quadrant; pixel (3, 27) shows (-43, 13), v = 0.31: red. Box (100, -50, 20, 60), centre
// (110, -20): pixel (103, 3) shows (117, -43), u = 0.69, v = 0.30: green; (117, 3) shows
// (103, -43), u = 0.31: red. Unturned, each of these pixels would show another quadrant.
TEST_F(Batch2DGL, ARotatedNineSliceTurnsAboutItsCentreLeftOfOrAboveTheOrigin) {
    std::vector<uint32_t> texels(16);
    for (int32_t row = 0; row < 4; ++row) {
        for (int32_t column = 0; column < 4; ++column) {
            // Integer division maps 4 x 4 onto the 2 x 2 colours: row 3, column 1 takes entry (3 /
            // 2) * 2 + 1 / 2 = 2, the lower left one.
            texels[size_t(row * 4 + column)] = test::kTexels[(row / 2) * 2 + column / 2];
        }
    }
    Texture2D_OGL quadrants("Quadrants");
    ASSERT_TRUE(quadrants.CreateGL(test::ColourDesc(4, 4), texels.data()));
    const float uv[4] = {0, 0, 1, 1};
    NineSliceStyle style;
    style.borders[0] = style.borders[1] = style.borders[2] = style.borders[3] = 1;
    struct Pick {
        int32_t x, y, column, row;
    };
    struct Case {
        int32_t x, y, w, h;
        Pick picks[2];
    };
    const Case cases[] = {
        {-50, 10, 60, 20, {{3, 13, 0, 1}, {3, 27, 0, 0}}},
        {100, -50, 20, 60, {{103, 3, 1, 0}, {117, 3, 0, 0}}},
    };
    for (const Case& c : cases) {
        Frame([&](Batch2D& b) {
            b.DrawNineSliceSprite(*m_renderer, style, c.x, c.y, c.w, c.h, float(M_PI), 0xFFFFFFFFu, uv, &quadrants);
            b.Flush(Point());
        });
        const std::vector<test::Pixel> p = Pixels();
        for (const Pick& pick : c.picks) {
            EXPECT_EQ(At(p, pick.x, pick.y), TexelColour(pick.column, pick.row))
                << "box at " << c.x << "," << c.y << ": pixel " << pick.x << "," << pick.y;
        }
    }
}

// The batch forgets the texture of its last batch at the frame end and on device loss. Texture
// pages go between frames (an emptied page at the tick's eviction, every page with the device);
// kept, the freed texture would stay the open batch's: the next frame's first draw, untextured,
// joins it, and the next textured draw's flush reads the freed texture and binds it.
TEST_F(Batch2DGL, ATextureFreedBetweenFramesIsNotDrawnWith) {
    TextureManager& textures = m_renderer->Textures();
    textures.BindArchive(&textures, nullptr, nullptr);
    const std::vector<uint32_t> red(16 * 16, 0xFF0000FFu);
    for (const bool deviceLost : {false, true}) {
        const char* what = deviceLost ? "device lost" : "page evicted after the frame";
        TextureHandle sprite = textures.CreateTexture(reinterpret_cast<const uint8_t*>(red.data()), 16, 16, 0, {});
        ASSERT_NE(sprite, nullptr);
        sprite->evictAtOnce = 1;
        Settle();
        // A weak reference, since a shared one held by the test would keep the texture alive. The
        // temporary from lock() ends with its statement below, leaving a bare pointer to draw
        // with.
        std::weak_ptr<Texture2D_OGL> page = sprite->page->PageTexture();
        const Texture_OGL* texture = page.lock().get();
        ASSERT_NE(texture, nullptr);
        const auto drawSprite = [&](Batch2D& b) {
            b.DrawQuad(0, 0, 8, 8, 0xFFFFFFFFu, 0, 0, 1, 1, texture, false);
        };
        if (!deviceLost) {
            Frame(drawSprite);
            sprite.reset();
            textures.EvictUnused();
            textures.EvictUnused();
        } else {
            // The device goes after the frame's draws, before the renderer's frame end.
            ASSERT_TRUE(m_main->BeginFrame());
            // This frame is opened by hand because Frame also runs the renderer's frame end, which
            // would make the batch forget its texture and hide whether device loss does so.
            m_batch->SetTargetMode(2, kSize, kSize);
            m_batch->PushRenderItem(TargetItem(0, 0, 0));
            drawSprite(*m_batch);
            m_batch->PopRenderItem();
            m_main->EndFrame();
            sprite.reset();
            m_renderer->OnDeviceReset(0);
            // Checked between loss and restore: 0 announces the loss, 1 the restore.
            EXPECT_EQ(m_batch->CurrentTexture(), nullptr) << what;
            m_renderer->OnDeviceReset(1);
            m_renderer->FlushFrame();
            Settle();
        }
        ASSERT_TRUE(page.expired()) << what << ": the page's texture is freed";
        EXPECT_EQ(m_batch->CurrentTexture(), nullptr) << what;
        // Untextured first, then texture A.
        const auto next = [&](Batch2D& b) {
            b.FillRect(10, 10, 20, 20, 0x2080C0FFu, false);
            b.DrawQuad(40, 10, 60, 30, 0xFFFFFFFFu, 0, 0, 1, 1, m_textureA.get(), false);
            b.Flush(Point());
        };
        // The first frame after a reset issues no draws here; the pixels are read from the
        // second, where texture A is still current from the first, so the untextured fill
        // joins its batch.
        std::vector<GLFunction> expected{kIndexed, kIndexed};
        if (deviceLost) {
            Frame(next);
            expected = {kIndexed};
        }
        // After an eviction no texture is current, so the fill opens an untextured batch and the
        // textured quad needs a second one: two draws.
        const std::vector<GLFunction> draws = Frame(next);
        EXPECT_EQ(draws, expected) << what;
        const std::vector<test::Pixel> p = Pixels();
        EXPECT_EQ(At(p, 20, 20), (test::Pixel{0x20, 0x80, 0xC0, 255})) << what << ": the fill";
        EXPECT_EQ(At(p, 45, 15), TexelColour(0, 0)) << what;
        EXPECT_EQ(At(p, 55, 25), TexelColour(1, 1)) << what;
    }
}

TEST_F(Batch2DGL, TheOriginMovesQuadsAndTheClipStaysInTargetPixels) {
    // A white 10 x 10 quad at (0, 0) with the origin at (30, 40): pixels 30..39 x 40..49;
    // origin back at (0, 0), the same call lands at 0..9. With the origin at (100, 100) a clip
    // whose left edge is 105 (target pixels) cuts the quad's left half.
    EXPECT_EQ(m_batch->OriginX(), 0);
    EXPECT_EQ(m_batch->OriginY(), 0);
    Frame([&](Batch2D& b) {
        // The origin is applied as a quad enters the batch, so two quads with different origins
        // can wait for one flush.
        b.SetOrigin(30, 40);
        b.DrawQuad(0, 0, 10, 10, 0xFFFFFFFFu, 0, 0, 1, 1, nullptr, true);
        b.SetOrigin(0, 0);
        b.DrawQuad(0, 0, 10, 10, 0xFFFFFFFFu, 0, 0, 1, 1, nullptr, true);
        b.Flush();
        b.SetOrigin(100, 100);
        m_renderer->Clip() = {105, 0, 255, 255, 150, 255};
        b.DrawQuad(0, 0, 10, 10, 0xFFFFFFFFu, 0, 0, 1, 1, nullptr, true);
        b.Flush();
        m_renderer->Clip() = ClipRect{};
        b.SetOrigin(0, 0);
    });
    const std::vector<test::Pixel> p = Pixels();
    const test::Pixel white{255, 255, 255, 255}, black{0, 0, 0, 255};
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{30, 40}, {39, 49}, {0, 0}, {9, 9}}) {
        EXPECT_EQ(At(p, x, y), white) << x << "," << y;
    }
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{29, 45}, {40, 45}, {35, 39}, {35, 50}, {10, 5}}) {
        EXPECT_EQ(At(p, x, y), black) << x << "," << y;
    }
    // The third quad covers 100..109 both ways. 103 is left of the clip edge at 105, 107 is right
    // of it, and y 111 is below the quad. Were the clip moved by the origin, its edge would be at
    // 205 and (107, 105) would be black.
    EXPECT_EQ(At(p, 103, 105), black) << "clipped";
    EXPECT_EQ(At(p, 107, 105), white);
    EXPECT_EQ(At(p, 107, 111), black);
}

TEST_F(Batch2DGL, SpriteProgramEdgeCases) {
    Frame([&](Batch2D& b) {
        // Extent 0 on u with a repeat: the axis clamps to its origin (u 0.75: column 1).
        b.DrawQuad(0, 0, 20, 20, 0xFFFFFFFFu, 0.75f, 0.0f, 0.75f, 1.0f, m_textureA.get(), false, 2, 1);
        b.Flush(Point());
        // u below -60000 draws the vertex colour, the texture ignored.
        const std::vector<int32_t> vertices = {40, 0, -62915624, 0, 60, 0, -62915624, 0, 60, 20, -62915624, 0};
        // Four numbers make a vertex here: x, y, u, v, with one colour passed for the whole list.
        // Row 10 of the triangle runs from x 50 to 60, so the pick at 57 is inside.
        b.DrawIndexedTriangles(vertices, {0, 1, 2}, 2, 0x00FF00FFu, m_textureA.get(), 0, 0, true, false);
    });
    const std::vector<test::Pixel> p = Pixels();
    EXPECT_EQ(At(p, 5, 3), TexelColour(1, 0));
    EXPECT_EQ(At(p, 15, 16), TexelColour(1, 1));
    EXPECT_EQ(At(p, 57, 10), (test::Pixel{0, 255, 0, 255}));
}

TEST_F(Batch2DGL, BuffersRetireAtTheSeventhFrameEnd) {
    BufferRecyclePool& pool = BufferRecyclePool::GetOrCreate(BufferPoolKind::Vertex);
    const size_t pooled = pool.GetBufferCount();
    Frame([](Batch2D& b) { b.FillRect(0, 0, 8, 8, 0xFFFFFFFFu, false); });  // its own frame end: 1
    // Frame made the first frame end and this loop makes five more; the seventh comes below. The
    // pool was counted before the draw, so one more means that this frame's buffer came back.
    for (int end = 2; end <= 6; ++end) m_renderer->FlushFrame();
    EXPECT_EQ(m_batch->QuadBuffers().Size(), 1u) << "alive after six frame ends";
    m_renderer->FlushFrame();
    EXPECT_EQ(m_batch->QuadBuffers().Size(), 0u) << "gone at the seventh";
    EXPECT_EQ(pool.GetBufferCount(), pooled + 1) << "back in the recycle pool";
}

TEST_F(Batch2DGL, DeviceRestoreFetchesTheProgramsAgain) {
    const auto draw = [](Batch2D& b) {
        b.FillRect(10, 10, 40, 40, 0xFF8040FFu, true);
        b.DrawLine(0xFFFFFFFFu, true, true, 0, 100, 100, 100, 1.0f);
    };
    Frame(draw);
    const std::vector<test::Pixel> before = Pixels();
    EXPECT_TRUE(m_batch->HasCachedPrograms());
    m_renderer->OnDeviceReset(0);
    EXPECT_FALSE(m_batch->HasCachedPrograms());
    m_renderer->OnDeviceReset(1);
    EXPECT_NE(m_batch->QuadIndexBuffer().m_name, 0u);
    Frame(draw);
    EXPECT_TRUE(m_batch->HasCachedPrograms());
    EXPECT_EQ(Pixels(), before);
    // Shows that the comparison was not between two blank targets: this pixel is on the line.
    EXPECT_EQ(At(before, 50, 100), (test::Pixel{255, 255, 255, 255}));
}

TEST_F(Batch2DGL, ProgramTextsValidateAndLinkForEveryKeyCombination) {
    const auto& registry = ShaderSourceRegistry::Instance();
    ShaderManager& manager = m_renderer->Shaders();
    // The three bits choose the optional effects: combo 5 is 4 + 1, a diffuse map with vertex
    // colour. Program 13 is tried with 8 combinations and program 14 with the 4 that include
    // vertex colour, so 12 builds in total.
    for (uint32_t combo = 0; combo < 8; ++combo) {
        EffectMask mask;
        mask.Set(EFFECT_VERTEX_TRANSFORMS2D);
        if (combo & 1) mask.Set(EFFECT_DIFFUSE_MAP);
        if (combo & 2) mask.Set(EFFECT_GUI_MIPMAP);
        if (combo & 4) mask.Set(EFFECT_VERTEX_COLOUR);
        // The same two words go to the source writer and to the manager, so the text validated
        // belongs to the key that is linked.
        const uint64_t words[2] = {mask.words[0], mask.words[1]};
        for (uint32_t program : {13u, 14u}) {
            // Program 14 is asked for with VERTEX_COLOUR only: its fragment stage writes vColour.
            if (program == 14 && !(combo & 4)) continue;
            const ShaderSourcePair pair = registry.GetPair(program);
            std::string vertex, fragment, output;
            ASSERT_TRUE(pair.vertex->WriteSource(vertex, GL_VERTEX_SHADER, words));
            ASSERT_TRUE(pair.fragment->WriteSource(fragment, GL_FRAGMENT_SHADER, words));
            EXPECT_EQ(test::Validate(vertex, ".vert", output), 0) << program << " " << combo << output;
            EXPECT_EQ(test::Validate(fragment, ".frag", output), 0) << program << " " << combo << output;
            // And linked by Mesa through the shader manager.
            VertexLayout layout;
            const VertexAttribute attributes[2] = {
                {0, "aVertexPosition2D", 14, false, 0, 0, 0}, {0, "aVertexColour", 12, true, 10, 0, 0}};
            ASSERT_TRUE(layout.CopyFrom(attributes, 2));
            ShaderProgramEntryPtr entry = manager.GetProgram(program, &m_renderer->EffectBlocks(), words, &layout, 0, -1);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->PollReady(&m_renderer->EffectBlocks()), 6)
                << program << " " << combo << " " << entry->program.GetLastError();
        }
    }
}

}  // namespace
}  // namespace mrv
