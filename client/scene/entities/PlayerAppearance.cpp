/*
 * Turns a player's appearance string into the state of that player, in two stages.
 * DecodeAppearanceUpdate reads the flags and title, has an EntityUpdateBlock read the body from
 * its own copy of the bytes, then reads the name, levels and sounds; the player is written only
 * once the whole string has been read. The looks stay in the block until ApplyToCharacter puts
 * them on the appearance model. Definitions are reached through AppearanceRecords, whose lookups
 * tell a record still on its way from one that does not exist. That difference decides whether a
 * failed decode may be repeated or is refused for good.
 */
#include "client/scene/entities/PlayerAppearance.h"

#include "client/config/DefinitionManager.h"
#include "client/config/DefinitionTable.h"
#include "client/config/records/BodyKitType.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/EnumType.h"
#include "client/config/records/NpcType.h"
#include "client/config/records/ObjType.h"
#include "client/definitionmodels/WornObjOverride.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "client/scene/entities/PlayerEntity.h"
#include "core/log/Logger.h"
#include "core/text/TextConvert.h"

namespace mrv {

const char* const kAppearanceNotReady = "definitions not ready";

namespace {

// Copies the pointer, not the text, so comparing an error with either name by address gives the
// same answer.
const char* const kNotReady = kAppearanceNotReady;
constexpr uint32_t kNpcMark = 0xFFFF;
constexpr int32_t kBodyKitOrdinal = 3;

// Turns a field's marker for no value into -1: 0xFFFF in a 16-bit field, 255 in an 8-bit one.
int32_t Minus1(uint32_t value, uint32_t none) { return value == none ? -1 : int32_t(value); }

// Copies the shared pointer out of the list's entry, so the caller keeps the record alive by
// itself. A missing entry gives null.
template <typename T>
std::shared_ptr<T> RefOf(const std::shared_ptr<T>* ref)
{
    return ref != nullptr ? *ref : nullptr;
}

// The size of palette j of a palette set: its first list; 0 past the set.
size_t PaletteSize(const UInt16ListTable& set, size_t j)
{
    if (j >= set.Count() || set[j].Count() == 0) return 0;
    return set[j][0].Count();
}

}  // namespace

// The lookups capture the manager as a raw pointer and the defaults are raw pointers into its
// records, so the result must not outlive the manager. Without a manager the records stay at their
// defaults, not ready and with empty lookups.
AppearanceRecords AppearanceRecords::Of(DefinitionManager* definitions)
{
    AppearanceRecords r;
    if (definitions == nullptr) return r;
    r.ready = definitions->State() == DefinitionLoadState::Ready;
    r.slotDefaults = definitions->Defaults().group6.get();
    r.objDefaults = definitions->Defaults().objDefaults.get();
    if (const IdPairDefaults* ids = definitions->Defaults().idPairs.get()) r.titleEnums = {ids->first, ids->second};
    r.object = [definitions](int32_t id, bool* pending) -> std::shared_ptr<ObjType> {
        ObjTypeList* list = definitions->Objects();
        if (list == nullptr) return nullptr;
        const ArchiveStatus* status = nullptr;
        std::shared_ptr<ObjType> object = RefOf(list->Get(id, &status));
        // Set only when the object is missing because its archive is still loading; an object that
        // does not exist leaves it false.
        if (pending != nullptr) *pending = object == nullptr && status == ArchiveStatus::Pending;
        return object;
    };
    r.npc = [definitions](int32_t id) -> std::shared_ptr<NpcType> {
        NpcTypeList* list = definitions->Npcs();
        return list != nullptr ? RefOf(list->Get(id)) : nullptr;
    };
    r.bodyKit = [definitions](int32_t id, bool* pending) -> std::shared_ptr<BodyKitType> {
        // The cast gives null both for a missing list and for one of another type, so a single
        // test covers both.
        auto* list = dynamic_cast<BodyKitTypeList*>(definitions->GetList(kBodyKitOrdinal));
        if (list == nullptr) return nullptr;
        const ArchiveStatus* status = nullptr;
        std::shared_ptr<BodyKitType> kit = RefOf(list->Get(id, &status));
        if (pending != nullptr) *pending = kit == nullptr && status == ArchiveStatus::Pending;
        return kit;
    };
    r.enumType = [definitions](int32_t id) -> std::shared_ptr<EnumType> {
        auto* list = dynamic_cast<EnumTypeList*>(definitions->GetList(EnumType::kOrdinal));
        return list != nullptr ? RefOf(list->Get(id)) : nullptr;
    };
    return r;
}

// Takes the whole packet, not just the rest of it, so positions mean the same in both. The
// caller's packet does not move: it has to skip length bytes itself after a good Read.
EntityUpdateBlock::EntityUpdateBlock(const AppearanceRecords& appearanceRecords, CharacterEntity* target,
                                     const PacketT& packet, int32_t type)
    : records(appearanceRecords), character(target), start(int64_t(packet.position)), bodyType(type)
{
    (void)bytes.bytes.Resize(packet.Size(), kArrayReallocate);
    for (size_t i = 0; i < packet.Size(); ++i) bytes.bytes[i] = packet.Data()[i];
    bytes.position = packet.position;
}

EntityUpdateBlock::~EntityUpdateBlock() = default;

const char* EntityUpdateBlock::Read()
{
    // Goes back to the start and drops the results of an earlier call, so a body that failed for
    // want of definitions can be read again.
    bytes.ClearFailure();
    bytes.position = uint64_t(start);
    npcId = -1;
    groupByte = 0;
    npcType.reset();
    // Without the slot defaults the number of entries is unknown. That is worth another try only
    // while the definitions are still loading.
    if (records.slotDefaults == nullptr) return records.ready ? "no body slot defaults" : kNotReady;
    const Array<int32_t>& kinds = records.slotDefaults->slotKinds;
    slots.assign(kinds.Count(), Slot{});
    customisations.assign(kinds.Count(), nullptr);
    bool transformed = false;
    for (size_t i = 0; i < kinds.Count(); ++i) {
        // A slot of kind 1 has no bytes in the string, not even a zero.
        if (kinds[i] == 1) continue;
        const uint32_t high = bytes.ReadU8();
        if (bytes.Failed()) return "cut in the slot entries";
        // An empty slot is a single zero byte; any other entry takes two. The bytes 0x01 0x05 make
        // 261, which is kit part 5, and 0x08 0x0A make 2058, which is object 10.
        if (high == 0) continue;
        const uint32_t d = high << 8 | bytes.ReadU8();
        // In the first slot this value means that the player looks like an NPC. The NPC id and
        // group byte then stand in place of the remaining entries, and no customisation mask
        // follows.
        if (i == 0 && d == kNpcMark) {
            npcId = bytes.ReadBigSmart();
            groupByte = bytes.ReadU8();
            transformed = true;
            break;
        }
        // The high byte is not zero here, so d is at least 256 and the kit part id cannot go below
        // 0 with the default base.
        if (d < uint32_t(objectBase)) {
            slots[i].kitPartId = int32_t(d) - kitBase;
        } else {
            slots[i].wornItemId = int32_t(d) - objectBase;
            if (records.ready && records.object) {
                std::shared_ptr<ObjType> item = records.object(slots[i].wornItemId, nullptr);
                // When several worn objects carry a value, the one in the last slot wins. An
                // object that cannot be found is passed over here without an error.
                if (item != nullptr && item->byte115 != 0) groupByte = item->byte115;
            }
        }
    }
    if (bytes.Failed()) return "cut in the slot entries";
    if (!transformed) {
        const uint32_t mask = bytes.ReadU16();
        if (bytes.Failed()) return "cut in the customisation mask";
        uint32_t k = 0;
        for (size_t i = 0; i < kinds.Count(); ++i) {
            // Mask bits count only the slots of kind 0, so bit and slot numbers drift apart: with
            // kinds 0, 1, 0 the third slot has bit 1. The counter must also move on for slots
            // whose bit is clear.
            if (kinds[i] != 0) continue;
            const bool present = k < 16 && (mask >> k & 1) != 0;
            ++k;
            if (!present) continue;
            // A record is read with the help of its object's definition. Without the object there
            // is no telling where the record ends, so the rest of the body could not be read
            // either.
            if (slots[i].wornItemId == -1) return "a customisation record for a slot without a worn item";
            if (!records.ready || !records.object) return kNotReady;
            bool pending = false;
            std::shared_ptr<ObjType> item = records.object(slots[i].wornItemId, &pending);
            if (item == nullptr) return pending ? kNotReady : "a customisation record for an object without a definition";
            // The constructor reads the record from bytes and moves its position past it.
            auto record = std::make_shared<ItemCustomisation>(*item, bytes);
            if (bytes.Failed()) return "cut in a customisation record";
            customisations[i] = std::move(record);
        }
    }
    const ClientDefaults* palettes = records.objDefaults;
    // The byte is read whatever becomes of it, which keeps the position right. A value past its
    // palette, or one without palettes, becomes 0: with 12 entries, 11 stays and 12 turns into 0.
    const auto readColours = [&](std::array<uint8_t, kColours>& out, bool second) {
        for (size_t j = 0; j < size_t(kColours); ++j) {
            const uint8_t value = bytes.ReadU8();
            const UInt16ListTable* set = nullptr;
            if (palettes != nullptr) set = second ? &palettes->appearancePalettes2 : &palettes->appearancePalettes;
            out[j] = set != nullptr && set->Count() != 0 && value < PaletteSize(*set, j) ? value : 0;
        }
    };
    readColours(colours, false);
    readColours(secondaryColours, true);
    moveAnimSetId = Minus1(bytes.ReadU16(), 0xFFFF);
    if (bytes.Failed()) return "cut in the colours";
    // A missing NPC is not an error: npcType stays null, and WriteCharacterFields then marks the
    // player as not transformed.
    if (transformed && records.ready && records.npc) npcType = records.npc(npcId);
    length = int32_t(int64_t(bytes.position) - start);
    return nullptr;
}

// Does nothing for a character that is not a player. Kept apart from Read so that
// DecodeAppearanceUpdate can check the rest of the string before the player changes.
void EntityUpdateBlock::WriteCharacterFields()
{
    auto* player = dynamic_cast<PlayerEntity*>(character);
    if (player == nullptr) return;
    player->groupId = groupByte;
    player->markedNotTransformed = npcType == nullptr;
    player->npcTransform = npcType;
}

const char* EntityUpdateBlock::Decode()
{
    const char* error = Read();
    if (error == nullptr) WriteCharacterFields();
    return error;
}

void EntityUpdateBlock::ApplyToCharacter()
{
    auto* player = dynamic_cast<PlayerEntity*>(character);
    if (player == nullptr) return;
    // The loaded movement set is dropped when the id differs, so that the old set does not stay in
    // use under the new id.
    if (player->moveAnimSet == nullptr || player->moveAnimSetId != moveAnimSetId) {
        player->moveAnimSetId = moveAnimSetId;
        player->moveAnimSet.reset();
    }
    if (player->appearance == nullptr) {
        player->appearance = CreateCharacterAppearanceModel(
            records, player->definitions, player->client != nullptr ? player->client->variables : nullptr);
    }
    player->appearance->SetAppearance(slots, customisations, colours, secondaryColours, bodyType, npcId);
    player->ResetModel();
    player->RegisterBuildCountDown();
    ++player->appearanceApplies;
}

AppearanceUpdate::~AppearanceUpdate()
{
    block.reset();
    if (ticket.IsRegistered()) TickSyncTable::RemoveTicket(ticket);
}

AppearanceRecords AppearanceRecordsFor(const PlayerEntity& player, DefinitionManager* fallback)
{
    PlayerAppearanceHost* host = player.client != nullptr ? player.client->appearanceHost : nullptr;
    if (host != nullptr && host->records) return host->records();
    return AppearanceRecords::Of(player.definitions != nullptr ? player.definitions : fallback);
}

// Values are read into locals first and copied to the record and the player only after the last
// check, so each early return leaves the player's looks alone.
const char* DecodeAppearanceUpdate(AppearanceUpdate& record)
{
    PlayerEntity* player = record.player;
    if (player == nullptr) return "no player";
    PlayerAppearanceHost* host = player->client != nullptr ? player->client->appearanceHost : nullptr;
    const AppearanceRecords records = AppearanceRecordsFor(*player, nullptr);

    PacketT in;
    (void)in.bytes.Resize(record.bytes.size(), kArrayReallocate);
    for (size_t i = 0; i < record.bytes.size(); ++i) in.bytes[i] = record.bytes[i];
    in.position = uint64_t(record.position);

    // Marks the record as refused for good; the path for definitions that are not ready must not
    // go through here.
    const auto refuse = [&](const char* why) {
        record.refused = true;
        Logger::Instance().Printf("Player %u: appearance refused (%s); the player keeps its looks", player->index, why);
        return why;
    };

    const int32_t flags = in.ReadU8();
    int32_t titleId = -1;
    if ((flags & 0x40) != 0) {
        const uint32_t first = in.ReadU8();
        // Ids below 128 take one byte. Otherwise two bytes hold 15 bits: 0x81 0x2C gives 0x812C &
        // 0x7FFF = 300.
        titleId = first < 128 ? int32_t(first) : int32_t(((first << 8) | in.ReadU8()) & 0x7FFF);
    }
    int32_t hiddenMode = in.ReadI8();
    if (in.Failed()) return refuse("cut before the body");
    if (host != nullptr && host->defaultEnvironment && host->localLevel >= 2) hiddenMode = 0;

    auto block = std::make_shared<EntityUpdateBlock>(records, player, in, flags & 1);
    if (const char* error = block->Read()) {
        // Returns without marking the record, so the same string can be decoded again later.
        if (error == kNotReady) return error;
        return refuse(error);
    }
    // The block read from its own copy, so this packet still stands at the start of the body.
    in.position += uint64_t(block->length);

    std::vector<uint8_t> raw;
    bool terminated = false;
    while (in.Remaining() > 0) {
        const uint8_t c = in.ReadU8();
        if (c == 0) {
            terminated = true;
            break;
        }
        raw.push_back(c);
    }
    // The name has to end in a zero byte. Running out of data first means the string was cut, even
    // if the letters so far look complete.
    if (!terminated) return refuse("cut in the name");
    std::string name;
    DecodeCp1252ToUtf8(raw.data(), raw.size(), name);

    std::array<int32_t, 4> levels{};
    const int32_t firstLevel = in.ReadU8();
    // With this flag the second level repeats the first, the third is -1 and a 16-bit value
    // follows. Otherwise two single bytes follow and the last value is 0.
    if ((flags & 4) != 0) {
        levels = {firstLevel, firstLevel, -1, Minus1(in.ReadU16(), 0xFFFF)};
    } else {
        const int32_t second = Minus1(in.ReadU8(), 255);
        const int32_t third = Minus1(in.ReadU8(), 255);
        levels = {firstLevel, second, third, 0};
    }
    const uint8_t soundRange = in.ReadU8();
    std::array<int32_t, 4> sounds{-1, -1, -1, -1};
    int32_t volume = -1;
    // A range of 0 means that no sound ids or volume follow; they stay at -1.
    if (soundRange != 0) {
        for (int32_t& s : sounds) s = Minus1(in.ReadU16(), 0xFFFF);
        volume = in.ReadU8();
    }
    // One check covers the reads since the name, because a failure stays set until it is cleared.
    if (in.Failed()) return refuse("cut after the name");

    // Everything is read: the player changes from here on.
    record.flags = flags;
    record.titleId = int16_t(titleId);
    record.hiddenMode = hiddenMode;
    record.name = name;
    record.levels = levels;
    record.soundRange = soundRange;
    record.sounds = sounds;
    record.volume = volume;
    record.block = block;
    block->WriteCharacterFields();
    if (player->IsLocalPlayer() && host != nullptr && host->localName) host->localName(name);

    player->SetTitle(titleId, (flags >> 7) & 1, records);
    player->hiddenMode = hiddenMode;
    // Bits 3 to 5 hold the size less one: flags of 0x10 give 2 + 1 = 3, and the range is 1 to 8.
    player->SetSize(((flags >> 3) & 7) + 1);
    player->name = name;
    player->listName = name;
    player->FindNameListEntry();
    player->levels = levels;
    player->idleSound = sounds[0];
    player->crawlSound = sounds[1];
    player->walkSound = sounds[2];
    player->runSound = sounds[3];
    player->soundOuterRange = soundRange;
    player->soundVolume = volume;
    // Tests the flag from the previous appearance, so it has to come before the next line
    // overwrites it.
    if (player->soundsEnabled != 0) player->StopSound(13, 0.15f);
    player->soundsEnabled = sounds[0] != -1 || sounds[1] != -1 || sounds[2] != -1 || sounds[3] != -1 ? 1 : 0;

    record.decoded = true;
    // A ticket already marked done, or one in no table, is left alone.
    if (record.ticket.IsRegistered() && !record.ticket.done) record.ticket.MarkDone(true);
    return nullptr;
}

}  // namespace mrv
