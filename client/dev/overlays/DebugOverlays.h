// The debug overlays: small text panels drawn over the game after the interfaces, stacked
// downwards from an anchor, each with a history graph to the left of its text and growing from
// one line to three while the mouse rests on it. Everything runs on "Main".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/prefs/DiagnosticsOverlays.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class DebugMenu;
class DebugOverlays;
class Font;
class Input;
class SceneRenderer;
class TextRenderer;

// A float that moves linearly from a start value at the start time to an end value at the end
// time (milliseconds).
struct AnimatedValue {
    uint64_t m_startTime = 0;
    float m_startValue = 0.0f;
    uint64_t m_endTime = 0;
    float m_endValue = 0.0f;

    float Value(uint64_t now) const;
    // From the value at now to target over duration milliseconds.
    void Retarget(uint64_t now, float target, uint64_t duration);
};

// The RGB part (0xRRGGBB00) of a traffic-light colour for a value from zero (worst, red) to full
// (best, green); above full it runs on through blue to lavender. Bounds in either order.
uint32_t DebugColourRamp(int32_t value, int32_t zero, int32_t full);

// One panel's recent samples, oldest first: a value that took effect at its time and holds until
// the next sample. Nodes come from a pool inside the object before the heap.
class DebugHistory {
public:
    static constexpr size_t kPoolNodes = 3072;
    // The history keeps this much more than the graph shows, in thousandths of its window.
    static constexpr int64_t kKeptPerMille = 1100;

    struct Node {
        Node* prev;
        Node* next;
        int32_t value;
        uint64_t time;
    };

    DebugHistory() = default;
    ~DebugHistory();
    DebugHistory(const DebugHistory&) = delete;
    DebugHistory& operator=(const DebugHistory&) = delete;

    // Records value at time when it differs from the newest sample; time 0 adds nothing. Trims
    // the oldest end to the window plus 10 %, keeping one sample older than that.
    void AddSample(uint64_t time, int32_t value);
    // Removes every sample older than node.
    void RemoveBefore(Node* node);
    void Clear();

    Node* Oldest() const { return m_head; }
    Node* Newest() const { return m_tail; }
    size_t Size() const { return m_size; }

    uint64_t m_oldestTime = 0;
    bool m_higherIsBetter = false;
    int32_t m_windowSeconds = 0;
    int32_t m_graphLeft = 0, m_graphTop = 0, m_graphWidth = 0, m_graphHeight = 0;
    int32_t m_scaleMax = 1;
    int32_t m_mean = 0, m_min = 0, m_max = 0;

private:
    Node* TakeNode();
    void ReturnNode(Node* node);
    void Unlink(Node* node);
    bool InPool(const Node* node) const { return node >= m_pool && node < m_pool + kPoolNodes; }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    size_t m_size = 0;
    Node* m_free = nullptr;
    size_t m_poolUsed = 0;
    Node m_pool[kPoolNodes];
};

// A panel of the overlays: fed once per logic tick, drawn once per frame.
class DebugDisplay : public std::enable_shared_from_this<DebugDisplay> {
public:
    static constexpr uint32_t kShadow = 0x000000FFu;
    static constexpr uint64_t kExpandMs = 500;

    DebugDisplay(DebugOverlays* owner, int32_t id, bool visible);
    virtual ~DebugDisplay() = default;
    DebugDisplay(const DebugDisplay&) = delete;
    DebugDisplay& operator=(const DebugDisplay&) = delete;

    // With the right edge at x and the top at y; nothing at time 0.
    virtual void Draw(uint64_t now, int32_t x, int32_t y);
    virtual bool IsActive(uint64_t now) { return HasData(now); }
    virtual void Tick(uint64_t) {}
    virtual void RegisterOptions(DebugMenu&) {}
    virtual void SetLineHeight(int32_t height);
    // One right-aligned line; the first line sits at the bottom of the panel.
    virtual void DrawTextLine(const std::string& text, int32_t x, int32_t y, uint32_t colour, uint32_t shadow);
    // How far line (0 the first) shows in the panel's current height, 0..255.
    virtual int32_t GetLineFade(int32_t line) const;
    virtual void DrawContents(int32_t, int32_t) {}
    virtual bool HasData(uint64_t) { return true; }

    // No panel draws a graph while false.
    static bool s_showGraphs;

    DebugOverlays* m_owner;
    int32_t m_expandState = 0;
    int32_t m_alpha = 128;
    AnimatedValue m_alphaAnim{0, 0.0f, 0, 128.0f};
    AnimatedValue m_heightAnim;
    int32_t m_hoverRect[4] = {0, 0, 0, 0};
    int32_t m_width = 60;
    int32_t m_currentHeight = 10;
    int32_t m_lineStep = 1;
    int32_t m_expandedHeight = 1;
    bool m_visible;
    bool m_keepExpanded = false;
    int32_t m_id;
    DebugHistory m_history;
    int32_t m_graphWidth = 0;
    uint64_t m_lastDrawTime = 0;

private:
    void DrawGraph(uint64_t now, int32_t x, int32_t y);
};

class DebugOverlays final : public IDiagnosticsOverlays, public IDeviceListener {
public:
    static constexpr size_t kDisplayRoom = 20;
    static constexpr int32_t kConnectionStatusId = 19;

    // Registers with the render device (group 1) when there is one.
    DebugOverlays(Input& input, SceneRenderer& renderer, TextRenderer& textRenderer, bool enabled);
    ~DebugOverlays() override;

    // Gives the display the current line height and appends it.
    void AddDisplay(std::shared_ptr<DebugDisplay> display);
    // Every visible panel with data, stacked from the anchor; nothing while disabled or without
    // a font. The first call (and the first after a device loss) takes the font's line height.
    void DrawAll(const std::shared_ptr<Font>& font);
    // Every panel's Tick, enabled or not.
    void TickAll(uint64_t now);
    // On: graphs on, no hover expansion, the connection panel visible and the overlays enabled;
    // off: disabled.
    void ShowDiagnostics(bool on) override;

    void OnDeviceLost() override { m_initialised = false; }
    void OnDeviceReset(int32_t phase) override
    {
        if (phase == 0) m_initialised = false;
    }
    void OnDeviceEvent(const DeviceEvent*) override {}

    const std::vector<std::shared_ptr<DebugDisplay>>& Displays() const { return m_displays; }
    Input& GetInput() const { return m_input; }
    SceneRenderer& Renderer() const { return m_renderer; }
    TextRenderer& Text() const { return m_textRenderer; }
    Font* GetFont() const { return m_font.get(); }

    bool m_enabled;
    bool m_hoverExpand = true;
    int32_t m_anchorX = 0;
    int32_t m_anchorY = 0;
    int32_t m_lineHeight = 0;

private:
    Input& m_input;
    SceneRenderer& m_renderer;
    TextRenderer& m_textRenderer;
    std::shared_ptr<Font> m_font;
    bool m_initialised = false;
    std::vector<std::shared_ptr<DebugDisplay>> m_displays;
};

}  // namespace mrv
