// The client's players: the slots and index lists the player update packet walks, the world-entry
// block that fills them, and the list of preview players the interfaces show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/scene/SceneEntity.h"
#include "client/scene/SceneModuleInterfaces.h"
#include "core/container/InlineList.h"
#include "core/container/Packet.h"

namespace mrv {

// Bit fields over a packet's readable bytes from its byte position, most significant bit first
// within each byte; a field may straddle bytes. A read past the end reads 0, moves nothing and
// sets a sticky failure.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t bytes, uint64_t bytePosition)
        : m_data(data), m_end(uint64_t(bytes) * 8), m_bit(bytePosition * 8)
    {
    }
    explicit BitReader(const PacketT& in) : BitReader(in.Data(), in.Size(), in.position) {}

    // count: 0 to 32 bits.
    uint32_t Read(int count)
    {
        if (count <= 0) return 0;
        if (count > 32 || m_bit > m_end || uint64_t(count) > m_end - m_bit) {
            m_failed = true;
            return 0;
        }
        uint64_t bit = m_bit;
        uint32_t value = 0;
        int left = count;
        while (left > 0) {
            const int offset = int(bit & 7);
            const int take = left < 8 - offset ? left : 8 - offset;
            const uint32_t byte = m_data[bit >> 3];
            value = value << take | ((byte >> (8 - offset - take)) & ((1u << take) - 1u));
            bit += uint64_t(take);
            left -= take;
        }
        m_bit = bit;
        return value;
    }
    bool Failed() const { return m_failed; }
    uint64_t BitPosition() const { return m_bit; }
    // Bits between the position and the end.
    uint64_t RemainingBits() const { return m_bit < m_end ? m_end - m_bit : 0; }
    // The next whole byte after the bits read.
    uint64_t BytePosition() const { return (m_bit + 7) / 8; }
    // Moves to the next whole byte.
    void AlignToByte() { m_bit = (m_bit + 7) / 8 * 8; }

private:
    const uint8_t* m_data;
    uint64_t m_end;
    uint64_t m_bit;
    bool m_failed = false;
};

class EntityBlockReader;
class ICameraControl;
struct CharacterClient;
struct CharacterCreation;
struct EntityBlockTimes;

// What the decoder keeps of one known player index.
struct PlayerSlot {
    static constexpr uint32_t kNoFaceTarget = 255u << 16;

    int32_t level = 0;
    // Outside view the map square (8-bit values); the local player's slot made at world entry
    // holds its tile (14-bit values).
    int32_t x = 0;
    int32_t z = 0;
    float facing = 0.0f;
    // Kind (1 NPC, 2 player, 255 none) << 16 | the 16-bit target index.
    uint32_t faceTarget = kNoFaceTarget;
    int32_t stateFlagA = 0;
    uint8_t stateFlagB = 0;
    uint8_t inNameList = 0;
    int32_t groupId = 0;
    uint8_t skippedNow = 0;
    uint8_t skippedBefore = 0;
    const MoveSpeed* moveSpeed = &MoveSpeed::Instant;
    std::shared_ptr<PlayerEntity> entity;
    std::vector<uint8_t> cachedAppearance;
    std::vector<uint8_t> cachedHeadIcons;
};

// The extra player entities the interfaces show, keyed by an id, sorted, never placed in the
// world.
class PlayerEntityList {
public:
    struct Entry {
        int32_t id = 0;
        std::shared_ptr<PlayerEntity> player;
    };

    // The entry's pointer; when absent: an empty pointer unless create, else a new node-owning
    // player on level 0 inserted at its sorted place.
    std::shared_ptr<PlayerEntity>& GetOrCreateById(int32_t id, bool create);
    // The entry of id, inserted with an empty pointer when absent.
    std::shared_ptr<PlayerEntity>& FindOrInsert(int32_t id);
    // Removes the entry of id (the later ones keep their order) and its reference; false when
    // there is none.
    bool RemoveById(int32_t id);
    void Clear() { m_entries.clear(); }
    size_t Count() const { return m_entries.size(); }
    const Entry& At(size_t i) const { return m_entries[i]; }

    void SetCreation(const CharacterCreation* creation, CharacterClient* client)
    {
        m_creation = creation;
        m_client = client;
    }

private:
    std::vector<Entry> m_entries;
    std::shared_ptr<PlayerEntity> m_none;
    const CharacterCreation* m_creation = nullptr;
    CharacterClient* m_client = nullptr;
};

// The client's players: a slot per index 0 to 2047, the in-view and outside index lists, the
// update list of the current packet and the preview players. Reads the world-entry block and
// the player update packet's list half; main thread only.
class PlayerUpdateDecoder final : public IPlayerEntityList {
public:
    static constexpr int32_t kSlots = 2048;
    using IndexList = InlineList<int32_t, size_t(kSlots)>;

    PlayerUpdateDecoder();
    ~PlayerUpdateDecoder() override;
    PlayerUpdateDecoder(const PlayerUpdateDecoder&) = delete;
    PlayerUpdateDecoder& operator=(const PlayerUpdateDecoder&) = delete;

    // What new players are made with; unset they are node-less and outside any scene. ticks:
    // the client's logic tick counter (null reads 0).
    void SetCreation(const CharacterCreation& creation, CharacterClient* client);
    void SetTickSource(const int32_t* ticks) { m_ticks = ticks; }

    void SetLocalIndex(int32_t index) { m_localIndex = index; }
    int32_t LocalIndex() const { return m_localIndex; }
    // Told of the local player's slot entity when a world-entry block makes it, and of none when
    // the slots are cleared.
    using LocalPlayerListener = std::function<void(const std::shared_ptr<PlayerEntity>&)>;
    void SetLocalPlayerListener(LocalPlayerListener listener) { m_localListener = std::move(listener); }

    // The player of the slot at index, or none (index -1 and indexes outside the slots
    // included).
    const std::shared_ptr<PlayerEntity>& Get(int32_t index) const;
    // Puts a player into the slot of index (made when absent); false for an index outside the
    // slots. The index lists are not touched.
    bool Set(int32_t index, std::shared_ptr<PlayerEntity> player);
    PlayerSlot* Slot(int32_t index) const
    {
        return index >= 0 && index < kSlots && m_slotUsed[size_t(index)] ? &m_slots[size_t(index)] : nullptr;
    }

    const IndexList& InViewIndexes() const { return inViewIndexes; }
    IndexList& InViewIndexes() { return inViewIndexes; }
    const IndexList& OutsideIndexes() const { return outsideIndexes; }
    const IndexList& UpdateIndexes() const { return updateIndexes; }
    PlayerEntityList& PreviewPlayers() { return previewPlayers; }

    // The bytes of the world-entry block for a local index: 30 bits, then 20 for every index 1
    // to 2047 but a local index in that range, padded to a whole byte.
    static size_t WorldEntryBytes(int32_t localIndex);
    // Reads the world-entry block from the read position and moves past it. Null when it was
    // applied; else the reason, with nothing changed and the position kept: a block cut short,
    // or a local index outside 1 to 2047 (it names the slot the local player takes).
    const char* ReadLocalPlayerStart(PacketT& packet);

    // The player update packet from the read position to length: the four passes, the list
    // rebuild and the update blocks through reader. Null when it was read; else the reason. The
    // blocks are read before the list half is applied and run after it (ApplyPlayerBlocks): a
    // bad or cut list half or group changes nothing.
    const char* ReadPlayerUpdate(PacketT& packet, int32_t length, EntityBlockReader& reader,
                                 const EntityBlockTimes& times);

    // f(entity, index) for every in-view index whose slot has an entity, in list order.
    template <typename F>
    void ForEachPlayer(F&& f) const
    {
        for (int32_t index : inViewIndexes) {
            const PlayerSlot* slot = Slot(index);
            if (slot != nullptr && slot->entity) f(*slot->entity, index);
        }
    }

    // Once per rendered frame: every in-view player with an entity, in list order, decodes and
    // readies its waiting appearance; those drawn (not suppressed, a pick priority other than
    // -1) and the local player apply it. frame: the client's rendered-frame counter.
    void ApplyPendingAppearances(uint32_t frame);

    // Every player leaves the scene and every slot is freed; the in-view and outside lists are
    // emptied.
    void Clear();
    void OnMainStateChange(int32_t, int32_t) override;
    // A re-announced state: every in-view player drops its graphic effects and its scene.
    void ResendMainState(int32_t) override
    {
        ForEachPlayer([](PlayerEntity& player, int32_t) {
            player.ClearEffects();
            player.scene.reset();
        });
    }
    const char* PlayerName(int32_t index) const override
    {
        const std::shared_ptr<PlayerEntity>& player = Get(index);
        return player ? player->name.c_str() : nullptr;
    }

    // The local player: the slot entity of the local index, else the installed local player,
    // else the shared placeholder.
    const std::shared_ptr<PlayerEntity>& LocalPlayer() const;
    // A new player for the account being made: made like the slots' players (index 0, level 0)
    // with a node of its own (none without the node registry), in no scene. Not installed.
    std::shared_ptr<PlayerEntity> CreateLocalPlayer() const;
    // Makes player the installed local player; the one held before is released. It stays
    // through main-state changes until the next one, or until a world-entry block gives the
    // local index's slot its own player.
    void InstallLocalPlayer(std::shared_ptr<PlayerEntity> player);
    const std::shared_ptr<PlayerEntity>& InstalledLocalPlayer() const { return m_installedLocal; }
    // The tile the local player's reference point is on (its last queued step, else its
    // position), less half its size: the NPC update places new NPCs relative to it.
    void LocalReferenceTile(int32_t& tileX, int32_t& tileZ) const;

    struct Record;

private:
    std::shared_ptr<PlayerEntity> CreatePlayer(int32_t index, int32_t level, bool inScene = true) const;
    const char* ReadPlan(PacketT& packet, int32_t length);
    void Apply(const Record& record, EntityBlockReader& reader, int32_t tick);
    // The two record readers' effects: an in-view record on the slot's player, and an outside
    // record on the slot (true when the player entered view).
    void UpdateInViewPlayer(const Record& record, PlayerSlot& slot, int32_t tick);
    bool UpdateOutsidePlayer(const Record& record, PlayerSlot& slot, EntityBlockReader& reader, int32_t tick);
    void LeaveView(PlayerSlot& slot);
    int32_t Tick() const { return m_ticks ? *m_ticks : 0; }

    // A fresh slot at index, in use from now on.
    PlayerSlot& ResetSlot(int32_t index);

    // Every slot in one block, walked in index order by the passes and the rebuild; a slot
    // counts only while it is in use.
    std::unique_ptr<PlayerSlot[]> m_slots;
    std::array<bool, size_t(kSlots)> m_slotUsed{};
    IndexList inViewIndexes;
    IndexList outsideIndexes;
    IndexList updateIndexes;
    PlayerEntityList previewPlayers;
    int32_t m_localIndex = -1;
    std::shared_ptr<PlayerEntity> m_installedLocal;
    const int32_t* m_ticks = nullptr;
    LocalPlayerListener m_localListener;
    std::unique_ptr<CharacterCreation> m_creation;
    CharacterClient* m_client = nullptr;
    // Gathers, per pass, the indexes it selects from its list (in list order) and the reason it
    // fails on walking past them (null when the pass ends there).
    void GatherPasses();

    // The list half of the current packet, read before anything changes.
    std::vector<Record> m_plan;
    std::array<std::array<int32_t, size_t(kSlots)>, 4> m_passIndexes{};
    std::array<uint32_t, 4> m_passCounts{};
    std::array<const char*, 4> m_passErrors{};
    // The indexes the skip runs of the current packet mark.
    std::array<uint8_t, size_t(kSlots)> m_skipMarks{};
    IndexList m_planUpdates;
    uint64_t m_planEnd = 0;
    bool m_planComplete = false;
};

}  // namespace mrv
