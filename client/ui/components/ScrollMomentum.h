// ScrollMomentum: turns a mouse drag on a scrollable component into scroll steps and, after the
// release, into a fling that slows by the component's friction until it falls below its stop
// threshold. The interface runtime keeps one and applies the steps to the dragged container.
#pragma once

#include <cstdint>
#include <memory>

namespace mrv {

class Component;

struct ScrollStep {
    int32_t dx = 0;
    int32_t dy = 0;
    bool operator==(const ScrollStep&) const = default;
};

class ScrollMomentum {
public:
    // Mouse direction bits of Component::dragDirections.
    enum Direction : uint8_t { kRight = 1 << 0, kLeft = 1 << 1, kDown = 1 << 2, kUp = 1 << 3 };
    static constexpr int32_t kRingSlots = 6;
    // A stop exponent above this gives a threshold of 0 in single precision.
    static constexpr int32_t kMaxStopExponent = 38;
    // Friction from here on leaves no fling.
    static constexpr float kNoFlingFriction = 0.9999f;

    struct Sample {
        int64_t time = 0;
        int32_t dx = 0;
        int32_t dy = 0;
    };

    // Reads the target's tuning bytes and starts a drag at the press position; the two values
    // are kept for the caller.
    void Begin(const std::shared_ptr<Component>& target, float pressX, float pressY, int32_t first, int32_t second);
    // The step to scroll now for the mouse at (mx, my); time is the frame time in nanoseconds.
    ScrollStep Track(int32_t mx, int32_t my, int64_t time);
    // The fling velocity from the recent samples.
    void Release();
    // The whole-pixel fling step of a frame of elapsed nanoseconds.
    ScrollStep Step(int64_t elapsed);
    // Back to rest.
    void Cancel();

    bool Flinging() const { return flinging != 0; }
    int32_t SampleCount() const { return count; }

    std::weak_ptr<Component> target;
    int32_t values[2] = {0, 0};
    int32_t lastX = 0;
    int32_t lastY = 0;
    int32_t movedX = 0;
    int32_t movedY = 0;
    // The owner adds each drag frame's time.
    int64_t dragTime = 0;
    uint8_t startedY = 0;
    uint8_t startedX = 0;
    int32_t deadZoneY = 0;
    int32_t deadZoneX = 0;
    Sample ring[kRingSlots];
    int32_t head = 0;
    int32_t tail = 0;
    int32_t count = 0;
    uint8_t flinging = 0;
    // Pixels per nanosecond.
    float velocityX = 0.0f;
    float velocityY = 0.0f;
    float fractionX = 0.0f;
    float fractionY = 0.0f;
    float stopThreshold = 1e-8f;
    float friction = 0.1f;

private:
    void ClearRing() { head = tail = count = 0; }
    void Push(const Sample& s);
};

}  // namespace mrv
