// The requirement-list decoder over arbitrary bytes: entries sit in the group of their index,
// texts are in ascending key order, and the fix-ups leave the counts the checks rely on.
#include "client/config/records/RequirementListType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::RequirementListType record(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(record, data, size) != mrv::ArchiveStatus::Ready) {
        return 0;
    }
    // Counted by hand during the walk, so the record's own count is checked against an independent
    // one.
    uint64_t prerequisites = 0;
    for (const auto& groups : record.prerequisites) {
        for (size_t g = 0; g < groups.size(); ++g) {
            for (const mrv::RequirementEntry& e : groups[g]) {
                MRV_FUZZ_CHECK(size_t(e.index) == g);
                for (int32_t id : e.ids) MRV_FUZZ_CHECK(id >= 0 && id <= 65535);
                ++prerequisites;
            }
        }
    }
    MRV_FUZZ_CHECK(prerequisites == record.CountPrerequisiteEntries());
    // The strict comparison also rules out duplicate keys; with no text or a single one the loop
    // does not run.
    for (size_t i = 1; i < record.texts.size(); ++i) MRV_FUZZ_CHECK(record.texts[i - 1].first < record.texts[i].first);
    MRV_FUZZ_CHECK(!record.stepRequiredCounts.Empty());
    MRV_FUZZ_CHECK(record.requiredStepCount >= 0);
    MRV_FUZZ_CHECK(record.requiredGroupCount >= 0);
    // Equal lengths, together with the non-empty check above, make reading element 0 below valid.
    MRV_FUZZ_CHECK(record.stepEntryCounts.Count() == record.stepRequiredCounts.Count());
    // With five step entries, a single step must count all five, while two steps counting 2 and 2
    // pass, as their sum of 4 does not exceed 5.
    if (record.stepEntryCounts.Count() == 1) {
        MRV_FUZZ_CHECK(uint64_t(record.stepEntryCounts[0]) == record.CountStepEntries());
    } else {
        uint64_t counted = 0;
        // Summed in 64 bits so that large 32-bit counts cannot overflow the total.
        for (int32_t c : record.stepEntryCounts) counted += uint64_t(c);
        MRV_FUZZ_CHECK(counted <= record.CountStepEntries());
    }
    MRV_FUZZ_CHECK(!record.Params());
    return 0;
}
