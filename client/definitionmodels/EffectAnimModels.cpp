// The effect animation model getter: the model is built synchronously on the game thread and
// kept in the effect list's own 64-entry cache by effect id.
#include <memory>

#include "client/config/DefinitionTable.h"
#include "client/definitionmodels/DefinitionModelSupport.h"
#include "client/config/records/EffectAnimType.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/models/Model.h"
#include "client/assets/EntityPools.h"

namespace mrv {

std::shared_ptr<Model> EffectAnimType::GetModel(const ArchiveStatus*& status, SceneRenderer& context) const
{
    auto* list = dynamic_cast<EffectAnimTypeList*>(List());
    if (list == nullptr) {
        status = ArchiveStatus::Missing;
        return {};
    }
    DefinitionCache<64>& cache = list->OwnCacheOf();
    const uint64_t key = uint64_t(int64_t(Id()));
    // Find hands back a pointer to a model pointer that may be empty, hence the second test. A hit
    // needs neither the renderer nor the model file.
    if (const auto* hit = cache.Find(key); *hit) {
        status = ArchiveStatus::Ready;
        return std::static_pointer_cast<Model>(*hit);
    }
    if (modelId == -1) {
        status = ArchiveStatus::Missing;
        return {};
    }
    if (!Model::CanBuild(context)) return {};

    const ModelArchive models = ModelArchiveOf(*this);
    if (models.info == nullptr) {
        status = ArchiveStatus::Missing;
        return {};
    }
    std::shared_ptr<PacketT> file;
    status = models.store->GetFile(file, *models.info, uint32_t(modelId), 0, models.cls, true);
    // The status already carries the store's answer, so the caller learns from it whether asking
    // again is worthwhile.
    if (status != ArchiveStatus::Ready || !file) return {};

    std::shared_ptr<Model> model = CreatePooledModel();
    model->sourceModelIds = {modelId};
    // Reading moves the position, so the parts are read from a local packet and the shared one
    // keeps its own.
    PacketT bytes = *file;
    bytes.position = 0;
    model->BuildParts(bytes);
    // The horizontal factor serves both x and z. Factors of exactly 1 skip the pass, as it would
    // change nothing.
    if (resizeHorizontal != 1.0f || resizeVertical != 1.0f) {
        model->Scale(Vector3(resizeHorizontal, resizeVertical, resizeHorizontal));
    }
    if (!recolour.Empty()) model->Recolour(recolour.from, recolour.to);
    if (!retexture.Empty()) model->Retexture(retexture.from, retexture.to);
    model->ScaleLightness(LightnessFactor());

    const MaterialTable& materials = context.Materials();
    MaterialContext merge;
    merge.atlases = &context.Textures().AtlasSet();
    model->ApplyMaterials(materials);
    model->MergeCompatibleParts(merge);
    model->BuildRenderPieces(materials, merge, true);
    // Clears every part's and piece's marker and takes the next model serial.
    model->SetModified(0);
    // Comes after the resize above, so the bounds are those of the scaled model.
    model->ComputeBounds();
    model->PrepareBones();
    model->QuantisePartPositions();
    model->FinishUpload();
    // The caller shares this model with the cache and with later hits on the same effect, so a
    // change made to it shows up for all of them.
    return std::static_pointer_cast<Model>(*cache.Insert(key, model));
}

}  // namespace mrv
