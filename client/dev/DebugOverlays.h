// The debug overlays: the panels (displays) drawn over the game, shown or hidden as a whole,
// and the base of every panel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/prefs/DiagnosticsOverlays.h"

namespace mrv {

class Input;
class SceneRenderer;
struct Draw2DRecord;

class DebugDisplay {
public:
    virtual ~DebugDisplay() = default;

    void SetLineHeight(int32_t height) { m_lineHeight = height; }
    int32_t LineHeight() const { return m_lineHeight; }
    // The display's current text lines.
    virtual std::vector<std::string> Lines() const { return {}; }

    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_period = 0;
    int32_t m_padding = 0;
    int32_t m_scaleX = 0;
    int32_t m_scaleY = 0;
    uint16_t m_flags = 0;
    int32_t m_typeCode = 0;
    float m_width = 0.0f;
    bool m_enabled = false;

private:
    int32_t m_lineHeight = 0;
};

// Frames per second, over the logic ticks or the rendered frames.
class FpsCounterDisplay final : public DebugDisplay {
public:
    static constexpr int32_t kTickCounter = 1;
    static constexpr int32_t kFrameCounter = 2;

    explicit FpsCounterDisplay(int32_t typeCode) { m_typeCode = typeCode; }
};

class DebugOverlays final : public IDiagnosticsOverlays {
public:
    static constexpr size_t kDisplayRoom = 20;
    static constexpr int32_t kDefaultLineHeight = 14;

    DebugOverlays(Input* input, SceneRenderer* renderer, Draw2DRecord* draw2D, bool shown);

    // The process-wide diagnostics flag the Diagnostics option sets.
    static bool& DiagnosticsFlag();

    // The two frame-rate counters.
    void CreateFpsDisplays();
    // On: the diagnostics flag set, the connection panel enabled and the overlays shown.
    void ShowDiagnostics(bool on) override;
    void AddDisplay(std::shared_ptr<DebugDisplay> display) { m_displays.push_back(std::move(display)); }

    Input* GetInput() const { return m_input; }
    SceneRenderer* Renderer() const { return m_renderer; }
    Draw2DRecord* Draw2D() const { return m_draw2D; }
    const std::vector<std::shared_ptr<DebugDisplay>>& Displays() const { return m_displays; }

    bool shown;
    bool secondFlag = true;
    int32_t lineHeight = kDefaultLineHeight;

private:
    Input* m_input;
    SceneRenderer* m_renderer;
    Draw2DRecord* m_draw2D;
    std::vector<std::shared_ptr<DebugDisplay>> m_displays;
};

}  // namespace mrv
