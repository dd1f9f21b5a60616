// The definition parameter instructions (one family over objects, NPCs, locs, parameter sets
// and animation sequences) and the two derived animation values: a sequence's total length
// and a movement set's dominant animation. None of them fails.
#include <cstdint>

#include "client/config/DefinitionLists.h"
#include "client/config/NpcTypeList.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/LocTypeList.h"
#include "client/config/records/MoveAnimSetType.h"
#include "client/config/records/ParamType.h"
#include "client/config/records/SkyBoxType.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/DefinitionRecords.h"
#include "client/script/instructions/InstructionConventions.h"

namespace mrv {
namespace {

// Type ordinals of the lists read here (the definition table's).
constexpr int32_t kObjOrdinal = 10;
constexpr int32_t kNpcOrdinal = 9;
constexpr int32_t kLocOrdinal = 6;
constexpr int32_t kParamSetOrdinal = 26;
constexpr int32_t kSequenceOrdinal = 12;

// Pops the parameter id, then the definition id; pushes the definition's value of the
// parameter in the kind its ParamType names, else that type's default.
template <typename T>
ScriptStatus& PushParam(ScriptClient& client, ScriptState& state, int32_t ordinal)
{
    const int32_t paramId = state.PopInt();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<ParamType> param = RecordOrDefault<ParamType>(client, ParamType::kOrdinal, paramId);
    const std::shared_ptr<T> record = RecordOrDefault<T>(client, ordinal, id);
    const ParamMap* params = record->Params().get();
    const Variant* value = params != nullptr ? params->Find(paramId) : nullptr;
    if (param->IsStringType()) {
        if (value != nullptr)
            state.PushString(value->AsString());
        else
            state.PushString(param->defaultString);
    } else {
        state.PushInt(value != nullptr ? value->AsInt() : param->defaultInt);
    }
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpObjParam(ScriptClient& client, ScriptState& state) { return PushParam<ObjType>(client, state, kObjOrdinal); }
ScriptStatus& OpNpcParam(ScriptClient& client, ScriptState& state) { return PushParam<NpcType>(client, state, kNpcOrdinal); }
ScriptStatus& OpLocParam(ScriptClient& client, ScriptState& state) { return PushParam<LocType>(client, state, kLocOrdinal); }
ScriptStatus& OpParamSetParam(ScriptClient& client, ScriptState& state)
{
    return PushParam<ParamSetType>(client, state, kParamSetOrdinal);
}
ScriptStatus& OpSequenceParam(ScriptClient& client, ScriptState& state)
{
    return PushParam<AnimSequenceType>(client, state, kSequenceOrdinal);
}

ScriptStatus& OpSequenceLength(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(RecordOrDefault<AnimSequenceType>(client, kSequenceOrdinal, id)->totalDuration);
    return ScriptStatus::Continue;
}

ScriptStatus& OpMoveSetDominantAnimation(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(RecordOrDefault<MoveAnimSetType>(client, MoveAnimSetType::kOrdinal, id)->MostLikelyAnimation());
    return ScriptStatus::Continue;
}

}  // namespace mrv
