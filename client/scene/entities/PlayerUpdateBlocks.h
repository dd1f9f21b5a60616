// The update blocks of the player update packet: for each listed player, two skipped bytes, a
// mask of one to three bytes and the blocks the mask announces, in a fixed order. The parse half
// reads one group into a PlayerBlockGroup without touching any state; the apply half runs the
// group's actions on the player.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/values/Variant.h"
#include "core/container/Packet.h"

namespace mrv {

class CharacterEntity;
class UpdateBlockReader;
struct CharacterTurnState;
class ChatHistory;
class PlayerEntity;
struct EffectPlacement;
struct EffectSpawn;

// Mask bits of the blocks, each block's entry of the FieldVariantTable beside it.
namespace PlayerBlockBit {
inline constexpr uint32_t kActionAnimation = 0x1;
inline constexpr uint32_t kFaceTarget = 0x2;
inline constexpr uint32_t kSecondMaskByte = 0x4;
inline constexpr uint32_t kAppearance = 0x8;
inline constexpr uint32_t kForcedMove = 0x10;
inline constexpr uint32_t kTimedEntries = 0x20;
inline constexpr uint32_t kFacing = 0x40;
inline constexpr uint32_t kEffectSlot0 = 0x80;
inline constexpr uint32_t kEffectSlot1 = 0x200;
inline constexpr uint32_t kIgnoredFour = 0x400;
inline constexpr uint32_t kHeadIcons = 0x800;
inline constexpr uint32_t kThirdMaskByte = 0x1000;
inline constexpr uint32_t kStateA = 0x2000;
inline constexpr uint32_t kEffectSlot2 = 0x4000;
inline constexpr uint32_t kOwnChat = 0x8000;
inline constexpr uint32_t kEffectSlot3 = 0x10000;
inline constexpr uint32_t kIgnoredSeven = 0x20000;
inline constexpr uint32_t kVariablesMerge = 0x40000;
inline constexpr uint32_t kTint = 0x80000;
inline constexpr uint32_t kChat = 0x100000;
inline constexpr uint32_t kEffectSlot4 = 0x200000;
inline constexpr uint32_t kStateB = 0x400000;
inline constexpr uint32_t kVariablesReplace = 0x800000;
}  // namespace PlayerBlockBit

// One effect-slot block: id -1 clears the slot; height in world units, delay in ticks.
struct PlayerEffectBlock {
    int32_t effectId = -1;
    int32_t height = 0;
    int32_t delay = 0;
    float rotation = 0.0f;
    int32_t flag = 0;
};

// Offsets in tiles and levels, delays in ticks, angle in radians.
struct PlayerForcedMoveBlock {
    int32_t startDx = 0, startDz = 0, endDx = 0, endDz = 0;
    int32_t startLevelDelta = 0, endLevelDelta = 0;
    int32_t startDelay = 0, endDelay = 0;
    float angle = 0.0f;
};

// A hit mark: type and value, a second type and value (-1 none), and its delay.
struct PlayerTimedHit {
    int32_t type = -1, value = -1, type2 = -1, value2 = -1;
    int32_t delay = 0;
};

// A bar: removed, or started at tick + startOffset going from firstValue to secondValue.
struct PlayerTimedBar {
    int32_t id = 0;
    bool remove = false;
    int32_t duration = 0;
    int32_t startOffset = 0;
    int32_t firstValue = 0;
    int32_t secondValue = 0;
};

struct PlayerVariableEntry {
    int32_t key = 0;
    Variant value;
};

struct PlayerTintBlock {
    int32_t hue = 0;
    int32_t saturation = 0;  // signed byte
    int32_t lightness = 0;   // signed byte
    int32_t strength = 0;
    int32_t startDelay = 0, endDelay = 0;
};

// Everything one group carries; a field is meaningful only when its block's bit is in mask.
struct PlayerBlockGroup {
    static constexpr int32_t kEffectSlots = 5;
    static constexpr int32_t kHeadIconSlots = 8;

    uint32_t mask = 0;
    std::array<PlayerEffectBlock, kEffectSlots> effects;
    std::vector<uint8_t> appearance;
    int32_t stateA = 0;
    PlayerForcedMoveBlock forcedMove;
    std::string chatText;
    int32_t chatFlags = 0;
    std::vector<uint8_t> headIcons;
    int32_t stateB = 0;
    std::array<int32_t, 4> actionIds{-1, -1, -1, -1};
    int32_t actionDelay = 0;
    std::vector<PlayerTimedHit> hits;
    std::vector<PlayerTimedBar> bars;
    std::vector<PlayerVariableEntry> mergedVariables;
    std::vector<PlayerVariableEntry> replacedVariables;
    std::string ownChatText;
    int32_t faceKind = 0;
    int32_t faceIndex = 0;
    PlayerTintBlock tint;
    float facing = 0.0f;

    bool Has(uint32_t bit) const { return (mask & bit) != 0; }
};

// The angle of a 14-bit facing value (the top two bits of v are ignored): v x 2 pi / 16384,
// minus 2 pi from 8193 on.
float PlayerBlockAngle(uint32_t v);

// Reads one group at the packet's position into group: the two skipped bytes, the mask, then
// the blocks through an UpdateBlockReader from entry 73. On success the packet's position is
// after the group; on failure false with the reason, and the packet's position is undefined.
// Needs the four value kinds (CreateValueKinds) for the variables blocks.
bool ParsePlayerUpdateBlocks(PacketT& packet, PlayerBlockGroup& group, std::string& reason);

// The head-icon slots of a head-icon byte string: a flags byte, then for each set bit i (0 to
// 7, in order) a sprite group byte and a 16-bit sprite index (0xFFFF: -1). Clear slots, and all
// eight for an empty string, are -1. False when the string is shorter than its flags ask.
bool DecodeHeadIcons(const std::vector<uint8_t>& bytes, std::array<int32_t, 8>& groups,
                     std::array<int32_t, 8>& indexes);

// EffectEntityList::SetCharacterEffect on the world's effect list.
using CharacterEffectSink = std::function<void(int32_t slot, CharacterEntity& character,
                                               const EffectPlacement& placement, const EffectSpawn& spawn)>;

// What the apply half reaches besides the player.
struct PlayerBlockTargets {
    // Empty skips the effect blocks.
    CharacterEffectSink setCharacterEffect;
    // Null skips the chat history lines (the overhead texts are still set).
    ChatHistory* chat = nullptr;
    int32_t localPlayerIndex = -1;
    // The client's logic tick and the sync table's current tick.
    int32_t tick = 0;
    int32_t syncTick = 0;
    // The player's slot copies of the appearance and head-icon bytes; null when the player has
    // no index or no slot.
    std::vector<uint8_t>* cachedAppearance = nullptr;
    std::vector<uint8_t>* cachedHeadIcons = nullptr;
};

// Block fields the player and the NPC blocks share; each kind reads them from its own entries.
void ReadEffectBlock(UpdateBlockReader& reader, int32_t firstEntry, PlayerEffectBlock& effect);
// False on a cut read or a value type without a reader (reason set for the latter).
bool ReadVariableBlock(UpdateBlockReader& reader, int32_t entry, std::vector<PlayerVariableEntry>& out,
                       std::string& reason);
void ReadForcedMoveBlock(UpdateBlockReader& reader, int32_t entry, PlayerForcedMoveBlock& move);
// Hits and bars from firstEntry on (hit count, one-byte hit value, bar count, bar first value);
// a bar's second value comes from secondValueEntry, or under the first value's entry when -1.
void ReadTimedEntryBlock(UpdateBlockReader& reader, int32_t firstEntry, int32_t secondValueEntry,
                         std::vector<PlayerTimedHit>& hits, std::vector<PlayerTimedBar>& bars);
// The effect of a slot block handed to the sink at the character's level.
void SendEffectBlock(const CharacterEffectSink& sink, const PlayerEffectBlock& effect, int32_t slot,
                     CharacterEntity& character, int32_t tick, int32_t syncTick);
void ApplyTimedEntryBlock(const std::vector<PlayerTimedHit>& hits, const std::vector<PlayerTimedBar>& bars,
                          CharacterEntity& character, int32_t tick);
// Kinds 1 and 2 aim at (kind, key), kind 255 clears the target; others change nothing.
void ApplyFaceTargetBlock(int32_t kind, int32_t key, CharacterTurnState& turn);

// Runs the group's actions on the player in block order.
void ApplyPlayerUpdateBlocks(const PlayerBlockGroup& group, PlayerEntity& player, const PlayerBlockTargets& targets);

// The slot's bytes of a player entering view: its appearance, pending without tick
// synchronisation, and its head icons.
void ApplyCachedPlayerAppearance(PlayerEntity& player, const std::vector<uint8_t>& appearance);
void ApplyCachedPlayerHeadIcons(PlayerEntity& player, const std::vector<uint8_t>& headIcons);

// One group read and applied at once: false (nothing applied) when it does not parse.
bool ReadPlayerUpdateBlocks(PacketT& packet, PlayerEntity& player, const PlayerBlockTargets& targets,
                            std::string& reason);

}  // namespace mrv
