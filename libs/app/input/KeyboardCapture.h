// The game's keyboard: held game keys and modifiers, and two rings of timestamped records
// (presses and characters) that the logic ticks drain.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "app/input/InputLayer.h"

namespace mrv {

// Game key code of a window-layer key value, 0 when the game has none.
int GameKeyForKeyValue(int keyValue);

enum : uint32_t {
    kKeyModifierShift = 1,
    kKeyModifierOption = 2,
    kKeyModifierControl = 4,
    kKeyModifierCommand = 8,
};

struct KeyEvent {
    int32_t key = 0;        // game key code of a press; -1 in a character record
    int32_t character = 0;  // UTF-16 code unit of a character record; 0 in a press record
    bool repeat = false;
    uint32_t modifiers = 0;
    int64_t time = 0;  // frame clock, milliseconds
    // Arrival number, one counter for both queues (from 1, skipping 0 when it wraps); 0 in a
    // record not made by a capture.
    uint32_t order = 0;
};

// Whether a press record goes before a character record when the two queues are merged: the
// earlier stamp first. Stamps are the frame clock, so every record of one frame shares one:
// then the one that arrived first goes first (a press arrives before the character it types,
// and the characters typed before a later Return stay ahead of it). Records without arrival
// numbers put the press first.
inline bool PressGoesFirst(const KeyEvent& press, const KeyEvent& character) {
    if (press.time != character.time) return press.time < character.time;
    if (press.order == 0 || character.order == 0) return true;
    return int32_t(press.order - character.order) < 0;
}

class KeyboardCapture {
public:
    static constexpr uint32_t kRingSlots = 255;
    static constexpr int kGameKeys = 512;

    explicit KeyboardCapture(InputLayer& layer);
    ~KeyboardCapture();
    KeyboardCapture(const KeyboardCapture&) = delete;
    KeyboardCapture& operator=(const KeyboardCapture&) = delete;

    // Copies the oldest unread record; false when the ring is empty. (A pointer into the ring
    // could be overwritten by the event thread while the game reads it.)
    bool PeekKeyEvent(KeyEvent& out);
    // Advances past the oldest record when there is one; returns the read index.
    uint32_t PopKeyEvent();
    bool PeekCharEvent(KeyEvent& out);
    uint32_t PopCharEvent();

    void EndTick();

    bool IsHeld(int gameKey);
    bool WasHeldThisTick(int gameKey);
    uint32_t KeysHeld();
    uint32_t KeysHeldThisTick();
    int32_t LastKey();
    uint32_t Modifiers();
    uint32_t ModifiersThisTick();

    bool OnKeyDown(int keyValue);
    bool OnKeyUp(int keyValue);
    bool OnChar(int codeUnit);

private:
    struct Ring {
        KeyEvent slots[kRingSlots];
        uint32_t read = 0;
        uint32_t write = 0;
        void Append(const KeyEvent& event);
        bool Peek(KeyEvent& out) const;
        uint32_t Pop();
    };

    InputLayer* m_layer;
    std::function<bool(int)> m_onKeyDown;
    std::function<bool(int)> m_onKeyUp;
    std::function<bool(int)> m_onChar;
    std::mutex m_mutex;  // taken after a listener set's mutex, never before one
    uint32_t m_keysHeld = 0;
    uint32_t m_keysHeldThisTick = 0;
    int32_t m_lastKey = 0;
    uint8_t m_held[kGameKeys] = {};
    uint8_t m_heldThisTick[kGameKeys] = {};
    uint32_t m_modifiers = 0;
    uint32_t m_modifiersThisTick = 0;
    Ring m_keyQueue;
    Ring m_charQueue;
    uint32_t m_nextOrder = 1;
    uint32_t NextOrder();
};

}  // namespace mrv
