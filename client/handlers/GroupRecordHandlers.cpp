// The group settings and roster packets: each marks its stamp first; a full record is decoded
// into a fresh one and stored only when it was read to its end (or stopped at a version or
// format it does not read); an update is decoded whole before it applies to the selected
// record. Then the group record table packets: each reads its fields whole before it edits.
#include "client/handlers/GroupRecordHandlers.h"

#include <memory>
#include <utility>
#include <vector>

#include "client/handlers/WireBytes.h"
#include "client/state/ChangeTracker.h"
#include "client/state/GroupRecordList.h"
#include "client/state/GroupSlots.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

constexpr int32_t kSettingsFull = 3;
constexpr int32_t kSettingsUpdate = 37;
constexpr int32_t kRosterFull = 124;
constexpr int32_t kRosterUpdate = 30;
constexpr const char* kCut = "payload cut short";

void Touch(HandlerContext& context, uint32_t stamp)
{
    if (context.changes) context.changes->Mark(stamp);
}

template <typename Record>
const HandlerStatus& Full(HandlerContext& context, PacketT& in, int32_t length, int32_t opcode,
                          std::shared_ptr<Record>& (GroupSlots::*slotOf)(uint8_t))
{
    const uint8_t selector = in.ReadU8();
    if (in.Failed()) return RejectPacket(opcode, kCut);
    if (context.groupSlots == nullptr) return RejectPacket(opcode, "no group slots");
    std::shared_ptr<Record>& slot = (context.groupSlots->*slotOf)(selector);
    if (length == 1) {
        slot.reset();
        return HandlerStatus::Handled;
    }
    auto record = std::make_shared<Record>();
    const GroupDecode read = record->Decode(in);
    if (read == GroupDecode::Cut) return RejectPacket(opcode, kCut);
    if (read == GroupDecode::BadFormat) return RejectPacket(opcode, "format flags not readable");
    slot = std::move(record);
    return HandlerStatus::Handled;
}

template <typename Update, typename Record>
const HandlerStatus& Numbered(HandlerContext& context, PacketT& in, int32_t opcode,
                              std::shared_ptr<Record>& (GroupSlots::*slotOf)(uint8_t))
{
    const uint8_t selector = in.ReadU8();
    Update update;
    if (in.Failed() || update.Decode(in) == GroupDecode::Cut) return RejectPacket(opcode, kCut);
    Record* record = context.groupSlots ? (context.groupSlots->*slotOf)(selector).get() : nullptr;
    if (record != nullptr) update.Apply(*record);
    return HandlerStatus::Handled;
}

}  // namespace

const HandlerStatus& HandleGroupSettingsFull(HandlerContext& context, PacketT& in, int32_t length)
{
    Touch(context, ChangeTracker::kGroupSettingsStamp);
    return Full(context, in, length, kSettingsFull, &GroupSlots::Settings);
}

const HandlerStatus& HandleGroupSettingsUpdate(HandlerContext& context, PacketT& in, int32_t)
{
    Touch(context, ChangeTracker::kGroupSettingsStamp);
    return Numbered<GroupSettingsUpdate>(context, in, kSettingsUpdate, &GroupSlots::Settings);
}

const HandlerStatus& HandleGroupRosterFull(HandlerContext& context, PacketT& in, int32_t length)
{
    Touch(context, ChangeTracker::kGroupRosterStamp);
    return Full(context, in, length, kRosterFull, &GroupSlots::Roster);
}

const HandlerStatus& HandleGroupRosterUpdate(HandlerContext& context, PacketT& in, int32_t)
{
    Touch(context, ChangeTracker::kGroupRosterStamp);
    return Numbered<GroupRosterUpdate>(context, in, kRosterUpdate, &GroupSlots::Roster);
}

// The group record tables.

namespace {

constexpr const char* kNoTables = "no group record tables";

// i8+128: (byte - 128) as a signed byte; 128-i8: (128 - byte) as a signed byte.
int32_t ReadI8Plus128(PacketT& in) { return int8_t(uint8_t(in.ReadU8() - 128)); }
int32_t Read128MinusI8(PacketT& in) { return int8_t(wire::ReadS(in)); }

// A refused edit: logged, the packet is consumed and nothing changed.
const HandlerStatus& Refused(int32_t opcode, const char* reason)
{
    Logger::Instance().Printf("Server packet %d: %s", opcode, reason);
    return HandlerStatus::Handled;
}

// The fields are read; a cut payload or a missing list is Failed.
GroupRecordList* Tables(HandlerContext& context, PacketT& in, int32_t opcode, const HandlerStatus*& failed)
{
    failed = nullptr;
    if (in.Failed()) {
        failed = &RejectPacket(opcode, kCut);
    } else if (context.groupRecords == nullptr) {
        failed = &RejectPacket(opcode, kNoTables);
    }
    return failed ? nullptr : context.groupRecords;
}

// One table of packet 169, read whole; the rows and columns it refuses are read and dropped.
bool ReadTable(PacketT& in, GroupRecord& record)
{
    // The index each id took, -1 when refused; every pin is free while they go in, so none moves.
    const uint8_t rows = in.ReadU8();
    std::vector<int32_t> rowAt(rows, -1);
    for (uint8_t i = 0; i < rows && !in.Failed(); ++i) {
        const int32_t id = in.ReadI32();
        if (!in.Failed()) rowAt[i] = IntList40::InsertUnique(record, id, -1);
    }
    const uint8_t columns = in.ReadU8();
    std::vector<int32_t> columnAt(columns, -1);
    for (uint8_t i = 0; i < columns && !in.Failed(); ++i) {
        const int32_t id = in.ReadI32();
        if (!in.Failed()) columnAt[i] = IntList8::InsertUnique(record, id, -1);
    }
    // A row or column the record refused keeps none of its values.
    for (size_t r = 0; r < rows && !in.Failed(); ++r) {
        const int32_t pin = in.ReadI8();
        const int32_t row = rowAt[r];
        if (row >= 0) record.m_pins[size_t(row)] = pin;
        for (size_t c = 0; c < columns && !in.Failed(); ++c) {
            const int32_t value = in.ReadU8() != 0 ? in.ReadI32() : kEmptyCell;
            if (row >= 0 && columnAt[c] >= 0) record.m_cells[size_t(row)][size_t(columnAt[c])] = value;
        }
    }
    return !in.Failed();
}

}  // namespace

const HandlerStatus& HandleGroupTablesReplace(HandlerContext& context, PacketT& in, int32_t)
{
    constexpr int32_t kOpcode = 169;
    if (context.groupRecords == nullptr) return RejectPacket(kOpcode, kNoTables);
    GroupRecordList fresh;
    const uint8_t count = in.ReadU8();
    for (uint8_t i = 0; i < count && !in.Failed(); ++i) {
        GroupRecord record(in.ReadI32());
        if (!ReadTable(in, record)) break;
        fresh.Insert(std::move(record), -1);
    }
    if (in.Failed()) return RejectPacket(kOpcode, kCut);
    *context.groupRecords = std::move(fresh);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleGroupTableCells(HandlerContext& context, PacketT& in, int32_t)
{
    constexpr int32_t kOpcode = 182;
    struct Write {
        int32_t table, row, column, value;
    };
    std::vector<Write> writes;
    uint8_t table = in.ReadU8();
    while (!in.Failed() && table != 0xFF) {
        const uint8_t row = in.ReadU8();
        uint8_t column = in.ReadU8();
        if (row == 0xFF) {
            table = column;
            continue;
        }
        while (!in.Failed() && column != 0xFF) {
            const int32_t value = in.ReadI32();
            writes.push_back({table, row, column, value});
            column = in.ReadU8();
        }
    }
    const HandlerStatus* failed = nullptr;
    GroupRecordList* list = Tables(context, in, kOpcode, failed);
    if (list == nullptr) return *failed;
    // One index not held refuses the whole packet.
    std::vector<int32_t*> cells;
    cells.reserve(writes.size());
    for (const Write& w : writes) {
        GroupRecord* record = list->At(w.table);
        int32_t* cell = record ? record->Cell(w.row, w.column) : nullptr;
        if (cell == nullptr) return Refused(kOpcode, "cell index not held");
        cells.push_back(cell);
    }
    for (size_t i = 0; i < writes.size(); ++i) *cells[i] = writes[i].value;
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleGroupTableInsert(HandlerContext& context, PacketT& in, int32_t)
{
    constexpr int32_t kOpcode = 128;
    const int32_t id = int32_t(wire::ReadU32Order8_0_24_16(in));
    const int32_t position = ReadI8Plus128(in);
    const HandlerStatus* failed = nullptr;
    GroupRecordList* list = Tables(context, in, kOpcode, failed);
    if (list == nullptr) return *failed;
    if (list->Insert(GroupRecord(id), position) < 0) return Refused(kOpcode, "table not inserted");
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleGroupTableRemove(HandlerContext& context, PacketT& in, int32_t)
{
    constexpr int32_t kOpcode = 188;
    const int32_t index = wire::ReadS(in);
    const HandlerStatus* failed = nullptr;
    GroupRecordList* list = Tables(context, in, kOpcode, failed);
    if (list == nullptr) return *failed;
    if (!list->RemoveAt(index)) return Refused(kOpcode, "table index not held");
    return HandlerStatus::Handled;
}

namespace {

// Reads the fields with read, then runs edit on the table at the index the fields name: a
// table the list lacks or an edit that answers false is refused.
template <typename Fields, typename Edit>
const HandlerStatus& EditTable(HandlerContext& context, PacketT& in, int32_t opcode, Fields fields, Edit edit)
{
    const int32_t table = fields.Read(in);
    const HandlerStatus* failed = nullptr;
    GroupRecordList* list = Tables(context, in, opcode, failed);
    if (list == nullptr) return *failed;
    GroupRecord* record = list->At(table);
    if (record == nullptr) return Refused(opcode, "table index not held");
    if (!edit(*record, fields)) return Refused(opcode, "row or column not held, or refused");
    return HandlerStatus::Handled;
}

// The table index and up to two more fields of a fixed-size edit.
struct Fields3 {
    int32_t (*readTable)(PacketT&);
    int32_t (*readA)(PacketT&);
    int32_t (*readB)(PacketT&);
    // The order the bytes come in: the table first, or after the others.
    bool tableLast = false;
    int32_t a = 0, b = 0;
    int32_t Read(PacketT& in)
    {
        int32_t t = 0;
        if (!tableLast) t = readTable(in);
        a = readA ? readA(in) : 0;
        b = readB ? readB(in) : 0;
        if (tableLast) t = readTable(in);
        return t;
    }
};

int32_t U8(PacketT& in) { return in.ReadU8(); }
int32_t U8Plus128(PacketT& in) { return wire::ReadA(in); }
int32_t ZeroMinusU8(PacketT& in) { return wire::ReadN(in); }
int32_t OneTwentyEightMinusU8(PacketT& in) { return wire::ReadS(in); }
int32_t I32BADC(PacketT& in) { return int32_t(wire::ReadU32Order16_24_0_8(in)); }
int32_t I32(PacketT& in) { return in.ReadI32(); }

}  // namespace

const HandlerStatus& HandleGroupRowInsert(HandlerContext& context, PacketT& in, int32_t)
{
    // 0: u8+128 table; 1: 128-i8 position; 2: i32 BADC row id.
    return EditTable(context, in, 190, Fields3{U8Plus128, Read128MinusI8, I32BADC},
                     [](GroupRecord& r, const Fields3& f) { return IntList40::InsertUnique(r, f.b, f.a) >= 0; });
}

const HandlerStatus& HandleGroupRowRemove(HandlerContext& context, PacketT& in, int32_t)
{
    return EditTable(context, in, 181, Fields3{ZeroMinusU8, ZeroMinusU8, nullptr},
                     [](GroupRecord& r, const Fields3& f) { return IntList40::RemoveAt(r, f.a); });
}

const HandlerStatus& HandleGroupRowPin(HandlerContext& context, PacketT& in, int32_t)
{
    // 0: u8 flag; 1: u8+128 table; 2: u8 row.
    const uint8_t flag = in.ReadU8();
    return EditTable(context, in, 155, Fields3{U8Plus128, U8, nullptr}, [flag](GroupRecord& r, const Fields3& f) {
        if (f.a >= int32_t(r.m_pins.size())) return false;
        r.m_pins[size_t(f.a)] = flag == 0x81 ? f.a : kFreeRow;
        return true;
    });
}

const HandlerStatus& HandleGroupRowMove(HandlerContext& context, PacketT& in, int32_t)
{
    return EditTable(context, in, 185, Fields3{U8Plus128, U8Plus128, U8},
                     [](GroupRecord& r, const Fields3& f) { return IntList40::MoveAndRepin(r, f.a, f.b); });
}

const HandlerStatus& HandleGroupColumnInsert(HandlerContext& context, PacketT& in, int32_t)
{
    // 0: i32 column id; 4: 128-i8 position; 5: u8 table.
    return EditTable(context, in, 189, Fields3{U8, I32, Read128MinusI8, true},
                     [](GroupRecord& r, const Fields3& f) { return IntList8::InsertUnique(r, f.a, f.b) >= 0; });
}

const HandlerStatus& HandleGroupColumnRemove(HandlerContext& context, PacketT& in, int32_t)
{
    return EditTable(context, in, 147, Fields3{OneTwentyEightMinusU8, ZeroMinusU8, nullptr},
                     [](GroupRecord& r, const Fields3& f) { return IntList8::RemoveAt(r, f.a); });
}

const HandlerStatus& HandleGroupColumnMove(HandlerContext& context, PacketT& in, int32_t)
{
    return EditTable(context, in, 164, Fields3{U8Plus128, ZeroMinusU8, U8Plus128},
                     [](GroupRecord& r, const Fields3& f) { return IntList8::Move(r, f.a, f.b); });
}

const HandlerStatus& HandleGroupCellClear(HandlerContext& context, PacketT& in, int32_t)
{
    // 0: 0-u8 column; 1: 0-u8 row; 2: 128-u8 table.
    return EditTable(context, in, 139, Fields3{OneTwentyEightMinusU8, ZeroMinusU8, ZeroMinusU8, true},
                     [](GroupRecord& r, const Fields3& f) {
                         int32_t* cell = r.Cell(f.b, f.a);
                         if (cell) *cell = kEmptyCell;
                         return cell != nullptr;
                     });
}

}  // namespace mrv
