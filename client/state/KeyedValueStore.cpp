// The keyed value store.
#include "client/state/KeyedValueStore.h"

#include <iterator>

#include "client/config/VarDomainDescriptor.h"
#include "client/state/ChangeTracker.h"
#include "client/state/ClientVarDomain.h"
#include "client/values/VarBits.h"
#include "core/log/Logger.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

// Holds values by kind, id and pair until ApplyDue hands them to the client variables or the
// attached target. The setters find or create an entry through Write, which puts it in the apply
// queue or, for an inactive write, in the release queue with a due time; an active write then
// fills the slots. ApplyDue walks both queues: a finished entry is unqueued and erased, while one
// whose variable definition is not there yet stays for the next pass. The queues hold raw pointers
// into m_entries, so an entry must leave its queue before it is erased.
constexpr int32_t kClientVarDomain = 2;

// Kinds 3 to 13, 15 and 17 to 21 (14 is the walk destination, 16 is not used).
bool IsComponentKind(int32_t kind)
{
    return kind >= 3 && kind <= 21 && kind != int32_t(KeyedKind::WalkDestination) && kind != 16;
}

}  // namespace

KeyedValueStore::KeyedValueStore(ClientApp* app)
    : m_app(app),
      m_applyQueue(Queue::allocator_type(&m_applyPool)),
      m_releaseQueue(Queue::allocator_type(&m_releasePool)),
      m_entries(EntryMap::allocator_type(&m_entryPool))
{
}

// Without definitions or client variables, written variable entries wait in their queue; without a
// target, component entries are dropped at their turn; without a change tracker, variables are set
// but no change is posted.
void KeyedValueStore::Attach(VarTypeSource* definitions, ClientVarDomain* clientVars, ChangeTracker* changes,
                             IKeyedValueTarget* target)
{
    m_definitions = definitions;
    m_clientVars = clientVars;
    m_changes = changes;
    m_target = target;
}

void KeyedValueStore::OnMainStateChange(int32_t oldState, int32_t newState)
{
    // A step into or out of kWorldLoginStep keeps the pending values; any other change of state
    // throws them away unapplied.
    if (oldState == kWorldLoginStep || newState == kWorldLoginStep) {
        return;
    }
    Clear();
}

void KeyedValueStore::Clear()
{
    // The queues go first because they point into m_entries. m_nextSerial is left running, so
    // serials do not start over after a clear.
    m_applyQueue.clear();
    m_releaseQueue.clear();
    m_entries.clear();
    m_updateCounter = 0;
    m_changed = false;
}

KeyedValueEntry& KeyedValueStore::GetOrCreate(int32_t kind, int32_t id, bool* created, int32_t pair)
{
    if (created != nullptr) *created = false;
    const KeyedValueKey key{kind, id, pair};
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        return it->second;
    }
    KeyedValueEntry& entry = m_entries[key];
    entry.kind = kind;
    entry.id = id;
    entry.pair = pair;
    entry.serial = m_nextSerial++;
    if (created != nullptr) *created = true;
    return entry;
}

// Takes the entry out of whichever queue holds it. Activate and Release call this before they
// insert, which keeps an entry from being in both queues.
void KeyedValueStore::Take(KeyedValueEntry& entry)
{
    if (entry.inReleaseQueue) m_releaseQueue.erase(&entry);
    if (entry.inApplyQueue) m_applyQueue.erase(&entry);
    entry.inReleaseQueue = false;
    entry.inApplyQueue = false;
}

void KeyedValueStore::Activate(KeyedValueEntry& entry)
{
    entry.active = true;
    // With a release pending the entry stays in the release queue, so a value written after an
    // inactive write is held until the due time.
    if (entry.releaseTime != 0) {
        return;  // applied when its release is due
    }
    Take(entry);
    m_applyQueue.insert(&entry);
    entry.inApplyQueue = true;
}

void KeyedValueStore::Release(KeyedValueEntry& entry)
{
    // A repeated release moves the due time further out. An entry that was written but not yet
    // applied keeps active set, so its value is still applied when due.
    entry.releaseTime = FrameClock::NowMs() + kReleaseDelayMs;
    Take(entry);
    m_releaseQueue.insert(&entry);
    entry.inReleaseQueue = true;
}

KeyedValueEntry& KeyedValueStore::Write(bool active, KeyedKind kind, int32_t id, int32_t pair)
{
    KeyedValueEntry& entry = GetOrCreate(int32_t(kind), id, nullptr, pair);
    if (active) {
        Activate(entry);
    } else {
        Release(entry);
    }
    return entry;
}

void KeyedValueStore::WriteInts(bool active, KeyedKind kind, int32_t id, std::initializer_list<int32_t> values,
                                int32_t pair)
{
    KeyedValueEntry& entry = Write(active, kind, id, pair);
    // An inactive write leaves the slots alone, so a value written earlier still goes out with the
    // release.
    if (!active) return;
    Variant* const slots[] = {&entry.slot1, &entry.slot2, &entry.slot3};
    size_t index = 0;
    for (int32_t value : values) {
        // Values past the third are ignored, and slots without a value in the list keep what they
        // held.
        if (index < std::size(slots)) slots[index++]->SetInt(value);
    }
}

void KeyedValueStore::SetClientInt(bool active, const VarTypeRef& type, int32_t value)
{
    if (!type) return;
    WriteInts(active, KeyedKind::ClientInt, type->Id(), {value});
}

void KeyedValueStore::SetClientString(bool active, const VarTypeRef& type, std::string_view text)
{
    if (!type) return;
    KeyedValueEntry& entry = Write(active, KeyedKind::ClientString, type->Id());
    if (active) entry.slot1.AssignStringView(text);
}

void KeyedValueStore::SetVarBits(bool active, const VarBitTypeRef& bits, int32_t value, bool* fitted)
{
    if (!bits || !bits->Base()) {
        if (fitted != nullptr) *fitted = false;
        return;
    }
    // Bit writes use the ClientInt entry of their base variable, so several of them, or one after
    // a SetClientInt, build on the same pending value.
    KeyedValueEntry& entry = Write(active, KeyedKind::ClientInt, bits->Base()->Id());
    if (!active) {
        return;
    }
    // An empty slot starts from the live value, or from the default without client variables, so
    // that the bits outside the range survive the write.
    if (!entry.slot1.HasValue()) {
        const int32_t current = m_clientVars != nullptr ? m_clientVars->GetValue(bits->Base()).AsInt()
                                                        : bits->Base()->GetDefaultValue().AsInt();
        entry.slot1.SetInt(current);
    }
    // The one insertion of every bit writer: a 32-bit range takes any value.
    entry.slot1.SetInt(InsertBits(entry.slot1.AsInt(), value, bits->Bits(), fitted));
}

void KeyedValueStore::SetComponentText(bool active, int32_t packedId, std::string_view text)
{
    KeyedValueEntry& entry = Write(active, KeyedKind::ComponentText, packedId);
    // The text ends at its first zero byte; without one, find returns npos and substr keeps it
    // whole.
    if (active) entry.slot1.AssignStringView(text.substr(0, text.find('\0')));
}

void KeyedValueStore::SetComponentModel(bool active, int32_t packedId, int32_t modelKind, int32_t modelId, int32_t third)
{
    // slot1 takes the id and slot2 the kind, the reverse of the parameter order.
    WriteInts(active, KeyedKind::ComponentModel, packedId, {modelId, modelKind, third});
}

void KeyedValueStore::SetModelAnimation(bool active, int32_t packedId, int32_t animation)
{
    WriteInts(active, KeyedKind::ModelAnimation, packedId, {animation});
}

void KeyedValueStore::SetComponentColour(bool active, int32_t packedId, int32_t colour)
{
    WriteInts(active, KeyedKind::ComponentColour, packedId, {colour});
}

void KeyedValueStore::SetComponentHidden(bool active, int32_t packedId, int32_t hidden)
{
    // Only the low byte is kept: 256 becomes 0 and -1 becomes 255.
    WriteInts(active, KeyedKind::ComponentHidden, packedId, {hidden & 0xFF});
}

void KeyedValueStore::SetModelAngles(bool active, int32_t packedId, int32_t xAngle, int32_t yAngle, int32_t zoom)
{
    WriteInts(active, KeyedKind::ModelAngles, packedId, {xAngle, yAngle, zoom});
}

void KeyedValueStore::SetComponentObject(bool active, int32_t packedId, int32_t objectId, int32_t count)
{
    WriteInts(active, KeyedKind::ComponentObject, packedId, {objectId, count});
}

void KeyedValueStore::SetModelOffsets(bool active, int32_t packedId, int32_t xOffset, int32_t yOffset, int32_t zAngle)
{
    WriteInts(active, KeyedKind::ModelOffsets, packedId, {xOffset, yOffset, zAngle});
}

void KeyedValueStore::SetComponentPosition(bool active, int32_t packedId, int32_t x, int32_t y)
{
    WriteInts(active, KeyedKind::ComponentPosition, packedId, {x, y});
}

void KeyedValueStore::SetScrollPosition(bool active, int32_t packedId, int32_t scroll)
{
    WriteInts(active, KeyedKind::ScrollPosition, packedId, {scroll});
}

void KeyedValueStore::SetComponentSprite(bool active, int32_t packedId, int32_t sprite)
{
    WriteInts(active, KeyedKind::ComponentSprite, packedId, {sprite});
}

void KeyedValueStore::SetWalkDestination(bool active, int32_t x, int32_t z, int32_t low, int32_t high, int32_t secondX,
                                         int32_t secondZ, int32_t secondTag)
{
    // The id is 0 for each walk destination, so a new one overwrites the one still pending.
    KeyedValueEntry& entry = Write(active, KeyedKind::WalkDestination, 0);
    if (!active) return;
    entry.slot1.AssignVector(VectorValue{-1, float(x), 0.0f, float(z)});
    // low goes through uint32_t so that a negative one does not sign-extend over high: high 1 and
    // low -1 give 0x1FFFFFFFF.
    entry.slot2.SetInt64(int64_t(uint64_t(uint32_t(high)) << 32 | uint32_t(low)));
    entry.slot3.AssignVector(VectorValue{secondTag, float(secondX), 0.0f, float(secondZ)});
}

void KeyedValueStore::SetTextFont(bool active, int32_t packedId, int32_t font)
{
    WriteInts(active, KeyedKind::TextFont, packedId, {font});
}

void KeyedValueStore::SetRecolour(bool active, int32_t packedId, int32_t pairNumber, int32_t find, int32_t replace)
{
    // The pair number is in the key as well as in slot1, so pairs 0 and 1 of one component wait as
    // two entries instead of overwriting each other.
    WriteInts(active, KeyedKind::Recolour, packedId, {pairNumber, find, replace}, pairNumber);
}

void KeyedValueStore::SetRetexture(bool active, int32_t packedId, int32_t pairNumber, int32_t find, int32_t replace)
{
    WriteInts(active, KeyedKind::Retexture, packedId, {pairNumber, find, replace}, pairNumber);
}

void KeyedValueStore::SetTextFlag(bool active, int32_t packedId, int32_t flag)
{
    WriteInts(active, KeyedKind::TextFlag, packedId, {flag});
}

void KeyedValueStore::SetSpriteFlag(bool active, int32_t packedId, int32_t flag)
{
    WriteInts(active, KeyedKind::SpriteFlag, packedId, {flag});
}

void KeyedValueStore::SetTextOption(bool active, int32_t packedId, int32_t flag)
{
    WriteInts(active, KeyedKind::TextOption, packedId, {flag & 0xFF});
}

// True means the entry is finished and may be erased, whether or not anything was applied; false
// leaves it queued for the next ApplyDue.
bool KeyedValueStore::ApplyEntry(KeyedValueEntry& entry)
{
    if (!entry.active) {
        return true;  // released and never written: nothing to apply
    }
    if (entry.kind == int32_t(KeyedKind::ClientInt) || entry.kind == int32_t(KeyedKind::ClientString)) {
        if (m_definitions == nullptr || m_clientVars == nullptr) {
            return false;
        }
        const ArchiveStatus* status = ArchiveStatus::Pending;
        const VarTypeRef type = m_definitions->GetVarType(FindVarDomain(kClientVarDomain), entry.id, &status);
        if (!type) {
            // Only a Missing status ends the wait; with any other one the entry is tried again on
            // the next pass.
            if (status != ArchiveStatus::Missing) return false;
            // No such variable at all: waiting would keep the entry queued for ever.
            Logger::Instance().Printf("Keyed value for client variable %d dropped: the variable has no definition",
                                      entry.id);
            return true;
        }
        m_clientVars->SetValue(type, entry.slot1);
        if (m_changes != nullptr) {
            m_changes->Post(entry.kind == int32_t(KeyedKind::ClientInt) ? ChangeTracker::kClientIntRing : ChangeTracker::kClientStringRing, entry.id);
        }
        return true;
    }
    if (m_target != nullptr && (IsComponentKind(entry.kind) || entry.kind == int32_t(KeyedKind::WalkDestination))) {
        m_target->ApplyKeyedEntry(entry);
    }
    return true;
}

// Runs after the walk over the queue, since erasing an entry during it would invalidate the loop's
// iterator.
void KeyedValueStore::UnqueueEntries(const std::vector<KeyedValueEntry*>& list, Queue& queue)
{
    for (KeyedValueEntry* entry : list) {
        queue.erase(entry);
    }
}

void KeyedValueStore::EraseKeys(const KeyedValueKey* first, const KeyedValueKey* last)
{
    for (; first != last; ++first) {
        auto it = m_entries.find(*first);
        if (it == m_entries.end()) continue;
        it->second.slot3.Reset();
        it->second.slot2.Reset();
        it->second.slot1.Reset();
        m_entries.erase(it);
    }
}

void KeyedValueStore::ApplyDue(int64_t nowMs)
{
    m_unqueue.clear();
    m_appliedKeys.clear();
    m_releasedKeys.clear();
    for (KeyedValueEntry* entry : m_applyQueue) {
        if (!ApplyEntry(*entry)) continue;
        m_unqueue.push_back(entry);
        m_appliedKeys.push_back({entry->kind, entry->id, entry->pair});
    }
    UnqueueEntries(m_unqueue, m_applyQueue);
    m_unqueue.clear();
    for (KeyedValueEntry* entry : m_releaseQueue) {
        // An entry is due when its time is equal to nowMs or earlier, so nowMs has to come from
        // the clock that Release reads. One that is due but cannot be applied yet stays queued.
        if (entry->releaseTime > nowMs || !ApplyEntry(*entry)) continue;
        m_unqueue.push_back(entry);
        m_releasedKeys.push_back({entry->kind, entry->id, entry->pair});
    }
    UnqueueEntries(m_unqueue, m_releaseQueue);
    m_unqueue.clear();
    // Erasing comes last, once neither queue points at these entries any more.
    EraseKeys(m_releasedKeys.data(), m_releasedKeys.data() + m_releasedKeys.size());
    EraseKeys(m_appliedKeys.data(), m_appliedKeys.data() + m_appliedKeys.size());
}

// The pointer holds only until the entry is applied and erased or the store is cleared.
const KeyedValueEntry* KeyedValueStore::Find(int32_t kind, int32_t id, int32_t pair) const
{
    auto it = m_entries.find(KeyedValueKey{kind, id, pair});
    return it != m_entries.end() ? &it->second : nullptr;
}

}  // namespace mrv
