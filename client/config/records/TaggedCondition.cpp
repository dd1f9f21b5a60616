// Tagged conditions: reading, evaluation and writing.
#include "client/config/records/TaggedCondition.h"

namespace mrv {

namespace {

// A count byte and that many one-byte flag ids; nothing is sized for ids the packet lacks.
void ReadFlags(PacketT& packet, Array<int32_t>& flags)
{
    const uint8_t count = packet.ReadU8();
    // With 5 ids announced and 3 bytes left, the skip asks for 4, one more than there are. That
    // fails the packet, which Read turns into null.
    if (packet.Failed() || count > packet.Remaining()) {
        (void)packet.Skip(packet.Remaining() + 1);
        return;
    }
    (void)flags.Resize(count, kArrayReallocate);
    for (size_t i = 0; i < count; ++i) {
        flags[i] = packet.ReadU8();
    }
}

bool WriteFlags(PacketT& packet, const Array<int32_t>& flags)
{
    bool ok = packet.WriteU8(uint8_t(flags.Count()));
    for (int32_t id : flags) {
        // The write stands left of && so that it runs even after an earlier one failed; ok stays
        // false once it is false.
        ok = packet.WriteU8(uint8_t(id)) && ok;
    }
    return ok;
}

bool AllSet(const Array<int32_t>& flags, const ConditionContext& context)
{
    // An empty list passes, so a condition without flags is not restricted by them.
    for (int32_t id : flags) {
        if (context.flags[uint8_t(id)] == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<TaggedCondition> TaggedCondition::Read(PacketT& packet)
{
    // Reading from the empty packet marks it failed, which lets a caller tell this null from the
    // null for an unknown tag.
    if (packet.Remaining() == 0) {
        (void)packet.ReadU8();
        return nullptr;
    }
    std::unique_ptr<TaggedCondition> condition;
    // The tag is consumed here and each constructor reads only its own fields, matching Write,
    // which leaves the tag to its caller.
    switch (packet.ReadU8()) {
    case 0:
        condition = std::make_unique<KindLevelCondition>(packet);
        break;
    case 1:
        condition = std::make_unique<EntryPairCondition>(packet);
        break;
    case 2:
        condition = std::make_unique<FlagListCondition>(packet);
        break;
    default:
        return nullptr;
    }
    // The constructors cannot return a status, so a cut condition is caught here and discarded.
    if (packet.Failed()) {
        return nullptr;
    }
    return condition;
}

FlagListCondition::FlagListCondition(PacketT& packet) { ReadFlags(packet, flags); }

bool FlagListCondition::Evaluate(const ConditionSubject*, std::span<const ConditionEntry>, size_t,
                                 const ConditionContext& context) const
{
    return AllSet(flags, context);
}

bool FlagListCondition::Write(PacketT& packet) const { return WriteFlags(packet, flags); }

EntryPairCondition::EntryPairCondition(PacketT& packet)
{
    first = packet.ReadU8();
    second = packet.ReadU8();
}

bool EntryPairCondition::Evaluate(const ConditionSubject*, std::span<const ConditionEntry> entries, size_t entryLimit,
                                  const ConditionContext&) const
{
    // Both bounds are needed: a limit of 10 over 4 entries looks at 4, and a limit of 2 looks at
    // the first 2.
    for (size_t i = 0; i < entryLimit && i < entries.size(); ++i) {
        if (entries[i].first == first && entries[i].fourth == second) {
            return true;
        }
    }
    return false;
}

bool EntryPairCondition::Write(PacketT& packet) const
{
    // The result is held in a variable so that the second byte is written whether or not the first
    // one fitted.
    const bool a = packet.WriteU8(uint8_t(first));
    return packet.WriteU8(uint8_t(second)) && a;
}

KindLevelCondition::KindLevelCondition(PacketT& packet)
{
    // The kind is signed: byte 0xFF reads as -1, the value that matches a missing subject.
    kind = packet.ReadI8();
    minLevel = packet.ReadU8();
    ReadFlags(packet, flags);
}

bool KindLevelCondition::Evaluate(const ConditionSubject* subject, std::span<const ConditionEntry>, size_t,
                                  const ConditionContext& context) const
{
    // Without a subject only the kind decides; the level and the flags are not looked at.
    if (subject == nullptr) {
        return kind == -1;
    }
    int32_t k = subject->kind;
    // In this mode a subject of kind 0 meets conditions for kind 2 and no longer those for kind 0;
    // likewise 3 becomes 5.
    if ((context.mode & 8) != 0) {
        if (k == 0) k = 2;
        else if (k == 3) k = 5;
    }
    // The levels are compared unsigned, so a negative subject level counts as a very large one.
    if (kind != k || uint32_t(minLevel) > uint32_t(subject->level)) {
        return false;
    }
    return AllSet(flags, context);
}

bool KindLevelCondition::Write(PacketT& packet) const
{
    const bool a = packet.WriteI8(int8_t(kind));
    const bool b = packet.WriteU8(uint8_t(minLevel));
    // WriteFlags comes first in the expression so that it runs even if a or b is false.
    return WriteFlags(packet, flags) && a && b;
}

}  // namespace mrv
