// The variable and stat packets. Every field is read before anything changes; the mixed byte
// orders are spelled out where they are read.
#include "client/handlers/VariableHandlers.h"

#include <string>

#include "client/config/DefinitionManager.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/state/CellStateArray.h"
#include "client/state/ChangeTracker.h"
#include "client/state/ClientVarDomain.h"
#include "client/state/KeyedValueStore.h"
#include "client/state/SimpleVarDomain.h"
#include "client/state/VarDomainStore.h"
#include "client/state/VarIdAndValue.h"

namespace mrv {

namespace {

// Decodes the variable and stat packets and applies them to the stores the context points to.
// Handlers for domains 0 and 2 copy or read the payload, work out an id and a value, and pass them
// to the helpers above, which look up the definition and skip the write when it or the store is
// absent; the packet still ends as Handled. The domain-6 value and stat handlers do their own
// lookups and return Retry while the data they depend on is still pending. Both post to the change
// tracker after the store step, so a reader of the ring finds the new value.
constexpr const char* kCut = "payload cut short";
constexpr int32_t kPlayerDomain = 0;
constexpr int32_t kClientDomain = 2;
constexpr int32_t kServerVarDomain = 6;
// Every reader of ring 0 sees more than its 64 slots changed.
constexpr uint32_t kResetCountStep = 65;

// Payload bytes at the position, or false (nothing read) when the payload is shorter.
template <size_t N>
bool ReadFixed(PacketT& in, uint8_t (&b)[N])
{
    // N comes from the caller's array, so the size a handler gives b is the number of payload
    // bytes it needs and must match its packet's layout.
    return in.ReadBytes(b, N);
}

// u16le: low byte first; u16le+128: the low byte XOR 128; u16+128: high byte, then low XOR 128.
int32_t U16le(const uint8_t* b) { return int32_t(b[0]) | int32_t(b[1]) << 8; }
// Bytes 0x85 0x01 give 0x05 | 0x100 = 261. XOR 0x80 is the same as adding 128 modulo 256, so it
// undoes itself.
int32_t U16lePlus128(const uint8_t* b) { return int32_t(b[0] ^ 0x80) | int32_t(b[1]) << 8; }
// Bytes 0x01 0x85 give 0x100 | 0x05 = 261.
int32_t U16Plus128(const uint8_t* b) { return int32_t(b[0]) << 8 | int32_t(b[1] ^ 0x80); }
int32_t U16(const uint8_t* b) { return int32_t(b[0]) << 8 | int32_t(b[1]); }
// i32 BADC: the wire bytes carry bits 16-23, 24-31, 0-7, 8-15.
uint32_t I32Badc(const uint8_t* b)
{
    // The value 0x11223344 arrives as 22 11 44 33. The cast comes before the shift because a top
    // byte of 0x80 or more would not fit a signed int.
    return uint32_t(b[0]) << 16 | uint32_t(b[1]) << 24 | uint32_t(b[2]) | uint32_t(b[3]) << 8;
}
// i32 CDAB: the wire bytes carry bits 8-15, 0-7, 24-31, 16-23.
uint32_t I32Cdab(const uint8_t* b)
{
    // The value 0x11223344 arrives as 33 44 11 22.
    return uint32_t(b[0]) << 8 | uint32_t(b[1]) | uint32_t(b[2]) << 24 | uint32_t(b[3]) << 16;
}

// Gives an empty reference when there are no definitions, so callers test one result for both that
// case and an id that has no type.
VarTypeRef TypeOf(HandlerContext& context, int32_t domain, int32_t id)
{
    return context.definitions ? context.definitions->GetVarType(FindVarDomain(domain), id) : VarTypeRef();
}

// The bit-variable of the id while the definitions are ready, else none.
VarBitTypeRef BitTypeOf(HandlerContext& context, int32_t id)
{
    return context.definitions ? context.definitions->GetVarBitType(id) : VarBitTypeRef();
}

Variant IntValue(int32_t value)
{
    Variant v;
    v.SetInt(value);
    return v;
}

// An id without a definition leaves the store untouched and still returns Handled, so it is not
// reported as a malformed packet.
const HandlerStatus& SetPlayerVar(HandlerContext& context, int32_t id, int32_t value)
{
    const VarTypeRef type = TypeOf(context, kPlayerDomain, id);
    if (type && context.playerVars) context.playerVars->SetFromServer(type, IntValue(value));
    return HandlerStatus::Handled;
}

// The id names a bit-variable, not a variable, so it is looked up in the bit definitions and needs
// no domain.
const HandlerStatus& SetPlayerBits(HandlerContext& context, int32_t id, int32_t value)
{
    const VarBitTypeRef bits = BitTypeOf(context, id);
    if (bits && context.playerVars) context.playerVars->SetBitsFromServer(bits, value);
    return HandlerStatus::Handled;
}

// Every client-variable packet counts for the acknowledgement as it arrives, whatever follows
// (no definition, or a payload that fails its checks): the count is of packets received.
void CountPacket(HandlerContext& context)
{
    if (context.keyedValues) context.keyedValues->MarkChanged();
}

// Does not count the packet itself: handlers call CountPacket before they read, so a count here
// would add a second one.
const HandlerStatus& RecordClientInt(HandlerContext& context, int32_t id, int32_t value)
{
    const VarTypeRef type = TypeOf(context, kClientDomain, id);
    if (context.keyedValues && type) context.keyedValues->SetClientInt(true, type, value);
    return HandlerStatus::Handled;
}

const HandlerStatus& RecordClientBits(HandlerContext& context, int32_t id, int32_t value)
{
    const VarBitTypeRef bits = BitTypeOf(context, id);
    if (context.keyedValues && bits) context.keyedValues->SetVarBits(true, bits, value, nullptr);
    return HandlerStatus::Handled;
}

const HandlerStatus& RecordClientText(HandlerContext& context, int32_t id, const std::string& text)
{
    const VarTypeRef type = TypeOf(context, kClientDomain, id);
    if (context.keyedValues && type) context.keyedValues->SetClientString(true, type, text);
    return HandlerStatus::Handled;
}

}  // namespace

// One step of 65 on the ring's count stands in for a post per variable. The payload is not read.
const HandlerStatus& HandleVarReset(HandlerContext& context, PacketT&, int32_t)
{
    if (context.playerVars) context.playerVars->Clear();
    if (context.changes) context.changes->AddToCount(ChangeTracker::kPlayerVarRing, kResetCountStep);
    return HandlerStatus::Handled;
}

// The value is a signed byte that comes before the id: FF 85 01 sets variable 261 to -1.
const HandlerStatus& HandleVarSet8(HandlerContext& context, PacketT& in, int32_t)
{
    uint8_t b[3];
    if (!ReadFixed(in, b)) return RejectPacket(107, kCut);
    return SetPlayerVar(context, U16lePlus128(b + 1), int8_t(b[0]));
}

const HandlerStatus& HandleVarSet32(HandlerContext& context, PacketT& in, int32_t)
{
    uint8_t b[6];
    if (!ReadFixed(in, b)) return RejectPacket(83, kCut);
    return SetPlayerVar(context, U16Plus128(b), int32_t(I32Badc(b + 2)));
}

// The value stays unsigned, 0 to 255: a first byte of 0x7F gives 1 and 0x81 gives 255. The signed
// form is used in HandleClientVarBitSet8, so the two are not interchangeable.
const HandlerStatus& HandleVarBitSet8(HandlerContext& context, PacketT& in, int32_t)
{
    uint8_t b[3];
    if (!ReadFixed(in, b)) return RejectPacket(50, kCut);
    return SetPlayerBits(context, U16le(b + 1), uint8_t(128 - b[0]));
}

const HandlerStatus& HandleVarBitSet32(HandlerContext& context, PacketT& in, int32_t)
{
    uint8_t b[6];
    if (!ReadFixed(in, b)) return RejectPacket(33, kCut);
    return SetPlayerBits(context, U16lePlus128(b), int32_t(I32Cdab(b + 2)));
}

// The inner cast wraps 128 - b into a byte and the outer one gives it a sign: 0x81 gives -1, then
// 255, then -1. Without the outer cast the value would be recorded as 255.
const HandlerStatus& HandleClientVarSet8(HandlerContext& context, PacketT& in, int32_t)
{
    CountPacket(context);
    uint8_t b[3];
    if (!ReadFixed(in, b)) return RejectPacket(71, kCut);
    return RecordClientInt(context, U16Plus128(b), int8_t(uint8_t(128 - b[2])));
}

const HandlerStatus& HandleClientVarSet32(HandlerContext& context, PacketT& in, int32_t)
{
    CountPacket(context);
    uint8_t b[6];
    if (!ReadFixed(in, b)) return RejectPacket(26, kCut);
    return RecordClientInt(context, U16le(b), int32_t(I32Cdab(b + 2)));
}

// The id is plain high byte first and the value a signed byte with no offset: 01 05 FF records -1
// for bit-variable 261.
const HandlerStatus& HandleClientVarBitSet8(HandlerContext& context, PacketT& in, int32_t)
{
    CountPacket(context);
    uint8_t b[3];
    if (!ReadFixed(in, b)) return RejectPacket(110, kCut);
    return RecordClientBits(context, U16(b), int8_t(b[2]));
}

const HandlerStatus& HandleClientVarBitSet32(HandlerContext& context, PacketT& in, int32_t)
{
    CountPacket(context);
    uint8_t b[6];
    if (!ReadFixed(in, b)) return RejectPacket(65, kCut);
    return RecordClientBits(context, U16le(b), int32_t(I32Badc(b + 2)));
}

// The id is checked before the text is read, so a payload too short for the id is reported as cut
// and not as a missing terminator.
const HandlerStatus& HandleClientVarTextIdFirst(HandlerContext& context, PacketT& in, int32_t)
{
    CountPacket(context);
    const uint16_t id = in.ReadU16();
    std::string text;
    if (in.Failed()) return RejectPacket(97, kCut);
    if (!ReadText1252(in, text)) return RejectPacket(97, "text without its terminator");
    return RecordClientText(context, id, text);
}

// The id follows the text's 0 byte, so its position is known once the text has been read. The text
// stays in a local until the id has passed its check, and a cut id records nothing.
const HandlerStatus& HandleClientVarTextFirst(HandlerContext& context, PacketT& in, int32_t)
{
    CountPacket(context);
    std::string text;
    if (!ReadText1252(in, text)) return RejectPacket(57, "text without its terminator");
    const uint16_t id = in.ReadU16();
    if (in.Failed()) return RejectPacket(57, kCut);
    return RecordClientText(context, id, text);
}

// Works on clientVars, a different store from the keyedValues the client-variable handlers write.
const HandlerStatus& HandleClientVarUploadAck(HandlerContext& context, PacketT&, int32_t)
{
    if (context.clientVars) context.clientVars->ClearAcknowledged();
    return HandlerStatus::Handled;
}

// Puts a new empty set in the holder, so values received earlier are no longer reachable through
// it.
const HandlerStatus& HandleServerVarsStart(HandlerContext& context, PacketT&, int32_t)
{
    if (context.serverVars) *context.serverVars = std::make_unique<SimpleVarDomain>();
    return HandlerStatus::Handled;
}

// Leaves the holder itself in place but empty; the next HandleServerVarValue fills it again.
const HandlerStatus& HandleServerVarsDrop(HandlerContext& context, PacketT&, int32_t)
{
    if (context.serverVars) context.serverVars->reset();
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleServerVarValue(HandlerContext& context, PacketT& in, int32_t)
{
    if (context.definitions == nullptr) {
        return RejectPacket(112, "no definitions");
    }
    VariableValue pair;
    // The pair is read into a local first. Pending leaves here as Retry and the other failures as
    // a rejection, both before the set or the change ring is touched.
    const VariableReadResult read = ReadVarIdAndValue(*context.definitions, FindVarDomain(kServerVarDomain), pair, in);
    if (read == VariableReadResult::Pending) {
        return HandlerStatus::Retry;
    }
    if (read != VariableReadResult::Read) {
        return RejectPacket(112, VariableReadReason(read));
    }
    if (context.serverVars) {
        // A value may arrive with no set in place, after a drop or before a start, so the set is
        // made on demand.
        if (!*context.serverVars) *context.serverVars = std::make_unique<SimpleVarDomain>();
        (*context.serverVars)->SetValue(pair.type, pair.value);
    }
    // Posted even when there is no holder to store the value in.
    if (context.changes) context.changes->Post(ChangeTracker::kServerVarRing, pair.id);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleStat(HandlerContext& context, PacketT& in, int32_t)
{
    uint8_t b[6];
    if (!ReadFixed(in, b)) return RejectPacket(90, kCut);
    // The index is the negated byte, wrapped to 0 to 255: 0xFF is stat 1 and 0xFE is stat 2.
    const uint32_t index = uint8_t(0 - b[0]);
    const int32_t currentLevel = b[1] ^ 0x80;
    const uint32_t experience = I32Badc(b + 2);
    PlayerStatTable* table = context.stats ? context.stats->get() : nullptr;
    if (table == nullptr) {
        return RejectPacket(90, "no stat table");
    }
    // The byte can name up to 256 stats, so it is checked against the real table size before it is
    // used as an index.
    if (index >= table->cells.size()) {
        return RejectPacket(90, "stat index beyond the table");
    }
    CellState& stat = table->cells[index];
    // Looked up before the cell is written, so a Retry leaves the stat as it was.
    const LevelTableDefaults* levels = context.definitions ? context.definitions->GetLevelTableDefaults() : nullptr;
    if (levels == nullptr) {
        return HandlerStatus::Retry;  // the level tables are still loading
    }
    // The record selects the stat's entry in the level tables. The sign is tested before the cast,
    // which would turn a negative record into a huge index.
    if (stat.record < 0 || size_t(stat.record) >= levels->entries.Count()) {
        return RejectPacket(90, "stat without a level definition");
    }
    CellStateArray::SetExperience(stat, experience, *levels);
    // The current level is taken from the packet and not worked out from the experience.
    stat.currentLevel = currentLevel;
    // Posted after both fields are stored, so the change is not announced with half of the stat
    // updated.
    if (context.changes) context.changes->Post(ChangeTracker::kStatRing, int32_t(index));
    return HandlerStatus::Handled;
}

}  // namespace mrv
