// The environment record's resources: the sky box texture and model through the sky box
// definition, and material textures, in the texture kind the device and settings allow.
#include <memory>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/SkyBoxType.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/materials/Texture2D.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/models/Model.h"
#include "client/assets/AssetRequestHandle.h"
#include "client/scene/world/EnvironmentParameters.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

constexpr int32_t kSkyBoxOrdinal = 29;

// The device's compressed formats (S3TC, ETC2) and sRGB sampling; none without a device.
struct TextureCaps {
    bool s3tc = false;
    bool etc2 = false;
    bool srgb = false;
};

TextureCaps DeviceTextureCaps()
{
    TextureCaps caps;
    if (const RenderDevice_OGL* device = GetRenderDevice()) {
        caps.s3tc = device->m_hasS3TC;
        caps.etc2 = device->m_hasETC2;
        caps.srgb = device->m_hasSRGB;
    }
    return caps;
}

uint32_t WithSrgb(uint32_t flags, const TextureCaps& caps) { return caps.srgb ? flags + kTextureFlagSrgb : flags; }

// DXT1 or ETC2 below texture quality 1 where the device samples one, else uncompressed.
uint32_t SkyKindFlags(const TextureCaps& caps, int32_t textureQuality)
{
    uint32_t flags = kTextureFlagRgba8;
    if ((caps.s3tc || caps.etc2) && textureQuality < 1) flags = caps.s3tc ? kTextureFlagDxt1 : kTextureFlagEtc2;
    return WithSrgb(flags, caps);
}

// DXT1 where the device samples it and "Texturing" is not 2, ETC2 likewise, else uncompressed.
uint32_t MaterialKindFlags(const TextureCaps& caps, int32_t texturingLevel)
{
    uint32_t flags = caps.s3tc ? kTextureFlagDxt1 : texturingLevel == 2 ? kTextureFlagRgba8 : kTextureFlagEtc2;
    if ((caps.s3tc && texturingLevel == 2) || (!caps.s3tc && !caps.etc2)) flags = kTextureFlagRgba8;
    return WithSrgb(flags, caps);
}

const ArchiveStatus* TextureOf(std::shared_ptr<TextureCube_OGL>& out, SceneRenderer& renderer, int32_t materialId,
                               uint32_t flags)
{
    out = renderer.Textures().GetMaterialTexture(materialId, flags, false);
    return out ? ArchiveStatus::Ready : ArchiveStatus::Pending;
}

// The sky box record of the id, cached; Missing when the list has no such record, Pending while
// the definitions or the record load.
const ArchiveStatus* ResolveSkyBox(EnvironmentParameters& p, DefinitionManager& definitions)
{
    if (p.skyBoxRecord) return ArchiveStatus::Ready;
    const ArchiveStatus* status = ArchiveStatus::Pending;
    std::shared_ptr<const SkyBoxType> record;
    if (definitions.State() == DefinitionLoadState::Ready) {
        if (auto* list = dynamic_cast<SkyBoxTypeList*>(definitions.GetList(kSkyBoxOrdinal))) {
            record = *list->Get(p.skyBoxId, &status);
        }
    }
    p.skyBoxRecord = std::move(record);
    if (p.skyBoxRecord) return ArchiveStatus::Ready;
    return status == ArchiveStatus::Missing ? ArchiveStatus::Missing : ArchiveStatus::Pending;
}

}  // namespace

const ArchiveStatus* EnvironmentParameters::GetSkyBoxTexture(std::shared_ptr<TextureCube_OGL>& out,
                                                             SceneRenderer& renderer, DefinitionManager& definitions)
{
    if (skyBoxId == -1) return ArchiveStatus::Missing;
    if (const ArchiveStatus* status = ResolveSkyBox(*this, definitions); status != ArchiveStatus::Ready) return status;
    if (skyBoxRecord->materialId == -1) return ArchiveStatus::Missing;
    return TextureOf(out, renderer, skyBoxRecord->materialId, SkyTextureFlags(TextureQualityLevel()));
}

const ArchiveStatus* EnvironmentParameters::GetSkyBoxModel(std::shared_ptr<Model>& out, SceneRenderer& renderer,
                                                           DefinitionManager& definitions, AssetWorkerPool& pool)
{
    if (skyBoxId == -1) return ArchiveStatus::Missing;
    if (const ArchiveStatus* status = ResolveSkyBox(*this, definitions); status != ArchiveStatus::Ready) return status;
    // The model and its build in flight are kept between calls, so a build that ends without
    // the model (cancelled by the pool) drops both and the next call starts another.
    AssetRequestHandle handle;
    handle.result = skyBoxModel;
    handle.job = skyBoxBuild;
    const ArchiveStatus* status = skyBoxRecord->GetModel(renderer, pool, handle);
    skyBoxModel = handle.result;
    skyBoxBuild = handle.job;
    if (status != ArchiveStatus::Ready) return status;
    if (!skyBoxModel || !skyBoxModel->AreMaterialSetsReady()) return ArchiveStatus::Pending;
    out = skyBoxModel;
    return ArchiveStatus::Ready;
}

const ArchiveStatus* EnvironmentParameters::RequestMaterialTexture(std::shared_ptr<TextureCube_OGL>& out,
                                                                   SceneRenderer& renderer, int32_t materialId)
{
    if (materialId == -1) return ArchiveStatus::Missing;
    return TextureOf(out, renderer, materialId, MaterialTextureFlags(TextureQualityLevel()));
}

uint32_t EnvironmentParameters::SkyTextureFlags(int32_t textureQuality)
{
    return SkyKindFlags(DeviceTextureCaps(), textureQuality);
}

uint32_t EnvironmentParameters::MaterialTextureFlags(int32_t texturingLevel)
{
    return MaterialKindFlags(DeviceTextureCaps(), texturingLevel);
}

}  // namespace mrv
