// Touch handlers over the input dispatcher.
#include "app/input/TouchHandlers.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "app/input/Input.h"

namespace mrv {
namespace {

// Interprets touches in three independent ways. The emulator turns one finger into mouse movement
// and left clicks, and a long press into a right click, which depends on Update being called while
// the finger rests. The two-touch gesture reports how far each of two fingers has travelled, and
// the tracker gathers whole paths and reports a swipe once the last finger lifts. The emulator
// sends its events to the input dispatcher, while the other two fire their own listeners.
std::atomic<int64_t> g_longPressMs{600};

int64_t NowMs() {
    // The steady clock is monotonic, so a change of the system time cannot distort a press
    // duration.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Compares squared distances, so no root is needed: an offset of (6, 8) gives exactly 100 and
// still counts as resting.
bool HasMoved(float dx, float dy) { return dx * dx + dy * dy > 100.0f; }

const TouchSlot* SlotFor(const TouchState& touches, uint64_t id) {
    for (const TouchSlot& slot : touches.slots) {
        // Slots keep 32-bit ids, so only the low 32 bits of the touch id are compared, and free
        // slots are skipped because -1 would match 0xFFFFFFFF.
        if (slot.id != TouchSlot::kFree && uint64_t(uint32_t(slot.id)) == (id & 0xFFFFFFFFu)) {
            return &slot;
        }
    }
    // With no matching slot the id is tried as an index; beyond the table the result is null,
    // which callers must check.
    return id < touches.slots.size() ? &touches.slots[id] : nullptr;
}

}  // namespace

void SetTouchLongPressThresholdMs(int64_t milliseconds) { g_longPressMs.store(milliseconds); }
int64_t GetTouchLongPressThresholdMs() { return g_longPressMs.load(); }

bool TouchMouseEmulator::OnTouchDown(const TouchState&, uint64_t id, float x, float y) {
    // Any further finger cancels the long press; only the first one arms it again below.
    m_pending = false;
    if (m_touches.empty()) {
        m_pressTimeMs = NowMs();
        m_primary = int64_t(id);
        m_pending = true;
        m_dragging = false;
        m_several = false;
        if (m_input) {
            m_input->OnMouseMoved(x, y);
            m_input->Broadcast(&InputLayer::touchDown, id, x, y);
        }
    }
    Touch touch{};
    touch.id = id;
    touch.startX = touch.x = x;
    touch.startY = touch.y = y;
    m_touches[id] = touch;
    return true;
}

bool TouchMouseEmulator::OnTouchMove(const TouchState&, uint64_t id, float x, float y) {
    auto found = m_touches.find(id);
    if (found == m_touches.end()) {
        // A move for an unknown id starts a touch at its current position, so its travel is
        // measured from here.
        Touch touch{};
        touch.id = id;
        touch.startX = x;
        touch.startY = y;
        found = m_touches.emplace(id, touch).first;
    }
    Touch& touch = found->second;
    touch.x = x;
    touch.y = y;
    if (int64_t(id) != m_primary) {
        return true;
    }
    if (!m_dragging && HasMoved(x - touch.startX, y - touch.startY)) {
        m_pending = false;
        if (m_touches.size() == 1) {
            if (m_input) {
                // The press goes to where the finger landed, not to where it crossed the
                // threshold, so a drag grabs what was first touched.
                m_input->OnMouseMoved(touch.startX, touch.startY);
                m_input->OnMouseDown(touch.startX, touch.startY);
            }
            m_dragging = true;
        } else {
            // With several fingers down the gesture is marked as begun but no button is pressed,
            // and m_several later suppresses the release.
            m_dragging = true;
            m_several = true;
        }
    }
    if (m_input) {
        m_input->OnMouseMoved(x, y);
    }
    return true;
}

bool TouchMouseEmulator::OnTouchUp(const TouchState&, uint64_t id, float x, float y) {
    m_pending = false;
    if (!m_dragging && m_touches.size() > 1) {
        m_dragging = true;
        m_several = true;
    }
    float startX = x, startY = y;
    auto found = m_touches.find(id);
    if (found != m_touches.end()) {
        startX = found->second.startX;
        startY = found->second.startY;
        m_touches.erase(found);
    }
    // Still not dragging means a plain tap: the press is sent now at the start point and the
    // release follows below at the lift point.
    if (!m_dragging) {
        if (m_input) {
            m_input->OnMouseMoved(startX, startY);
            m_input->OnMouseDown(startX, startY);
        }
        m_dragging = true;
    }
    // Set for a multi-finger gesture, after a long press and once the left button has been
    // released. No left press is outstanding in these cases, so a release would be unpaired.
    if (m_several) {
        return true;
    }
    if (m_input) {
        m_input->OnMouseMoved(x, y);
        m_input->OnMouseUp(x, y);
    }
    m_primary = -1;
    m_several = true;
    return true;
}

bool TouchMouseEmulator::Update() {
    if (!m_pending || m_touches.empty()) {
        return true;
    }
    // Unsigned, as the scripts' long-press time is: a negative time makes every press a click.
    if (uint64_t(NowMs() - m_pressTimeMs) > uint64_t(g_longPressMs.load())) {
        const Touch& touch = m_touches.begin()->second;
        if (m_input) {
            m_input->OnRightMouseDown(touch.startX, touch.startY);
            m_input->OnRightMouseUp(touch.startX, touch.startY);
        }
        // Both flags together keep the coming lift from adding a left click to the right click
        // just sent.
        m_dragging = true;
        m_several = true;
        m_pending = false;
    }
    return true;
}

void TouchMouseEmulator::Reset() {
    m_touches.clear();
    m_pending = m_dragging = m_several = false;
    m_primary = -1;
}

void TwoTouchGesture::ResetAll() { m_record = TwoTouchRecord{}; }

bool TwoTouchGesture::OnTouchDown(const TouchState& touches, uint64_t id, float, float) {
    const TouchSlot* slot = SlotFor(touches, id);
    // The count is taken to include the new touch: the first fills touchA, the second fills touchB
    // and starts the gesture.
    if (touches.count == 2) {
        if (slot) {
            m_record.touchB = *slot;
        }
        m_record.deltaA = TouchDelta{};
        m_record.deltaB = TouchDelta{};
        listeners.Fire(m_record);
        return true;
    }
    if (touches.count == 1) {
        if (slot) {
            m_record.touchA = *slot;
        }
        return false;
    }
    // A third finger ends the gesture. Listeners get one cleared record, and further fingers fire
    // nothing as both slots are then free.
    if (m_record.touchA.id != TouchSlot::kFree || m_record.touchB.id != TouchSlot::kFree) {
        ResetAll();
        listeners.Fire(m_record);
    }
    return false;
}

bool TwoTouchGesture::OnTouchMove(const TouchState& touches, uint64_t id, float x, float y) {
    if (m_record.touchA.id == TouchSlot::kFree || m_record.touchB.id == TouchSlot::kFree || touches.count != 2) {
        return false;
    }
    const int64_t now = NowMs();
    if (int64_t(id) == int64_t(m_record.touchA.id)) {
        // Deltas are totals since the finger landed, not steps: from (100, 50) to (110, 45) gives
        // (10, -5). Movement of the first finger before the second arrived is therefore included.
        m_record.deltaA = TouchDelta{int64_t(id), x - m_record.touchA.x, y - m_record.touchA.y, now};
    } else {
        m_record.deltaB = TouchDelta{int64_t(id), x - m_record.touchB.x, y - m_record.touchB.y, now};
    }
    listeners.Fire(m_record);
    return true;
}

bool TwoTouchGesture::OnTouchUp(const TouchState& touches, uint64_t id, float, float) {
    if (touches.count > 1) {
        return false;
    }
    if (int64_t(id) == int64_t(m_record.touchA.id)) {
        m_record.touchA = TouchSlot{};
    }
    if (int64_t(id) == int64_t(m_record.touchB.id)) {
        m_record.touchB = TouchSlot{};
    }
    // Listeners receive an empty record, while m_record keeps the slot of a finger that is still
    // down.
    TwoTouchRecord reset;
    listeners.Fire(reset);
    return true;
}

bool TouchTracker::OnTouchDown(const TouchState&, uint64_t id, float x, float y) {
    Path path;
    path.samples.push_back(Sample{x, y, NowMs()});
    path.count = 1;
    m_active[id] = std::move(path);
    return true;
}

bool TouchTracker::OnTouchMove(const TouchState&, uint64_t id, float x, float y) {
    Path& path = m_active[id];
    path.samples.push_back(Sample{x, y, NowMs()});
    ++path.count;
    return true;
}

bool TouchTracker::OnTouchUp(const TouchState&, uint64_t id, float, float) {
    auto found = m_active.find(id);
    if (found != m_active.end()) {
        // The lift position is not sampled, so a path ends at its last move. Finished paths wait
        // here until no finger is active.
        m_finished[id] = std::move(found->second);
        m_active.erase(found);
    }
    if (!m_active.empty()) {
        return false;
    }
    int vertical = 0, horizontal = 0, verticalSum = 0, horizontalSum = 0;
    double sx = 0, sy = 0, ex = 0, ey = 0;
    int64_t st = 0, et = 0;
    int paths = 0;
    for (auto& [pathId, path] : m_finished) {
        if (path.samples.empty()) {
            continue;
        }
        const Sample& first = path.samples.front();
        const Sample& last = path.samples.back();
        const float ax = std::fabs(last.x - first.x);
        const float ay = std::fabs(last.y - first.y);
        // A path needs one axis at least twice the other: (10, 40) is vertical, (30, 40) is
        // neither. A motionless finger, (0, 0), passes both tests and so prevents a swipe.
        if (ay >= 2 * ax) {
            ++vertical;
            verticalSum += last.y > first.y ? 1 : -1;
        }
        if (ax >= 2 * ay) {
            ++horizontal;
            horizontalSum += last.x > first.x ? 1 : -1;
        }
        sx += first.x;
        sy += first.y;
        st += first.timeMs;
        ex += last.x;
        ey += last.y;
        et += last.timeMs;
        ++paths;
    }
    SwipeRecord swipe;
    // The sum equals the count in size only if all vertical paths agree: three with rising y give
    // 3 and direction 2, but two against one give 1 and no swipe.
    if (vertical > 0 && horizontal == 0 && std::abs(verticalSum) == vertical) {
        swipe.direction = verticalSum <= 0 ? 1 : 2;
        swipe.fingers = vertical;
    } else if (horizontal > 0 && vertical == 0 && std::abs(horizontalSum) == horizontal) {
        swipe.direction = horizontalSum <= 0 ? 3 : 4;
        swipe.fingers = horizontal;
    }
    if (swipe.direction != 0 && paths > 0) {
        // The averages cover diagonal paths too, although those are not counted in fingers.
        swipe.startX = float(sx / paths);
        swipe.startY = float(sy / paths);
        swipe.startTimeMs = st / paths;
        swipe.endX = float(ex / paths);
        swipe.endY = float(ey / paths);
        swipe.endTimeMs = et / paths;
        listeners.Fire(swipe);
    }
    // Cleared whether or not a swipe was reported, so old paths cannot leak into the next gesture.
    m_finished.clear();
    return false;
}

}  // namespace mrv
