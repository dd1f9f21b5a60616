// Scancode translation, generated from the key table.
#include "platform/KeyCodes.h"

#include <SDL_scancode.h>

#include <array>

namespace mrv::platform {
namespace {

struct KeyMapping {
    uint16_t keyCode = kNoKeyCode;
    uint16_t character = 0;
};

// Evaluated at compile time. An MRV_KEY entry fills the slot of its scancode; slots without one
// keep kNoKeyCode and character 0.
constexpr std::array<KeyMapping, SDL_NUM_SCANCODES> BuildTable() {
    std::array<KeyMapping, SDL_NUM_SCANCODES> table{};
#define MRV_KEY(scancode, keyCode, character) table[SDL_SCANCODE_##scancode] = KeyMapping{keyCode, character};
#include "platform/internal/KeyTable.inc"
#undef MRV_KEY
    return table;
}

constexpr std::array<KeyMapping, SDL_NUM_SCANCODES> kTable = BuildTable();

}  // namespace

uint16_t KeyCodeForScancode(int scancode, uint16_t* character) {
    // Cleared first so the out-of-range return below also leaves 0 there.
    if (character) {
        *character = 0;
    }
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) {
        return kNoKeyCode;
    }
    const KeyMapping& mapping = kTable[static_cast<size_t>(scancode)];
    if (character) {
        *character = mapping.character;
    }
    return mapping.keyCode;
}

// Both ends count: 54 and 62 are modifiers, 53 and 63 are not. kNoKeyCode (0xFFFF) lies outside,
// so it gives false.
bool IsModifierKeyCode(uint16_t keyCode) { return keyCode >= 54 && keyCode <= 62; }

}  // namespace mrv::platform
