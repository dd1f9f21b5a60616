// The window-mode instructions: the current mode (3 while the window is in full screen) and the
// full-screen resolution, which goes to the window through a passing switch to full screen.
#include <cstdint>

#include "client/prefs/DisplayModes.h"
#include "client/prefs/Preferences.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"

namespace mrv {
namespace {

ScriptStatus& CurrentWindowMode(ScriptClient& client, ScriptState& state)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    int32_t mode = WindowModeOption::kFullScreen;
    if (!client.FullScreen()) {
        Preferences* preferences = client.PreferenceStore();
        mode = preferences != nullptr ? preferences->WindowMode.ValueBits() : 0;
    }
    state.PushInt(mode);
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpGetWindowMode(ScriptClient& client, ScriptState& state) { return CurrentWindowMode(client, state); }
ScriptStatus& OpGetWindowModeAgain(ScriptClient& client, ScriptState& state) { return CurrentWindowMode(client, state); }

// The size is stored; while the mode can be full screen, a size the display does not list becomes
// its first mode and the window takes it; then the mode goes back to what it was.
ScriptStatus& OpSetFullScreenResolution(ScriptClient& client, ScriptState& state)
{
    const int32_t height = state.PopInt();
    const int32_t width = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (Preferences* preferences = client.PreferenceStore()) {
        WindowModeOption& option = preferences->WindowMode;
        option.SetFullScreenSize(width, height);
        const int32_t old = option.ValueBits();
        option.SetBits(WindowModeOption::kFullScreen, preferences->Renderer(), preferences->Effects());
        if (option.ValueBits() == WindowModeOption::kFullScreen) {
            if (OpenGLView* view = client.View()) ApplyFullScreenResolution(option, *view);
        }
        option.SetBits(old, preferences->Renderer(), preferences->Effects());
    }
    state.PushInt(0);
    return ScriptStatus::Continue;
}

}  // namespace mrv
