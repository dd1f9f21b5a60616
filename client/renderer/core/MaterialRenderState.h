// Render state that ties materials to the GPU: the water surface's draw state (program
// references, surface parameters and the material records naming its textures) and the
// ground tiles' renderer-wide texture units and vertex layouts.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "client/renderer/core/Renderable.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/materials/TextureFiles.h"
#include "core/math/Vector.h"

namespace mrv {

class DeferredRenderContext_OGL;
class ShaderProgram_OGL;
class Texture_OGL;
class VertexLayout;

// The water parameters of a water definition, as the map-square build copies them.
struct WaterMaterialParams {
    float specularParam = 0.0f;
    int32_t foamDepth = 0;
    int32_t sizeMaterial1 = -1;
    int32_t flowMaterial1 = -1;
    float flowTiling1 = 1.0f;
    int32_t sizeMaterial2 = -1;
    int32_t flowMaterial2 = -1;
    float flowTiling2 = 1.0f;
    int32_t flowPeriod = 0;
    int32_t foamMaterial = -1;
    float foamScale = 0.0f;
    int32_t maskMaterial = -1;
    float specularStrength = 0.0f;
    int32_t specularPower = 1;
};

// Where a water surface lies (world units) and what it is made of.
struct WaterPlacement {
    Vector3 position;
    int32_t sizeX = 0;
    int32_t sizeZ = 0;
    Quaternion orientation;
    int32_t sizeY = 0;
    WaterMaterialParams material;
};

// Position and sizes 0, no rotation, the definition's water parameters.
WaterPlacement MakeWaterPlacement(const WaterMaterialParams& definition);

// Renderer-wide water values the water draw uploads.
inline float WaterFeatureFlags[4] = {1.0f, 1.0f, 1.0f, 1.0f};
inline const float WaterExtinctionColour[3] = {4.5f, 75.0f, 300.0f};
inline constexpr float WaterExtinctionStrength = 0.0002f;

// The device's feature level: 3 from GL 3 on, else 2 (also without a device).
int32_t RenderFeatureLevel();

// The water part of a mesh renderable's draw state: the flow, foam and BRDF parameters and the
// four textures. The BRDF parameters are stored b (specularParam), a (flowPhase), c, d.
struct WaterMaterial {
    float flowMeta[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float time = 0.0f;
    float foamBrightness = 0.0f;
    float foamDepth = 0.0f;
    float specularParam = 0.0f;
    float flowPhase = 0.0f;
    float specularPower = 1.0f;
    float specularStrength = 0.0f;
    float fade = -1.0f;
    std::shared_ptr<Texture_OGL> flowTexture1, flowTexture2, foamTexture, maskTexture;

    // Sets the water uniforms the program has (each only when its cached value changed) and
    // adds the present textures on their units (flow 1, flow 2, foam, mask); a texture whose
    // sampler the program lacks is added with location -1, a unit of -1 adds nothing. The fade
    // goes out only while the view's effects have TRANSITIONS, else 0.
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program,
              const EffectMask& viewEffects, int32_t flow1Unit, int32_t flow2Unit, int32_t foamUnit,
              int32_t maskUnit) const;
    void ReleaseTextures();
};

class MaterialRenderState : public RenderBindings {
public:
    // Requested keys of the water passes.
    static constexpr EffectMask kPass4Key = EffectMask::Of(0x00224027B08000C7ull, 0x00000000E8810083ull);
    static constexpr uint32_t kWaterPasses = 0xF4;  // passes 2, 4, 5, 6 and 7

    MaterialRenderState() = default;

    // Resolves the material ids, computes the surface parameters, asks for the textures once
    // and sets the requested program keys and the pass mask.
    template <typename TextureSource>
    void Initialise(const WaterPlacement& placement, const MaterialTable& table, TextureSource& textures) {
        InitialiseParams(placement, table);
        Update(textures);
        SetRequestedKeys();
    }
    // Fetches the named textures in the format the device and "Texturing" allow; true when all
    // are there. Below feature level 3 nothing is fetched.
    template <typename TextureSource>
    bool Update(TextureSource& textures) {
        if (RenderFeatureLevel() < 3) return true;
        const uint32_t flags = TextureFormatFlags();
        bool ready = true;
        ready &= Fetch(textures, flowMaterial1, flags, params.flowTexture1);
        ready &= Fetch(textures, flowMaterial2, flags, params.flowTexture2);
        ready &= Fetch(textures, maskMaterial, flags + 0x80, params.maskTexture);
        ready &= Fetch(textures, foamMaterial, flags + 0x80, params.foamTexture);
        return ready;
    }
    // A triangle wave from 0 to 1 and back over 2e / 50 time units for a flow period e with a
    // second flow layer; 0 otherwise.
    float GetFlowPhase(float t) const;
    // 2 (S3TC) or 4 (ETC2) where the device samples one and "Texturing" is not 2, else 32.
    static uint32_t TextureFormatFlags();

    WaterMaterial params;
    const MaterialRecord* sizeMaterial1 = nullptr;
    const MaterialRecord* flowMaterial1 = nullptr;
    const MaterialRecord* sizeMaterial2 = nullptr;
    const MaterialRecord* flowMaterial2 = nullptr;
    int32_t flowPeriod = 0;
    const MaterialRecord* foamMaterial = nullptr;
    const MaterialRecord* maskMaterial = nullptr;

private:
    void InitialiseParams(const WaterPlacement& placement, const MaterialTable& table);
    void SetRequestedKeys();
    static void ApplySampler(Texture_OGL& texture);
    template <typename TextureSource>
    static bool Fetch(TextureSource& textures, const MaterialRecord* record, uint32_t flags,
                      std::shared_ptr<Texture_OGL>& held) {
        if (record == nullptr) return true;
        std::shared_ptr<Texture_OGL> texture =
            textures.GetHALTexture(&TextureKind::Plain, uint32_t(record->texture0), flags, true, false);
        if (!texture) return false;
        ApplySampler(*texture);
        held = std::move(texture);
        return true;
    }
};

// The ground tiles' atlas units (binding ids 14 and 15) and the two process-wide ground
// layouts: the full 36-byte vertex and the 8-byte position-only one.
class GroundTileRenderResources : public SharedRenderResources {
public:
    GroundTileRenderResources() = default;
    ~GroundTileRenderResources() override;

    // Acquires the two units from the renderer's texture-unit table and builds the layouts.
    void Initialise(SceneRenderer& renderer);
    void CreateLayouts();
    // Unregisters the layouts and forgets their GL objects (recorded off the render thread).
    void ReleaseDeviceResources();

    static VertexLayout& GroundTileVertexLayout();
    static VertexLayout& GroundTilePositionLayout();

    int32_t atlasUnit = -1;
    int32_t atlasSettingsUnit = -1;
};

}  // namespace mrv
