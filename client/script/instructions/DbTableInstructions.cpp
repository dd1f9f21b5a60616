// The database table instructions: searches by column value over the column indexes (the
// result kept by the script system from one run to the next), narrowing, walking the result,
// and reading a row's cells by the one cell rule of the row records.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/config/records/DbCell.h"
#include "client/config/records/DbColumnIndex.h"
#include "client/config/records/DbRecords.h"
#include "client/script/DefinitionSearchResults.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/DefinitionRecords.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/state/GroupedRecordCache.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

// The search key of a type code (0 int, 1 64-bit int, 2 text) from its stack; false for
// another code, which pops nothing more.
bool PopKey(ScriptState& state, int32_t code, Variant& key)
{
    // The setter used also fixes the key's kind. On an unknown code the key stays unset and the
    // caller must not search with it.
    switch (code) {
    case 0: key.SetInt(state.PopInt()); return true;
    case 1: key.SetInt64(state.PopInt64()); return true;
    case 2: key.Assign(state.PopString()); return true;
    default: return false;
    }
}

// The rows whose field of ref equals the key on the stack; false (a script failure) for an
// unknown type code or a column without an index.
bool FindRows(ScriptClient& client, ScriptState& state, DbColumnRef& ref, std::vector<int32_t>& rows)
{
    // The type code lies on top and has to be popped first, since it decides which stack holds the
    // key. The column reference is popped from the int stack after the key.
    const int32_t code = state.PopInt();
    Variant key;
    if (!PopKey(state, code, key)) return false;
    ref = DbColumnRef(uint32_t(state.PopInt()));
    // One test covers all the pops above and keeps a reference built from a failed pop from
    // reaching the index lookup.
    if (state.Faulted()) return false;
    GroupedRecordCache* indexes = client.TableIndexes();
    // A missing cache and a missing index both end as a null index, so one test handles the two
    // cases.
    const GroupedRecordCache::IndexRef index = indexes != nullptr ? indexes->Get(ref) : nullptr;
    if (!index) return false;
    // The reference carries both a table and an element: the element selects what is compared
    // here, and callers take the table from the same reference.
    rows = index->Find(key, DbElementOf(ref));
    return true;
}

// There is one result for all the search instructions, so a new search replaces the rows that
// another script may still be walking.
DbSearchResult* Result(ScriptClient& client)
{
    DefinitionSearchResults* results = client.SearchResults();
    return results != nullptr ? &results->rows : nullptr;
}

// Rows, cursor and table are set together. A cursor kept from the old rows would skip the start of
// the new ones, and a stale table would mislead the check in OpDbNarrowSearch.
void Replace(DbSearchResult& result, std::vector<int32_t> rows, int32_t tableId)
{
    result.rows = std::move(rows);
    result.cursor = 0;
    result.tableId = tableId;
}

ScriptStatus& Search(ScriptClient& client, ScriptState& state, bool pushCount)
{
    DbColumnRef ref = 0;
    std::vector<int32_t> rows;
    DbSearchResult* result = Result(client);
    // FindRows comes first in the condition, so the arguments are popped in either case. A failed
    // search leaves the previous result as it was.
    if (!FindRows(client, state, ref, rows) || result == nullptr) return ScriptSystem::Fail();
    Replace(*result, std::move(rows), int32_t(DbTableOf(ref)));
    if (pushCount) state.PushInt(int32_t(result->rows.size()));
    return ScriptStatus::Continue;
}

// Fails the script for a cell status that is not Ready: a column beyond the table, a tuple
// beyond the count, or a row or table that is missing or still loading.
ScriptStatus& CellFailure(DbCellStatus status)
{
    (void)status;
    return ScriptSystem::Fail();
}

}  // namespace

ScriptStatus& OpDbSearchTable(ScriptClient& client, ScriptState& state)
{
    const int32_t tableId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    GroupedRecordCache* indexes = client.TableIndexes();
    const GroupedRecordCache::IndexRef index = indexes != nullptr ? indexes->GetTable(tableId) : nullptr;
    DbSearchResult* result = Result(client);
    if (!index || result == nullptr) return ScriptSystem::Fail();
    Variant all;
    // The table's index is asked with the int key 0 and element 0 in place of a key from the
    // script, which supplies just the table number.
    all.SetInt(0);
    // Storing the table number here lets a whole-table search be narrowed by column afterwards.
    Replace(*result, index->Find(all, 0), tableId);
    state.PushInt(int32_t(result->rows.size()));
    return ScriptStatus::Continue;
}

// Leaves nothing on the stack; the script gets at the rows through OpDbNextRow or OpDbRowAt.
ScriptStatus& OpDbSearch(ScriptClient& client, ScriptState& state) { return Search(client, state, false); }

ScriptStatus& OpDbSearchCount(ScriptClient& client, ScriptState& state) { return Search(client, state, true); }

// Keeps the rows of the current result that also match a second column and key, then pushes how
// many are left.
ScriptStatus& OpDbNarrowSearch(ScriptClient& client, ScriptState& state)
{
    DbColumnRef ref = 0;
    std::vector<int32_t> rows;
    DbSearchResult* result = Result(client);
    if (!FindRows(client, state, ref, rows) || result == nullptr) return ScriptSystem::Fail();
    // The column must belong to the table that was searched. An empty result cannot be narrowed
    // either, so a script that gets a count of 0 has to stop there: the next narrowing would fail
    // it.
    if (int32_t(DbTableOf(ref)) != result->tableId || result->rows.empty()) return ScriptSystem::Fail();
    // Sorted for the binary search below. The old result is the one walked, so its order survives:
    // 9, 4, 7 narrowed by 7, 9 leaves 9, 7.
    std::sort(rows.begin(), rows.end());
    std::vector<int32_t> kept;
    for (int32_t row : result->rows)
        if (std::binary_search(rows.begin(), rows.end(), row)) kept.push_back(row);
    result->rows = std::move(kept);
    // The positions have changed, so the walk starts again from the first kept row.
    result->cursor = 0;
    state.PushInt(int32_t(result->rows.size()));
    return ScriptStatus::Continue;
}

// Hands out one row id per run and moves the shared cursor on. Past the end it pushes -1 each time
// and leaves the cursor where it is, so two rows give their two ids, then -1, -1 and so on.
ScriptStatus& OpDbNextRow(ScriptClient& client, ScriptState& state)
{
    DbSearchResult* result = Result(client);
    if (result == nullptr) return ScriptSystem::Fail();
    if (result->cursor < result->rows.size()) {
        state.PushInt(result->rows[result->cursor++]);
    } else {
        state.PushInt(-1);
    }
    return ScriptStatus::Continue;
}

ScriptStatus& OpDbRowAt(ScriptClient& client, ScriptState& state)
{
    // Read as unsigned, so that a negative position becomes a huge one and the single size test
    // below answers it with -1.
    const uint32_t n = uint32_t(state.PopInt());
    if (state.Faulted()) return ScriptStatus::Failed;
    DbSearchResult* result = Result(client);
    if (result == nullptr) return ScriptSystem::Fail();
    // Reads by position without touching the cursor, so it can be mixed with OpDbNextRow during a
    // walk.
    state.PushInt(n < result->rows.size() ? result->rows[n] : -1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpDbRowField(ScriptClient& client, ScriptState& state)
{
    // Popped in reverse of the push order, which is row id, column, tuple.
    const int32_t tuple = state.PopInt();
    const DbColumnRef ref = DbColumnRef(uint32_t(state.PopInt()));
    const int32_t rowId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    auto* rows = ReadyList<DbRowType>(client, DbRowType::kOrdinal);
    auto* tables = ReadyList<DbTableType>(client, DbTableType::kOrdinal);
    // Both lists are needed for the cell rule. If either is not ready the script fails; unlike a
    // call to a pending script, it does not wait.
    if (rows == nullptr || tables == nullptr) return ScriptSystem::Fail();
    std::vector<Variant> values;
    const DbCellStatus status = ReadDbCell(*rows, *tables, rowId, ref, tuple, values);
    if (status != DbCellStatus::Ready) return CellFailure(status);
    // A tuple can hold several values, and each goes to the stack of its kind. The values 5, "a",
    // 6 leave 5 and 6 on the int stack, with 6 on top, and "a" on the string stack. Kinds other
    // than the two integer ones go to the string stack with their kind kept.
    for (const Variant& value : values) {
        if (value.Kind() == GetIntValueKind())
            state.PushInt(value.AsInt());
        else if (value.Kind() == GetLongValueKind())
            state.PushInt64(value.AsInt64());
        else
            state.PushStringValue(value);
    }
    // The loop does not test its pushes, so a fault raised by any of them is reported here.
    return state.Faulted() ? ScriptStatus::Failed : ScriptStatus::Continue;
}

ScriptStatus& OpDbRowTupleCount(ScriptClient& client, ScriptState& state)
{
    const DbColumnRef ref = DbColumnRef(uint32_t(state.PopInt()));
    const int32_t rowId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    auto* rows = ReadyList<DbRowType>(client, DbRowType::kOrdinal);
    auto* tables = ReadyList<DbTableType>(client, DbTableType::kOrdinal);
    if (rows == nullptr || tables == nullptr) return ScriptSystem::Fail();
    uint32_t count = 0;
    // Takes no tuple number, since it is the number of tuples that is asked for; valid tuple
    // arguments for OpDbRowField depend on this count.
    const DbCellStatus status = CountDbCellTuples(*rows, *tables, rowId, ref, count);
    if (status != DbCellStatus::Ready) return CellFailure(status);
    state.PushInt(int32_t(count));
    return ScriptStatus::Continue;
}

ScriptStatus& OpDbRowTable(ScriptClient& client, ScriptState& state)
{
    const int32_t rowId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // The record is dereferenced without a test, so this relies on RecordOrDefault giving a record
    // for any row id. Unlike the cell reads above, there is no failure path for the lookup.
    state.PushInt(RecordOrDefault<DbRowType>(client, DbRowType::kOrdinal, rowId)->tableId);
    return ScriptStatus::Continue;
}

}  // namespace mrv
