// The option menu's process-wide settings that scripts set: the pick margin of its world entries
// and the click cross (its sprite set, ticks per animation frame and fade). Main thread only.
#pragma once

#include <cstdint>

namespace mrv {

// Pixels the world pick is widened by on both sides of the pick position; 0 picks exactly.
int32_t MinimenuPickMargin();
void SetMinimenuPickMargin(int32_t margin);

struct ClickCrossSettings {
    static constexpr int32_t kDefaultSet = -1;
    // The sprite set the cross draws with; kDefaultSet for the built-in one.
    int32_t spriteSet = kDefaultSet;
    int32_t ticksPerFrame = 5;
    bool fade = false;
};

const ClickCrossSettings& ClickCross();
// The built-in cross sprite set's id (the id the script names it by).
void SetDefaultClickCrossSet(int32_t id);
int32_t DefaultClickCrossSet();
// A ticks value below 1 becomes 1; the built-in set's id selects it as the default.
void SetClickCross(int32_t spriteSet, int32_t ticksPerFrame, bool fade);

}  // namespace mrv
