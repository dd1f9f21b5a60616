// The character filter of text input: what an input field lets a player type, by input mode.
#pragma once

#include <cstdint>

namespace mrv {

struct TypedCharacterFilter {
    // Typeable characters only; mode 1 ASCII letters and digits, modes 2 and 3 digits, any
    // other mode every typeable character.
    static bool Accept(int32_t inputMode, uint32_t code);
};

}  // namespace mrv
