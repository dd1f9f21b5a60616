// The parse half of the NPC update blocks: one NPC's mask and blocks into an NpcBlockPlan.
#include "client/scene/entities/NpcUpdateBlocks.h"

#include "client/scene/entities/UpdateBlockReader.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

namespace B = NpcBlockBit;

// count 16-bit values, each with the code of entry.
void ReadWords(UpdateBlockReader& reader, int32_t entry, size_t count, std::vector<uint16_t>& out)
{
    // The count comes from the definition, not from the packet, so a wrong count would shift the
    // reading of every later block. The cursor goes back to entry before each value. A failed read
    // ends the loop but its value is still pushed, which is why a caller must check Failed before
    // using the list.
    for (size_t i = 0; i < count && !reader.Failed(); ++i) {
        reader.SetCursor(entry);
        out.push_back(reader.ReadInt16());
    }
}

// Unlike ReadWords, the packet carries the length here, as a byte with an entry of its own, and
// the values are kept signed: 0xFFFF is stored as -1, not 65535. A count of 0 leaves out empty.
void ReadSignedList(UpdateBlockReader& reader, int32_t countEntry, int32_t valueEntry, std::vector<int16_t>& out)
{
    reader.SetCursor(countEntry);
    const uint8_t count = reader.ReadByte();
    for (uint8_t i = 0; i < count && !reader.Failed(); ++i) {
        reader.SetCursor(valueEntry);
        out.push_back(int16_t(reader.ReadInt16()));
    }
}

void ReadVector(UpdateBlockReader& reader, int32_t entry, std::array<int32_t, 3>& out)
{
    // Each component uses the same entry and is sign-extended from 16 bits, so 0xFFF6 gives -10.
    for (int32_t& v : out) {
        reader.SetCursor(entry);
        v = int16_t(reader.ReadInt16());
    }
}

// Flags bits 2 and 3: one value per recolour or retexture entry of the definition.
constexpr uint8_t kDefinitionValueFlags = 0x0C;

// False when the flags ask for the definition's values and its counts are not known.
bool ReadHeadOverride(UpdateBlockReader& reader, const NpcDefinitionCounts& counts, NpcHeadOverrideBlock& head)
{
    reader.SetCursor(21);
    const uint8_t flags = reader.ReadByte();
    // Clear ends the block at its flags byte: the other flag bits are ignored and nothing more is
    // read for them.
    if ((flags & 1) != 0) {
        head.clear = true;
        return true;
    }
    // Checked before any list is read, because without the counts the end of the block cannot be
    // found. Flags 0x02 need no definition, while 0x04 or 0x08 do. A reader that has already
    // failed passes through, so the parser reports a packet cut short instead of an unknown
    // definition.
    if ((flags & kDefinitionValueFlags) != 0 && !counts.known && !reader.Failed()) return false;
    if ((flags & 2) != 0) {
        reader.SetCursor(22);
        const uint8_t count = reader.ReadByte();
        for (uint8_t i = 0; i < count && !reader.Failed(); ++i) head.models.push_back(reader.ReadBigSmart());
    }
    if ((flags & 4) != 0) ReadWords(reader, 23, counts.recolours, head.recolours);
    if ((flags & 8) != 0) ReadWords(reader, 24, counts.retextures, head.retextures);
    return true;
}

bool ReadBodyOverride(UpdateBlockReader& reader, const NpcDefinitionCounts& counts, NpcBodyOverrideBlock& body)
{
    reader.SetCursor(58);
    const uint8_t flags = reader.ReadByte();
    // Stored before the clear test, so the plan holds the flags byte as read in either case.
    body.flags = flags;
    if ((flags & 1) != 0) {
        body.clear = true;
        return true;
    }
    if ((flags & kDefinitionValueFlags) != 0 && !counts.known && !reader.Failed()) return false;
    uint8_t parts = 0;
    if ((flags & 2) != 0) {
        reader.SetCursor(59);
        parts = reader.ReadByte();
    }
    for (uint8_t i = 0; i < parts && !reader.Failed(); ++i) {
        NpcBodyPart part;
        part.model = reader.ReadBigSmart();
        // A part with model -1 carries no placement or colour lists in the packet, whatever the
        // flags say. It is still added below, so the later parts keep their positions in the list.
        if (part.model != -1) {
            if ((flags & 0x10) != 0) {
                part.placed = true;
                part.value = int32_t(reader.Bytes().ReadU32());
                ReadVector(reader, 60, part.first);
                ReadVector(reader, 61, part.second);
                part.second[1] = -part.second[1];
            }
            if ((flags & 0x20) != 0) ReadSignedList(reader, 62, 63, part.recolours);
            if ((flags & 0x40) != 0) ReadSignedList(reader, 64, 65, part.retextures);
        }
        body.parts.push_back(std::move(part));
    }
    if ((flags & 4) != 0) ReadWords(reader, 66, counts.recolours, body.recolours);
    if ((flags & 8) != 0) ReadWords(reader, 67, counts.retextures, body.retextures);
    if ((flags & 0x80) != 0) {
        for (int32_t i = 0; i < 10 && !reader.Failed(); ++i) {
            reader.SetCursor(68);
            body.palette.push_back(reader.ReadByte());
        }
    }
    return true;
}

// Sets the reason and returns false, so that a caller can return the result directly.
bool Cut(std::string& reason)
{
    reason = "update blocks cut short";
    return false;
}

bool CountsUnknown(const NpcDefinitionCounts& counts, NpcBlockPlan& plan, std::string& reason)
{
    plan.awaitsDefinition = !counts.missing;
    reason = counts.missing ? "model override needs the recolour and retexture counts of a definition that does not exist"
                            : "model override needs the recolour and retexture counts of a definition not loaded";
    return false;
}

}  // namespace

bool ParseNpcUpdateBlocks(PacketT& packet, const NpcDefinitionCounts& counts, const NpcCountsLookup& lookup,
                          NpcBlockPlan& plan, std::string& reason)
{
    // Starts from a default plan because the list readers append: a reused plan would otherwise
    // keep the previous NPC's entries.
    plan = NpcBlockPlan();
    uint32_t mask = packet.ReadU8();
    // Each further mask byte is announced by a bit of the byte before it. Bytes 0x41, 0x04, 0x02
    // give the mask 0x20441: 0x40 brings in the second byte, 0x400 the third, and the blocks
    // present are the face point and the name.
    if ((mask & B::kSecondMaskByte) != 0) mask |= uint32_t(packet.ReadU8()) << 8;
    if ((mask & B::kThirdMaskByte) != 0) mask |= uint32_t(packet.ReadU8()) << 16;
    if ((mask & B::kFourthMaskByte) != 0) mask |= uint32_t(packet.ReadU8()) << 24;
    if (packet.Failed()) return Cut(reason);
    plan.mask = mask;

    UpdateBlockReader reader(packet, 0);
    if (plan.Has(B::kExcludedStyles)) {
        reader.SetCursor(44);
        plan.excludedStyles = reader.ReadByte();
    }
    if (plan.Has(B::kForcedMove)) ReadForcedMoveBlock(reader, 0, plan.forcedMove);
    if (plan.Has(B::kOverheadText)) reader.ReadString(plan.overheadText);
    if (plan.Has(B::kFacePoint)) {
        reader.SetCursor(10);
        plan.faceX = reader.ReadInt16();
        plan.faceZ = reader.ReadInt16();
    }
    if (plan.Has(B::kTimedEntries)) ReadTimedEntryBlock(reader, 12, 16, plan.hits, plan.bars);
    if (plan.Has(B::kVariablesReplace) && !reader.Failed() &&
        !ReadVariableBlock(reader, 17, plan.replacedVariables, reason)) {
        // A failed reader takes precedence over the reason ReadVariableBlock gave; otherwise that
        // reason is kept.
        return reader.Failed() ? Cut(reason) : false;
    }
    // The overrides below count the entries of the definition the NPC has at their block.
    NpcDefinitionCounts definition = counts;
    if (plan.Has(B::kTypeChange)) {
        plan.typeId = reader.ReadBigSmart();
        // Replaces the counts for both override blocks, which come later in the read order. The
        // NPC itself is not changed here.
        definition = lookup ? lookup(plan.typeId) : NpcDefinitionCounts();
    }
    if (plan.Has(B::kCustomSlots)) {
        const uint8_t count = reader.ReadPlainByte();
        for (uint8_t i = 0; i < count && !reader.Failed(); ++i) {
            reader.SetCursor(18);
            NpcCustomSlot slot;
            slot.slot = reader.ReadByte();
            slot.value32 = reader.ReadInt32();
            slot.value24 = int32_t(reader.ReadInt24());
            // Slots 0 to 5 are accepted. Failed is tested first so that a value from a short read
            // is not reported as out of range.
            if (!reader.Failed() && slot.slot >= NpcBlockPlan::kCustomSlots) {
                reason = "custom slot " + std::to_string(slot.slot) + " out of range";
                return false;
            }
            plan.customSlots.push_back(slot);
        }
    }
    if (plan.Has(B::kHeadOverride) && !ReadHeadOverride(reader, definition, plan.headOverride)) {
        return CountsUnknown(definition, plan, reason);
    }
    // The effect blocks come in slot order 1, 4, 2, 0, 3, spread among the others. Blocks carry no
    // length of their own, so moving one would misread everything after it.
    if (plan.Has(B::kEffectSlot1)) ReadEffectBlock(reader, 25, plan.effects[1]);
    if (plan.Has(B::kVariablesMerge) && !reader.Failed() &&
        !ReadVariableBlock(reader, 28, plan.mergedVariables, reason)) {
        return reader.Failed() ? Cut(reason) : false;
    }
    if (plan.Has(B::kEffectSlot4)) ReadEffectBlock(reader, 29, plan.effects[4]);
    if (plan.Has(B::kEffectSlot2)) ReadEffectBlock(reader, 32, plan.effects[2]);
    if (plan.Has(B::kEffectSlot0)) ReadEffectBlock(reader, 35, plan.effects[0]);
    if (plan.Has(B::kStacked)) {
        reader.SetCursor(38);
        plan.stacked = reader.ReadByte() == 1;
    }
    // Nothing is stored, but the bytes must be passed over for the next block to start in the
    // right place.
    if (plan.Has(B::kIgnoredFour)) reader.Skip(4);
    if (plan.Has(B::kMoveAnimSet)) {
        reader.SetCursor(42);
        const uint16_t id = reader.ReadInt16();
        plan.moveAnimSet = id == 0xFFFF ? -1 : int32_t(id);
    }
    if (plan.Has(B::kName)) reader.ReadString(plan.name);
    if (plan.Has(B::kFaceTarget)) {
        reader.SetCursor(45);
        // The high byte is the kind and the low 16 bits the key: 0x010005 gives kind 1 and key 5,
        // the layout NpcEntity::GetTargetTag builds.
        const uint32_t value = reader.ReadInt24();
        plan.faceKind = int32_t(value >> 16 & 0xFF);
        plan.faceKey = int32_t(value & 0xFFFF);
    }
    if (plan.Has(B::kEffectSlot3)) ReadEffectBlock(reader, 46, plan.effects[3]);
    if (plan.Has(B::kActionAnimation)) {
        for (int32_t& id : plan.actionIds) id = reader.ReadBigSmart();
        reader.SetCursor(49);
        plan.actionDelay = reader.ReadByte();
    }
    if (plan.Has(B::kCombatLevel)) {
        reader.SetCursor(50);
        plan.combatLevel = reader.ReadInt16();
    }
    if (plan.Has(B::kTint)) {
        reader.SetCursor(51);
        PlayerTintBlock& tint = plan.tint;
        tint.hue = reader.ReadByte();
        // Saturation and lightness are signed, so byte 0xF6 becomes -10; hue and strength stay 0
        // to 255.
        tint.saturation = int8_t(reader.ReadByte());
        tint.lightness = int8_t(reader.ReadByte());
        tint.strength = reader.ReadByte();
        tint.startDelay = reader.ReadInt16();
        tint.endDelay = reader.ReadInt16();
    }
    if (plan.Has(B::kHeadIcons)) {
        reader.SetCursor(57);
        const uint8_t flags = reader.ReadByte();
        for (int32_t i = 0; i < 8; ++i) {
            // Only slots with their bit set have data: flags 0x05 read an id and a frame for slots
            // 0 and 2. The rest are written as -1 because the plan's arrays start at 0, which is
            // not the empty value.
            if ((flags >> i & 1) != 0) {
                plan.headIconIds[size_t(i)] = reader.ReadBigSmart();
                plan.headIconFrames[size_t(i)] = reader.ReadSmartMinusOne();
            } else {
                plan.headIconIds[size_t(i)] = -1;
                plan.headIconFrames[size_t(i)] = -1;
            }
        }
    }
    if (plan.Has(B::kBodyOverride) && !ReadBodyOverride(reader, definition, plan.bodyOverride)) {
        return CountsUnknown(definition, plan, reason);
    }
    if (plan.Has(B::kIgnoredSeven)) reader.Skip(7);
    // Most blocks above do not test for a short read themselves, so this check is what keeps their
    // half-read values from being reported as a success.
    if (reader.Failed()) return Cut(reason);
    reader.Finish();
    return true;
}

}  // namespace mrv
