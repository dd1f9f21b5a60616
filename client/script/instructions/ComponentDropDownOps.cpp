// The drop-down instructions: entries added, hidden, disabled and given sprites, the selection
// limit, selecting and reading the selection back, clearing; the popup rows, row height, arrow
// layout and state colours, and the size of a framed list box. A component
// other than a drop-down fails the run; an entry id without a slot is no error.
#include <string>

#include "client/config/DefinitionManager.h"
#include "client/config/PropertyTable.h"
#include "client/config/records/EnumType.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/DefinitionRecords.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/ui/components/DropDownData.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

// Gives null for a missing component, another type tag or an object of another class, so callers
// cover these cases with one null test before they touch a field.
DropDownData* AsDropDown(const ComponentPtr& c)
{
    return c && c->type == DropDownData::kType ? dynamic_cast<DropDownData*>(c.get()) : nullptr;
}

// Pops N ints, then requires a drop-down.
template <size_t N>
DropDownData* TakeOperands(const ComponentPtr& c, ScriptState& state, int32_t (&v)[N])
{
    // The operands are popped before the component is checked, so they leave the stack even when
    // the component is no drop-down. Null can mean a failed pop or a wrong component; the callers
    // refuse in both cases and must not read v then.
    if (!PopInts(state, v)) return nullptr;
    return AsDropDown(c);
}

ScriptStatus& SetEntryEnabled(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];  // id, enabled flag
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    // The drop-down takes the entry's id here, not its slot. Slots are positions in the entries
    // list, ids are the numbers scripts use.
    drop->SetEntryEnabled(v[0], v[1] == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& SetEntryVisible(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];  // id, visible flag
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    drop->SetEntryVisible(v[0], v[1] == 1);
    return ScriptStatus::Continue;
}

// A test of one entry id: pushes 1 or 0.
template <bool (DropDownData::*Test)(int32_t) const>
ScriptStatus& TestEntry(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    // Test is a member function fixed at compile time. The table at the end of the file makes one
    // instruction each for the enabled, visible and selected tests, so the three share their
    // operand handling and refusal.
    state.PushInt((drop->*Test)(v[0]) ? 1 : 0);
    return ScriptStatus::Continue;
}

// FindSlot returns a slot number and not a bool, so it does not fit TestEntry. This compares its
// result with the value that means the id was not found.
bool HasSlot(const DropDownData& drop, int32_t id) { return drop.FindSlot(id) != DropDownData::kNoSlot; }

ScriptStatus& HasEntry(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    state.PushInt(HasSlot(*drop, v[0]) ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& SetSelectionLimit(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    // The limit keeps its low 8 bits, so 259 sets 3, 256 sets 0 and -1 sets 255.
    drop->SetMaxSelections(v[0] & 0xFF);
    return ScriptStatus::Continue;
}

ScriptStatus& GetSelectionLimit(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    state.PushInt(drop->maxSelections);
    return ScriptStatus::Continue;
}

ScriptStatus& GetSelectedCount(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    state.PushInt(int32_t(drop->selection.Size()));
    return ScriptStatus::Continue;
}

ScriptStatus& GetSelectedId(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    DropDownData* drop = TakeOperands(c, state, v);
    // The operand is a position in the selection, from 0 up to one less than its size, not an
    // entry id. The null test must come first because the later ones read the drop-down. With an
    // empty selection even position 0 is refused.
    if (drop == nullptr || v[0] < 0 || size_t(v[0]) >= drop->selection.Size()) return Refuse(state);
    const uint16_t slot = drop->selection[size_t(v[0])];
    // The selection holds slots, and a slot past the end of the entries would read outside the
    // list. With slots 4 and 1 selected, position 1 gives slot 1, and the id of entries[1] is
    // pushed.
    if (slot >= drop->entries.size()) return Refuse(state);
    state.PushInt(drop->entries[slot].id);
    return ScriptStatus::Continue;
}

ScriptStatus& SelectEntry(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[3];  // id, select flag, notify flag
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    // The id is turned into a slot first. An unknown id passes kNoSlot on without a test here, so
    // SelectEntry has to go on accepting that value.
    drop->SelectEntry(drop->FindSlot(v[0]), v[1] == 1, v[2] == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& ClearSelection(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    // With a limit of 0 or 1 the selection stays as it is, and the run still continues without an
    // error.
    if (drop->maxSelections < 2) return ScriptStatus::Continue;
    // Selection is recorded twice, as a flag in the entry and as a slot in the list, and
    // IsDropDownEntrySelected or GetSelectedId would disagree if just one were cleared. The flags
    // go first because the list names the slots to visit.
    for (uint16_t slot : drop->selection) {
        // The inverted mask is an int, so it is cut back to a byte before the AND. The entry's
        // other flag bits are kept, and a slot past the end is skipped.
        if (slot < drop->entries.size()) drop->entries[slot].flags &= uint8_t(~DropDownEntry::kSelected);
    }
    drop->selection.Clear();
    return ScriptStatus::Continue;
}

ScriptStatus& ClearEntries(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    drop->ClearEntries();
    return ScriptStatus::Continue;
}

// The enum of id when the definitions are ready and its key type is the integer type and its
// value type the one of code; null otherwise.
std::shared_ptr<EnumType> EnumOfValueCode(ScriptClient& client, int32_t id, char code)
{
    // A record that is not ready or not found comes back null, and the test below stops on that
    // before it reads the types.
    std::shared_ptr<EnumType> table = ReadyRecord<EnumType>(ReadyList<EnumType>(client, EnumType::kOrdinal), id);
    // The keys must be integers because the callers use them as entry ids. The value code is the
    // caller's choice: 's' when the values are read as text, 'd' when they are read as sprite ids.
    if (!table || table->keyType != FindValueTypeByCode('i') || table->valueType != FindValueTypeByCode(uint8_t(code)))
        return nullptr;
    return table;
}

// Calls each(key, value) for every entry: a dense enum's keys in order, a sparse one's in its own
// order.
template <typename Each>
void ForEachEntry(const EnumType& table, Each each)
{
    // The dense list wins whenever it is not empty, and its index is the key: three values are
    // passed with keys 0, 1 and 2. FillFromEnum picks its count by the same test, so the two have
    // to change together.
    if (!table.denseValues.empty()) {
        for (size_t key = 0; key < table.denseValues.size(); ++key) each(int32_t(key), table.denseValues[key]);
        return;
    }
    // Sparse entries carry their own keys, which may have gaps. An enum with neither kind of value
    // makes no call at all.
    table.entries.ForEach([&](const auto& node) { each(node.key, node.value); });
}

// The drop-down's entries become the enum's texts, its keys their ids; the drop-down is cleared
// only once the enum passed its checks.
ScriptStatus& FillFromEnum(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return Refuse(state);
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    const std::shared_ptr<EnumType> table = EnumOfValueCode(client, v[0], 's');
    if (!table) return Refuse(state);
    // From here on the old entries are gone. An enum that passes its checks but has no values
    // therefore leaves the drop-down empty and still counts as success.
    drop->ClearEntries();
    // This is the number of calls ForEachEntry will make, so the room is reserved once before the
    // adding starts, and not at all when the list already has enough.
    const size_t count = table->denseValues.empty() ? table->entries.Count() : table->denseValues.size();
    if (drop->entries.capacity() < count) drop->ReserveEntries(count);
    ForEachEntry(*table, [&](int32_t key, const Variant& value) {
        // The text is copied into a string of its own before it is handed over. The result of
        // AddEntry is ignored, so a key it does not add is passed over and the fill goes on.
        drop->AddEntry(std::string(value.AsString()), key);
    });
    return ScriptStatus::Continue;
}

// Each entry whose id is a key of the enum takes the key's sprite.
ScriptStatus& SpritesFromEnum(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return Refuse(state);
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    const std::shared_ptr<EnumType> table = EnumOfValueCode(client, v[0], 'd');
    if (!table) return Refuse(state);
    // The entries themselves are kept. One whose id is not a key of the enum keeps the sprite it
    // had, and a key without an entry is passed over.
    ForEachEntry(*table, [&](int32_t key, const Variant& value) { drop->SetEntrySprite(key, value.AsInt()); });
    return ScriptStatus::Continue;
}

ScriptStatus& SetEntrySprite(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];  // id, sprite id
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    // The sprite id is passed on as given, -1 included. The instruction that adds an entry
    // together with its sprite treats -1 as no sprite instead.
    drop->SetEntrySprite(v[0], v[1]);
    return ScriptStatus::Continue;
}

// ---- appearance ----

constexpr int32_t kMaxVisibleRows = 20;

ScriptStatus& SetVisibleRows(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    // The range is tested before the component: 0 to 20 are accepted, while -1 or 21 is refused
    // and the old count kept. The limit also means the cast to a byte below loses nothing.
    if (!PopInts(state, v) || v[0] < 0 || v[0] > kMaxVisibleRows) return Refuse(state);
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    drop->visibleRows = uint8_t(v[0]);
    return ScriptStatus::Continue;
}

ScriptStatus& GetVisibleRows(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    state.PushInt(drop->visibleRows);
    return ScriptStatus::Continue;
}

ScriptStatus& IsPopupMode(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    // Popup mode has no flag of its own; it follows from the row count. Setting 0 visible rows
    // turns it off, and 1 or more turns it on.
    state.PushInt(drop->visibleRows != 0 ? 1 : 0);
    return ScriptStatus::Continue;
}

// The six state colours in their order: disabled, hovered and selected, text then background.
uint32_t* StateColours(DropDownData& d, int i)
{
    // The setter and the getter both reach the colours through this table, so its order is the
    // operand order of one and the result order of the other. Moving an entry changes what scripts
    // pass and receive.
    uint32_t* const words[6] = {&d.disabledTextColour, &d.disabledBackColour, &d.hoverTextColour,
                                &d.hoverBackColour,    &d.selectedTextColour, &d.selectedBackColour};
    // The index must be 0 to 5, as nothing tests it here. The table is local, but the pointer
    // returned leads into the drop-down, so it stays good after the call for as long as the
    // drop-down lives.
    return words[i];
}

ScriptStatus& SetStateColours(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[6];  // disabled text first
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    // The 32 bits are kept unchanged, so -1 is stored as 0xFFFFFFFF, and the cast back in the
    // getter returns -1.
    for (int i = 0; i < 6; ++i) *StateColours(*drop, i) = uint32_t(v[i]);
    return ScriptStatus::Continue;
}

ScriptStatus& GetStateColours(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    for (int i = 0; i < 6; ++i) state.PushInt(int32_t(*StateColours(*drop, i)));
    return ScriptStatus::Continue;
}

ScriptStatus& SetRowHeight(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    // The low byte is stored and 0 is accepted, so 256 sets a height of 0. The styled list box
    // size below refuses a style whose row height has a low byte of 0.
    drop->rowHeight = uint8_t(v[0]);
    return ScriptStatus::Continue;
}

ScriptStatus& GetRowHeight(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    state.PushInt(drop->rowHeight);
    return ScriptStatus::Continue;
}

ScriptStatus& SetArrowLayout(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];  // size, margin
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    // Size and margin each wrap to a byte, and both are written on every successful call, so
    // changing one means passing the other again.
    drop->arrowSize = uint8_t(v[0]);
    drop->arrowMargin = uint8_t(v[1]);
    return ScriptStatus::Continue;
}

ScriptStatus& GetArrowLayout(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    // The size is pushed first, so the margin ends on top, matching the order the setter expects.
    state.PushInt(drop->arrowSize);
    state.PushInt(drop->arrowMargin);
    return ScriptStatus::Continue;
}

}  // namespace

MRV_COMPONENT_OP_PAIR(SetDropDownVisibleRows, SetVisibleRows)
MRV_COMPONENT_OP_PAIR(GetDropDownVisibleRows, GetVisibleRows)
MRV_COMPONENT_OP_PAIR(IsDropDownPopupMode, IsPopupMode)
MRV_COMPONENT_OP_PAIR(SetDropDownStateColours, SetStateColours)
MRV_COMPONENT_OP_PAIR(GetDropDownStateColours, GetStateColours)
MRV_COMPONENT_OP_PAIR(SetDropDownRowHeight, SetRowHeight)
MRV_COMPONENT_OP_PAIR(GetDropDownRowHeight, GetRowHeight)
MRV_COMPONENT_OP_PAIR(SetDropDownArrowLayout, SetArrowLayout)
MRV_COMPONENT_OP_PAIR(GetDropDownArrowLayout, GetArrowLayout)

// The framed list box's size: the content plus the insets, negative insets counting as 0.
ScriptStatus& OpComputeListBoxSize(ScriptClient&, ScriptState& state)
{
    int32_t v[7];  // content width, rows, row height, left, top, right, bottom
    // The result comes from the seven operands alone; no component is read or changed, and none is
    // needed.
    if (!PopInts(state, v)) return Refuse(state);
    const auto inset = [](int32_t value) { return uint32_t(value < 0 ? 0 : value); };
    // The sum is done in unsigned arithmetic, where an overflow wraps instead of being undefined.
    // Width 100 with a left inset of 2 and a right inset of 2 gives 104.
    state.PushInt(int32_t(uint32_t(v[0]) + inset(v[3]) + inset(v[5])));
    // The height is pushed second and ends on top. Four rows of 12 with a top inset of 3 and a
    // bottom inset of -1 give 48 + 3 + 0 = 51.
    state.PushInt(int32_t(uint32_t(v[1]) * uint32_t(v[2]) + inset(v[4]) + inset(v[6])));
    return ScriptStatus::Continue;
}

// The framed list box of a property table's style: the row height (property 47, its low byte
// not 0) and the insets of the table that holds the frame sprite (64): 65 for the sides and 66
// for top and bottom, else 67 to 70 one for each side.
ScriptStatus& OpComputeStyledListBoxSize(ScriptClient& client, ScriptState& state)
{
    int32_t v[3];  // content width, rows, property table id
    if (!PopInts(state, v)) return Refuse(state);
    DefinitionManager* manager = client.Definitions();
    // Without a definition manager there is no table to search, and the null result is refused
    // below together with an id that is not found.
    const std::shared_ptr<PropertyTable>* found =
        manager != nullptr ? FindPropertyTable(manager->PropertyTables(), v[2]) : nullptr;
    // Two things can be missing: the slot for the table, or the table inside it. Both are tested
    // before the double dereference.
    if (found == nullptr || !*found) return Refuse(state);
    const PropertyTable& table = **found;
    const PropertyTable* owner = nullptr;
    const PropertyTable::Entry* height = table.FindByIndex(47, true, owner);
    // A missing height and one whose low byte is 0 are both refused, so 256 fails while 0x0118
    // counts as 24. The owner filled in by this lookup is not used afterwards.
    if (height == nullptr || (height->value & 0xFF) == 0) return Refuse(state);
    // The insets stay 0 when no frame sprite is found, and the result is then the bare content
    // size.
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
    const PropertyTable* frame = nullptr;
    // The lookup reports through frame which table holds the sprite. The insets are then looked up
    // from that table and not from the one the script named, so that they go with the frame in
    // use.
    if (table.FindByIndex(64, true, frame) != nullptr && frame != nullptr) {
        // A missing property counts as 0, and a present one gives its low byte, so an inset lies
        // in 0 to 255.
        const auto low = [](const PropertyTable::Entry* e) { return e != nullptr ? uint32_t(e->value & 0xFF) : 0u; };
        const PropertyTable::Entry* sides = frame->FindByIndex(65, true, owner);
        const PropertyTable::Entry* ends = frame->FindByIndex(66, true, owner);
        // One of the two is enough to choose this form, and 67 to 70 are then not read. With 65
        // set to 4 and 66 missing, left and right are 4 while top and bottom are 0.
        if (sides != nullptr || ends != nullptr) {
            left = right = low(sides);
            top = bottom = low(ends);
        } else {
            // These four are looked up with false where the lookups above pass true. A side
            // without its property stays 0 without affecting the others.
            left = low(frame->FindByIndex(67, false, owner));
            top = low(frame->FindByIndex(68, false, owner));
            right = low(frame->FindByIndex(69, false, owner));
            bottom = low(frame->FindByIndex(70, false, owner));
        }
    }
    state.PushInt(int32_t(uint32_t(v[0]) + left + right));
    // With width 100, 5 rows, a row height of 16, sides of 4 and ends of 2, the results are 108
    // and 5 * 16 + 2 + 2 = 84, the height on top. The arithmetic is unsigned and wraps on
    // overflow.
    state.PushInt(int32_t(uint32_t(v[1]) * uint32_t(height->value & 0xFF) + top + bottom));
    return ScriptStatus::Continue;
}

// Names that share the TestEntry template differ in the member function given to it; a further
// yes-or-no test of an entry id needs one more line here and no new body.
MRV_COMPONENT_OP_PAIR(FillDropDownFromEnum, FillFromEnum)
MRV_COMPONENT_OP_PAIR(SetDropDownSpritesFromEnum, SpritesFromEnum)
MRV_COMPONENT_OP_PAIR(SetDropDownEntryEnabled, SetEntryEnabled)
MRV_COMPONENT_OP_PAIR(SetDropDownEntryVisible, SetEntryVisible)
MRV_COMPONENT_OP_PAIR(IsDropDownEntryEnabled, TestEntry<&DropDownData::IsEntryEnabled>)
MRV_COMPONENT_OP_PAIR(IsDropDownEntryVisible, TestEntry<&DropDownData::IsEntryVisible>)
MRV_COMPONENT_OP_PAIR(SetDropDownSelectionLimit, SetSelectionLimit)
MRV_COMPONENT_OP_PAIR(GetDropDownSelectionLimit, GetSelectionLimit)
MRV_COMPONENT_OP_PAIR(GetDropDownSelectedCount, GetSelectedCount)
MRV_COMPONENT_OP_PAIR(GetDropDownSelectedId, GetSelectedId)
MRV_COMPONENT_OP_PAIR(SelectDropDownEntry, SelectEntry)
MRV_COMPONENT_OP_PAIR(IsDropDownEntrySelected, TestEntry<&DropDownData::IsEntrySelected>)
MRV_COMPONENT_OP_PAIR(ClearDropDownSelection, ClearSelection)
MRV_COMPONENT_OP_PAIR(HasDropDownEntry, HasEntry)
MRV_COMPONENT_OP_PAIR(ClearDropDownEntries, ClearEntries)
MRV_COMPONENT_OP_PAIR(SetDropDownEntrySprite, SetEntrySprite)

// The active drop-down gains an entry and, when new and the sprite is not -1, its sprite.
ScriptStatus& OpAddDropDownEntryWithSprite(ScriptClient&, ScriptState& state)
{
    // The component is taken from the active slot as a shared pointer of its own, so it stays
    // alive until the instruction ends.
    const ComponentPtr component = ActiveSlot(state).component;
    int32_t v[2];  // id, sprite id
    if (!PopInts(state, v)) return Refuse(state);
    std::string text(state.PopString().AsString());
    // The text pop has no result of its own to test, so the fault state is read here, before the
    // drop-down is changed.
    if (state.Faulted()) return Refuse(state);
    DropDownData* drop = AsDropDown(component);
    if (drop == nullptr) return Refuse(state);
    const bool added = drop->AddEntry(std::move(text), v[0]);
    // When the entry was not added, the sprite of an entry that already has this id is left alone.
    // The script then gets a 0, and the run continues.
    if (added && v[1] != -1) drop->SetEntrySprite(v[0], v[1]);
    state.PushInt(added ? 1 : 0);
    return ScriptStatus::Continue;
}

// The drop-down at the packed id gains an entry.
ScriptStatus& OpAddDropDownEntry(ScriptClient& client, ScriptState& state)
{
    // The packed id lies on top of the int stack, above the entry's id, so it has to be popped
    // first.
    const int32_t packedId = state.PopInt();
    // Stops before the lookup, so that a value from a failed pop is not used as a component id.
    if (state.Faulted()) return ScriptStatus::Failed;
    const ComponentPtr component = FindStaticComponent(client, packedId);
    // The component may be null at this point. The remaining operands are still popped first, and
    // AsDropDown turns the null into a refusal afterwards.
    std::string text(state.PopString().AsString());
    const int32_t id = state.PopInt();
    // One test covers both the text and the id, since a fault from either pop is still marked
    // here. Nothing has been added up to this point.
    if (state.Faulted()) return Refuse(state);
    DropDownData* drop = AsDropDown(component);
    if (drop == nullptr) return Refuse(state);
    // An entry the drop-down does not add is no error: 0 is pushed and the run continues.
    state.PushInt(drop->AddEntry(std::move(text), id) ? 1 : 0);
    return ScriptStatus::Continue;
}

}  // namespace mrv
