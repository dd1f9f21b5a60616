// The group record tables as the interface scripts read them: the records by index and key, each
// record's members (rows) with their flags, its columns, and the value at a member and column.
// Read only. A record, member or column index outside its list fails the script.
#include <cstdint>

#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/script/SocialScriptHost.h"
#include "client/state/GroupRecordList.h"

namespace mrv {
namespace {

const GroupRecordList* Records(ScriptClient& client)
{
    SocialScriptHost* social = client.Social();
    return social != nullptr ? social->Records() : nullptr;
}

const GroupRecord* Record(ScriptClient& client, int32_t index)
{
    const GroupRecordList* list = Records(client);
    return list != nullptr ? list->At(index) : nullptr;
}

bool Holds(size_t count, int32_t index) { return index >= 0 && size_t(index) < count; }

// A record index, then what read gives of the record; the run fails without the record.
template <typename Read>
ScriptStatus& OfRecord(ScriptClient& client, ScriptState& state, Read read)
{
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const GroupRecord* record = Record(client, index);
    if (record == nullptr) return ScriptSystem::Fail();
    state.PushInt(read(*record));
    return ScriptStatus::Continue;
}

// A record index and a second int; read answers false when the int is outside its list.
template <typename Read>
ScriptStatus& OfRecordAnd(ScriptClient& client, ScriptState& state, Read read)
{
    const int32_t second = state.PopInt();
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const GroupRecord* record = Record(client, index);
    int32_t out = 0;
    if (record == nullptr || !read(*record, second, out)) return ScriptSystem::Fail();
    state.PushInt(out);
    return ScriptStatus::Continue;
}

// The cell at a member and column, null when either is outside the record.
template <typename Read>
ScriptStatus& OfCell(ScriptClient& client, ScriptState& state, Read read)
{
    const int32_t column = state.PopInt();
    const int32_t member = state.PopInt();
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const GroupRecord* record = Record(client, index);
    if (record == nullptr || !Holds(record->m_rows.size(), member) || !Holds(record->m_columns.size(), column) ||
        !Holds(record->m_cells.size(), member) || !Holds(record->m_cells[size_t(member)].size(), column))
        return ScriptSystem::Fail();
    state.PushInt(read(record->m_cells[size_t(member)][size_t(column)]));
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpGroupRecordCount(ScriptClient& client, ScriptState& state)
{
    const GroupRecordList* list = Records(client);
    state.PushInt(list != nullptr ? int32_t(list->Count()) : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGroupRecordFind(ScriptClient& client, ScriptState& state)
{
    const int32_t key = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const GroupRecordList* list = Records(client);
    state.PushInt(list != nullptr ? list->FindIndex(key) : -1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGroupRecordKey(ScriptClient& c, ScriptState& s)
{
    return OfRecord(c, s, [](const GroupRecord& r) { return r.m_key; });
}
ScriptStatus& OpGroupRecordMemberCount(ScriptClient& c, ScriptState& s)
{
    return OfRecord(c, s, [](const GroupRecord& r) { return int32_t(r.m_rows.size()); });
}
ScriptStatus& OpGroupRecordFindMember(ScriptClient& c, ScriptState& s)
{
    return OfRecordAnd(c, s, [](const GroupRecord& r, int32_t id, int32_t& out) {
        out = r.m_rows.IndexOf(id);
        return true;
    });
}
ScriptStatus& OpGroupRecordMemberId(ScriptClient& c, ScriptState& s)
{
    return OfRecordAnd(c, s, [](const GroupRecord& r, int32_t i, int32_t& out) {
        if (!Holds(r.m_rows.size(), i)) return false;
        out = r.m_rows[size_t(i)];
        return true;
    });
}
ScriptStatus& OpGroupRecordMemberFlagSet(ScriptClient& c, ScriptState& s)
{
    return OfRecordAnd(c, s, [](const GroupRecord& r, int32_t i, int32_t& out) {
        if (!Holds(r.m_pins.size(), i)) return false;
        out = r.m_pins[size_t(i)] != -1 ? 1 : 0;
        return true;
    });
}
ScriptStatus& OpGroupRecordColumnCount(ScriptClient& c, ScriptState& s)
{
    return OfRecord(c, s, [](const GroupRecord& r) { return int32_t(r.m_columns.size()); });
}
ScriptStatus& OpGroupRecordFindColumn(ScriptClient& c, ScriptState& s)
{
    return OfRecordAnd(c, s, [](const GroupRecord& r, int32_t id, int32_t& out) {
        out = r.m_columns.IndexOf(id);
        return true;
    });
}
ScriptStatus& OpGroupRecordColumnId(ScriptClient& c, ScriptState& s)
{
    return OfRecordAnd(c, s, [](const GroupRecord& r, int32_t i, int32_t& out) {
        if (!Holds(r.m_columns.size(), i)) return false;
        out = r.m_columns[size_t(i)];
        return true;
    });
}
ScriptStatus& OpGroupRecordValue(ScriptClient& c, ScriptState& s)
{
    return OfCell(c, s, [](int32_t cell) { return cell == kEmptyCell ? 0 : cell; });
}
ScriptStatus& OpGroupRecordValueSet(ScriptClient& c, ScriptState& s)
{
    return OfCell(c, s, [](int32_t cell) { return cell != kEmptyCell ? 1 : 0; });
}

}  // namespace mrv
