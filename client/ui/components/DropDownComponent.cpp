// Drop-down and list box: scrolling, hover and selection, the open list as a keyboard focus
// overlay, and drawing of the rows and the closed box.
#include "client/ui/components/DropDownComponent.h"

#include <algorithm>
#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/text/Batch2D.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/TextRenderer.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/EntryDrawing.h"

namespace mrv {

namespace {

// The two borders of an axis count only when they fit the size.
void InsetAxis(int32_t& start, int32_t& size, int32_t before, int32_t after)
{
    // The borders are applied together or not at all, which keeps the remaining size positive.
    // Size 20 with borders 12 and 7 leaves 1, while 12 and 8 would leave nothing, so the axis
    // stays as it was.
    if (before + after == 0 || before + after >= size) return;
    start += before;
    size -= before + after;
}

}  // namespace

DropDownComponent::~DropDownComponent()
{
    // An open list still holds the keyboard focus, so the focus is given up here before the object
    // goes. Clearing open and setting closing first makes the OnFocusLost callback return early
    // from Close instead of running a second shutdown on a half-destroyed object.
    if (open) {
        open = 0;
        closing = 1;
        if (IKeyboardFocusHolder* holder = FocusHolder()) holder->ClearKeyboardFocus();
    }
}

IKeyboardFocusHolder* DropDownComponent::FocusHolder() const
{
    // Yields null when the client offers no services, so callers test the result before using it.
    IComponentServices* services = ComponentServices(client);
    return services != nullptr ? services->ComponentFocusHolder() : nullptr;
}

int32_t DropDownComponent::OpenRowsHeight() const { return std::min<int32_t>(visibleRows, VisibleCount()) * rowHeight; }

int32_t DropDownComponent::ViewHeight() const
{
    if (IsDropDown()) return OpenRowsHeight();
    // Taking the smaller of the frame's inside and the content keeps ScrollRange at 0 when all
    // rows fit. With height 100, borders 5 and 5 and content 300 the view is 90 and the range 210.
    return std::min(height - listFrameSprite.borderTop - listFrameSprite.borderBottom, ContentHeight());
}

void DropDownComponent::ScrollTo(int32_t offset)
{
    // Every scroll change goes through here so that scrollOffset, in pixels, and firstVisible, a
    // slot, stay in step. An empty range, a negative offset or a zero row height resets both to
    // the top, which also guards the division below.
    const int32_t range = ScrollRange();
    if (range <= 0 || offset < 0 || rowHeight == 0) {
        scrollOffset = 0;
        firstVisible = 0;
        return;
    }
    scrollOffset = std::min(offset, range);
    // The remainder of this division is not lost: DrawList uses it to shift the first row up. With
    // rows of 20, a range of 210 and an offset of 250, the offset becomes 210 and n becomes 10,
    // with 10 pixels left over.
    int32_t n = scrollOffset / rowHeight;
    // n counts visible rows only, but drawing starts from a slot, so hidden entries have to be
    // skipped. With slot 1 hidden, n = 2 is rewritten to slot 3.
    if (hiddenCount != 0) {
        if (!VisibleIndexToSlot(n)) {
            firstVisible = 0;
            scrollOffset = 0;
            return;
        }
    }
    firstVisible = uint16_t(n);
}

int32_t DropDownComponent::ScrollBy(int32_t steps)
{
    // Truncation goes toward zero in both directions: with rows of 15, one step gives 3 pixels and
    // minus one gives -3. Rows under 4 pixels high do not move on a single step.
    const int32_t d = int32_t(std::trunc(double(steps) * 0.25 * rowHeight));
    if (d == 0) return 0;
    ScrollTo(scrollOffset + d);
    // The result is the requested distance, before ScrollTo clamps it. Callers add it to
    // scrollMomentum, so a list without a scroll range must report 0 or it would gather momentum
    // for nothing.
    return ScrollRange() > 0 ? d : 0;
}

uint16_t DropDownComponent::SlotAtRow(int32_t offsetY) const
{
    // Negative offsets are refused before dividing, because -5 / 20 is 0 and would hit the first
    // row.
    if (rowHeight == 0 || offsetY < 0) return kNoSlot;
    int32_t index = offsetY / rowHeight;
    // The order matters: index is first a visible row and is compared with the visible count, then
    // VisibleIndexToSlot rewrites it to a slot, which is compared with the entries. At offset 45
    // with rows of 20 and slot 1 hidden, row 2 becomes slot 3.
    if (index >= VisibleCount() || !VisibleIndexToSlot(index) || size_t(index) >= entries.size()) return kNoSlot;
    // A disabled row counts as no row, so it neither highlights nor reaches SelectEntry from the
    // mouse.
    return (entries[size_t(index)].flags & DropDownEntry::kDisabled) != 0 ? kNoSlot : uint16_t(index);
}

bool DropDownComponent::MoreMayBeSelected() const
{
    // With a limit of one, a new choice replaces the old one, so there is room even when an entry
    // is already selected.
    return maxSelections == 1 || uint8_t(selection.Size()) < maxSelections;
}

bool DropDownComponent::BarShows() const
{
    // A bar that is not enabled never shows.
    return scrollBar.Has(ScrollBar::kEnabled) &&
           !(scrollBar.Has(ScrollBar::kAutoHide) && scrollOffset == 0 && ContentHeight() <= ViewHeight());
}

bool DropDownComponent::ScrollBarInput(const ComponentInput& input, int32_t bx, int32_t by, int32_t barLength,
                                       int32_t captureHeight)
{
    if (!BarShows()) return false;
    const int32_t bw = width - listFrameSprite.borderLeft - listFrameSprite.borderRight;
    // The bar sits against the right border inside the frame, while the capture box spans the full
    // inner width, so input over the rows can reach the bar as well.
    const ScrollBar::InputResult r =
        scrollBar.HandleInput(input, bx + bw - scrollBar.thickness, by, scrollBar.thickness, barLength,
                              {bx, by, bw, captureHeight}, scrollOffset, ContentHeight(), rowHeight);
    // The new position is taken over even when the bar did not claim the input, and it goes
    // through ScrollTo so that firstVisible follows.
    if (r.position != scrollOffset) ScrollTo(r.position);
    if (r.handled) {
        // While the bar has the mouse no row may stay highlighted. Both callers return at once on
        // true, so the same input cannot also select a row.
        hoveredSlot = kNoSlot;
        return true;
    }
    return false;
}

void DropDownComponent::HandleInput(ComponentInput& input, int32_t x_, int32_t y_)
{
    if (!active) return;
    // Wheel movement glides out over later calls: a momentum of 5 scrolls 5, then 2, and then ends
    // at 1. This runs ahead of the drop-down branch, so an open list glides too.
    if (scrollMomentum >= -1 && scrollMomentum <= 1) {
        scrollMomentum = 0;
    } else {
        ScrollTo(scrollOffset + scrollMomentum);
        scrollMomentum /= 2;
    }
    auto insideBox = [&](int32_t px, int32_t py) {
        return px >= x_ && py >= y_ && px < x_ + width && py < y_ + height;
    };
    // A press is a queued event with its own position, which may differ from where the pointer is
    // by now, so the test uses the event's coordinates.
    const bool click = input.hasEvent && input.eventKind == ComponentInput::kPress && insideBox(input.eventX, input.eventY);
    if (IsDropDown()) {
        if (!click) return;
        // A press on the box toggles the list. The rows lie outside this box and are handled in
        // HandleListInput.
        if (open) {
            Close();
        } else if (!entries.empty()) {
            hoveredSlot = kNoSlot;
            open = 1;
            openProgress = 0.0f;
            std::shared_ptr<Component> me = self.lock();
            IKeyboardFocusHolder* holder = FocusHolder();
            if (me != nullptr && holder != nullptr) {
                // The focus pointer shares ownership with self but points at the IKeyboardFocus
                // base, so holding the focus keeps the component alive. If OnFocusGained then
                // calls Open, it sets the same three fields again.
                holder->SetKeyboardFocus(std::shared_ptr<IKeyboardFocus>(me, static_cast<IKeyboardFocus*>(this)));
            }
        } else {
            Close();
        }
        return;
    }
    const int32_t left = listFrameSprite.borderLeft, top = listFrameSprite.borderTop;
    const int32_t bx = x_ + left, by = y_ + top;
    const int32_t bh = height - top - listFrameSprite.borderBottom;
    // The bar gets the input first; what it takes never reaches the rows.
    if (ScrollBarInput(input, bx, by, bh, bh)) return;
    // The walk's flag: nothing covers the list box and its parent does not clip it away there.
    const bool hovered = input.hovered;
    if (hovered) scrollMomentum += ScrollBy(input.wheelDelta);
    // A press only arms the list box; the choice is made on release further down.
    if (click) pressed = 1;
    hoveredSlot = kNoSlot;
    // Moving off the list box cancels an armed press, so a release elsewhere selects nothing.
    if (!hovered) {
        pressed = 0;
        return;
    }
    const int32_t mx = click ? input.eventX : input.pointerX;
    const int32_t my = click ? input.eventY : input.pointerY;
    // The rows can end before the frame does; the empty space under the last row is not part of
    // any entry.
    const int32_t rowsBottom = by + std::min(bh, ContentHeight());
    if (mx > bx && mx < x_ + width - listFrameSprite.borderRight && my >= by && my < rowsBottom) {
        hoveredSlot = SlotAtRow(my - by + scrollOffset);
    }
    // The row under the pointer at release is chosen, even if the press began on another one. A
    // press and its release seen in one call are completed by the next call, since click blocks
    // this branch.
    if (pressed && !click && !input.buttonDown) {
        if (hoveredSlot != kNoSlot) {
            // The new state is the opposite of the current one, which lets a click deselect when
            // several may be selected. With a limit of one, SelectEntry ignores the deselection.
            SelectEntry(hoveredSlot, (entries[hoveredSlot].flags & DropDownEntry::kSelected) == 0, true);
            hoveredSlot = kNoSlot;
        }
        pressed = 0;
    }
}

void DropDownComponent::Tick()
{
    IComponentServices* services = ComponentServices(client);
    const ComponentInput* input = services != nullptr ? services->ComponentFrameInput() : nullptr;
    // The open list reads the frame's input here because it lies outside the box that HandleInput
    // tests. It arrives through the keyboard focus interface.
    if (input != nullptr) HandleListInput(*input);
}

void DropDownComponent::HandleListInput(const ComponentInput& input)
{
    const int32_t left = listFrameSprite.borderLeft, top = listFrameSprite.borderTop;
    // listX and listY were stored by the last Draw, so hit testing matches the place where the
    // list was put, above or below the box.
    const int32_t bx = listX + left, by = listY + top;
    const int32_t bw = width - left - listFrameSprite.borderRight;
    const int32_t rows = OpenRowsHeight();
    if (ScrollBarInput(input, bx, by, rows, rows - top - listFrameSprite.borderBottom)) return;
    hoveredSlot = kNoSlot;
    const bool queuedClick = input.hasEvent && input.eventKind == ComponentInput::kPress;
    const int32_t mx = queuedClick ? input.eventX : input.pointerX;
    const int32_t my = queuedClick ? input.eventY : input.pointerY;
    const bool inside = mx > bx && mx < bx + bw && my >= by && my < by + rows;
    if (!inside) return;
    hoveredSlot = SlotAtRow(my - by + scrollOffset);
    // Unlike the list box, the open list selects on the press itself. A press on a disabled row or
    // between rows leaves the list open, as hoveredSlot is then kNoSlot.
    if (queuedClick && hoveredSlot != kNoSlot) {
        SelectEntry(hoveredSlot, (entries[hoveredSlot].flags & DropDownEntry::kSelected) == 0, true);
        // The list closes after any accepted row, including the one that was already selected.
        Close();
        return;
    }
    scrollMomentum += ScrollBy(input.wheelDelta);
}

void DropDownComponent::Open()
{
    // This only sets the state and asks for no focus, since it is reached through OnFocusGained.
    // The list box and an empty drop-down have nothing to open.
    if (!IsDropDown() || entries.empty()) return;
    hoveredSlot = kNoSlot;
    open = 1;
    openProgress = 0.0f;
}

void DropDownComponent::Close()
{
    // The holder tells the focus it lost it: that call lands here again.
    if (!open || closing) return;
    // closing stays set until the end so that the nested call returns at once. The test of open
    // above also keeps a closed list from clearing a focus that belongs to another component.
    closing = 1;
    open = 0;
    if (IKeyboardFocusHolder* holder = FocusHolder()) holder->ClearKeyboardFocus();
    pressed = 0;
    // The list can close in the middle of a drag. Without this reset the bar would still count as
    // dragged at the next opening.
    scrollBar.dragMode = ScrollBar::kNone;
    scrollBar.Set(ScrollBar::kCaptured, false);
    closing = 0;
}

bool DropDownComponent::HitTestList(int32_t px, int32_t py) const
{
    const SpriteRef& f = listFrameSprite;
    // The hit area grows with the opening animation: rows of 100 at half progress and borders of 4
    // and 4 reach 58 pixels below listY.
    const float h = float(OpenRowsHeight()) * openProgress;
    return px >= listX && py >= listY && px <= listX + width + f.borderLeft + f.borderRight &&
           py <= listY + f.borderTop + f.borderBottom + int32_t(h);
}

void DropDownComponent::SetActive(bool value)
{
    active = value ? 1 : 0;
    if (!value) {
        // A press armed before deactivation must not turn into a selection once the component is
        // active again.
        pressed = 0;
        hoveredSlot = kNoSlot;
    }
    // The list closes on either value, so enabling an already active drop-down also folds it.
    if (IsDropDown()) Close();
}

void DropDownComponent::ClearEntries()
{
    DropDownData::ClearEntries();
    if (IsDropDown()) Close();
    // firstVisible is a slot in the list just emptied, and leftover momentum would scroll whatever
    // is added next.
    firstVisible = 0;
    scrollOffset = 0;
    scrollMomentum = 0;
}

void DropDownComponent::Draw(ComponentDrawArgs& args)
{
    if (alpha == 0) return;
    IComponentServices* services = ComponentServices(client);
    TextureManager* textures = services != nullptr ? services->ComponentTextures() : nullptr;
    if (textures == nullptr) return;
    // Sprites are requested even if nothing can be drawn this time, so loading gets under way
    // early.
    ResolveEntrySprites(*textures);
    const bool canDraw = args.batch != nullptr && args.renderer != nullptr;
    if (!IsDropDown()) {
        if (canDraw) DrawList(args, args.x, args.y);
        return;
    }
    // Progress follows elapsed time, not the number of frames: 0.03 s adds about 0.2, so five such
    // frames open the list fully.
    if (open) openProgress = std::min(openProgress + args.seconds * kOpenRate, 1.0f);
    if (canDraw) {
        const std::shared_ptr<Font> font = services->ComponentFont(textStyle.fontId);
        DrawBox(args, font.get());
    }
    const SpriteRef& f = listFrameSprite;
    listX = args.x;
    listY = args.y + height + 2;
    // The full height is used, not the animated one, so the list does not change sides while
    // opening. It is placed on each draw, since HandleListInput and DrawOpenList rely on the
    // result.
    const int32_t listHeight = f.borderTop + f.borderBottom + OpenRowsHeight();
    const int32_t windowHeight = services->ComponentWindowHeight();
    // A list that would pass the window's lower edge goes above the box. In a window of 600, a box
    // at 500 with height 20 and a list of 108 would end at 630, so the list starts at 390 instead.
    if (windowHeight > 0 && listY + listHeight > windowHeight) listY = args.y - 2 - listHeight;
}

void DropDownComponent::DrawOpenList(ComponentDrawArgs& args)
{
    if (args.batch != nullptr && args.renderer != nullptr) DrawList(args, listX, listY);
}

void DropDownComponent::DrawBox(ComponentDrawArgs& args, Font* font)
{
    IComponentServices* services = ComponentServices(client);
    // Draw has already checked that the services and the texture manager exist, so both are used
    // without a test.
    TextureManager& textures = *services->ComponentTextures();
    if (boxSprite.Request(textures, this) != ArchiveStatus::Ready) return;
    const bool wantArrow = arrowSprite.spriteId > 0;
    // The box waits for its arrow as well, so that the two appear together; until then each draw
    // asks again.
    if (wantArrow && arrowSprite.Request(textures, this) != ArchiveStatus::Ready) return;
    // The states are ranked: inactive wins over open, and open over the mouse being over the box.
    const int32_t look = !active ? 3 : open ? 2 : mouseOver ? 1 : 0;
    const uint32_t own = ToRgba(colour, alpha);
    DrawSpriteRef(*args.batch, *args.renderer, boxSprite, look, args.x, args.y, width, height, own);
    int32_t arrowSide = 0;
    bool arrowDrawn = false;
    if (wantArrow) {
        // Without a size of its own the arrow is a square as high as the box and starts at its
        // top; otherwise it is centred vertically.
        arrowSide = arrowSize != 0 ? arrowSize : height;
        const int32_t ax = args.x + width - arrowSide - arrowMargin;
        const int32_t ay = arrowSize != 0 ? args.y + (height - arrowSide) / 2 : args.y;
        arrowDrawn = DrawSpriteRef(*args.batch, *args.renderer, arrowSprite, look, ax, ay, arrowSide, arrowSide, own);
    }
    TextRenderer* text = services->ComponentTextRenderer();
    if (selection.Empty() || font == nullptr || font->Face() == nullptr || text == nullptr) return;
    const uint16_t slot = selection[0];
    if (slot >= entries.size()) return;
    const std::string& label = entries[slot].text;
    // Only an arrow that was really drawn takes width from the label.
    int32_t ix = args.x, iy = args.y, iw = width - (arrowDrawn ? arrowSide + arrowMargin : 0), ih = height;
    InsetAxis(ix, iw, boxSprite.borderLeft, boxSprite.borderRight);
    InsetAxis(iy, ih, boxSprite.borderTop, boxSprite.borderBottom);
    int32_t tx = ix + 3, tw = iw - 6;
    const uint32_t textColour = ModulateRgba(ToRgba(textStyle.colour, textStyle.alpha), own);
    const EntrySprite* icon = slot < spriteRecords.size() ? &spriteRecords[slot] : nullptr;
    if (icon != nullptr && icon->texture != nullptr && icon->texture->IsReady()) {
        // The icon is a square of ih - 6, and the label gives up its width. For alignX 0 the label
        // starts at ix + ih, 3 pixels after the icon, and still ends 3 pixels before the right
        // side.
        tw = iw - 3 - ih;
        const int32_t measured =
            Font::MeasureText(reinterpret_cast<const uint8_t*>(label.data()), label.size(), *font->Face(), -1, false);
        int32_t iconX = ix + 3;
        if (textStyle.alignX == 0) {
            tx = ix + ih;
        } else if (textStyle.alignX == 1) {
            // Places the icon directly before the centred label. With iw 200, ih 26 and a label of
            // 71, tw is 171 and the label starts at ix + 53; the 20-pixel icon starts at ix + 33.
            iconX = ix + 9 - ih + (tw - measured) / 2;
        } else {
            iconX = ix + iw + 3 - 2 * ih;
        }
        DrawTextureSquare(*args.batch, icon->texture, iconX, iy + 3, ih - 6, own);
    }
    text->m_batch = args.batch;
    text->DrawWrappedText(reinterpret_cast<const uint8_t*>(label.data()), label.size(), tx, iy + 3, *font, tw, ih - 6,
                          textStyle.alignX, textStyle.alignY, 0, std::nullopt, textColour,
                          textStyle.shadow ? ShadowColour(0x000000FFu) : std::nullopt, false);
}

void DropDownComponent::DrawList(ComponentDrawArgs& args, int32_t x_, int32_t y_)
{
    IComponentServices* services = ComponentServices(client);
    TextureManager& textures = *services->ComponentTextures();
    if (listFrameSprite.Request(textures, this) != ArchiveStatus::Ready) return;
    SceneRenderer& renderer = *args.renderer;
    // The clip is saved after the frame's early return, so that return has nothing to restore. All
    // later paths run down to the last line, which puts the caller's clip back.
    const ClipRect saved = renderer.Clip();
    renderer.Clip() = ClipRect{};
    const SpriteRef& f = listFrameSprite;
    const bool dropped = IsDropDown() && open;
    // Only the rows' part scales with the animation; the borders keep their full size from the
    // start.
    const int32_t listHeight =
        dropped ? int32_t(float(f.borderTop + f.borderBottom) + float(OpenRowsHeight()) * openProgress) : height;
    const uint32_t own = ToRgba(colour, alpha);
    DrawSpriteRef(*args.batch, renderer, f, -1, x_, y_, width, listHeight, own);
    const std::shared_ptr<Font> font = services->ComponentFont(textStyle.fontId);
    TextRenderer* text = services->ComponentTextRenderer();
    // A row height of 0 is kept out here, because the scroll offset is divided by it below and
    // rowTop would never advance.
    if (font != nullptr && font->Face() != nullptr && text != nullptr && rowHeight != 0) {
        text->m_batch = args.batch;
        int32_t ix = x_, iy = y_, iw = width, ih = listHeight;
        InsetAxis(ix, iw, f.borderLeft, f.borderRight);
        InsetAxis(iy, ih, f.borderTop, f.borderBottom);
        // Cuts off the rows that stick out at the top or bottom, whether from scrolling or from a
        // list that is still opening.
        renderer.SetClipRect(ix, iy, iw, ih, true);
        const bool bar = BarShows();
        // With a bar, the first row starts partly above the view: offset 210 with rows of 20 moves
        // it up by 10. Without one, rows line up on whole rows.
        int32_t rowTop = iy - (bar ? scrollOffset % rowHeight : 0);
        const bool more = MoreMayBeSelected();
        const int32_t rowWidth = iw - (bar ? scrollBar.thickness : 0);
        const ShadowColour shadow = textStyle.shadow ? ShadowColour(0x000000FFu) : std::nullopt;
        for (size_t slot = firstVisible; slot < entries.size() && rowTop < iy + ih; ++slot) {
            const DropDownEntry& e = entries[slot];
            // Hidden entries are skipped without moving rowTop, so no gap appears.
            if ((e.flags & DropDownEntry::kHidden) != 0) continue;
            uint32_t back = 0;
            uint32_t fore = ToRgba(textStyle.colour, textStyle.alpha);
            const bool hoveredRow = slot == hoveredSlot;
            if ((e.flags & DropDownEntry::kDisabled) != 0) {
                back = disabledBackColour;
                fore = disabledTextColour;
            } else if ((e.flags & DropDownEntry::kSelected) != 0) {
                // With several selections a click on a selected row deselects it, so the row
                // reacts to hovering. With a limit of one the click does nothing and the row keeps
                // its look.
                back = hoveredRow && maxSelections != 1 ? hoverBackColour : selectedBackColour;
                fore = selectedTextColour;
            } else if (more) {
                if (hoveredRow) {
                    back = hoverBackColour;
                    fore = hoverTextColour;
                }
            } else {
                // Once the limit is reached, unselected rows look disabled although their flag is
                // not set.
                fore = disabledTextColour;
            }
            if (back != 0) args.batch->FillRect(ix, rowTop, rowWidth, rowHeight, ModulateRgba(back, own), false);
            int32_t tx = ix + 3, tw = rowWidth - 6;
            const EntrySprite* icon = slot < spriteRecords.size() ? &spriteRecords[slot] : nullptr;
            if (icon != nullptr && icon->texture != nullptr && icon->texture->IsReady()) {
                // Here the icon fills the row height. For alignX 0 it starts at ix + 3 and the
                // label at ix + rowHeight + 6, which leaves 3 pixels between them and 3 at the
                // right.
                tw = rowWidth - rowHeight - 9;
                const int32_t measured = Font::MeasureText(reinterpret_cast<const uint8_t*>(e.text.data()),
                                                           e.text.size(), *font->Face(), -1, false);
                int32_t iconX = ix + 3;
                if (textStyle.alignX == 0) {
                    tx = ix + rowHeight + 6;
                } else if (textStyle.alignX == 1) {
                    iconX = ix + 3 + (tw - measured) / 2 - rowHeight;
                } else {
                    iconX = ix + rowWidth - 2 * rowHeight - 9;
                }
                DrawTextureSquare(*args.batch, icon->texture, iconX, rowTop, rowHeight, own);
            }
            text->DrawWrappedText(reinterpret_cast<const uint8_t*>(e.text.data()), e.text.size(), tx, rowTop, *font,
                                  tw, rowHeight, textStyle.alignX, textStyle.alignY, 0, std::nullopt,
                                  ModulateRgba(fore, own), shadow, false);
            rowTop += rowHeight;
        }
        if (bar) {
            // The bar fades in with the opening list: an alpha of 200 at half progress becomes
            // 100.
            const uint8_t barAlpha = dropped ? uint8_t(float(alpha) * openProgress) : alpha;
            scrollBar.Draw(*args.batch, renderer, textures, this, ix + iw - scrollBar.thickness, iy, scrollBar.thickness,
                           ih, scrollOffset, ContentHeight(), active != 0, barAlpha);
        }
    }
    renderer.Clip() = saved;
}

}  // namespace mrv
