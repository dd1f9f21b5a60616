#include "client/prefs/Preferences.h"

namespace mrv {

namespace {

// The block's layout: a fixed byte, or an option's low 8 (width 1) or 16 (width 2, big-endian)
// bits.
struct BlockField {
    uint8_t fixed;
    const char* option;
    uint8_t width;
};

constexpr BlockField Fixed(uint8_t value) { return {value, nullptr, 1}; }
constexpr BlockField Option(const char* name, uint8_t width = 1) { return {0, name, width}; }

constexpr BlockField kServerBlock[] = {
    Fixed(38),  Fixed(1),  Fixed(0),  Option("AntialiasingQuality"), Option("Bloom"), Option("Brightness"),
    Fixed(5),   Option("DrawDistance"), Option("FlickeringEffects"), Fixed(1), Option("GroundBlending"),
    Option("GroundDecor"), Fixed(2), Fixed(1), Fixed(2), Option("ShadowQuality"), Fixed(3), Fixed(0), Fixed(2),
    Option("RemoveRoof"), Fixed(1), Fixed(1), Fixed(0), Option("Texturing"), Fixed(1), Fixed(0), Fixed(1),
    Option("WindowMode"), Option("Shadows"), Option("LightingQuality"), Option("AntialiasingMode"),
    Option("AmbientOcclusion"), Option("Reflections"), Option("VSync"), Option("AnisotropicFiltering"),
    Option("VolumetricLighting"), Option("MaxForegroundFps", 2), Option("MaxBackgroundFps", 2),
    Option("GameRenderScale", 2), Option("InterfaceScale", 2), Option("CustomCursors"), Option("AutoSetup"),
    Fixed(4), Fixed(0), Fixed(0), Fixed(0), Option("DiskCacheSize"), Option("ConsoleKeyPress"),
    Option("VolumeMainEffects"), Option("VolumeBackgroundEffects"), Option("VolumeSpeech"),
    Option("VolumeMainMusic"), Option("VolumeLoginMusic"), Fixed(1),
};

constexpr size_t BlockBytes() {
    size_t n = 0;
    for (const BlockField& field : kServerBlock) {
        n += field.width;
    }
    return n;
}
static_assert(BlockBytes() == Preferences::kServerBlockBytes);

}  // namespace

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
                 &RichPresence, &Language,    &ShadowQuality, &GroundBlending, &GroundDecor, &CanopyCutout, &RemoveRoof, &DOF, &Diagnostics,
                 &ConsoleKeyPress};
}

PreferenceOption* Preferences::Find(const std::string& name) const {
    for (PreferenceOption* option : m_options) {
        if (name == option->Name()) {
            return option;
        }
    }
    return nullptr;
}

PacketT Preferences::EncodeForServer(const Preferences* preferences) {
    PacketT block(kServerBlockBytes);
    for (const BlockField& field : kServerBlock) {
        const PreferenceOption* option =
            field.option != nullptr && preferences != nullptr ? preferences->Find(field.option) : nullptr;
        const int32_t value = field.option == nullptr ? field.fixed : option != nullptr ? option->value : 0;
        if (field.width == 2) {
            block.WriteU16(uint16_t(value));
        } else {
            block.WriteU8(uint8_t(value));
        }
    }
    return block;
}

}  // namespace mrv
