// The game's mouse: pointer position (as delivered and in interface coordinates), buttons, a
// wheel accumulator and two rings of timestamped records (presses and moves).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "app/input/InputLayer.h"
#include "app/input/UiScaler.h"

namespace mrv {

struct MouseEvent {
    int32_t button = 0;  // 0 left, 1 middle, 2 right; -1 in a move record
    float rawX = 0;
    float rawY = 0;
    float x = 0;
    float y = 0;
    int64_t time = 0;  // frame clock, milliseconds
    int32_t count = 1;
};

class MouseCapture {
public:
    static constexpr uint32_t kPressSlots = 50;
    static constexpr uint32_t kMoveSlots = 200;

    MouseCapture(InputLayer& layer, UiScaleState& scaler);
    ~MouseCapture();
    MouseCapture(const MouseCapture&) = delete;
    MouseCapture& operator=(const MouseCapture&) = delete;

    // Copies of the oldest unread record; false when empty.
    bool PeekPress(MouseEvent& out);
    uint32_t PopPress();
    bool PeekMove(MouseEvent& out);
    uint32_t PopMove();
    void Reset();

    void GetRawPosition(float& x, float& y);
    void GetUiPosition(float& x, float& y);
    void GetPressPosition(float& x, float& y);
    bool IsButtonDown(int button);
    float GetWheel();
    // update(float& wheel) reads and writes the accumulator under the capture's lock, so no
    // wheel event lands between the read and the write.
    template <typename F>
    void UpdateWheel(F&& update) {
        std::lock_guard<std::mutex> lock(m_mutex);
        update(m_wheel);
    }

    // The eight listeners, registered on sets 0 to 7 of the layer in this order.
    bool OnLeftDown(float x, float y);
    bool OnLeftUp(float x, float y);
    bool OnMiddleDown(float x, float y);
    bool OnMiddleUp(float x, float y);
    bool OnRightDown(float x, float y);
    bool OnRightUp(float x, float y);
    bool OnMove(float x, float y);
    bool OnWheel(float x, float y, float dx, float dy);

    // Interface coordinates of a delivered position with the scaler and render size now.
    void ToInterface(float px, float py, float& x, float& y) const;

private:
    template <uint32_t N>
    struct Ring {
        MouseEvent slots[N];
        uint32_t write = 0;
        uint32_t read = 0;
        void Append(const MouseEvent& event) {
            slots[write] = event;
            write = (write + 1) % N;
            if (write == read) {
                read = (read + 1) % N;
            }
        }
        bool Peek(MouseEvent& out) const {
            if (read == write) return false;
            out = slots[read];
            return true;
        }
        uint32_t Pop() {
            if (read != write) read = (read + 1) % N;
            return read;
        }
    };

    bool Press(int button, float px, float py);
    bool Release(int button);
    bool Move(float px, float py);

    InputLayer* m_layer;
    UiScaleState* m_scaler;
    // The callables the layer's sets hold, each bound to its listener above.
    std::function<bool(float, float)> m_onLeftDown;
    std::function<bool(float, float)> m_onLeftUp;
    std::function<bool(float, float)> m_onMiddleDown;
    std::function<bool(float, float)> m_onMiddleUp;
    std::function<bool(float, float)> m_onRightDown;
    std::function<bool(float, float)> m_onRightUp;
    std::function<bool(float, float)> m_onMove;
    std::function<bool(float, float, float, float)> m_onWheel;
    std::mutex m_mutex;  // taken after a listener set's mutex, never before one
    float m_rawX = -1, m_rawY = -1;
    float m_uiX = 0, m_uiY = 0;
    float m_pressX = 0, m_pressY = 0;
    uint8_t m_down[3] = {};
    float m_wheel = 0;
    Ring<kPressSlots> m_presses;
    Ring<kMoveSlots> m_moves;
};

}  // namespace mrv
