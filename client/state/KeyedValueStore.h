// Pending changes to client state that is also changed locally: the latest value recorded under
// a key (kind, id), applied once per logic tick in the order the keys were first recorded, then
// forgotten. A local change releases its key: a server value for it is held back until 500 ms
// after the latest release. The store also counts the server packets that write it, for the
// client's acknowledgement. Main thread only; times are frame-clock milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "app/IClientModule.h"
#include "client/config/records/VarBitType.h"
#include "client/config/records/VarType.h"
#include "client/values/Variant.h"
#include "core/container/InPlaceNodePool.h"

namespace mrv {

class ChangeTracker;
class ClientApp;
class ClientVarDomain;

enum class KeyedKind : int32_t {
    ClientInt = 1,
    ClientString = 2,
    ComponentText = 3,
    ComponentModel = 4,
    ModelAnimation = 5,
    ComponentColour = 6,
    ComponentHidden = 7,
    ModelAngles = 8,
    ComponentObject = 9,
    ModelOffsets = 10,
    ComponentPosition = 11,
    ScrollPosition = 12,
    ComponentSprite = 13,
    WalkDestination = 14,
    TextFont = 15,
    Recolour = 17,
    Retexture = 18,
    TextFlag = 19,
    SpriteFlag = 20,
    TextOption = 21,
};

// Kinds 17 and 18 keep one entry per pair number of a component; other kinds use pair 0.
struct KeyedValueKey {
    int32_t kind = 0;
    int32_t id = 0;
    int32_t pair = 0;
    bool operator<(const KeyedValueKey& other) const
    {
        if (kind != other.kind) return kind < other.kind;
        if (id != other.id) return id < other.id;
        return pair < other.pair;
    }
};

struct KeyedValueEntry {
    int32_t kind = 0;
    // Variable id, packed component id (interface << 16 | component) or 0.
    int32_t id = 0;
    int32_t pair = 0;
    int32_t serial = 0;
    bool inReleaseQueue = false;
    bool inApplyQueue = false;
    // 0: not released.
    int64_t releaseTime = 0;
    // A value was recorded.
    bool active = false;
    Variant slot1;
    Variant slot2;
    Variant slot3;
};

// What applies the component kinds and the walk destination (the interface runtime and the
// world view). An entry it cannot apply (interface not loaded, component missing or of another
// type) is erased like an applied one.
class IKeyedValueTarget {
public:
    virtual void ApplyKeyedEntry(const KeyedValueEntry& entry) = 0;

protected:
    ~IKeyedValueTarget() = default;
};

class KeyedValueStore final : public IClientModule {
public:
    static constexpr size_t kQueueNodes = 1536;
    static constexpr size_t kEntryNodes = 2048;
    static constexpr int32_t kWorldLoginStep = 35;
    static constexpr int64_t kReleaseDelayMs = 500;

    struct BySerial {
        bool operator()(const KeyedValueEntry* a, const KeyedValueEntry* b) const { return a->serial < b->serial; }
    };
    using QueuePool = InPlaceNodePool<kTreeNodeBytes<KeyedValueEntry*>, kQueueNodes>;
    using EntryPool = InPlaceNodePool<kTreeNodeBytes<std::pair<const KeyedValueKey, KeyedValueEntry>>, kEntryNodes>;
    using Queue = std::set<KeyedValueEntry*, BySerial, PoolAllocator<KeyedValueEntry*, QueuePool>>;
    using EntryMap = std::map<KeyedValueKey, KeyedValueEntry, std::less<KeyedValueKey>,
                              PoolAllocator<std::pair<const KeyedValueKey, KeyedValueEntry>, EntryPool>>;

    explicit KeyedValueStore(ClientApp* app);
    KeyedValueStore(const KeyedValueStore&) = delete;
    KeyedValueStore& operator=(const KeyedValueStore&) = delete;

    // What kinds 1 and 2 apply through: the definitions of domain 2, the client-variable domain
    // and the change tracker; and the target of the other kinds. Any may be null: a kind 1 or 2
    // entry then waits, another kind's entry is erased without effect.
    void Attach(VarTypeSource* definitions, ClientVarDomain* clientVars, ChangeTracker* changes,
                IKeyedValueTarget* target);

    // Neither state 35: every entry and both queues emptied, the counts reset.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // The entry of the key, made (next serial, in no queue, inactive) when missing.
    KeyedValueEntry& GetOrCreate(int32_t kind, int32_t id, bool* created = nullptr, int32_t pair = 0);
    // A value follows: into the apply queue unless the entry waits for its release time.
    void Activate(KeyedValueEntry& entry);
    // A local change: due 500 ms from the frame clock's now, in the release queue.
    void Release(KeyedValueEntry& entry);

    // The per-kind writers: active false releases the key; true activates it and fills the
    // slots. The variable writers do nothing without a definition.
    void SetClientInt(bool active, const VarTypeRef& type, int32_t value);
    void SetClientString(bool active, const VarTypeRef& type, std::string_view text);
    // Kind 1 for the bit-variable's base: slot 1 (first the domain's current value when empty)
    // with the bits inserted when the value fits; fitted says whether it did.
    void SetVarBits(bool active, const VarBitTypeRef& bits, int32_t value, bool* fitted = nullptr);
    void SetComponentText(bool active, int32_t packedId, std::string_view text);
    void SetComponentModel(bool active, int32_t packedId, int32_t modelKind, int32_t modelId, int32_t third);
    void SetModelAnimation(bool active, int32_t packedId, int32_t animation);
    void SetComponentColour(bool active, int32_t packedId, int32_t colour);
    void SetComponentHidden(bool active, int32_t packedId, int32_t hidden);
    void SetModelAngles(bool active, int32_t packedId, int32_t xAngle, int32_t yAngle, int32_t zoom);
    void SetComponentObject(bool active, int32_t packedId, int32_t objectId, int32_t count);
    void SetModelOffsets(bool active, int32_t packedId, int32_t xOffset, int32_t yOffset, int32_t zAngle);
    void SetComponentPosition(bool active, int32_t packedId, int32_t x, int32_t y);
    void SetScrollPosition(bool active, int32_t packedId, int32_t scroll);
    void SetComponentSprite(bool active, int32_t packedId, int32_t sprite);
    void SetWalkDestination(bool active, int32_t x, int32_t z, int32_t low, int32_t high, int32_t secondX,
                            int32_t secondZ, int32_t secondTag);
    void SetTextFont(bool active, int32_t packedId, int32_t font);
    void SetRecolour(bool active, int32_t packedId, int32_t pairNumber, int32_t find, int32_t replace);
    void SetRetexture(bool active, int32_t packedId, int32_t pairNumber, int32_t find, int32_t replace);
    void SetTextFlag(bool active, int32_t packedId, int32_t flag);
    void SetSpriteFlag(bool active, int32_t packedId, int32_t flag);
    void SetTextOption(bool active, int32_t packedId, int32_t flag);

    // A server packet changed client state: the update counter up by one, acknowledgement
    // pending (client packet 82 carries the counter).
    void MarkChanged()
    {
        ++m_updateCounter;
        m_changed = true;
    }
    int32_t ReceiveCount() const { return m_updateCounter; }
    bool AckPending() const { return m_changed; }
    // The acknowledgement went out.
    void ClearAckPending() { m_changed = false; }

    // Steps 1 to 6 of the tick: the apply queue, then the released entries due by nowMs; every
    // applied or expired entry is erased.
    void ApplyDue(int64_t nowMs);
    // Applies an active entry; false only for an active kind 1 or 2 entry whose definition (or
    // domain) is not there yet.
    bool ApplyEntry(KeyedValueEntry& entry);
    void UnqueueEntries(const std::vector<KeyedValueEntry*>& list, Queue& queue);
    void EraseKeys(const KeyedValueKey* first, const KeyedValueKey* last);

    const KeyedValueEntry* Find(int32_t kind, int32_t id, int32_t pair = 0) const;
    size_t EntryCount() const { return m_entries.size(); }
    const Queue& ApplyQueue() const { return m_applyQueue; }
    const Queue& ReleaseQueue() const { return m_releaseQueue; }
    // Nodes in use from the store's own pools; more come from the heap.
    size_t InlineEntryNodes() const { return m_entryPool.InUse(); }
    size_t InlineApplyNodes() const { return m_applyPool.InUse(); }
    ClientApp* App() const { return m_app; }

private:
    KeyedValueEntry& Write(bool active, KeyedKind kind, int32_t id, int32_t pair = 0);
    // Write, then (when active) slots 1, 2 and 3 in turn from the values given.
    void WriteInts(bool active, KeyedKind kind, int32_t id, std::initializer_list<int32_t> values, int32_t pair = 0);
    void Take(KeyedValueEntry& entry);
    void Clear();

    ClientApp* m_app;
    VarTypeSource* m_definitions = nullptr;
    ClientVarDomain* m_clientVars = nullptr;
    ChangeTracker* m_changes = nullptr;
    IKeyedValueTarget* m_target = nullptr;
    int32_t m_updateCounter = 0;
    bool m_changed = false;
    int32_t m_nextSerial = 0;
    QueuePool m_applyPool;
    QueuePool m_releasePool;
    EntryPool m_entryPool;
    Queue m_applyQueue;
    Queue m_releaseQueue;
    EntryMap m_entries;
    // The tick's lists, kept for their capacity.
    std::vector<KeyedValueEntry*> m_unqueue;
    std::vector<KeyedValueKey> m_appliedKeys;
    std::vector<KeyedValueKey> m_releasedKeys;
};

}  // namespace mrv
