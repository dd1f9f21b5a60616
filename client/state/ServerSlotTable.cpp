/*
 * Decodes a server packet into one slot of a fixed table and hands slots out by group and number.
 * An update is built in a local slot first and copied in whole once the packet and its position
 * have been checked, after which the change tracker, if there is one, is told.
 */
#include "client/state/ServerSlotTable.h"

#include "client/state/ChangeTracker.h"
#include "core/container/Packet.h"
#include "core/log/Logger.h"

namespace mrv {

bool ServerSlotTable::ApplyPacket(PacketT& packet) {
    const uint8_t group = packet.ReadU8();
    const uint8_t slot = packet.ReadU8();
    const uint8_t code = packet.ReadU8();
    // The defaults are the empty slot, so code 0 needs no further reads and clears whatever was
    // there.
    Slot update;
    if (code != 0) {
        update.kind = code & 7;
        // Code 11 gives kind 3 and second value 1.
        update.secondValue = uint32_t(int32_t(int8_t(code))) >> 3;
        update.id = packet.ReadU16();
        for (uint32_t& value : update.values) {
            value = packet.ReadU32();
        }
    }
    // This is tested before the range, since a cut packet's group and slot cannot be relied on.
    if (packet.Failed()) {
        Logger::Instance().Printf("Server slot update: packet cut short (%zu bytes)", packet.Size());
        return false;
    }
    if (group >= kGroups || slot >= kSlotsPerGroup) {
        Logger::Instance().Printf("Server slot update: group %u slot %u is outside the 3 x 8 table", group, slot);
        return false;
    }
    m_slots[group * kSlotsPerGroup + slot] = update;
    if (m_tracker) {
        m_tracker->Mark(kChangeStamp);
    }
    return true;
}

const ServerSlotTable::Slot* ServerSlotTable::Get(uint32_t group, uint32_t slot) const {
    if (group >= kGroups || slot >= kSlotsPerGroup) {
        return nullptr;
    }
    return &m_slots[group * kSlotsPerGroup + slot];
}

}  // namespace mrv
