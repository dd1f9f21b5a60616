// Overhead chat drawing with its effects, and the overhead icons.
#include "client/scene/entities/OverheadChat.h"

#include <algorithm>
#include <cmath>

#include "app/input/MouseCapture.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/SpriteGlyphMap.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

// Used for plain drawing with effects off, and as the fallback for a colour effect out of range.
constexpr uint32_t kYellow = 0xFFFF00FFu;
constexpr uint32_t kChatShadow = 0x000000FFu;  // opaque black

// A cycle of 20 counted ticks: 0 to 9 show the first colour, 10 to 19 the second, and 20 starts
// over.
uint32_t Flash(int32_t tickCounter, uint32_t first, uint32_t second)
{
    return tickCounter % 20 < 10 ? first : second;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

// Leaves startTime and tickCounter as they are; Clear is what puts them back to 0.
void OverheadChatMessage::Set(const std::string& newText, int32_t colour, int32_t movement, uint64_t end)
{
    colourEffect = colour;
    movementEffect = movement;
    endTime = end;
    text = newText;
}

// With startTime at 0 the next draw stamps a new start. The two effects and lastTick keep their
// values.
void OverheadChatMessage::Clear()
{
    endTime = 0;
    text.clear();
    tickCounter = 0;
    startTime = 0;
}

// A negative clock value is raised to 0 first, as the unsigned conversion would turn it into a
// huge time.
uint64_t OverheadChatNowMs() { return uint64_t(std::max<int64_t>(FrameClock::NowMs(), 0)); }

// From 1000 to 4000, a now of 2500 gives 0.5. The result is not capped: 5500 gives 1.5. The first
// test also keeps the division away from zero.
float OverheadChatProgress(const OverheadChatMessage& message, uint64_t now)
{
    // At or after the end from the first draw there is no life to share out.
    if (message.endTime <= message.startTime) return 1.0f;
    return float(now - message.startTime) / float(message.endTime - message.startTime);
}

// Effects 9 to 11 split the message's life into 150 steps, c gone and v left, and change colour in
// three bands of v. Their sums rely on 32-bit wraparound: in effect 9, v = 75 makes 5 * v = 375,
// the shift keeps only its low byte 0x77, and 0xF9 - 0x77 leaves red at 0x82.
uint32_t OverheadChatColour(int32_t colourEffect, int32_t tickCounter, float f)
{
    const int32_t c = int32_t(f * 150.0f);
    const int32_t v = 150 - c;
    const uint32_t v5 = uint32_t(5 * v);
    switch (colourEffect) {
    case 0: return 0xFFFF00FFu;
    case 1: return 0xFF0000FFu;
    case 2: return 0x00FF00FFu;
    case 3: return 0x00FFFFFFu;
    case 4: return 0xFF00FFFFu;
    case 5: return 0xFFFFFFFFu;
    case 6: return Flash(tickCounter, 0xFF0000FFu, 0xFFFF00FFu);
    case 7: return Flash(tickCounter, 0x0000FFFFu, 0x00FFFFFFu);
    case 8: return Flash(tickCounter, 0x00B000FFu, 0x80FF80FFu);
    default: break;
    }
    if (colourEffect < 9 || colourEffect > 11) return kYellow;
    // The first step of the three gradual effects, where c is still 0, is plain yellow.
    if (v >= 100 && c <= 0) return kYellow;
    // Over its life the text goes from cyan to green, then yellow, then red.
    if (colourEffect == 9) {
        if (v <= 49) return 0xFF0000FFu + (v5 << 16);
        if (v <= 99) return 0xF9FF00FFu - (v5 << 24);
        return 0x00FFFAFFu - 1280u * uint32_t(c);
    }
    // From red to blue, then magenta, then back to red. At v = 149, w5 is 245, which gives
    // 0xF5000AFF.
    if (colourEffect == 10) {
        if (v <= 49) return 0xFF0000FFu + (v5 << 8);
        if (v <= 99) return 0xF900FFFFu - (v5 << 24);
        const uint32_t w5 = uint32_t(5 * (v - 100));
        return ((w5 << 24) | 0x0000FFFFu) - (w5 << 8);
    }
    // Effect 11 goes from cyan to white, then green, then white again: v = 100 gives white, v = 50
    // gives 0x00FF00FF and v = 0 white.
    if (v <= 49) return ~(uint32_t(v) * 0x05000500u);
    if (v <= 99) return uint32_t(v) * 0x05000500u + 0x06FE06FFu;
    return 0xF3FFFFFFu - (v5 << 24);
}

GlyphOffsetList OverheadChatOffsets(int32_t movementEffect, size_t characters, int32_t tickCounter, float f)
{
    GlyphOffsetList offsets;
    if (movementEffect < 1 || movementEffect > 3) return offsets;
    offsets.reserve(std::max<size_t>(characters, 256));
    const float t = float(tickCounter);
    // The shake dies down as the message ages: 7 at the start, 4 at f = 0.2, and 0 from about f =
    // 0.47 on, where the clamp keeps it from growing again with the sign turned.
    const float amplitude = std::max(0.0f, 7.0f - 15.0f * f);
    for (size_t n = 0; n < characters; ++n) {
        const float i = float(n);
        GlyphOffset o;
        if (movementEffect == 1) {
            // Each character lags half a radian behind its neighbour, which makes the wave. The
            // cast cuts towards zero, so offsets stay within -5 to 5.
            o.dy = int32_t(std::sin(t * 0.2f + i * 0.5f) * 5.0f);
        } else if (movementEffect == 2) {
            o.dx = int32_t(std::sin((t + i) * 0.2f) * 5.0f);
            o.dy = int32_t(std::sin(t * 0.2f + i * 0.33333334f) * 5.0f);
        } else {
            o.dy = int32_t(std::sin(t + i * 0.6666667f) * amplitude);
        }
        offsets.push_back(o);
    }
    return offsets;
}

// With x = 200 and width = 100 the centre moves from 350 through 200 at half time to 50 at the
// end. At both ends the text lies just outside the 100 wide clip that the drawing sets around x.
int32_t OverheadScrollX(int32_t x, int32_t width, float f)
{
    return x + width + 50 - int32_t(2.0f * f * float(width + 50));
}

// The life is cut into 150 steps: the text comes up from one line height below in the first 25,
// rests through step 125 and leaves upwards in the last 25. With h = 25, step 15 gives 25 * 0.04 *
// 10 = 10.
int32_t OverheadSlideOffset(int32_t h, float f)
{
    const int32_t s = int32_t(f * 150.0f);
    // In double: the ends land on one whole line height (in float 15 * 0.04 * 25 is 14.99...).
    if (s <= 24) return int32_t(double(h) * 0.04 * double(25 - s));
    if (s <= 125) return 0;
    return int32_t(double(h) * -0.04 * double(s - 125));
}

int32_t DrawOverheadChatText(OverheadChatMessage& message, SceneRenderer* renderer, TextRenderer& textRenderer,
                             const SpriteGlyphMap* glyphMap, int32_t x, int32_t y, int32_t width, Font& font,
                             bool effectsEnabled, int32_t tick)
{
    const uint64_t now = OverheadChatNowMs();
    // The message's life starts when it is first drawn, not when it is set.
    if (message.startTime == 0) message.startTime = now;
    std::string converted;
    const bool convert = glyphMap != nullptr && glyphMap->Enabled();
    if (convert) glyphMap->ApplyToText(message.text, converted);
    // A reference into one of two strings, so converted has to live as long as the draws below.
    // The glyph offsets are counted on this text too, since conversion can change its length.
    const std::string& text = convert ? converted : message.text;
    // Plain drawing leaves before the tick count at the end, so the animation does not advance
    // while effects are off.
    if (!effectsEnabled) {
        return textRenderer.DrawAlignedText(Bytes(text), text.size(), x, y, font, width, 1, kYellow, kChatShadow,
                                            false);
    }
    const std::shared_ptr<FontFace>& face = font.Face();
    const float f = OverheadChatProgress(message, now);
    const uint32_t colour = OverheadChatColour(message.colourEffect, message.tickCounter, f);
    const int32_t ascent = face ? int32_t(face->Ascent()) : 0, descent = face ? int32_t(face->Descent()) : 0;
    int32_t result = 0;
    switch (message.movementEffect) {
    case 1:
    case 2:
    // The offsets are made per byte of the text. Without a font face nothing is drawn and the
    // result stays 0.
    case 3: {
        const GlyphOffsetList offsets = OverheadChatOffsets(message.movementEffect, text.size(), message.tickCounter, f);
        if (face) {
            // One run placed here: its baseline at y, from x less half its width.
            textRenderer.ResetStyle(colour, kChatShadow);
            result = Font::MeasureText(Bytes(text), text.size(), *face, -1, false);
            textRenderer.DrawMarkupText(Bytes(text), text.size(), x - result / 2, y, font, &offsets, false);
        }
        break;
    }
    case 4: {
        // The descent above the top and the ascent below it.
        const ClipRectScope clip(renderer, x - 50, y - descent, 100, ascent + descent, false);
        result = textRenderer.DrawAlignedText(Bytes(text), text.size(), OverheadScrollX(x, width, f), y, font, width,
                                              1, colour, kChatShadow, false);
        break;
    }
    case 5: {
        const int32_t h = ascent + descent;
        // The clip is held to the end of this case and covers the draw, so only the part of the
        // sliding line inside its resting box shows.
        const ClipRectScope clip(renderer, x - width / 2, y, width, h, false);
        result = textRenderer.DrawAlignedText(Bytes(text), text.size(), x, y + OverheadSlideOffset(h, f), font, width,
                                              1, colour, kChatShadow, false);
        break;
    }
    default:
        result = textRenderer.DrawAlignedText(Bytes(text), text.size(), x, y, font, width, 1, colour, kChatShadow,
                                              false);
        break;
    }
    // Counted after drawing and once per tick, so several frames within one tick do not speed the
    // effects up.
    if (tick != message.lastTick) {
        message.lastTick = tick;
        ++message.tickCounter;
    }
    return result;
}

bool OverheadIcon::IsTextureReady(SceneRenderer& renderer) { return IsTextureReady(renderer.Textures()); }

bool OverheadIcon::IsTextureReady(TextureManager& textures)
{
    // An empty handle is looked up again on each call, so a texture that was missing earlier can
    // still turn up.
    if (!texture) texture = textures.GetTexture(textureId);
    return texture && texture->IsReady();
}

bool OverheadIcon::HitTest(int32_t iconX, int32_t iconY, float pointerX, float pointerY)
{
    // The pointer is cut to whole pixels and both edges count: an icon at 100 is hit from 100 to
    // 118.
    const int32_t px = int32_t(pointerX), py = int32_t(pointerY);
    return iconX <= px && px <= iconX + kSize && iconY <= py && py <= iconY + kSize;
}

bool OverheadIcon::HitTest(MouseCapture& input) const
{
    float px = 0.0f, py = 0.0f;
    MouseEvent press;
    // A press is tested where it happened, so it still counts for this icon when the pointer has
    // moved on since.
    if (input.PeekPress(press)) {
        px = press.x;
        py = press.y;
    } else {
        input.GetUiPosition(px, py);
    }
    return HitTest(x, y, px, py);
}

}  // namespace mrv
