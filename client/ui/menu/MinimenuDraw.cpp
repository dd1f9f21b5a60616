// The option menu on screen: the click cross's animation, the plain box with its fixed colours
// and the framed box whose sprites, colours and font a script chooses, and their rows.
#include <algorithm>
#include <optional>

#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/text/Batch2D.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/TextRenderer.h"
#include "client/ui/menu/MenuHost.h"
#include "client/ui/menu/Minimenu.h"
#include "client/ui/menu/MinimenuSettings.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

// Draws the click cross and then, if the menu is open and no script drives it, hands the box to
// the current style. A style paints background, title and rows from the rectangles and lists it is
// given, and both styles share DrawEntryRow for an entry's text, sprites and hover colour.
// Textures reach the batch through RectOf, which reports whether a sprite can be drawn yet. Paint
// order matters throughout, as later quads cover earlier ones. Flat entry lists are shown last
// entry first, while groups and the entries inside them run top down.
constexpr uint32_t kBlack = 0x000000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFFFF00FFu;

// Colours are packed as red, green, blue, alpha from the high byte down, so the low byte alone
// decides: 0xFFFFFF80 is not opaque.
bool Opaque(uint32_t colour) { return (colour & 0xFFu) == 0xFFu; }

// The page rectangle of a placed texture: u, v, du, dv, and its texture.
struct FrameRect {
    float u = 0, v = 0, du = 0, dv = 0;
    // Borrowed from the texture page, which has to outlive the use of this rectangle.
    const Texture_OGL* texture = nullptr;
    int32_t width = 0, height = 0;
    // The frame's horizontal offset and trailing space.
    int32_t offset = 0, trailing = 0;
};

bool RectOf(const TextureHandle& handle, FrameRect& out)
{
    // On failure out is left untouched. The handle is tested before its page is reached, so a null
    // or unready handle is refused without a dereference.
    if (handle == nullptr || !handle->IsReady() || handle->page->PageTexture() == nullptr) return false;
    const TextureSlotRecord& slot = handle->page->GetSlot(handle->slot);
    out.u = slot.u;
    out.v = slot.v;
    out.du = slot.du;
    out.dv = slot.dv;
    out.texture = handle->page->PageTexture().get();
    out.width = slot.width;
    out.height = slot.height;
    out.offset = slot.margins[0];
    out.trailing = slot.margins[2];
    return true;
}

}  // namespace

void Minimenu::Draw()
{
    DrawClickCross();
    // The cross is drawn before this test, so its animation runs on with the menu closed or
    // script-driven.
    if (!m_open || m_scriptDriven || m_style == nullptr) return;
    m_style->GetFont();
    // A non-empty secondary list replaces the main menu, and is drawn flat whatever the grouping.
    if (!m_secondaryEntries.empty()) {
        m_style->DrawList(*this, m_box, m_secondaryEntries, false);
    } else {
        m_style->Draw(*this, m_box, m_entries, m_grouped != 0, m_subBox, m_openGroup, m_groupOrder);
    }
}

// The sprite set holds two animations of equal length: kind 1 plays the first half, other kinds
// the second. With 8 frames and 2 ticks per frame, tick 5 gives k = 2, which is frame 2 or frame
// 6; at tick 8, k reaches 4 and the cross is cleared. That clearing happens here, so a cross whose
// set is not available stays pending.
void Minimenu::DrawClickCross()
{
    if (m_crossKind == 0 || m_host == nullptr) return;
    const ClickCrossSettings& settings = ClickCross();
    const std::shared_ptr<SpriteSet> set = m_host->CrossSpriteSet(settings.spriteSet);
    if (set == nullptr || set->FrameCount() == 0) return;
    const int32_t half = set->FrameCount() / 2;
    const int32_t k = m_crossTicks / std::max(settings.ticksPerFrame, 1);
    // This also catches a set of one frame, where half is 0, and so keeps the fade below from
    // dividing by zero.
    if (k >= half) {
        m_crossKind = m_crossX = m_crossY = m_crossTicks = 0;
        return;
    }
    const int32_t index = m_crossKind == 1 ? k : k + half;
    uint32_t colour = kWhite;
    // Alpha falls linearly with k: for half = 4, k = 1 gives 191.25, cut to 191, so the colour is
    // 0xFFFFFFBF. As k stays below half, it never reaches 0 here.
    if (settings.fade) colour = 0xFFFFFF00u | uint32_t(int32_t(255.0f - float(k) / float(half) * 255.0f));
    const SpriteFrame& frame = set->frames[size_t(index)];
    FrameRect r;
    Batch2D* batch = m_host->MenuBatch();
    if (batch == nullptr || !RectOf(frame.texture, r)) return;
    // The quad is centred on the click and sized by the frame, not by the texture slot.
    const int32_t x = m_crossX - frame.width / 2;
    const int32_t y = m_crossY - frame.height / 2;
    batch->DrawQuad(x, y, x + frame.width, y + frame.height, colour, r.u, r.v, r.u + r.du, r.v + r.dv, r.texture,
                    Opaque(colour));
}

// Rows start this far below the top of the box. An ascent of 14 gives 20; without a usable font
// the height is 37.
int32_t MinimenuStyle::HeaderHeight() const
{
    if (m_fontId == -1 || m_font == nullptr || m_font->Face() == nullptr) return 37;
    return int32_t(m_font->Face()->Ascent()) + 6;
}

void MinimenuStyle::DrawText(const std::string& text, int32_t x, int32_t y, uint32_t colour)
{
    TextRenderer* renderer = m_host != nullptr ? m_host->MenuTextRenderer() : nullptr;
    if (renderer == nullptr || m_font == nullptr) return;
    renderer->DrawAlignedText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), x, y, *m_font, 0, 0, colour,
                              std::nullopt, false);
}

void MinimenuStyle::DrawEntryRow(Minimenu& menu, int32_t x, int32_t width, int32_t y, const MinimenuEntry& entry,
                                 uint32_t colour, float mx, float my, uint32_t hoverColour)
{
    // Bounds are half-open, so a mouse on the border between two rows lights just one: with y = 40
    // and a row height of 16, 55 is inside and 56 belongs to the next row.
    if (mx >= float(x) && mx < float(x + width) && my >= float(y) && my < float(y + m_rowHeight) &&
        entry.m_hoverHighlight) {
        colour = hoverColour;
    }
    std::string text = menu.ComposeEntryText(entry);
    DrawText(text, x + 3, y + 1, colour);
    if (m_font == nullptr || m_font->Face() == nullptr) return;
    Batch2D* batch = m_host != nullptr ? m_host->MenuBatch() : nullptr;
    int32_t a = x;
    if (!entry.m_spriteIds.empty()) {
        // Added after the text is drawn, so it only widens the measurements that place the sprites
        // and the trailing icon.
        text += ' ';
        const int32_t w =
            Font::MeasureText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), *m_font->Face(), -1, false);
        const int32_t space = Font::MeasureText(reinterpret_cast<const uint8_t*>(" "), 1, *m_font->Face(), -1, false);
        for (int32_t id : entry.m_spriteIds) {
            FrameRect r;
            // A sprite that is not ready is skipped without leaving a gap, so later ones move left
            // until it is.
            if (!RectOf(menu.GetSprite(id), r)) continue;
            // Here a holds the row's x plus the advance of earlier sprites, and w the text width.
            // With x = 0, w = 50, offset 1, trailing 2, width 16 and space 4, the first sprite
            // starts at 56; a becomes 26, and a like sprite follows at 82.
            const int32_t left = a + w + r.offset + 5;
            if (batch != nullptr) {
                batch->DrawQuad(left, y, left + r.width, y + r.height, kWhite, r.u, r.v, r.u + r.du, r.v + r.dv,
                                r.texture, false);
            }
            a += r.offset + r.trailing + r.width + space + 3;
        }
    }
    FrameRect icon;
    if (entry.m_trailingIcon && batch != nullptr && m_host != nullptr && RectOf(m_host->TrailingIconTexture(), icon)) {
        // Since a already includes the sprites, the icon lands after the last of them, or right
        // after the text when there are none.
        const int32_t left =
            a + Font::MeasureText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), *m_font->Face(), -1, false) + 5;
        const int32_t top = y - int32_t(m_font->Face()->Ascent());
        batch->DrawQuad(left, top, left + icon.width, top + icon.height, kWhite, icon.u, icon.v, icon.u + icon.du,
                        icon.v + icon.dv, icon.texture, false);
    }
}

// Paints the whole box in the box colour first, then lays the black title strip and outline inside
// it, which leaves the box colour showing as a thin border. With hideRows set, it stops after the
// title.
void PlainMinimenuStyle::DrawList(Minimenu& menu, const MenuRect& box, const EntryList& entries, bool hideRows)
{
    Batch2D* batch = m_host != nullptr ? m_host->MenuBatch() : nullptr;
    if (batch == nullptr) return;
    const int32_t header = HeaderHeight();
    const int32_t x = box.x, y = box.y;
    batch->DrawQuad(x, y, x + box.width, y + box.height, kBoxColour, 0, 0, 1, 1, nullptr, true);
    batch->DrawQuad(x + 1, y + 1, x + box.width - 1, y + 1 + header, kBlack, 0, 0, 1, 1, nullptr, true);
    // For a height of 100 and a header of 20, the outline starts at y + 22 and is 77 high, ending
    // at y + 99, one pixel inside the box.
    batch->DrawRectOutline(x + 1, y + header + 2, box.width - 2, box.height - header - 3, 1, kBlack, true);
    DrawText(menu.CurrentTexts().chooseOption, x + 3, y, kBoxColour);
    if (hideRows) return;
    float mx = 0, my = 0;
    if (m_host != nullptr) m_host->MousePosition(mx, my);
    // Row r from the top shows entry n - 1 - r, where the tick reads it.
    const size_t n = entries.size();
    for (size_t i = 0; i < n; ++i) {
        // With three entries and a row height of 16, entry 2 sits at the header's lower edge and
        // entry 0 sits 32 pixels further down.
        const int32_t rowY = y + header + int32_t(n - 1 - i) * m_rowHeight;
        DrawEntryRow(menu, x, box.width, rowY, *entries[i], kWhite, mx, my, kYellow);
    }
}

// The grouped flag goes in as hideRows, so a grouped menu shows just its box and title in this
// style.
void PlainMinimenuStyle::Draw(Minimenu& menu, const MenuRect& box, const EntryList& entries, bool grouped,
                              const MenuRect&, const std::shared_ptr<MinimenuGroup>&, const GroupList&)
{
    DrawList(menu, box, entries, grouped);
}

void FramedMinimenuStyle::Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    Batch2D* batch = m_host != nullptr ? m_host->MenuBatch() : nullptr;
    // A colour with zero alpha means no fill, so a script can leave out the bar or background.
    if (batch != nullptr && (colour & 0xFFu) != 0) batch->DrawQuad(x0, y0, x1, y1, colour, 0, 0, 1, 1, nullptr, Opaque(colour));
}

// uMode/vMode: 0 the whole range, 1 the middle texel stretched, 2 mirrored.
bool FramedMinimenuStyle::DrawSlot(size_t slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t uMode,
                                   int32_t vMode)
{
    FrameRect r;
    Batch2D* batch = m_host != nullptr ? m_host->MenuBatch() : nullptr;
    if (batch == nullptr || !RectOf(m_sprites[slot], r)) return false;
    auto range = [](float start, float size, int32_t mode, float& a, float& b) {
        // For start 0.25 and size 0.5, mode 1 gives 0.5 at both ends and mode 2 runs from 0.75
        // back to 0.25. Mirroring lets one cap, side or corner sprite serve both sides of the box.
        if (mode == 1) a = b = start + size / 2;
        else if (mode == 2) a = start + size, b = start;
        else a = start, b = start + size;
    };
    float u0, u1, v0, v1;
    range(r.u, r.du, uMode, u0, u1);
    range(r.v, r.dv, vMode, v0, v1);
    batch->DrawQuad(x0, y0, x1, y1, kWhite, u0, v0, u1, v1, r.texture, false);
    return true;
}

void FramedMinimenuStyle::DrawBoxAndTitle(const MenuRect& box, const std::string& title)
{
    const int32_t header = HeaderHeight();
    const int32_t x = box.x, y = box.y, w = box.width;
    FrameRect cap, middle;
    const bool capReady = RectOf(m_sprites[kTitleCap], cap);
    const bool middleReady = RectOf(m_sprites[kTitleMiddle], middle);
    // Both sprites must be ready, otherwise the title gets a flat fill, so a half-loaded header is
    // not shown.
    if (capReady && middleReady) {
        DrawSlot(kTitleMiddle, x + cap.width, y, x + w - cap.width, y + header + 1, 1, 0);
        DrawSlot(kTitleCap, x, y, x + cap.width, y + header, 0, 0);
        DrawSlot(kTitleCap, x + w - cap.width, y, x + w, y + header, 2, 0);
    } else {
        Fill(x, y, x + w, y + header, uint32_t(m_colours[0]));
    }
    // m_values holds colours without alpha, so they are shifted up and made opaque: 0xFFCC00
    // becomes 0xFFCC00FF. Entries of m_colours already carry their alpha.
    DrawText(title, x + 3, y + 2, uint32_t(m_values[0]) << 8 | 0xFFu);
    Fill(x, y + header, x + w, y + box.height, uint32_t(m_colours[0]));
}

// Draws the frame only when all three sprites are ready. The bottom strip lies below the box, from
// y + h on, so the framed menu covers more of the screen than its rectangle.
void FramedMinimenuStyle::DrawFrameEdges(const MenuRect& box)
{
    FrameRect bottom, side, corner;
    if (!RectOf(m_sprites[kBottomMiddle], bottom) || !RectOf(m_sprites[kSide], side) ||
        !RectOf(m_sprites[kBottomCorner], corner)) {
        return;
    }
    const int32_t header = HeaderHeight();
    const int32_t x = box.x, y = box.y, w = box.width, h = box.height;
    DrawSlot(kBottomMiddle, x + corner.width, y + h, x + w - corner.width, y + h + bottom.height, 1, 0);
    DrawSlot(kSide, x, y + header, x + side.width, y + h, 0, 1);
    DrawSlot(kSide, x + w - side.width, y + header, x + w, y + h, 2, 1);
    // Lines up the corner's lower edge with the bottom strip's: with y = 0, h = 100, a strip 6
    // high and a corner 20 high, it spans 86 to 106 and is drawn over the side's end.
    const int32_t cornerTop = y + h + bottom.height - corner.height;
    DrawSlot(kBottomCorner, x, cornerTop, x + corner.width, y + h + bottom.height, 0, 0);
    DrawSlot(kBottomCorner, x + w - corner.width, cornerTop, x + w, y + h + bottom.height, 2, 0);
}

// Uses the ungrouped path with an empty sub box. The last argument is ignored, so rows are drawn
// in any case.
void FramedMinimenuStyle::DrawList(Minimenu& menu, const MenuRect& box, const EntryList& entries, bool)
{
    Draw(menu, box, entries, false, MenuRect{}, nullptr, GroupList{});
}

// Backgrounds and hover bars go down before the rows, so text stays readable on top of the bar.
// When a group is open, its box is filled after the main bar, and its rows come last.
void FramedMinimenuStyle::Draw(Minimenu& menu, const MenuRect& box, const EntryList& entries, bool grouped,
                               const MenuRect& subBox, const std::shared_ptr<MinimenuGroup>& openGroup,
                               const GroupList& groupOrder)
{
    DrawBoxAndTitle(box, menu.CurrentTexts().chooseOption);
    float mx = 0, my = 0;
    if (m_host != nullptr) m_host->MousePosition(mx, my);
    const int32_t header = HeaderHeight();
    const int32_t R = m_rowHeight;
    const uint32_t text = uint32_t(m_values[0]) << 8 | 0xFFu;
    const uint32_t hover = uint32_t(m_values[1]) << 8 | 0xFFu;
    const uint32_t bar = uint32_t(m_colours[1]);
    auto within = [](float v, int32_t start, int32_t size) { return v >= float(start) && v < float(start + size); };

    if (within(mx, box.x, box.width) && R > 0) {
        const size_t n = grouped ? groupOrder.size() : entries.size();
        for (size_t r = 0; r < n; ++r) {
            const int32_t top = box.y + header + int32_t(r) * R;
            if (!within(my, top, R)) continue;
            // Flat rows are reversed, so with 4 entries the top row tests entry 3, matching the
            // row placement below. Group rows get the bar without any such test.
            if (grouped || entries[n - 1 - r]->m_hoverHighlight) Fill(box.x, top, box.x + box.width, top + R, bar);
            break;
        }
    }
    if (grouped && openGroup != nullptr) {
        DrawBoxAndTitle(subBox, openGroup->m_target);
        if (within(mx, subBox.x, subBox.width) && R > 0) {
            for (size_t o = 0; o < openGroup->m_entries.size(); ++o) {
                const int32_t top = subBox.y + header + int32_t(o) * R;
                if (within(my, top, R)) {
                    Fill(subBox.x, top, subBox.x + subBox.width, top + R, bar);
                    break;
                }
            }
        }
    }
    DrawFrameEdges(box);
    if (!grouped) {
        const size_t n = entries.size();
        for (size_t i = 0; i < n; ++i) {
            DrawEntryRow(menu, box.x, box.width, box.y + header + int32_t(n - 1 - i) * R, *entries[i], text, mx, my,
                         hover);
        }
        return;
    }
    for (size_t r = 0; r < groupOrder.size(); ++r) {
        const MinimenuGroup& group = *groupOrder[r];
        const int32_t rowY = box.y + header + int32_t(r) * R;
        // A group of one needs no sub box, so its single entry is shown directly in the group's
        // row.
        if (group.m_entries.size() == 1) {
            DrawEntryRow(menu, box.x, box.width, rowY, *group.m_entries.front(), text, mx, my, hover);
            continue;
        }
        const std::string label = group.m_target.empty() ? std::string() : group.m_target + "<col=ffffff>  >";
        // The label's hover band comes from m_layout rather than the row height: with rowY = 50
        // and values 12 and 4, it covers 38 up to but not including 54.
        const bool over = within(mx, box.x, box.width) && my >= float(rowY - m_layout[0]) && my < float(rowY + m_layout[1]);
        DrawText(label, box.x + 3, rowY, over ? hover : text);
    }
    // Drawn after the main rows, so the open group's frame and text lie over them where the boxes
    // overlap.
    if (openGroup != nullptr) {
        DrawFrameEdges(subBox);
        for (size_t o = 0; o < openGroup->m_entries.size(); ++o) {
            DrawEntryRow(menu, subBox.x, subBox.width, subBox.y + header + int32_t(o) * R, *openGroup->m_entries[o],
                         text, mx, my, hover);
        }
    }
}

}  // namespace mrv
