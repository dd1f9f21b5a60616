/*
 * Shows a frame timer's rates as a coloured line and a graph. The timer may belong to the render
 * thread, so reads go through ReadFrameRates, which takes a published copy in that case, and
 * changes go through ChangeFrameStats, which hands them to the owning thread. DrawAll reaches
 * HasData first, which samples the rate into the history, and then DrawContents, which prints
 * figures refreshed once per update delay. The menu callbacks work on the same panel fields and
 * hold the panel weakly.
 */
#include "client/dev/overlays/FpsCounterDisplay.h"

#include <cstdio>

#include "client/dev/widgets/DebugFloatSlider.h"
#include "client/dev/widgets/DebugMenu.h"
#include "client/dev/widgets/DebugWidget.h"
#include "core/time/FrameTimer.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

// %X drops leading zeros, so the bit in the top byte keeps a digit there when red is 0: 60 gives
// 0x01FF40FF and prints 1FF40FF, where 0x00FF40FF would print the six digits FF40FF. The low byte
// sets full opacity.
uint32_t RateColour(int32_t fps) { return DebugColourRamp(fps, 0, 60) | 0x010000FFu; }

// The main context when the timer is its render thread's and this thread is not that thread.
DeferredRenderContext_OGL* RenderThreadOwner(const FrameTimer& stats)
{
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    return main && main->MustRecord() && main->GetFrameTimer() == &stats ? main : nullptr;
}

// The render timer is the render thread's: changes to it are recorded on the main context and
// run there (at the next frame's start when none is open), then copied for the readers. Any
// other timer changes at once.
template <typename Change>
void ChangeFrameStats(FrameTimer& stats, Change change)
{
    if (DeferredRenderContext_OGL* main = RenderThreadOwner(stats)) {
        // The change is captured by value and the timer looked up again inside, because the
        // recorded call can run after this function has returned.
        main->Run([change](DeferredRenderContext_OGL& context) {
            if (FrameTimer* timer = context.GetFrameTimer()) change(*timer);
            context.PublishFrameRates();
        });
        return;
    }
    change(stats);
}

template <typename... A>
std::string Format(const char* format, A... args)
{
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

FrameTimer* RenderThreadFrameStats()
{
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device ? device->GetMainContext() : nullptr;
    return context ? context->GetFrameTimer() : nullptr;
}

FpsCounterDisplay::FpsCounterDisplay(DebugOverlays* owner, std::string name, StatsSource stats)
    : DebugDisplay(owner, kId, true), m_name(std::move(name)), m_stats(std::move(stats))
{
    m_history.m_higherIsBetter = true;
}

void FpsCounterDisplay::ClearHistory()
{
    m_history.Clear();
    // A scale of 0 makes DrawGraph give every bar height 0; HasData sets it back to 80 with the
    // next sample.
    m_history.m_min = m_history.m_max = m_history.m_mean = m_history.m_scaleMax = 0;
}

bool FpsCounterDisplay::ReadFrameRates(FrameRates& out) const
{
    const FrameTimer* stats = GetFrameStats();
    if (stats == nullptr) return false;
    if (DeferredRenderContext_OGL* main = RenderThreadOwner(*stats)) return main->CopyFrameRates(out);
    out = stats->Rates();
    return true;
}

bool FpsCounterDisplay::HasData(uint64_t now)
{
    FrameRates rates;
    if (!ReadFrameRates(rates)) {
        ClearHistory();
        m_visible = false;
        return false;
    }
    m_history.AddSample(now, int32_t(rates.fps));
    // Set after AddSample, which raises the scale to any larger value. With it fixed at 80, a rate
    // of 60 fills three quarters of the graph, and rates above 80 are cut at its top.
    m_history.m_scaleMax = 80;
    m_visible = true;
    return true;
}

void FpsCounterDisplay::ResetCounter()
{
    FrameTimer* stats = GetFrameStats();
    if (stats == nullptr) return;
    // For the render thread's timer this may only record the reset, so the panel can still sample
    // the old rate into the emptied history before the reset runs.
    ChangeFrameStats(*stats, [](FrameTimer& timer) { timer.Reset(); });
    ClearHistory();
}

void FpsCounterDisplay::DrawContents(int32_t x, int32_t y)
{
    FrameRates rates;
    if (!ReadFrameRates(rates)) {
        DrawTextLine(Format("%s FPS: N/A", m_name.c_str()), x, y, kTextColour, kShadow);
        return;
    }
    // The delay counts down by frame intervals in nanoseconds, and starting from 0 makes the first
    // draw fill in the figures. At intervals of 16666667 the default 250000000 lasts 15 draws; the
    // graph goes on sampling in between.
    m_countdown -= int64_t(rates.interval);
    if (m_countdown <= 0) {
        m_shownFps = rates.fps;
        m_shownMs = 1000.0f / m_shownFps;
        m_countdown = int64_t(m_updateDelay);
    }
    const uint32_t rate = RateColour(int32_t(m_shownFps));
    std::string line;
    if (rates.averageFps != 0) {
        line = Format("%s FPS: <colour=%X>%.1f (%.2fms)</colour> [Mean:<colour=%X>%u</colour>, "
                      "Best:<colour=%X>%u</colour>, Worst:<colour=%X>%u</colour>]",
                      m_name.c_str(), rate, double(m_shownFps), double(m_shownMs), RateColour(rates.averageFps),
                      unsigned(rates.averageFps), RateColour(rates.maximumFps), unsigned(rates.maximumFps),
                      RateColour(rates.minimumFps), unsigned(rates.minimumFps));
    } else {
        line = Format("%s FPS: <colour=%X>%.1f (%.2fms)", m_name.c_str(), rate, double(m_shownFps), double(m_shownMs));
    }
    DrawTextLine(line, x, y, kTextColour, kShadow);
    // The fade is the opacity of both the text and its black shadow, so they appear together while
    // the panel grows. m_min and m_max come from DrawGraph, which Draw runs just before; with
    // graphs off they keep their last values.
    if (const int32_t f1 = GetLineFade(1); f1 != 0) {
        DrawTextLine(Format("Lowest %s FPS: %d", m_name.c_str(), m_history.m_min), x, y - m_lineStep,
                     DebugColourRamp(m_history.m_min, 0, 60) | uint32_t(f1), uint32_t(f1));
    }
    if (const int32_t f2 = GetLineFade(2); f2 != 0) {
        DrawTextLine(Format("Peak %s FPS: %d", m_name.c_str(), m_history.m_max), x, y - 2 * m_lineStep,
                     DebugColourRamp(m_history.m_max, 0, 60) | uint32_t(f2), uint32_t(f2));
    }
}

void FpsCounterDisplay::RegisterOptions(DebugMenu& menu)
{
    // The callbacks run as frame tasks; they reach the panel only while it lives.
    const std::weak_ptr<DebugDisplay> weak = weak_from_this();
    // The panel must already be owned by a shared_ptr when this runs, or the weak pointer is empty
    // and the callbacks do nothing.
    const auto self = [weak]() { return std::static_pointer_cast<FpsCounterDisplay>(weak.lock()); };
    std::shared_ptr<DebugGroup> group = menu.AddGroup(Format("%s FPS", m_name.c_str()).c_str());

    const auto checkBox = [&](const char* label, bool FpsCounterDisplay::*member) {
        // The callback holds copies of self and member; the references that checkBox captures are
        // used only during this call.
        AddDebugCheckBox(
            *group, label,
            [self, member](const DebugWidgetEvent& event) {
                auto panel = self();
                if (!panel) return;
                if (event.kind == DebugWidgetEvent::Refresh) {
                    event.widget->SetChecked((*panel).*member);
                } else if (event.kind == DebugWidgetEvent::ValueChanged) {
                    (*panel).*member = event.widget->IsChecked();
                }
            },
            this->*member);
    };
    checkBox("Display FPS Counter", &FpsCounterDisplay::m_visible);
    checkBox("Keep FPS counter expanded", &FpsCounterDisplay::m_keepExpanded);

    AddDebugFloatSlider(
        *group, "FPS Sample Count",
        [self](const DebugWidgetEvent& event) {
            auto panel = self();
            FrameTimer* stats = panel ? panel->GetFrameStats() : nullptr;
            if (stats == nullptr) return;
            auto& slider = static_cast<DebugFloatSlider&>(*event.widget);
            // The count last asked for: the timer's own may be the render thread's to write.
            if (panel->m_sampleCount == 0) {
                FrameRates rates;
                if (!panel->ReadFrameRates(rates)) return;
                panel->m_sampleCount = rates.window;
            }
            if (event.kind == DebugWidgetEvent::Refresh) {
                slider.SetValue(float(panel->m_sampleCount));
            } else {
                const auto count = uint32_t(slider.Value());
                // Resizing refills the rings, so an unchanged count leaves them alone.
                if (count == panel->m_sampleCount) return;
                panel->m_sampleCount = count;
                ChangeFrameStats(*stats, [count](FrameTimer& timer) {
                    // Compared again where the timer may be read, since m_sampleCount records only
                    // what was asked for.
                    if (count != timer.window) timer.SetSampleCount(count);
                });
            }
        },
        1.0f, 100.0f, 1.0f);
    AddDebugFloatSlider(
        *group, "FPS Update Delay (s)",
        [self](const DebugWidgetEvent& event) {
            auto panel = self();
            if (!panel || panel->GetFrameStats() == nullptr) return;
            auto& slider = static_cast<DebugFloatSlider&>(*event.widget);
            if (event.kind == DebugWidgetEvent::Refresh) {
                slider.SetValue(float(double(panel->m_updateDelay) * 0.000000001));
            } else {
                panel->m_updateDelay = uint64_t(double(slider.Value()) * 1000000000.0);
                // Restarting the countdown puts the new delay to work at once: going from 1 second
                // to 0.1 would otherwise wait out the rest of the old second.
                panel->m_countdown = int64_t(panel->m_updateDelay);
            }
        },
        0.0f, 1.0f, 0.01f);
    AddDebugButton(*group, "Reset FPS Counter", [self](const DebugWidgetEvent& event) {
        if (event.kind != DebugWidgetEvent::Activated) return;
        if (auto panel = self()) panel->ResetCounter();
    });
}

}  // namespace mrv
