// ScrollBar: a track, two arrows and a thumb drawn from three sprites, and the input handling
// that turns presses, holds and drags into a new scroll position.
#pragma once

#include <cstdint>

#include "client/ui/components/SpriteRef.h"

namespace mrv {

class Batch2D;
class Component;
class SceneRenderer;
class TextureManager;
struct ComponentInput;

struct ScrollBarRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool Contains(int32_t px, int32_t py) const
    {
        return px >= x && py >= y && int64_t(px) < int64_t(x) + width && int64_t(py) < int64_t(y) + height;
    }
};

class ScrollBar {
public:
    enum Flags : uint8_t { kEnabled = 1 << 0, kAutoHide = 1 << 1, kCaptured = 1 << 2 };
    enum DragMode : int32_t { kNone = 0, kBackArrow = 1, kForwardArrow = 2, kThumb = 3, kTrack = 4 };
    enum Visual : int32_t { kHover = 1, kPressed = 2 };

    struct Geometry {
        bool vertical = true;
        int32_t visible = 0;
        int32_t trackLength = 0;
        int32_t thumbLength = 0;
        int32_t thumbStart = 0;
        // False when the track or the content is empty: no thumb, and drags leave the position.
        bool hasThumb = false;
    };
    struct InputResult {
        int32_t position = 0;
        bool handled = false;
    };

    // The sub-block: enabled, auto-hide, thickness, arrow length, then the track, arrow and
    // thumb sprites.
    void Read(PacketT& buffer, int32_t version);

    // Lengths along the bar; forDraw uses the thumb's borders as drawing does.
    Geometry Measure(int32_t width, int32_t height, int32_t position, int32_t content, bool forDraw) const;
    // Whether the bar shows at all: enabled, and not hidden by auto-hide.
    bool IsShown(int32_t visible, int32_t content) const;

    // Draws nothing until the track, the thumb and (with arrows) the arrow sprite are ready.
    void Draw(Batch2D& batch, SceneRenderer& renderer, TextureManager& textures, const Component* ownerComponent,
              int32_t x, int32_t y, int32_t width, int32_t height, int32_t position, int32_t content, bool active,
              uint8_t alpha);
    InputResult HandleInput(const ComponentInput& input, int32_t x, int32_t y, int32_t width, int32_t height,
                            const ScrollBarRect& captureRect, int32_t position, int32_t content, int32_t step);

    bool Has(Flags flag) const { return (flags & flag) != 0; }
    void Set(Flags flag, bool on) { flags = on ? uint8_t(flags | flag) : uint8_t(flags & ~flag); }

    SpriteRef track;
    SpriteRef arrow;
    SpriteRef thumb;
    uint8_t thickness = 16;
    uint8_t arrowLength = 10;
    uint8_t flags = 0;
    int32_t grabOffset = 0;
    int32_t grabPosition = 0;
    int32_t repeatTimer = 0;
    int32_t dragMode = kNone;
    int32_t visual = 0;
};

}  // namespace mrv
