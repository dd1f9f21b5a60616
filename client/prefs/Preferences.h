// The player's preferences: one record per option with its value and range, two change
// callbacks and the change remembered while neither is installed. Setting a value goes
// through the option's may-change test, its callbacks and its apply step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/container/Packet.h"

namespace mrv {

class ClientEnvironment;
class SceneRenderer;
class DebugOverlays;
struct RenderSettings;
class Preferences;

class PreferenceOption {
public:
    using ChangeCallback = std::function<void(int32_t value, int32_t previous)>;
    using MayChangeTest = std::function<bool()>;

    PreferenceOption(Preferences& owner, const char* name, int32_t value, int32_t minimum, int32_t maximum);
    virtual ~PreferenceOption() = default;

    // False (nothing changes) when MayChange refuses. Otherwise stores the value, calls the
    // first slot, applies, calls the second slot (each with the value and the previous one);
    // with neither slot set the change is remembered as pending.
    bool SetValue(int32_t value);
    bool MayChange() const { return !mayChange || mayChange(); }
    // The option's effect on the renderer; nothing for most options.
    virtual void Apply(SceneRenderer* renderer, RenderSettings* settings, int32_t previous);

    const char* Name() const { return m_name; }

    int32_t value;
    int32_t minimum;
    int32_t maximum;
    ChangeCallback first;
    ChangeCallback second;
    bool pending = false;
    int32_t pendingPrevious = 0;
    // Only GroundBlending's is ever set.
    MayChangeTest mayChange;

private:
    Preferences& m_owner;
    const char* m_name;
};

// Keeps the overlays its apply step shows or hides.
class DiagnosticsOption final : public PreferenceOption {
public:
    using PreferenceOption::PreferenceOption;
    std::shared_ptr<DebugOverlays> overlays;
};

class Preferences {
public:
    Preferences(const ClientEnvironment* environment, SceneRenderer* renderer, RenderSettings* settings,
                bool launcherFlag);
    ~Preferences() = default;
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    SceneRenderer* Renderer() const { return m_renderer; }
    RenderSettings* Settings() const { return m_settings; }
    const ClientEnvironment* Environment() const { return m_environment; }
    bool LauncherFlag() const { return m_launcherFlag; }
    // Every option, in declaration order.
    const std::vector<PreferenceOption*>& Options() const { return m_options; }
    PreferenceOption* Find(const std::string& name) const;

    // The 58-byte block the game server reads the preferences from (the login block and
    // packet 4): fixed bytes and the current option values, 0 for an option not held here;
    // the write position ends at 58. With null preferences every option field is 0.
    static constexpr size_t kServerBlockBytes = 58;
    PacketT EncodeForServer() const { return EncodeForServer(this); }
    static PacketT EncodeForServer(const Preferences* preferences);

private:
    const ClientEnvironment* m_environment;
    SceneRenderer* m_renderer;
    RenderSettings* m_settings;
    bool m_launcherFlag;
    std::vector<PreferenceOption*> m_options;

public:
    PreferenceOption DrawDistance{*this, "DrawDistance", 2, 0, 3};
    PreferenceOption Texturing{*this, "Texturing", 2, 0, 2};
    PreferenceOption CustomCursors{*this, "CustomCursors", 1, 0, 1};
    PreferenceOption VSync{*this, "VSync", 1, 0, 1};
    PreferenceOption VolumeMainMusic{*this, "VolumeMainMusic", 255, 0, 255};
    PreferenceOption Brightness{*this, "Brightness", 2, 0, 4};
    PreferenceOption EntityHighlights{*this, "EntityHighlights", 1, 0, 1};
    PreferenceOption RichPresence{*this, "RichPresence", 1, 0, 1};
    PreferenceOption Language{*this, "Language", 0, 0, 6};
    PreferenceOption ShadowQuality{*this, "ShadowQuality", 1, 0, 2};
    PreferenceOption GroundBlending{*this, "GroundBlending", 1, 0, 1};
    PreferenceOption GroundDecor{*this, "GroundDecor", 1, 0, 1};
    PreferenceOption CanopyCutout{*this, "CanopyCutout", 1, 0, 1};
    // The world view's roof removal: 0 keeps every storey, 1 the player's level and below, 2 the
    // area around the player, 3 the storeys above the eye.
    PreferenceOption RemoveRoof{*this, "RemoveRoof", 2, 0, 3};
    PreferenceOption DOF{*this, "DOF", 0, 0, 2};
    DiagnosticsOption Diagnostics{*this, "Diagnostics", 0, 0, 1};
    PreferenceOption ConsoleKeyPress{*this, "ConsoleKeyPress", 1, 0, 1};
};

}  // namespace mrv
