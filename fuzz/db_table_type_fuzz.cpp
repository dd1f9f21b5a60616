// The table definition decoder over arbitrary bytes: every column's defaults are whole tuples
// of values of the column's kinds.
#include "client/config/records/DbRecords.h"
#include "fuzz/PlainRecordFuzz.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::fuzz::RegisterTypesOnce();
    mrv::DbTableType table(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(table, data, size) != mrv::ArchiveStatus::Ready) return 0;
    MRV_FUZZ_CHECK(table.columnDefaults.empty() || table.columnDefaults.size() == table.ColumnCount());
    for (uint32_t c = 0; c <= table.ColumnCount(); ++c) {
        if (!table.HasColumnDefaults(c)) continue;
        const mrv::DbColumnTypes& types = table.GetColumnTypes(c);
        const mrv::DbTuples& tuples = table.GetColumnDefaults(c);
        MRV_FUZZ_CHECK(!types.empty() && tuples.size() % types.size() == 0);
        for (size_t i = 0; i < tuples.size(); ++i) MRV_FUZZ_CHECK(tuples[i].Kind() == types[i % types.size()]->Kind());
    }
    return 0;
}
