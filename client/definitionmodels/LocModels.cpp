// The loc's placed model and the loc that stands for it now.
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/TypeListImpl.h"
#include "client/config/records/LocType.h"
#include "client/config/records/MapElementType.h"
#include "client/config/records/ModelOverride.h"
#include "client/definitionmodels/DefinitionModelBuild.h"
#include "client/state/VarDomain.h"

namespace mrv {
namespace {

// The shape whose model set a placement uses.
uint8_t ModelSetShape(uint8_t shape)
{
    // Several shapes share one model set, and GetModel searches the record's shapes for the
    // result: a placement of shape 6 is looked up as 4.
    if (shape == 11) return 10;
    if ((shape >= 4 && shape <= 8) || shape == 24) return 4;
    if (shape == 23) return 2;
    return shape;
}

// An id of -1 is a deliberate nothing and gives Missing, which ends the search; a record that
// comes back empty is Pending, so the caller asks again.
const ArchiveStatus* Provide(std::shared_ptr<LocType>& out, LocType& record, int32_t id)
{
    if (id == -1) {
        out.reset();
        return ArchiveStatus::Missing;
    }
    auto* list = dynamic_cast<TypeListImpl<LocType>*>(record.List());
    out = list != nullptr ? *list->Get(id) : nullptr;
    return out ? ArchiveStatus::Ready : ArchiveStatus::Pending;
}

}  // namespace

const ArchiveStatus* LocType::GetModel(SceneRenderer* renderer, AssetWorkerPool& workers, AssetRequestHandle& handle,
                                       uint8_t shape, uint8_t rotation, bool modelFlag, const ModelOverride* custom)
{
    if (shapes.Empty()) return ArchiveStatus::Missing;
    const uint8_t wanted = ModelSetShape(shape);
    // Polled ahead of the other tests, so a running or finished build is answered without
    // searching the model sets again.
    if (const ArchiveStatus* status = PollHandle(handle)) return status;
    if (!CanBuildModels(renderer)) return ArchiveStatus::Pending;
    const Array<int32_t>* set = nullptr;
    // The two arrays run in parallel, so the shorter one bounds the search; if a shape is listed
    // twice, its first set is used.
    for (size_t i = 0; i < shapes.Count() && i < shapeModels.Count(); ++i) {
        if (shapes[i] == wanted) {
            set = &shapeModels[i];
            break;
        }
    }
    if (set == nullptr) return ArchiveStatus::Missing;
    // Custom models replace the whole set, not single entries. The shape must still have been
    // found in the record above, even though its own models then go unused.
    const std::vector<int32_t> listed = custom != nullptr && !custom->models.Empty()
                                            ? std::vector<int32_t>(custom->models.begin(), custom->models.end())
                                            : std::vector<int32_t>(set->begin(), set->end());
    const std::vector<int32_t> ids = ListedModels(listed);
    // A set with nothing to show is Ready with the handle left empty, so Ready does not promise a
    // model.
    if (ids.empty()) return ArchiveStatus::Ready;
    ModelFiles files(List());
    const ArchiveStatus* status = files.StatusOfAll(ids, true);
    if (status != ArchiveStatus::Ready) return status;
    // Stops here while the pool is full, before the files are copied for a job that would be
    // refused.
    if (WouldRefuse(workers, kLocModelPriority)) return ArchiveStatus::Pending;
    std::vector<ModelRequest> inputs;
    if (!files.Copy(ids, inputs)) return ArchiveStatus::Pending;

    std::shared_ptr<ModelAssemblyJob> job = CreateDefinitionModelJob(kLocModelPriority, 3, renderer, inputs, ids);
    ModelAssemblyState& s = *job->AssemblyState();
    s.mirror = modelFlag || flag62;
    SetReplacedColours(*job, recolourFind, recolourReplace, custom ? &custom->recolourReplacements : nullptr,
                       retextureFind, retextureReplace, custom ? &custom->retextureReplacements : nullptr);
    s.paletteList.assign(byteList42.begin(), byteList42.end());
    SetLightnessAndBlend(*job, lightnessFactor, colourBlend);
    s.partTag = flag22 ? 1 : 0;
    const float ox = offset[0], oy = offset[1], oz = offset[2];
    // Turns the offset in quarter turns along with the loc, using the low two bits of rotation. An
    // offset of (10, 0, 4) becomes (-4, 0, 10), then (-10, 0, -4), then (4, 0, -10).
    switch (rotation & 3) {
    case 0: s.translation = Vector3(ox, oy, oz); break;
    case 1: s.translation = Vector3(-oz, oy, ox); break;
    case 2: s.translation = Vector3(-ox, oy, -oz); break;
    default: s.translation = Vector3(oz, oy, -ox); break;
    }
    // A quarter or three-quarter turn exchanges the x and z axes, so their factors change places:
    // (1, 2, 3) becomes (3, 2, 1).
    s.scale = (rotation & 1) != 0 ? Vector3(scale[2], scale[1], scale[0]) : Vector3(scale[0], scale[1], scale[2]);
    return SubmitModelJob(workers, job, handle);
}

const ArchiveStatus* LocType::ResolveTransform(std::shared_ptr<LocType>& out, VarDomain* domain,
                                               MapVarDefinitions* definitions)
{
    // A loc without transforms stands for itself.
    if (transformIds.Empty()) {
        out = std::static_pointer_cast<LocType>(weak_from_this().lock());
        return ArchiveStatus::Ready;
    }
    const int32_t last = int32_t(transformIds.Count()) - 1;
    // The last entry serves as the default: it is used when the domain is there but the record
    // names no variable, and when the index turns out negative.
    int32_t k = last;
    bool walk = false;
    // The first source that applies wins: the forced index, then the bit variable, then the plain
    // variable. Without a domain neither variable can be read, so the ids are walked instead.
    if (forcedTransformIndex >= 0) {
        k = forcedTransformIndex;
    } else if (domain == nullptr) {
        walk = true;
    } else if (transformVarBit != -1) {
        k = domain->GetBits(definitions != nullptr ? definitions->GetMapVarBitType(transformVarBit) : VarBitTypeRef());
    } else if (transformVar != -1) {
        const VarTypeRef type = definitions != nullptr ? definitions->GetMapVarType(transformVar) : VarTypeRef();
        k = domain->GetValue(type).AsInt();
    }
    if (!walk) {
        if (k < 0) k = last;
        // With four ids, a value of 7 falls back to index 3 when there is a domain. Without one, a
        // forced index of 7 leads to the walk.
        if (k > last) {
            if (domain != nullptr) {
                k = last;
            } else {
                walk = true;
            }
        }
    }
    // The chosen entry may itself be -1, which makes the loc resolve to nothing; no other entry is
    // tried in its place.
    if (!walk) return Provide(out, *this, transformIds[size_t(k)]);
    // Goes backwards to the last id that is set: {12, 30, -1} gives 30.
    for (int32_t i = last; i >= 0; --i) {
        if (transformIds[size_t(i)] != -1) return Provide(out, *this, transformIds[size_t(i)]);
    }
    out.reset();
    return ArchiveStatus::Missing;
}

}  // namespace mrv
