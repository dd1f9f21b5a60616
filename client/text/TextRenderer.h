// The text renderer: displayed text as quads of the 2-D batch (glyphs, shadows, underline and
// strike lines, inline images and sprites), one line at a point, a wrapped block in a box, a
// text at a 3-D point and the records of an editable text. Holds the style that markup tags
// change, reset at the start of every top-level draw. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/math/Matrix.h"

namespace mrv {

class Batch2D;
class Font;
struct EditableTextRun;

// A per-character displacement (the overhead chat's wave and shake).
struct GlyphOffset {
    int32_t dx = 0;
    int32_t dy = 0;
};
using GlyphOffsetList = std::vector<GlyphOffset>;
using ShadowColour = std::optional<uint32_t>;

struct TextCaret {
    int32_t x = 0;
    int32_t y = 0;
};

class TextRenderer {
public:
    static constexpr uint32_t kNoLine = 0xFFFFFFFFu;

    // colour and shadow as 0xRRGGBBAA; a shadow of 0xFFFFFFFF counts as none given.
    void ResetStyle(uint32_t colour, std::optional<uint32_t> shadow = std::nullopt);
    // A style tag's content (the bytes between "<" and ">"): colours, lines, shadow and "br".
    void ApplyStyleTag(const uint8_t* content, size_t length, std::vector<uint32_t>& colourStack);

    // One line at a baseline with the current style (not reset); the width drawn.
    int32_t DrawMarkupText(const uint8_t* text, size_t length, int32_t x, int32_t baseline, Font& font,
                           const GlyphOffsetList* offsets, bool raw);
    // y is the line's top. Mode 0 left at x, 1 centred on x, 2 right-aligned to x, 3 justified to
    // the box width; another mode draws nothing and gives 0.
    int32_t DrawAlignedText(const uint8_t* text, size_t length, int32_t x, int32_t y, Font& font, int32_t boxWidth,
                            uint8_t mode, uint32_t colour, ShadowColour shadow, bool raw);
    // Wrapped and aligned in a box, the last kept line cut with "..." when it does not fit.
    // Horizontal 0 left, 1 centre, 2 right, 3 justify; vertical 0 top, 1 centre, 2 bottom,
    // 3 spread. lineHeight 0 takes the face's; maxLines of 0 or less (or none) has no limit.
    void DrawWrappedText(const uint8_t* text, size_t length, int32_t x, int32_t y, Font& font, int32_t boxWidth,
                         int32_t boxHeight, uint8_t horizontal, uint8_t vertical, int32_t lineHeight,
                         std::optional<int32_t> maxLines, uint32_t colour, ShadowColour shadow, bool raw);
    // Without markup at the target position of clip = first x second x (point, 1); nothing
    // behind the camera.
    void DrawTextAtWorldPoint(const Vector3& point, const Matrix4x4& first, const Matrix4x4& second,
                              const uint8_t* text, size_t length, Font& font, uint32_t colour, ShadowColour shadow);
    // An editable text's records; stops at the first record below stopY (-1: none). The caret
    // after the run (or at the record it stopped at), in the run's coordinates.
    TextCaret DrawGlyphRun(const EditableTextRun& run, int32_t x, int32_t y, Font& font, uint32_t colour,
                           ShadowColour shadow, int32_t stopY);

    uint32_t m_strikeColour = kNoLine;
    uint32_t m_underlineColour = kNoLine;
    uint32_t m_colour = 0xFFFFFFFFu;
    uint32_t m_defaultColour = 0xFFFFFFFFu;
    int32_t m_spaceExtra = 0;
    bool m_shadowOn = false;
    uint32_t m_shadowColour = 0;
    uint32_t m_defaultShadowColour = 0;
    // Pointed at the renderer's batch by game start-up.
    Batch2D* m_batch = nullptr;

private:
    // The glyph and (when the shadow is on) its shadow at a drawing position.
    void DrawGlyph(const Font& font, int32_t glyph, int32_t gx, int32_t gy, uint32_t colour);
    void DrawInline(const uint8_t* content, size_t length, const Font& font, int32_t& penX, int32_t penLine,
                    const GlyphOffset* offset);
    // Modes of DrawAlignedText at a baseline, after the style reset.
    int32_t DrawAligned(const uint8_t* text, size_t length, int32_t x, int32_t baseline, Font& font, int32_t boxWidth,
                        uint8_t mode, const GlyphOffsetList* offsets, bool raw);
    // Spaces that justification stretches (outside tags unless raw).
    static int32_t CountSpaces(const uint8_t* text, size_t length, bool raw);
    std::vector<uint32_t> m_colourStack;
};

}  // namespace mrv
