// The text style and its tags, and text drawn as quads of the 2-D batch.
#include "client/text/TextRenderer.h"

#include <algorithm>
#include <cstring>

#include "client/renderer/materials/TexturePage.h"
#include "client/text/Batch2D.h"
#include "client/text/EditableText.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/MarkupSprite.h"
#include "client/text/TextMarkup.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

// Matches the whole content, where StartsWith takes a prefix. This keeps "u" apart from "u=" and
// from longer names.
bool Is(const uint8_t* content, size_t length, const char* name)
{
    return std::strlen(name) == length && std::memcmp(content, name, length) == 0;
}

uint32_t Hex(const uint8_t* content, size_t length, size_t skip)
{
    // Reading in 64 bits leaves an eight-digit value such as ffffffff whole; the cast then keeps
    // its low 32 bits.
    return uint32_t(ReadSignedNumber(content + skip, length - skip, 16));
}

// A text whose first byte is 0 counts as absent, whatever its length.
bool Absent(const uint8_t* text, size_t length) { return text == nullptr || length == 0 || text[0] == 0; }

bool IsFreeType(const FontFace& face) { return face.Type() == FontFace::kFreeTypeFont; }

// The first baseline of a line whose top is y.
int32_t BaselineBelow(const FontFace& face, int32_t y)
{
    return y + face.BaselineOffset();
}

// An untextured 1-pixel line under the opaque rule of FillRect (a translucent colour asks for
// the opaque flag, an opaque one keeps the batch's).
void DrawLineQuad(Batch2D& batch, int32_t x, int32_t y, int32_t w, uint32_t colour)
{
    batch.FillRect(x, y, w, 1, colour, (colour & 0xFF) != 0xFF);
}

// The page rectangle and page texture of a placed texture.
const Texture_OGL* PlacedRect(const TextureHandle& texture, float uv[4])
{
    // Both pointers are followed unchecked, so callers must have passed the texture through
    // HasPlacedTexture. uv is filled as left, top, right, bottom.
    const TexturePage& page = *texture->page;
    const TextureSlotRecord& slot = page.GetSlot(texture->slot);
    uv[0] = slot.u;
    uv[1] = slot.v;
    uv[2] = slot.u + slot.du;
    uv[3] = slot.v + slot.dv;
    return page.PageTexture().get();
}

// There is no terminating 0, so sizeof gives the three characters to measure.
constexpr uint8_t kEllipsis[] = {'.', '.', '.'};

}  // namespace

void TextRenderer::ResetStyle(uint32_t colour, std::optional<uint32_t> shadow)
{
    m_strikeColour = m_underlineColour = kNoLine;
    m_colour = m_defaultColour = colour;
    m_spaceExtra = 0;
    // Whether a shadow is drawn and its colour are kept apart. With no value the shadow is off,
    // and a "shad" tag then changes only the colour. With kNoLine it is on but starts from colour
    // 0.
    m_shadowOn = shadow.has_value();
    m_shadowColour = m_defaultShadowColour = shadow.has_value() && *shadow != kNoLine ? *shadow : 0;
}

void TextRenderer::ApplyStyleTag(const uint8_t* content, size_t length, std::vector<uint32_t>& colourStack)
{
    // Colours hold red, green and blue above an alpha in the lowest byte. Tags that name only a
    // colour take over the current alpha, so a half-transparent text stays so: "col=ff0000" at
    // alpha 0x80 gives 0xFF000080.
    const uint32_t alpha = m_colour & 0xFF;
    if (StartsWith(content, length, "/colour")) {
        // A closing tag with nothing open leaves the colour as it is.
        if (!colourStack.empty()) {
            m_colour = colourStack.back();
            colourStack.pop_back();
        }
    } else if (StartsWith(content, length, "colour=")) {
        const uint32_t v = uint32_t(ReadUnsignedNumber(content + 7, length - 7, 16));
        colourStack.push_back(m_colour);
        // The value decides, not the number of digits: ff0000 becomes 0xFF0000FF, opaque, while
        // ff000080 already carries its alpha and is taken unchanged.
        m_colour = v >= 0x1000000u ? v : (v << 8) | 0xFF;
    } else if (StartsWith(content, length, "img=") || StartsWith(content, length, "sprite=")) {
        // Inline images and sprites are drawn, not styled.
    } else if (StartsWith(content, length, "col=")) {
        m_colour = (Hex(content, length, 4) << 8) | alpha;
    } else if (Is(content, length, "/col")) {
        // Only the colour part returns to the default and the current alpha stays, whereas "/argb"
        // below restores both.
        m_colour = (m_defaultColour & 0xFFFFFF00u) | alpha;
    } else if (StartsWith(content, length, "argb=")) {
        const uint32_t v = Hex(content, length, 5);
        // Moves the alpha from the top byte to the lowest: 80ff0000 becomes 0xFF000080.
        m_colour = (v << 8) | (v >> 24);
    } else if (Is(content, length, "/argb")) {
        m_colour = m_defaultColour;
    } else if (StartsWith(content, length, "str=")) {
        m_strikeColour = (Hex(content, length, 4) << 8) | alpha;
    } else if (Is(content, length, "str")) {
        // Without an argument the strike line is a dark red (0x80, 0, 0), and the underline below
        // is black.
        m_strikeColour = 0x80000000u | alpha;
    } else if (Is(content, length, "/str")) {
        m_strikeColour = kNoLine;
    } else if (StartsWith(content, length, "u=")) {
        m_underlineColour = (Hex(content, length, 2) << 8) | alpha;
    } else if (Is(content, length, "u")) {
        m_underlineColour = alpha;
    } else if (Is(content, length, "/u")) {
        m_underlineColour = kNoLine;
    } else if (StartsWith(content, length, "shad=")) {
        // Tested in decimal first, because the hex reading of "-1" would give a white shadow.
        // Colour 0 has alpha 0.
        if (ReadSignedNumber(content + 5, length - 5, 10) == -1) {
            m_shadowColour = 0;
        } else {
            m_shadowColour = (Hex(content, length, 5) << 8) | alpha;
        }
    } else if (Is(content, length, "shad")) {
        m_shadowColour = alpha;
    } else if (Is(content, length, "/shad")) {
        m_shadowColour = m_defaultShadowColour;
    } else if (Is(content, length, "br")) {
        // The colour stack is not touched, so a "/colour" after the break can still bring back a
        // colour pushed before it.
        m_strikeColour = m_underlineColour = kNoLine;
        m_colour = m_defaultColour;
        m_spaceExtra = 0;
        m_shadowColour = m_defaultShadowColour;
        // Switches the shadow on even for a style that began without one. Its colour is then the
        // default 0 until a "shad" tag sets another.
        m_shadowOn = true;
    }
}

int32_t TextRenderer::CountSpaces(const uint8_t* text, size_t length, bool raw)
{
    int32_t spaces = 0;
    bool inTag = false;
    // Works on bytes without decoding, as a space and the angle brackets never occur inside a
    // valid multi-byte UTF-8 sequence. Non-breaking spaces are not counted, which agrees with
    // DrawMarkupText: it widens glyph 32 alone.
    for (size_t i = 0; i < length; ++i) {
        if (!raw && text[i] == '<') {
            inTag = true;
        } else if (!raw && text[i] == '>') {
            inTag = false;
        } else if (text[i] == 32 && !inTag) {
            ++spaces;
        }
    }
    return spaces;
}

void TextRenderer::DrawGlyph(const Font& font, int32_t glyph, int32_t gx, int32_t gy, uint32_t colour)
{
    const FontFace& face = *font.Face();
    const GlyphMetrics& m = face.Metrics(uint8_t(glyph));
    const GlyphRect& r = font.Rect(uint8_t(glyph));
    const Texture_OGL* texture = font.HalTexture();
    const int32_t x0 = gx + m.bearingX, y0 = gy + m.top;
    // The shadow is the same glyph one pixel right and down, drawn first so that the glyph covers
    // it.
    if (m_shadowOn) {
        m_batch->DrawQuad(x0 + 1, y0 + 1, x0 + 1 + m.width, y0 + 1 + m.height, m_shadowColour, r.u, r.v, r.u + r.width,
                          r.v + r.height, texture, false, 1, 1);
    }
    m_batch->DrawQuad(x0, y0, x0 + m.width, y0 + m.height, colour, r.u, r.v, r.u + r.width, r.v + r.height, texture,
                      false, 1, 1);
}

// Draws an "img=" or "sprite=" tag and moves penX past it. A picture that can't be resolved draws
// nothing and leaves penX alone. The offset shifts the picture but not the pen.
void TextRenderer::DrawInline(const uint8_t* content, size_t length, const Font& font, int32_t& penX,
                              int32_t penLine, const GlyphOffset* offset)
{
    const FontFace& face = *font.Face();
    const int32_t L = face.LineHeight(), A = face.Ascent(), D = face.Descent();
    const int32_t dx = offset != nullptr ? offset->dx : 0, dy = offset != nullptr ? offset->dy : 0;
    float uv[4];
    if (StartsWith(content, length, "img=")) {
        const InlineImage* image = InlineImageTable::Instance().Get(ReadSignedNumber(content + 4, length - 4, 10));
        if (image == nullptr || !HasPlacedTexture(image->texture)) return;
        const int32_t w = image->width, h = image->height;
        // In a FreeType face penLine is the baseline, so penLine - A is the top of the line and
        // half of L - h is added to it. In the others the baseline is penLine + L, and the image
        // is centred between A above and D below it. With L 20, A 15 and h 10, the first form
        // starts 10 pixels above the baseline.
        const int32_t top =
            (IsFreeType(face) ? penLine + (L - h) / 2 - A : penLine + (D + 2 * L - A - h) / 2) + dy;
        const Texture_OGL* texture = PlacedRect(image->texture, uv);
        // Drawn in white at its own pixel size, whatever colour the style has.
        m_batch->FillRectTextured(penX + dx, top, w, h, 0xFFFFFFFFu, uv, texture, m_batch->Opaque());
        penX += w;
        return;
    }
    int32_t W = 0, H = 0, set = 0, frameIndex = 0;
    MarkupSpriteFrame frame;
    // "sprite=" alone is 7 bytes, so anything under 8 has no argument to read.
    if (length < 8 || !InlineSpriteSize(content, length, face, W, H) ||
        !ReadSpriteArguments(content, length, set, frameIndex) || !ResolveMarkupSpriteFrame(set, frameIndex, frame) ||
        !HasPlacedTexture(frame.texture)) {
        return;
    }
    // The margin moves the picture only; the pen advances by W alone.
    const int32_t shift = frame.texture->page->GetSlot(frame.texture->slot).margins[0];
    const int32_t top = (IsFreeType(face) ? penLine + (L - frame.height) / 2 - A : penLine + L + D - H) + dy;
    const int32_t left = penX + dx + shift;
    const Texture_OGL* texture = PlacedRect(frame.texture, uv);
    m_batch->FillRectTextured(left, top, W, H, 0xFFFFFFFFu, uv, texture, m_batch->Opaque());
    penX += W;
}

int32_t TextRenderer::DrawMarkupText(const uint8_t* text, size_t length, int32_t x, int32_t baseline, Font& font,
                                     const GlyphOffsetList* offsets, bool raw)
{
    if (m_batch == nullptr || font.Face() == nullptr || font.GetTexture() == nullptr || Absent(text, length)) {
        return 0;
    }
    const FontFace& face = *font.Face();
    const int32_t L = face.LineHeight(), A = face.Ascent(), D = face.Descent();
    const bool freeType = IsFreeType(face);
    // Glyph positions are measured from penLine: the baseline itself for FreeType, a line height
    // above it for the other faces. lineShift leads back from there to the baseline for the strike
    // and underline.
    const int32_t penLine = freeType ? baseline : baseline - L;
    const int32_t lineShift = freeType ? 0 : L;
    const int32_t tab = Font::TabWidth(face);
    // Each call starts with no open colours, so a "/colour" can't pop one left by an earlier call.
    // The current colour and lines do carry over, as nothing here resets them.
    m_colourStack.clear();
    int32_t penX = x;
    int32_t previous = -1;
    TagReader tags;
    size_t pos = 0;
    // i counts decoded characters, including those inside tags and the tabs, and is the index into
    // offsets. An entity or inline picture therefore takes the offset of its closing ">".
    for (size_t i = 0; pos < length; ++i) {
        const size_t start = pos;
        uint32_t code = 0;
        pos = DecodeDisplayChar(text, length, pos, code);
        int32_t glyph = CodePointToCp1252(code);
        const GlyphOffset* offset = offsets != nullptr && i < offsets->size() ? &(*offsets)[i] : nullptr;
        // Tab stops are counted from x, not from the screen edge. With x 10, a tab of 40 and penX
        // 55, the pen goes to 10 + 40 * (45 / 40 + 1) = 90.
        if (glyph == 9) {
            // A tab width of 0 advances nothing.
            if (tab > 0) penX = x + tab * ((penX - x) / tab + 1);
            continue;
        }
        if (!raw) {
            const TagReader::Step step = tags.Read(code, start, pos);
            if (step == TagReader::kInside) continue;
            if (step == TagReader::kClosed) {
                const uint8_t* content = text + tags.ContentStart();
                const size_t contentLength = tags.ContentLength();
                int32_t entity = -1;
                const TagKind kind = ClassifyTag(content, contentLength, entity);
                if (kind == TagKind::Image || kind == TagKind::Sprite) {
                    if (font.GetTexture() != nullptr) DrawInline(content, contentLength, font, penX, penLine, offset);
                    continue;
                }
                if (kind == TagKind::Style) {
                    ApplyStyleTag(content, contentLength, m_colourStack);
                    continue;
                }
                // An entity goes on as an ordinary character, with kerning, shadow and lines.
                glyph = entity;
            }
        }
        const int32_t kern = previous != -1 && face.HasKerning() ? face.Kerning(uint8_t(previous), uint8_t(glyph)) : 0;
        const int32_t gx = penX + kern + (offset != nullptr ? offset->dx : 0);
        const int32_t gy = penLine + (offset != nullptr ? offset->dy : 0);
        const int32_t advance = face.Metrics(uint8_t(glyph)).advance;
        // The offset is left out of the pen position, so a displaced glyph doesn't move those
        // after it.
        int32_t base = penX + kern;
        if (glyph == 32) {
            // A negative extra, from a line wider than its box, is ignored rather than pulling
            // words together.
            base += std::max(0, m_spaceExtra);
        } else if (font.GetTexture() != nullptr) {
            DrawGlyph(font, glyph, gx, gy, m_colour);
        }
        if (m_strikeColour != kNoLine) {
            // Halfway between ascent and descent: with A 12 and D 4 the line lies 4 pixels above
            // the baseline.
            DrawLineQuad(*m_batch, gx, gy + D - (A + D) / 2 + lineShift, advance, m_strikeColour);
        }
        if (m_underlineColour != kNoLine) {
            DrawLineQuad(*m_batch, gx, gy + 1 + lineShift, advance, m_underlineColour);
        }
        penX = base + advance;
        // Tabs, style tags and inline pictures leave previous alone, so the next character is
        // kerned against the last one before them.
        previous = glyph;
    }
    return penX - x;
}

// Leaves the style as it finds it, so the caller must have called ResetStyle, and the font must
// have a face for any mode but 0. In modes 1 and 2, x is the centre or the right edge of the text,
// and boxWidth counts only in mode 3.
int32_t TextRenderer::DrawAligned(const uint8_t* text, size_t length, int32_t x, int32_t baseline, Font& font,
                                  int32_t boxWidth, uint8_t mode, const GlyphOffsetList* offsets, bool raw)
{
    if (mode == 0) return DrawMarkupText(text, length, x, baseline, font, offsets, raw);
    if (mode > 3) return 0;
    const int32_t w = Font::MeasureText(text, length, *font.Face(), -1, raw);
    int32_t at = x;
    if (mode == 1) {
        at = x - w / 2;
    } else if (mode == 2) {
        at = x - w;
    } else {
        const int32_t spaces = CountSpaces(text, length, raw);
        // Whole pixels only: 30 spare pixels over 4 spaces give 7 each, and 2 stay free at the
        // right. With no spaces the text keeps its width.
        m_spaceExtra = spaces > 0 ? (boxWidth - w) / spaces : 0;
    }
    DrawMarkupText(text, length, at, baseline, font, offsets, raw);
    // The measured width, without the extra that mode 3 adds to the spaces.
    return w;
}

int32_t TextRenderer::DrawAlignedText(const uint8_t* text, size_t length, int32_t x, int32_t y, Font& font,
                                      int32_t boxWidth, uint8_t mode, uint32_t colour, ShadowColour shadow, bool raw)
{
    if (Absent(text, length) || font.Face() == nullptr) return 0;
    // Must come before drawing, or the tags of the last text would still colour this one.
    ResetStyle(colour, shadow);
    return DrawAligned(text, length, x, BaselineBelow(*font.Face(), y), font, boxWidth, mode, nullptr, raw);
}

void TextRenderer::DrawTextAtWorldPoint(const Vector3& point, const Matrix4x4& first, const Matrix4x4& second,
                                        const uint8_t* text, size_t length, Font& font, uint32_t colour,
                                        ShadowColour shadow)
{
    if (m_batch == nullptr) return;
    // The point goes through second and then through first.
    const Vector4 clip = Transform(TransformPoint(point, second), first);
    // Written as a negation so that a NaN is refused along with points at or behind the viewer;
    // the division below needs w above 0.
    if (!(clip.w > 0.0f) || Absent(text, length)) return;
    const float inverse = 1.0f / clip.w;
    // Maps -1..1 to 0..width: at a width of 800, x / w = 0.5 gives 800 * 0.75 = 600. The y axis is
    // not flipped.
    const int32_t sx = int32_t(float(m_batch->TargetWidth()) * (clip.x * 0.5f * inverse + 0.5f));
    const int32_t sy = int32_t(float(m_batch->TargetHeight()) * (clip.y * 0.5f * inverse + 0.5f));
    // Raw, so angle brackets show as characters. In mode 0 the text starts at the point, and the
    // box width of 0 is not used.
    DrawAlignedText(text, length, sx, sy, font, 0, 0, colour, shadow, true);
}

void TextRenderer::DrawWrappedText(const uint8_t* text, size_t length, int32_t x, int32_t y, Font& font,
                                   int32_t boxWidth, int32_t boxHeight, uint8_t horizontal, uint8_t vertical,
                                   int32_t lineHeight, std::optional<int32_t> maxLines, uint32_t colour,
                                   ShadowColour shadow, bool raw)
{
    if (Absent(text, length) || font.Face() == nullptr) return;
    ResetStyle(colour, shadow);
    const FontFace& face = *font.Face();
    const int32_t L = face.LineHeight(), A = face.Ascent(), D = face.Descent();
    int32_t H = lineHeight != 0 ? lineHeight : L;
    if (H == 0) H = 1;  // a line step of 0 counts as 1
    // The box width is passed on only when the box has room for two lines, either with ascent and
    // descent around two baselines or as two line steps. With A 15, H 20 and D 5, a box height of
    // 40 is enough and 39 passes 0.
    const int32_t wrapWidth = (A + H + D <= boxHeight || 2 * H <= boxHeight) ? boxWidth : 0;
    TextLines lines;
    Font::WrapLines(lines, text, length, face, wrapWidth, true, raw);
    // A positive maxLines wins over the box height. The limit is at least 1, so even a box lower
    // than one line shows a line.
    const size_t limit =
        size_t(maxLines.has_value() && *maxLines > 0 ? *maxLines : std::max(1, boxHeight / H));
    // Equality counts too, as the last permitted line may be too wide on its own without any line
    // being dropped.
    if (lines.size() >= limit) {
        lines.Truncate(limit);
        const std::string_view last = lines.back();
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(last.data());
        const int32_t w = Font::MeasureText(bytes, last.size(), face, -1, false);
        // Compared as unsigned, so a negative boxWidth counts as huge and cuts nothing.
        if (!last.empty() && uint32_t(w) > uint32_t(boxWidth)) {
            const int32_t avail = boxWidth - Font::MeasureText(kEllipsis, sizeof kEllipsis, face, -1, false);
            int32_t sum = 0, previous = -1;
            // Adds up token widths until the sum passes avail; t is then the start of the token
            // that no longer fits, and all before it is kept. With avail 50 and tokens of 20, the
            // third one makes 60, so two stay in front of the dots.
            for (size_t t = 0; t < last.size();) {
                const size_t e = Font::TokenEnd(bytes, last.size(), t, false);
                const int32_t tw = Font::MeasureToken(bytes + t, e - t, previous, face);
                if (tw != 0) {
                    sum += tw;
                    if (uint32_t(sum) > uint32_t(avail)) {
                        // This may overwrite or move the bytes that last and bytes point to, so
                        // the loop has to end here without reading them again.
                        lines.ReplaceBackTail(t, "...");
                        break;
                    }
                }
                t = e;
            }
        }
    }
    const int32_t n = int32_t(lines.size());
    if (n == 0) return;
    const bool freeType = IsFreeType(face);
    // A single line has nothing to be spread against, so it is centred.
    const int32_t v = vertical == 3 && n == 1 ? 1 : vertical;
    // The height left for one line after the n - 1 steps between baselines. In a box of 100 with 3
    // lines of step 20 it is 60.
    const int32_t rest = boxHeight - (n - 1) * H;
    int32_t b = 0, step = H;
    switch (v) {
    case 0:
        b = freeType ? y + A - D : y + A;
        break;
    case 1:
        b = freeType ? y + (rest - L) / 2 + A : y + A + (rest - A - D) / 2;
        break;
    case 2:
        // In faces other than FreeType this puts the last baseline D above the bottom of the box,
        // since the n - 1 steps cancel out against rest.
        b = freeType ? y + boxHeight - n * H + A : y + rest - D;
        break;
    case 3: {
        // The spare height is split into n + 1 equal gaps: above, between and below the lines.
        // With rest 60, L 20 and 3 lines in a FreeType face, each gap is 40 / 4 = 10 and the step
        // grows from 20 to 30. Lines too tall for the box get no gap.
        const int32_t gap = std::max(0, (freeType ? rest - L : rest - A - D) / (n + 1));
        b = y + gap + A;
        step = H + gap;
        break;
    }
    default:
        b = freeType ? A : 0;
        break;
    }
    for (int32_t j = 0; j < n; ++j) {
        const std::string_view line = lines[size_t(j)];
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(line.data());
        const int32_t baseline = b + j * step;
        int32_t at = x;
        if (horizontal == 1 || horizontal == 2) {
            const int32_t w = Font::MeasureText(bytes, line.size(), face, -1, raw);
            // Here x is the left edge of the box, unlike in DrawAligned.
            at = horizontal == 1 ? x + (boxWidth - w) / 2 : x + boxWidth - w;
        } else if (horizontal == 3) {
            // Cleared for each line, or the last one would keep the widening of the line above it.
            m_spaceExtra = 0;
            // The last line of a justified text keeps its natural spacing.
            if (j != n - 1) {
                const int32_t w = Font::MeasureText(bytes, line.size(), face, -1, raw);
                const int32_t spaces = CountSpaces(bytes, line.size(), raw);
                m_spaceExtra = spaces > 0 ? (boxWidth - w) / spaces : 0;
            }
        } else if (horizontal > 3) {
            continue;
        }
        // The style is not reset between lines, so a colour or underline set on one line continues
        // on the next.
        DrawMarkupText(bytes, line.size(), at, baseline, font, nullptr, raw);
    }
}

// Draws the records from run.begin up to run.end at their stored positions, without tags or
// kerning. The returned caret is in the records' own coordinates, without x and y, and is the
// default one when nothing can be drawn.
TextCaret TextRenderer::DrawGlyphRun(const EditableTextRun& run, int32_t x, int32_t y, Font& font, uint32_t colour,
                                     ShadowColour shadow, int32_t stopY)
{
    if (run.Empty() || run.owner == nullptr || font.Face() == nullptr) return {};
    ResetStyle(colour, shadow);
    if (m_batch == nullptr || font.GetTexture() == nullptr) return {};
    const FontFace& face = *font.Face();
    const FontFace& owner = run.owner->Face() != nullptr ? *run.owner->Face() : face;
    const int32_t baseY = IsFreeType(face) ? y + owner.LineHeight() - owner.Descent() : y + face.Descent() - face.Ascent();
    const std::vector<TextLayoutRecord>& records = run.owner->Records();
    // The run may reach past the records, so its end is cut to their number.
    const size_t end = std::min(run.end, records.size());
    for (size_t k = run.begin; k < end; ++k) {
        const TextLayoutRecord& r = records[k];
        // A stopY of -1 means no limit. Otherwise drawing ends at the first record below it, whose
        // position becomes the caret.
        if (stopY != -1 && r.y > stopY) return {r.x, r.y};
        if (r.code == 10) continue;
        // Mode 2 masks every character. Mode 1 leaves the last one readable if showLast is set.
        const bool masked = run.maskMode == 2 || (run.maskMode == 1 && (k != end - 1 || !run.showLast));
        const int32_t glyph = masked ? EditableText::kMaskByte : r.code;
        // Tested after masking, so a masked tab is drawn as the mask character, while line feeds
        // were skipped before it.
        if (glyph == 9) continue;
        DrawGlyph(font, glyph, x + r.x, baseY + r.y, m_colour);
    }
    // Without this check records[end - 1] could lie before the run or before the first record.
    if (end == 0 || end <= run.begin) return {};
    const TextLayoutRecord& last = records[end - 1];
    return {last.x + run.GetLastAdvance(), last.y};
}

}  // namespace mrv
