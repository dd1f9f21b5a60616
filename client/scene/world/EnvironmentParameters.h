// One complete scene environment (colours, vectors, scalars, a sky box id, six blended scalars
// and three (id, weight) pairs) as a map square's file 6 holds it, the override sets the world
// scene applies, and the draw-distance bands. Values: copied, compared and hashed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/container/Packet.h"

namespace mrv {

class AssetWorkerPool;
class DefinitionManager;
class Model;
class ModelBuildJob;
class SceneRenderer;
class SkyBoxType;
class TextureCube_OGL;
struct ArchiveStatus;

struct BlendedScalar {
    std::array<uint64_t, 3> blendState{0, 0, 0};
    float value = 0.0f;
};

// Optional values in sections; nothing applies unless the master flag is set, and nothing of a
// section unless its own flag is.
struct EnvironmentOverrides {
    bool master = false;
    struct {
        bool present = false;
        std::optional<int32_t> colourA;
        std::optional<float> scalarA, scalarB, scalarC;
        std::optional<std::array<float, 3>> vectorA;
        std::optional<float> scalarD;
    } section1;
    std::optional<int32_t> colourB;
    std::optional<int32_t> integerA;
    std::array<std::optional<float>, 4> rangeValues;
    struct {
        bool present = false;
        std::optional<bool> flagB;
        std::array<std::optional<float>, 4> lightValues;
        // Light colours 1, 2 and 3 (x, y, z).
        std::array<std::optional<std::array<float, 3>>, 3> lightColours;
    } section2;
    struct {
        bool present = false;
        std::array<std::optional<float>, 7> curveValues;  // the eighth has no override
        std::optional<std::array<float, 3>> byteColourC, byteColourD;
    } section3;
    struct {
        bool present = false;
        std::optional<bool> flagC;
        std::optional<int32_t> mode;
        std::array<std::optional<float>, 6> blended;  // the fourth has no override
    } section4;
    std::array<std::optional<float>, 3> vectorB;
    std::optional<int32_t> skyBoxId;
    std::optional<int32_t> integerB;
    struct {
        bool present = false;
        std::array<std::optional<std::pair<int32_t, float>>, 3> pairs;
    } section5;
};

class EnvironmentOverride;

// The overrides a server override record names (EnvironmentOverrideRows.cpp): master = the
// record's active flag, a section present with its row group, each present row's value.
EnvironmentOverrides OverridesFromRows(const EnvironmentOverride& record);

class EnvironmentParameters {
public:
    static constexpr size_t kFileSize = 199;

    EnvironmentParameters() { SetDefaults(); }

    void SetDefaults();
    // Resets to the defaults and reads the 199-byte layout; a shorter stream is refused (false,
    // defaults kept, nothing read). Bytes after the record are left unread.
    bool Decode(PacketT& stream);
    void ApplyOverrides(const EnvironmentOverrides& overrides);

    // Floats compare equal unless one is less or greater than the other (0.0 == -0.0); a NaN
    // equals only a NaN. Curve values, byte colours, the spare pair, the model and third
    // resource pointers and the blend-state words are not compared.
    bool operator==(const EnvironmentParameters& other) const;
    // Over compared fields only, so equal records hash equal; 0.0, -0.0 and NaN hash 0.
    uint64_t Hash() const;

    // Resources of the record's ids (EnvironmentResources.cpp), game thread. Missing for id -1;
    // Pending while definitions, files or textures load. The sky box record and model are cached
    // in the record. The texture kind comes from the device (S3TC, ETC2, sRGB) and the renderer's
    // texture quality or the "Texturing" level.
    const ArchiveStatus* GetSkyBoxTexture(std::shared_ptr<TextureCube_OGL>& out, SceneRenderer& renderer,
                                          DefinitionManager& definitions);
    // Ready once the sky box model is built and every material set of it has its textures.
    const ArchiveStatus* GetSkyBoxModel(std::shared_ptr<Model>& out, SceneRenderer& renderer,
                                        DefinitionManager& definitions, AssetWorkerPool& pool);
    static const ArchiveStatus* RequestMaterialTexture(std::shared_ptr<TextureCube_OGL>& out, SceneRenderer& renderer,
                                                       int32_t materialId);
    // The texture kind flags of the two requests for the current device.
    static uint32_t SkyTextureFlags(int32_t textureQuality);
    static uint32_t MaterialTextureFlags(int32_t texturingLevel);

    int32_t colourA = -1;  // packed RGBA, alpha in the low byte
    std::array<float, 3> vectorA{};
    float scalarA = 0, scalarB = 0, scalarC = 0, scalarD = 0;
    bool flagA = true;
    int32_t colourB = 0;
    int32_t integerA = 0;
    std::array<float, 4> rangeValues{};
    std::array<std::array<float, 4>, 3> lightColours{};  // light colours 1, 2, 3
    std::array<float, 4> lightValues{};
    bool flagB = true;
    std::array<float, 8> curveValues{};
    std::array<float, 3> byteColourC{};
    std::array<float, 3> byteColourD{};
    std::array<float, 2> sparePair{};
    bool flagC = true;
    int32_t mode = 3;
    std::array<BlendedScalar, 6> blended{};
    bool flagD = true;
    std::array<float, 3> vectorB{};
    int32_t skyBoxId = -1;
    std::shared_ptr<const SkyBoxType> skyBoxRecord;
    std::shared_ptr<Model> skyBoxModel;
    // The build of skyBoxModel while it runs: a build that ends cancelled or unfinished drops
    // both, so the next call asks again.
    std::shared_ptr<ModelBuildJob> skyBoxBuild;
    std::shared_ptr<const void> thirdResource;
    bool flagE = false;
    int32_t integerB = -1;
    float factor = 1.0f;
    std::array<int32_t, 3> ids{};
    std::array<float, 3> weights{};
};

// The world scene's draw-distance bands, in world units (512 a tile).
class DistanceBands {
public:
    static constexpr std::array<uint32_t, 5> kThresholds = {16384, 32768, 49152, 65536, 65536};

    DistanceBands();
    uint8_t CurrentBand() const { return m_currentBand; }
    void SetCurrentBand(uint8_t band) { m_currentBand = band; }
    // The current band's threshold + 1024 (the fifth threshold above band 3).
    int32_t GetDistance() const;
    // 0-5: the first threshold the distance is below (unsigned), else 5.
    static int32_t BandForDistance(uint32_t distance);

private:
    uint8_t m_currentBand;
};

// The process-wide current draw-distance band new bands start from (1 at start).
uint8_t CurrentDrawDistanceBand();
void SetCurrentDrawDistanceBand(uint8_t band);

// (max(0, far + far x -6.7367284e-5 x (4 x offset + 1024)), far).
std::pair<float, float> FogRange(int32_t offset, float far);

}  // namespace mrv
