// The update blocks behind the entity lists of the NPC and player update packets. The two
// decoders read their list half first; then they call the reader once for every index they
// listed for an update, in packet order, with the packet positioned at that index's blocks
// (after the two bytes an NPC's blocks are preceded by). The reader reads the blocks and leaves
// the position after them; it never reads past the packet's limit (the payload's end).
// Main thread only, inside the packet dispatch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mrv {

class NpcEntity;
class NpcEntityList;
class PacketT;
class PlayerEntity;
class PlayerUpdateDecoder;

enum class EntityBlockRead { Read, Failed, Retry };

// An NPC listed for an update, as the packet's list half leaves it: its entity now (null for
// one the packet makes or makes anew) and, for an NPC listed as new, the definition id the list
// gives it (the blocks' model overrides count that definition's entries).
struct NpcBlockTarget {
    NpcEntity* npc = nullptr;
    bool listedNew = false;
    int32_t typeId = -1;
};

// The time values the blocks are stamped with: the client's logic tick and the current tick of
// the tick sync table.
struct EntityBlockTimes {
    int32_t tick = 0;
    int32_t syncTick = 0;
};

class EntityBlockReader {
public:
    virtual ~EntityBlockReader() = default;

    // Reads the mask and blocks of NPC index, listed by this packet, into a pending group without
    // changing anything. Read moves the position after them; Failed (reason set) refuses the
    // packet; Retry means they need a definition still loading: the packet is read again later.
    virtual EntityBlockRead ReadNpcBlocks(NpcEntityList& npcs, const NpcBlockTarget& target, int32_t index,
                                          const EntityBlockTimes& times, PacketT& in, std::string& reason) = 0;
    // Once every ReadNpcBlocks call of a packet read and the list half is applied: runs the
    // groups in packet order on the NPCs the list holds now.
    virtual void ApplyNpcBlocks(NpcEntityList& npcs) { (void)npcs; }
    // The packet failed or waits: the NPC groups read for it are dropped unapplied.
    virtual void DiscardNpcBlocks() {}
    // The blocks of player index, listed by this packet; its slot in players may hold no entity
    // (a player outside view). False when the blocks are bad or cut short: the packet then
    // answers Failed.
    virtual bool ReadPlayerBlocks(PlayerUpdateDecoder& players, int32_t index, const EntityBlockTimes& times,
                                  PacketT& in) = 0;
    // Once every ReadPlayerBlocks call of a packet succeeded and the list half is applied: runs
    // the groups those calls read, in packet order, on the players the slots hold now. A reader
    // that changes nothing while reading has nothing to do here.
    virtual void ApplyPlayerBlocks(PlayerUpdateDecoder& players) { (void)players; }
    // The packet failed: the groups read for it are dropped unapplied.
    virtual void DiscardPlayerBlocks() {}
    // A player entering view whose slot keeps the appearance bytes, or the head-icon bytes, last
    // received for it (never empty here): shown with them before any new block arrives.
    virtual void ApplyCachedAppearance(PlayerEntity& player, const std::vector<uint8_t>& appearance) = 0;
    virtual void ApplyCachedHeadIcons(PlayerEntity& player, const std::vector<uint8_t>& headIcons) = 0;
    // True for a reader whose first call of a packet takes the rest of the payload: the decoders
    // call it once and stop.
    virtual bool TakesRestOfPayload() const { return false; }
};

}  // namespace mrv
