// The model component instructions, each a by-id and an active form over one body: what the
// component shows (a model, an NPC's head or body, a player's head or body), its animation, its
// colour and texture replacements, its view (offsets, rotations, zoom, projection) and the one
// lighting record every interface model is drawn with. An empty component ends the run with a
// script error, except for the two lighting instructions, which do not use it. On a component of
// another type the setters do nothing and the getters push 0 (GetComponentModel -1).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "client/config/records/ModelOverride.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/script/instructions/ModelComponentOps.h"
#include "client/ui/components/Components.h"

namespace mrv {

// Each instruction body pops its arguments, refuses an empty component where it needs one, and
// then resolves the component through ModelOf, whose null result stands for another type. Source,
// animation, replacement, view and zoom setters then write the ModelData and mark the change in
// the client's keyed store, which they reach through the interface. The pop comes before every
// other test, so a call on the wrong type still uses up its arguments and the run goes on.
// Lighting bypasses the component and updates one record shared by all callers.
ModelData* ModelOf(const std::shared_ptr<Component>& component)
{
    if (!component || component->type != ModelData::kType) return nullptr;
    // The pointer is borrowed from the shared pointer passed in, so it must not outlive the
    // caller's hold on the component.
    return dynamic_cast<ModelData*>(component.get());
}

// Marks a change to one numbered pair rather than to a whole property: the pair number is part of
// the key, so marking slot 3 leaves the entries of the other slots alone.
void MarkLocalPairChange(const Component& component, const Interface* iface, ScriptClient& client, KeyedKind kind,
                         int32_t pair)
{
    // Only a static component of an interface that is present and not detached gets an entry; in
    // other cases the setter's own write still stands, without a mark.
    if (!component.IsStatic() || iface == nullptr || iface->detached != 0) return;
    KeyedValueStore* store = client.KeyedValues();
    if (store == nullptr) return;
    // Having the entry in the store is the whole effect. No value is written to it here, and it is
    // handed back at once.
    store->Release(store->GetOrCreate(int32_t(kind), PackedIdOf(component), nullptr, pair));
}

namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

// On failure the output is left unwritten. Callers declare it uninitialised, so they must return
// before reading it, as their short-circuit tests do.
bool Pop1(ScriptState& state, int32_t& value)
{
    int32_t v[1];
    if (!PopInts(state, v)) return false;
    value = v[0];
    return true;
}

// The local player's slot, 0 when the client knows none.
// The record's index as it is (-1 included); 0 only when the client keeps no record.
int32_t LocalPlayer(ScriptClient& client)
{
    int32_t index = 0;
    return client.LocalPlayerRecordIndex(index) ? index : 0;
}

// ---- sources ----

ScriptStatus& SetModel(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t id;
    if (!Pop1(state, id) || !c) return Refuse(state);
    if (ModelData* model = ModelOf(c)) {
        model->SetModelKind(1);
        model->SetModelId(id);
        MarkLocalChange(*c, iface.get(), client, KeyedKind::ComponentModel);
    }
    return ScriptStatus::Continue;
}

// An NPC source: the kind, the customisation removed, then the id.
template <int32_t Kind>
ScriptStatus& SetNpcSource(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t id;
    if (!Pop1(state, id) || !c) return Refuse(state);
    if (ModelData* model = ModelOf(c)) {
        model->SetModelKind(Kind);
        // EnsureNpcOverride builds a customisation only when none is installed, so a record left
        // from the previous NPC would take later part edits in place of one made from this id.
        std::unique_ptr<ModelOverride> none;
        model->SetOverride(none);
        model->SetModelId(id);
        MarkLocalChange(*c, iface.get(), client, KeyedKind::ComponentModel);
    }
    return ScriptStatus::Continue;
}

// Shared end of the player sources. ModelOf also covers an empty component, so c can be
// dereferenced once model is known to be non-null.
void ShowPlayer(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, int32_t kind, int32_t index)
{
    ModelData* model = ModelOf(c);
    if (model == nullptr) return;
    model->SetModelKind(kind);
    model->SetModelId(index);
    // Done on every call, even when the same player index is set again.
    model->ResetAppearanceHash();
    MarkLocalChange(*c, iface.get(), client, KeyedKind::ComponentModel);
}

// Pops nothing. The local player's index is looked up when the instruction runs and stored as a
// plain number.
template <int32_t Kind>
ScriptStatus& SetLocalPlayerSource(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client,
                                   ScriptState& state)
{
    if (!c) return Refuse(state);
    ShowPlayer(c, iface, client, Kind, LocalPlayer(client));
    return ScriptStatus::Continue;
}

ScriptStatus& SetPlayerModel(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t index;
    if (!Pop1(state, index) || !c) return Refuse(state);
    ShowPlayer(c, iface, client, 5, index);
    return ScriptStatus::Continue;
}

ScriptStatus& GetModel(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    const ModelData* model = ModelOf(c);
    // The id field also holds NPC ids and player indices, depending on the kind. Without the kind
    // test a script would receive one of those as if it were a model id.
    state.PushInt(model != nullptr && model->modelKind == ModelData::kModelFile ? model->modelId : -1);
    return ScriptStatus::Continue;
}

ScriptStatus& SetAnimation(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t id;
    if (!Pop1(state, id) || !c) return Refuse(state);
    ModelData* model = ModelOf(c);
    if (model == nullptr) return ScriptStatus::Continue;
    // Setting the animation already in place must not restart it, so a script may repeat the call
    // freely; the mark below is still made.
    if (id != model->animationId) {
        model->animationId = id;
        // The new animation starts from its beginning.
        model->DropBuiltModels();
        model->resyncAnimation = 0;
    }
    MarkLocalChange(*c, iface.get(), client, KeyedKind::ModelAnimation);
    return ScriptStatus::Continue;
}

// Slot, find, replace; a slot outside 0..15 or another type changes nothing. The mark holds
// back the server's pair of this slot only.
template <bool Colour>
ScriptStatus& SetReplacement(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t v[3];  // slot, find, replace
    if (!PopInts(state, v) || !c) return Refuse(state);
    ModelData* model = ModelOf(c);
    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is
    // above 15.
    const uint32_t slot = uint32_t(v[0]);
    if (model == nullptr || slot > 15) return ScriptStatus::Continue;
    if (Colour) {
        // Colours keep only their low 16 bits, so 65537 is stored as 1, while the texture ids
        // below pass at full width.
        model->SetRecolour(slot, uint16_t(v[1]), uint16_t(v[2]));
    } else {
        model->SetRetexture(slot, v[1], v[2]);
    }
    MarkLocalPairChange(*c, iface.get(), client, Colour ? KeyedKind::Recolour : KeyedKind::Retexture, v[0]);
    return ScriptStatus::Continue;
}

// ---- view ----

// Through a 32-bit float and back, truncating; past the int range it saturates.
int32_t ThroughFloat(int32_t value)
{
    const float f = float(value);
    // float(2147483647) rounds up to 2147483648, which no int32_t can hold, and converting it back
    // would be undefined. The lower end needs no test because -2147483648 is exact as a float.
    // Smaller values can still lose low bits: 16777217 comes back as 16777216.
    if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    return int32_t(f);
}

// Writes offsetX and offsetY, which are separate from the viewOffset fields that SetView fills,
// and makes no mark.
ScriptStatus& SetOffset(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];  // x, y
    if (!PopInts(state, v) || !c) return Refuse(state);
    if (ModelData* model = ModelOf(c)) {
        model->offsetX = v[0];
        model->offsetY = v[1];
    }
    return ScriptStatus::Continue;
}

ScriptStatus& SetView(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t v[6];  // view offset x, y, rotation x, y, z, zoom
    if (!PopInts(state, v) || !c) return Refuse(state);
    ModelData* model = ModelOf(c);
    if (model == nullptr) return ScriptStatus::Continue;
    model->viewOffsetX = ThroughFloat(v[0]);
    model->viewOffsetY = ThroughFloat(v[1]);
    // The script supplies no z offset. Zeroing it clears one left by an object's view, which does
    // set this field.
    model->viewOffsetZ = 0;
    model->pitch = ThroughFloat(v[2]);
    model->yaw = ThroughFloat(v[3]);
    model->roll = ThroughFloat(v[4]);
    // Zoom skips the float round trip and keeps its exact value, the same as through SetZoom.
    model->zoom = v[5];
    // Two marks are needed because the call covers two keyed kinds; zoom goes with the angles, as
    // in SetZoom.
    MarkLocalChange(*c, iface.get(), client, KeyedKind::ModelAngles);
    MarkLocalChange(*c, iface.get(), client, KeyedKind::ModelOffsets);
    return ScriptStatus::Continue;
}

// The field is a template argument, so one body serves every view getter, but only for int32_t
// members of ModelData.
template <int32_t ModelData::*Field>
ScriptStatus& PushView(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    const ModelData* model = ModelOf(c);
    state.PushInt(model != nullptr ? model->*Field : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& SetZoom(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t zoom;
    if (!Pop1(state, zoom) || !c) return Refuse(state);
    if (ModelData* model = ModelOf(c)) {
        model->zoom = zoom;
        MarkLocalChange(*c, iface.get(), client, KeyedKind::ModelAngles);
    }
    return ScriptStatus::Continue;
}

ScriptStatus& SetPerspective(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t flag;
    if (!Pop1(state, flag) || !c) return Refuse(state);
    // Only 1 selects perspective; 0, 2 or -1 all give the orthographic view.
    if (ModelData* model = ModelOf(c)) model->orthographic = flag != 1;
    return ScriptStatus::Continue;
}

ScriptStatus& SetViewAux(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[4];
    if (!PopInts(state, v) || !c) return Refuse(state);
    if (ModelData* model = ModelOf(c)) std::copy(v, v + 4, model->viewAux);
    return ScriptStatus::Continue;
}

// ---- lighting (the component is not used) ----

ScriptStatus& SetLighting(const ComponentPtr&, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    // Layout: 0 to 2 intensities, 3 to 5 colour, 6 to 8 direction, 9 the mode value.
    int32_t v[10];
    if (!PopInts(state, v)) return Refuse(state);
    // Works on a copy of the current record, so fields not assigned below keep their values, and
    // Set installs the result in one step.
    ModelSpriteLighting lighting = ModelSpriteLighting::Get();
    lighting.ambientIntensity = float(v[0]) / 256.0f;
    lighting.sunIntensity = float(v[1]) / 256.0f;
    lighting.thirdIntensity = float(v[2]) / 256.0f;
    // Colour is clamped, so 300 gives 1.0, but the intensities above are not: 512 gives 2.0.
    for (int i = 0; i < 3; ++i) lighting.lightColour[i] = std::clamp(float(v[3 + i]) / 255.0f, 0.0f, 1.0f);
    const float direction[3] = {float(v[6]), -float(v[7]), float(v[8])};
    const float length2 = direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    float scale = 0.0f;
    // A zero direction keeps scale at 0 and stores a zero vector instead of dividing by zero.
    if (length2 > 0.0f) {
        scale = 1.0f / std::sqrt(length2);
        // One Newton step refines the inverse square root. For the arguments 3, 4, 0 the direction
        // is (3, -4, 0), length2 is 25 and scale 0.2; the step leaves it at 0.2, giving (0.6,
        // -0.8, 0).
        scale = scale * (1.5f - 0.5f * length2 * scale * scale);
    }
    for (int i = 0; i < 3; ++i) lighting.lightDirection[i] = direction[i] * scale;
    lighting.modeValue = v[9];
    ModelSpriteLighting::Set(lighting);
    return ScriptStatus::Continue;
}

ScriptStatus& ResetLighting(const ComponentPtr&, const InterfacePtr&, ScriptClient&, ScriptState&)
{
    ModelSpriteLighting::Reset();
    return ScriptStatus::Continue;
}

}  // namespace

// The template arguments carry the source kind: 2 and 6 for an NPC's head and body, 3 and 5 for
// the local player's. SetPlayerModel passes the same 5 for a player chosen by index.
MRV_COMPONENT_OP_PAIR(SetComponentModel, SetModel)
MRV_COMPONENT_OP_PAIR(SetComponentNpcHead, SetNpcSource<2>)
MRV_COMPONENT_OP_PAIR(SetComponentNpcModel, SetNpcSource<6>)
MRV_COMPONENT_OP_PAIR(SetComponentLocalPlayerHead, SetLocalPlayerSource<3>)
MRV_COMPONENT_OP_PAIR(SetComponentPlayerModel, SetPlayerModel)
MRV_COMPONENT_OP_PAIR(SetComponentLocalPlayerModel, SetLocalPlayerSource<5>)
MRV_COMPONENT_OP_PAIR(GetComponentModel, GetModel)
MRV_COMPONENT_OP_PAIR(SetComponentModelAnimation, SetAnimation)
MRV_COMPONENT_OP_PAIR(SetComponentRecolour, SetReplacement<true>)
MRV_COMPONENT_OP_PAIR(SetComponentRetexture, SetReplacement<false>)

MRV_COMPONENT_OP_PAIR(SetComponentModelOffset, SetOffset)
MRV_COMPONENT_OP_PAIR(SetComponentModelView, SetView)
MRV_COMPONENT_OP_PAIR(GetComponentModelRotationX, PushView<&ModelData::pitch>)
MRV_COMPONENT_OP_PAIR(GetComponentModelRotationY, PushView<&ModelData::yaw>)
MRV_COMPONENT_OP_PAIR(GetComponentModelRotationZ, PushView<&ModelData::roll>)
MRV_COMPONENT_OP_PAIR(GetComponentModelZoom, PushView<&ModelData::zoom>)
MRV_COMPONENT_OP_PAIR(SetComponentModelZoom, SetZoom)
MRV_COMPONENT_OP_PAIR(GetComponentModelViewOffsetX, PushView<&ModelData::viewOffsetX>)
MRV_COMPONENT_OP_PAIR(GetComponentModelViewOffsetY, PushView<&ModelData::viewOffsetY>)
MRV_COMPONENT_OP_PAIR(SetComponentModelPerspective, SetPerspective)
MRV_COMPONENT_OP_PAIR(SetComponentModelViewAux, SetViewAux)
MRV_COMPONENT_OP_PAIR(SetInterfaceModelLighting, SetLighting)
MRV_COMPONENT_OP_PAIR(ResetInterfaceModelLighting, ResetLighting)

}  // namespace mrv
