// The requirement-list evaluation over lists decoded from arbitrary records: the input is up to
// 32 records, each behind a big-endian u16 length (0: no list of that id), list i having id i.
// Every operation ends (sub-list cycles included), reads no entry outside its table and gives a
// result in its range: -4 to 10000 for the full evaluation, since no value read is negative.
#include <iterator>
#include <map>
#include <memory>

#include "client/config/records/RequirementListType.h"
#include "client/state/CellStateArray.h"
#include "client/state/RequirementDefinitions.h"
#include "client/state/VarDomainStore.h"
#include "core/log/Logger.h"
#include "fuzz/FuzzCheck.h"

namespace {

constexpr size_t kMaxLists = 32;
constexpr int32_t kLevels[] = {5, 12, 30, 1, 3, 7};

// Only requirement lists: variables, bit-variables and quests have no records.
struct Lists final : mrv::RequirementDefinitions {
    bool Ready() override { return true; }
    mrv::VarTypeRef PlayerVarType(int32_t) override { return nullptr; }
    mrv::VarBitTypeRef VarBitType(int32_t) override { return nullptr; }
    std::shared_ptr<mrv::QuestType> Quest(int32_t) override { return nullptr; }
    int32_t QuestCount() override { return 0; }
    std::shared_ptr<mrv::RequirementListType> RequirementList(int32_t id, const mrv::ArchiveStatus** status) override
    {
        const auto at = lists.find(id);
        if (status != nullptr) *status = at != lists.end() ? mrv::ArchiveStatus::Ready : mrv::ArchiveStatus::Missing;
        return at != lists.end() ? at->second : nullptr;
    }
    int32_t RequirementListCount() override { return int32_t(kMaxLists); }
    const mrv::LevelTableEntry* StatDefinition(int32_t) override { return nullptr; }

    std::map<int32_t, std::shared_ptr<mrv::RequirementListType>> lists;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (mrv::Logger::Instance().SetOutputEnabled(false), true);
    (void)quiet;
    Lists definitions;
    for (int32_t id = 0; id < int32_t(kMaxLists) && size >= 2; ++id) {
        const size_t length = size_t(data[0]) << 8 | data[1];
        data += 2;
        size -= 2;
        if (length > size) break;
        if (length != 0) {
            auto list = std::make_shared<mrv::RequirementListType>(nullptr, id);
            mrv::PacketT packet(length);
            packet.WriteBytes(data, length);
            packet.position = 0;
            if (list->Decode(packet) == mrv::ArchiveStatus::Ready) {
                list->PostDecode();
                definitions.lists[id] = list;
            }
        }
        data += length;
        size -= length;
    }
    mrv::CellStateArray stats(uint32_t(std::size(kLevels)));
    for (size_t i = 0; i < std::size(kLevels); ++i) stats.cells[i].level = kLevels[i];
    mrv::VarDomainStore vars;
    for (const auto& [id, list] : definitions.lists) {
        for (int32_t day : {0, 5000}) {
            const int32_t result = list->Evaluate(definitions, stats, vars, day);
            MRV_FUZZ_CHECK(result >= mrv::RequirementListType::kDisabled && result <= 10000);
            (void)list->MeetsPrerequisites(definitions, stats, vars, day);
        }
        const int32_t rows = list->PrerequisiteRowCount();
        for (int32_t group = -1; group <= int32_t(list->groupRequiredCounts.Count()); ++group) {
            (void)list->MeetsPrerequisiteGroup(definitions, stats, vars, 0, group);
        }
        for (int32_t kind = -1; kind <= mrv::kRequirementKinds; ++kind) {
            for (int32_t index = -1; index < 4; ++index) {
                for (int32_t group = -1; group <= rows; ++group) {
                    (void)list->CheckPrerequisiteEntry(definitions, stats, vars, 0, kind, group, index);
                    (void)list->EntryText(mrv::RequirementSet::Prerequisite, kind, group, index);
                }
                (void)list->CheckProgressEntry(definitions, stats, vars, 0, kind, index);
                (void)list->EntryText(mrv::RequirementSet::Progress, kind, 0, index);
            }
        }
        const int32_t value = list->GetTrackedCounterValue(definitions, stats, vars);
        const int32_t target = list->GetTrackedCounterTarget();
        // A tracked entry sums values that are not negative; without one both are -1.
        MRV_FUZZ_CHECK(value != -1 || target == -1);
    }
    (void)mrv::RequirementListType::TotalCompletedPoints(definitions, stats, vars);
    return 0;
}
