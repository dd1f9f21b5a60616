// The model block, the replacement setters and dropping the built models.
#include "client/ui/components/ModelData.h"

#include "client/config/records/ModelOverride.h"
#include "client/renderer/models/Model.h"
#include "client/ui/components/TypeBlockReader.h"

namespace mrv {

namespace {

// The find array's first use: both arrays exist, zeroed.
void PrepareArrays(ReplacementArray& find, ReplacementArray& replace)
{
    // A non-zero find count returns before either array is touched, so pairs stored by earlier
    // setter calls survive later ones.
    if (find.count != 0) return;
    if (!find.HasStorage()) find.CreateZeroed();
    // A full-size replace array is zeroed in place rather than created again, so old values cannot
    // pair up with the fresh find slots.
    if (replace.count == ReplacementArray::kSize) {
        for (uint32_t i = 0; i < ReplacementArray::kSize; ++i) replace.values[i] = 0;
    } else if (!replace.HasStorage()) {
        replace.CreateZeroed();
    }
}

}  // namespace

ModelData::ModelData(void* owner, uint16_t kind) : ObjectShowing(owner, kType, kind) {}

ModelData::~ModelData() = default;

void ModelData::SetModelKind(int32_t kind)
{
    if (kind == modelKind) return;
    DropCachedModels();
    modelKind = kind;
}

void ModelData::SetModelId(int32_t id)
{
    if (id == modelId) return;
    DropCachedModels();
    modelId = id;
}

void ModelData::SetOverride(std::unique_ptr<ModelOverride>& record)
{
    // Compares pointers, not contents. On a match the caller's pointer is left as it was;
    // otherwise the move below empties it.
    if (record.get() == modelOverride.get()) return;
    DropBuiltModels();
    // Keeps the previous record alive until the function returns, after the new one is in place.
    std::unique_ptr<ModelOverride> old = std::move(modelOverride);
    modelOverride = std::move(record);
}

void ModelData::ResetAppearanceHash()
{
    if (appearanceHash == 0) return;
    DropCachedModels();
    appearanceHash = 0;
}

bool ModelData::Decode(PacketT& buffer, int32_t)
{
    modelKind = kModelFile;
    modelId = blocks::ReadBigId(buffer);
    const uint8_t bits = buffer.ReadU8();
    placement3d = (bits & 2) != 0;
    orthographic = (bits & 4) != 0;
    sceneFlag = (bits & 8) != 0;
    // Bit 0 wins over bit 1: bits = 3 sets placement3d but reads this layout, which has no
    // offsetZ. With neither bit set, the placement fields keep their earlier values.
    if ((bits & 1) != 0) {
        offsetX = buffer.ReadI16();
        offsetY = buffer.ReadI16();
        pitch = buffer.ReadU16();
        yaw = buffer.ReadU16();
        roll = buffer.ReadU16();
        zoom = buffer.ReadU16();
    } else if ((bits & 2) != 0) {
        offsetX = buffer.ReadI16();
        offsetY = buffer.ReadI16();
        offsetZ = buffer.ReadI16();
        pitch = buffer.ReadU16();
        yaw = buffer.ReadU16();
        roll = buffer.ReadU16();
        zoom = buffer.ReadI16();
    }
    animationId = blocks::ReadBigId(buffer);
    // The size modes must be set before decoding, as they decide whether these two-byte values are
    // read.
    if (widthMode != 0) referenceWidth = buffer.ReadU16();
    if (heightMode != 0) referenceHeight = buffer.ReadU16();
    // Failure is checked once, after the fields have been overwritten.
    return !buffer.Failed();
}

void ModelData::DropBuiltModels()
{
    modelHandles = AssetRequestHandle{};
    pendingAnimation.reset();
    rebuildModel = 1;
    resyncAnimation = 1;
}

void ModelData::SetRecolour(uint32_t index, uint16_t find, uint16_t replace)
{
    if (index > 15) return;
    PrepareArrays(recolourFind, recolourReplace);
    recolourFind.values[index] = find;
    recolourReplace.values[index] = replace;
    DropBuiltModels();
}

void ModelData::SetRetexture(uint32_t index, int32_t find, int32_t replace)
{
    if (index > 15) return;
    PrepareArrays(retextureFind, retextureReplace);
    // 0xFFFF is kept out of both ranges because it is the stored form of a replace of -1.
    if (find < 0 || find > 0xFFFE || replace < -1 || replace > 0xFFFE) return;
    retextureFind.values[index] = uint16_t(find);
    retextureReplace.values[index] = replace == -1 ? uint16_t(0xFFFF) : uint16_t(replace);
    DropBuiltModels();
}

// Also releases drawnModel, which the recolour, retexture and override setters leave in place.
void ModelData::DropCachedModels()
{
    DropBuiltModels();
    drawnModel.reset();
}

void ModelData::OnDeviceReset(int32_t phase)
{
    if (phase == 0) DropCachedModels();
}

}  // namespace mrv
