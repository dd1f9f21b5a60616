// The row definition decoder over arbitrary bytes: every column's values are whole tuples of
// values of the kinds the row lists for it.
#include "client/config/records/DbRecords.h"
#include "fuzz/PlainRecordFuzz.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::fuzz::RegisterTypesOnce();
    mrv::DbRowType row(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(row, data, size) != mrv::ArchiveStatus::Ready) return 0;
    MRV_FUZZ_CHECK(row.columnValues.size() == row.columnTypes.size());
    for (uint32_t c = 0; c <= row.columnValues.size(); ++c) {
        if (!row.HasColumnValues(c)) continue;
        const mrv::DbColumnTypes& types = row.columnTypes[c];
        const mrv::DbTuples& values = row.GetColumnValues(c);
        MRV_FUZZ_CHECK(!types.empty() && values.size() % types.size() == 0);
        for (size_t i = 0; i < values.size(); ++i) MRV_FUZZ_CHECK(values[i].Kind() == types[i % types.size()]->Kind());
    }
    return 0;
}
