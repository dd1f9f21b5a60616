// Drag steps with dead zones and a direction mask, and the decaying fling after the release.
#include "client/ui/components/ScrollMomentum.h"

#include <algorithm>
#include <cmath>

#include "client/ui/components/Component.h"

namespace mrv {

// Turns a drag into scroll steps and lets it run on as a fling. Begin copies the component's
// tuning and the press point; Track then yields a step per drag frame and records it in a small
// ring. Release averages the ring into a velocity, and Step spends that velocity frame by frame
// until both axes fall under the stop threshold, where it calls Cancel. The target is held weakly,
// so once the component is gone Track gives empty steps.
void ScrollMomentum::Begin(const std::shared_ptr<Component>& component, float pressX, float pressY, int32_t first,
                           int32_t second)
{
    // A whole percentage becomes a factor from 0 to 1: 10 gives 0.1, and anything above 100 counts
    // as 100.
    const int32_t percent = component ? std::min<int32_t>(component->dragFriction, 100) : 0;
    friction = std::clamp(float(percent) * 0.01f, 0.0f, 1.0f);
    const int32_t exponent = component ? std::min<int32_t>(component->dragStopExponent, kMaxStopExponent) : 8;
    // The exponent counts decimal places: 8, used when there is no component, gives 0.00000001
    // pixels per nanosecond.
    stopThreshold = float(1.0 / std::pow(10.0, exponent));
    target = component;
    values[0] = first;
    values[1] = second;
    lastX = int32_t(pressX);
    lastY = int32_t(pressY);
    movedX = movedY = 0;
    dragTime = 0;
    startedX = startedY = 0;
    deadZoneY = component ? component->dragDeadZoneY : 0;
    deadZoneX = component ? component->dragDeadZoneX : 0;
    ClearRing();
    flinging = 0;
    fractionX = fractionY = 0.0f;
}

ScrollStep ScrollMomentum::Track(int32_t mx, int32_t my, int64_t time)
{
    const std::shared_ptr<Component> component = target.lock();
    if (!component) return {};
    const uint8_t directions = component->dragDirections;
    int32_t dx = mx - lastX;
    int32_t dy = my - lastY;
    lastX = mx;
    lastY = my;
    // A move in a direction the mask lacks stops this axis and forgets its travel. The dead zone
    // stays 0 if the axis had started before, so the first allowed pixel afterwards starts it
    // again.
    if ((dx > 0 && !(directions & kRight)) || (dx < 0 && !(directions & kLeft))) {
        movedX = 0;
        startedX = 0;
        dx = 0;
    }
    if ((dy > 0 && !(directions & kDown)) || (dy < 0 && !(directions & kUp))) {
        movedY = 0;
        startedY = 0;
        dy = 0;
    }
    movedX += dx;
    movedY += dy;
    auto starts = [directions](int32_t moved, int32_t zone, uint8_t positiveBit, uint8_t negativeBit) {
        return (moved > zone && (directions & positiveBit)) || (moved < -zone && (directions & negativeBit));
    };
    // Travel inside the dead zone is swallowed, not paid out later. With a zone of 5 and two moves
    // of 3, the first gives 0 and the second, reaching 6, gives its own 3.
    if (!startedX && starts(movedX, deadZoneX, kRight, kLeft)) {
        startedX = 1;
        deadZoneX = 0;
    }
    if (!startedY && starts(movedY, deadZoneY, kDown, kUp)) {
        startedY = 1;
        deadZoneY = 0;
    }
    const ScrollStep step{startedX ? dx : 0, startedY ? dy : 0};
    // Frames that scroll nothing are recorded too, so their time counts and a pause before the
    // release slows the fling.
    Push({time, step.dx, step.dy});
    return step;
}

void ScrollMomentum::Push(const Sample& s)
{
    // The slot after the newest stays free: a push that would fill it drops the oldest.
    if (count == kRingSlots - 1) {
        head = (head + 1) % kRingSlots;
        --count;
    }
    ring[tail] = s;
    tail = (tail + 1) % kRingSlots;
    ++count;
}

// Divides the summed steps by the summed frame times of at most five samples. Five frames of 4
// pixels and 20,000,000 ns each give 20 / 100,000,000, or 0.0000002 pixels per nanosecond.
void ScrollMomentum::Release()
{
    // Friction 0 would never slow the fling down.
    if (friction > 0.0f && friction < kNoFlingFriction) {
        if (count > 0) {
            int64_t sx = 0, sy = 0, st = 0;
            for (int32_t i = 0, at = head; i < count; ++i, at = (at + 1) % kRingSlots) {
                sx += ring[at].dx;
                sy += ring[at].dy;
                st += ring[at].time;
            }
            const double divisor = st > 0 ? double(st) : 1.0;
            velocityX = float(double(sx) / divisor);
            velocityY = float(double(sy) / divisor);
        } else {
            velocityX = velocityY = 0.0f;
        }
        flinging = 1;
    }
    ClearRing();
}

ScrollStep ScrollMomentum::Step(int64_t elapsed)
{
    // Friction is applied once per call, whatever the elapsed time, so the slowing depends on the
    // number of frames.
    velocityX *= 1.0f - friction;
    velocityY *= 1.0f - friction;
    if (std::fabs(velocityX) < stopThreshold && std::fabs(velocityY) < stopThreshold) {
        Cancel();
        return {};
    }
    auto axis = [elapsed](float& fraction, float velocity) {
        // The part below a pixel is carried to the next frame, or slow flings would stand still. A
        // sum of 3.6 returns 3 and keeps 0.6; truncation does the same for negative sums.
        fraction += velocity * float(elapsed);
        if (std::fabs(fraction) > 1.0f) {
            const float whole = std::trunc(fraction);
            fraction -= whole;
            return int32_t(whole);
        }
        return 0;
    };
    const int32_t sx = axis(fractionX, velocityX);
    const int32_t sy = axis(fractionY, velocityY);
    return {sx, sy};
}

// Dropping the target makes a later Track return an empty step, and friction 1 keeps a later
// Release from starting a fling.
void ScrollMomentum::Cancel()
{
    target.reset();
    values[0] = values[1] = 0;
    lastX = lastY = 0;
    movedX = movedY = 0;
    dragTime = 0;
    startedX = startedY = 0;
    deadZoneX = deadZoneY = 0;
    ClearRing();
    flinging = 0;
    velocityX = velocityY = 0.0f;
    fractionX = fractionY = 0.0f;
    stopThreshold = 0.0f;
    // A stray Step stops at once.
    friction = 1.0f;
}

}  // namespace mrv
