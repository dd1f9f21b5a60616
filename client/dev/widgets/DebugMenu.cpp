// The debug panel: drawing with clip and scroll bars, the refresh rule, input routing and focus.
#include "client/dev/widgets/DebugMenu.h"

#include <algorithm>

#include "app/GraphicsApp.h"
#include "app/input/Input.h"
#include "client/renderer/SceneRenderer.h"
#include "client/text/Batch2D.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/TextRenderer.h"

namespace mrv {

namespace {

// Paints a tree of widgets at a screen position and hands pointer and key input back to it. Draw
// comes first in each round: it measures the tree and stores the panel rectangle and content size
// that hit tests, scroll limits and focus scrolling then read. Widgets work in content
// coordinates, so painting subtracts the scroll offsets and input adds them. A press travels down
// from the root group, while moves, releases and keys go to the focused widget, so a widget that
// wants the rest of a gesture has to take the focus on the press. Painting calls share one colour
// register, m_colour, which stays set until changed.
constexpr uint32_t kScrollTrack = 0x000000FFu;
constexpr uint32_t kScrollThumb = 0xFFFFFFFFu;
constexpr int32_t kScrollBarWidth = 6;

// Scales the three upper bytes and keeps the low byte, the alpha. A channel of 0x70 (112) becomes
// 134 at factor 1.2 and 67 at 0.6; 0xFF at 1.2 would be 306 and is held at 255, so it cannot spill
// into the next byte.
uint32_t ScaleColour(uint32_t colour, float factor)
{
    uint32_t out = colour & 0xFFu;
    for (int shift = 8; shift <= 24; shift += 8) {
        const int32_t c = std::min(255, int32_t(float((colour >> shift) & 0xFFu) * factor));
        out |= uint32_t(c) << shift;
    }
    return out;
}

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

}  // namespace

DebugMenu::DebugMenu(Batch2D& batch, TextRenderer& text, GraphicsApp& app)
    : m_batch(batch), m_text(text), m_app(app), m_root(std::make_shared<DebugGroup>("", true))
{
}

DebugMenu::~DebugMenu()
{
    // Widgets may outlive the panel through shared pointers held elsewhere, so the tree drops its
    // callbacks and child links before the root is let go.
    m_root->ReleaseCallbacks();
    m_root.reset();
    m_font.reset();
    m_focused.reset();
}

void DebugMenu::Add(const std::shared_ptr<DebugWidget>& widget)
{
    // weak_from_this() is still empty in the constructor, so the root gets its menu here, before
    // AddChild passes it on to the widget.
    m_root->SetMenu(weak_from_this());
    m_root->AddChild(widget);
}

std::shared_ptr<DebugGroup> DebugMenu::AddGroup(const char* label)
{
    auto group = std::make_shared<DebugGroup>(label, true);
    Add(group);
    return group;
}

void DebugMenu::SetFont(std::shared_ptr<Font> font)
{
    m_font = std::move(font);
    // Sizes measured with the old font no longer hold. The rectangles are zeroed too, so widgets
    // have no place for hit tests until the next Draw.
    m_root->InvalidateLayout();
    // Subtracted from the top of each text drawn: an ascent of 12 and a baseline offset of 3 give
    // 8, which raises the text by 8 pixels.
    m_textOffset = m_font ? Ascent() - m_font->Face()->BaselineOffset() - 1 : 0;
    m_scrollX = m_scrollY = 0;
}

bool DebugMenu::MeasureRoot(int32_t& width, int32_t& height) { return m_root->Measure(width, height); }

void DebugMenu::Draw(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!m_font) return;
    // Holds a reference for the length of the call, so the panel cannot be destroyed while its
    // widgets draw.
    const std::shared_ptr<DebugMenu> keep = weak_from_this().lock();
    m_root->SetMenu(weak_from_this());
    const uint64_t frame = m_app.m_frameCount;
    // Shown again after a frame without a draw (or for the first time): the owners push
    // their values.
    if (!m_everDrawn || m_lastDrawnFrame + 1 < frame) m_root->Refresh();
    // The flag starts set and is cleared here, so the state is saved once, on the first draw that
    // has a font.
    if (m_saveOnNextDraw) {
        m_root->SaveState();
        m_saveOnNextDraw = false;
    }
    m_everDrawn = true;
    m_lastDrawnFrame = frame;

    // A provisional rectangle: without a maximum size, VisibleWidth and VisibleHeight read m_rect,
    // and widgets may ask for them while being measured. The measured size replaces it below; if
    // measuring fails, the given bounds stay.
    m_rect = {x, y, x + w, y + h};
    int32_t cw = 0, ch = 0;
    if (!m_root->Measure(cw, ch)) return;
    m_rect = {x, y, x + cw, y + ch};
    m_contentWidth = cw;
    m_contentHeight = ch;
    const int32_t vw = VisibleWidth(), vh = VisibleHeight();
    // Needs the new content size: a tree that shrank since the last frame could otherwise stay
    // scrolled past its end.
    ClampScroll();

    SceneRenderer* renderer = m_batch.Renderer();
    ClipRect saved{};
    if (renderer != nullptr) {
        saved = renderer->Clip();
        renderer->SetClipRect(x, y, vw, vh, true);
    }
    m_root->Draw(x, y);
    if (m_scrollBarsShown) {
        const bool opaque = m_batch.Opaque();
        if (vh < ch && vh > 0) {
            // The thumb takes the visible share of the track, and its offset maps the scroll range
            // to the free track. With 100 of 400 pixels visible the thumb is 25 high; at scroll
            // 150 of 300 it sits at 37, and at 300 it sits at 75 and ends exactly at 100. The test
            // above also keeps ch - vh from being zero.
            const int32_t thumb = vh * vh / ch;
            const int32_t at = (vh - thumb) * m_scrollY / (ch - vh);
            const int32_t bx = x + vw - kScrollBarWidth;
            m_batch.DrawQuad(bx, y, x + vw, y + vh, kScrollTrack, 0, 0, 1, 1, nullptr, opaque);
            m_batch.DrawQuad(bx, y + at, x + vw, y + at + thumb, kScrollThumb, 0, 0, 1, 1, nullptr, opaque);
        }
        if (vw < cw && vw > 0) {
            const int32_t thumb = vw * vw / cw;
            const int32_t at = (vw - thumb) * m_scrollX / (cw - vw);
            const int32_t by = y + vh - kScrollBarWidth;
            m_batch.DrawQuad(x, by, x + vw, y + vh, kScrollTrack, 0, 0, 1, 1, nullptr, opaque);
            m_batch.DrawQuad(x + at, by, x + at + thumb, y + vh, kScrollThumb, 0, 0, 1, 1, nullptr, opaque);
        }
    }
    if (renderer != nullptr) renderer->Clip() = saved;
}

// Takes its shades from the colour register and puts the register back, so a caller can go on
// filling in the same colour. The dark edges lie at x + w and y + h, just outside the box, so the
// frame spans w + 1 by h + 1 pixels.
void DebugMenu::DrawBevel(int32_t x, int32_t y, int32_t w, int32_t h, bool sunken)
{
    const uint32_t base = m_colour;
    uint32_t light = ScaleColour(base, 1.2f);
    uint32_t dark = ScaleColour(base, 0.6f);
    if (sunken) std::swap(light, dark);
    m_colour = light;
    FillQuad(x, y, x + w, y + 1);
    FillQuad(x, y, x + 1, y + h);
    m_colour = dark;
    FillQuad(x, y + h, x + w + 1, y + h + 1);
    FillQuad(x + w, y, x + w + 1, y + h);
    m_colour = base;
}

void DebugMenu::FillQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // A translucent colour is never drawn as opaque; for full alpha the batch's own setting
    // decides.
    const bool opaque = (m_colour & 0xFFu) == 0xFFu ? m_batch.Opaque() : false;
    m_batch.DrawQuad(x0 - m_scrollX, y0 - m_scrollY, x1 - m_scrollX, y1 - m_scrollY, m_colour, 0, 0, 1, 1, nullptr,
                     opaque);
}

void DebugMenu::DrawTextLine(const std::string& text, int32_t x, int32_t top, uint8_t mode)
{
    if (!m_font || text.empty()) return;
    m_text.DrawAlignedText(Bytes(text), text.size(), x - m_scrollX, top - m_textOffset - m_scrollY, *m_font, 0, mode,
                           m_colour, m_shadowColour, true);
}

void DebugMenu::DrawTextBox(const std::string& text, int32_t x, int32_t top, int32_t w, int32_t h)
{
    if (!m_font || text.empty()) return;
    m_text.DrawWrappedText(Bytes(text), text.size(), x - m_scrollX, top - m_textOffset - m_scrollY, *m_font, w, h, 0,
                           0, 0, 1, m_colour, m_shadowColour, true);
}

// The result must go back to PopClip, in reverse order when calls are nested, since PopClip
// restores the whole rectangle. Without a renderer nothing is set, and PopClip ignores the
// placeholder.
DebugMenu::Clip DebugMenu::PushClip(int32_t x, int32_t y, int32_t w, int32_t h)
{
    SceneRenderer* renderer = m_batch.Renderer();
    if (renderer == nullptr) return {-1, -1, -1, -1, -1, -1};
    const ClipRect c = renderer->Clip();
    // Within the panel's own clip: a widget never paints outside the panel.
    renderer->SetClipRect(x - m_scrollX, y - m_scrollY, w, h, c.left == -1);
    return {c.left, c.top, c.right, c.bottom, c.width, c.height};
}

void DebugMenu::PopClip(const Clip& saved)
{
    SceneRenderer* renderer = m_batch.Renderer();
    if (renderer == nullptr) return;
    renderer->Clip() = ClipRect{saved.left, saved.top, saved.right, saved.bottom, saved.width, saved.height};
}

int32_t DebugMenu::TextWidth(const std::string& text) const
{
    if (!m_font || text.empty()) return 0;
    return Font::MeasureText(Bytes(text), text.size(), *m_font->Face(), -1, true);
}

int32_t DebugMenu::Ascent() const { return m_font ? m_font->Face()->Ascent() : 0; }
int32_t DebugMenu::Descent() const { return m_font ? m_font->Face()->Descent() : 0; }
int32_t DebugMenu::ControlHeight() const { return std::max(15, Ascent() + Descent()); }

int32_t DebugMenu::CentringOffset() const
{
    // A font record's first reserved byte (0 for a FreeType face).
    return m_font ? m_font->Face()->Reserved(0) : 0;
}

bool DebugMenu::InsidePanel(float x, float y) const
{
    // Where the panel was drawn: a maximum above the content's size does not widen it.
    const int32_t ix = int32_t(x), iy = int32_t(y);
    // With a maximum width of 300 and content 200 wide the panel counts as 200 wide; with a
    // maximum of 150 it counts as 150. Both edges belong to the panel.
    const int32_t w = std::min(VisibleWidth(), m_rect.x1 - m_rect.x0);
    const int32_t h = std::min(VisibleHeight(), m_rect.y1 - m_rect.y0);
    return ix >= m_rect.x0 && ix <= m_rect.x0 + w && iy >= m_rect.y0 && iy <= m_rect.y0 + h;
}

void DebugMenu::ClampScroll()
{
    // Zero is applied last because the upper limit can be negative: content of 100 in a visible
    // width of 300 gives -200, which becomes 0.
    m_scrollX = std::max(0, std::min(m_scrollX, m_contentWidth - VisibleWidth()));
    m_scrollY = std::max(0, std::min(m_scrollY, m_contentHeight - VisibleHeight()));
}

bool DebugMenu::OnMouseDown(float x, float y)
{
    m_dragging = false;
    if (!InsidePanel(x, y)) {
        ClearFocus();
        return false;
    }
    const std::shared_ptr<DebugGroup> root = m_root;
    // A press that no widget uses starts dragging the background. It still counts as used, since
    // it hit the panel.
    if (!root->OnMouseButton(x + float(m_scrollX), y + float(m_scrollY), true)) {
        m_pressX = x;
        m_pressY = y;
        m_dragging = true;
    }
    return true;
}

bool DebugMenu::OnMouseMove(float x, float y)
{
    if (m_dragging) {
        // The content follows the pointer: moving it up by 5 adds 5 to m_scrollY. The anchor moves
        // along even at a limit, so turning back after an overshoot scrolls at once.
        m_scrollX = std::max(0, std::min(int32_t(m_pressX - x) + m_scrollX, m_contentWidth - VisibleWidth()));
        m_scrollY = std::max(0, std::min(int32_t(m_pressY - y) + m_scrollY, m_contentHeight - VisibleHeight()));
        m_pressX = x;
        m_pressY = y;
        return true;
    }
    // The focused widget receives moves even when the pointer has left it or the panel, so it can
    // track a held button.
    if (const std::shared_ptr<DebugWidget> focused = m_focused.lock()) {
        return focused->OnMouseMove(x + float(m_scrollX), y + float(m_scrollY));
    }
    return false;
}

bool DebugMenu::OnMouseUp(float x, float y)
{
    if (m_dragging) {
        m_dragging = false;
        return false;
    }
    const std::shared_ptr<DebugWidget> focused = m_focused.lock();
    // The release goes to the widget that took the focus on the press, wherever the pointer is
    // now. If the widget does not use it, the focus is dropped.
    if (focused && focused->OnMouseButton(x + float(m_scrollX), y + float(m_scrollY), false)) return true;
    ClearFocus();
    return false;
}

bool DebugMenu::OnHover(float x, float y)
{
    // Highlights stay as they are while the button is held, so a drag does not light up the
    // widgets it crosses.
    if (IsMouseButtonDown(0)) return false;
    const float cx = x + float(m_scrollX), cy = y + float(m_scrollY);
    const std::shared_ptr<DebugGroup> root = m_root;
    if (InsidePanel(x, y) && root->Rect().Contains(cx, cy)) {
        root->SetHovered(true);
        root->OnHover(cx, cy);
        return true;
    }
    root->SetHovered(false);
    return false;
}

bool DebugMenu::OnWheel(float x, float y, float delta)
{
    if (!InsidePanel(x, y)) return false;
    const float cx = x + float(m_scrollX), cy = y + float(m_scrollY);
    const std::shared_ptr<DebugWidget> focused = m_focused.lock();
    // A focused widget under the pointer gets the wheel first; if it declines, the panel scrolls
    // by 20 pixels per unit, so a delta of 2 lowers m_scrollY by 40.
    if (focused && focused->Rect().Contains(cx, cy) && focused->OnWheel(cx, cy, delta)) return true;
    m_scrollY -= 20 * int32_t(delta);
    ClampScroll();
    return true;
}

bool DebugMenu::HasKeyboardFocus() const
{
    const std::shared_ptr<DebugWidget> focused = m_focused.lock();
    return focused && focused->IsFocusable();
}

bool DebugMenu::OnChar(int32_t code)
{
    const std::shared_ptr<DebugWidget> focused = m_focused.lock();
    return focused && focused->OnChar(code);
}

bool DebugMenu::OnKeyDown(int32_t code)
{
    // Tab and Escape are taken before the focused widget sees them and count as used even when
    // nothing has the focus.
    if (code == kKeyTab) {
        if (IsKeyDown(kKeyShift)) {
            FocusPrevious();
        } else {
            FocusNext();
        }
        return true;
    }
    if (code == kKeyEscape) {
        ClearFocus();
        return true;
    }
    const std::shared_ptr<DebugWidget> focused = m_focused.lock();
    return focused && focused->OnKeyDown(code);
}

bool DebugMenu::OnKeyUp(int32_t code)
{
    const std::shared_ptr<DebugWidget> focused = m_focused.lock();
    return focused && focused->OnKeyUp(code);
}

void DebugMenu::SetFocus(const std::shared_ptr<DebugWidget>& widget)
{
    const std::shared_ptr<DebugWidget> old = m_focused.lock();
    // Focusing the same widget again does not scroll it back into view.
    if (old == widget) return;
    if (old) old->SetFocused(false);
    m_focused = widget;
    if (!widget) return;
    widget->SetFocused(true);
    const DebugRect& r = widget->Rect();
    // A widget without a rectangle has not been laid out yet, so there is nothing to scroll to.
    if (r.IsZero()) return;
    // Into view with a 4-pixel edge and a 14-pixel margin, against the visible part of the
    // panel (content coordinates are screen coordinates plus the offsets).
    const int32_t left = m_rect.x0, top = m_rect.y0;
    const int32_t right = left + VisibleWidth(), bottom = top + VisibleHeight();
    // With right at 300 and no scroll, a widget ending at 320 is past 296, so the scroll becomes
    // 34 and the widget ends at 286. Left and top are tested after right and bottom, so they win
    // for a widget larger than the panel.
    if (r.x1 - m_scrollX > right - 4) m_scrollX = r.x1 + 14 - right;
    if (r.x0 - m_scrollX < left + 4) m_scrollX = r.x0 - 14 - left;
    if (r.y1 - m_scrollY > bottom - 4) m_scrollY = r.y1 + 14 - bottom;
    if (r.y0 - m_scrollY < top + 4) m_scrollY = r.y0 - 14 - top;
    ClampScroll();
}

void DebugMenu::ClearFocus()
{
    if (const std::shared_ptr<DebugWidget> focused = m_focused.lock()) focused->SetFocused(false);
    m_focused.reset();
}

// Moves among the siblings of the focused widget, wrapping at both ends and skipping those that
// are not focusable. Without a focus or a parent nothing happens.
void DebugMenu::FocusStep(int32_t direction)
{
    const std::shared_ptr<DebugWidget> focused = m_focused.lock();
    if (!focused) return;
    const std::shared_ptr<DebugGroup> parent = focused->Parent();
    if (!parent) return;
    const auto& children = parent->Children();
    const auto n = int32_t(children.size());
    int32_t at = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (children[size_t(i)] == focused) at = i;
    }
    if (at < 0) return;
    for (int32_t step = 1; step < n; ++step) {
        // The second + n and % n keep the index from going negative: from child 0 of 4 one step
        // back gives -1, then 3. Steps stop at n - 1, so the search does not return to its start.
        const std::shared_ptr<DebugWidget>& next = children[size_t(((at + direction * step) % n + n) % n)];
        if (next->IsFocusable()) {
            SetFocus(next);
            return;
        }
    }
}

void DebugMenu::FocusNext() { FocusStep(1); }
void DebugMenu::FocusPrevious() { FocusStep(-1); }

}  // namespace mrv
