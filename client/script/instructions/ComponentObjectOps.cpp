// The component object instructions: an object and its count linked to a graphic (its icon with
// an optional stack count), a model component (the object's model, seen through the object's
// 2-D view) or a button (its icon), each a by-id and an active form. The six differ only in whether the object is drawn
// with the local player's appearance and in when a graphic shows the count. A static
// component's object, angles and offsets are marked, so the server's values wait.
#include <cstdint>
#include <memory>

#include "client/config/DefinitionLists.h"
#include "client/config/records/ObjType.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/script/instructions/DefinitionRecords.h"
#include "client/script/instructions/ModelComponentOps.h"
#include "client/ui/components/Components.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

constexpr int32_t kObjOrdinal = 10;

// The object's zoom scaled to the component: by the interface's reference height, else by the
// component's own height, else unscaled.
int32_t ScaledZoom(const ModelData& model, int32_t zoom)
{
    if (model.referenceHeight > 0) return int32_t(int64_t(zoom) * 32 / model.referenceHeight);
    if (model.baseHeight > 0) return int32_t(int64_t(zoom) * 32 / model.baseHeight);
    return zoom;
}

void ShowObjectView(ModelData& model, const ObjType& object)
{
    model.pitch = int16_t(object.iconAngleX);
    model.yaw = int16_t(object.iconAngleY);
    model.roll = int16_t(object.iconAngleZ);
    model.viewOffsetX = object.iconOffsetX;
    model.viewOffsetY = object.iconOffsetY;
    model.viewOffsetZ = object.iconOffsetZ;
    model.zoom = ScaledZoom(model, object.iconZoom);
}

ScriptStatus& SetComponentObjectWith(const ComponentPtr& c, const InterfacePtr& iface, uint8_t playerLook,
                                     int32_t countMode, ScriptClient& client, ScriptState& state)
{
    int32_t v[2];  // object id, count
    if (!PopInts(state, v) || !c) return Refuse(state);
    const int32_t objectId = v[0];
    for (KeyedKind kind : {KeyedKind::ComponentObject, KeyedKind::ModelAngles, KeyedKind::ModelOffsets}) {
        MarkLocalChange(*c, iface.get(), client, kind);
    }
    // A text keeps what it shows (an object would turn it into the object's name).
    if (c->type == TextData::kType) return ScriptStatus::Continue;
    ModelData* model = ModelOf(c);
    const bool graphic = c->type == GraphicData::kType;
    if (objectId == -1) {
        if (model != nullptr) {
            model->SetModelKind(1);
            model->SetModelId(-1);
        }
        c->SetObjectId(-1);
        return ScriptStatus::Continue;
    }
    // The view needs the definition; without ready definitions the object is still linked.
    ObjTypeList* objects = ReadyList<ObjType, ObjTypeList>(client, kObjOrdinal);
    c->SetObjectId(objectId);
    c->SetObjectCount(v[1]);
    if (graphic) {
        if (auto* graphic = dynamic_cast<SpriteComponentBase*>(c.get())) {
            graphic->sprite.wornByLocalPlayer = playerLook;
            if (graphic->countMode != countMode) {
                graphic->countMode = countMode;
                graphic->countTextDirty = 1;
            }
        }
    } else if (model != nullptr) {
        if (objects == nullptr) return Refuse(state);
        std::shared_ptr<ObjType> object = ReadyRecord<ObjType>(objects, objectId);
        if (!object) object = DefaultRecord<ObjType>(objects);
        if (auto* shown = dynamic_cast<ModelComponent*>(model)) shown->wornByLocalPlayer = playerLook;
        ShowObjectView(*model, *object);
    }
    return ScriptStatus::Continue;
}

template <uint8_t PlayerLook, int32_t CountMode>
ScriptStatus& SetObject(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    return SetComponentObjectWith(c, iface, PlayerLook, CountMode, client, state);
}

}  // namespace

MRV_COMPONENT_OP_PAIR(SetComponentObject, (SetObject<0, 2>))
MRV_COMPONENT_OP_PAIR(SetComponentObjectNoCount, (SetObject<0, 0>))
MRV_COMPONENT_OP_PAIR(SetComponentObjectAlwaysCount, (SetObject<0, 1>))
MRV_COMPONENT_OP_PAIR(SetComponentPlayerObject, (SetObject<1, 2>))
MRV_COMPONENT_OP_PAIR(SetComponentPlayerObjectNoCount, (SetObject<1, 0>))
MRV_COMPONENT_OP_PAIR(SetComponentPlayerObjectAlwaysCount, (SetObject<1, 1>))

}  // namespace mrv
