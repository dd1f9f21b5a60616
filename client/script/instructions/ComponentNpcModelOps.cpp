// The NPC model customisation instructions, each a by-id and an active form over one body. The
// first edit of a model component makes its customisation record from the NPC it shows (a body
// or a head record) and installs it; every edit then renews the record's stamp and drops the
// built models, so the next draw builds the customised model. A part or pair number above 255
// (an NPC lists at most 255 models) and a scale denominator of 0 end the run with a script
// error; on a component of another type the instructions do nothing.
#include <cstdint>
#include <memory>

#include "client/config/NpcTypeList.h"
#include "client/config/records/ModelOverride.h"
#include "client/config/records/NpcType.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/script/instructions/DefinitionRecords.h"
#include "client/script/instructions/ModelComponentOps.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

constexpr int32_t kNpcOrdinal = 9;
constexpr int32_t kMaxNumber = 255;

std::shared_ptr<NpcType> Npc(ScriptClient& client, int32_t id)
{
    return RecordOrDefault<NpcType, NpcTypeList>(client, kNpcOrdinal, id);
}

// The component's record, made from its NPC (body or head) when it has none.
ModelOverride& EnsureNpcOverride(ModelData& model, ScriptClient& client, bool body)
{
    if (!model.modelOverride) {
        const std::shared_ptr<NpcType> npc = Npc(client, model.modelId);
        auto record = std::make_unique<ModelOverride>(ModelOverride::InitFromNpc(*npc, body));
        model.SetOverride(record);
    }
    return *model.modelOverride;
}

void RenumberOverride(ModelData& model)
{
    model.modelOverride->RenewStamp();
    model.DropBuiltModels();
}

bool InRange(int32_t number) { return number <= kMaxNumber; }

// A part or pair number as an index; numbers of 0 and below give -1, which the edits ignore.
int32_t NpcPartIndex(int32_t number) { return number > 0 ? number - 1 : -1; }

template <bool Body>
ScriptStatus& SetPart(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t v[2];  // part n, model id
    if (!PopInts(state, v) || !c || !InRange(v[0])) return Refuse(state);
    ModelData* model = ModelOf(c);
    if (model == nullptr) return ScriptStatus::Continue;
    EnsureNpcOverride(*model, client, Body).SetModel(NpcPartIndex(v[0]), v[1], 1.0f, Float3{}, Float3{});
    RenumberOverride(*model);
    return ScriptStatus::Continue;
}

ScriptStatus& SetPartTransform(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t v[10];  // part n, model id, numerator, denominator, a1..a3, b1..b3
    if (!PopInts(state, v) || !c || !InRange(v[0]) || v[3] == 0) return Refuse(state);
    ModelData* model = ModelOf(c);
    if (model == nullptr) return ScriptStatus::Continue;
    const float scale = float(v[2]) / float(v[3]);
    const Float3 first{float(v[7]), float(v[8]), float(v[9])};
    const Float3 second{float(v[4]), float(v[5]), float(v[6])};
    EnsureNpcOverride(*model, client, true).SetModel(NpcPartIndex(v[0]), v[1], scale, first, second);
    RenumberOverride(*model);
    return ScriptStatus::Continue;
}

template <bool Body, bool TableA>
ScriptStatus& SetPartPair(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t v[4];  // part n, pair m, value 1, value 2
    if (!PopInts(state, v) || !c || !InRange(v[0]) || !InRange(v[1])) return Refuse(state);
    ModelData* model = ModelOf(c);
    if (model == nullptr) return ScriptStatus::Continue;
    ModelOverride& record = EnsureNpcOverride(*model, client, Body);
    if (TableA) {
        record.SetSlotPairA(NpcPartIndex(v[0]), NpcPartIndex(v[1]), v[2], v[3]);
    } else {
        record.SetSlotPairB(NpcPartIndex(v[0]), NpcPartIndex(v[1]), v[2], v[3]);
    }
    RenumberOverride(*model);
    return ScriptStatus::Continue;
}

// Slot n through the NPC's slot map (looked up each time); a body record for an NPC body, else
// a head record.
template <bool Colour>
ScriptStatus& SetSlotReplacement(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t v[2];  // slot n, value
    if (!PopInts(state, v) || !c) return Refuse(state);
    ModelData* model = ModelOf(c);
    if (model == nullptr) return ScriptStatus::Continue;
    const std::shared_ptr<NpcType> npc = Npc(client, model->modelId);
    ModelOverride& record = EnsureNpcOverride(*model, client, model->modelKind == ModelData::kNpcBody);
    if (Colour) {
        record.SetRecolourSlot(*npc, v[0], uint16_t(v[1]));
    } else {
        record.SetRetextureSlot(*npc, v[0], uint16_t(v[1]));
    }
    RenumberOverride(*model);
    return ScriptStatus::Continue;
}

}  // namespace

MRV_COMPONENT_OP_PAIR(SetNpcModelPart, SetPart<true>)
MRV_COMPONENT_OP_PAIR(SetNpcHeadModelPart, SetPart<false>)
MRV_COMPONENT_OP_PAIR(SetNpcModelPartTransform, SetPartTransform)
MRV_COMPONENT_OP_PAIR(SetNpcModelPartPairA, (SetPartPair<true, true>))
MRV_COMPONENT_OP_PAIR(SetNpcHeadModelPartPairA, (SetPartPair<false, true>))
MRV_COMPONENT_OP_PAIR(SetNpcModelPartPairB, (SetPartPair<true, false>))
MRV_COMPONENT_OP_PAIR(SetNpcHeadModelPartPairB, (SetPartPair<false, false>))
MRV_COMPONENT_OP_PAIR(SetNpcModelRecolour, SetSlotReplacement<true>)
MRV_COMPONENT_OP_PAIR(SetNpcModelRetexture, SetSlotReplacement<false>)

}  // namespace mrv
