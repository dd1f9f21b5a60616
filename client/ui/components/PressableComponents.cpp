// Buttons and check boxes: the press and hover animation, the layered look from the sprite's
// eight cells, the press states the interface runtime reads, and their text.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/text/Batch2D.h"
#include "client/ui/components/ComponentRuntime.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/ComponentText.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/EntryDrawing.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "storage/ObjectCacheStores.h"

namespace mrv {

namespace {

// Turns clicks on buttons and check boxes into a timed press animation and a change of state.
// Input handling sets the hover and press flags and restarts the press timer; Draw advances that
// timer, blends sprite cells by it and puts the text on top. A button keeps three toggle values:
// toggled is the settled one, shown flips when a press starts, and displayed is the one the cells
// currently show, switched while drawing. A check box flips checked at once and lets displayed
// catch up. A button's animated press is finished by HandleInput reading the timer that Draw
// moves, so it needs both calls to keep coming.
constexpr uint32_t kWhite = 0xFFFFFFu;

// Channel by channel a x b / 255; either word -1 gives the other.
uint32_t ModulateColours(uint32_t a, uint32_t b)
{
    if (a == 0xFFFFFFFFu) return b;
    if (b == 0xFFFFFFFFu) return a;
    uint32_t out = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
        // The division truncates: 0x80 with 0x40 gives 128 * 64 / 255 = 32.
        out |= (((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu) / 255u) << shift;
    }
    return out;
}

// The sprite's texture when it is placed; null otherwise.
const Texture_OGL* PlacedTexture(const SpriteRef& sprite, const TextureSlotRecord*& slot)
{
    // slot is written only on success, so a caller must test the returned pointer before using it.
    // The page keeps ownership of the texture; the result is a plain pointer into it.
    const TextureHandle& entry = sprite.texture;
    if (entry == nullptr || !entry->IsReady() || entry->page->PageTexture() == nullptr) return nullptr;
    slot = &entry->page->GetSlot(entry->slot);
    return entry->page->PageTexture().get();
}

// Draws one of the eight equal cells stacked along v in the sprite's slot. It holds references, so
// it must not outlive the DrawLayers call that builds it.
struct CellDrawer {
    Batch2D& batch;
    const SpriteRef& sprite;
    const TextureSlotRecord& slot;
    const Texture_OGL* texture;
    int32_t x, y, w, h;

    void operator()(int32_t cell, uint32_t rgb, float alpha) const
    {
        // Converting an out-of-range float to a byte is undefined, hence the clamp before the
        // cast. A layer whose weight truncates to 0 is skipped.
        const auto a = uint8_t(std::clamp(alpha, 0.0f, 255.0f));
        if (a == 0) return;
        const float cellHeight = slot.dv / 8.0f;
        // The uv values are an origin and a size. With slot.v 0.5 and slot.dv 0.25 a cell is
        // 0.03125 high, and cell 2 starts at 0.5625.
        const float uv[4] = {slot.u, slot.v + cellHeight * float(cell), slot.du, cellHeight};
        SceneRenderer* renderer = batch.Renderer();
        if (renderer == nullptr) return;
        batch.DrawNineSliceSprite(*renderer, NineSliceStyleOf(sprite), x, y, w, h, 0.0f, (rgb << 8) | a, uv, texture);
    }
};

// The text of a pressable component: the component colour modulated by the style's, with
// the style's shadow.
void DrawLabel(ClientApp* client, const TextStyle& style, const std::string& text, int32_t x, int32_t y, int32_t w,
               int32_t h, uint8_t alignX, uint8_t alignY, uint32_t colour, uint8_t alpha, uint8_t shadowAlpha)
{
    ComponentTextBox box;
    box.x = x;
    box.y = y;
    box.width = w;
    box.height = h;
    box.alignX = alignX;
    box.alignY = alignY;
    // Both words carry alpha in the low byte, so one modulation combines colour and opacity. An
    // opaque white style leaves the component's colour unchanged.
    box.colour = ModulateColours((colour << 8) | alpha, (style.colour << 8) | style.alpha);
    // The shadow word has zero colour bytes and carries only the alpha.
    if (style.shadow) box.shadow = uint32_t(shadowAlpha);
    DrawComponentText(client, style, text, box);
}

}  // namespace

// Press look.

void PressLook::Step(float seconds, bool held, bool hovered)
{
    // A timer at kPressDuration means no press is running; StartPress and the check box start one
    // by setting it to 0.
    if (pressTimer < kPressDuration) {
        pressTimer = std::min(pressTimer + seconds, kPressDuration);
        // While held, the timer waits at kPressMiddle, and the second half of the animation plays
        // after release.
        if (held) pressTimer = std::min(pressTimer, kPressMiddle);
        // A first frame that jumps over the animation still shows the pressed look.
        if (pressTimer == kPressDuration && firstFrameSeen == 0) pressTimer = kPressMiddle;
        firstFrameSeen = 1;
    }
    // A full hover fade takes 0.1 seconds in either direction, and runs whether or not a press is
    // in progress.
    hoverFade = std::clamp(hoverFade + seconds * 10.0f * (hovered ? 1.0f : -1.0f), 0.0f, 1.0f);
}

// Drops the animation without playing its end. The timer goes to its finished value, not to 0,
// which would start a new press.
void PressLook::ResetIdle()
{
    hoverFade = 0.0f;
    pressTimer = kPressDuration;
}

// Splits the alpha between the pressed, hover and resting cells. Cells 0 to 3 are resting, hover,
// pressed and inactive, and 4 to 7 the same for the toggled look. displayed is updated here as the
// press passes its middle, so it stays as it was when the texture is not placed or the size is
// empty.
void PressLook::DrawLayers(Batch2D& batch, const SpriteRef& sprite, int32_t x, int32_t y, int32_t w, int32_t h,
                           uint32_t rgb, uint8_t alpha, bool active, uint8_t& displayed, bool target) const
{
    const TextureSlotRecord* slot = nullptr;
    const Texture_OGL* texture = PlacedTexture(sprite, slot);
    if (texture == nullptr || w <= 0 || h <= 0) return;
    const CellDrawer draw{batch, sprite, *slot, texture, x, y, w, h};
    const float A = float(alpha);
    const int32_t toggledCells = displayed != 0 ? 4 : 0;
    if (!active) {
        draw(3 + toggledCells, rgb, A);
        return;
    }
    float remaining = 1.0f;
    if (pressTimer != kPressDuration) {
        const float p = 5.0f * pressTimer;
        // The pressed cell's weight rises from 0 at timer 0 to 1 at 0.1 seconds and falls back to
        // 0 at 0.2. At 0.05, p is 0.25 and the weight 0.5; with hoverFade 0.3 the hover cell then
        // gets 0.3 and the resting cell the last 0.2.
        const float pressedWeight = 1.0f - 2.0f * std::fabs(p - 0.5f);
        // The partial layers alone would let the background show through, so an opaque cell goes
        // underneath. A translucent component skips it, since the opaque cell would hide what lies
        // behind.
        if (alpha == 255 && pressedWeight < 1.0f) {
            draw((hoverFade == 1.0f ? 1 : 0) + (displayed != 0 ? 4 : 0), kWhite, 255.0f);
        }
        // The switch comes after the underlay was chosen, so in this frame the underlay still has
        // the old look while the layers drawn below take the new one.
        if (p > 0.5f) displayed = target ? 1 : 0;
        draw(target ? 6 : 2, rgb, pressedWeight * A);
        remaining = 1.0f - pressedWeight;
        if (remaining <= 0.0f) return;
    }
    const int32_t shownCells = displayed != 0 ? 4 : 0;
    if (hoverFade > 0.0f) {
        const float weight = std::min(remaining, hoverFade);
        // The same opaque underlay for a hover fade without a press. At hoverFade 1 the hover cell
        // itself has full weight and needs none.
        if (alpha == 255 && remaining == 1.0f && hoverFade < 1.0f) draw(shownCells, kWhite, 255.0f);
        draw(1 + shownCells, rgb, weight * A);
        remaining -= weight;
    }
    if (remaining > 0.0f) draw(shownCells, rgb, remaining * A);
}

// Buttons.

void ButtonComponent::StartPress()
{
    // Clearing firstFrameSeen lets Step show the pressed look even if the first frame is longer
    // than the animation. toggled is not touched, so a cancelled press can go back to it.
    look.pressTimer = 0.0f;
    look.firstFrameSeen = 0;
    if (toggleMode) shown = shown != 0 ? 0 : 1;
    hovered = 0;
    held = 0;
}

void ButtonComponent::ResetPress()
{
    hovered = 0;
    held = 0;
    look.ResetIdle();
    pressState = kIdle;
}

// Starts a press without a click and tells whether it is ready. Mode 1 is ready at once; other
// modes return false until HandleInput has moved the press from kPressed to kReady. Asking again
// in the meantime neither restarts the animation nor flips shown twice.
bool ButtonComponent::BeginPress()
{
    if (pressState == kPressed) return false;
    if (pressState == kReady || pressState == kFired) return true;
    if (active == 0) return false;
    if (pressMode != 1 && look.pressTimer < kPressDuration) {
        hovered = 0;
        held = 0;
        return false;
    }
    StartPress();
    if (pressMode == 1) {
        if (toggleMode) toggled = shown != 0;
        pressState = kReady;
        return true;
    }
    pressState = kPressed;
    return false;
}

void ButtonComponent::HandleInput(ComponentInput& input, int32_t, int32_t)
{
    bool heldNow = input.held;
    // Once a mode 2 button is held, it stays held for as long as the mouse button is down, even
    // when the input no longer reports it as held.
    if (pressMode == 2 && held != 0 && !heldNow) heldNow = input.buttonDown;
    if (active == 0) return;
    // kFired lasts until the next input call on an active button, which frees it for a new press.
    if (pressState == kFired) pressState = kIdle;
    // Outside mode 1, a click during a running animation is ignored.
    const bool started = input.click && (pressMode == 1 || look.pressTimer >= kPressDuration);
    if (started) StartPress();
    // These follow StartPress because it clears both flags.
    hovered = input.hovered ? 1 : 0;
    held = pressMode == 2 && heldNow ? 1 : 0;
    if (pressState == kIdle) {
        if (!started) return;
        if (pressMode == 1) {
            if (toggleMode) toggled = shown != 0;
            pressState = kReady;
        } else {
            pressState = kPressed;
        }
    } else if (pressState == kPressed && look.pressTimer >= kPressDuration) {
        // A mode 2 press that ends with the pointer off the button is cancelled: its deferred
        // operations are dropped and shown returns to the settled value.
        if (pressMode == 2 && hovered == 0) {
            if (input.runtime != nullptr) input.runtime->DropDeferredOps(*this);
            shown = toggled ? 1 : 0;
            pressState = kIdle;
        } else {
            // The toggle is committed only here, when the press completes.
            toggled = shown != 0;
            pressState = kReady;
        }
    }
}

// Deactivating cancels a press in progress and puts the look back to the settled toggle.
// Activating changes nothing but the flag.
void ButtonComponent::SetActive(bool value)
{
    active = value ? 1 : 0;
    if (value) return;
    shown = displayed = toggled ? 1 : 0;
    ResetPress();
}

// Setting the current value leaves a running press alone; a new value replaces all three toggle
// values and discards the press.
void ButtonComponent::SetToggled(bool value)
{
    if (value == toggled) return;
    toggled = value;
    shown = displayed = value ? 1 : 0;
    ResetPress();
}

void ButtonComponent::PreDraw()
{
    if (showObjectIcon && GetObjectId() != -1) RefreshIcon();
}

// Returns true only when the icon has a texture ready to draw. The sprite is created on first use,
// and its wornByLocalPlayer is taken from the button at that moment.
bool ButtonComponent::RefreshIcon()
{
    if (icon == nullptr) {
        icon = std::make_unique<ObjectSprite>();
        icon->colour = 0xFFFFFF;
        icon->alpha = 255;
        icon->wornByLocalPlayer = sprite.wornByLocalPlayer;
    }
    // A rendered icon is answered from the texture manager under its key, without rendering.
    IComponentServices* services = ComponentServices(client);
    ObjectIconServices reach;
    if (services == nullptr || !services->ComponentIconServices(reach)) return false;
    bool changed = false;
    if (icon->Render(*this, reach, changed) != ArchiveStatus::Ready) return false;
    // Only a changed icon is reported to the recent-object store, and not one worn by the local
    // player.
    if (changed && icon->wornByLocalPlayer == 0) {
        if (ObjectCacheStores* recent = services->ComponentObjectCache()) recent->TouchRecentId(uint64_t(icon->cachedKey));
    }
    return icon->icon != nullptr && icon->icon->IsReady();
}

void ButtonComponent::Draw(ComponentDrawArgs& args)
{
    // This returns before Step, so the press timer stands still while the component is fully
    // transparent.
    if (alpha == 0 || args.batch == nullptr) return;
    uint8_t A = alpha;
    if (args.runtime != nullptr && dragDrawMode == 0 && args.runtime->IsDragDrawn(*this)) A = uint8_t(A / 2);
    if (active != 0) look.Step(args.seconds, held != 0, hovered != 0);
    SceneRenderer* renderer = args.batch->Renderer();
    if (renderer != nullptr && sprite.Request(renderer->Textures(), this) == ArchiveStatus::Ready) {
        look.DrawLayers(*args.batch, sprite, args.x, args.y, width, height, colour, A, active != 0, displayed,
                        shown != 0);
    }
    if (showObjectIcon && GetObjectId() != -1 && RefreshIcon() && icon->icon->page->PageTexture() != nullptr) {
        // The icon's rows run bottom up.
        const TextureSlotRecord& slot = icon->icon->page->GetSlot(icon->icon->slot);
        args.batch->DrawQuad(args.x, args.y, args.x + width, args.y + height, (colour & 0xFFFFFFu) << 8 | A, slot.u,
                             slot.v + slot.dv, slot.u + slot.du, slot.v, icon->icon->page->PageTexture().get(), false);
    }
    const std::string* text = &textStyle.text;
    std::string other;
    IComponentServices* services = ComponentServices(client);
    const int32_t language = args.runtime != nullptr ? args.runtime->ComponentLanguage() : 0;
    // An object name takes precedence over the loading text, and the style's own text is the
    // fallback. other lives to the end of the function because text may point to it.
    if (nameTextFlag &&
        ObjectNameText::Build(other, *this, services != nullptr ? services->ComponentDefinitions() : nullptr,
                              language) &&
        !other.empty()) {
        text = &other;
    } else if (args.runtime != nullptr && args.runtime->IsPendingComponent(*this)) {
        other = ComponentLoadingText(language);
        text = &other;
    }
    int32_t bx = args.x, by = args.y, bw = width, bh = height;
    if (sprite.spriteId != -1) {
        // The text box shrinks by the part of the border that the inset does not cover: border 8
        // with inset 3 moves the left edge by 5. An inset larger than its border does not widen
        // the box.
        const int32_t left = std::max(0, sprite.borderLeft - insets[0]);
        const int32_t top = std::max(0, sprite.borderTop - insets[1]);
        const int32_t right = std::max(0, sprite.borderRight - insets[2]);
        const int32_t bottom = std::max(0, sprite.borderBottom - insets[3]);
        bx += left;
        by += top;
        bw -= left + right;
        bh -= top + bottom;
    }
    DrawLabel(client, textStyle, *text, bx, by, bw, bh, textStyle.alignX, textStyle.alignY, colour,
              alpha, uint8_t(uint32_t(A) * textStyle.alpha / 255u));
}

// Check boxes.

void CheckBoxComponent::ResetPress()
{
    pressed = hovered = held = 0;
    look.ResetIdle();
}

void CheckBoxComponent::SettlePress()
{
    // pressed marks a running animation and has no effect on checked, which changed when the press
    // began.
    if (pressed != 0 && look.pressTimer >= PressLook::kPressDuration) pressed = 0;
}

void CheckBoxComponent::HandleInput(ComponentInput& input, int32_t, int32_t)
{
    if (active == 0) return;
    SettlePress();
    if (input.click) {
        pressed = 1;
        look.pressTimer = 0.0f;
        look.firstFrameSeen = 0;
        // A click during a running press flips the value again and restarts the animation.
        checked = !checked;
        stateChanged = 1;
    }
    hovered = input.hovered ? 1 : 0;
    // A check box is never held, so its animation does not pause in the middle.
    held = 0;
}

// Unlike a button, this reports true as soon as the press starts. Further calls while pressed is
// set return true without flipping checked again.
bool CheckBoxComponent::BeginPress()
{
    if (pressed != 0) return true;
    if (active == 0) return false;
    pressed = 1;
    hovered = 0;
    look.pressTimer = 0.0f;
    look.firstFrameSeen = 0;
    checked = !checked;
    stateChanged = 1;
    held = 0;
    return true;
}

void CheckBoxComponent::SetActive(bool value)
{
    active = value ? 1 : 0;
    if (value) return;
    displayed = checked ? 1 : 0;
    ResetPress();
}

void CheckBoxComponent::SetChecked(bool value)
{
    if (value == checked) return;
    checked = value;
    displayed = value ? 1 : 0;
    ResetPress();
}

void CheckBoxComponent::BoxRect(int32_t x, int32_t y, int32_t& boxX, int32_t& boxY, int32_t& side) const
{
    // Size 0 means a square as high as the component. A box of 14 in a height of 20 sits 3 down.
    side = boxSize != 0 ? boxSize : height;
    boxY = y + (height - side) / 2;
    boxX = boxSide == -1 || boxSide == 2 ? x : x + width - side;
}

void CheckBoxComponent::LabelRect(int32_t x, int32_t, int32_t& labelX, int32_t& labelWidth, int32_t& alignX) const
{
    // This must agree with BoxRect on side and placement. With width 100 and side 16, a left box
    // puts the label at x + 21 and a right box sits at x + 84; either way the label is 79 wide,
    // with a gap of 5.
    const int32_t side = boxSize != 0 ? boxSize : height;
    labelX = boxSide == 2 || boxSide == -1 ? x + side + 5 : x;
    labelWidth = width - side - 5;
    alignX = boxSide == 1 || boxSide == 2 ? 2 : 0;
}

void CheckBoxComponent::Draw(ComponentDrawArgs& args)
{
    if (alpha == 0 || args.batch == nullptr) return;
    if (active != 0) look.Step(args.seconds, held != 0, hovered != 0);
    // Settling after Step ends the press in the frame that finishes the animation, without waiting
    // for input.
    SettlePress();
    int32_t boxX = 0, boxY = 0, side = 0;
    BoxRect(args.x, args.y, boxX, boxY, side);
    SceneRenderer* renderer = args.batch->Renderer();
    if (renderer != nullptr && sprite.Request(renderer->Textures(), this) == ArchiveStatus::Ready) {
        look.DrawLayers(*args.batch, sprite, boxX, boxY, side, side, colour, alpha, active != 0, displayed, checked);
    }
    const std::string* text = &textStyle.text;
    std::string loading;
    if (args.runtime != nullptr && args.runtime->IsPendingComponent(*this)) {
        loading = ComponentLoadingText(args.runtime->ComponentLanguage());
        text = &loading;
    }
    int32_t labelX = 0, labelWidth = 0, alignX = 0;
    LabelRect(args.x, args.y, labelX, labelWidth, alignX);
    DrawLabel(client, textStyle, *text, labelX, args.y, labelWidth, height, uint8_t(alignX), 1,
              colour, alpha, uint8_t(uint32_t(alpha) * textStyle.alpha / 255u));
}

}  // namespace mrv
