// The 2-D primitives' vertex lists and rules, the interface scaler and the target scope, on a
// render device without drawing. Expected values: batch2d_expected.py and the cases' own sums.
#include <cmath>
#include <vector>

#include "app/input/UiScaler.h"
#include "client/text/Batch2DTargetScope.h"
#include "client/text/UiRenderParts.h"
#include "client/text/UiScaler.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/text/tests/batch2d_expected.inc"

namespace mrv {
namespace {

// Checks the vertex and index lists that 2-D primitives leave in the batch before they are drawn,
// then the scaler and the state scopes around it. SetUp opens one render item over a kSize target;
// TearDown discards what is still batched and pops the item. A test adds primitives, reads the
// lists and discards them before the next case, since they grow from call to call. Vertex y runs
// from the bottom of the target, hence the kSize - y in the sums. The scaler tests take the
// surface size as their input instead.
class Batch2DPrimitives : public test::Batch2DFixture {
protected:
    void SetUp() override {
        test::Batch2DFixture::SetUp();
        m_batch->SetTargetMode(2, test::kSize, test::kSize);
        m_batch->PushRenderItem(TargetItem(0, 0, 0));
        const std::vector<uint32_t> texels(16 * 16, 0xFFFFFFFFu);
        m_tile = std::make_unique<Texture2D_OGL>("Tile");
        ASSERT_TRUE(m_tile->CreateGL(test::ColourDesc(16, 16), texels.data()));
        m_wide = std::make_unique<Texture2D_OGL>("Wide");
        const std::vector<uint32_t> wide(128 * 16, 0xFFFFFFFFu);
        ASSERT_TRUE(m_wide->CreateGL(test::ColourDesc(128, 16), wide.data()));
    }
    void TearDown() override {
        // Discards first, so that the pop finds no batch left to draw, and frees the textures
        // before the fixture is taken down.
        m_batch->DiscardPrimitives();
        m_batch->PopRenderItem();
        m_tile.reset();
        m_wide.reset();
        test::Batch2DFixture::TearDown();
    }

    template <size_t N>
    void ExpectQuadRows(const VertexRow (&rows)[N], const char* what) {
        // The count comes first because the loop indexes the batch's list by the expected rows; a
        // mismatch leaves the helper but not the calling test. Positions are compared exactly,
        // texture coordinates with float tolerance.
        ASSERT_EQ(m_batch->QuadVertexCount(), N) << what;
        for (size_t i = 0; i < N; ++i) {
            const Batch2DVertex& v = m_batch->QuadVertices()[i];
            EXPECT_EQ(v.x, rows[i].x) << what << " vertex " << i;
            EXPECT_EQ(v.y, rows[i].y) << what << " vertex " << i;
            EXPECT_FLOAT_EQ(v.u, rows[i].u) << what << " vertex " << i;
            EXPECT_FLOAT_EQ(v.v, rows[i].v) << what << " vertex " << i;
        }
    }

    // Sets the main context's back-buffer size for the scaler.
    void BackBuffer(int32_t w, int32_t h) {
        m_main->SetSurfaceSize(w, h);
    }

    std::unique_ptr<Texture2D_OGL> m_tile, m_wide;
};

TEST_F(Batch2DPrimitives, NineSliceSprites) {
    const float uv[4] = {0, 0, 1, 1};
    NineSliceStyle style;
    style.borders[0] = style.borders[1] = style.borders[2] = style.borders[3] = 4;
    // Borders of 4 need 8 pixels across and the box has 6, so it is not cut into columns; its
    // height of 20 still leaves 12 between the top and bottom borders.
    m_batch->DrawNineSliceSprite(*m_renderer, style, 10, 30, 6, 20, 0.0f, 0xFFFFFFFFu, uv, m_tile.get());
    ExpectQuadRows(kNineSliceNarrow, "no horizontal slicing on 6 pixels");
    m_batch->DiscardPrimitives();

    // Flag 1 makes the centre repeat. Its place in the box below is 36 - 8 = 28 pixels wide, while
    // the tile's centre has 16 - 8 = 8 texels, so one copy does not fill it.
    style.flags = 1;
    m_renderer->Clip() = {0, 0, 200, 200, 200, 200};
    m_batch->DrawNineSliceSprite(*m_renderer, style, 100, 100, 36, 16, 0.0f, 0xFFFFFFFFu, uv, m_tile.get());
    ASSERT_EQ(m_batch->QuadVertexCount(), 36u);
    // The 36 vertices are nine pieces of four; a repeated piece stays one quad. The centre is the
    // fifth piece, so it starts at vertex 4 x 4 = 16.
    const Batch2DVertex* centre = m_batch->QuadVertices() + 16;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(centre[i].x, kNineSliceTiledCentre[i].x) << i;
        EXPECT_EQ(centre[i].y, kNineSliceTiledCentre[i].y) << i;
        EXPECT_FLOAT_EQ(centre[i].u, kNineSliceTiledCentre[i].u) << i;
    }
    EXPECT_GT(centre[0].extentU, 0) << "the centre repeats";
    const ClipRect& clip = m_renderer->Clip();
    EXPECT_EQ((std::vector<int32_t>{clip.left, clip.top, clip.right, clip.bottom, clip.width, clip.height}),
              (std::vector<int32_t>{0, 0, 200, 200, 200, 200}))
        << "the clip rectangle is put back";
    m_renderer->Clip() = ClipRect{};
    m_batch->DiscardPrimitives();

    NineSliceStyle red;
    red.baseRGB = 0xFF0000;
    red.baseAlpha = 128;
    // The style's own colour and alpha are combined with the caller's colour into the vertex
    // colour. With no borders set the sprite is a single quad.
    m_batch->DrawNineSliceSprite(*m_renderer, red, 0, 0, 10, 10, 0.0f, 0x808080FFu, uv, m_tile.get());
    ASSERT_EQ(m_batch->QuadVertexCount(), 4u);
    EXPECT_EQ(m_batch->QuadVertices()[0].colour, kStyledColour);
    m_batch->DiscardPrimitives();
    m_batch->DrawNineSliceSprite(*m_renderer, style, 0, 0, 10, 10, 0.0f, 0xFFFFFF00u, uv, m_tile.get());
    m_batch->DrawNineSliceSprite(*m_renderer, style, 0, 0, 10, 10, 0.0f, 0xFFFFFFFFu, uv, nullptr);
    EXPECT_EQ(m_batch->QuadVertexCount(), 0u) << "alpha 0, or no texture to size tiles from";
}

TEST_F(Batch2DPrimitives, TiledRotatedAndProjectedQuads) {
    // The quad is 100 pixels wide and asks for at most 2 copies across. The 16-texel tile would
    // fit 6 times, so the limit decides; the 128-texel one does not fit once. The number natural
    // just selects the expected row.
    for (const auto& [texture, natural] : {std::pair{m_tile.get(), 2}, std::pair{m_wide.get(), 1}}) {
        m_batch->DrawTiledQuad(20, 0, 120, 16, 0xFFFFFFFFu, 0, 0, 1, 1, texture, false, 0, 0, 0, 0, 2, 0);
        ASSERT_EQ(m_batch->QuadVertexCount(), 4u);
        const Batch2DVertex* v = m_batch->QuadVertices();
        EXPECT_EQ(v[1].x - v[0].x, kTiledMaxCount[natural == 2 ? 0 : 1][0]);
        EXPECT_FLOAT_EQ(v[1].u, float(kTiledMaxCount[natural == 2 ? 0 : 1][1])) << "repeat count";
        m_batch->DiscardPrimitives();
    }
    // Without a texture or with an empty tile there is nothing to tile with.
    m_batch->DrawTiledQuad(0, 0, 100, 16, 0xFFFFFFFFu, 0, 0, 1, 1, nullptr, false, 0, 0, 0, 0, 0, 0);
    m_batch->DrawTiledQuad(0, 0, 100, 16, 0xFFFFFFFFu, 0.5f, 0, 0.5f, 1, m_tile.get(), false, 1, 1, 1, 1, 0, 0);
    m_batch->DrawTiledRotatedQuad(0, 0, 100, 16, 0xFFFFFFFFu, 0, 0, 0, 0, 0.5f, m_tile.get(), false);
    EXPECT_EQ(m_batch->QuadVertexCount(), 0u);

    m_batch->DrawRotatedQuad(0, 0, 10, 20, 0xFFFFFFFFu, 1, 0, 0, 1, float(M_PI / 2), m_tile.get(), false);
    ExpectQuadRows(kMirroredRotated, "mirrored quad turned a quarter");
    m_batch->DiscardPrimitives();

    // The point lies 5 units in front of the eye, on its axis. The projection gives w = -z = 5
    // with x = y = 0, so it falls on the centre of the 256 x 256 target, (128, 128).
    const float point[3] = {0, 0, -5};
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A perspective projection (near 1, far 100, 90 degrees).
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -101.0f / 99, -1, 0, 0, -200.0f / 99, 0};
    m_batch->DrawProjectedQuad(point, 8, 6, projection, view, 0xFFFFFFFFu, nullptr, false, true, 0, 0, 1, 1, 10, 5);
    ASSERT_EQ(m_batch->QuadVertexCount(), 4u);
    EXPECT_EQ(m_batch->QuadVertices()[0].x, kProjectedQuad[0]);
    EXPECT_EQ(m_batch->QuadVertices()[0].y, test::kSize - kProjectedQuad[1]);
    EXPECT_EQ(m_batch->QuadVertices()[2].x, kProjectedQuad[2]);
    EXPECT_EQ(m_batch->QuadVertices()[2].y, test::kSize - kProjectedQuad[3]);
}

TEST_F(Batch2DPrimitives, TriangleListsAndTheirLimits) {
    // The clip is 50 x 50, from (100, 100) to (150, 150). The triangle's corners are outside it
    // although its inside covers (125, 125). The test on vertices drops such a triangle; the last
    // argument of FillTriangles turns that test off.
    m_renderer->Clip() = {100, 100, 150, 150, 50, 50};
    // A triangle crossing the clip with every vertex outside it.
    const std::vector<int32_t> crossing = {50, 50, 200, 50, 125, 250};
    m_batch->FillTriangles(crossing, {0, 1, 2}, 0xFF0000FFu, false, false);
    EXPECT_EQ(m_batch->PrimitiveCount(), 0u) << "skipped";
    m_batch->FillTriangles(crossing, {0, 1, 2}, 0xFF0000FFu, false, true);
    // For triangle lists the count is of indices: one triangle counts 3.
    EXPECT_EQ(m_batch->PrimitiveCount(), 3u) << "drawn with the skip flag";
    m_renderer->Clip() = ClipRect{};
    m_batch->DiscardPrimitives();

    // An index at or past the list's own vertex count adds nothing.
    m_batch->FillTriangles(crossing, {0, 1, 3}, 0xFF0000FFu, false, true);
    // Three vertices allow the indices 0 to 2; a 3 refuses the whole list.
    EXPECT_EQ(m_batch->PrimitiveCount(), 0u);
    EXPECT_TRUE(m_batch->TriangleIndices().empty());

    // 16-bit indices: a list that would take the batch past 65,536 vertices flushes first; a
    // list larger than that is refused.
    std::vector<int32_t> many(2 * 40000, 10);
    const std::vector<uint16_t> tri = {0, 1, 39999};
    m_main->BeginFrame();
    m_batch->FillTriangles(many, tri, 0xFF0000FFu, false, true);
    // 40,000 + 40,000 = 80,000 would pass 65,536, so the first list goes out. The new batch starts
    // at vertex 0, which leaves the last index at 39,999. A frame is open here because that flush
    // draws.
    m_batch->FillTriangles(many, tri, 0xFF0000FFu, false, true);
    EXPECT_EQ(m_batch->TriangleVertices().size(), 40000u) << "the first list was flushed";
    EXPECT_EQ(m_batch->TriangleIndices().back(), 39999u);
    std::vector<int32_t> tooMany(2 * 65537, 10);
    m_batch->DiscardPrimitives();
    m_batch->FillTriangles(tooMany, tri, 0xFF0000FFu, false, true);
    EXPECT_EQ(m_batch->PrimitiveCount(), 0u);
    m_main->EndFrame();

    // Vertex fields with colour and 20-bit fixed UV; the indices offset by the vertices held.
    const std::vector<int32_t> coloured = {1, 2, int32_t(0x11223344), 1 << 20, 1 << 19,
                                           3, 4, int32_t(0x55667788), 0, 0};
    // The fill leaves a quad batch open, which the triangle call has to close first; the triangle
    // indices therefore begin at 0.
    m_batch->FillRect(0, 0, 1, 1, 0xFFFFFFFFu, false);
    m_batch->DrawIndexedTriangles(coloured, {1, 0, 1}, 3, 0, m_tile.get(), 0, 0, false, true);
    m_batch->DrawIndexedTriangles(coloured, {0, 1, 0}, 3, 0, m_tile.get(), 0, 0, false, true);
    // The second list, 0, 1, 0, follows two held vertices and becomes 2, 3, 2.
    ASSERT_EQ(m_batch->TriangleIndices(), (std::vector<uint16_t>{1, 0, 1, 2, 3, 2}));
    const Batch2DVertex& v = m_batch->TriangleVertices()[0];
    EXPECT_EQ(v.colour, 0x11223344u);
    EXPECT_EQ(v.y, test::kSize - 2);
    EXPECT_FLOAT_EQ(v.u, 1.0f);
    EXPECT_FLOAT_EQ(v.v, 0.5f);
    EXPECT_EQ(v.extentU, 32767);
}

TEST_F(Batch2DPrimitives, ScalerFactorsAndLimits) {
    UiScaleState published;
    BackBuffer(640, 480);
    UiScaler scaler(m_renderer.get(), &published);
    scaler.SetPendingInterfaceScale(100);
    scaler.ApplyPendingInterfaceScale();
    int32_t w = 0, h = 0;
    m_batch->ScreenTargetSize(w, h);
    EXPECT_EQ(std::vector<int32_t>({w, h}), std::vector<int32_t>({640, 480}));

    BackBuffer(1280, 720);
    // 200 asks for a ratio of 0.5, that is 640 x 360. The result is 600 high instead: 1280 x 600 /
    // 720 = 1066.7, rounded to 1067, and 1067 / 1280 = 0.83359375.
    scaler.SetPendingInterfaceScale(200);
    scaler.ApplyPendingInterfaceScale();
    EXPECT_EQ(scaler.Ratio(), 0.83359375f);
    EXPECT_EQ(published.renderToUiFactor.load(), 0.83359375f);
    m_batch->ScreenTargetSize(w, h);
    EXPECT_EQ(std::vector<int32_t>({w, h}), std::vector<int32_t>({1067, 600}));

    // The request is limited to 10..400: 5 gives 100 / 10 = 10, 1000 gives 100 / 400 = 0.25.
    for (const auto& [asked, clamped] : {std::pair{5, 10}, std::pair{1000, 400}, std::pair{400, 400}}) {
        scaler.SetPendingInterfaceScale(asked);
        scaler.ApplyPendingInterfaceScale();
        EXPECT_FLOAT_EQ(scaler.RequestedRatio(), 100.0f / float(clamped)) << asked;
    }

    BackBuffer(1920, 1080);
    scaler.SetPendingInterfaceScale(100);
    scaler.ApplyPendingInterfaceScale();
    // The design area is fitted by height: 1080 / 600 = 1.8, so 800 becomes 1440 wide and (1920 -
    // 1440) / 2 = 240 is left on each side. The point below takes the mapping backwards: 240 gives
    // 0.
    scaler.SetDesignRect(0, 0, 800, 600);
    UiScaler::Rect whole = {0, 0, 800, 600};
    scaler.ToPhysicalRect(whole, true);
    EXPECT_EQ(std::vector<int32_t>({whole.x, whole.y, whole.w, whole.h}), std::vector<int32_t>({240, 0, 1440, 1080}));
    float x = 240, y = 0;
    scaler.ToLogicalPoint(x, y, true);
    EXPECT_FLOAT_EQ(x, 0.0f);
    scaler.ClearDesignRect();

    // Ratios above 1 change the render-size multiplier: the frame targets are made again, once.
    const uint32_t made = m_renderer->RenderTargetCreations();
    // 3840 over 1920 is a ratio of 2, which becomes the multiplier. The Update after it finds
    // nothing changed and must not make the targets again.
    scaler.FitLogicalSize(3840, 2160);
    EXPECT_EQ(scaler.RenderSizeMultiplier(), 2.0f);
    EXPECT_EQ(m_renderer->RenderTargetCreations(), made + 1);
    scaler.Update();
    EXPECT_EQ(m_renderer->RenderTargetCreations(), made + 1);

    // A minimised window (no back buffer) keeps the factors and scales nothing for the display.
    const float ratio = scaler.Ratio();
    BackBuffer(0, 0);
    scaler.Update();
    scaler.AutoScaleForDisplay();
    scaler.FitLogicalSize(800, 600);
    EXPECT_EQ(scaler.Ratio(), ratio);
    BackBuffer(64, 64);
}

TEST_F(Batch2DPrimitives, FlushWithoutARenderItemDiscardsTheBatch) {
    // Takes away the item SetUp pushed. One is pushed again at the end, since TearDown pops it.
    m_batch->PopRenderItem();
    ASSERT_EQ(m_batch->RenderItemDepth(), 0u);
    m_batch->FillRect(0, 0, 8, 8, 0xFFFFFFFFu, false);
    m_batch->Flush();
    EXPECT_EQ(m_batch->PrimitiveCount(), 0u);
    EXPECT_TRUE(m_batch->QuadBuffers().Empty()) << "nothing was uploaded or drawn";
    m_batch->PushRenderItem(TargetItem(0, 0, 0));
}

TEST_F(Batch2DPrimitives, TargetScopesRestoreModeSizeAndViewport) {
    m_batch->SetViewportRect(1, 2, 3, 4);
    {
        // A scope saves the batch's state on entry and restores it on leaving. The inner one ends
        // first and gives back 36 x 32 and the rectangle 1, 2, 3, 4; the outer one then gives back
        // the kSize target.
        Batch2DTargetScope outer(*m_batch);
        m_batch->SetTargetMode(2, 36, 32);
        {
            Batch2DTargetScope inner(*m_batch);
            m_batch->SetTargetMode(1, 0, 0);
            m_batch->SetViewportRect(-1, -1, -1, -1);
        }
        EXPECT_EQ(m_batch->TargetMode(), 2);
        EXPECT_EQ(std::vector<int32_t>({m_batch->TargetWidth(), m_batch->TargetHeight()}),
                  std::vector<int32_t>({36, 32}));
        EXPECT_EQ(m_batch->ViewportRect()[0], 1);
    }
    EXPECT_EQ(m_batch->TargetMode(), 2);
    EXPECT_EQ(m_batch->TargetWidth(), test::kSize);
    m_batch->SetViewportRect(-1, -1, -1, -1);
}

// Counts device events and ignores loss and reset. It is registered for exactly its own lifetime,
// so the listener list does not keep a destroyed object.
class CountingDeviceEvents : public IDeviceListener {
public:
    CountingDeviceEvents() { Register(kDeviceGroupPools); }
    ~CountingDeviceEvents() override { Unregister(); }
    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t) override {}
    void OnDeviceEvent(const DeviceEvent*) override { ++events; }
    int events = 0;
};

TEST_F(Batch2DPrimitives, TheFirstInterfaceFrameBroadcastsOneDrawableResize) {
    BackBuffer(640, 480);
    CountingDeviceEvents counter;
    // The second call sees the same size, so it broadcasts nothing and the count stays at 1.
    m_renderer->BeginInterfaceFrame();
    m_renderer->BeginInterfaceFrame();
    EXPECT_EQ(counter.events, 1);
    EXPECT_EQ(m_renderer->RenderWidth(), 640) << "the broadcast reached the root's render size";
}

TEST_F(Batch2DPrimitives, TheRootAppliesInterfaceScaleRequestsEachTick) {
    BackBuffer(1280, 720);
    UiScaler* scaler = GetUiScaler(*m_renderer);
    ASSERT_NE(scaler, nullptr);
    scaler->SetPendingInterfaceScale(200);
    m_renderer->ApplyPendingChanges();
    EXPECT_FLOAT_EQ(scaler->RequestedRatio(), 0.5f);
    // The scaler publishes its scale to the renderer on every update: a marker shows whether one ran.
    m_renderer->SetUiScale(123.0f);
    scaler->SetPendingInterfaceScale(200);
    m_renderer->ApplyPendingChanges();
    EXPECT_EQ(m_renderer->UiScale(), 123.0f) << "a request equal to the factor runs no update";
    scaler->SetPendingInterfaceScale(1000);
    m_renderer->ApplyPendingChanges();
    EXPECT_FLOAT_EQ(scaler->RequestedRatio(), 0.25f) << "1000 acts as 400";
    EXPECT_NE(m_renderer->UiScale(), 123.0f);
    m_renderer->SetUiScale(123.0f);
    m_renderer->ApplyPendingChanges();
    EXPECT_EQ(m_renderer->UiScale(), 123.0f) << "the request was cleared";
    scaler->SetPendingInterfaceScale(100);
    m_renderer->ApplyPendingChanges();
    // A request of 100 is kept as 0 rather than as a ratio of 1; the repeated request below
    // therefore finds an equal factor and runs no update.
    EXPECT_EQ(scaler->RequestedRatio(), 0.0f);
    m_renderer->SetUiScale(123.0f);
    scaler->SetPendingInterfaceScale(100);
    m_renderer->ApplyPendingChanges();
    EXPECT_EQ(m_renderer->UiScale(), 123.0f) << "100 again: the factor is 0 already";
}

}  // namespace
}  // namespace mrv
