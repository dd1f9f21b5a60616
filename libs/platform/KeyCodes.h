// Physical keys of the windowing system as macOS virtual key codes.
#pragma once

#include <cstdint>

namespace mrv::platform {

inline constexpr uint16_t kNoKeyCode = 0xFFFF;

// macOS virtual key code of an SDL scancode, kNoKeyCode for keys the game has no code for.
// character receives the key's own character when it sends no text (0 otherwise).
uint16_t KeyCodeForScancode(int scancode, uint16_t* character);
// True for the modifier keys, which arrive as modifier changes instead of presses.
bool IsModifierKeyCode(uint16_t keyCode);

}  // namespace mrv::platform
