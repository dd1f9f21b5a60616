// The change log between the code that changes game state and the interfaces that react to it:
// six rings of the last 64 changed ids with running counts, and eleven tick stamps. Writers post
// without knowing the readers; a reader compares the tracker with what it saw last time.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "app/IClientModule.h"

namespace mrv {

class ChangeTracker final : public IClientModule {
public:
    static constexpr uint32_t kRings = 6;
    static constexpr uint32_t kRingSlots = 64;
    static constexpr uint32_t kStamps = 11;
    // Rings: domain-0 variables, client ints, client strings, domain-6 variables, inventories,
    // stats. Stamps of the group settings, the group roster, the group channel and its members'
    // variables.
    static constexpr uint32_t kPlayerVarRing = 0;
    static constexpr uint32_t kClientIntRing = 1;
    static constexpr uint32_t kClientStringRing = 2;
    static constexpr uint32_t kServerVarRing = 3;
    static constexpr uint32_t kInventoryRing = 4;
    static constexpr uint32_t kStatRing = 5;
    // Stamps of the friend and ignore lists and of the chat channel.
    static constexpr uint32_t kSocialListsStamp = 1;
    static constexpr uint32_t kChannelStamp = 3;
    static constexpr uint32_t kGroupSettingsStamp = 4;
    static constexpr uint32_t kGroupRosterStamp = 5;
    static constexpr uint32_t kGroupChannelStamp = 7;
    static constexpr uint32_t kGroupMemberStamp = 8;
    // Marked by the world view's frame when the orbit camera reports a change.
    static constexpr uint32_t kWorldViewStamp = 10;

    struct Ring {
        std::array<int32_t, kRingSlots> buffer{};
        uint32_t count = 0;  // only grows (wrapping); slot = count & 63
    };
    struct Stamp {
        const ChangeTracker* tracker = nullptr;
        uint32_t tick = 0;
    };

    ChangeTracker();
    ~ChangeTracker() override = default;
    ChangeTracker(const ChangeTracker&) = delete;
    ChangeTracker& operator=(const ChangeTracker&) = delete;

    // Entering the login screen or the lobby zeroes the counts and stamps; the buffers stay.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // Once per tick: the application's tick counter.
    void UpdateTick(uint32_t tick) { m_currentTick = tick; }
    uint32_t CurrentTick() const { return m_currentTick; }

    // Writers. A ring or stamp number out of range changes nothing.
    void Post(uint32_t ring, int32_t id);
    // Adds to a ring's count without posting ids (65 makes every reader report).
    void AddToCount(uint32_t ring, uint32_t amount);
    void Mark(uint32_t stamp);

    const Ring& GetRing(uint32_t ring) const { return m_rings[ring % kRings]; }
    const Stamp& GetStamp(uint32_t stamp) const { return m_stamps[stamp % kStamps]; }

private:
    uint32_t m_currentTick = 1;
    std::array<Ring, kRings> m_rings{};
    std::array<Stamp, kStamps> m_stamps{};
};

// The name the game-state code knows the tracker by.
using ClientChangeLog = ChangeTracker;

// The reader rule the interface runtime applies per component. For a ring: remembered is the
// count seen at the last look; watched empty means "any id". True when a change is reported.
// Remembered becomes the ring's count whenever the ring has posts past it, reported or not.
bool ReadRingChange(const ChangeTracker::Ring& ring, uint32_t& remembered, std::span<const int32_t> watched);
// For stamps: true when the stamp was marked at or after the reader's remembered tick, which
// the reader sets to the tracker's current tick once it has looked at all its stamps.
bool StampMarkedSince(const ChangeTracker& tracker, uint32_t stamp, uint32_t rememberedTick);

}  // namespace mrv
