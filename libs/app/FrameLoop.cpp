// The fixed-tick frame loop of the graphics application: main-thread tasks, the frame-rate cap,
// up to 100 logic ticks of 20 ms, one render, present, end-of-frame work.
#include "app/GraphicsApp.h"

#include <cmath>
#include <new>

#include "app/input/Input.h"
#include "app/window/OpenGLView.h"
#include "core/thread/Thread.h"
#include "core/time/FrameClock.h"
#include "core/time/SteadyClock.h"
#include "heap/NewCustom.h"

namespace mrv {

namespace {
constexpr int kKeyCommand = 55;
constexpr int kKeyQ = 12;
}  // namespace

void GraphicsApp::RunFrame(float frameSeconds) {
    SetMainThread(false);
    ProcessMainThreadTasks();
    // The start-up step waits for the first frame, so OnStart runs after the tasks queued during
    // initialisation and with the context still locked. The flag keeps this, and the matching
    // unlock, to one time.
    if (!m_started) {
        OnStart();
        m_device->UnlockContext();  // the lock Initialise kept for the start-up step
        SyncRenderSize();
        m_started = true;
    }
    // A cap of 0 means no limit. Without a window or view the application counts as unfocused and
    // uses the background cap.
    const uint32_t cap = IsWindowFocused() ? m_foregroundFpsCap : m_backgroundFpsCap;
    m_prevFrameStartNs = m_frameStartNs;
    m_frameStartNs = SteadyNowNs();
    const uint64_t last = m_lastPacedNs;
    uint64_t t = SteadyNowNs();
    m_lastPacedNs = t;
    if (!m_logicOnly) {
        if (cap != 0) {
            const uint64_t period = 1000000000ull / cap;
            // With a cap of 50 the period is 20 ms. If the last frame was paced at 100 ms and it
            // is now 112 ms, this sleeps 8 ms and records 120 ms. A frame that is already late
            // skips the sleep and paces from the present time.
            if (t - last < period) {
                SleepForNs(period - (t - last));
                // Paced from when the frame was due, so one oversleep shortens the next wait.
                t = last + period;
            }
        }
        m_lastPacedNs = t;
    }
    ++m_frameCount;

    // Whole ticks elapsed since the base. With a base of 1000 ms, t at 1105 ms and 20 ms ticks,
    // due is 5; if m_ticksDone is 1, four ticks run.
    const int64_t due = (static_cast<int64_t>(t / 1000000u) - m_tickBaseMs) / static_cast<int64_t>(m_tickLengthMs);
    uint32_t count = 0;
    if (due > static_cast<int64_t>(m_ticksDone)) {
        const int64_t behind = due - static_cast<int64_t>(m_ticksDone);
        if (behind > static_cast<int64_t>(kMaxTicksPerFrame)) {
            // Dropped for good: game time falls behind instead of catching up later.
            m_ticksDone = static_cast<uint32_t>(due - kMaxTicksPerFrame);
            count = kMaxTicksPerFrame;
        } else {
            count = static_cast<uint32_t>(behind);
        }
    }

    if (m_logicOnly) {
        RunLogicOnlyFrame(count);
        return;
    }

    // Done before the ticks and the render, so both work with the view's current size.
    SyncRenderSize();
    if (IsKeyDown(kKeyCommand) && IsKeyDown(kKeyQ)) {
        // The frame is still completed after this; the base answer only clears the running flag.
        OnCloseRequest();
    }
    // Held until the end of the frame, so post-frame tasks, ticks, rendering and a device reset
    // all run under one lock.
    m_device->LockContext();
    // Runs what was posted since the previous drain. A task posted by a tick or by Render waits
    // for the next full frame.
    RunPostFrameTasks();
    m_inTick = true;
    for (uint32_t i = 0; i < count; ++i) {
        Tick(i == count - 1);
        ++m_frameStats.ticksThisFrame;
        ++m_tickCount;
        ++m_ticksDone;
        // Asked only between ticks, so one due tick always runs. Ticks skipped by the break are
        // not counted in m_ticksDone and fall due again next frame.
        if (i + 1 < count && m_tickContinue && !m_tickContinue()) {
            break;
        }
    }
    m_inTick = false;

    if (m_device->BeginFrame()) {
        const uint64_t now = SteadyNowNs();
        const FrameClock::UpdateResult clock = FrameClock::UpdateAt(now);
        m_frameStats.BeginFrame(now);
        Render(frameSeconds, clock.secondsSinceStart);
        m_frameStats.EndFrame(SteadyNowNs());
        m_frameStats.AddSample();
        m_frameStats.AddTickSample();
        m_device->EndFrame();
    }
    if (m_window && m_view && m_device->IsPrimaryView(m_view.get()) && m_presentEnabled) {
        m_device->Present();
    }
    ++m_frameNumber;
    if (m_deviceResetPending) {
        // Cleared before the reset, so a request raised while the device resets is kept for the
        // next frame.
        m_deviceResetPending = false;
        m_device->ResetDevice();
    } else {
        m_device->NotifyEndFrame();
    }
    m_device->UnlockContext();
}

void GraphicsApp::RunLogicOnlyFrame(uint32_t count) {
    if (count == 0) {
        SleepForNs(1000000);  // nothing due: do not spin
        return;
    }
    m_inTick = true;
    m_device->LockContext();
    for (uint32_t i = 1; i <= count; ++i) {
        Tick(i == count);
        ++m_frameStats.ticksThisFrame;
        ++m_tickCount;
        ++m_ticksDone;
        // m_logicOnly is read again after each tick, so a tick that switches it off ends this loop
        // early and leaves the remaining ticks to the next full frame.
        if (i < count && ((m_tickContinue && !m_tickContinue()) || !m_logicOnly)) {
            break;
        }
    }
    m_inTick = false;
    m_device->UnlockContext();
}

void GraphicsApp::SyncRenderSize() {
    if (!m_view) {
        return;
    }
    float width = 0, height = 0;
    m_view->GetSizeInPoints(width, height);
    const float scale = InitParams().scale;
    width /= scale;
    height /= scale;
    // Written as a negated test so that NaN is rejected along with zero and negative sizes.
    if (!(width > 0 && height > 0)) {
        return;
    }
    // Rounded rather than truncated: 1001 at scale 2 gives 500.5 and becomes 501.
    const int32_t w = static_cast<int32_t>(std::lround(width));
    const int32_t h = static_cast<int32_t>(std::lround(height));
    int32_t renderWidth = 0, renderHeight = 0;
    m_device->GetRenderSize(renderWidth, renderHeight);
    if (w != renderWidth || h != renderHeight) {
        // Stored before the device is told, so m_windowParams already holds the new size during
        // OnDrawableResized.
        m_windowParams.width = static_cast<uint32_t>(w);
        m_windowParams.height = static_cast<uint32_t>(h);
        m_device->OnDrawableResized(false);
    }
}

void GraphicsApp::SetTickLength(uint32_t milliseconds) {
    // Zero is refused because the length is a divisor, here and in RunFrame.
    if (milliseconds == m_tickLengthMs || milliseconds == 0) {
        return;
    }
    m_tickLengthMs = milliseconds;
    m_ticksPerSecond = 1000 / milliseconds;
    // The base lies one tick in the past and the count restarts at 0, so one tick of the new
    // length is due at once.
    m_tickBaseMs = static_cast<int64_t>(SteadyNowMs()) - milliseconds;
    m_ticksDone = 0;
}

// The caller holds m_postFrameTaskMutex. Reuses a returned node, then one of the four in-place
// blocks, and allocates only when those are taken.
GraphicsApp::PostFrameNode* GraphicsApp::TakePostFrameNode() {
    if (m_postFree) {
        PostFrameNode* node = m_postFree;
        m_postFree = node->next;
        node->next = nullptr;
        return node;
    }
    void* memory = nullptr;
    bool inPlace = false;
    if (m_postInPlaceUsed < kInPlacePostFrameNodes) {
        memory = m_postInPlace[m_postInPlaceUsed++];
        inPlace = true;
    } else {
        memory = AllocateSequence(64, 16);
        ++m_heapPostFrameNodes;
    }
    PostFrameNode* node = new (memory) PostFrameNode();
    node->inPlace = inPlace;
    return node;
}

void GraphicsApp::ReturnPostFrameNode(PostFrameNode* node) {
    // Drops the captured state now, since an in-place node may sit on the free list for long.
    node->task = nullptr;
    if (node->inPlace) {
        node->next = m_postFree;
        m_postFree = node;
        return;
    }
    node->~PostFrameNode();
    ReleaseSequence(node);
    --m_heapPostFrameNodes;
}

void GraphicsApp::PostFrameTask(const PostFrameTaskFn& task) {
    std::lock_guard<std::mutex> lock(m_postFrameTaskMutex);
    PostFrameNode* node = TakePostFrameNode();
    node->task = task;
    node->next = nullptr;
    if (m_postTail) {
        m_postTail->next = node;
    } else {
        m_postHead = node;
    }
    m_postTail = node;
}

void GraphicsApp::RunPostFrameTasks() {
    // The queue is checked again after each task, so a task posted by a running one is executed in
    // this same drain.
    for (;;) {
        PostFrameTaskFn task;
        {
            std::lock_guard<std::mutex> lock(m_postFrameTaskMutex);
            PostFrameNode* node = m_postHead;
            if (!node) {
                return;
            }
            m_postHead = node->next;
            if (!m_postHead) {
                m_postTail = nullptr;
            }
            task = std::move(node->task);
            ReturnPostFrameNode(node);
        }
        MRV_CHECK_MSG(static_cast<bool>(task), "post-frame task without a target");
        // Called without the mutex, because a task that calls PostFrameTask would otherwise lock
        // it twice.
        task(this);
    }
}

}  // namespace mrv
