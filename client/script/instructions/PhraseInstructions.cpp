// The phrase menu and phrase instructions: a menu's name and its two entry lists by index and
// by key, a phrase's display template, its dynamic pieces and value list, and the phrase text
// search with its cursor. An id without a definition reads as an empty menu or phrase.
#include <cstdint>
#include <string>

#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/PhraseType.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"

namespace mrv {
namespace {

// Answers script queries about phrase menus and phrases by popping ids and indexes from the script
// stack and pushing one value. Each query that takes an id resolves it through Menu or Phrase,
// which substitute an empty record when no definition is found, so callers dereference the result
// without a null test. The menu queries share three templates that differ in what they pop, and
// each instruction supplies a small lambda that reads the menu. Arguments come off in reverse push
// order, and the fault flag is tested after the last pop and before any lookup. The search pair is
// separate: its cursor lives in the client, not on the stack.
std::shared_ptr<PhraseMenuType> Menu(ScriptClient& client, int32_t id)
{
    DefinitionManager* manager = client.Definitions();
    PhraseMenuTypeList* list = manager != nullptr ? manager->PhraseMenus() : nullptr;
    // The cast makes a negative id a large unsigned one, so -1 is looked up as 4294967295.
    std::shared_ptr<PhraseMenuType> menu = list != nullptr ? list->Get(uint32_t(id)) : nullptr;
    // The substitute is made anew on each call and carries the requested id; it is not stored in
    // the list.
    return menu ? menu : std::make_shared<PhraseMenuType>(id);
}

// Same fallback chain as Menu: a missing manager, list or record ends in a new phrase that has the
// id and a null second argument, never in a null pointer.
std::shared_ptr<PhraseType> Phrase(ScriptClient& client, int32_t id)
{
    DefinitionManager* manager = client.Definitions();
    PhraseTypeList* list = manager != nullptr ? manager->Phrases() : nullptr;
    std::shared_ptr<PhraseType> phrase = list != nullptr ? list->Get(uint32_t(id)) : nullptr;
    return phrase ? phrase : std::make_shared<PhraseType>(id, nullptr);
}

// Pops one menu id and pushes what read returns. The menu is held by a temporary that lasts until
// the push is done, so read must return a plain value and not a reference into the menu.
template <typename Read>
ScriptStatus& MenuInt(ScriptClient& client, ScriptState& state, Read read)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(read(*Menu(client, id)));
    return ScriptStatus::Continue;
}

template <typename Read>
ScriptStatus& MenuIndexed(ScriptClient& client, ScriptState& state, Read read)
{
    // The index was pushed last and so comes off first: a script that pushes menu 12 and then
    // index 3 gives index = 3, id = 12.
    const int32_t index = state.PopInt();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // The index is not range-checked here; it goes as it is to the menu's own getter, which
    // decides the answer for an index outside the list.
    state.PushInt(read(*Menu(client, id), index));
    return ScriptStatus::Continue;
}

// Key -1 answers -1 without reading the menu.
template <typename Find>
ScriptStatus& MenuByKey(ScriptClient& client, ScriptState& state, Find find)
{
    const int32_t key = state.PopInt();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // Both arguments are already popped at this point, so the stack is left the same for key -1 as
    // for a real key: two values gone, one pushed.
    state.PushInt(key == -1 ? -1 : find(*Menu(client, id), key));
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpPhraseMenuName(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushString(Menu(client, id)->name);
    return ScriptStatus::Continue;
}

ScriptStatus& OpPhraseMenuFirstCount(ScriptClient& c, ScriptState& s)
{
    // The size is narrowed to the stack's 32-bit int. An id without a definition gives the
    // fallback menu's list size.
    return MenuInt(c, s, [](const PhraseMenuType& m) { return int32_t(m.firstEntries.size()); });
}
ScriptStatus& OpPhraseMenuFirstId(ScriptClient& c, ScriptState& s)
{
    return MenuIndexed(c, s, [](const PhraseMenuType& m, int32_t i) { return m.GetFirstListId(i); });
}
ScriptStatus& OpPhraseMenuFirstKey(ScriptClient& c, ScriptState& s)
{
    return MenuIndexed(c, s, [](const PhraseMenuType& m, int32_t i) { return m.GetFirstListKey(i); });
}
ScriptStatus& OpPhraseMenuFirstByKey(ScriptClient& c, ScriptState& s)
{
    // Goes from key to id, the reverse direction of reading an entry by its index; the answer for
    // an unknown key is the one FindFirstListIdByKey gives.
    return MenuByKey(c, s, [](const PhraseMenuType& m, int32_t k) { return m.FindFirstListIdByKey(k); });
}
ScriptStatus& OpPhraseMenuSecondCount(ScriptClient& c, ScriptState& s)
{
    return MenuInt(c, s, [](const PhraseMenuType& m) { return int32_t(m.secondEntries.size()); });
}
ScriptStatus& OpPhraseMenuSecondId(ScriptClient& c, ScriptState& s)
{
    return MenuIndexed(c, s, [](const PhraseMenuType& m, int32_t i) { return m.GetSecondListId(i); });
}
ScriptStatus& OpPhraseMenuSecondKey(ScriptClient& c, ScriptState& s)
{
    return MenuIndexed(c, s, [](const PhraseMenuType& m, int32_t i) { return m.GetSecondListKey(i); });
}
ScriptStatus& OpPhraseMenuSecondByKey(ScriptClient& c, ScriptState& s)
{
    return MenuByKey(c, s, [](const PhraseMenuType& m, int32_t k) { return m.FindSecondListIdByKey(k); });
}

ScriptStatus& OpPhraseTemplate(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushString(Phrase(client, id)->GetTemplateText());
    return ScriptStatus::Continue;
}

ScriptStatus& OpPhrasePieceCount(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // This is the number of dynamic pieces, the same list that sizes the argument values when a
    // phrase message is started.
    state.PushInt(int32_t(Phrase(client, id)->slotKinds.size()));
    return ScriptStatus::Continue;
}

ScriptStatus& OpPhrasePieceKind(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const PhrasePieceType* row = Phrase(client, id)->GetSlotTypeRow(index);
    // An index without a type row fails the instruction and pushes nothing, unlike an unknown menu
    // id, which reads as empty.
    if (row == nullptr) return ScriptSystem::Fail();
    state.PushInt(row->kind);
    return ScriptStatus::Continue;
}

ScriptStatus& OpPhrasePieceValue(ScriptClient& client, ScriptState& state)
{
    // Three arguments in reverse push order: the script pushes the phrase id, the piece index and
    // then the position inside that piece.
    const int32_t sub = state.PopInt();
    const int32_t index = state.PopInt();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // Kept in a named pointer because the phrase is read twice, first for the type row and then
    // for the parameter.
    const std::shared_ptr<PhraseType> phrase = Phrase(client, id);
    const PhrasePieceType* row = phrase->GetSlotTypeRow(index);
    // The null test has to come first, since the second half reads the row. A piece of any kind
    // other than 0 fails here, so a script should ask for the kind before it asks for a value.
    if (row == nullptr || row->kind != 0) return ScriptSystem::Fail();
    state.PushInt(phrase->GetSlotParam(index, sub));
    return ScriptStatus::Continue;
}

ScriptStatus& OpPhraseValueCount(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(int32_t(Phrase(client, id)->linkedIds.size()));
    return ScriptStatus::Continue;
}

ScriptStatus& OpPhraseValue(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const int32_t value = Phrase(client, id)->GetLinkedId(index);
    // A negative result is taken as no value at this index and fails the instruction, so a script
    // never receives a negative number from here.
    if (value < 0) return ScriptSystem::Fail();
    state.PushInt(value);
    return ScriptStatus::Continue;
}

ScriptStatus& OpPhraseSearch(ScriptClient& client, ScriptState& state)
{
    const int32_t group = state.PopInt();
    // Copied into an owned string, because the popped value is a temporary that is gone after this
    // statement while the search still needs the text.
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    // Exactly 1 turns the flag on; 0, 2 or -1 all turn it off. The pushed int is whatever the
    // client's search returns.
    state.PushInt(client.SearchPhrases(text, group == 1));
    return ScriptStatus::Continue;
}

ScriptStatus& OpPhraseSearchNext(ScriptClient& client, ScriptState& state)
{
    // Pops nothing and needs no fault test for arguments. It continues from the cursor in the
    // client, so its answer depends on the search that ran before it.
    state.PushInt(client.NextPhraseResult());
    return ScriptStatus::Continue;
}

}  // namespace mrv
