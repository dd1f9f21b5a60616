// The object definition getters (texts, options, flags, numbers and the variant links of one
// object by id) and the object name search with its result cursor. An id without a ready
// definition reads the default object record; none of the getters fails.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/config/DefinitionLists.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/ObjType.h"
#include "client/script/DefinitionSearchResults.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/DefinitionRecords.h"
#include "client/script/instructions/InstructionConventions.h"
#include "core/config/ProductTables.h"

namespace mrv {
namespace {

constexpr int32_t kObjOrdinal = 10;
// Marks an absent link or template id in an ObjTemplatePair; both fields of a pair are tested
// against it before the link is followed.
constexpr uint16_t kNone16 = ObjType::kNone16;
// The variant pairs: A (97, 98), C (121, 122), D (139, 140), B (161, 162).
constexpr size_t kPairA = 0, kPairC = 1, kPairD = 2, kPairB = 3;

// The description of a members object off a members' world, by language 0 to 3.
constexpr const char* kMembersOnly[4] = {
    "Login to a members' server to use this object.",
    "Du musst auf einer Mitglieder-Welt sein, um diesen Gegenstand zu benutzen.",
    "Connectez-vous \xC3\xA0 un serveur d'abonn\xC3\xA9s pour utiliser cet objet.",
    "Acesse um servidor para membros para usar este objeto.",
};

// Every getter below goes through here and dereferences the result without a null check, so this
// must go on answering with a record for any id, including negative or unknown ones.
std::shared_ptr<ObjType> Object(ScriptClient& client, int32_t id)
{
    return RecordOrDefault<ObjType, ObjTypeList>(client, kObjOrdinal, id);
}

// Pops an id and pushes the int that read takes from its record. The temporary shared pointer
// lives until the end of the full expression, so the reference handed to read holds for the call;
// read must return a value and not keep the reference.
template <typename Read>
ScriptStatus& PushIntOf(ScriptClient& client, ScriptState& state, Read read)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(read(*Object(client, id)));
    return ScriptStatus::Continue;
}

template <typename Read>
ScriptStatus& PushTextOf(ScriptClient& client, ScriptState& state, Read read)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // Held in a local because read may return a view into the record's own text; the record has to
    // outlive the PushString call.
    const std::shared_ptr<ObjType> object = Object(client, id);
    state.PushString(read(*object));
    return ScriptStatus::Continue;
}

// Option n (1 to 5) of options; "" outside.
template <size_t N>
ScriptStatus& PushOption(ScriptClient& client, ScriptState& state, const std::array<ByteString, N> ObjType::*options)
{
    // The option number lies on top of the id, so a script pushes the id first and n second.
    // Swapping the two pops would look up the wrong object without any fault.
    const int32_t n = state.PopInt();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // Both ints are already popped here, so an n out of range still leaves the stack balanced: two
    // taken, one string pushed. It also keeps the index below within 0 to 4.
    if (n < 1 || n > 5) {
        state.PushString("");
        return ScriptStatus::Continue;
    }
    const std::shared_ptr<ObjType> object = Object(client, id);
    state.PushString(((*object).*options)[size_t(n - 1)].View());
    return ScriptStatus::Continue;
}

// Turns a field's own "none" marker into the -1 that scripts test for: with none 65535, a stored
// 65535 gives -1 and 12 stays 12. The caller picks the marker by the field, 65535 or 255.
int32_t NoneAs(int32_t value, int32_t none) { return value == none ? -1 : value; }

// Goes from a plain object to its variant. A pair with a link but no template belongs to the plain
// object: if 100 links to 101, the answer for 100 is 101. An object that has a template, or no
// link, answers with its own id, so scripts get an id back in each case.
int32_t LinkedForm(const ObjType& object, size_t pair)
{
    const ObjTemplatePair& p = object.templates[pair];
    if (p.templateId == kNone16 && p.link != kNone16) return p.link;
    return object.Id();
}

// The reverse of LinkedForm: here the template id must be set, which marks the object as the
// variant, and its link leads back to the plain object. If 101 has a template and links to 100,
// the answer is 100, while 100 itself answers 100.
int32_t BaseForm(const ObjType& object, size_t pair)
{
    const ObjTemplatePair& p = object.templates[pair];
    if (p.templateId != kNone16 && p.link != kNone16) return p.link;
    return object.Id();
}

// Letters A to Z lowered; every other byte stays.
// text with A to Z lowered, into out (its storage reused).
void LowerInto(std::string_view text, std::string& out)
{
    out.assign(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
}

// For a single text such as the query; the search loop calls LowerInto directly to reuse one
// buffer over all names.
std::string Lowered(std::string_view text)
{
    std::string out;
    LowerInto(text, out);
    return out;
}

// Decides whether an object may appear in search results. Only filter 1 demands flag65; any other
// value leaves that flag out of account. Variants made from a template of pair A, C or D are
// dropped, but pair B is not tested, so those stay listable.
bool Listable(const ObjType& object, int32_t filter)
{
    if (filter == 1 && !object.flag65) return false;
    if (object.templates[kPairA].templateId != kNone16 || object.templates[kPairC].templateId != kNone16 ||
        object.templates[kPairD].templateId != kNone16)
        return false;
    return object.byte96 == 0;
}

// Byte order of the names as stored; the shorter first on an equal prefix.
bool NameBefore(const std::shared_ptr<ObjType>& a, const std::shared_ptr<ObjType>& b)
{
    const std::string_view x = a->name.View();
    const std::string_view y = b->name.View();
    const size_t common = std::min(x.size(), y.size());
    // memcmp is skipped for an empty prefix, as an empty view may hold a null pointer. Bytes
    // compare unsigned and case counts, so "Zebra" (Z is 90) sorts before "apple" (a is 97). Equal
    // names return false, as std::sort requires.
    const int order = common != 0 ? std::memcmp(x.data(), y.data(), common) : 0;
    return order != 0 ? order < 0 : x.size() < y.size();
}

}  // namespace

// ---- texts ----

ScriptStatus& OpObjName(ScriptClient& client, ScriptState& state)
{
    return PushTextOf(client, state, [](const ObjType& o) { return o.name.View(); });
}

// The object's own text is used on a members' world or for an object that isn't members-only, with
// the alternative description preferred when it isn't empty. Otherwise the fixed notice is pushed.
ScriptStatus& OpObjDescription(ScriptClient& client, ScriptState& state)
{
    const bool membersWorld = client.MembersWorld();
    const LanguageRecord* language = client.Language();
    // The return type is spelled out because one branch returns a view and the other a const
    // char*, which deduction would not reconcile.
    return PushTextOf(client, state, [membersWorld, language](const ObjType& o) -> std::string_view {
        if (membersWorld || !o.members) return !o.altDescription.Empty() ? o.altDescription.View() : o.description.View();
        // Languages beyond the four texts read the English one.
        const int32_t index = language != nullptr ? language->id : 0;
        return kMembersOnly[index >= 0 && index < 4 ? index : 0];
    });
}

ScriptStatus& OpObjWorldOption(ScriptClient& client, ScriptState& state)
{
    return PushOption(client, state, &ObjType::groundOptions);
}

ScriptStatus& OpObjHeldOption(ScriptClient& client, ScriptState& state)
{
    return PushOption(client, state, &ObjType::inventoryOptions);
}

// ---- numbers and flags ----

ScriptStatus& OpObjId(ScriptClient& c, ScriptState& s) { return PushIntOf(c, s, [](const ObjType& o) { return o.Id(); }); }
ScriptStatus& OpObjMembers(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return o.members ? 1 : 0; });
}
// stackMode 1 answers here and 2 in OpObjStacksNever; for any other mode both push 0, so a 0 from
// one does not imply a 1 from the other.
ScriptStatus& OpObjStacksAlways(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return o.stackMode == 1 ? 1 : 0; });
}
ScriptStatus& OpObjStacksNever(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return o.stackMode == 2 ? 1 : 0; });
}
ScriptStatus& OpObjCost(ScriptClient& c, ScriptState& s) { return PushIntOf(c, s, [](const ObjType& o) { return o.cost; }); }
ScriptStatus& OpObjValue69(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return o.value69; });
}
// Lets a script tell a value given by the object from one that OpObjValue43OrDefault filled in.
ScriptStatus& OpObjHasValue43(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return o.nameColourGiven ? 1 : 0; });
}

// The object's own value wins; without one, the defaults record supplies one of two values, chosen
// by the members flag.
ScriptStatus& OpObjValue43OrDefault(ScriptClient& client, ScriptState& state)
{
    DefinitionManager* manager = client.Definitions();
    const TaggedValueDefaults* defaults = manager != nullptr ? manager->Defaults().taggedValues.get() : nullptr;
    return PushIntOf(client, state, [defaults](const ObjType& o) {
        if (o.nameColourGiven) return o.nameColour;
        // Before the defaults record has loaded there is no default: 0.
        if (defaults == nullptr) return 0;
        return o.members ? defaults->objectValueIfFlagSet : defaults->objectValueIfFlagClear;
    });
}

ScriptStatus& OpObjFlag15(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return o.flag15 ? 1 : 0; });
}
ScriptStatus& OpObjFlag168(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return o.flag168 ? 1 : 0; });
}
ScriptStatus& OpObjValue94(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return NoneAs(o.category, 65535); });
}
ScriptStatus& OpObjValue163(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return NoneAs(o.countUnit, 65535); });
}
ScriptStatus& OpObjByte13(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return NoneAs(o.wornSlot, 255); });
}
ScriptStatus& OpObjByte14(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return NoneAs(o.wornSlot2, 255); });
}
ScriptStatus& OpObjByte27(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return NoneAs(o.wornSlot3, 255); });
}

ScriptStatus& OpObjValueArrayEntry(ScriptClient& client, ScriptState& state)
{
    const int32_t n = state.PopInt();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<ObjType> object = Object(client, id);
    const Array<int32_t>& entries = object->inventoryCursors;
    // n counts from 1: with two entries, n 2 reads index 1, and n 0 or 3 gives -1. Testing n >= 1
    // first keeps a negative n from becoming a huge size_t.
    state.PushInt(n >= 1 && size_t(n) <= entries.Count() ? entries[size_t(n - 1)] : -1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpObjLinkedFormA(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return LinkedForm(o, kPairA); });
}
ScriptStatus& OpObjBaseFormA(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return BaseForm(o, kPairA); });
}
ScriptStatus& OpObjLinkedFormB(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return LinkedForm(o, kPairB); });
}
ScriptStatus& OpObjBaseFormB(ScriptClient& c, ScriptState& s)
{
    return PushIntOf(c, s, [](const ObjType& o) { return BaseForm(o, kPairB); });
}

// ---- the name search ----

ScriptStatus& OpObjSearchByName(ScriptClient& client, ScriptState& state)
{
    // Lowered once here, and each name is lowered in the loop, so A to Z match regardless of case.
    // An empty query is found in every name and so selects all listable objects.
    const std::string query = Lowered(state.PopString().AsString());
    const int32_t filter = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    DefinitionSearchResults* results = client.SearchResults();
    if (results == nullptr) return ScriptSystem::Fail();
    ObjectSearchResults& found = results->objects;
    // Old results go before the new scan, so a search that finds nothing, or has no list, leaves
    // none of them for OpObjSearchNext.
    found.Release();
    DefinitionManager* manager = client.Definitions();
    ObjTypeList* list = manager != nullptr ? manager->Objects() : nullptr;
    // Without a list the end is 0, so the loop that dereferences list never runs and the count
    // pushed is 0.
    const int32_t end = list != nullptr ? list->IdEnd() : 0;
    std::string name;
    for (int32_t id = 0; id < end; ++id) {
        // The list's own reference: one is taken only for a listed object.
        const ArchiveStatus* status = nullptr;
        const std::shared_ptr<ObjType>* object = list->Get(id, &status);
        // An id without a file answers with a default record, which is never listed.
        if (object == nullptr || status != ArchiveStatus::Ready || !*object || !(*object)->FromFile() ||
            !Listable(**object, filter))
            continue;
        LowerInto((*object)->name.View(), name);
        if (name.find(query) == std::string::npos) continue;
        // Tested before adding, so exactly kMaxEntries matches still succeed; one more drops them
        // all and answers -1 rather than a cut-off list.
        if (found.entries.size() == ObjectSearchResults::kMaxEntries) {
            found.Release();
            state.PushInt(-1);
            return ScriptStatus::Continue;
        }
        found.entries.push_back(*object);
    }
    // Sorted once the scan is complete, since the loop gathers by id. std::sort is not stable, so
    // objects with the same name come in no guaranteed order.
    std::sort(found.entries.begin(), found.entries.end(), NameBefore);
    state.PushInt(int32_t(found.entries.size()));
    return ScriptStatus::Continue;
}

// Walks the results of the last OpObjSearchByName, one id per call in name order. At the end it
// pushes -1 and leaves the cursor, so further calls keep answering -1 until a new search.
ScriptStatus& OpObjSearchNext(ScriptClient& client, ScriptState& state)
{
    DefinitionSearchResults* results = client.SearchResults();
    if (results == nullptr) return ScriptSystem::Fail();
    ObjectSearchResults& found = results->objects;
    if (found.cursor >= found.entries.size()) {
        state.PushInt(-1);
        return ScriptStatus::Continue;
    }
    const std::shared_ptr<ObjType>& entry = found.entries[found.cursor];
    // An empty entry ends the walk and discards the whole result set. entry refers into the
    // vector, so it must not be read after Release.
    if (!entry) {
        found.Release();
        state.PushInt(-1);
        return ScriptStatus::Continue;
    }
    ++found.cursor;
    state.PushInt(entry->Id());
    return ScriptStatus::Continue;
}

}  // namespace mrv
