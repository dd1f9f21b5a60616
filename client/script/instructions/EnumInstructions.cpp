// The enumeration instructions: a value by key, whether and how often a value occurs, and the
// n-th key that carries a value. The key-by-value questions go through the table's reverse
// index; a failing instruction has popped its arguments and pushes nothing.
#include <cstdint>

#include "client/config/DefinitionLists.h"
#include "client/config/records/EnumType.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/DefinitionRecords.h"
#include "client/script/instructions/InstructionConventions.h"

namespace mrv {
namespace {

// Answers script questions about enumeration tables by turning popped stack values into a table
// lookup and pushing one result. Each handler pops its arguments first, the last pushed coming off
// first, and then tests the state once for a fault before it touches any table. Table resolves the
// id, the declared types are checked where the instruction relies on them, and the push helpers
// end the call. The handlers share no state with one another; each holds its table through a
// shared_ptr until it returns.
std::shared_ptr<EnumType> Table(ScriptClient& client, int32_t id)
{
    // The result is never null, since an unknown id or an unready manager yields the default
    // record; that is why callers dereference it untested.
    return RecordOrDefault<EnumType>(client, EnumType::kOrdinal, id);
}

// A record whose type pointer is null matches no index, so the type checks below refuse it instead
// of dereferencing null.
bool TypeIs(const ScriptValueType* type, int32_t index) { return type != nullptr && type->Id() == index; }

// The reverse index is queried with a Variant, so an integer has to be wrapped before it can be
// looked up.
Variant IntQuery(int32_t value)
{
    Variant query;
    query.SetInt(value);
    return query;
}

// Tests for a fault again before pushing, so that a faulted state reports Failed and gains no
// result.
ScriptStatus& PushInt(ScriptState& state, int32_t value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(value);
    return ScriptStatus::Continue;
}

ScriptStatus& PushText(ScriptState& state, const Variant& value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushString(value.AsString());
    return ScriptStatus::Continue;
}

// The n-th key carrying query, or a failure.
ScriptStatus& PushNthKey(ScriptState& state, const EnumType& table, const Variant& query, int32_t n)
{
    const EnumType::KeyList* keys = nullptr;
    // One failure covers both a value that no key carries and a lookup that leaves keys null.
    if (!table.FindKeysByValue(query, &keys) || keys == nullptr) return ScriptSystem::Fail();
    // n counts from zero: with three matching keys, 0 to 2 are accepted and 3 fails. The sign is
    // tested first because size_t(-1) would wrap to a huge number.
    if (n < 0 || size_t(n) >= keys->size()) return ScriptSystem::Fail();
    return PushInt(state, (*keys)[size_t(n)].AsInt());
}

}  // namespace

// The script pushes id and then key. The type test precedes the read, so only a string-valued
// table reaches PushText.
ScriptStatus& OpEnumStringValue(ScriptClient& client, ScriptState& state)
{
    const int32_t key = state.PopInt();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<EnumType> table = Table(client, id);
    if (!table->IsStringValued()) return ScriptSystem::Fail();
    return PushText(state, table->GetValueOrDefault(key));
}

// The caller states both types it expects, pushing keyType, valueType, id and key in that order. A
// mismatch in either one fails before the value is read.
ScriptStatus& OpEnumTypedValue(ScriptClient& client, ScriptState& state)
{
    const int32_t key = state.PopInt();
    const int32_t id = state.PopInt();
    const int32_t valueType = state.PopInt();
    const int32_t keyType = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<EnumType> table = Table(client, id);
    if (!TypeIs(table->keyType, keyType) || !TypeIs(table->valueType, valueType)) return ScriptSystem::Fail();
    const Variant& value = table->GetValueOrDefault(key);
    // valueType already equals the table's own type here, so it can decide whether the result goes
    // out as text or as an int.
    if (valueType == EnumType::kStringTypeId) return PushText(state, value);
    return PushInt(state, value.AsInt());
}

ScriptStatus& OpEnumHasIntValue(ScriptClient& client, ScriptState& state)
{
    const int32_t value = state.PopInt();
    const int32_t id = state.PopInt();
    const int32_t valueType = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // The questions by value refuse -1, the default record's id, outright. The reads by key and
    // the entry count do not test for it.
    if (id == -1) return ScriptSystem::Fail();
    const std::shared_ptr<EnumType> table = Table(client, id);
    if (!TypeIs(table->valueType, valueType)) return ScriptSystem::Fail();
    // Only the yes or no matters, so no key list is requested.
    return PushInt(state, table->FindKeysByValue(IntQuery(value), nullptr) ? 1 : 0);
}

ScriptStatus& OpEnumHasStringValue(ScriptClient& client, ScriptState& state)
{
    const Variant& value = state.PopString();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (id == -1) return ScriptSystem::Fail();
    const std::shared_ptr<EnumType> table = Table(client, id);
    if (!table->IsStringValued()) return ScriptSystem::Fail();
    return PushInt(state, table->FindKeysByValue(value, nullptr) ? 1 : 0);
}

// With no type to check, a missing table does not fail; it reports the default record's
// entryCount.
ScriptStatus& OpEnumEntryCount(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    return PushInt(state, Table(client, id)->entryCount);
}

ScriptStatus& OpEnumCountIntValue(ScriptClient& client, ScriptState& state)
{
    const int32_t value = state.PopInt();
    const int32_t id = state.PopInt();
    const int32_t valueType = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (id == -1) return ScriptSystem::Fail();
    const std::shared_ptr<EnumType> table = Table(client, id);
    if (!TypeIs(table->valueType, valueType)) return ScriptSystem::Fail();
    // A count of zero is a normal answer, unlike in the n-th key instructions, where a value
    // without keys fails.
    return PushInt(state, table->CountKeysOf(IntQuery(value)));
}

ScriptStatus& OpEnumCountStringValue(ScriptClient& client, ScriptState& state)
{
    const Variant& value = state.PopString();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (id == -1) return ScriptSystem::Fail();
    const std::shared_ptr<EnumType> table = Table(client, id);
    if (!table->IsStringValued()) return ScriptSystem::Fail();
    return PushInt(state, table->CountKeysOf(value));
}

// Here valueType is pushed first and keyType second, the reverse of OpEnumTypedValue, so the two
// pop sequences are not interchangeable.
ScriptStatus& OpEnumNthKeyOfIntValue(ScriptClient& client, ScriptState& state)
{
    const int32_t n = state.PopInt();
    const int32_t value = state.PopInt();
    const int32_t id = state.PopInt();
    const int32_t keyType = state.PopInt();
    const int32_t valueType = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (id == -1) return ScriptSystem::Fail();
    const std::shared_ptr<EnumType> table = Table(client, id);
    if (!TypeIs(table->keyType, keyType) || !TypeIs(table->valueType, valueType)) return ScriptSystem::Fail();
    return PushNthKey(state, *table, IntQuery(value), n);
}

// No value type is popped, since the string test on the table takes its place; keyType is still
// checked because the result is a key.
ScriptStatus& OpEnumNthKeyOfStringValue(ScriptClient& client, ScriptState& state)
{
    const Variant& value = state.PopString();
    const int32_t n = state.PopInt();
    const int32_t id = state.PopInt();
    const int32_t keyType = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (id == -1) return ScriptSystem::Fail();
    const std::shared_ptr<EnumType> table = Table(client, id);
    if (!TypeIs(table->keyType, keyType) || !table->IsStringValued()) return ScriptSystem::Fail();
    return PushNthKey(state, *table, value, n);
}

}  // namespace mrv
