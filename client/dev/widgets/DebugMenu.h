// The on-screen panel of one debug widget tree: draws it at a position through the 2-D batch
// and the text renderer with a clip rectangle and scroll bars, asks the owners for their values
// when it is shown again, and routes pointer and key input to the widgets (a focused widget,
// background dragging, Tab between lists). Created as a shared object by its owner. Takes no
// locks: the owner keeps drawing ("Main") and input (its input thread) apart.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/dev/widgets/DebugWidget.h"

namespace mrv {

class Batch2D;
class Font;
class GraphicsApp;
class TextRenderer;

class DebugMenu final : public std::enable_shared_from_this<DebugMenu> {
public:
    static constexpr int32_t kKeyTab = 0x30;
    static constexpr int32_t kKeyShift = 0x38;
    static constexpr int32_t kKeyEscape = 0x35;
    static constexpr uint32_t kDefaultShadowColour = 0x20202080u;

    // app: the frame counter the refresh rule reads and the frame-task queue events go to.
    DebugMenu(Batch2D& batch, TextRenderer& text, GraphicsApp& app);
    ~DebugMenu();
    DebugMenu(const DebugMenu&) = delete;
    DebugMenu& operator=(const DebugMenu&) = delete;

    void Add(const std::shared_ptr<DebugWidget>& widget);
    // A framed group, added and returned.
    std::shared_ptr<DebugGroup> AddGroup(const char* label);
    void SetFont(std::shared_ptr<Font> font);
    bool MeasureRoot(int32_t& width, int32_t& height);
    // Once per frame while shown; (w, h) bounds the panel until the tree has been measured.
    void Draw(int32_t x, int32_t y, int32_t w, int32_t h);
    // The one-pixel frame in the colour register, lighter top and left unless sunken.
    void DrawBevel(int32_t x, int32_t y, int32_t w, int32_t h, bool sunken);

    // Screen coordinates; true when the menu used the event.
    bool OnMouseDown(float x, float y);
    bool OnMouseUp(float x, float y);
    bool OnMouseMove(float x, float y);
    bool OnHover(float x, float y);
    bool OnWheel(float x, float y, float delta);

    bool HasKeyboardFocus() const;
    bool OnChar(int32_t code);
    bool OnKeyDown(int32_t code);
    bool OnKeyUp(int32_t code);

    void SetFocus(const std::shared_ptr<DebugWidget>& widget);
    void ClearFocus();
    void FocusNext();
    void FocusPrevious();

    // -1: no limit.
    void SetMaxSize(int32_t width, int32_t height)
    {
        m_maxWidth = width;
        m_maxHeight = height;
    }
    void SetScrollBarsShown(bool shown) { m_scrollBarsShown = shown; }
    int32_t VisibleWidth() const { return m_maxWidth != -1 ? m_maxWidth : m_rect.x1 - m_rect.x0; }
    int32_t VisibleHeight() const { return m_maxHeight != -1 ? m_maxHeight : m_rect.y1 - m_rect.y0; }
    int32_t ScrollX() const { return m_scrollX; }
    int32_t ScrollY() const { return m_scrollY; }
    const DebugRect& ScreenRect() const { return m_rect; }
    bool IsDragging() const { return m_dragging; }
    const std::shared_ptr<DebugGroup>& Root() const { return m_root; }
    std::shared_ptr<DebugWidget> Focused() const { return m_focused.lock(); }

    // What widgets paint and measure with.
    Font* GetFont() const { return m_font.get(); }
    GraphicsApp& App() const { return m_app; }
    Batch2D& Batch() const { return m_batch; }
    int32_t TextWidth(const std::string& text) const;
    int32_t Ascent() const;
    int32_t Descent() const;
    // max(15, ascent + descent): the least height of a control.
    int32_t ControlHeight() const;
    // The font's byte that centres a label vertically in a box.
    int32_t CentringOffset() const;
    // The top of a label centred in a box at top of height h (before the text offset).
    int32_t CentredTop(int32_t top, int32_t h) const { return top + h / 2 + 2 - CentringOffset(); }
    void SetColour(uint32_t colour) { m_colour = colour; }
    uint32_t Colour() const { return m_colour; }
    // A solid quad in the colour register, at content coordinates.
    void FillQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h) { FillQuad(x, y, x + w, y + h); }
    // One line in the colour register with its top at content (x, top); mode 0 starts at x,
    // 2 ends there.
    void DrawTextLine(const std::string& text, int32_t x, int32_t top, uint8_t mode = 0);
    // The text cut to a box at content (x, top) of size (w, h).
    void DrawTextBox(const std::string& text, int32_t x, int32_t top, int32_t w, int32_t h);
    // Intersects the clip rectangle with a content rectangle; the previous one is given back.
    struct Clip {
        int32_t left, top, right, bottom, width, height;
    };
    Clip PushClip(int32_t x, int32_t y, int32_t w, int32_t h);
    void PopClip(const Clip& saved);

private:
    bool InsidePanel(float x, float y) const;
    void ClampScroll();
    void FocusStep(int32_t direction);

    Batch2D& m_batch;
    TextRenderer& m_text;
    GraphicsApp& m_app;
    std::shared_ptr<DebugGroup> m_root;
    std::weak_ptr<DebugWidget> m_focused;
    std::shared_ptr<Font> m_font;
    int32_t m_textOffset = 0;
    uint64_t m_lastDrawnFrame = 0;
    bool m_everDrawn = false;
    DebugRect m_rect;
    int32_t m_contentWidth = 0;
    int32_t m_contentHeight = 0;
    bool m_dragging = false;
    float m_pressX = 0;
    float m_pressY = 0;
    int32_t m_scrollY = 0;
    int32_t m_scrollX = 0;
    int32_t m_maxWidth = -1;
    int32_t m_maxHeight = -1;
    uint32_t m_colour = 0xFFFFFFFFu;
    uint32_t m_shadowColour = kDefaultShadowColour;
    bool m_scrollBarsShown = true;
    bool m_saveOnNextDraw = true;
};

}  // namespace mrv
