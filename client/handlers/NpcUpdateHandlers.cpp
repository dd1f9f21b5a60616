// The NPC update packet: the list half is read into a bounded plan and checked first, then the
// block reader reads every listed NPC's blocks into its pending groups; only then is the list
// half applied, the groups run, and the NPCs that left removed.
#include "client/handlers/NpcUpdateHandlers.h"

#include <array>
#include <bitset>
#include <cmath>
#include <string>

#include "client/config/TickSyncTable.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/EntityBlockReader.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"

namespace mrv {

namespace {

constexpr int32_t kOpcode = 31;
constexpr uint32_t kEndOfNew = 0xFFFF;
constexpr int32_t kMaxDeltaBits = 32;
constexpr int32_t kMovementSoundType = 13;
constexpr float kMovementSoundFade = 0.15f;
constexpr float kTile = 512.0f;

// A kept NPC's record; moveType -1 when the changed bit was 0.
struct KeptRecord {
    int32_t index = 0;
    // 0 stays in place and has update blocks, 1 takes one walking step, 2 takes one or two steps,
    // 3 leaves the view.
    int8_t moveType = -1;
    uint8_t steps = 0;
    uint8_t directions[2] = {0, 0};
    // Set whenever steps is above 0, which is why the step loop can dereference it without a test.
    const MoveSpeed* speed = nullptr;
    bool update = false;
};

struct NewRecord {
    // dx and dz are tiles relative to the reference tile, not map positions.
    int32_t index = 0;
    int32_t dx = 0;
    int32_t dz = 0;
    int32_t typeId = 0;
    int32_t facing = 0;
    int32_t level = 0;
    bool force = false;
    bool update = false;
};

// The list half of one packet. At most 255 kept records; the new records are bounded by the
// in-view list's room.
struct NpcUpdatePlan {
    int32_t kept = 0;
    std::array<KeptRecord, 255> keptRecords;
    size_t newCount = 0;
    std::array<NewRecord, NpcEntityList::kCapacity> newRecords;
    // Counted from the start of the payload, kept count byte included, so rounding it up to bytes
    // gives the position to seek to.
    uint64_t endBit = 0;
    size_t pendingCount = 0;
    // Indexes removed before the new NPCs are read, and those made by this packet.
    std::bitset<65536> removedAtOnce;
    std::bitset<65536> created;
};

// Two's complement of the width: above 2^(bits-1) - 1 reads as value - 2^bits.
int32_t SignedDelta(uint32_t value, int32_t bits)
{
    // At width 5, 15 stays 15 while 31 becomes 31 - 32 = -1. Width 0 has no sign bit and would
    // make the shift negative, so it answers 0. The 64-bit arithmetic keeps width 32 from
    // overflowing.
    if (bits <= 0) return 0;
    const int64_t half = int64_t(1) << (bits - 1);
    return int32_t(int64_t(value) >= half ? int64_t(value) - (half << 1) : int64_t(value));
}

const HandlerStatus& Reject(const char* reason) { return RejectPacket(kOpcode, reason); }

// New NPCs stand on the map's 14-bit tiles.
constexpr int64_t kMapTiles = 16384;

// Reads and checks the list half; null when it is good, else the reason. reference: the local
// player's tile the new NPCs are placed from.
const char* ReadPlan(NpcEntityList& npcs, const PacketT& in, int32_t length, int32_t referenceX, int32_t referenceZ,
                     NpcUpdatePlan& plan)
{
    // A length of at least 1 is what lets the kept count be read from the first byte below.
    if (length < 1 || in.Size() < size_t(length)) return "payload cut short";
    plan.kept = in.Data()[0];
    plan.newCount = 0;
    plan.pendingCount = 0;
    // The plan is reused from packet to packet, so marks of the last one must go before any are
    // tested.
    plan.removedAtOnce.reset();
    plan.created.reset();
    const size_t listed = npcs.IndexCount();
    // Kept records carry no index: record i stands for entry i of the list in view, and the
    // entries past the kept count are leaving.
    if (size_t(plan.kept) > listed) return "kept count above the NPCs in view";
    const int32_t deltaBits = npcs.DeltaBits();
    if (deltaBits < 0 || deltaBits > kMaxDeltaBits) return "NPC delta width out of range";

    BitReader bits(in.Data(), size_t(length), 1);
    size_t inView = 0;
    for (int32_t i = 0; i < plan.kept; ++i) {
        KeptRecord& r = plan.keptRecords[size_t(i)];
        r = KeptRecord{};
        r.index = npcs.IndexAt(size_t(i));
        // The apply step uses these entities without a null test and relies on this check.
        if (!npcs.Find(r.index)) return "an NPC in view has no entity";
        if (bits.Read(1) != 0) {
            r.moveType = int8_t(bits.Read(2));
            if (r.moveType == 0) {
                r.update = true;
            } else if (r.moveType == 1) {
                r.steps = 1;
                r.directions[0] = uint8_t(bits.Read(3));
                r.speed = &MoveSpeed::Walk;
                r.update = bits.Read(1) != 0;
            } else if (r.moveType == 2) {
                // With two steps the record takes 11 bits: changed, 2 of type, the two-step flag,
                // 3 + 3 of direction, update. With one step the second direction is missing and it
                // takes 8.
                const bool twoSteps = bits.Read(1) != 0;
                r.directions[0] = uint8_t(bits.Read(3));
                if (twoSteps) r.directions[1] = uint8_t(bits.Read(3));
                r.steps = twoSteps ? 2 : 1;
                r.speed = twoSteps ? &MoveSpeed::Run : &MoveSpeed::Crawl;
                r.update = bits.Read(1) != 0;
            }
        }
        if (bits.Failed()) return "payload cut short";
        if (r.moveType != 3) ++inView;
        if (r.update) ++plan.pendingCount;
    }

    // What the map holds when the new NPCs are read.
    size_t known = npcs.Count();
    if (npcs.RemoveAtOnce()) {
        auto removeAtOnce = [&](int32_t index) {
            // The bitset has 65536 places and test() throws beyond them.
            if (uint32_t(index) > 0xFFFF) return;
            const size_t key = size_t(index);
            // An index already marked, or one without an entity, must not lower the count again.
            if (plan.removedAtOnce.test(key) || !npcs.Find(index)) return;
            plan.removedAtOnce.set(key);
            --known;
        };
        for (size_t i = size_t(plan.kept); i < listed; ++i) removeAtOnce(npcs.IndexAt(i));
        for (int32_t i = 0; i < plan.kept; ++i) {
            if (plan.keptRecords[size_t(i)].moveType == 3) removeAtOnce(plan.keptRecords[size_t(i)].index);
        }
        // If an index stands in the list twice, once kept and once leaving, removal at once would
        // take the entity from under the kept entry.
        for (int32_t i = 0; i < plan.kept; ++i) {
            const KeptRecord& r = plan.keptRecords[size_t(i)];
            if (r.moveType != 3 && uint32_t(r.index) <= 0xFFFF && plan.removedAtOnce.test(size_t(r.index))) {
                return "an NPC kept in view is also removed";
            }
        }
    }

    // The new records end at index 0xFFFF or when fewer than 16 bits are left, so the end mark may
    // be missing.
    while (bits.RemainingBits() >= 16) {
        const uint32_t index = bits.Read(16);
        if (index == kEndOfNew) break;
        // inView counts the kept and the new NPCs and is never below newCount, so this also keeps
        // the newRecords access in bounds.
        if (inView >= NpcEntityList::kCapacity) return "more than 1024 NPCs in view";
        NewRecord& r = plan.newRecords[plan.newCount];
        r.index = int32_t(index);
        // The type sits between the two deltas, so the order of these reads matters. A record is
        // 38 bits plus twice the delta width: 48 bits at width 5.
        r.dx = SignedDelta(bits.Read(deltaBits), deltaBits);
        r.typeId = int32_t(bits.Read(15));
        r.dz = SignedDelta(bits.Read(deltaBits), deltaBits);
        r.force = bits.Read(1) != 0;
        r.update = bits.Read(1) != 0;
        r.facing = int32_t(bits.Read(3));
        r.level = int32_t(bits.Read(2));
        if (bits.Failed()) return "payload cut short";
        // Added in 64 bits because a 32-bit wide delta could overflow an int32_t sum.
        const int64_t tileX = int64_t(referenceX) + r.dx;
        const int64_t tileZ = int64_t(referenceZ) + r.dz;
        if (tileX < 0 || tileX >= kMapTiles || tileZ < 0 || tileZ >= kMapTiles) return "new NPC outside the map";
        // An index counts as present if this packet has already made it, or if the table holds it
        // and it is not removed first. Only the others take a new place, so an index listed twice
        // is counted once.
        const bool exists = plan.created.test(index) || (npcs.Find(r.index) && !plan.removedAtOnce.test(index));
        if (!exists) {
            if (known >= NpcEntityList::kCapacity) return "NPC table full";
            ++known;
            plan.created.set(index);
        }
        ++plan.newCount;
        ++inView;
        if (r.update) ++plan.pendingCount;
    }
    plan.endBit = bits.BitPosition();
    // Every listed update starts with two skipped bytes.
    const uint64_t blocksStart = (plan.endBit + 7) / 8;
    // The blocks start at the next whole byte: endBit 41 gives byte 6. With length 11 that leaves
    // 5 bytes, too few for 3 updates at 2 bytes each.
    if (uint64_t(length) - blocksStart < uint64_t(plan.pendingCount) * 2) return "update blocks cut short";
    return nullptr;
}

// The node's facing of a new NPC: eighths of a turn, turned half a turn, about the up axis.
Quaternion FacingRotation(int32_t facing)
{
    constexpr float kPi = 3.14159265358979f;
    // Facing 2 is a = pi/2, which becomes -pi/2 after the half turn; facing 0 becomes pi.
    float a = float(facing) * 0.7853981633974483f;
    while (a > kPi) a -= 6.283185307f;
    while (a <= -kPi) a += 6.283185307f;
    // Choosing the sign by the side of zero keeps the angle within -pi to pi without another
    // wrapping loop.
    const float turned = a > 0.0f ? a - kPi : a + kPi;
    return Quaternion(0.0f, std::sin(turned / 2.0f), 0.0f, std::cos(turned / 2.0f));
}

// The NPC leaves the scene and the list.
void RemoveNpc(NpcEntityList& npcs, int32_t index, NpcEntity& npc)
{
    if (SceneNode* node = npc.Node()) {
        node->RemoveFromParent();
        node->MarkDirty(kNodeParentChanged);
    }
    npc.OnRemove();
    // May drop the list's reference to the NPC, so the caller must hold its own shared_ptr for as
    // long as it uses npc.
    npcs.EraseById(index);
}

}  // namespace

const HandlerStatus& HandleNpcUpdate(HandlerContext& context, PacketT& in, int32_t length)
{
    if (context.npcList == nullptr || context.entityBlocks == nullptr) {
        in.Seek(in.Size());
        return HandlerStatus::Handled;
    }
    NpcEntityList& npcs = *context.npcList;
    int32_t referenceX = 0;
    int32_t referenceZ = 0;
    if (context.players) context.players->LocalReferenceTile(referenceX, referenceZ);
    // The plan holds two 65536-bit sets and over a thousand records, so it is kept per thread and
    // not on the stack. The failure text is too, so its characters outlive this call.
    thread_local NpcUpdatePlan plan;
    thread_local std::string blockFailure;
    if (const char* reason = ReadPlan(npcs, in, length, referenceX, referenceZ, plan)) return Reject(reason);

    // Every listed NPC's blocks are read before anything changes: kept records first, then the
    // new ones, as the list half gives them.
    const int32_t tick = context.logicTicks ? *context.logicTicks : 0;
    EntityBlockReader& reader = *context.entityBlocks;
    EntityBlockTimes times;
    times.tick = tick;
    if (TickSyncTable* table = TickSyncTable::Instance()) times.syncTick = table->CurrentTick();
    in.Seek((plan.endBit + 7) / 8);
    // Empties the pending groups, so that ApplyNpcBlocks runs only what this packet brings.
    reader.DiscardNpcBlocks();
    // Returns whether to go on to the next NPC. A failure or a retry ends the reading, and so does
    // a group that takes the rest of the payload, after which the remaining updates have no bytes
    // to read.
    auto readBlocks = [&](int32_t index, const NpcBlockTarget& target, EntityBlockRead& result) {
        std::string why;
        result = in.Skip(2) ? reader.ReadNpcBlocks(npcs, target, index, times, in, why) : EntityBlockRead::Failed;
        if (result == EntityBlockRead::Failed) {
            if (why.empty()) why = "update blocks cut short";
            blockFailure = "NPC " + std::to_string(index) + ": " + why;
        }
        return result == EntityBlockRead::Read && !reader.TakesRestOfPayload();
    };
    // Starts as Read so that a packet without any updates passes the check after the loops.
    EntityBlockRead blocks = EntityBlockRead::Read;
    bool more = true;
    for (int32_t i = 0; i < plan.kept && more; ++i) {
        const KeptRecord& r = plan.keptRecords[size_t(i)];
        if (!r.update) continue;
        NpcBlockTarget target;
        target.npc = npcs.Find(r.index).get();
        more = readBlocks(r.index, target, blocks);
    }
    for (size_t i = 0; i < plan.newCount && more; ++i) {
        const NewRecord& r = plan.newRecords[i];
        if (!r.update) continue;
        NpcBlockTarget target;
        target.listedNew = true;
        target.typeId = r.typeId;
        // An NPC the packet makes, or removes first and makes anew, has no entity yet.
        const bool remade = uint32_t(r.index) <= 0xFFFF && plan.removedAtOnce.test(size_t(r.index));
        // The old entity of a remade index will be gone when the blocks run, so the target is left
        // without it.
        if (!remade) target.npc = npcs.Find(r.index).get();
        more = readBlocks(r.index, target, blocks);
    }
    if (blocks != EntityBlockRead::Read) {
        reader.DiscardNpcBlocks();
        // Answered before anything in the list has changed, so the packet can be read again from
        // its start.
        if (blocks == EntityBlockRead::Retry) return HandlerStatus::Retry;
        // The reads stopped at the payload's limit; the reason says where.
        in.ClearFailure();
        return Reject(blockFailure.c_str());
    }

    // Stamped on every NPC this packet lists; the last removal pass compares against it.
    const int32_t counter = npcs.NextUpdate();
    InlineList<int32_t, NpcEntityList::kCapacity>& removals = npcs.Removals();
    InlineList<int32_t, NpcEntityList::kCapacity>& pending = npcs.PendingUpdates();
    removals.Clear();
    pending.Clear();

    // The tail of the list has to be saved before SetIndexCount(0) empties it. The kept entries
    // are then put back from the plan, in their old order.
    for (size_t i = size_t(plan.kept); i < npcs.IndexCount(); ++i) removals.PushBack(npcs.IndexAt(i));
    npcs.SetIndexCount(0);
    for (int32_t i = 0; i < plan.kept; ++i) {
        const KeptRecord& r = plan.keptRecords[size_t(i)];
        if (r.moveType == 3) {
            removals.PushBack(r.index);
            continue;
        }
        std::shared_ptr<NpcEntity> npc = npcs.Find(r.index);
        npcs.AppendIndex(r.index);
        npc->lastUpdate = counter;
        for (uint8_t s = 0; s < r.steps; ++s) NpcEntityList::StepNpc(*npc, r.directions[s], *r.speed);
        if (r.update) pending.PushBack(r.index);
    }

    bool removed = false;
    // Done before the new NPCs are added, so that an index which leaves and returns gets a fresh
    // entity. Without the flag such an NPC is still in the table and keeps its entity.
    if (npcs.RemoveAtOnce()) {
        for (int32_t index : removals) {
            if (std::shared_ptr<NpcEntity> npc = npcs.Find(index)) {
                RemoveNpc(npcs, index, *npc);
                removed = true;
            }
        }
        removals.Clear();
        npcs.ClearRemoveAtOnce();
    }

    for (size_t i = 0; i < plan.newCount; ++i) {
        const NewRecord& r = plan.newRecords[i];
        std::shared_ptr<NpcEntity> npc = npcs.Find(r.index);
        const bool createdNow = !npc;
        if (createdNow) {
            npc = npcs.CreateNpc(r.index);
            npcs.Add(r.index, npc);
        }
        npcs.AppendIndex(r.index);
        npc->lastUpdate = counter;
        npc->StopSound(kMovementSoundType, kMovementSoundFade);
        npc->SetTypeId(r.typeId);
        if (r.update) pending.PushBack(r.index);
        // Only a fresh entity takes the packet's facing; one that was already there keeps its
        // rotation.
        if (createdNow) {
            if (SceneNode* node = npc->Node()) {
                node->SetRotation(FacingRotation(r.facing));
                node->MarkDirty(kNodeRotationScaleChanged);
            }
        }
        // 256 is half a tile. On tile 100 a fresh NPC stands at 100 * 512 + 256 = 51456, while one
        // already present with size 2 gets 51200 + 512 = 51712.
        const float centre = createdNow ? 256.0f : float(npc->size * 256);
        MoveStepEntry step;
        step.level = r.level;
        step.x = float(referenceX + r.dx) * kTile + centre;
        step.y = 0.0f;
        step.z = float(referenceZ + r.dz) * kTile + centre;
        npc->JumpToStep(tick, step, r.force);
    }

    // Runs after the types and positions are set and every new entity exists, since the blocks
    // were read for NPCs that may not have been made yet.
    reader.ApplyNpcBlocks(npcs);

    for (int32_t index : removals) {
        std::shared_ptr<NpcEntity> npc = npcs.Find(index);
        // An NPC that left and was listed again carries this packet's counter and stays.
        if (!npc || npc->lastUpdate == counter) continue;
        RemoveNpc(npcs, index, *npc);
        removed = true;
    }
    // The camera's targets are resolved again only if an NPC was removed, the payload was used up
    // exactly and every listed index has an entity.
    if (in.position == uint64_t(length) && removed && context.camera) {
        bool allListed = true;
        for (size_t i = 0; i < npcs.IndexCount() && allListed; ++i) allListed = npcs.Find(npcs.IndexAt(i)) != nullptr;
        if (allListed) context.camera->ResolveTargetRefs();
    }
    return HandlerStatus::Handled;
}

}  // namespace mrv
