// The frame-rate panels: the current rate and frame time coloured against 60 frames per second,
// the mean, best and worst rates of the frame statistics and, expanded, the lowest and peak
// rates of the graph's last walk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/dev/overlays/DebugOverlays.h"
#include "core/time/FrameTimer.h"

namespace mrv {

class FpsCounterDisplay : public DebugDisplay {
public:
    static constexpr int32_t kId = 1;
    static constexpr uint32_t kTextColour = 0x40FF40FFu;
    static constexpr uint64_t kDefaultUpdateDelayNs = 250000000u;

    // The statistics source answers null while there are none.
    using StatsSource = std::function<FrameTimer*()>;

    FpsCounterDisplay(DebugOverlays* owner, std::string name, StatsSource stats);

    void RegisterOptions(DebugMenu& menu) override;
    void DrawContents(int32_t x, int32_t y) override;
    // Samples the current rate while there are statistics; otherwise empties the history and
    // hides the panel.
    bool HasData(uint64_t now) override;
    const std::string& GetName() const { return m_name; }
    FrameTimer* GetFrameStats() const { return m_stats ? m_stats() : nullptr; }
    // The statistics' rates: the render thread's as its thread last copied them, any other
    // timer's directly. False without statistics.
    bool ReadFrameRates(FrameRates& out) const;
    // The statistics' averages and extremes and the panel's history cleared.
    void ResetCounter();

    int64_t m_countdown = 0;
    uint64_t m_updateDelay = kDefaultUpdateDelayNs;
    float m_shownFps = 0.0f;
    float m_shownMs = 0.0f;
    // The sample count the slider last asked for (0: none yet).
    uint32_t m_sampleCount = 0;

private:
    void ClearHistory();

    std::string m_name;
    StatsSource m_stats;
};

// The render device's "Deferred Render" frame statistics; null without a device or without a
// deferred main context.
FrameTimer* RenderThreadFrameStats();

}  // namespace mrv
