/*
 * Decodes the bit-packed player packets into a table of player slots and two index lists, players
 * in view and players outside. An update runs in stages: ReadPlan turns the list half into records
 * without touching a slot, the block reader parses the update blocks, the records are then applied
 * in order, and the blocks are run last on the resulting entities. A slot outlives its entity, so
 * a player who leaves view can come back with the remembered appearance, facing and flags.
 * ReadLocalPlayerStart fills the slots and lists that later updates walk, so it has to come first.
 */
#include "client/scene/PlayerUpdateDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cmath>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/EntityBlockReader.h"
#include "client/scene/entities/CharacterEntity.h"

namespace mrv {

namespace {

constexpr float kTile = 512.0f;
// One square is 64 tiles of 512 units, 64 * 512 = 32768.
constexpr int32_t kSquareUnits = 32768;
constexpr int32_t kTilesPerSquare = 64;
// Tile coordinates have 14 bits and wrap at 16384.
constexpr int32_t kTileMask = 16383;

// Get returns a reference, so the empty result needs an object that outlives the call.
const std::shared_ptr<PlayerEntity> kNoPlayer;

// The 8-direction table: x, z in tiles (or squares).
constexpr int8_t kDirection8[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
// The first step of a one-tile step: z + 1, x - 1, x + 1, z - 1.
constexpr int8_t kFirstStep[4][2] = {{0, 1}, {-1, 0}, {1, 0}, {0, -1}};
// The ring two tiles around the start.
constexpr int8_t kDirection16[16][2] = {{-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}, {-2, -1}, {2, -1}, {-2, 0},
                                        {2, 0},   {-2, 1},  {2, 1},  {-2, 2}, {-1, 2}, {0, 2},  {1, 2},  {2, 2}};

// Speed codes are the token's value + 1; 5 to 7 name none (null).
const MoveSpeed* SpeedOfCode(uint32_t code)
{
    switch (code) {
    case 0: return &MoveSpeed::Instant;
    case 1: return &MoveSpeed::Crawl;
    case 2: return &MoveSpeed::Walk;
    case 3: return &MoveSpeed::Run;
    case 4: return &MoveSpeed::Teleport;
    // The two-bit codes reach 3 at most; the three-bit teleport code can land here, and ReadPlan
    // rejects the packet then.
    default: return nullptr;
    }
}

int32_t Signed(uint32_t value, int bits)
{
    // Two's complement of the given width: with 5 bits half is 16, so 15 stays 15, 16 becomes -16
    // and 31 becomes -1.
    const int32_t half = 1 << (bits - 1);
    return int32_t(value) >= half ? int32_t(value) - (half << 1) : int32_t(value);
}

int32_t ReadSkipCount(BitReader& bits)
{
    // The inner read picks the width of the outer one: selector 0 means no further player is
    // skipped, selector 3 reads 11 bits and allows up to 2047.
    static constexpr int kWidths[4] = {0, 5, 8, 11};
    return int32_t(bits.Read(kWidths[bits.Read(2)]));
}

// The destination of the character's last queued step, else its position, with its level.
MoveStepEntry CurrentPosition(const CharacterEntity& character)
{
    // Movement deltas build on the end of the queue, because the character's position lags behind
    // while steps are still waiting.
    if (character.mover && character.mover->Count() > 0) return character.mover->Last();
    MoveStepEntry at;
    at.level = character.level;
    at.x = character.position.x;
    at.y = character.position.y;
    at.z = character.position.z;
    return at;
}

MoveStepEntry Moved(const MoveStepEntry& from, int32_t dx, int32_t dz)
{
    MoveStepEntry to = from;
    to.x += float(dx) * kTile;
    to.z += float(dz) * kTile;
    // The copy may come from a queued step, whose kind must not carry over to the new one. Level
    // and height do carry over.
    to.kind = nullptr;
    return to;
}

void DetachFromScene(CharacterEntity& character)
{
    if (SceneNode* node = character.Node()) {
        node->RemoveFromParent();
        node->MarkDirty(kNodeParentChanged);
    }
}

// What a player gives up when the client drops it.
void ReleasePlayer(std::shared_ptr<PlayerEntity>& player)
{
    // Takes the pointer by reference and leaves it null. Model, node and scene are given up
    // explicitly, so this does not depend on the caller holding the last reference. A null player
    // is accepted.
    if (!player) return;
    player->ResetModel();
    DetachFromScene(*player);
    player->OnRemove();
    player->scene.reset();
    player.reset();
}

// The heading of a rotation's front (its -z axis), turned half a turn: the rotation's own yaw,
// which the node takes back on re-entry; 0 without a horizontal facing.
float FacingOf(const Quaternion& q)
{
    const float sinYaw = 2.0f * (q.w * q.y + q.x * q.z);
    const float cosYaw = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    if (sinYaw == 0.0f && cosYaw == 0.0f) return 0.0f;
    // Negating both terms gives the opposite heading, and the last line turns it back by half a
    // turn. For a plain quarter turn about y the terms are 1 and 0, atan2 gives -1.57, and adding
    // pi returns 1.57.
    const float a = std::atan2(-sinYaw, -cosYaw);
    constexpr float kPi = 3.14159265358979f;
    return a > 0.0f ? a - kPi : a + kPi;
}

}  // namespace

// One visited player of the list half, in reading order.
struct PlayerUpdateDecoder::Record {
    enum Type : uint8_t { kSkip, kInView, kOutside };
    Type type = kSkip;
    // A skip run: count players from position listPosition of the indexes the pass selects.
    uint8_t pass = 0;
    // Index into the pass's gathered array, not a player index; Apply resolves it through
    // m_passIndexes.
    uint32_t listPosition = 0;
    int32_t count = 0;
    // Set for an outside record of a pass (3 or 4): an entry into view marks the slot skipped.
    bool marksEntry = false;
    int32_t index = 0;
    // In view.
    uint8_t moveKind = 0;
    // The player has a block group after the list half, so its index also goes into m_planUpdates.
    bool hasBlocks = false;
    bool leaves = false;
    // Row of kDirection8 for a one-tile or square step, of kDirection16 for a two-tile step.
    uint8_t direction = 0;
    bool firstStep = false;
    uint8_t firstCode = 0;
    // Chooses how a teleport's deltas are read: 14 bits wrapping around the map when set, signed 5
    // bits when not.
    bool far = false;
    const MoveSpeed* speed = nullptr;
    // Outside: kind 0 enter (tile x, z), 1 level, 2 square step, 3 square jump.
    uint8_t kind = 0;
    // Added modulo 4, so 3 acts as one level down.
    int32_t levelDelta = 0;
    // The unit depends on the record: tiles for a teleport, the tile inside the square for an
    // entry, squares for a square jump.
    int32_t dx = 0;
    int32_t dz = 0;
};

std::shared_ptr<PlayerEntity>& PlayerEntityList::GetOrCreateById(int32_t id, bool create)
{
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                               [](const Entry& e, int32_t key) { return e.id < key; });
    if (at != m_entries.end() && at->id == id) return at->player;
    if (!create) {
        // The empty result is handed out as a writable reference, so whatever an earlier caller
        // stored in it is cleared first.
        m_none.reset();
        return m_none;
    }
    std::shared_ptr<PlayerEntity>& slot = FindOrInsert(id);
    CharacterCreation creation = m_creation ? *m_creation : CharacterCreation{};
    // The scene stays null and the level 0: players of this list are created outside the world's
    // scene.
    std::shared_ptr<EntityWorld> scene;
    auto* node = SceneNodeRegistry::Exists() ? new SceneNode(8) : nullptr;
    slot = CreatePlayerEntity(creation, m_client, node, std::move(scene), 0);
    if (node) node->SetOwner(slot.get());
    return slot;
}

// Drops the list's reference and nothing else; the entity lives on while someone else holds it.
// Returns false for an unknown id.
bool PlayerEntityList::RemoveById(int32_t id)
{
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                               [](const Entry& e, int32_t key) { return e.id < key; });
    if (at == m_entries.end() || at->id != id) return false;
    m_entries.erase(at);
    return true;
}

std::shared_ptr<PlayerEntity>& PlayerEntityList::FindOrInsert(int32_t id)
{
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                               [](const Entry& e, int32_t key) { return e.id < key; });
    if (at != m_entries.end() && at->id == id) return at->player;
    // Inserting at the lower bound keeps the entries sorted by id, which the binary searches in
    // this class depend on.
    return m_entries.insert(at, Entry{id, nullptr})->player;
}

PlayerUpdateDecoder::PlayerUpdateDecoder()
    : m_slots(std::make_unique<PlayerSlot[]>(size_t(kSlots))), m_creation(std::make_unique<CharacterCreation>())
{
    // Room for two records per slot, since a player leaving view can add an outside record behind
    // its in-view one.
    m_plan.reserve(size_t(kSlots) * 2);
    previewPlayers.SetCreation(m_creation.get(), nullptr);
}

PlayerUpdateDecoder::~PlayerUpdateDecoder()
{
    // Clear still calls the local-player listener, so whatever the listener refers to must be
    // alive when the decoder is destroyed.
    Clear();
    previewPlayers.Clear();
    ReleasePlayer(m_installedLocal);
}

void PlayerUpdateDecoder::SetCreation(const CharacterCreation& creation, CharacterClient* client)
{
    *m_creation = creation;
    // The settings are copied into the object the preview list already points to, so both see the
    // new values without a new allocation.
    m_client = client;
    previewPlayers.SetCreation(m_creation.get(), client);
}

const std::shared_ptr<PlayerEntity>& PlayerUpdateDecoder::Get(int32_t index) const
{
    const PlayerSlot* slot = Slot(index);
    return slot ? slot->entity : kNoPlayer;
}

bool PlayerUpdateDecoder::Set(int32_t index, std::shared_ptr<PlayerEntity> player)
{
    if (index < 0 || index >= kSlots) return false;
    // A used slot keeps its remembered data and gets just the new entity, while an unused one
    // starts from defaults. The index lists are not changed here; the next complete update sorts
    // the slot by whether it has an entity.
    PlayerSlot& slot = m_slotUsed[size_t(index)] ? m_slots[size_t(index)] : ResetSlot(index);
    slot.entity = std::move(player);
    return true;
}

PlayerSlot& PlayerUpdateDecoder::ResetSlot(int32_t index)
{
    PlayerSlot& slot = m_slots[size_t(index)];
    // Assigning a fresh slot wipes the cached appearance, head icons, facing and flags along with
    // the entity pointer.
    slot = PlayerSlot();
    m_slotUsed[size_t(index)] = true;
    return slot;
}

const std::shared_ptr<PlayerEntity>& PlayerUpdateDecoder::LocalPlayer() const
{
    // The world's own player comes first, then the installed one, then the shared placeholder. The
    // result is therefore not null, and LocalReferenceTile dereferences it without a check.
    const std::shared_ptr<PlayerEntity>& local = Get(m_localIndex);
    if (local) return local;
    return m_installedLocal ? m_installedLocal : PlaceholderEntity::Get();
}

std::shared_ptr<PlayerEntity> PlayerUpdateDecoder::CreateLocalPlayer() const { return CreatePlayer(0, 0, false); }

void PlayerUpdateDecoder::InstallLocalPlayer(std::shared_ptr<PlayerEntity> player)
{
    // The old player is moved out before the comparison, so installing the same entity again does
    // not release it. Passing null just removes the installed one.
    std::shared_ptr<PlayerEntity> old = std::move(m_installedLocal);
    m_installedLocal = std::move(player);
    if (old != m_installedLocal) ReleasePlayer(old);
}

void PlayerUpdateDecoder::LocalReferenceTile(int32_t& tileX, int32_t& tileZ) const
{
    const PlayerEntity& local = *LocalPlayer();
    const MoveStepEntry at = CurrentPosition(local);
    // Integer division, so size 1 subtracts nothing. A size 2 player on tile 100 stands at 100 *
    // 512 + 512 = 51712 units, which is 101 tiles, and subtracting 1 gives 100 again.
    const double half = double(local.size / 2);
    // Truncated toward zero, held inside the int range.
    auto tile = [half](float units) {
        const double t = double(units) / 512.0 - half;
        return t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : int32_t(t);
    };
    tileX = tile(at.x);
    tileZ = tile(at.z);
}

std::shared_ptr<PlayerEntity> PlayerUpdateDecoder::CreatePlayer(int32_t index, int32_t level, bool inScene) const
{
    // The index is set on a copy, so the shared creation settings stay free of it.
    CharacterCreation creation = *m_creation;
    creation.index = uint32_t(index);
    std::shared_ptr<EntityWorld> scene = inScene && creation.worldView ? creation.worldView->currentScene : nullptr;
    // Without the node registry (no scene at all) the player has no node.
    auto* node = SceneNodeRegistry::Exists() ? new SceneNode(8) : nullptr;
    std::shared_ptr<PlayerEntity> player = CreatePlayerEntity(creation, m_client, node, std::move(scene), level);
    if (node) node->SetOwner(player.get());
    return player;
}

size_t PlayerUpdateDecoder::WorldEntryBytes(int32_t localIndex)
{
    const size_t others = size_t(kSlots - 1) - (localIndex >= 1 && localIndex < kSlots ? 1 : 0);
    // The local player takes 2 + 14 + 14 = 30 bits and each other one 2 + 2 + 8 + 8 = 20. With
    // 2046 others that is 40950 bits, rounded up to 5119 bytes.
    return (30 + others * 20 + 7) / 8;
}

const char* PlayerUpdateDecoder::ReadLocalPlayerStart(PacketT& packet)
{
    if (m_localIndex < 1 || m_localIndex >= kSlots) return "local player index outside 1 to 2047";
    const size_t bytes = WorldEntryBytes(m_localIndex);
    // The whole size is checked before the first slot is reset, so a short packet leaves the
    // decoder as it was.
    if (packet.Remaining() < bytes) return "world-entry block cut short";
    BitReader bits(packet);
    const int32_t level = int32_t(bits.Read(2));
    const int32_t tileX = int32_t(bits.Read(14));
    const int32_t tileZ = int32_t(bits.Read(14));

    PlayerSlot& local = ResetSlot(m_localIndex);
    local.level = level;
    // The local slot receives tiles here, while the slots filled below hold squares of 64 tiles.
    local.x = tileX;
    local.z = tileZ;
    local.entity = CreatePlayer(m_localIndex, level);
    // The world's own local player takes the place of the one installed before.
    ReleasePlayer(m_installedLocal);
    MoveStepEntry at;
    at.level = level;
    // Positions refer to the middle of the footprint, half a tile (256 units) per tile of size in
    // from the corner: size 1 on tile 10 gives 5376.
    at.x = float(tileX) * kTile + float(local.entity->size * 256);
    at.y = 0.0f;
    at.z = float(tileZ) * kTile + float(local.entity->size * 256);
    local.entity->JumpToStep(Tick(), at, false);
    inViewIndexes.Clear();
    inViewIndexes.PushBack(m_localIndex);
    outsideIndexes.Clear();

    for (int32_t index = 1; index < kSlots; ++index) {
        if (index == m_localIndex) continue;
        const uint32_t code = bits.Read(2);
        PlayerSlot& slot = ResetSlot(index);
        slot.level = int32_t(bits.Read(2));
        slot.x = int32_t(bits.Read(8));
        slot.z = int32_t(bits.Read(8));
        slot.moveSpeed = SpeedOfCode(code);
        // Players whose code is 0 start as skipped, which puts them into pass 2 of the first
        // update; the others go into pass 3.
        slot.skippedBefore = code == 0 ? 1 : 0;
        outsideIndexes.PushBack(index);
    }
    // The bit reader keeps its own position, so the packet is moved past the bytes it used.
    packet.Seek(bits.BytePosition());
    // Told last, when all slots and both lists are filled and the listener can query the decoder.
    if (m_localListener) m_localListener(local.entity);
    return nullptr;
}

void PlayerUpdateDecoder::Clear()
{
    // The listener gets the empty player before anything is released, so it can let go of the old
    // one first.
    if (m_localListener) m_localListener(kNoPlayer);
    for (size_t index = 0; index < size_t(kSlots); ++index) {
        if (!m_slotUsed[index]) continue;
        PlayerSlot& slot = m_slots[index];
        ReleasePlayer(slot.entity);
        slot = PlayerSlot();
        m_slotUsed[index] = false;
    }
    inViewIndexes.Clear();
    outsideIndexes.Clear();
}

// The player put in by InstallLocalPlayer is kept, so LocalPlayer falls back to it after the
// world's players are gone.
void PlayerUpdateDecoder::OnMainStateChange(int32_t, int32_t)
{
    Clear();
    previewPlayers.Clear();
}

const char* PlayerUpdateDecoder::ReadPlan(PacketT& packet, int32_t length)
{
    m_plan.clear();
    m_planUpdates.Clear();
    m_planComplete = false;
    // The length is compared with the packet's position, so it is an end offset from the start of
    // the data and not a count of bytes left.
    if (length < 0 || uint64_t(length) > packet.Size() || packet.position > uint64_t(length)) return "payload cut short";
    BitReader bits(packet.Data(), size_t(length), packet.position);

    // An outside record, with the nested records of entries first; false when cut.
    auto readOutside = [&](int32_t index, bool marksEntry) -> const char* {
        const PlayerSlot* slot = Slot(index);
        if (slot == nullptr) return "an outside record for a player without a slot";
        // An entry may be preceded by other changes to the same player. Its flag bit then opens
        // it, and its coordinates follow after the inner record. Kind 0 with the flag, followed by
        // a level change, yields two records: the level change, then the entry, which so uses the
        // new level.
        int32_t openEntries = 0;
        for (;;) {
            Record r;
            r.type = Record::kOutside;
            r.index = index;
            r.kind = uint8_t(bits.Read(2));
            if (r.kind == 0) {
                if (bits.Read(1) != 0) {
                    ++openEntries;
                    // This path jumps past the check further down, so the loop needs its own stop
                    // for truncated data.
                    if (bits.Failed()) return "payload cut short";
                    continue;
                }
                r.dx = int32_t(bits.Read(6));
                r.dz = int32_t(bits.Read(6));
                r.hasBlocks = bits.Read(1) != 0;
            } else if (r.kind == 1) {
                r.levelDelta = int32_t(bits.Read(2));
            } else if (r.kind == 2) {
                r.levelDelta = int32_t(bits.Read(2));
                r.direction = uint8_t(bits.Read(3));
            } else {
                r.speed = SpeedOfCode(bits.Read(2));
                r.levelDelta = int32_t(bits.Read(2));
                r.dx = int32_t(bits.Read(8));
                r.dz = int32_t(bits.Read(8));
            }
            if (bits.Failed()) return "payload cut short";
            r.marksEntry = marksEntry;
            if (r.kind == 0 && r.hasBlocks) m_planUpdates.PushBack(index);
            m_plan.push_back(r);
            break;
        }
        // The opened entries are closed here. Once the first has created the entity,
        // UpdateOutsidePlayer ignores further ones.
        for (; openEntries > 0; --openEntries) {
            Record r;
            r.type = Record::kOutside;
            r.index = index;
            r.kind = 0;
            r.marksEntry = marksEntry;
            r.dx = int32_t(bits.Read(6));
            r.dz = int32_t(bits.Read(6));
            r.hasBlocks = bits.Read(1) != 0;
            if (bits.Failed()) return "payload cut short";
            if (r.hasBlocks) m_planUpdates.PushBack(index);
            m_plan.push_back(r);
        }
        return nullptr;
    };

    auto readInView = [&](int32_t index) -> const char* {
        Record r;
        r.type = Record::kInView;
        r.index = index;
        r.hasBlocks = bits.Read(1) != 0;
        if (r.hasBlocks) m_planUpdates.PushBack(index);
        r.moveKind = uint8_t(bits.Read(2));
        bool outsideFollows = false;
        if (r.moveKind == 0) {
            // No movement and no blocks would say nothing about the player, so this combination
            // means it leaves view. The local player is exempt and stays in view.
            if (!r.hasBlocks && index != m_localIndex) {
                r.leaves = true;
                // The extra bit announces an outside record, which may move the remembered square
                // or bring the player straight back in.
                outsideFollows = bits.Read(1) != 0;
            }
        } else if (r.moveKind == 1) {
            r.direction = uint8_t(bits.Read(3));
            r.firstStep = bits.Read(1) != 0;
            if (r.firstStep) r.firstCode = uint8_t(bits.Read(2));
        } else if (r.moveKind == 2) {
            r.direction = uint8_t(bits.Read(4));
        } else {
            r.far = bits.Read(1) != 0;
            const uint32_t code = bits.Read(3);
            if (r.far) {
                r.levelDelta = int32_t(bits.Read(2));
                r.dx = int32_t(bits.Read(14));
                r.dz = int32_t(bits.Read(14));
            } else {
                r.levelDelta = int32_t(bits.Read(2));
                r.dx = Signed(bits.Read(5), 5);
                r.dz = Signed(bits.Read(5), 5);
            }
            r.speed = SpeedOfCode(code);
            // Truncation is tested first, so a code read past the end is reported as short data
            // and not as a bad speed.
            if (!bits.Failed() && r.speed == nullptr) return "teleport speed code names no speed";
        }
        if (bits.Failed()) return "payload cut short";
        m_plan.push_back(r);
        if (outsideFollows) return readOutside(index, false);
        return nullptr;
    };

    // The passes are gathered once, before any record is applied, so all four are read against the
    // lists and skip flags left by the previous packet.
    GatherPasses();
    for (int pass = 0; pass < 4; ++pass) {
        const int32_t* selected = m_passIndexes[size_t(pass)].data();
        const uint32_t count = m_passCounts[size_t(pass)];
        int32_t skip = 0;
        for (uint32_t position = 0;;) {
            if (skip > 0) {
                // The run is clipped to what is left of this pass; a remainder stays in skip and
                // is looked at after the loop.
                const uint32_t take = std::min(uint32_t(skip), count - position);
                position += take;
                skip -= int32_t(take);
            }
            if (position == count) {
                // A gathering error matters once reading really gets as far as the faulty entry.
                if (m_passErrors[size_t(pass)] != nullptr) return m_passErrors[size_t(pass)];
                break;
            }
            const int32_t index = selected[position];
            const bool hasRecord = bits.Read(1) != 0;
            if (bits.Failed()) return "payload cut short";
            if (hasRecord) {
                const char* reason = pass < 2 ? readInView(index) : readOutside(index, true);
                if (reason) return reason;
            } else {
                skip = ReadSkipCount(bits);
                if (bits.Failed()) return "payload cut short";
                Record r;
                r.index = index;
                r.pass = uint8_t(pass);
                r.listPosition = position;
                // The count includes the current player, hence the + 1: a skip of 5 covers six
                // players, or fewer at the end of the pass.
                r.count = int32_t(std::min(uint32_t(skip) + 1, count - position));
                m_plan.push_back(r);
            }
            ++position;
        }
        // Each pass ends on a byte boundary.
        bits.AlignToByte();
        // A run reaching beyond its pass ends the list half here. m_planComplete stays false, so
        // ReadPlayerUpdate keeps the index lists and carries the skip marks forward.
        if (skip != 0) {
            m_planEnd = bits.BitPosition() / 8;
            return nullptr;
        }
    }
    m_planEnd = bits.BitPosition() / 8;
    m_planComplete = true;
    return nullptr;
}

void PlayerUpdateDecoder::GatherPasses()
{
    // Passes 0 and 1 walk the in-view list (skippedBefore 0, then 1), passes 2 and 3 the outside
    // list (1, then 0). A pass meets a slotless entry or a selected in-view entry without an
    // entity once it has walked the entries it selects before it: the gathering stops there.
    m_passCounts.fill(0);
    m_passErrors.fill(nullptr);
    for (int first = 0; first < 4; first += 2) {
        const IndexList& list = first == 0 ? inViewIndexes : outsideIndexes;
        // In-view players not skipped last time come first, then the skipped ones; for outside
        // players the order is the other way round.
        const int ifZero = first == 0 ? 0 : 3;
        const int ifOne = first == 0 ? 1 : 2;
        for (int32_t index : list) {
            const PlayerSlot* slot = Slot(index);
            if (slot == nullptr) {
                for (int pass : {ifZero, ifOne}) {
                    if (m_passErrors[size_t(pass)] == nullptr) m_passErrors[size_t(pass)] = "a listed player has no slot";
                }
                break;
            }
            const int pass = slot->skippedBefore == 0 ? ifZero : slot->skippedBefore == 1 ? ifOne : -1;
            // After an error a pass takes no more entries, so its count marks the point where
            // reading has to fail.
            if (pass < 0 || m_passErrors[size_t(pass)] != nullptr) continue;
            if (first == 0 && !slot->entity) {
                m_passErrors[size_t(pass)] = "a player in view has no entity";
                continue;
            }
            m_passIndexes[size_t(pass)][m_passCounts[size_t(pass)]++] = index;
        }
    }
}

void PlayerUpdateDecoder::LeaveView(PlayerSlot& slot)
{
    PlayerEntity& player = *slot.entity;
    const MoveStepEntry at = CurrentPosition(player);
    slot.level = at.level;
    // The position shrinks to whole squares: 1649920 units / 32768 gives square 50, and the tile
    // inside it is lost. An entry record brings its own tile.
    slot.x = int32_t(at.x) / kSquareUnits;
    slot.z = int32_t(at.z) / kSquareUnits;
    // From here on the slot is the player's memory: UpdateOutsidePlayer copies these values into
    // the new entity on re-entry.
    slot.stateFlagA = player.stateFlagA;
    slot.stateFlagB = player.stateFlagB;
    slot.inNameList = player.inNameList;
    slot.groupId = player.groupId;
    Quaternion rotation;
    if (player.Node()) rotation = player.Node()->GetRotation();
    slot.facing = FacingOf(rotation);
    // Kind in the upper half, index in the lower 16 bits: kind 1 with index 5 is stored as
    // 0x10005. An index of -1 becomes 0xFFFF.
    slot.faceTarget = uint32_t(player.turnState.faceTargetKind) << 16 | (uint32_t(player.turnState.faceTargetIndex) & 0xFFFF);
    DetachFromScene(player);
    player.OnRemove();
    slot.entity.reset();
}

void PlayerUpdateDecoder::UpdateInViewPlayer(const Record& r, PlayerSlot& slot, int32_t tick)
{
    PlayerEntity& player = *slot.entity;
    // Movement records are measured from the end of the queued path, so steps of successive
    // packets join up.
    const MoveStepEntry at = CurrentPosition(player);
    if (r.moveKind == 0) {
        if (r.leaves) LeaveView(slot);
        return;
    }
    if (r.moveKind == 1) {
        if (r.firstStep) {
            // A two-part step switches the player to Run, and the remembered speed keeps that
            // value for later steps too.
            slot.moveSpeed = &MoveSpeed::Run;
            player.QueueStep(Moved(at, kFirstStep[r.firstCode][0], kFirstStep[r.firstCode][1]), slot.moveSpeed, false);
        }
        // Both parts are measured from the starting tile. Direction 7 with first code 0 queues (0,
        // +1) and then (+1, +1), not their sum.
        player.QueueStep(Moved(at, kDirection8[r.direction][0], kDirection8[r.direction][1]), slot.moveSpeed, false);
        return;
    }
    if (r.moveKind == 2) {
        player.QueueStep(Moved(at, kDirection16[r.direction][0], kDirection16[r.direction][1]), slot.moveSpeed, false);
        return;
    }
    const int32_t tileX = int32_t(at.x) / 512;
    const int32_t tileZ = int32_t(at.z) / 512;
    // The offset inside the tile survives a teleport: x 1300 is tile 2 plus 276, and moving 3
    // tiles gives 5 * 512 + 276 = 2836.
    const float offsetX = at.x - float(tileX) * kTile;
    const float offsetZ = at.z - float(tileZ) * kTile;
    MoveStepEntry to;
    to.level = (at.level + r.levelDelta) & 3;
    to.y = 0.0f;
    if (r.far) {
        // The mask lets a 14-bit delta move backwards: tile 100 + 16383 wraps to 99.
        to.x = float((tileX + r.dx) & kTileMask) * kTile + offsetX;
        to.z = float((tileZ + r.dz) & kTileMask) * kTile + offsetZ;
        if (r.speed == &MoveSpeed::Teleport) {
            player.JumpToStep(tick, to, true);
        } else {
            slot.moveSpeed = r.speed;
            player.QueueStep(to, r.speed, false);
        }
    } else {
        to.x = float(tileX + r.dx) * kTile + offsetX;
        to.z = float(tileZ + r.dz) * kTile + offsetZ;
        if (r.speed == &MoveSpeed::Teleport) {
            slot.moveSpeed = &MoveSpeed::Instant;
            player.JumpToStep(tick, to, true);
        } else {
            slot.moveSpeed = r.speed;
            player.QueueStep(to, r.speed, r.speed == &MoveSpeed::Instant);
        }
    }
    // The level changes at once, even while the step to the new place is still queued.
    player.level = to.level;
}

// Returns true when the record created an entity, and false for slot-only changes or an entry of a
// player already in view.
bool PlayerUpdateDecoder::UpdateOutsidePlayer(const Record& r, PlayerSlot& slot, EntityBlockReader& reader, int32_t tick)
{
    if (r.kind == 1) {
        slot.level = (slot.level + r.levelDelta) & 3;
        return false;
    }
    if (r.kind == 2) {
        slot.level = (slot.level + r.levelDelta) & 3;
        slot.x += kDirection8[r.direction][0];
        slot.z += kDirection8[r.direction][1];
        return false;
    }
    if (r.kind == 3) {
        slot.moveSpeed = r.speed;
        slot.level = (slot.level + r.levelDelta) & 3;
        // Squares have 8 bits, so 255 means one square back: 50 + 255 wraps to 49.
        slot.x = (slot.x + r.dx) & 255;
        slot.z = (slot.z + r.dz) & 255;
        return false;
    }
    if (slot.entity) return false;
    slot.entity = CreatePlayer(r.index, slot.level);
    PlayerEntity& player = *slot.entity;
    // The cached bytes are applied now because the packet need not carry blocks for an entering
    // player; if it does, those run later and win.
    if (!slot.cachedAppearance.empty()) reader.ApplyCachedAppearance(player, slot.cachedAppearance);
    if (!slot.cachedHeadIcons.empty()) reader.ApplyCachedHeadIcons(player, slot.cachedHeadIcons);
    player.stateFlagA = slot.stateFlagA;
    player.stateFlagB = slot.stateFlagB;
    player.inNameList = slot.inNameList;
    player.groupId = slot.groupId;
    MoveStepEntry at;
    at.level = slot.level;
    // Square and tile join again here: square 50 with tile 22 is tile 3222, and a size 1 player
    // stands at 3222 * 512 + 256 = 1649920.
    at.x = float((slot.x * kTilesPerSquare + r.dx) * 512 + player.size * 256);
    at.y = 0.0f;
    at.z = float((slot.z * kTilesPerSquare + r.dz) * 512 + player.size * 256);
    player.JumpToStep(tick, at, false);
    if (SceneNode* node = player.Node()) {
        // A rotation about the y axis is built from half the angle, matching the yaw that FacingOf
        // saved.
        node->SetRotation(Quaternion(0.0f, std::sin(slot.facing / 2.0f), 0.0f, std::cos(slot.facing / 2.0f)));
        node->MarkDirty(kNodeRotationScaleChanged);
    }
    const uint32_t kind = slot.faceTarget >> 16 & 0xFF;
    const int32_t target = int32_t(slot.faceTarget & 0xFFFF);
    CharacterTurnState& turn = player.turnState;
    if (kind == 1 || kind == 2) {
        // The resolved target pointer is cleared when the target differs, so it cannot go on
        // naming the previous one.
        if (turn.faceTargetKind != kind || turn.faceTargetIndex != target) {
            turn.faceTarget = nullptr;
            turn.faceTargetKind = uint8_t(kind);
            turn.faceTargetIndex = target;
        }
    } else if (kind == 255) {
        if (turn.faceTargetIndex != -1 || turn.faceTargetKind != 255) {
            turn.faceTarget = nullptr;
            turn.faceTargetIndex = -1;
            turn.faceTargetKind = 255;
        }
    }
    return true;
}

void PlayerUpdateDecoder::Apply(const Record& r, EntityBlockReader& reader, int32_t tick)
{
    switch (r.type) {
    case Record::kSkip: {
        // The gathered passes stay as they are until the rebuild.
        const int32_t* selected = m_passIndexes[r.pass].data() + r.listPosition;
        // Marks are collected aside instead of in the slots, because their use depends on whether
        // the plan was complete.
        for (int32_t i = 0; i < r.count; ++i) m_skipMarks[size_t(selected[i])] = 1;
        break;
    }
    case Record::kInView: UpdateInViewPlayer(r, m_slots[size_t(r.index)], tick); break;
    case Record::kOutside: {
        PlayerSlot& slot = m_slots[size_t(r.index)];
        // The player who just entered counts as skipped, so the next update reads it in pass 1.
        if (UpdateOutsidePlayer(r, slot, reader, tick) && r.marksEntry) slot.skippedNow = 1;
        break;
    }
    }
}

const char* PlayerUpdateDecoder::ReadPlayerUpdate(PacketT& packet, int32_t length, EntityBlockReader& reader,
                                                  const EntityBlockTimes& times)
{
    // A bad list half returns here, with the slots and index lists still unchanged.
    if (const char* reason = ReadPlan(packet, length)) return reason;
    // The blocks are read into the reader's plans before the list half changes anything, so a
    // bad group leaves every slot as it was.
    packet.Seek(m_planEnd);
    for (int32_t index : m_planUpdates) {
        if (!reader.ReadPlayerBlocks(*this, index, times, packet)) {
            reader.DiscardPlayerBlocks();
            return "update blocks cut short or bad";
        }
        // The reader has used up the payload, so the remaining indexes get no blocks from this
        // packet.
        if (reader.TakesRestOfPayload()) break;
    }
    const uint64_t blocksEnd = packet.position;
    updateIndexes.Clear();
    for (int32_t index : m_planUpdates) updateIndexes.PushBack(index);
    m_skipMarks.fill(0);
    // Record order matters: a player leaving view must have its slot saved before an outside
    // record of the same player uses it.
    for (const Record& r : m_plan) Apply(r, reader, times.tick);
    if (m_planComplete) {
        inViewIndexes.Clear();
        outsideIndexes.Clear();
        // Both lists are rebuilt in ascending index order, and having an entity decides which one
        // a slot joins. Index 0 is left out.
        for (int32_t index = 1; index < kSlots; ++index) {
            if (!m_slotUsed[size_t(index)]) continue;
            PlayerSlot* slot = &m_slots[size_t(index)];
            // Combines this packet's skip runs with the marks set by entries or left over from
            // incomplete plans, then clears the latter for the next round.
            slot->skippedBefore = slot->skippedNow | m_skipMarks[size_t(index)];
            slot->skippedNow = 0;
            (slot->entity ? inViewIndexes : outsideIndexes).PushBack(index);
        }
    } else {
        for (int32_t index = 0; index < kSlots; ++index) {
            // The lists and skippedBefore stay as they are, so the next packet walks the same
            // passes; the marks wait in skippedNow for a complete plan.
            if (m_skipMarks[size_t(index)] != 0) m_slots[size_t(index)].skippedNow = 1;
        }
    }
    packet.Seek(blocksEnd);
    // Runs after the list half, so blocks of players who just entered find their entity.
    reader.ApplyPlayerBlocks(*this);
    return nullptr;
}

void PlayerUpdateDecoder::ApplyPendingAppearances(uint32_t frame)
{
    for (int32_t index : inViewIndexes) {
        const PlayerSlot* slot = Slot(index);
        if (slot == nullptr || !slot->entity) continue;
        PlayerEntity& player = *slot->entity;
        // Suppressed players and those with pick priority -1 are still passed on, but with the
        // flag off. The local player's appearance is applied regardless.
        const bool apply = (player.suppressed == 0 && player.pickPriority != -1) || index == m_localIndex;
        player.ApplyPendingAppearance(frame, apply);
    }
}

}  // namespace mrv
