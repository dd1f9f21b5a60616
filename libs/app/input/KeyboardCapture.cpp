// Keyboard capture: key values to game keys, held state per tick, record rings.
#include "app/input/KeyboardCapture.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// Turns key values from the layer's listener sets into game key state and queued records. A press
// updates the held tables and modifier masks and joins the key ring, while a character goes to a
// ring of its own; a shared arrival counter lets a reader merge the two. Readers peek a copy, then
// pop it, and EndTick starts the next tick's view from what is still held. One mutex guards all of
// this state.
struct GameKeyEntry {
    int keyValue;
    int gameKey;
};

constexpr GameKeyEntry kGameKeys[] = {
#define MRV_GAME_KEY(value, game) {value, game},
#include "app/input/GameKeyTable.inc"
#undef MRV_GAME_KEY
};

constexpr bool IsSorted() {
    for (size_t i = 1; i < std::size(kGameKeys); ++i) {
        // Using >= also rejects duplicates, so a key value has at most one entry and the bisection
        // has one answer.
        if (kGameKeys[i - 1].keyValue >= kGameKeys[i].keyValue) {
            return false;
        }
    }
    return true;
}
static_assert(IsSorted(), "the game key table is looked up by bisection");

uint32_t ModifierBit(int keyValue) {
    switch (keyValue) {
        case 56:
        case 60:
            return kKeyModifierShift;
        case 58:
        case 61:
            return kKeyModifierOption;
        case 59:
        case 62:
            return kKeyModifierControl;
        case 54:
        case 55:
            return kKeyModifierCommand;
        default:
            return 0;
    }
}

}  // namespace

int GameKeyForKeyValue(int keyValue) {
    const auto* end = std::end(kGameKeys);
    const auto* at = std::lower_bound(std::begin(kGameKeys), end, keyValue,
                                      [](const GameKeyEntry& e, int v) { return e.keyValue < v; });
    // lower_bound stops at the first entry not below the value, which may be a larger key or the
    // end, so both are ruled out before the entry is used.
    return at != end && at->keyValue == keyValue ? at->gameKey : 0;
}

void KeyboardCapture::Ring::Append(const KeyEvent& event) {
    slots[write] = event;
    write = (write + 1) % kRingSlots;
    // Equal indices mean empty, so a full ring gives up its oldest record instead. One slot stays
    // unused: 255 slots hold at most 254 records.
    if (write == read) {
        read = (read + 1) % kRingSlots;
    }
}

bool KeyboardCapture::Ring::Peek(KeyEvent& out) const {
    if (read == write) {
        return false;
    }
    out = slots[read];
    return true;
}

uint32_t KeyboardCapture::Ring::Pop() {
    if (read != write) {
        read = (read + 1) % kRingSlots;
    }
    return read;
}

KeyboardCapture::KeyboardCapture(InputLayer& layer)
    : m_layer(&layer),
      m_onKeyDown([this](int key) { return OnKeyDown(key); }),
      m_onKeyUp([this](int key) { return OnKeyUp(key); }),
      m_onChar([this](int unit) { return OnChar(unit); }) {
    // The sets receive the addresses of these members, and the destructor passes the same
    // addresses to take them out, so the layer must outlive the capture.
    m_layer->keyDown.Add(&m_onKeyDown);
    m_layer->keyUp.Add(&m_onKeyUp);
    m_layer->character.Add(&m_onChar);
}

KeyboardCapture::~KeyboardCapture() {
    m_layer->keyDown.Remove(&m_onKeyDown);
    m_layer->keyUp.Remove(&m_onKeyUp);
    m_layer->character.Remove(&m_onChar);
}

bool KeyboardCapture::OnKeyDown(int keyValue) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t previous = m_modifiers;
    m_modifiers |= ModifierBit(keyValue);
    m_modifiersThisTick |= m_modifiers;
    const int k = GameKeyForKeyValue(keyValue);
    // Within the class this name is the array size, 512, not the lookup table above. Code 0 means
    // no game key; modifier bits were already updated before this return.
    if (k <= 0 || k >= kGameKeys) {
        return false;
    }
    bool repeat = false;
    if (m_held[k]) {
        // A second press without a release is a repeat only if no other game key was pressed in
        // between. The saved mask predates this very key, so the comparison fails only when the
        // key itself added a modifier bit.
        repeat = k == m_lastKey && m_modifiers == previous;
    } else {
        ++m_keysHeld;
    }
    // This flag outlives a release until EndTick, so a key tapped and let go within one tick is
    // still seen, and counted once.
    if (!m_heldThisTick[k]) {
        m_heldThisTick[k] = 1;
        ++m_keysHeldThisTick;
    }
    m_lastKey = k;
    m_held[k] = 1;
    m_keyQueue.Append(KeyEvent{k, 0, repeat, m_modifiers, FrameClock::NowMs(), NextOrder()});
    return false;
}

bool KeyboardCapture::OnKeyUp(int keyValue) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_modifiers &= ~ModifierBit(keyValue);
    const int k = GameKeyForKeyValue(keyValue);
    if (k <= 0 || k >= kGameKeys) {
        return false;
    }
    // Checking first keeps the unsigned count from wrapping below zero on a release with no
    // recorded press.
    if (m_held[k]) {
        --m_keysHeld;
    }
    m_held[k] = 0;
    return false;
}

bool KeyboardCapture::OnChar(int codeUnit) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The mask keeps Shift, Option and Control and drops Command: modifiers 9 (Command and Shift)
    // are stored as 1.
    m_charQueue.Append(KeyEvent{-1, codeUnit, false, m_modifiers & 7u, FrameClock::NowMs(), NextOrder()});
    return false;
}

uint32_t KeyboardCapture::NextOrder() {
    const uint32_t order = m_nextOrder++;
    // After 4294967295 is handed out the counter wraps to 0, which marks a record without an
    // arrival number, so it moves on to 1.
    if (m_nextOrder == 0) m_nextOrder = 1;
    return order;
}

bool KeyboardCapture::PeekKeyEvent(KeyEvent& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_keyQueue.Peek(out);
}

uint32_t KeyboardCapture::PopKeyEvent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_keyQueue.Pop();
}

bool KeyboardCapture::PeekCharEvent(KeyEvent& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_charQueue.Peek(out);
}

uint32_t KeyboardCapture::PopCharEvent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_charQueue.Pop();
}

void KeyboardCapture::EndTick() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keys still down carry over into the new tick, and those released during the old one drop out
    // here.
    std::memcpy(m_heldThisTick, m_held, sizeof(m_held));
    m_keysHeldThisTick = m_keysHeld;
    m_modifiersThisTick = m_modifiers;
}

bool KeyboardCapture::IsHeld(int gameKey) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return gameKey >= 0 && gameKey < kGameKeys && m_held[gameKey];
}

bool KeyboardCapture::WasHeldThisTick(int gameKey) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return gameKey >= 0 && gameKey < kGameKeys && m_heldThisTick[gameKey];
}

uint32_t KeyboardCapture::KeysHeld() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_keysHeld;
}

uint32_t KeyboardCapture::KeysHeldThisTick() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_keysHeldThisTick;
}

int32_t KeyboardCapture::LastKey() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastKey;
}

uint32_t KeyboardCapture::Modifiers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_modifiers;
}

uint32_t KeyboardCapture::ModifiersThisTick() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_modifiersThisTick;
}

}  // namespace mrv
