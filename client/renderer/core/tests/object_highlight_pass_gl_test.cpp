// The object highlight pass on Mesa: its targets following the scene depth (made, kept, rebuilt
// on a resize, released while off), the images left alone while nothing is filed for them, the
// outline composite, read back pixel by pixel and
// compared with highlight_blend_reference.py's blend of the two images over the destination,
// and the outline's blur compared with highlight_blur_reference.py.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/ObjectHighlightPass.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// Width and height differ, so an implementation that swapped the two axes would fail the size
// checks and the pixel loops.
constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 16;
// Given as the depth format wherever a scene target needs a depth texture; the first test passes 0
// instead to get a scene without one.
constexpr int32_t kDepthFormat = 15;

// highlight_blend_reference.py's pixel for destination, silhouette and outline.
test::Pixel ExpectedBlend(const test::Pixel& destination, const test::Pixel& silhouette, const test::Pixel& outline)
{
    std::string args;
    for (const test::Pixel* p : {&destination, &silhouette, &outline}) {
        // The int conversion makes the intent plain: each channel is written as a decimal number,
        // not as a character.
        for (uint8_t v : *p) args += " " + std::to_string(int(v));
    }
    int status = -1;
    const std::string out = test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/highlight_blend_reference.py" + args, &status);
    // A failed script does not stop the test here; the channels it did not print come out as 0, so
    // the pixel comparison will normally fail as well, with the arguments shown by this message.
    EXPECT_EQ(status, 0) << args;
    std::istringstream in(out);
    test::Pixel pixel{};
    for (uint8_t& v : pixel) {
        // Read through an int because extracting straight into a uint8_t would take a single
        // character, turning "163" into the code of '1'. The zero start also covers output that
        // ends early.
        int value = 0;
        in >> value;
        v = uint8_t(value);
    }
    return pixel;
}

// Each channel, alpha included, may differ by one step, which absorbs rounding differences between
// the driver's 8-bit result and the script's. An expected 163 accepts 162 to 164; 161 or 165
// fails.
bool Near(const test::Pixel& a, const test::Pixel& b)
{
    for (int i = 0; i < 4; ++i) {
        if (std::abs(int(a[size_t(i)]) - int(b[size_t(i)])) > 1) return false;
    }
    return true;
}

std::string Show(const test::Pixel& p)
{
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " +
           std::to_string(p[3]);
}

// A filed highlight that paints the target its item aims at one colour (a recorded clear).
class PaintingDrawItem : public DrawItem {
public:
    explicit PaintingDrawItem(const test::Pixel& colour) : m_colour(colour) {}
    // The object deletes itself, so it has to come from new and must not be touched after its
    // release.
    void Release() override { delete this; }
    void Draw(SceneRenderer&, RenderItem& item, RenderViewDesc&, int32_t, EffectBlockSet&) override
    {
        // The target is taken from the item handed in and not stored beforehand, so the clear
        // lands where the pass aimed it. The setup exposes it as const while the clear needs a
        // mutable pointer, hence the cast.
        auto* target = const_cast<RenderTarget_OGL*>(item.GetTargetSetup()->m_renderTarget);
        GetRenderDevice()->GetMainContext()->ClearRenderTargetColour(target, m_colour[0] / 255.0f, m_colour[1] / 255.0f,
                                                                     m_colour[2] / 255.0f, m_colour[3] / 255.0f);
    }
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }

private:
    test::Pixel m_colour;
};

// Shared setup for the tests: a bare renderer, a pass that draws its targets from that renderer's
// pool, and a single-sampled scene target with depth. SetUp does not call PrepareFrame, so each
// test begins with a pass that has not yet built its targets and chooses itself when Prepare runs.
class ObjectHighlightPassGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override
    {
        renderer = test::MakeBareRenderer();
        // The renderer gets the address of the fixture's counter, not a copy of its value, so the
        // counter has to outlive the renderer.
        renderer->SetFrameNumberSource(&frame);
        pass = std::make_unique<ObjectHighlightPass>(&renderer->RenderTargets());
        pass->sceneTarget = test::MakeTarget(kWidth, kHeight, 7, kDepthFormat);
    }
    void TearDown() override
    {
        // The pass goes first because it was built on a pointer to the renderer's render targets;
        // resetting the renderer before it would leave that pointer dangling.
        pass.reset();
        renderer.reset();
    }
    // Stands for the start of a frame: the pass compares its targets with the current sceneTarget
    // and keeps, rebuilds or drops them. No queues are handed over, so changes to sceneTarget,
    // enabled or blurEnabled show up only after this call.
    void Prepare() { pass->PrepareFrame(*renderer, renderer->EffectBlocks(), view, nullptr); }
    // The colour of a target cleared on the render thread.
    void Fill(RenderTarget_OGL* target, const test::Pixel& p)
    {
        // Bytes become fractions of 255, which an 8-bit target rounds back to the same byte: 128
        // goes in as about 0.502 and is read back as 128.
        Context().ClearRenderTargetColour(target, p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f);
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<ObjectHighlightPass> pass;
    // Starts without viewports; tests that need PrepareWork to succeed push one first.
    RenderViewDesc view;
    int32_t frame = 7;
};

// Walks one pass through its life in sequence, each step starting from the state the previous one
// left, so the blocks cannot be reordered freely.
TEST_F(ObjectHighlightPassGL, TheTargetsFollowTheSceneDepthAndGoWhileThePassIsOff)
{
    ASSERT_TRUE(pass->enabled);
    Texture_OGL* sceneDepth = pass->sceneTarget->GetDepthTexture();
    ASSERT_NE(sceneDepth, nullptr);
    Prepare();
    ASSERT_TRUE(pass->enabled);
    ASSERT_TRUE(pass->HasTargets());
    EXPECT_EQ(pass->outlineTarget->GetName(), "ObjectHighlight_OutlineRT");
    EXPECT_EQ(pass->silhouetteTarget->GetName(), "ObjectHighlight_SilhouetteRT");
    EXPECT_EQ(pass->unresolvedTarget, pass->outlineTarget) << "a single-sampled scene";
    EXPECT_EQ(pass->msaaSilhouetteTarget, nullptr);
    EXPECT_EQ(pass->SilhouetteImage(), pass->silhouetteTarget.get());
    // Both images must match the scene's size and use the scene's own depth texture, not a copy,
    // so highlights can be tested against the depth already drawn.
    for (const RenderTargetHandle* target : {&pass->outlineTarget, &pass->silhouetteTarget}) {
        const TextureDesc& colour = (*target)->GetColourTexture(0)->GetDesc();
        EXPECT_EQ(colour.width, kWidth);
        EXPECT_EQ(colour.height, kHeight);
        EXPECT_EQ(colour.format, 7);
        EXPECT_EQ(colour.samples, 1);
        EXPECT_EQ((*target)->GetDepthTexture(), sceneDepth);
    }
    // The blur targets frame the two colour textures.
    ASSERT_NE(pass->outlineBlurTarget, nullptr);
    ASSERT_NE(pass->silhouetteBlurTarget, nullptr);
    EXPECT_NE(pass->outlineBlurTarget->GetFramebuffer(), 0u);
    EXPECT_EQ(pass->outlineBlurTarget->GetColourTexture(0), pass->outlineTarget->GetColourTexture(0));
    EXPECT_EQ(pass->silhouetteBlurTarget->GetColourTexture(0), pass->silhouetteTarget->GetColourTexture(0));
    EXPECT_TRUE(pass->needsClear);

    // Another frame of the same size keeps every target.
    RenderTarget_OGL* outline = pass->outlineTarget.get();
    RenderTarget_OGL* outlineBlur = pass->outlineBlurTarget.get();
    // Lowered by hand because Prepare raised it when it built the targets. From here on a true
    // value can only mean that a later Prepare rebuilt something.
    pass->needsClear = false;
    Prepare();
    // Comparing raw addresses shows that the objects themselves were kept, not replaced by equal
    // ones.
    EXPECT_EQ(pass->outlineTarget.get(), outline);
    EXPECT_EQ(pass->outlineBlurTarget.get(), outlineBlur);
    EXPECT_FALSE(pass->needsClear);

    // A resized scene rebuilds at the new size and asks for a clear.
    pass->sceneTarget = test::MakeTarget(48, 24, 7, kDepthFormat);
    Prepare();
    ASSERT_TRUE(pass->HasTargets());
    EXPECT_EQ(pass->outlineTarget->GetColourTexture(0)->GetDesc().width, 48);
    EXPECT_EQ(pass->silhouetteTarget->GetColourTexture(0)->GetDesc().height, 24);
    // The depth must come from the new scene target; holding on to the old texture would pair a
    // 32x16 depth with 48x24 colour.
    EXPECT_EQ(pass->outlineTarget->GetDepthTexture(), pass->sceneTarget->GetDepthTexture());
    EXPECT_TRUE(pass->needsClear);

    // Switching the blur off lets its targets go; the highlight stays.
    pass->blurEnabled = false;
    Prepare();
    EXPECT_EQ(pass->outlineBlurTarget, nullptr);
    EXPECT_EQ(pass->silhouetteBlurTarget, nullptr);
    EXPECT_TRUE(pass->HasTargets());

    // Off: every target goes and the work is refused.
    pass->enabled = false;
    Prepare();
    EXPECT_FALSE(pass->HasTargets());
    EXPECT_EQ(pass->outlineTarget, nullptr);
    // In the single-sampled case this is a second handle to the outline target, so it has to be
    // dropped too or it would keep that target alive.
    EXPECT_EQ(pass->unresolvedTarget, nullptr);
    // With a viewport present, the refusal below can only come from the pass being off, since a
    // view without viewports is refused as well.
    view.viewports.PushBack(Viewport{0, 0, 48, 24});
    RenderItem item;
    EXPECT_FALSE(pass->PrepareWork(item, Context(), renderer->EffectBlocks(), view, nullptr));

    // A frame without a scene target (or its depth), as while the frame targets are rebuilt,
    // lets the targets go but keeps the switch; the next frame with a target builds them.
    pass->enabled = true;
    pass->sceneTarget = test::MakeTarget(kWidth, kHeight, 7, kDepthFormat);
    Prepare();
    ASSERT_TRUE(pass->HasTargets());
    // Depth format 0 makes a scene target that has colour but no depth texture.
    pass->sceneTarget = test::MakeTarget(kWidth, kHeight, 7, 0);
    Prepare();
    EXPECT_TRUE(pass->enabled);
    EXPECT_FALSE(pass->HasTargets());
    pass->sceneTarget.reset();
    Prepare();
    EXPECT_TRUE(pass->enabled);
    EXPECT_FALSE(pass->HasTargets());
    // The viewport pushed earlier is still in the view and the switch is on, so it is the lack of
    // targets that refuses the work here.
    EXPECT_FALSE(pass->PrepareWork(item, Context(), renderer->EffectBlocks(), view, nullptr));
    pass->sceneTarget = test::MakeTarget(kWidth, kHeight, 7, kDepthFormat);
    Prepare();
    EXPECT_TRUE(pass->enabled);
    EXPECT_TRUE(pass->HasTargets());
}

// A scene target whose colour and depth both have the sample count.
RenderTargetHandle MultisampledScene(int32_t samples)
{
    TextureDesc colour;
    colour.width = kWidth;
    colour.height = kHeight;
    colour.format = 7;
    colour.samples = samples;
    TextureDesc depth = colour;
    depth.format = kDepthFormat;
    RenderTargetHandle target = MakeSharedRenderTarget();
    if (!target->Create("Scene", GL_TEXTURE_2D_MULTISAMPLE, &colour, 1, &depth, 0).value) return nullptr;
    return target;
}

TEST_F(ObjectHighlightPassGL, AMultisampledSceneGetsAColourlessUnresolvedTargetAndASampleChangeOnlyANewSilhouette)
{
    const RenderDevice_OGL* device = GetRenderDevice();
    // The scene needs colour and depth at the same sample count, so the smaller of the two limits
    // decides what can be tested.
    const int32_t most = std::min(device->m_maxDepthTextureSamples, device->m_maxColourTextureSamples);
    if (!device->m_hasMultisampleTextures || most < 4) GTEST_SKIP() << "this driver has no 4-sample depth textures";
    Prepare();
    ASSERT_EQ(pass->unresolvedTarget, pass->outlineTarget);
    // Kept as a plain address to show below that going multisampled replaced the outline target.
    RenderTarget_OGL* singleOutline = pass->outlineTarget.get();

    // 1 to 4 samples: everything is rebuilt.
    pass->sceneTarget = MultisampledScene(4);
    ASSERT_NE(pass->sceneTarget, nullptr);
    Texture_OGL* sceneDepth = pass->sceneTarget->GetDepthTexture();
    ASSERT_NE(sceneDepth, nullptr);
    ASSERT_EQ(sceneDepth->GetDesc().samples, 4);
    pass->needsClear = false;
    Prepare();
    ASSERT_TRUE(pass->enabled);
    ASSERT_TRUE(pass->HasTargets());
    EXPECT_NE(pass->outlineTarget.get(), singleOutline);
    EXPECT_TRUE(pass->needsClear);
    ASSERT_NE(pass->unresolvedTarget, nullptr);
    EXPECT_NE(pass->unresolvedTarget, pass->outlineTarget);
    EXPECT_EQ(pass->unresolvedTarget->GetName(), "ObjectHighlight_UnresolvedRT");
    // It has no colour attachment and carries only the scene's multisampled depth, unlike the
    // single-sampled case where the same handle points at the outline target.
    EXPECT_EQ(pass->unresolvedTarget->GetColourCount(), 0u);
    EXPECT_EQ(pass->unresolvedTarget->GetDepthTexture(), sceneDepth);
    ASSERT_NE(pass->msaaSilhouetteTarget, nullptr);
    EXPECT_EQ(pass->msaaSilhouetteTarget->GetName(), "ObjectHighlight_MSAASilhouetteRT");
    EXPECT_EQ(pass->msaaSilhouetteTarget->GetColourTexture(0)->GetDesc().samples, 4);
    EXPECT_EQ(pass->msaaSilhouetteTarget->GetDepthTexture(), sceneDepth);
    EXPECT_EQ(pass->SilhouetteImage(), pass->msaaSilhouetteTarget.get());
    // The outline keeps a single-sampled depth copy, which the silhouette target shares.
    Texture_OGL* copy = pass->outlineTarget->GetDepthTexture();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, sceneDepth);
    EXPECT_EQ(copy->GetDesc().samples, 1);
    EXPECT_EQ(pass->silhouetteTarget->GetDepthTexture(), copy);
    EXPECT_EQ(pass->outlineTarget->GetColourTexture(0)->GetDesc().samples, 1);
    view.viewports.PushBack(Viewport{0, 0, kWidth, kHeight});
    RenderItem item;
    EXPECT_TRUE(pass->PrepareWork(item, Context(), renderer->EffectBlocks(), view, nullptr));
    item.Reset();

    // 4 to 8 samples: only the multisampled silhouette is made again (Mesa's llvmpipe stops at 4).
    if (most < 8) return;
    // These two addresses must survive the change from 4 to 8 samples, because neither target has
    // a colour texture whose sample count depends on the scene.
    RenderTarget_OGL* outline = pass->outlineTarget.get();
    RenderTarget_OGL* unresolved = pass->unresolvedTarget.get();
    pass->sceneTarget = MultisampledScene(8);
    ASSERT_NE(pass->sceneTarget, nullptr);
    Prepare();
    ASSERT_TRUE(pass->HasTargets());
    EXPECT_EQ(pass->outlineTarget.get(), outline);
    EXPECT_EQ(pass->unresolvedTarget.get(), unresolved);
    EXPECT_EQ(pass->msaaSilhouetteTarget->GetColourTexture(0)->GetDesc().samples, 8);
    // The target object is the same as before, yet its depth must now be the new scene's texture:
    // keeping the target does not mean keeping its attachment.
    EXPECT_EQ(pass->unresolvedTarget->GetDepthTexture(), pass->sceneTarget->GetDepthTexture());
    EXPECT_EQ(pass->msaaSilhouetteTarget->GetDepthTexture(), pass->sceneTarget->GetDepthTexture());
}

TEST_F(ObjectHighlightPassGL, PrepareWorkAimsAtTheOutlineTargetOnlyWithAViewport)
{
    Prepare();
    ASSERT_TRUE(pass->HasTargets());
    RenderItem item;
    EXPECT_FALSE(pass->PrepareWork(item, Context(), renderer->EffectBlocks(), view, nullptr)) << "no viewport";
    // Deliberately small and off the origin. The work item must still cover the whole 32x16 target
    // from x 0, which shows that the view's viewport only permits the work and does not set its
    // area.
    view.viewports.PushBack(Viewport{3, 3, 5, 5});
    ASSERT_TRUE(pass->PrepareWork(item, Context(), renderer->EffectBlocks(), view, nullptr));
    const RenderTargetSetup* setup = item.GetTargetSetup();
    EXPECT_EQ(setup->m_renderTarget, pass->outlineTarget.get());
    ASSERT_EQ(setup->m_viewports.Size(), 1u);
    EXPECT_EQ(setup->m_viewports[0].x, 0);
    EXPECT_EQ(setup->m_viewports[0].width, kWidth);
    EXPECT_EQ(setup->m_viewports[0].height, kHeight);
    EXPECT_EQ(item.GetStateSet()->m_blend, &GetDefaultRenderStates()->m_opaqueBlend);
    EXPECT_EQ(item.GetStateSet()->m_rasterizer, &GetDefaultRenderStates()->m_depthBiasRasterizer);
    item.Reset();
}

// Paints the three images with flat colours, lets DrawOutline composite them, and checks all 512
// destination pixels, so a draw that spills outside the viewport fails as surely as a wrong blend.
TEST_F(ObjectHighlightPassGL, TheOutlineLiesOverTheSilhouetteOverTheDestinationInsideTheViewport)
{
    Prepare();
    ASSERT_TRUE(pass->HasTargets());
    RenderTargetHandle destination = test::MakeTarget(kWidth, kHeight);
    // Covers columns 8 to 23 and rows 4 to 11, leaving untouched destination on all four sides to
    // compare against.
    const Viewport viewport{8, 4, 16, 8};
    const struct {
        test::Pixel destination, silhouette, outline;
    } cases[] = {
        {{40, 80, 120, 255}, {255, 0, 0, 128}, {0, 255, 0, 64}},
        {{40, 80, 120, 200}, {255, 0, 0, 128}, {0, 0, 0, 0}},     // a cleared outline shows nothing
        {{10, 20, 30, 255}, {0, 0, 0, 0}, {200, 100, 50, 255}},   // an opaque outline covers all
        {{90, 90, 90, 255}, {0, 0, 255, 255}, {255, 255, 0, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.destination) + " / " + Show(c.silhouette) + " / " + Show(c.outline));
        test::RecordFrame(Context(), [&] {
            // The destination is refilled for each case; otherwise the previous composite would
            // still be there and be blended over again.
            Fill(destination.get(), c.destination);
            Fill(pass->silhouetteTarget.get(), c.silhouette);
            Fill(pass->outlineTarget.get(), c.outline);
            pass->DrawOutline(renderer.get(), Context(), destination.get(), viewport);
        });
        const std::vector<test::Pixel> pixels = test::ReadTarget(Context(), destination.get(), kWidth, kHeight);
        // One script run per case is enough, since flat inputs give the same result at each pixel
        // inside the viewport.
        const test::Pixel inside = ExpectedBlend(c.destination, c.silhouette, c.outline);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const bool in = x >= viewport.x && x < viewport.x + viewport.width && y >= viewport.y &&
                                y < viewport.y + viewport.height;
                const test::Pixel& got = test::At(pixels, kWidth, x, y);
                ASSERT_TRUE(Near(got, in ? inside : c.destination))
                    << x << ", " << y << ": " << Show(got) << " wanted " << Show(in ? inside : c.destination);
            }
        }
    }

    // Off, the destination stays as it was.
    pass->enabled = false;
    const test::Pixel plain{40, 80, 120, 255};
    test::RecordFrame(Context(), [&] {
        Fill(destination.get(), plain);
        pass->DrawOutline(renderer.get(), Context(), destination.get(), viewport);
    });
    // Compared exactly, without the tolerance, because nothing may be blended at all. Column 12,
    // row 8 lies inside the viewport, where a composite would have shown.
    EXPECT_EQ(test::At(test::ReadTarget(Context(), destination.get(), kWidth, kHeight), kWidth, 12, 8), plain);
}

// Frames in turn, each with or without a silhouette filed (queue 8): a frame with nothing filed
// clears the silhouette image once and then leaves it alone (what was planted in it after that
// stays), DrawOutline blends no image known clear (planted pixels never show), and a filed
// silhouette is drawn and shown again.
TEST_F(ObjectHighlightPassGL, NothingFiledLeavesTheClearedImagesAloneAndShowsNothing)
{
    RenderQueueSet queues(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
    test::CountingRenderable owner;
    Prepare();
    ASSERT_TRUE(pass->HasTargets());
    view.viewports.PushBack(Viewport{0, 0, kWidth, kHeight});
    RenderTargetHandle destination = test::MakeTarget(kWidth, kHeight);
    const Viewport viewport{8, 4, 16, 8};
    const test::Pixel grey{90, 90, 90, 255};
    const test::Pixel planted{255, 0, 0, 255};
    const test::Pixel filed{0, 0, 255, 128};
    const test::Pixel clear{0, 0, 0, 0};
    const struct {
        bool file;
        test::Pixel silhouetteAfter;  // what the silhouette image holds after the frame
        bool shown;                   // the filed silhouette lies over the destination
    } frames[] = {
        {false, clear, false},    // the new images are cleared once
        {false, planted, false},  // then left alone
        {true, filed, true},
        {false, clear, false},    // the drawn silhouette is cleared once
        {false, planted, false},
    };
    // Only the silhouette is filed, so the outline takes part in the expected blend as fully
    // transparent.
    const test::Pixel inside = ExpectedBlend(grey, filed, clear);
    int index = 0;
    for (const auto& f : frames) {
        SCOPED_TRACE("frame " + std::to_string(index++));
        test::RecordFrame(Context(), [&] {
            if (f.file) {
                // Allocated with new because the item deletes itself on release.
                queues.Queue(kPassObjectHighlight, 8)
                    .PushBackGrow(RenderQueueEntry(0, new PaintingDrawItem(filed), &owner));
            }
            RenderItem item;
            // PrepareWork sets up the item that Render then uses, so it must come first. An ASSERT
            // in a lambda leaves only the lambda, so on failure the rest of this recording is
            // dropped and the readback below still runs.
            ASSERT_TRUE(pass->PrepareWork(item, Context(), renderer->EffectBlocks(), view, queues.Slots()));
            pass->Render(*renderer, item, renderer->EffectBlocks(), view, queues.Slots());
            item.Reset();
            // Filled after Render and before DrawOutline, so the grey holds nothing but this
            // frame's composite.
            Fill(destination.get(), grey);
            pass->DrawOutline(renderer.get(), Context(), destination.get(), viewport);
        });
        // Empties the queue once the frame is recorded; an entry left in it would count as filed
        // in the next frame and spoil the rows that expect nothing.
        queues.Clear();
        const std::vector<test::Pixel> pixels = test::ReadTarget(Context(), destination.get(), kWidth, kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const bool in = f.shown && x >= viewport.x && x < viewport.x + viewport.width && y >= viewport.y &&
                                y < viewport.y + viewport.height;
                const test::Pixel& got = test::At(pixels, kWidth, x, y);
                ASSERT_TRUE(Near(got, in ? inside : grey))
                    << x << ", " << y << ": " << Show(got) << " wanted " << Show(in ? inside : grey);
            }
        }
        // Read before the planting below, so it shows what this frame left. In frame 1 that is the
        // red planted after frame 0; in frame 3 it is clear, because the silhouette drawn in frame
        // 2 made a new clear necessary. Any one pixel will do, as the image is flat.
        const test::Pixel held =
            test::At(test::ReadTarget(Context(), pass->silhouetteTarget.get(), kWidth, kHeight), kWidth, 5, 5);
        EXPECT_TRUE(Near(held, f.silhouetteAfter)) << Show(held) << " wanted " << Show(f.silhouetteAfter);
        // Stale pixels behind the pass's back: shown only if DrawOutline blended an image known clear.
        test::RecordFrame(Context(), [&] {
            // Opaque red would replace the grey completely inside the viewport, so a wrongly
            // blended image cannot hide within the tolerance.
            Fill(pass->silhouetteTarget.get(), planted);
            Fill(pass->outlineTarget.get(), planted);
        });
    }
}

// highlight_blur_reference.py's row for a row of colours repeated over the height.
std::vector<test::Pixel> ExpectedBlur(const std::vector<test::Pixel>& row, int32_t height)
{
    std::string args = " " + std::to_string(row.size()) + " " + std::to_string(height);
    for (const test::Pixel& p : row) {
        for (uint8_t v : p) args += " " + std::to_string(int(v));
    }
    int status = -1;
    const std::string out = test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/highlight_blur_reference.py" + args, &status);
    EXPECT_EQ(status, 0);
    std::istringstream in(out);
    std::vector<test::Pixel> pixels(row.size());
    for (test::Pixel& p : pixels) {
        for (uint8_t& v : p) {
            int value = 0;
            in >> value;
            v = uint8_t(value);
        }
    }
    return pixels;
}

// Uploads a known pattern, copies it into the outline target, blurs it there and compares it with
// the script. The upload, copy and blur are separate steps so the image can be checked before the
// blur touches it.
TEST_F(ObjectHighlightPassGL, TheBlurSpreadsTheOutlineAcrossWithTheTapWeightsOverAnEvenDepth)
{
    ASSERT_NE(pass->blurProgram, nullptr) << "the blur program builds";
    Prepare();
    ASSERT_TRUE(pass->HasTargets());
    ASSERT_NE(pass->outlineBlurTarget, nullptr);
    // A row: white on the left half, clear on the right, a red column at 24; every row alike.
    std::vector<test::Pixel> row(size_t(kWidth), test::Pixel{0, 0, 0, 0});
    for (int32_t x = 0; x < kWidth / 2; ++x) row[size_t(x)] = {255, 255, 255, 255};
    // A single coloured column between clear ones shows the spread to both sides, and shows
    // channels being mixed up, which the white half could not.
    row[24] = {255, 0, 0, 255};
    std::vector<test::Pixel> image;
    for (int32_t y = 0; y < kHeight; ++y) image.insert(image.end(), row.begin(), row.end());
    Texture2D_OGL source("HighlightSource");
    ASSERT_TRUE(Context()
                    .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        TextureDesc desc;
                        desc.width = kWidth;
                        desc.height = kHeight;
                        desc.format = 7;
                        EXPECT_TRUE(source.CreateGL(desc, image.data()));
                    })
                    .value);
    RenderItem copy;
    copy.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
    // Opaque blending and disabled depth make the copy replace whatever the outline target held,
    // whatever the scene depth is.
    copy.GetStateSet()->m_blend = &GetDefaultRenderStates()->m_opaqueBlend;
    copy.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullNoMultisampleRasterizer;
    test::RecordFrame(Context(), [&] {
        // Gives the whole depth buffer the one value 1.0, so there are no depth edges and only the
        // tap weights shape the result.
        Context().ClearRenderTargetDepthStencil(pass->sceneTarget.get(), 0, 2, 1.0f);
        // Point sampling between images of equal size carries each texel over unchanged; the blur
        // would otherwise start from an already softened pattern.
        pass->blitter.Blit(Context(), copy, pass->outlineTarget.get(), &source,
                           &GetDefaultRenderStates()->m_pointClampSampler, nullptr);
    });
    // Separates a failed copy from a failed blur: if the pattern never arrived, the test stops
    // here.
    ASSERT_EQ(test::At(test::ReadTarget(Context(), pass->outlineTarget.get(), kWidth, kHeight), kWidth, 3, 5),
              (test::Pixel{255, 255, 255, 255}));
    test::RecordFrame(Context(), [&] { pass->BlurOutline(Context()); });
    const std::vector<test::Pixel> pixels = test::ReadTarget(Context(), pass->outlineTarget.get(), kWidth, kHeight);
    const std::vector<test::Pixel> expected = ExpectedBlur(row, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const test::Pixel& got = test::At(pixels, kWidth, x, y);
            // The expected row is indexed by x alone, so this also demands that every row of the
            // result is alike.
            ASSERT_TRUE(Near(got, expected[size_t(x)]))
                << x << ", " << y << ": " << Show(got) << " wanted " << Show(expected[size_t(x)]);
        }
    }
    // By hand, column 15 (the last white one): (0.1 + 0.4 + 0.8 + 1) / 3.6 of white = 163.
    EXPECT_EQ(expected[15], (test::Pixel{163, 163, 163, 163}));
    copy.Reset();
    // The GL texture is deleted on the render thread, and the wait keeps the local source object
    // alive until that is done.
    Context().ExecuteAndWait([&](DeferredRenderContext_OGL&) { source.DeleteGL(); });
}

}  // namespace
}  // namespace mrv
