// The tooltip box: its script settings, the sprites and font it resolves, its size and place,
// and the nine-part frame, background and text it draws.
#include "client/ui/TooltipBox.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/text/Batch2D.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FontRegistry.h"
#include "client/text/TextRenderer.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

// The page is looked at only once the entry reports ready, and a page without its texture still
// counts as not ready.
bool IsReady(const TextureHandle& texture)
{
    return texture != nullptr && texture->IsReady() && texture->page->PageTexture() != nullptr;
}

// One sprite frame as drawn: its page texture, texture rectangle and pixel size.
struct Frame {
    const Texture_OGL* texture = nullptr;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    int32_t width = 0, height = 0;

    // An unready handle leaves the texture null and the sizes 0, so Drawable turns false instead
    // of the caller reading a missing slot.
    explicit Frame(const TextureHandle& handle)
    {
        if (!IsReady(handle)) return;
        const TextureSlotRecord& slot = handle->page->GetSlot(handle->slot);
        // Borrowed from the page, so a frame must not be kept beyond the handle it was made from;
        // Draw builds new ones each time.
        texture = handle->page->PageTexture().get();
        u0 = slot.u;
        v0 = slot.v;
        // The slot stores an origin and an extent, while the quads want the far edge, hence the
        // sums.
        u1 = slot.u + slot.du;
        v1 = slot.v + slot.dv;
        width = slot.width;
        height = slot.height;
    }
    // A frame of no pixels has no tiles to draw.
    bool Drawable() const { return texture != nullptr && width > 0 && height > 0; }
};

// Rounds up so that the tiles cover the whole length: 100 over tiles of 32 is 131 / 32 = 4. A
// length or tile of 0 or less gives 0, which also avoids dividing by zero.
int32_t CeilDiv(int32_t length, int32_t tile) { return length <= 0 || tile <= 0 ? 0 : (length + tile - 1) / tile; }

}  // namespace

TooltipBox::TooltipBox(SceneRenderer* renderer, ArchiveStore* store, Draw2DRecord* draw2D, FontRegistry* fonts)
    : m_renderer(renderer), m_store(store), m_draw2D(draw2D), m_fonts(fonts)
{
    // Done in the body, after the members are initialised, because a device event releases the
    // handles and the font; the destructor ends the registration.
    Register(kDeviceGroupDefault);
}

TooltipBox::~TooltipBox() { Unregister(); }

void TooltipBox::SetText(std::string_view text)
{
    // The byte at length is the first one dropped, so it tells whether the cut falls inside a
    // character. With 126 ASCII bytes and a two-byte character, length starts at 127 on a
    // continuation byte, steps back to 126 on the lead byte and stops there.
    size_t length = std::min(text.size(), kMaxText);
    // Back off continuation bytes so a cut never splits a character.
    if (length < text.size()) {
        while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80) --length;
    }
    m_text.assign(text.substr(0, length));
}

void TooltipBox::Set(int32_t alignX, int32_t alignY, int32_t x, int32_t y, int32_t minWidth, int32_t minHeight,
                     int32_t cornerSprite, int32_t edgeSprite, int32_t backgroundSprite, int32_t textColour,
                     int32_t fontId)
{
    m_alignX = alignX;
    m_alignY = alignY;
    m_x = x;
    m_y = y;
    m_minWidth = minWidth;
    m_minHeight = minHeight;
    m_cornerSprite = cornerSprite;
    m_edgeSprite = edgeSprite;
    m_backgroundSprite = backgroundSprite;
    m_textColour = textColour;
    // Compared before m_fontId is overwritten, so an unchanged id keeps its font.
    if (fontId != m_fontId) m_font.reset();
    m_fontId = fontId;
    // Prepare fills only empty handles, so the old ones must go or the new sprite ids would have
    // no effect.
    m_corner.reset();
    m_edge.reset();
    m_background.reset();
    // Asking the texture manager for the sprites starts their loads.
    Prepare();
    m_enabled = 1;
}

// Runs again from each Draw, so sprites still loading are tested anew until they are ready. What
// is already held is not asked for a second time.
bool TooltipBox::Prepare()
{
    if (m_renderer != nullptr) {
        TextureManager& textures = m_renderer->Textures();
        const auto resolve = [&](TextureHandle& held, int32_t sprite) {
            // An id of -1 leaves the handle empty, and an empty handle makes Prepare return false,
            // so the box needs all three sprites and a font before it shows.
            if (held == nullptr && sprite != -1) held = textures.GetTexture(sprite);
        };
        resolve(m_corner, m_cornerSprite);
        resolve(m_edge, m_edgeSprite);
        resolve(m_background, m_backgroundSprite);
    }
    if (m_font == nullptr && m_fonts != nullptr && m_fontId != -1) m_font = m_fonts->GetFont(m_fontId, nullptr);
    return IsReady(m_corner) && IsReady(m_edge) && IsReady(m_background) && m_font != nullptr;
}

// The sprite and font ids stay, which is what lets Prepare fetch the same resources again.
void TooltipBox::ReleaseResources()
{
    m_corner.reset();
    m_edge.reset();
    m_background.reset();
    m_font.reset();
}

TooltipBox::Box TooltipBox::Measure(int32_t textWidth, int32_t textHeight, int32_t inset) const
{
    // The 4 is two pixels of padding on each side, matching the + 2 in Draw's text position. A
    // text 100 wide with an inset of 8 needs 120; a minimum of 150 would win over it.
    return Box{0, 0, std::max(m_minWidth, textWidth + 2 * inset + 4), std::max(m_minHeight, textHeight + 2 * inset + 4)};
}

TooltipBox::Box TooltipBox::Place(int32_t alignX, int32_t alignY, int32_t x, int32_t y, int32_t width, int32_t height,
                                  int32_t screenWidth, int32_t screenHeight, const Margins& margins)
{
    // 1 centres and 2 goes to the far end, both ignoring the given position; other values use the
    // position as an offset from the near margin.
    const auto offset = [](int32_t align, int32_t at, int32_t free) {
        return align == 1 ? free / 2 : align == 2 ? free : at;
    };
    // On a screen 800 wide with side margins of 10, a box of 200 leaves 580 free: centred it
    // starts at 10 + 290 = 300, at the far end at 590. A box larger than the room makes this
    // negative, and far alignment then overhangs the near margin.
    const int32_t freeX = screenWidth - margins.left - margins.right - width;
    const int32_t freeY = screenHeight - margins.top - margins.bottom - height;
    return Box{margins.left + offset(alignX, x, freeX), margins.top + offset(alignY, y, freeY), width, height};
}

void TooltipBox::Draw(const Margins& margins)
{
    // Prepare comes last so that a disabled or empty box requests no resources.
    if (m_enabled == 0 || m_text.empty() || m_renderer == nullptr || !Prepare()) return;
    Batch2D* batch = m_renderer->GetBatch2D();
    if (batch == nullptr || m_textRenderer == nullptr) return;
    const Frame edge(m_edge), corner(m_corner), background(m_background);
    // The edge is required because its width sets the inset; the corner and background are each
    // skipped on their own when they have no pixels.
    if (!edge.Drawable()) return;

    const auto* text = reinterpret_cast<const uint8_t*>(m_text.data());
    const FontFace& face = *m_font->Face();
    const int32_t inset = edge.width;
    const int32_t e = edge.width;
    // Both measurements use the same wrap width, so the height belongs to the same line breaks as
    // the width.
    const int32_t textWidth = Font::MeasureWrappedWidth(text, m_text.size(), kWrapWidth, face, false);
    const int32_t textHeight = Font::MeasureWrappedHeight(text, m_text.size(), kWrapWidth, 0, face, false);
    const Box size = Measure(textWidth, textHeight, inset);
    int32_t screenWidth = 0, screenHeight = 0;
    batch->ScreenTargetSize(screenWidth, screenHeight);
    const Box box = Place(m_alignX, m_alignY, m_x, m_y, size.width, size.height, screenWidth, screenHeight, margins);
    m_lastBox = box;
    const int32_t right = box.x + box.width, bottom = box.y + box.height;

    // Quads batched earlier go out before the clip changes below.
    batch->Flush();
    constexpr uint32_t kWhite = 0xFFFFFFFFu;
    // The background, tiled inside a clip narrowed to the box's interior.
    if (background.Drawable()) {
        const ClipRect saved = m_renderer->Clip();
        // The clip reaches one pixel under the edges on each side, and the edges drawn later cover
        // that overlap. For a box at 100, 120 wide with edges of 8, it spans 107 to 213 around an
        // interior of 108 to 212.
        m_renderer->SetClipRect(box.x + e - 1, box.y + e - 1, box.width - 2 * e + 2, box.height - 2 * e + 2, false);
        // Whole tiles may overshoot the interior: a span of 106 takes four tiles of 32, and the
        // clip cuts the extra 22 pixels.
        const int32_t nx = CeilDiv(box.width - 2 * e + 2, background.width);
        const int32_t ny = CeilDiv(box.height - 2 * e + 2, background.height);
        if (nx > 0 && ny > 0) {
            const int32_t x0 = box.x + e - 1, y0 = box.y + e - 1;
            batch->DrawQuad(x0, y0, x0 + nx * background.width, y0 + ny * background.height, kWhite, background.u0,
                            background.v0, background.u1, background.v1, background.texture, false, uint32_t(nx),
                            uint32_t(ny));
        }
        // The tiles must leave the batch while the narrowed clip is still set, before the saved
        // one returns.
        batch->Flush();
        m_renderer->Clip() = saved;
    }
    // Corners at their own size, mirrored into the other three.
    const int32_t c = corner.width;
    // The corner's width serves as its height too, so corners are drawn square. Swapping u0 and u1
    // mirrors the right-hand ones, swapping v0 and v1 the bottom ones.
    if (corner.Drawable()) {
        const Frame& f = corner;
        batch->DrawQuad(box.x, box.y, box.x + c, box.y + c, kWhite, f.u0, f.v0, f.u1, f.v1, f.texture, false);
        batch->DrawQuad(right - c, box.y, right, box.y + c, kWhite, f.u1, f.v0, f.u0, f.v1, f.texture, false);
        batch->DrawQuad(box.x, bottom - c, box.x + c, bottom, kWhite, f.u0, f.v1, f.u1, f.v0, f.texture, false);
        batch->DrawQuad(right - c, bottom - c, right, bottom, kWhite, f.u1, f.v1, f.u0, f.v0, f.texture, false);
    }
    // Edges between the corners: the sprite down the left side, turned for the other three.
    const int32_t across = CeilDiv(e, edge.width);
    // The sprite's height runs along the side even where it is turned, so both counts divide by
    // edge.height. A side of 120 with corners of 16 leaves 88, which takes three tiles of 32.
    const int32_t down = CeilDiv(box.height - 2 * c, edge.height);
    const int32_t along = CeilDiv(box.width - 2 * c, edge.height);
    if (across > 0 && down > 0) {
        batch->DrawQuad(box.x, box.y + c, box.x + across * edge.width, box.y + c + down * edge.height, kWhite, edge.u0,
                        edge.v0, edge.u1, edge.v1, edge.texture, false, uint32_t(across), uint32_t(down));
        // The turned sides pass the exact rectangle between the corners and an angle instead of
        // tile counts.
        batch->DrawTiledRotatedQuad(right - e, box.y + c, right, bottom - c, kWhite, edge.u0, edge.v0, edge.u1,
                                    edge.v1, std::numbers::pi_v<float>, edge.texture, false);
    }
    if (across > 0 && along > 0) {
        batch->DrawTiledRotatedQuad(box.x + c, box.y, right - c, box.y + e, kWhite, edge.u0, edge.v0, edge.u1,
                                    edge.v1, 3.0f * std::numbers::pi_v<float> / 2.0f, edge.texture, false);
        batch->DrawTiledRotatedQuad(box.x + c, bottom - e, right - c, bottom, kWhite, edge.u0, edge.v0, edge.u1,
                                    edge.v1, std::numbers::pi_v<float> / 2.0f, edge.texture, false);
    }
    // The text, centred both ways inside the frame, with an opaque black shadow.
    m_textRenderer->DrawWrappedText(text, m_text.size(), box.x + inset + 2, box.y + inset + 2, *m_font,
                                    box.width - 2 * inset - 4, box.height - 2 * inset - 4, 1, 1, 0,
                                    std::nullopt, uint32_t(m_textColour) * 256u + 255u, uint32_t(0x000000FFu),
                                    false);
    batch->Flush();
}

}  // namespace mrv
