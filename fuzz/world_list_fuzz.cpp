// The world list: the first input byte k gives k fragment sizes in the next k bytes, and the
// rest is a message, cut into packet-150 fragments at those sizes (the rest in a last one). The
// reassembly runs twice over the same selection (so a second message meets a loaded table) and
// agrees with the table decoded straight from the message's first 20,000 bytes; the order
// holds only records of the table, in increasing key order, and the buffer is freed.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "client/app/ServerKeyedTable.h"
#include "client/app/ServerSelection.h"
#include "fuzz/FuzzCheck.h"

namespace {

void Fragment(mrv::ServerSelection& selection, uint8_t final, const uint8_t* bytes, size_t count)
{
    mrv::PacketT in(count + 1);
    in.WriteU8(final);
    if (count > 0) in.WriteBytes(bytes, count);
    in.position = 0;
    MRV_FUZZ_CHECK(selection.ReceiveListFragment(in, int32_t(count + 1)));
    MRV_FUZZ_CHECK(in.position == count + 1);
}

void Check(mrv::ServerSelection& selection, const mrv::ServerKeyedTable& expected)
{
    mrv::ServerKeyedTable& table = selection.WorldList();
    MRV_FUZZ_CHECK(selection.ListBufferCapacity() == 0);
    MRV_FUZZ_CHECK(table.m_loaded == expected.m_loaded && table.m_stamp == expected.m_stamp);
    MRV_FUZZ_CHECK(table.RecordCount() == expected.RecordCount());
    int64_t last = INT64_MIN;
    for (const mrv::ServerKeyedRecord* record : selection.WorldOrder()) {
        MRV_FUZZ_CHECK(table.FindByKey(record->m_key) == record);
        MRV_FUZZ_CHECK(record->m_key > last);
        last = record->m_key;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t cuts = std::min<size_t>(data[0], size - 1);
    const uint8_t* message = data + 1 + cuts;
    const size_t length = size - 1 - cuts;

    mrv::ServerSelection selection(nullptr, mrv::LaunchAddresses{});
    mrv::ServerKeyedTable expected;
    for (int round = 0; round < 2; ++round) {
        size_t at = 0;
        for (size_t i = 0; i < cuts && at < length; ++i) {
            const size_t n = std::min<size_t>(data[1 + i], length - at);
            Fragment(selection, 2, message + at, n);
            at += n;
        }
        Fragment(selection, 1, message + at, length - at);

        const size_t kept = std::min(length, mrv::ServerSelection::kListBufferSize);
        mrv::PacketT in(kept);
        if (kept > 0) in.WriteBytes(message, kept);
        in.position = 0;
        expected.Decode(in);
        MRV_FUZZ_CHECK(in.position <= kept);
        Check(selection, expected);
    }
    return 0;
}
