// Scroll bar geometry, drawing and input.
#include "client/ui/components/ScrollBar.h"

#include <algorithm>
#include <cmath>

#include "client/text/Batch2D.h"
#include "client/ui/components/Component.h"
#include "client/ui/components/EntryDrawing.h"
#include "client/ui/components/TypeBlockReader.h"

namespace mrv {

namespace {

// Measures, draws and operates a scroll bar that is vertical or horizontal according to its shape.
// Draw and HandleInput both start from Measure, so they share one mapping between content position
// and track pixels. HandleInput leaves the part in use in dragMode and its look in visual, and
// Draw picks sprite frames from them. The scroll position belongs to the caller, who passes it in
// and receives the new one.
constexpr float kPi = 3.14159265358979f;

// Frame of a sprite holding four frames stacked vertically; frame -1 is the whole sprite.
void DrawPart(Batch2D& batch, SceneRenderer& renderer, const SpriteRef& sprite, int32_t frame, int32_t x, int32_t y,
              int32_t w, int32_t h, float angle, uint8_t alpha)
{
    DrawSpriteRef(batch, renderer, sprite, frame, x, y, w, h, 0xFFFFFF00u | alpha, angle);
}

int32_t ClampPosition(int64_t position, int32_t content, int32_t visible)
{
    // The 64-bit subtraction cannot overflow, and content smaller than the view gives the range 0
    // to 0. Content 300 in a view of 100 allows 0 to 200.
    return int32_t(std::clamp<int64_t>(position, 0, std::max<int64_t>(0, int64_t(content) - visible)));
}

}  // namespace

// Fields are consumed in stream order, so the reads must not be rearranged.
void ScrollBar::Read(PacketT& buffer, int32_t version)
{
    Set(kEnabled, blocks::ReadBool(buffer));
    Set(kAutoHide, blocks::ReadBool(buffer));
    thickness = buffer.ReadU8();
    arrowLength = buffer.ReadU8();
    track.Read(buffer, version);
    arrow.Read(buffer, version);
    thumb.Read(buffer, version);
}

bool ScrollBar::IsShown(int32_t visible, int32_t content) const
{
    // Auto-hide applies only when the content fits; without it the bar stays visible with nothing
    // to scroll.
    return Has(kEnabled) && !(content <= visible && Has(kAutoHide));
}

ScrollBar::Geometry ScrollBar::Measure(int32_t width, int32_t height, int32_t position, int32_t content,
                                       bool forDraw) const
{
    Geometry g;
    // A square bar counts as vertical.
    g.vertical = !(height < width);
    g.visible = g.vertical ? height : width;
    if (g.vertical) {
        g.trackLength = forDraw ? height + thumb.borderTop + thumb.borderBottom - 2 * arrowLength
                                : height - 2 * arrowLength;
    } else {
        g.trackLength = width + thumb.borderLeft - 2 * arrowLength;
    }
    const int32_t border = g.vertical ? thumb.borderTop : thumb.borderLeft;
    g.hasThumb = g.trackLength > 0 && content > 0;
    if (!g.hasThumb) {
        // Nothing to divide by: no thumb, and it starts at the arrow.
        g.thumbLength = content <= 0 ? std::max(g.trackLength, 0) : 0;
        g.thumbStart = arrowLength;
        return g;
    }
    // For height 100, arrows of 10, content 400 and no borders, the track is 80 and the thumb a
    // quarter of it, 20. Position 200 puts the thumb at 10 + 200 * 80 / 400 = 50; the last
    // position, 300, puts it at 70, ending where the forward arrow begins.
    const double share = std::min(double(g.visible) / double(content), 1.0);
    g.thumbLength = int32_t(share * double(g.trackLength));
    // The product is taken in 64 bits because position times track length can exceed 32. The
    // minimum below keeps the thumb on the track when the position lies past the end.
    const int64_t along = int64_t(position) * g.trackLength / content;
    g.thumbStart = arrowLength + int32_t(std::min<int64_t>(along, g.trackLength - g.thumbLength)) - border;
    return g;
}

void ScrollBar::Draw(Batch2D& batch, SceneRenderer& renderer, TextureManager& textures,
                     const Component* ownerComponent, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t position, int32_t content, bool active, uint8_t alpha)
{
    const Geometry g = Measure(width, height, position, content, true);
    if (!IsShown(g.visible, content)) {
        return;
    }
    // All needed sprites are requested before any result is tested, so one that is not ready does
    // not delay the request for the next. The bar appears only when they are all ready.
    const bool trackReady = track.Request(textures, ownerComponent) == ArchiveStatus::Ready;
    const bool thumbReady = thumb.Request(textures, ownerComponent) == ArchiveStatus::Ready;
    const bool arrowReady = arrowLength == 0 || arrow.Request(textures, ownerComponent) == ArchiveStatus::Ready;
    if (!trackReady || !thumbReady || !arrowReady) {
        return;
    }
    // Frame 3 is the inactive look. On an active bar visual serves directly as the frame number of
    // the part in dragMode, and the others show frame 0; using the track highlights the thumb.
    int32_t backFrame = 3, forwardFrame = 3, thumbFrame = 3;
    if (active) {
        backFrame = dragMode == kBackArrow ? visual : 0;
        forwardFrame = dragMode == kForwardArrow ? visual : 0;
        thumbFrame = dragMode == kThumb || dragMode == kTrack ? visual : 0;
    }
    DrawPart(batch, renderer, track, -1, x, y, width, height, 0.0f, alpha);
    if (arrowLength != 0) {
        if (g.vertical) {
            DrawPart(batch, renderer, arrow, backFrame, x, y, thickness, arrowLength, 0.0f, alpha);
            // The forward arrow is the same sprite turned by half a circle.
            DrawPart(batch, renderer, arrow, forwardFrame, x, y + height - arrowLength, thickness, arrowLength, kPi,
                     alpha);
        } else {
            DrawPart(batch, renderer, arrow, backFrame, x, y, arrowLength, thickness, 0.0f, alpha);
            DrawPart(batch, renderer, arrow, forwardFrame, x + width - arrowLength, y, arrowLength, thickness, kPi,
                     alpha);
        }
    }
    if (g.hasThumb) {
        if (g.vertical) {
            DrawPart(batch, renderer, thumb, thumbFrame, x, y + g.thumbStart, thickness, g.thumbLength, 0.0f, alpha);
        } else {
            DrawPart(batch, renderer, thumb, thumbFrame, x + g.thumbStart, y, g.thumbLength, thickness, 0.0f, alpha);
        }
    }
}

ScrollBar::InputResult ScrollBar::HandleInput(const ComponentInput& input, int32_t x, int32_t y, int32_t width,
                                              int32_t height, const ScrollBarRect& captureRect, int32_t position,
                                              int32_t content, int32_t step)
{
    const Geometry g = Measure(width, height, position, content, false);
    if (!IsShown(g.visible, content)) {
        return {position, false};
    }
    const bool freshPress = input.hasEvent && input.eventKind == ComponentInput::kPress;
    // Events other than a press matter only to a bar that has captured the mouse.
    if (input.hasEvent && !freshPress && !Has(kCaptured)) {
        return {position, content != 0};
    }
    // An event brings its own coordinates, which may differ from where the pointer is now.
    const int32_t px = input.hasEvent ? input.eventX : input.pointerX;
    const int32_t py = input.hasEvent ? input.eventY : input.pointerY;
    const int32_t along = g.vertical ? py - y - track.borderTop : px - x - track.borderLeft;

    bool captureEnded = false;
    ScrollBarRect hit{x, y, width, height};
    if (Has(kCaptured)) {
        if (input.buttonDown) {
            // Dragging the thumb or track goes on while the pointer is inside the wider capture
            // rectangle. A captured arrow keeps the bar's own bounds, so leaving them pauses its
            // repeat.
            if (dragMode == kThumb || dragMode == kTrack) hit = captureRect;
        } else {
            captureEnded = true;
        }
    }
    if (!hit.Contains(px, py)) {
        if (captureEnded) {
            dragMode = kNone;
            Set(kCaptured, false);
            return {position, true};
        }
        // Clearing dragMode takes the hover highlight off when the pointer leaves.
        if (visual == kHover) dragMode = kNone;
        return {position, false};
    }
    if (captureEnded) {
        Set(kCaptured, false);
        return {position, true};
    }

    // Applies a step to position, which it captures by reference. A press steps at once, again on
    // the 20th captured call and then on every 5th, so the pace follows the call rate. A drag that
    // began on another part steps on each call over the arrow.
    auto arrowStep = [&](int32_t mode, int32_t candidate) {
        if (Has(kCaptured) && dragMode != mode) {
            position = candidate;
            return;
        }
        dragMode = mode;
        if (freshPress) {
            Set(kCaptured, true);
            repeatTimer = 20;
            visual = kPressed;
            position = candidate;
        } else if (Has(kCaptured)) {
            if (--repeatTimer <= 0) {
                repeatTimer = 5;
                position = candidate;
            }
        } else {
            visual = kHover;
        }
    };

    if (thickness != 0 && along < arrowLength) {
        arrowStep(kBackArrow, std::max(position - step, 0));
    } else if (thickness != 0 && along >= g.visible - arrowLength) {
        // Position 295 with step 10, content 400 and view 100 stops at 300.
        arrowStep(kForwardArrow, std::max(0, std::min(position + step, content - g.visible)));
    } else if (Has(kCaptured)) {
        // Without a track or content there is nothing to map the pointer onto.
        if (g.hasThumb && dragMode == kThumb) {
            // Movement is measured from the press point and added to the position at that time, so
            // rounding does not build up. On a track of 80 with content 400, dragging 8 pixels
            // scrolls by 40.
            const double moved = double(along - (arrowLength + grabOffset)) / double(g.trackLength) * content;
            position = ClampPosition(int64_t(grabPosition) + int64_t(std::trunc(moved)), content, g.visible);
        } else if (g.hasThumb && dragMode == kTrack) {
            // A track press maps the pointer straight to a position, less half a step. With arrows
            // of 10, track 80, content 400 and step 20, along 50 gives 200 - 10 = 190.
            const double at = double(along - arrowLength) / double(g.trackLength) * content;
            position = ClampPosition(int64_t(std::trunc(at)) - step / 2, content, g.visible);
        }
    } else if (freshPress) {
        // The press itself only records what was grabbed; the position moves on later captured
        // calls.
        Set(kCaptured, true);
        visual = kPressed;
        if (g.hasThumb && along >= g.thumbStart && along < g.thumbStart + g.thumbLength) {
            dragMode = kThumb;
            grabOffset = along - arrowLength;
            grabPosition = position;
        } else {
            dragMode = kTrack;
            grabOffset = 0;
            grabPosition = 0;
        }
    } else {
        dragMode = kTrack;
        visual = kHover;
    }
    return {position, content != 0};
}

}  // namespace mrv
