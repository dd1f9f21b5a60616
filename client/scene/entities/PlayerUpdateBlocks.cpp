// The parse half of the player update blocks: one group into a PlayerBlockGroup.
#include "client/scene/entities/PlayerUpdateBlocks.h"

#include "client/scene/entities/FieldVariantTable.h"
#include "client/scene/entities/UpdateBlockReader.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

constexpr float kTwoPi = 6.2831855f;
// This and the next value stand in the place of a hit type and select another layout for the hit.
constexpr int32_t kHitOneByte = 0x7FFE;
constexpr int32_t kHitFourSmarts = 0x7FFF;
// Stands in the place of a bar's duration and ends that bar's data.
constexpr int32_t kBarRemove = 0x7FFF;

// Maps a wire type to its value kind. The result is null for types above 3 and also when the kind
// itself does not exist.
const ValueKind* KindOf(uint8_t type)
{
    switch (type) {
    case 0: return GetIntValueKind();
    case 1: return GetLongValueKind();
    case 2: return GetStringValueKind();
    case 3: return GetRecordValueKind();
    default: return nullptr;
    }
}


// Returns false so that a caller can set the reason and leave in one statement.
bool Cut(std::string& reason)
{
    reason = "update blocks cut short";
    return false;
}

}  // namespace

void ReadEffectBlock(UpdateBlockReader& reader, int32_t firstEntry, PlayerEffectBlock& effect)
{
    reader.SetCursor(firstEntry);
    const uint16_t id = reader.ReadInt16();
    const int32_t placement = reader.ReadInt32();
    const uint8_t rotation = reader.ReadByte();
    effect.effectId = id == 0xFFFF ? -1 : int32_t(id);
    // The upper half is a signed height in steps of 4 and the lower half is the delay: 0x0032000A
    // gives height 200 and delay 10, and an upper half of 0xFFFF gives -4.
    effect.height = (placement >> 16) * 4;
    effect.delay = placement & 0xFFFF;
    // The low three bits count eighths of a turn and the top bit is the flag: 0x82 gives about
    // 1.571 radians and flag 1.
    effect.rotation = float(rotation & 7) * 0.7853982f;
    effect.flag = rotation >> 7;
}

// Returns false in two ways: with the reader failed and no reason set, or with a reason and the
// reader intact. ParsePlayerUpdateBlocks tells them apart by asking the reader.
bool ReadVariableBlock(UpdateBlockReader& reader, int32_t entry, std::vector<PlayerVariableEntry>& out,
                       std::string& reason)
{
    reader.Skip(2);
    const uint8_t count = reader.ReadPlainByte();
    if (reader.Failed()) return false;
    out.reserve(count);
    for (uint8_t i = 0; i < count; ++i) {
        // Set again on each round, because the reads of the round before may have moved the
        // cursor.
        reader.SetCursor(entry);
        const uint8_t type = reader.ReadByte();
        PlayerVariableEntry variable;
        variable.key = reader.ReadPlainInt16();
        if (reader.Failed()) return false;
        // The length of an unknown type is not known, so the entries after it could not be found
        // either.
        if (type > 3) {
            reason = "variables value type " + std::to_string(type) + " has no reader";
            return false;
        }
        const ValueKind* kind = KindOf(type);
        if (kind == nullptr) {
            reason = "the value kinds do not exist";
            return false;
        }
        // The value is read straight from the underlying bytes, so a failure has to be passed on
        // to the reader by hand for the caller to see it.
        if (!kind->ReadValue(variable.value, reader.Bytes())) {
            reader.Fail();
            return false;
        }
        out.push_back(std::move(variable));
    }
    return true;
}

void ReadForcedMoveBlock(UpdateBlockReader& reader, int32_t entry, PlayerForcedMoveBlock& move)
{
    reader.SetCursor(entry);
    // The cast restores the sign: a byte of 0xFF is an offset of -1.
    move.startDx = int8_t(reader.ReadByte());
    move.startDz = int8_t(reader.ReadByte());
    move.endDx = int8_t(reader.ReadByte());
    move.endDz = int8_t(reader.ReadByte());
    move.startLevelDelta = int8_t(reader.ReadByte());
    move.endLevelDelta = int8_t(reader.ReadByte());
    move.startDelay = reader.ReadInt16();
    move.endDelay = reader.ReadInt16();
    move.angle = PlayerBlockAngle(reader.ReadInt16());
}

void ReadTimedEntryBlock(UpdateBlockReader& reader, int32_t firstEntry, int32_t secondValueEntry,
                         std::vector<PlayerTimedHit>& hits, std::vector<PlayerTimedBar>& bars)
{
    reader.SetCursor(firstEntry);
    const uint8_t hitCount = reader.ReadByte();
    // Stops at the first failure, so a large count in a short packet does not keep the loop
    // running. A half-read hit may still be stored, but the whole group is then refused.
    for (uint8_t i = 0; i < hitCount && !reader.Failed(); ++i) {
        PlayerTimedHit hit;
        hit.type = reader.ReadSmart();
        // This form has no type of its own, so the type becomes -1 and the value is a single byte.
        if (hit.type == kHitOneByte) {
            reader.SetCursor(firstEntry + 1);
            hit.type = -1;
            hit.value = reader.ReadByte();
        } else if (hit.type == kHitFourSmarts) {
            // Two type and value pairs follow. The smarts 0x7FFF, 3, 12, 5, 7, 0 give type 3 with
            // value 12, type 5 with value 7, and delay 0.
            hit.type = reader.ReadSmart();
            hit.value = reader.ReadSmart();
            hit.type2 = reader.ReadSmart();
            hit.value2 = reader.ReadSmart();
        } else {
            hit.value = reader.ReadSmart();
        }
        // The delay comes last in all three forms.
        hit.delay = reader.ReadSmart();
        hits.push_back(hit);
    }
    reader.SetCursor(firstEntry + 2);
    const uint8_t barCount = reader.Failed() ? 0 : reader.ReadByte();
    for (uint8_t i = 0; i < barCount && !reader.Failed(); ++i) {
        PlayerTimedBar bar;
        bar.id = reader.ReadSmart();
        bar.duration = reader.ReadSmart();
        // A removal has no offset or values on the wire; reading them would take bytes from the
        // next bar.
        if (bar.duration == kBarRemove) {
            bar.remove = true;
        } else {
            bar.startOffset = reader.ReadSmart();
            reader.SetCursor(firstEntry + 3);
            bar.firstValue = reader.ReadByte();
            // A negative entry leaves the cursor where the first value's read left it.
            if (secondValueEntry >= 0) reader.SetCursor(secondValueEntry);
            // A bar with duration 0 has no second byte, so its first value serves for both.
            bar.secondValue = bar.duration != 0 ? reader.ReadByte() : bar.firstValue;
        }
        bars.push_back(bar);
    }
}

// Turns a 14-bit angle, 16384 to a full turn, into radians above -pi and up to pi. 4096 gives
// about 1.571, 8192 stays at pi, and 12288 gives about -1.571.
float PlayerBlockAngle(uint32_t v)
{
    v &= 0x3FFF;
    float angle = float(v) * 0.0003834952f;
    if (v >= 8193) angle -= kTwoPi;
    return angle;
}

bool DecodeHeadIcons(const std::vector<uint8_t>& bytes, std::array<int32_t, 8>& groups,
                     std::array<int32_t, 8>& indexes)
{
    // Decoded into local arrays first, so a string that is too short leaves the caller's arrays as
    // they were.
    std::array<int32_t, 8> g, x;
    g.fill(-1);
    x.fill(-1);
    // An empty string is valid and clears all eight slots.
    if (!bytes.empty()) {
        const uint8_t flags = bytes[0];
        size_t at = 1;
        for (int32_t i = 0; i < 8; ++i) {
            if ((flags >> i & 1) == 0) continue;
            // A set bit needs three more bytes. The bytes 05 02 00 10 03 FF FF give slot 0 group 2
            // and index 16, and slot 2 group 3 and index -1; one byte fewer fails.
            if (at + 3 > bytes.size()) return false;
            g[size_t(i)] = bytes[at];
            const int32_t index = bytes[at + 1] << 8 | bytes[at + 2];
            x[size_t(i)] = index == 0xFFFF ? -1 : index;
            at += 3;
        }
    }
    groups = g;
    indexes = x;
    return true;
}

// Reads the mask and then the blocks whose bits are set. The order of the tests is the order on
// the wire, not that of the bits or effect slots (2, 4, 1, 0, 3), so moving one would misread what
// follows. The group is complete only when the result is true.
bool ParsePlayerUpdateBlocks(PacketT& packet, PlayerBlockGroup& group, std::string& reason)
{
    namespace B = PlayerBlockBit;
    group = PlayerBlockGroup();
    packet.Skip(2);
    uint32_t mask = packet.ReadU8();
    // Each further mask byte is read only when the mask so far announces it, and its bits go above
    // those already read.
    if ((mask & B::kSecondMaskByte) != 0) mask |= uint32_t(packet.ReadU8()) << 8;
    if ((mask & B::kThirdMaskByte) != 0) mask |= uint32_t(packet.ReadU8()) << 16;
    if (packet.Failed()) return Cut(reason);
    group.mask = mask;

    UpdateBlockReader reader(packet, kPlayerBlockFirstEntry);
    if (group.Has(B::kEffectSlot2)) ReadEffectBlock(reader, 73, group.effects[2]);
    if (group.Has(B::kAppearance)) {
        reader.SetCursor(76);
        const uint8_t length = reader.ReadByte();
        if (!reader.Failed()) reader.ReadByteArray(length, group.appearance);
    }
    if (group.Has(B::kStateA)) {
        reader.SetCursor(78);
        group.stateA = reader.ReadByte();
    }
    // The bytes of an ignored block must still be stepped over to reach the next one.
    if (group.Has(B::kIgnoredSeven)) reader.Skip(7);
    if (group.Has(B::kForcedMove)) ReadForcedMoveBlock(reader, 83, group.forcedMove);
    if (group.Has(B::kEffectSlot4)) ReadEffectBlock(reader, 92, group.effects[4]);
    if (group.Has(B::kChat)) {
        reader.SetCursor(95);
        // The flags byte follows the text, so it is read only when the text was.
        if (reader.ReadString(group.chatText)) group.chatFlags = reader.ReadByte();
    }
    if (group.Has(B::kHeadIcons)) {
        reader.SetCursor(97);
        const uint8_t length = reader.ReadByte();
        // A length of 0 leaves headIcons empty, which DecodeHeadIcons takes as all slots clear.
        if (length != 0 && !reader.Failed() && reader.ReadByteArray(length, group.headIcons)) {
            std::array<int32_t, 8> groups, indexes;
            // Decoded here as a check and the arrays are thrown away; the group keeps the raw
            // bytes.
            if (!DecodeHeadIcons(group.headIcons, groups, indexes)) {
                reason = "head icons shorter than their flags";
                return false;
            }
        }
    }
    if (group.Has(B::kEffectSlot1)) ReadEffectBlock(reader, 99, group.effects[1]);
    if (group.Has(B::kStateB)) {
        reader.SetCursor(102);
        // Any byte other than 1 counts as 0.
        group.stateB = reader.ReadByte() == 1 ? 1 : 0;
    }
    if (group.Has(B::kEffectSlot0)) ReadEffectBlock(reader, 103, group.effects[0]);
    if (group.Has(B::kActionAnimation)) {
        for (int32_t& id : group.actionIds) id = reader.ReadBigSmart();
        reader.SetCursor(106);
        group.actionDelay = reader.ReadByte();
    }
    if (group.Has(B::kTimedEntries)) ReadTimedEntryBlock(reader, 107, -1, group.hits, group.bars);
    if (group.Has(B::kVariablesMerge) && !reader.Failed() &&
        !ReadVariableBlock(reader, 112, group.mergedVariables, reason)) {
        return reader.Failed() ? Cut(reason) : false;
    }
    if (group.Has(B::kOwnChat)) reader.ReadString(group.ownChatText);
    if (group.Has(B::kFaceTarget)) {
        reader.SetCursor(114);
        const uint32_t value = reader.ReadInt24();
        // The top byte is the kind and the lower 16 bits the index: 0x010005 gives kind 1 and
        // index 5.
        group.faceKind = int32_t(value >> 16);
        group.faceIndex = int32_t(value & 0xFFFF);
    }
    if (group.Has(B::kTint)) {
        reader.SetCursor(115);
        PlayerTintBlock& tint = group.tint;
        tint.hue = reader.ReadByte();
        tint.saturation = int8_t(reader.ReadByte());
        tint.lightness = int8_t(reader.ReadByte());
        tint.strength = reader.ReadByte();
        tint.startDelay = reader.ReadInt16();
        tint.endDelay = reader.ReadInt16();
    }
    if (group.Has(B::kEffectSlot3)) ReadEffectBlock(reader, 121, group.effects[3]);
    if (group.Has(B::kVariablesReplace) && !reader.Failed() &&
        !ReadVariableBlock(reader, 124, group.replacedVariables, reason)) {
        return reader.Failed() ? Cut(reason) : false;
    }
    if (group.Has(B::kIgnoredFour)) reader.Skip(4);
    if (group.Has(B::kFacing)) {
        reader.SetCursor(128);
        group.facing = PlayerBlockAngle(reader.ReadInt16());
    }
    // Many reads above go unchecked; a failure in one of them is caught here, before Finish and
    // before the group is reported as good.
    if (reader.Failed()) return Cut(reason);
    reader.Finish();
    return true;
}

}  // namespace mrv
