// Touch handlers: one finger as the mouse, two-finger tracking and swipes. No touch source
// exists on this platform; these are what one calls, with the layer's touch state kept by it.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "app/input/EventListeners.h"
#include "app/input/InputLayer.h"

namespace mrv {

// Declares handlers that share one interface: each receives the layer's touch state plus the id
// and position of the finger that changed, and keeps its own state between calls. Each has its own
// listener list, typed by what a listener receives: an id with a position, a two-finger record or
// a swipe record.
class Input;

// Milliseconds a still finger must be held for a right click (600 at start).
void SetTouchLongPressThresholdMs(int64_t milliseconds);
int64_t GetTouchLongPressThresholdMs();

class ITouchHandler {
public:
    virtual bool OnTouchDown(const TouchState& touches, uint64_t id, float x, float y) = 0;
    virtual bool OnTouchUp(const TouchState& touches, uint64_t id, float x, float y) = 0;
    virtual bool OnTouchMove(const TouchState& touches, uint64_t id, float x, float y) = 0;
    virtual bool Update() { return true; }

protected:
    // Protected and not virtual, so deleting a handler through this interface does not compile; an
    // owner must hold the concrete type.
    ~ITouchHandler() = default;
};

class TouchMouseEmulator final : public ITouchHandler {
public:
    explicit TouchMouseEmulator(Input* input) : m_input(input) {}

    bool OnTouchDown(const TouchState& touches, uint64_t id, float x, float y) override;
    bool OnTouchUp(const TouchState& touches, uint64_t id, float x, float y) override;
    bool OnTouchMove(const TouchState& touches, uint64_t id, float x, float y) override;
    // The one handler here that overrides the poll: a finger held still sends no move, so elapsed
    // time needs a call of its own.
    bool Update() override;
    void Reset();

    EventListeners<bool(uint64_t id, float x, float y)> listeners;

private:
    // No field has a default value: a plain local Touch starts indeterminate, while one made by
    // m_touches[id] starts at zero.
    struct Touch {
        uint64_t id;
        float startX, startY;
        uint64_t carried[2];
        float x, y;
        uint64_t carried2;
    };

    // Borrowed: nothing in this class frees it.
    Input* m_input;
    std::unordered_map<uint64_t, Touch> m_touches;
    // Signed so that it can start at -1, whereas ids are uint64_t; compared directly, -1 converts
    // to the largest uint64_t.
    int64_t m_primary = -1;
    int64_t m_pressTimeMs = 0;
    bool m_pending = false;
    bool m_dragging = false;
    bool m_several = false;
};

struct TouchDelta {
    int64_t id = -1;
    float dx = 0;
    float dy = 0;
    int64_t timeMs = 0;
};

// Listeners receive this by const reference, so one that needs it after the call must copy it.
struct TwoTouchRecord {
    TouchSlot touchA;
    TouchDelta deltaA;
    TouchSlot touchB;
    TouchDelta deltaB;
};

class TwoTouchGesture final : public ITouchHandler {
public:
    bool OnTouchDown(const TouchState& touches, uint64_t id, float x, float y) override;
    bool OnTouchUp(const TouchState& touches, uint64_t id, float x, float y) override;
    bool OnTouchMove(const TouchState& touches, uint64_t id, float x, float y) override;

    EventListeners<bool(const TwoTouchRecord&)> listeners;

private:
    void ResetAll();
    TwoTouchRecord m_record;
};

// A fresh record has direction 0, outside the 1 to 4 range, and markers of -1.
struct SwipeRecord {
    int32_t startMarker = -1;
    float startX = 0;
    float startY = 0;
    int64_t startTimeMs = 0;
    int32_t endMarker = -1;
    float endX = 0;
    float endY = 0;
    int64_t endTimeMs = 0;
    int32_t direction = 0;  // 1 up, 2 down, 3 left, 4 right
    int32_t fingers = 0;
};

class TouchTracker final : public ITouchHandler {
public:
    bool OnTouchDown(const TouchState& touches, uint64_t id, float x, float y) override;
    bool OnTouchUp(const TouchState& touches, uint64_t id, float x, float y) override;
    bool OnTouchMove(const TouchState& touches, uint64_t id, float x, float y) override;

    EventListeners<bool(const SwipeRecord&)> listeners;

private:
    struct Sample {
        float x, y;
        int64_t timeMs;
    };
    struct Path {
        std::vector<Sample> samples;
        std::vector<float> carried;
        int32_t count = 0;
    };
    std::unordered_map<uint64_t, Path> m_active;
    std::unordered_map<uint64_t, Path> m_finished;
};

}  // namespace mrv
