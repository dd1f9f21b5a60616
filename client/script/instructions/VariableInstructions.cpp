// The variable instructions find the variable's domain through the run's primary map, or its
// secondary one when the operand is 1; the array instructions work on the state alone, whose
// checked operations fail the script for an array number above 4, a size outside 0..5000 or
// an index outside the array.
#include "client/script/instructions/VariableInstructions.h"

#include "client/config/VarDomainDescriptor.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/state/KeyedValueStore.h"
#include "client/state/VarDomain.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

// The domain that holds a variable of type, from the map the instruction names; null when the
// map has none.
VarDomain* DomainOf(const ScriptState& state, const VarType& type)
{
    // A type without a domain is reported like a domain missing from the map, so callers need only
    // one null test, and after it type.Domain() is known to be set.
    if (type.Domain() == nullptr) return nullptr;
    // The choice is made on every instruction from the run's secondary flag, so the same variable
    // can resolve to different stores within one run.
    const ScriptDomainMap& map = state.secondary ? state.secondaryDomains : state.primaryDomains;
    return map.Find(uint32_t(type.Domain()->Domain()));
}

VarTypeRef VarTypeOf(const ScriptState& state)
{
    // The instruction's constant names the variable; a missing constant gives null, which callers
    // answer with a failure.
    const ScriptConstant* constant = state.Constant();
    return constant != nullptr ? constant->AsVarType() : nullptr;
}

VarBitTypeRef VarBitTypeOf(const ScriptState& state)
{
    const ScriptConstant* constant = state.Constant();
    VarBitTypeRef bits = constant != nullptr ? constant->AsVarBitType() : nullptr;
    // A bit variable without a base variable counts as none, which lets callers dereference Base()
    // without a test of their own.
    return bits && bits->Base() ? bits : nullptr;
}

const ValueKind* KindOf(const VarType& type)
{
    // A type without a value type has no kind; the result is compared by address with the shared
    // kind objects.
    return type.ValueType() != nullptr ? type.ValueType()->Kind() : nullptr;
}

}  // namespace

ScriptStatus& OpGetVar(ScriptClient&, ScriptState& state)
{
    const VarTypeRef type = VarTypeOf(state);
    if (!type) return ScriptSystem::Fail();
    VarDomain* domain = DomainOf(state, *type);
    if (domain == nullptr) return ScriptSystem::Fail();
    const ValueKind* kind = KindOf(*type);
    if (kind == nullptr) return ScriptSystem::Fail();
    // The kind decides how the value is read and which push is used. A kind other than int, long
    // or text has no push here and fails the script.
    if (kind == GetIntValueKind()) {
        state.PushInt(domain->GetValue(type).AsInt());
    } else if (kind == GetLongValueKind()) {
        state.PushInt64(domain->GetValue(type).AsInt64());
    } else if (kind == GetStringValueKind()) {
        state.PushString(domain->GetValue(type).AsString());
    } else {
        return ScriptSystem::Fail();
    }
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetVar(ScriptClient& client, ScriptState& state)
{
    const VarTypeRef type = VarTypeOf(state);
    if (!type) return ScriptSystem::Fail();
    VarDomain* domain = DomainOf(state, *type);
    if (domain == nullptr) return ScriptSystem::Fail();
    Variant value;
    // The value is popped only once the type and its domain are known, so a failed lookup leaves
    // the stack as it was. The variable's value type tells the state which kind of value to take.
    ScriptStatus& popped = state.PopTypedValue(type->ValueType(), value);
    // The status of the pop is passed on as it is, and the variable is not written.
    if (popped.code != ScriptStatus::kContinue) return popped;
    // A script's write of a domain-2 int or text holds back the server's value for a while.
    const ValueKind* kind = KindOf(*type);
    KeyedValueStore* keyedValues = client.KeyedValues();
    // The domain pointer needs no test because DomainOf has already returned a store for it. Long
    // values and variables of other domains skip this block and are simply written.
    if (keyedValues != nullptr && type->Domain()->Domain() == kKeyedVariableDomain &&
        (kind == GetIntValueKind() || kind == GetStringValueKind())) {
        // The int and text variables have separate keyed kinds, so the kind must be part of the
        // key beside the variable's id.
        const KeyedKind keyed = kind == GetIntValueKind() ? KeyedKind::ClientInt : KeyedKind::ClientString;
        keyedValues->Release(keyedValues->GetOrCreate(int32_t(keyed), type->Id()));
    }
    domain->SetValue(type, value);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetVarBit(ScriptClient&, ScriptState& state)
{
    const VarBitTypeRef bits = VarBitTypeOf(state);
    if (!bits) return ScriptSystem::Fail();
    VarDomain* domain = DomainOf(state, *bits->Base());
    if (domain == nullptr) return ScriptSystem::Fail();
    // A bit variable has no storage of its own: its value is read out of its base variable in the
    // base's domain.
    state.PushInt(domain->GetBits(bits));
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetVarBit(ScriptClient& client, ScriptState& state)
{
    const VarBitTypeRef bits = VarBitTypeOf(state);
    if (!bits) return ScriptSystem::Fail();
    VarDomain* domain = DomainOf(state, *bits->Base());
    if (domain == nullptr) return ScriptSystem::Fail();
    const int32_t value = state.PopInt();
    // A trial insert into 0 finds out whether the value fits the bit range. Its result is thrown
    // away; only the flag matters, and the stored value is not touched before it is known.
    bool fitted = false;
    (void)VarBitType::InsertBits(0, value, *bits, &fitted);
    if (!fitted) {
        // The base keeps its value; only the client's own domain-0 store lets the run go on.
        const bool ownStore = domain == client.ClientVariables() && bits->Base()->Domain()->Domain() == 0;
        // The value has been popped by now, so where the run goes on the stack is the same as
        // after a successful write.
        return ownStore ? ScriptStatus::Continue : ScriptSystem::Fail();
    }
    domain->SetBits(bits, value);
    return ScriptStatus::Continue;
}

ScriptStatus& OpDefineArray(ScriptClient&, ScriptState& state)
{
    // The operand packs two fields: the high 16 bits are the array number and the low 16 bits
    // choose the third argument. 0x00020000 means array 2 with 0, and 0x00020069 means array 2
    // with -1. The unsigned type makes the shift bring in zeros.
    const uint32_t operand = uint32_t(state.Operand());
    const int32_t size = state.PopInt();
    state.DefineArray(operand >> 16, size, (operand & 0xFFFF) == 0 ? 0 : -1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpPushArrayInt(ScriptClient&, ScriptState& state)
{
    const int32_t index = state.PopInt();
    // Here the whole operand is the array number, unlike in OpDefineArray, where it shares the
    // operand with a second field.
    state.PushInt(state.ArrayElement(uint32_t(state.Operand()), index));
    return ScriptStatus::Continue;
}

ScriptStatus& OpPopArrayInt(ScriptClient&, ScriptState& state)
{
    // The value lies on top of the index, so it must come off first.
    const int32_t value = state.PopInt();
    const int32_t index = state.PopInt();
    // ArrayElement returns a reference, so the assignment writes into the array itself.
    state.ArrayElement(uint32_t(state.Operand()), index) = value;
    return ScriptStatus::Continue;
}

ScriptStatus& OpPeekArrayInt(ScriptClient&, ScriptState& state)
{
    const int32_t index = state.PopInt();
    const int32_t value = state.ArrayElement(uint32_t(state.Operand()), index);
    // Index and value both go back, the value on top, so the index remains underneath for a later
    // store to the same element.
    state.PushInt(index);
    state.PushInt(value);
    return ScriptStatus::Continue;
}

ScriptStatus& OpPushArrayIntKeepIndex(ScriptClient&, ScriptState& state)
{
    const int32_t index = state.PopInt();
    const int32_t value = state.ArrayElement(uint32_t(state.Operand()), index);
    // The reverse of OpPeekArrayInt: the value goes under and the index ends on top, ready for
    // another array access.
    state.PushInt(value);
    state.PushInt(index);
    return ScriptStatus::Continue;
}

ScriptStatus& OpPopArrayIntPushValue(ScriptClient&, ScriptState& state)
{
    const int32_t value = state.PopInt();
    const int32_t index = state.PopInt();
    state.ArrayElement(uint32_t(state.Operand()), index) = value;
    // The stored value is pushed again, so an assignment can be used as an expression; the index
    // is consumed.
    state.PushInt(value);
    return ScriptStatus::Continue;
}

}  // namespace mrv
