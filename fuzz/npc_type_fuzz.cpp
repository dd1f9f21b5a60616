// The NPC decoder over arbitrary bytes: besides the loop's checks, the lists it builds keep
// their shapes (parallel pairs, slot maps as their masks give them, one offset per body model
// at most, variants with their default) and the post-decode step settles the mode flag and
// the option indexes; icon slots and a customisation record made from it stay in bounds.
#include "client/config/records/IconSlotSet.h"
#include "client/config/records/ModelOverride.h"
#include "client/config/records/NpcType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::NpcType npc(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(npc, data, size) != mrv::ArchiveStatus::Ready) {
        return 0;
    }
    MRV_FUZZ_CHECK(npc.recolourFind.Count() == npc.recolourReplace.Count());
    MRV_FUZZ_CHECK(npc.retextureFind.Count() == npc.retextureReplace.Count());
    MRV_FUZZ_CHECK(npc.pairedIds.Size() == npc.pairedValues.Size());
    MRV_FUZZ_CHECK(npc.pairedIds.Size() <= 8);
    MRV_FUZZ_CHECK(npc.idSlots.Empty() || npc.idSlots.Count() == 6);
    MRV_FUZZ_CHECK(npc.variants.Empty() || npc.variants.Count() >= 2);
    for (const mrv::Array<int32_t>* slots : {&npc.recolourSlots, &npc.retextureSlots}) {
        MRV_FUZZ_CHECK(slots->Count() <= 16);
        int32_t next = 0;
        for (int32_t s : *slots) {
            MRV_FUZZ_CHECK(s == -1 || s == next);
            if (s != -1) ++next;
        }
    }
    MRV_FUZZ_CHECK(npc.modeFlag == 0 || npc.modeFlag == 1);
    for (int32_t index : {npc.attackOptionIndex, npc.examineOptionIndex, npc.firstOptionIndex}) {
        MRV_FUZZ_CHECK(index >= 0 && index <= 6);
    }
    // Opcode 128 points at one of the shared constants 0, 1 or 2.
    MRV_FUZZ_CHECK(npc.class128 >= &mrv::EnumConstantsMinus1To3[1] && npc.class128 <= &mrv::EnumConstantsMinus1To3[3]);

    mrv::IconSlotSet icons(true);
    icons.MergeNpcDefaults(npc);
    MRV_FUZZ_CHECK(icons.setIds.Size() == 8 && icons.frames.Size() == 8 && !icons.pendingDefaults);
    mrv::IconSlotSet fromNpc = mrv::IconSlotSet::FromNpc(npc);
    MRV_FUZZ_CHECK(fromNpc.setIds.Size() == 8);

    mrv::ModelOverride body = mrv::ModelOverride::InitFromNpc(npc, true);
    MRV_FUZZ_CHECK(body.models.Size() == npc.bodyModels.Count());
    MRV_FUZZ_CHECK(body.scales.Size() == body.models.Size() && body.rotations.Size() == body.models.Size());
    const int32_t k = size > 0 ? int32_t(data[size - 1] % 20) - 1 : 0;
    const bool wrote = body.SetRecolourSlot(npc, k, 7);
    MRV_FUZZ_CHECK(!wrote || !body.recolourReplacements.Empty());
    (void)body.SetRetextureSlot(npc, k, 7);
    return 0;
}
