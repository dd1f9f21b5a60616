// A per-instance customisation of an NPC's body or head model: its own model list with
// per-model scale, rotation and translation (body records), per-model recolour and retexture
// pairs, whole-model recolour and retexture replacements and palette indexes. Its stamp (a
// serial in the upper 32 bits, all ones below) enters the model cache key, so every edit,
// which renews the stamp, gets a model of its own.
#pragma once

#include <cstdint>

#include "client/config/RecordVectors.h"
#include "core/container/Array.h"

namespace mrv {

class NpcType;

class ModelOverride {
public:
    // The appearance record: takes over every list (they are left empty); a body record with
    // a stamp from the body counter.
    ModelOverride(IntVector&& models, FloatVector&& scales, Float3Vector&& rotations, Float3Vector&& translations,
                  IntVectorVector&& recolourPairs, IntVectorVector&& retexturePairs,
                  Array<uint16_t>&& recolourReplacements, Array<uint16_t>&& retextureReplacements, uint8_t kind,
                  Array<uint8_t>&& paletteIndexes);
    // The head record: takes over the three lists, with a stamp from the head counter.
    ModelOverride(IntVector&& models, Array<uint16_t>&& recolourReplacements, Array<uint16_t>&& retextureReplacements);
    // The NPC's body (or head) models, unscaled and unmoved, with its replace lists.
    static ModelOverride InitFromNpc(const NpcType& npc, bool body);

    // Sets one model slot, growing the lists to hold it (new models -1, scale 1.0, no rotation
    // or translation); a head record keeps only the id. A negative slot writes nothing.
    void SetModel(int32_t slot, int32_t id, float scale, const Float3& translation, const Float3& rotation);
    void RenewStamp();
    // Pair n of the slot's row of the retexture (A) or recolour (B) pairs, growing the table
    // by empty rows and the row by -1 values. Negative slots or pairs write nothing.
    void SetSlotPairA(int32_t slot, int32_t pair, int32_t find, int32_t replace);
    void SetSlotPairB(int32_t slot, int32_t pair, int32_t find, int32_t replace);
    // Recolour (retexture) slot k of the whole-model replacements: entry k - 1 of the NPC's
    // slot map names the replacement when the map is not empty, else k - 1 itself. An index
    // of -1 or past the replacements writes nothing; false then.
    bool SetRecolourSlot(const NpcType& npc, int32_t k, uint16_t colour);
    bool SetRetextureSlot(const NpcType& npc, int32_t k, uint16_t texture);

    uint32_t Serial() const { return uint32_t(stamp >> 32); }

    // Non-zero makes the model build apply the palette indexes.
    uint8_t kind = 0;
    bool body = true;
    uint64_t stamp = 0;
    IntVector models;
    FloatVector scales;
    Float3Vector rotations;
    Float3Vector translations;
    // One row per model slot, read as (find, replace) pairs; -1 in either half disables one.
    IntVectorVector recolourPairs;
    IntVectorVector retexturePairs;
    Array<uint16_t> recolourReplacements;
    Array<uint16_t> retextureReplacements;
    Array<uint8_t> paletteIndexes;

private:
    ModelOverride(bool body);
};

}  // namespace mrv
