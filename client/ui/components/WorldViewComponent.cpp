// The world-view component: the 3-D world drawn inside its rectangle during the interface pass,
// so that the components drawn after it show over the world.
#include <algorithm>
#include <optional>

#include "client/renderer/SceneRenderer.h"
#include "client/scene/world/WorldScene.h"
#include "client/text/Batch2D.h"
#include "client/ui/components/ComponentRuntime.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/OffscreenRender.h"
#include "hal/render/OGL/commands/RenderStateGuards.h"

namespace mrv {

// Places the 3-D world in the interface and links the pointer to it. HandleInput publishes the
// rectangle, works out the borders that Draw later paints black, and files what lies under the
// pointer with the option menu, using ToRenderPixels to convert the point. Draw renders the world
// between the 2-D batches, so batch, render target and clip have to be settled around it.
void WorldViewComponent::ToRenderPixels(float px, float py, const WorldRenderArea* area, int32_t windowWidth,
                                        int32_t windowHeight, float renderScale, float& outX, float& outY)
{
    if (area == nullptr || area->width <= 0 || area->height <= 0) {
        outX = px * renderScale;
        outY = py * renderScale;
        return;
    }
    const float W = float(windowWidth);
    const float H = float(windowHeight);
    const float aspect = float(area->width) / float(area->height);
    // The area's shape is fitted into the window and centred. A 400 by 300 area in a 1000 by 600
    // window fits as 800 by 600 with 100 pixels free on each side, so px 100 maps to the area's
    // left edge and px 900 to its right edge.
    const float fittedWidth = std::min(aspect * H, W);
    const float fittedHeight = W < aspect * H ? W / aspect : H;
    outX = (px + (fittedWidth - W) / 2.0f) / fittedWidth * float(area->width) + float(area->x);
    outY = (py + (fittedHeight - H) / 2.0f) / fittedHeight * float(area->height) + float(area->y);
}

void WorldViewComponent::HandleInput(ComponentInput& input, int32_t x, int32_t y)
{
    IWorldViewHost* host = input.runtime != nullptr ? input.runtime->ComponentWorldViewInput() : nullptr;
    const bool registering = input.lastTick;
    if (registering && host != nullptr) host->SetCurrentWorldView(self.lock());
    if (host != nullptr) host->PublishViewRect(x, y, width, height);
    int32_t imageWidth = width;
    int32_t imageHeight = height;
    if (host == nullptr || !host->WorldImageSize(imageWidth, imageHeight)) {
        // The failed call may have written to the sizes, so they are set back, which makes both
        // borders 0.
        imageWidth = width;
        imageHeight = height;
    }
    horizontalBorder = std::max(0, width - imageWidth);
    verticalBorder = std::max(0, height - imageHeight);

    // The option menu takes the world under the mouse while the pointer is over the view.
    if (!input.hovered || minimenu == nullptr) return;
    // True just in ticks before the frame's last with the menu closed; the last tick picks afresh
    // instead.
    const bool untouched = !registering && !minimenu->IsOpen();
    if (minimenu->IsOpen() || minimenu->IsShown()) {
        if (host != nullptr) host->OfferPickCandidates();
    } else {
        // Any queued press counts: a right press that opens the menu in a tick before the
        // frame's last must not get the entries picked where the pointer was a frame ago.
        const bool queued = input.pressQueued || input.hasEvent;
        const float px = queued ? float(input.eventX) : float(input.pointerX);
        const float py = queued ? float(input.eventY) : float(input.pointerY);
        // Before the last tick, a queued press at the point already picked needs no new pick and
        // falls through to the kept entries. The last tick picks even if the pointer has not
        // moved.
        if ((queued && (px != lastPickX || py != lastPickY)) || registering) {
            lastPickX = px;
            lastPickY = py;
            WorldRenderArea area;
            const bool explicitArea = host != nullptr && host->ExplicitRenderArea(area);
            int32_t windowWidth = 0;
            int32_t windowHeight = 0;
            if (host != nullptr) host->WindowSize(windowWidth, windowHeight);
            const float scale = host != nullptr ? host->WorldRenderScale() : 1.0f;
            float rx = 0.0f;
            float ry = 0.0f;
            ToRenderPixels(px, py, explicitArea ? &area : nullptr, windowWidth, windowHeight, scale, rx, ry);
            // The view's corner is subtracted, so the menu receives a point relative to the view.
            minimenu->AddSceneEntries(int32_t(rx) - x, int32_t(ry) - y, width, height);
            // Returning here keeps the old entries from being filed on top of the new ones.
            return;
        }
    }
    // Entries kept from the last pick are filed again while the menu stays untouched.
    if (untouched) minimenu->RefileKeptEntries();
}

void WorldViewComponent::Draw(ComponentDrawArgs& args)
{
    IWorldViewHost* host = args.runtime != nullptr ? args.runtime->ComponentWorldView() : nullptr;
    if (host == nullptr) return;
    WorldScene* scene = host->CurrentWorldScene();
    if (!host->ThreeDViewOn()) {
        // After the view was off, the first frame must flush the batch again rather than discard
        // it.
        if (scene != nullptr) scene->renderedOnce = false;
        return;
    }
    if (scene == nullptr) return;
    Batch2D* batch = args.batch;
    const int32_t x = args.x;
    const int32_t y = args.y;
    if (host->WorldRenderOn()) {
        SceneRenderer* renderer = args.renderer;
        // A copy, not a reference, since Clip() hands out the renderer's live rectangle, which is
        // written back after the world is drawn.
        const ClipRect savedClip = renderer != nullptr ? renderer->Clip() : ClipRect{};
        if (batch != nullptr) {
            int32_t windowWidth = 0;
            int32_t windowHeight = 0;
            host->WindowSize(windowWidth, windowHeight);
            // The 3-D image covers everything queued before it.
            const bool covers = x == 0 && y == 0 && width == windowWidth && height == windowHeight;
            // Queued primitives may be dropped just when the view fills the window exactly and the
            // scene has rendered before; otherwise they would be missing around or behind the
            // image, so they are drawn first.
            if (covers && !host->ForceBatchFlush() && scene->renderedOnce) {
                batch->DiscardPrimitives();
            } else {
                batch->Flush();
            }
        }
        {
            // The world's passes leave their own targets and viewports behind.
            DeferredRenderContext_OGL* context = MainContext();
            // Optional because there may be no context. The guard ends with this block, so the
            // target and viewport are back before the clip is restored and 2-D drawing goes on.
            std::optional<ScopedRenderTargetAndViewport> savedTarget;
            if (context != nullptr) savedTarget.emplace(*context);
            host->RenderWorld(x, y, width, height);
        }
        if (renderer != nullptr) {
            ClipRect& clip = renderer->Clip();
            clip = savedClip;
            clip.width = clip.right - clip.left;
            clip.height = clip.bottom - clip.top;
        }
    }
    // Whatever is still queued goes out before the entity texts are drawn, which keeps it beneath
    // them.
    if (batch != nullptr) batch->Flush();
    if (host->WorldRenderOn()) host->DrawEntityTexts(x, y, width, height);
    if (batch != nullptr) {
        constexpr uint32_t kBlack = 0x000000FFu;
        if (horizontalBorder > 0) {
            // The border is the total for both sides: a view 800 wide with an image 700 wide has
            // 100, painted as two bars of 50.
            const int32_t half = horizontalBorder / 2;
            batch->DrawQuad(x, y, x + half, y + height, kBlack, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            batch->DrawQuad(x + width - half, y, x + width, y + height, kBlack, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
        }
        if (verticalBorder > 0) {
            const int32_t half = verticalBorder / 2;
            batch->DrawQuad(x, y, x + width, y + half, kBlack, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            batch->DrawQuad(x, y + height - half, x + width, y + height, kBlack, 0.0f, 0.0f, 1.0f, 1.0f, nullptr,
                            true);
        }
    }
    // Reached even when world rendering is off, but not when the 3-D view is off or there is no
    // scene.
    host->MarkWorldViewDrawn();
}

}  // namespace mrv
