#include "client/dev/DebugOverlays.h"

namespace mrv {

namespace {
constexpr int32_t kConnectionStatusPanel = 19;
}  // namespace

DebugOverlays::DebugOverlays(Input* input, SceneRenderer* renderer, Draw2DRecord* draw2D, bool shownFlag)
    : shown(shownFlag), m_input(input), m_renderer(renderer), m_draw2D(draw2D) {
    m_displays.reserve(kDisplayRoom);
}

bool& DebugOverlays::DiagnosticsFlag() {
    static bool flag = false;
    return flag;
}

void DebugOverlays::CreateFpsDisplays() {
    for (int32_t code : {FpsCounterDisplay::kTickCounter, FpsCounterDisplay::kFrameCounter}) {
        auto display = std::make_shared<FpsCounterDisplay>(code);
        display->SetLineHeight(lineHeight);
        AddDisplay(std::move(display));
    }
}

void DebugOverlays::ShowDiagnostics(bool on) {
    if (!on) {
        shown = false;
        return;
    }
    DiagnosticsFlag() = true;
    secondFlag = false;
    for (const std::shared_ptr<DebugDisplay>& display : m_displays) {
        if (display && display->m_typeCode == kConnectionStatusPanel) display->m_enabled = true;
    }
    shown = true;
}

}  // namespace mrv
