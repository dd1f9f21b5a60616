// Three groups of eight slots that one server packet fills and script instructions read: each
// slot has a kind (0 empty), a second value, a 16-bit id (-1 none) and four values.
#pragma once

#include <array>
#include <cstdint>

#include "app/IClientModule.h"

namespace mrv {

class ChangeTracker;
class PacketT;

class ServerSlotTable final : public IClientModule {
public:
    static constexpr uint32_t kGroups = 3;
    static constexpr uint32_t kSlotsPerGroup = 8;
    // Stamp marked on every slot update.
    static constexpr uint32_t kChangeStamp = 6;

    struct Slot {
        int32_t kind = 0;
        uint32_t secondValue = 0;
        int32_t id = -1;
        std::array<uint32_t, 4> values{};
    };

    // tracker may be null (nothing is marked).
    explicit ServerSlotTable(ChangeTracker* tracker) : m_tracker(tracker) {}
    ~ServerSlotTable() override = default;

    void OnMainStateChange(int32_t, int32_t) override {}

    // group, slot and code bytes; code 0 empties the slot, any other code gives kind = code & 7
    // and second value = the code taken as signed, widened and shifted right by 3 unsigned
    // (128 to 255 give 2^29 - 16 to 2^29 - 1), and is followed by the id (u16) and four u32
    // values. Every write marks stamp 6. False, with nothing changed and the reason logged, for a
    // cut packet or a group above 2 or slot above 7.
    bool ApplyPacket(PacketT& packet);

    // Null outside the table.
    const Slot* Get(uint32_t group, uint32_t slot) const;

private:
    ChangeTracker* m_tracker;
    std::array<Slot, kGroups * kSlotsPerGroup> m_slots{};
};

}  // namespace mrv
