// Drop-down entries: id lookup, adding, selection and its events, visibility, sprites and the
// property block.
#include "client/ui/components/DropDownData.h"

#include <algorithm>

#include "client/renderer/materials/TextureManager.h"
#include "client/ui/components/TypeBlockReader.h"

namespace mrv {

using namespace blocks;

DropDownData::DropDownData(void* owner_, uint16_t kind_) : Component(owner_, kType, kind_)
{
    stopsHoverBelow = 1;
    textStyle.alignY = 1;
}

bool DropDownData::Decode(PacketT& buffer, int32_t version)
{
    // The reads below follow the block's layout, so their order and widths must not change; one
    // skipped or added field shifts everything after it.
    active = ReadBool(buffer) ? 1 : 0;
    visibleRows = buffer.ReadU8();
    maxSelections = buffer.ReadU8();
    rowHeight = buffer.ReadU8();
    arrowSize = buffer.ReadU8();
    arrowMargin = buffer.ReadU8();
    const uint16_t count = buffer.ReadU16();
    // The block describes the whole list: nothing of an earlier one stays.
    entries.clear();
    spriteRecords.clear();
    idTable.clear();
    selection.Clear();
    hiddenCount = 0;
    entries.resize(count);
    for (uint16_t slot = 0; slot < count; ++slot) {
        // The slot serves as the id until the id list is read. With idTable empty, FindSlot
        // already works on that basis.
        entries[slot].id = slot;
        ReadString(buffer, entries[slot].text);
    }
    // The id section repeats the count. If it differs, reading stops here: entries keep their
    // slots as ids, and the preselection and the looks stay unread. The result is still true
    // unless the buffer failed.
    if (buffer.ReadU16() != count) {
        return !buffer.Failed();
    }
    for (uint16_t slot = 0; slot < count; ++slot) {
        const int32_t id = int32_t(buffer.ReadU32());
        entries[slot].id = id;
        // Slots are handed over in ascending order, as RecordId requires.
        RecordId(id, slot);
    }
    const uint16_t preselected = buffer.ReadU16();
    for (uint16_t i = 0; i < preselected; ++i) {
        const uint16_t slot = buffer.ReadU16();
        // A slot past the entries, or one already taken, is consumed and ignored.
        if (selection.Size() >= maxSelections || slot >= count ||
            (entries[slot].flags & DropDownEntry::kSelected) != 0) {
            continue;
        }
        selection.PushBack(slot);
        entries[slot].flags |= DropDownEntry::kSelected;
    }
    // Runs after the preselection so that the default only applies when the block selected
    // nothing.
    SelectFirstWhenSingle();
    alpha = ReadTransparency(buffer);
    colour = buffer.ReadU32();
    arrowSprite.Read(buffer, version);
    boxSprite.Read(buffer, version);
    listFrameSprite.Read(buffer, version);
    textStyle.Read(buffer, version);
    scrollBar.Read(buffer, version);
    return !buffer.Failed();
}

uint16_t DropDownData::FindSlot(int32_t id) const
{
    // An empty table means that each id equals its slot, so a range check is enough and no search
    // is needed.
    if (idTable.empty()) {
        return id >= 0 && size_t(id) < entries.size() ? uint16_t(id) : kNoSlot;
    }
    // The table is sorted by id. Where a block repeats an id, lower_bound lands on the first pair,
    // which is the earliest slot.
    auto at = std::lower_bound(idTable.begin(), idTable.end(), id,
                               [](const std::pair<int32_t, uint16_t>& e, int32_t k) { return e.first < k; });
    return at != idTable.end() && at->first == id ? at->second : kNoSlot;
}

void DropDownData::RecordId(int32_t id, uint16_t slot)
{
    if (idTable.empty()) {
        // The table is built only when an id first departs from its slot. Ids 0, 1, 7 leave it
        // empty twice; the third call writes (0,0) and (1,1) and then adds (7,2). This requires
        // one call per slot, in ascending order. Once the table exists, matching ids are recorded
        // too.
        if (id == int32_t(slot)) return;
        for (uint16_t earlier = 0; earlier < slot; ++earlier) {
            idTable.emplace_back(int32_t(earlier), earlier);
        }
    }
    // upper_bound places a repeated id behind the earlier ones, which is what makes the earliest
    // slot win in FindSlot.
    auto at = std::upper_bound(idTable.begin(), idTable.end(), id,
                               [](int32_t k, const std::pair<int32_t, uint16_t>& e) { return k < e.first; });
    idTable.insert(at, {id, slot});
}

void DropDownData::SyncSpriteRecords()
{
    // Records run parallel to entries by slot, so their number has to follow the entries.
    spriteRecords.resize(entries.size());
}

void DropDownData::SelectFirstWhenSingle()
{
    // Keeps a single-choice list from standing without a choice once it has entries. No event is
    // queued, since the user did not pick anything.
    if (maxSelections == 1 && selection.Empty() && !entries.empty()) {
        selection.PushBack(0);
        entries[0].flags |= DropDownEntry::kSelected;
    }
}

bool DropDownData::AddEntry(std::string text, int32_t id)
{
    // Repeated ids are refused, as lookups could not tell the entries apart. The size limit keeps
    // kNoSlot from ever being a real slot.
    if (FindSlot(id) != kNoSlot || entries.size() >= kNoSlot) {
        return false;
    }
    const uint16_t slot = uint16_t(entries.size());
    entries.push_back({std::move(text), id, 0});
    RecordId(id, slot);
    // Lists without sprites carry no records at all; they start with the first SetEntrySprite.
    if (!spriteRecords.empty()) SyncSpriteRecords();
    SelectFirstWhenSingle();
    return true;
}

void DropDownData::ClearEntries()
{
    entries.clear();
    spriteRecords.clear();
    idTable.clear();
    selection.Clear();
    // Queued events name ids of entries that are now gone, so they are dropped too.
    events.Clear();
    hiddenCount = 0;
}

bool DropDownData::SelectEntry(uint16_t slot, bool select, bool fromUser)
{
    if (slot >= entries.size()) {
        return false;
    }
    DropDownEntry& entry = entries[slot];
    // Only the user is held back by the disabled flag; a call from code may still select the
    // entry. Likewise, events are queued for user actions only.
    if (fromUser && (entry.flags & DropDownEntry::kDisabled) != 0) {
        Queue(entry.id, kRefusedDisabled);
        return false;
    }
    const bool isSelected = (entry.flags & DropDownEntry::kSelected) != 0;
    if (maxSelections == 1) {
        // With a limit of one a deselection is accepted but ignored, so the choice can be replaced
        // and not emptied.
        if (!select || isSelected) {
            return true;
        }
        if (selection.Empty()) {
            selection.PushBack(slot);
            entry.flags |= DropDownEntry::kSelected;
            if (fromUser) Queue(entry.id, kSelected);
            return true;
        }
        DropDownEntry& previous = entries[selection[0]];
        previous.flags &= uint8_t(~DropDownEntry::kSelected);
        entry.flags |= DropDownEntry::kSelected;
        selection.Clear();
        selection.PushBack(slot);
        if (fromUser) {
            // The old entry is reported before the new one, so a reader of the queue never sees
            // two selected at once.
            Queue(previous.id, kDeselected);
            Queue(entry.id, kSelected);
        }
        return true;
    }
    if (select) {
        // Selecting a selected slot again changes nothing and queues nothing.
        if (isSelected) return true;
        // A full selection refuses the new entry and keeps the old ones. The call still returns
        // true, so true does not mean that the entry is now selected.
        if (selection.Size() < maxSelections) {
            entry.flags |= DropDownEntry::kSelected;
            selection.PushBack(slot);
            if (fromUser) Queue(entry.id, kSelected);
        } else if (fromUser) {
            Queue(entry.id, kRefusedFull);
        }
        return true;
    }
    for (size_t i = 0; i < selection.Size(); ++i) {
        if (selection[i] != slot) continue;
        entry.flags &= uint8_t(~DropDownEntry::kSelected);
        // The last element fills the gap, so the order is not kept: removing 4 from 4, 7, 9 leaves
        // 9, 7. The entry flag and this list must change together.
        selection[i] = selection[selection.Size() - 1];
        selection.Erase(selection.Size() - 1);
        if (fromUser) Queue(entry.id, kDeselected);
        break;
    }
    return true;
}

bool DropDownData::IsEntrySelected(int32_t id) const
{
    const uint16_t slot = FindSlot(id);
    return slot != kNoSlot && std::find(selection.begin(), selection.end(), slot) != selection.end();
}

bool DropDownData::SetEntryVisible(int32_t id, bool visible)
{
    const uint16_t slot = FindSlot(id);
    if (slot == kNoSlot) return false;
    DropDownEntry& entry = entries[slot];
    const bool hiddenNow = (entry.flags & DropDownEntry::kHidden) != 0;
    // The flag flips only on a real change, so hiding an entry twice counts once. hiddenCount must
    // equal the number of hidden flags, because row counts and VisibleIndexToSlot build on it.
    if (hiddenNow == visible) {
        entry.flags ^= DropDownEntry::kHidden;
        hiddenCount = int16_t(hiddenCount + (visible ? -1 : 1));
    }
    return true;
}

bool DropDownData::IsEntryVisible(int32_t id) const
{
    const uint16_t slot = FindSlot(id);
    return slot != kNoSlot && (entries[slot].flags & DropDownEntry::kHidden) == 0;
}

bool DropDownData::SetEntryEnabled(int32_t id, bool enabled)
{
    const uint16_t slot = FindSlot(id);
    if (slot == kNoSlot) return false;
    DropDownEntry& entry = entries[slot];
    if (enabled) {
        entry.flags &= uint8_t(~DropDownEntry::kDisabled);
    } else {
        // Disabling leaves an existing selection in place; it only stops later choices by the
        // user.
        entry.flags |= DropDownEntry::kDisabled;
    }
    return true;
}

bool DropDownData::IsEntryEnabled(int32_t id) const
{
    const uint16_t slot = FindSlot(id);
    return slot != kNoSlot && (entries[slot].flags & DropDownEntry::kDisabled) == 0;
}

bool DropDownData::SetEntrySprite(int32_t id, int32_t spriteId)
{
    const uint16_t slot = FindSlot(id);
    if (slot == kNoSlot) return false;
    SyncSpriteRecords();
    EntrySprite& record = spriteRecords[slot];
    if (record.spriteId != spriteId) {
        record.spriteId = spriteId;
        // A key of -1 marks the record as stale, and ResolveEntrySprites then drops the old
        // texture and fetches the new one. Setting the same sprite again keeps the loaded texture.
        record.key = -1;
    }
    return true;
}

void DropDownData::SetMaxSelections(int32_t n)
{
    // The limit can be changed for list boxes only; a drop-down keeps the one it has.
    if (visibleRows != 0 || n <= 0) {
        return;
    }
    const uint8_t limit = uint8_t(std::min(n, 255));
    if (limit == 1 && selection.Empty() && !entries.empty()) {
        // The limit is stored first because SelectFirstWhenSingle tests it.
        maxSelections = 1;
        SelectFirstWhenSingle();
        return;
    }
    if (selection.Size() > limit) {
        // Surplus selections are removed from the front: with 2, 5, 8, 9 and a limit of 2, slots 2
        // and 5 lose their flag and 8, 9 move forward. No events are queued for this.
        const size_t drop = selection.Size() - limit;
        for (size_t i = 0; i < drop; ++i) {
            entries[selection[i]].flags &= uint8_t(~DropDownEntry::kSelected);
        }
        for (size_t i = 0; i < limit; ++i) {
            selection[i] = selection[drop + i];
        }
        while (selection.Size() > limit) selection.Erase(selection.Size() - 1);
    }
    maxSelections = limit;
}

bool DropDownData::VisibleIndexToSlot(int32_t& index) const
{
    // Without hidden entries rows and slots are the same, and index is returned without a range
    // check, so callers test it against the entries themselves.
    if (hiddenCount == 0) {
        return true;
    }
    if (size_t(hiddenCount) >= entries.size()) {
        return false;
    }
    int32_t seen = 0;
    for (size_t slot = 0; slot < entries.size(); ++slot) {
        if ((entries[slot].flags & DropDownEntry::kHidden) != 0) continue;
        // index is both input and result. It is overwritten only on a match; a row past the
        // visible entries returns false and leaves it alone.
        if (seen == index) {
            index = int32_t(slot);
            return true;
        }
        ++seen;
    }
    return false;
}

bool DropDownData::ResolveEntrySprites(TextureManager& textures)
{
    bool allUsable = true;
    for (EntrySprite& record : spriteRecords) {
        if (record.spriteId == -1) {
            // The sprite was taken away: the texture is released once, and later calls pass over
            // the record.
            if (record.key != -1) {
                record.key = -1;
                record.texture.reset();
            }
            continue;
        }
        if (record.key == -1) {
            // The key is the sprite id with bit 18 set, so sprite 5 gives 262149. Building it also
            // discards the texture of the previous sprite.
            record.key = int64_t(record.spriteId) | (int64_t(1) << 18);
            record.texture.reset();
        }
        if (record.texture == nullptr) {
            record.texture = textures.GetTexture(record.key);
        }
        if (record.texture == nullptr || !record.texture->IsReady()) {
            // The loop goes on after a texture that is not ready, so the remaining ones are
            // requested in the same call. Missing textures are asked for again on the next one.
            allUsable = false;
        }
    }
    return allUsable;
}

}  // namespace mrv
