// The twelve group record table packets over arbitrary payloads, as a sequence: each step is a
// selector byte (picking the packet), a length byte and that many payload bytes (fewer at the
// end of the input). The handlers run over a list that starts with two small tables. After
// every step the status is one of the shared ones, no read left the payload, and the tables
// keep their limits and their parallel rows, pins and cells, with unique keys and ids.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <utility>

#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/state/GroupRecordList.h"
#include "fuzz/FuzzCheck.h"

namespace {

constexpr int32_t kOpcodes[] = {169, 182, 128, 188, 190, 181, 155, 185, 189, 147, 164, 139};

template <typename Ids>
void CheckUnique(const Ids& ids)
{
    const std::set<int32_t> seen(ids.begin(), ids.end());
    MRV_FUZZ_CHECK(seen.size() == ids.size());
}

void CheckList(const mrv::GroupRecordList& list)
{
    MRV_FUZZ_CHECK(list.Count() <= mrv::GroupRecordList::kMax);
    std::set<int32_t> keys;
    for (const mrv::GroupRecord& r : list.Records()) {
        keys.insert(r.m_key);
        MRV_FUZZ_CHECK(r.m_columns.size() <= mrv::IntList8::kMax);
        MRV_FUZZ_CHECK(r.m_rows.size() <= mrv::IntList40::kMax);
        MRV_FUZZ_CHECK(r.m_pins.size() == r.m_rows.size() && r.m_cells.size() == r.m_rows.size());
        for (const auto& cells : r.m_cells) MRV_FUZZ_CHECK(cells.size() == r.m_columns.size());
        CheckUnique(r.m_columns.ids);
        CheckUnique(r.m_rows.ids);
    }
    MRV_FUZZ_CHECK(keys.size() == list.Count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::GroupRecordList list;
    for (int32_t key : {1, 2}) {
        mrv::GroupRecord record(key);
        for (int32_t id : {10, 11, 12}) mrv::IntList40::InsertUnique(record, id, -1);
        for (int32_t id : {20, 21}) mrv::IntList8::InsertUnique(record, id, -1);
        list.Insert(std::move(record), -1);
    }
    mrv::HandlerContext context;
    context.groupRecords = &list;
    size_t at = 0;
    while (at + 2 <= size) {
        const int32_t opcode = kOpcodes[data[at] % std::size(kOpcodes)];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        at += 2;
        mrv::PacketT in(length);
        if (length > 0) in.WriteBytes(data + at, length);
        in.position = 0;
        at += length;
        const mrv::HandlerBodyEntry entry = mrv::FindHandlerBody(opcode);
        MRV_FUZZ_CHECK(entry.body != nullptr);
        const mrv::PacketHandlerResult& result = entry.body(context, in, int32_t(length));
        MRV_FUZZ_CHECK(&result == &mrv::PacketHandlerResult::Handled || &result == &mrv::PacketHandlerResult::Failed);
        MRV_FUZZ_CHECK(in.position <= length);
        if (in.Failed()) MRV_FUZZ_CHECK(&result == &mrv::PacketHandlerResult::Failed);
        CheckList(list);
    }
    return 0;
}
