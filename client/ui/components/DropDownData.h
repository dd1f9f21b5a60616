// DropDownData: the drop-down list's entries with their ids, states and sprites, the selected
// slots in selection order and the queue of selection events for the runtime class.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/config/InlineVector.h"
#include "client/renderer/materials/TextureEntry.h"
#include "client/ui/components/Component.h"
#include "client/ui/components/ScrollBar.h"
#include "client/ui/components/SpriteRef.h"
#include "client/ui/components/TextStyle.h"

namespace mrv {

class TextureManager;

struct DropDownEntry {
    enum Flags : uint8_t { kHidden = 1 << 0, kDisabled = 1 << 1, kSelected = 1 << 2 };
    std::string text;
    int32_t id = 0;
    uint8_t flags = 0;
};

struct EntrySprite {
    int32_t spriteId = -1;
    int64_t key = -1;
    TextureHandle texture;
};

class DropDownData : public Component {
public:
    static constexpr uint8_t kType = 16;
    static constexpr uint16_t kNoSlot = 0xFFFF;
    enum EventKind : uint32_t { kDeselected = 0, kSelected = 1, kRefusedFull = 2, kRefusedDisabled = 3 };

    // Low 32 bits the entry id, high 32 bits the kind.
    static uint64_t MakeEvent(int32_t id, EventKind kind) { return uint64_t(uint32_t(id)) | uint64_t(kind) << 32; }

    DropDownData(void* owner, uint16_t kind);
    bool Decode(PacketT& buffer, int32_t version) override;
    void ApplyStyleTable(const PropertyTable& style) override;

    uint16_t FindSlot(int32_t id) const;
    bool AddEntry(std::string text, int32_t id);
    void ReserveEntries(size_t n) { entries.reserve(n); }
    virtual void ClearEntries();
    bool SelectEntry(uint16_t slot, bool select, bool fromUser);
    bool SelectEntryById(int32_t id, bool select, bool fromUser) { return SelectEntry(FindSlot(id), select, fromUser); }
    bool IsEntrySelected(int32_t id) const;
    bool SetEntryVisible(int32_t id, bool visible);
    bool IsEntryVisible(int32_t id) const;
    bool SetEntryEnabled(int32_t id, bool enabled);
    bool IsEntryEnabled(int32_t id) const;
    bool SetEntrySprite(int32_t id, int32_t spriteId);
    void SetMaxSelections(int32_t n);
    // A position among the visible entries to its slot; false past the visible entries.
    bool VisibleIndexToSlot(int32_t& index) const;
    // True when every set sprite is usable.
    bool ResolveEntrySprites(TextureManager& textures);

    uint8_t visibleRows = 0;
    uint8_t maxSelections = 1;
    uint8_t rowHeight = 10;
    uint8_t arrowSize = 0;
    uint8_t arrowMargin = 0;
    // RGBA.
    uint32_t disabledTextColour = 0x333333FFu;
    uint32_t hoverTextColour = 0xCC7744FFu;
    uint32_t selectedTextColour = 0xFFEE88FFu;
    uint32_t disabledBackColour = 0;
    uint32_t hoverBackColour = 0xFFFFFF66u;
    uint32_t selectedBackColour = 0xFFFFFF33u;
    std::vector<DropDownEntry> entries;
    std::vector<EntrySprite> spriteRecords;
    // (id, slot) sorted by id; empty while every id equals its slot.
    std::vector<std::pair<int32_t, uint16_t>> idTable;
    InlineVector<uint64_t, 2> events;
    InlineVector<uint16_t, 1> selection;
    int16_t hiddenCount = 0;
    SpriteRef arrowSprite;
    SpriteRef boxSprite;
    SpriteRef listFrameSprite;
    TextStyle textStyle;
    ScrollBar scrollBar;

private:
    // Keeps the id table consistent after slot was given id.
    void RecordId(int32_t id, uint16_t slot);
    void SyncSpriteRecords();
    void SelectFirstWhenSingle();
    void Queue(int32_t id, EventKind kind) { events.PushBack(MakeEvent(id, kind)); }
};

}  // namespace mrv
