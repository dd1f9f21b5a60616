// The option menu's process-wide settings (see MinimenuSettings.h).
#include "client/ui/menu/MinimenuSettings.h"

namespace mrv {
namespace {

// Keeps the settings in file-level variables that the setters overwrite and the getters return.
int32_t g_pickMargin = 0;
int32_t g_defaultCrossSet = ClickCrossSettings::kDefaultSet;
ClickCrossSettings g_cross;

}  // namespace

int32_t MinimenuPickMargin() { return g_pickMargin; }
void SetMinimenuPickMargin(int32_t margin) { g_pickMargin = margin; }

const ClickCrossSettings& ClickCross() { return g_cross; }
void SetDefaultClickCrossSet(int32_t id) { g_defaultCrossSet = id; }
int32_t DefaultClickCrossSet() { return g_defaultCrossSet; }

void SetClickCross(int32_t spriteSet, int32_t ticksPerFrame, bool fade)
{
    // The comparison happens now, so the built-in id has to be set first: with 7 as that id,
    // passing 7 stores -1, and a later change of id leaves it.
    g_cross.spriteSet = spriteSet == g_defaultCrossSet ? ClickCrossSettings::kDefaultSet : spriteSet;
    g_cross.ticksPerFrame = ticksPerFrame < 1 ? 1 : ticksPerFrame;
    g_cross.fade = fade;
}

}  // namespace mrv
