// The update blocks behind the entity lists of the NPC and player update packets. The two
// decoders read their list half first; then they call the reader once for every index they
// listed for an update, in packet order, with the packet positioned at that index's blocks
// (after the two bytes an NPC's blocks are preceded by). The reader reads the blocks and leaves
// the position after them; it never reads past the packet's limit (the payload's end).
// Main thread only, inside the packet dispatch.
#pragma once

#include <cstdint>
#include <vector>

namespace mrv {

class NpcEntity;
class NpcEntityList;
class PacketT;
class PlayerEntity;
class PlayerUpdateDecoder;

// The time values the blocks are stamped with: the client's logic tick and the current tick of
// the tick sync table.
struct EntityBlockTimes {
    int32_t tick = 0;
    int32_t syncTick = 0;
};

class EntityBlockReader {
public:
    virtual ~EntityBlockReader() = default;

    // The mask and blocks of NPC index, listed by this packet; npc is its entity in npcs. False
    // when the blocks are bad or cut short: the packet then answers Failed.
    virtual bool ReadNpcBlocks(NpcEntityList& npcs, NpcEntity& npc, int32_t index, const EntityBlockTimes& times,
                               PacketT& in) = 0;
    // The blocks of player index, listed by this packet; its slot in players may hold no entity
    // (a player outside view). False as for ReadNpcBlocks.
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

// The reader while the block formats are not read: the first call of a packet moves the
// position to the payload's end and logs "update blocks not read yet"; nothing else changes.
class UnreadEntityBlocks final : public EntityBlockReader {
public:
    bool ReadNpcBlocks(NpcEntityList&, NpcEntity&, int32_t, const EntityBlockTimes&, PacketT& in) override;
    bool ReadPlayerBlocks(PlayerUpdateDecoder&, int32_t, const EntityBlockTimes&, PacketT& in) override;
    void ApplyCachedAppearance(PlayerEntity&, const std::vector<uint8_t>&) override {}
    void ApplyCachedHeadIcons(PlayerEntity&, const std::vector<uint8_t>&) override {}
    bool TakesRestOfPayload() const override { return true; }

    // The process-wide instance the decoders use when none is installed.
    static UnreadEntityBlocks& Instance();
};

}  // namespace mrv
