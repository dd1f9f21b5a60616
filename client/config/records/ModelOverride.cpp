// The model customisation record.
#include "client/config/records/ModelOverride.h"

#include <utility>

#include "client/config/records/NpcType.h"

namespace mrv {

namespace {

// The next serial of body and of head records; each starts at 1.
uint32_t g_bodySerial = 1;
uint32_t g_headSerial = 1;

// Body and head serials come from separate counters, so the first body record and the first head
// record carry the same stamp, 0x00000001FFFFFFFF. A stamp identifies a record only together with
// its body flag.
uint64_t TakeStamp(bool body)
{
    uint32_t& counter = body ? g_bodySerial : g_headSerial;
    // The cast comes before the shift, because shifting the 32-bit serial itself by 32 would be
    // undefined.
    return uint64_t(counter++) << 32 | 0xFFFFFFFFull;
}

// Pair n of a row sits at indexes 2n (find) and 2n + 1 (replace). Writing pair 2 into an empty row
// grows it to six entries, and the first four stay -1, so pairs 0 and 1 are disabled.
void SetPair(IntVectorVector& table, int32_t slot, int32_t pair, int32_t find, int32_t replace)
{
    if (slot < 0 || pair < 0) {
        return;
    }
    if (size_t(slot) >= table.Size()) {
        table.AppendZeros(size_t(slot) + 1 - table.Size());
    }
    // The row is looked up after the table has grown, since growing may move the rows.
    IntVector& row = table[size_t(slot)];
    const size_t last = 2 * size_t(pair) + 1;
    if (last >= row.Size()) {
        row.AppendFill(last + 1 - row.Size(), -1);
    }
    row[last - 1] = find;
    row[last] = replace;
}

// k counts from 1. With the slot map {4, 0}, k = 1 writes replacement 4, while k = 3 lies past the
// map and returns false. The replacements are not grown here.
bool SetReplacement(Array<uint16_t>& replacements, const Array<int32_t>& slotMap, int32_t k, uint16_t value)
{
    // Widened to 64 bits so that the smallest k does not overflow when 1 is subtracted.
    int64_t m = int64_t(k) - 1;
    if (!slotMap.Empty()) {
        m = m >= 0 && size_t(m) < slotMap.Count() ? slotMap[size_t(m)] : -1;
    }
    if (m < 0 || size_t(m) >= replacements.Count()) {
        return false;
    }
    replacements[size_t(m)] = value;
    return true;
}

}  // namespace

ModelOverride::ModelOverride(bool isBody) : body(isBody), stamp(TakeStamp(isBody)) {}

ModelOverride::ModelOverride(IntVector&& modelList, FloatVector&& scaleList, Float3Vector&& rotationList,
                             Float3Vector&& translationList, IntVectorVector&& recolourPairList,
                             IntVectorVector&& retexturePairList, Array<uint16_t>&& recolours,
                             Array<uint16_t>&& retextures, uint8_t kindValue, Array<uint8_t>&& palette)
    : kind(kindValue),
      body(true),
      stamp(TakeStamp(true)),
      models(std::move(modelList)),
      scales(std::move(scaleList)),
      rotations(std::move(rotationList)),
      translations(std::move(translationList)),
      recolourPairs(std::move(recolourPairList)),
      retexturePairs(std::move(retexturePairList)),
      recolourReplacements(std::move(recolours)),
      retextureReplacements(std::move(retextures)),
      paletteIndexes(std::move(palette))
{
}

ModelOverride::ModelOverride(IntVector&& modelList, Array<uint16_t>&& recolours, Array<uint16_t>&& retextures)
    : kind(0),
      body(false),
      stamp(TakeStamp(false)),
      models(std::move(modelList)),
      recolourReplacements(std::move(recolours)),
      retextureReplacements(std::move(retextures))
{
}

ModelOverride ModelOverride::InitFromNpc(const NpcType& npc, bool isBody)
{
    ModelOverride record(isBody);
    const Array<int32_t>& source = isBody ? npc.bodyModels : npc.headModels;
    // Runs from the last model to the first, so the first SetModel call grows the lists to full
    // length and the later calls only write.
    for (size_t i = source.Count(); i-- > 0;) {
        record.SetModel(int32_t(i), source[i], 1.0f, Float3{}, Float3{});
    }
    // These lists fix how many replacements the record has, as SetRecolourSlot and
    // SetRetextureSlot only overwrite existing entries.
    record.recolourReplacements = npc.recolourReplace;
    record.retextureReplacements = npc.retextureReplace;
    return record;
}

// Slot 2 of an empty record gives the models {-1, -1, id}. Translation comes before rotation here,
// the reverse of the appearance constructor.
void ModelOverride::SetModel(int32_t slot, int32_t id, float scale, const Float3& translation, const Float3& rotation)
{
    if (slot < 0) {
        return;
    }
    const size_t at = size_t(slot);
    if (at >= models.Size()) {
        models.AppendFill(at + 1 - models.Size(), -1);
    }
    models[at] = id;
    if (!body) {
        return;
    }
    // Body lists grow with the model list; an appearance record may have handed shorter ones.
    if (at >= scales.Size()) scales.AppendFill(at + 1 - scales.Size(), 1.0f);
    if (at >= rotations.Size()) rotations.AppendZeros(at + 1 - rotations.Size());
    if (at >= translations.Size()) translations.AppendZeros(at + 1 - translations.Size());
    scales[at] = scale;
    translations[at] = translation;
    rotations[at] = rotation;
}

// The setters leave the stamp as it is, so whoever edits a record calls this afterwards to get a
// new cache key.
void ModelOverride::RenewStamp() { stamp = TakeStamp(body); }

void ModelOverride::SetSlotPairA(int32_t slot, int32_t pair, int32_t find, int32_t replace)
{
    SetPair(retexturePairs, slot, pair, find, replace);
}

void ModelOverride::SetSlotPairB(int32_t slot, int32_t pair, int32_t find, int32_t replace)
{
    SetPair(recolourPairs, slot, pair, find, replace);
}

// Pass the NPC the record was built from: the slot map is the NPC's, but the list written is this
// record's.
bool ModelOverride::SetRecolourSlot(const NpcType& npc, int32_t k, uint16_t colour)
{
    return SetReplacement(recolourReplacements, npc.recolourSlots, k, colour);
}

bool ModelOverride::SetRetextureSlot(const NpcType& npc, int32_t k, uint16_t texture)
{
    return SetReplacement(retextureReplacements, npc.retextureSlots, k, texture);
}

}  // namespace mrv
