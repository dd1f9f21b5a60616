// The player appearance string: the body block (EntityUpdateBlock) with its slot entries, worn
// item customisations, colours and movement set, and the pending appearance of a player
// (AppearanceUpdate) with its name, title, size, level values and sound group, decoded when it
// arrives and applied in a later rendered frame. Every read is bounded: a cut string, or a
// customisation bit for a slot without a worn item, leaves the player as it was. Main thread
// only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/TickSyncTable.h"
#include "core/container/Packet.h"

namespace mrv {

class CharacterEntity;
class BodyKitType;
class DefinitionManager;
class EnumType;
class NpcType;
class ObjType;
class PlayerEntity;
class SocialLists;
class WornObjOverride;
struct BodySlotDefaults;
struct ClientDefaults;

// A worn item's customisation record (the item's own models and replacements).
using ItemCustomisation = WornObjOverride;

// What the decode reads of the definitions: their ready state, the body slot defaults (group
// 6), the colour palettes (group 3), the object, NPC and enum records and the two title enum
// ids. Of(definitions) reads a definition manager; tests fill it by hand.
struct AppearanceRecords {
    bool ready = false;
    const BodySlotDefaults* slotDefaults = nullptr;
    const ClientDefaults* objDefaults = nullptr;
    // pending (may be null) is set when the record may still arrive.
    std::function<std::shared_ptr<ObjType>(int32_t id, bool* pending)> object;
    std::function<std::shared_ptr<NpcType>(int32_t)> npc;
    std::function<std::shared_ptr<EnumType>(int32_t)> enumType;
    std::function<std::shared_ptr<BodyKitType>(int32_t id, bool* pending)> bodyKit;
    std::array<int32_t, 2> titleEnums{-1, -1};

    static AppearanceRecords Of(DefinitionManager* definitions);
};

// What the appearance of a player reaches of the client besides the player list: the local
// player's record, the friends list the name marker compares with, and the saved login name.
struct PlayerAppearanceHost {
    // The records; empty: the player's definition manager.
    std::function<AppearanceRecords()> records;
    // The client runs against its default server environment; the local player's login level.
    bool defaultEnvironment = false;
    int32_t localLevel = 0;
    SocialLists* social = nullptr;
    // The local player's decoded name: its record's display name and the saved login name.
    std::function<void(const std::string&)> localName;
};

// The decoder of a body block, over its own copy of the bytes.
class EntityUpdateBlock {
public:
    static constexpr int32_t kColours = 10;

    struct Slot {
        int32_t kitPartId = -1;
        int32_t wornItemId = -1;
        bool operator==(const Slot&) const = default;
    };

    // Copies the packet's bytes; the body starts at its position.
    EntityUpdateBlock(const AppearanceRecords& records, CharacterEntity* character, const PacketT& packet,
                      int32_t bodyType);
    ~EntityUpdateBlock();
    EntityUpdateBlock(const EntityUpdateBlock&) = delete;
    EntityUpdateBlock& operator=(const EntityUpdateBlock&) = delete;

    // Reads the body from start (again when called again). Null when read; else the reason,
    // with the character untouched: a cut body, a customisation bit for a slot without a worn
    // item, or no slot defaults.
    const char* Decode();
    // Decode's two halves: the reads (the character untouched) and the character's group id,
    // transform and not-transformed flag.
    const char* Read();
    void WriteCharacterFields();
    // The decoded looks onto the character: its movement set, its appearance model (made on
    // the first call) and a model reset. The character's group id, transform and
    // not-transformed flag are written by Decode.
    void ApplyToCharacter();

    int32_t kitBase = 256;
    int32_t objectBase = 2048;
    int32_t groupByte = 0;
    int32_t moveAnimSetId = -1;
    int32_t npcId = -1;
    std::shared_ptr<NpcType> npcType;
    std::vector<Slot> slots;
    std::vector<std::shared_ptr<ItemCustomisation>> customisations;
    std::array<uint8_t, kColours> colours{};
    std::array<uint8_t, kColours> secondaryColours{};
    AppearanceRecords records;
    CharacterEntity* character = nullptr;
    PacketT bytes;
    int64_t start = 0;
    int32_t length = 0;
    int32_t bodyType = 0;
};

// The pending appearance of a player.
struct AppearanceUpdate {
    AppearanceUpdate() : ticket(TickTicket::kKeyAppearance) {}
    // Releases the block and takes the ticket out of its table.
    ~AppearanceUpdate();
    AppearanceUpdate(const AppearanceUpdate&) = delete;
    AppearanceUpdate& operator=(const AppearanceUpdate&) = delete;

    int32_t flags = 0;
    int16_t titleId = -1;
    int32_t hiddenMode = 0;
    std::string name;
    std::array<int32_t, 4> levels{};
    uint8_t soundRange = 0;
    // 32-bit: ids up to 65534 stay positive.
    std::array<int32_t, 4> sounds{-1, -1, -1, -1};
    int32_t volume = -1;
    PlayerEntity* player = nullptr;
    // The string and the position the decode starts from.
    std::vector<uint8_t> bytes;
    int64_t position = 0;
    int32_t tick = 0;
    int32_t syncTick = 0;
    TickTicket ticket;
    bool synchronised = false;
    bool decoded = false;
    bool ready = false;
    // Set once the string was refused for good (cut, or a record without its item).
    bool refused = false;
    std::shared_ptr<EntityUpdateBlock> block;
};

// The records a player's appearance reads: its host's, else its definition manager's, else
// fallback's.
AppearanceRecords AppearanceRecordsFor(const PlayerEntity& player, DefinitionManager* fallback);

// The reason a decode gives while the definitions it reads are not ready (compared by address).
extern const char* const kAppearanceNotReady;

// Decodes the record's string and applies the name, title, size, levels and sounds to its
// player. Null when decoded (decoded set); "definitions not ready" while a customisation record
// cannot be read yet (the record stays undecoded, decoded again later); else the reason the
// string was refused (logged, the player unchanged, the record marked refused).
const char* DecodeAppearanceUpdate(AppearanceUpdate& record);

}  // namespace mrv
