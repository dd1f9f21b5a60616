// The settings records of the post effects the environment settings write, and what an effect
// of each kind takes them through: bloom a settings copy (selecting its program variant) and
// three lookup textures, FXAA a shader rebuild for its setting, the outline three values, depth
// of field its parameters. An effect class derives from its kind's target beside PostEffect.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/renderer/post/PostEffectParams.h"

namespace mrv {

class Texture_OGL;

struct FxaaSettings {
    uint8_t enabled = 0;
    int32_t setting = 1;
};

struct OutlineSettings {
    uint8_t enabled = 0;
    std::array<int32_t, 3> values{0, 1, 0};
};

struct EquirectangularSettings {
    uint8_t enabled = 0;
};

// The parameters after the enable byte.
struct DepthOfFieldParameters {
    std::array<float, 9> distances{2500.0f, 1000.0f, 9800.0f, 9000.0f, 5500.0f, 0.25f, 0.6f, 1.0f, 1.0f};
    std::array<int32_t, 4> modes{1, 1, 0, 3};
    std::array<uint8_t, 4> switches{0, 1, 0, 1};
    std::array<int32_t, 3> counts{0, 3, 2};

    bool operator==(const DepthOfFieldParameters&) const = default;
};

struct DepthOfFieldSettings {
    uint8_t enabled = 0;
    DepthOfFieldParameters parameters;
};

// The bloom effect's settings (tone mapping and colour lookups among them).
class BloomSettingsTarget {
public:
    virtual ~BloomSettingsTarget() = default;
    // Keeps the settings; the effect selects the program variant they need.
    virtual void GetProgram(const PostEffectParams& newSettings) { settings = newSettings; }
    // The lookup-table id of slot i (-1: none), from the settings kept.
    int32_t LookupId(size_t i) const { return settings.remaps.current[i].tableId; }

    PostEffectParams settings;
    std::array<std::shared_ptr<Texture_OGL>, 3> lookupTextures{};
    // Whether the lookup textures are volume textures.
    uint8_t textureFlag = 0;
};

class FxaaSettingsTarget {
public:
    virtual ~FxaaSettingsTarget() = default;
    virtual void BuildShaders(int32_t setting) = 0;
};

class OutlineSettingsTarget {
public:
    virtual ~OutlineSettingsTarget() = default;
    std::array<int32_t, 3> outlineValues{0, 1, 0};
};

class DepthOfFieldSettingsTarget {
public:
    virtual ~DepthOfFieldSettingsTarget() = default;
    DepthOfFieldParameters depthOfField;
};

}  // namespace mrv
