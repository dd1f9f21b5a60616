// A character's overhead chat message, drawn centred above its head with the colour and
// movement effects that came with it, and the small overhead icons with their lazy texture
// lookup and hover test. Times are frame-clock milliseconds; colours 0xRRGGBBAA. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/renderer/materials/TextureEntry.h"
#include "client/text/TextRenderer.h"

namespace mrv {

class Font;
class MouseCapture;
class SceneRenderer;
class SpriteGlyphMap;
class TextureManager;

struct OverheadChatMessage {
    // Empty: no message. 8-bit, may hold markup.
    std::string text;
    // 0 to 11.
    int32_t colourEffect = 0;
    // 0 to 5.
    int32_t movementEffect = 0;
    uint64_t endTime = 0;
    // The first draw's frame time; 0 until then.
    uint64_t startTime = 0;
    // Distinct ticks in which the message was drawn with effects.
    int32_t tickCounter = 0;
    int32_t lastTick = 0;

    void Set(const std::string& newText, int32_t colour, int32_t movement, uint64_t end);
    void Clear();
};

// The clock of the message's times: the frame clock's milliseconds.
uint64_t OverheadChatNowMs();
// The share of the message's life gone at now: (now - start) / (end - start), as unsigned
// differences; 1 when the first draw came at or after the end.
float OverheadChatProgress(const OverheadChatMessage& message, uint64_t now);
// The colour of a colour effect at progress f after tickCounter counted ticks.
uint32_t OverheadChatColour(int32_t colourEffect, int32_t tickCounter, float f);
// The per-character offsets of movement effects 1 (wave), 2 (wave 2) and 3 (shake); none for
// the others.
GlyphOffsetList OverheadChatOffsets(int32_t movementEffect, size_t characters, int32_t tickCounter, float f);
// The centre of a scrolling text width wide at progress f.
int32_t OverheadScrollX(int32_t x, int32_t width, float f);
// The vertical offset of a sliding text of line height h at progress f.
int32_t OverheadSlideOffset(int32_t h, float f);

// Draws the message centred on x with its top at y; width is the text's width as the caller
// measured it. The glyph map, when there and enabled, converts the text first. The text
// renderer's result.
int32_t DrawOverheadChatText(OverheadChatMessage& message, SceneRenderer* renderer, TextRenderer& textRenderer,
                             const SpriteGlyphMap* glyphMap, int32_t x, int32_t y, int32_t width, Font& font,
                             bool effectsEnabled, int32_t tick);

struct OverheadIcon {
    static constexpr int32_t kSize = 18;

    OverheadIcon(int32_t id, int32_t atX, int32_t atY) : x(atX), y(atY), textureId(id) {}

    // The texture, looked up in the renderer's texture manager while the handle is empty, has
    // its page, slot and id.
    bool IsTextureReady(SceneRenderer& renderer);
    bool IsTextureReady(TextureManager& textures);
    // The pointer (the oldest queued press, else the current position) within the icon's
    // 19 x 19 pixels from (x, y).
    bool HitTest(MouseCapture& input) const;
    static bool HitTest(int32_t iconX, int32_t iconY, float pointerX, float pointerY);

    int32_t x = 0;
    int32_t y = 0;
    int32_t textureId = -1;
    TextureHandle texture;
};

}  // namespace mrv
