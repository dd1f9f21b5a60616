// The ground draw on Mesa: a 4 x 4-tile square drawn top-down into 64 x 64 pixels by the draw
// callback of the main geometry pass (index 4) with a test body for program 6, read back
// against ground_expected.py, whole and through a batch list.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/ground/GroundTileBuilders.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

#include "ground_expected.inc"

constexpr int32_t kSide = 64;
constexpr int32_t kTileSize = (64 / 4) * 512;

// Position through uModelMatrix and a test view-projection; the vertex colour.
std::string VertexBody() {
    return BuildGLSLHeader(GL_VERTEX_SHADER).str() +
           "attribute vec3 aVertexPosition;\nattribute vec4 aVertexColour;\n"
           "uniform mat4 uModelMatrix;\nuniform mat4 uTestViewProj;\nout vec4 vColour;\n"
           "void main()\n{\n    gl_Position = uTestViewProj * (uModelMatrix * vec4(aVertexPosition, 1.0));\n"
           "    vColour = aVertexColour;\n}\n";
}

std::string FragmentBody() {
    return BuildGLSLHeader(GL_FRAGMENT_SHADER).str() +
           "in vec4 vColour;\nvoid main()\n{\n    gl_FragColor = vColour;\n}\n";
}

GroundLayer Solid(uint32_t colour) {
    GroundLayer layer;
    layer.colour = colour;
    layer.baseColour = colour;
    layer.blendFlag = 0;
    layer.present = 1;
    return layer;
}

uint32_t g_multiDrawRanges = 0;
int g_multiDraws = 0;
void (*g_realMultiDraw)(GLenum, const GLint*, const GLsizei*, GLsizei) = nullptr;
void CountingMultiDraw(GLenum mode, const GLint* firsts, const GLsizei* counts, GLsizei n) {
    ++g_multiDraws;
    g_multiDrawRanges = static_cast<uint32_t>(n);
    g_realMultiDraw(mode, firsts, counts, n);
}

class GroundTileDrawTest : public test::HalDeviceSuite {
protected:
    void SetUp() override {
        resources.CreateLayouts();
        ASSERT_TRUE(entry->program.CreateFromSource(VertexBody(), FragmentBody(), kGroundVertexLayout, 0));
        entry->program.WaitUntilReady();
        entry->bound = true;

        auto grid = std::make_shared<GroundTileGrid>();
        grid->Resize(6);
        for (auto& row : grid->cells) {
            for (GroundCell& cell : row) {
                cell.Base() = Solid(0x000000FFu);
                cell.Base().builder = GroundTileBuilders::ForShape(0);
            }
        }
        for (const DrawTile& t : kDrawTiles) {
            GroundCell& cell = grid->cells[static_cast<size_t>(t.gx)][static_cast<size_t>(t.gz)];
            cell.Base() = Solid(t.colour);
            cell.Base().builder = GroundTileBuilders::ForShape(t.shape);
            cell.Base().rotation = t.rotation;
            cell.Base().kind = t.batch;
            if (t.shape != 0) {
                cell.layers[GroundCell::kLayerA] = Solid(kDrawA);
                cell.layers[GroundCell::kLayerB] = Solid(kDrawB);
            }
        }
        auto built = std::make_unique<Storage>();
        auto* b = GroundTileRenderable::Build(built->bytes, 0, nullptr, grid, 4, kTileSize);
        GroundBatchMap batches = std::move(b->batches);
        level = GroundTileRenderable::CreateFromArrays(storage.bytes, 0, b->boundsMin, b->boundsMax, b->vertices,
                                                       b->positions, 4, kTileSize, -1, nullptr, batches, nullptr,
                                                       nullptr);
        b->~GroundTileRenderable();
        level->drawState.programs[4].program = entry;
        target = test::MakeTarget(kSide, kSide, 7);
    }
    void TearDown() override {
        if (level != nullptr) level->~GroundTileRenderable();
        target.reset();
    }

    // Clears the target and draws one callback of pass 4 into it.
    std::vector<test::Pixel> DrawWith(std::span<const uint8_t> batchList) {
        // World x and z of the square (0 to 4 T) onto clip x and y.
        const float scale = 2.0f / (4.0f * kTileSize);
        const float viewProj[16] = {scale, 0, 0, 0, 0, 0, 0, 0, 0, scale, 0, 0, -1, -1, 0, 1};
        SetUniformMatrix4fv(&entry->program, entry->program.GetUniformLocation(UniformName("uTestViewProj")), 1,
                            viewProj, 0);
        OrientedBox box;
        GroundTileDrawCallback* callback =
            GroundTileDrawCallback::Create(*level, batchList, box, 0.0f, &level->vertexBinding);
        test::RecordFrame(Context(), [&] {
            Context().ClearRenderTargetColour(target.get(), 0.0f, 0.0f, 0.0f, 1.0f);
            RenderItem base;
            base.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
            base.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
            SetRenderTarget(*base.GetTargetSetup(), target.get());
            callback->Draw(*renderer, base, view, 4, renderer->EffectBlocks());
        });
        callback->Release();
        return test::ReadTarget(Context(), target.get(), kSide, kSide);
    }

    struct Storage {
        alignas(GroundTileRenderable) unsigned char bytes[sizeof(GroundTileRenderable)];
    };
    GroundTileRenderResources resources;
    ShaderProgramEntryPtr entry = std::make_shared<ShaderProgramEntry>();
    std::unique_ptr<SceneRenderer> renderer = test::MakeBareRenderer();
    RenderViewDesc view;
    Storage storage;
    GroundTileRenderable* level = nullptr;
    RenderTargetHandle target;
};

void ExpectColour(const test::Pixel& got, int r, int g, int b, int x, int y) {
    EXPECT_NEAR(got[0], r, 1) << "at " << x << "," << y;
    EXPECT_NEAR(got[1], g, 1) << "at " << x << "," << y;
    EXPECT_NEAR(got[2], b, 1) << "at " << x << "," << y;
}

TEST_F(GroundTileDrawTest, TileCentresAndShapedTilesShowTheirColours) {
    const std::vector<test::Pixel> pixels = DrawWith({});
    for (const DrawPoint& p : kDrawPoints) {
        ExpectColour(test::At(pixels, kSide, p.px, p.py), p.r, p.g, p.b, p.px, p.py);
    }
}

TEST_F(GroundTileDrawTest, ABatchListDrawsOnlyItsBatchesInOneRange) {
    ASSERT_NE(level->batches.Find(7), nullptr);
    EXPECT_EQ(level->batches.Find(7)->triangleCount, 0);
    g_realMultiDraw = gl.MultiDrawArrays;
    gl.MultiDrawArrays = &CountingMultiDraw;
    g_multiDraws = 0;
    const uint8_t list[] = {3, 7};
    const std::vector<test::Pixel> pixels = DrawWith(list);
    gl.MultiDrawArrays = g_realMultiDraw;
    EXPECT_EQ(g_multiDraws, 1);
    EXPECT_EQ(g_multiDrawRanges, 1u);
    for (const DrawPoint& p : kDrawPoints) {
        if (p.inBatch3 != 0) {
            ExpectColour(test::At(pixels, kSide, p.px, p.py), p.r, p.g, p.b, p.px, p.py);
        } else {
            ExpectColour(test::At(pixels, kSide, p.px, p.py), 0, 0, 0, p.px, p.py);
        }
    }
}

}  // namespace
}  // namespace mrv
