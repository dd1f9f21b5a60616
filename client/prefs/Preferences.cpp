#include "client/prefs/Preferences.h"

namespace mrv {

PreferenceOption::PreferenceOption(Preferences& owner, const char* name, int32_t initial, int32_t low,
                                   int32_t high)
    : value(initial), minimum(low), maximum(high), m_owner(owner), m_name(name) {}

bool PreferenceOption::SetValue(int32_t newValue) {
    if (!MayChange()) {
        return false;
    }
    const int32_t previous = value;
    value = newValue;
    if (first) {
        first(newValue, previous);
    }
    Apply(m_owner.Renderer(), m_owner.Settings(), previous);
    if (second) {
        second(newValue, previous);
    }
    if (!first && !second) {
        pending = true;
        pendingPrevious = previous;
    } else {
        pending = false;
        pendingPrevious = 0;
    }
    return true;
}

void PreferenceOption::Apply(SceneRenderer*, RenderSettings*, int32_t) {}

Preferences::Preferences(const ClientEnvironment* environment, SceneRenderer* renderer, RenderSettings* settings,
                         bool launcherFlag)
    : m_environment(environment), m_renderer(renderer), m_settings(settings), m_launcherFlag(launcherFlag) {
    m_options = {&DrawDistance, &Texturing,   &CustomCursors, &VSync, &VolumeMainMusic, &Brightness,  &EntityHighlights,
                 &RichPresence, &Language,    &ShadowQuality, &GroundBlending, &DOF, &Diagnostics, &ConsoleKeyPress};
}

PreferenceOption* Preferences::Find(const std::string& name) const {
    for (PreferenceOption* option : m_options) {
        if (name == option->Name()) {
            return option;
        }
    }
    return nullptr;
}

}  // namespace mrv
