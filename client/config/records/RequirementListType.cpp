// The requirement-list decoder and its fix-ups.
#include "client/config/records/RequirementListType.h"

#include <algorithm>
#include <initializer_list>

#include "client/config/RecordFields.h"

namespace mrv {

namespace {

// The fewest bytes an entry of each kind takes, so a count is refused before it is sized.
constexpr uint64_t kEntryBytes[kRequirementKinds] = {4, 5, 5, 6, 6, 3, 3};

// Clears out before sizing it, so nothing of the earlier contents survives. The copy needs out to
// be exactly as long as values.
void Assign(Array<int32_t>& out, std::initializer_list<int32_t> values)
{
    (void)out.Resize(0, 0);
    (void)out.Resize(values.size(), 0);
    std::copy(values.begin(), values.end(), out.begin());
}

// A smart count, then that many values of at least bytesEach bytes, replacing out.
void ReadSmartCounted(PacketT& buffer, Array<int32_t>& out, uint64_t bytesEach, int32_t (*read)(PacketT&))
{
    const int32_t count = ReadSmart(buffer);
    // Returning here leaves out as it was. bytesEach is a lower bound for values of varying
    // length, so a count that passes can still run past the end in the loop below.
    if (buffer.Failed() || !CountFits(buffer, uint64_t(count), bytesEach)) return;
    (void)out.Resize(0, 0);
    (void)out.Resize(size_t(count), 0);
    for (int32_t& value : out) value = read(buffer);
}

// Kinds with a single id store it as a list of one, so ids has the same form for every kind.
void SetOneId(RequirementEntry& entry, int32_t id) { Assign(entry.ids, {id}); }

// The id array: u16 ids.
void ReadIdArray(PacketT& buffer, Array<int32_t>& ids) { ReadSmartCounted(buffer, ids, 2, ReadU16); }

// Reads one entry of either family; ReadPrerequisites and ReadSteps share it, so both have the
// same layout per kind. A change to the fields here must also be made in kEntryBytes, which holds
// the smallest size of each layout.
void ReadEntry(PacketT& buffer, int32_t kind, RequirementEntry& entry)
{
    // The index byte comes first for every kind and ranges from 0 to 255. It names a group for
    // prerequisites and a step for completion entries.
    entry.index = ReadU8(buffer);
    switch (kind) {
    case kStatRequirement:
        entry.value = ReadU8(buffer);
        (void)ReadOptionalString(buffer, entry.text);
        ReadIdArray(buffer, entry.ids);
        break;
    case kVariableRequirement:
    case kBitVariableRequirement:
        entry.value = ReadBigSmartValue(buffer);
        (void)ReadOptionalString(buffer, entry.text);
        ReadIdArray(buffer, entry.ids);
        break;
    case kVariableBitRequirement:
    case kBitVariableBitRequirement:
        SetOneId(entry, ReadU16(buffer));
        entry.value = ReadU8(buffer);
        (void)ReadOptionalString(buffer, entry.text);
        // The bit follows the text, so the text must be read even where nobody needs it, or the
        // bit would come from the wrong place.
        entry.bit = ReadU8(buffer);
        break;
    // Nested lists and quests carry only an id: 1 index byte and 2 id bytes make the 3 in
    // kEntryBytes. Their value and bit stay -1 and their text stays empty.
    default:
        SetOneId(entry, ReadU16(buffer));
        break;
    }
}


// The kind an opcode fills: prerequisite groups, or completion steps.
int32_t PrerequisiteKindOf(int32_t opcode)
{
    // Kind 0 is a real kind, so -1 stands for an opcode that is not a prerequisite opcode, and
    // callers must test for >= 0.
    switch (opcode) {
    case 8: return kStatRequirement;
    case 9: return kVariableRequirement;
    case 10: return kBitVariableRequirement;
    case 22: return kVariableBitRequirement;
    case 24: return kBitVariableBitRequirement;
    case 11: return kNestedListRequirement;
    case 20: return kQuestRequirement;
    default: return -1;
    }
}

int32_t StepKindOf(int32_t opcode)
{
    switch (opcode) {
    case 12: return kStatRequirement;
    case 13: return kVariableRequirement;
    case 14: return kBitVariableRequirement;
    case 23: return kVariableBitRequirement;
    case 25: return kBitVariableBitRequirement;
    case 15: return kNestedListRequirement;
    case 21: return kQuestRequirement;
    default: return -1;
    }
}

}  // namespace

// Reads a flat run of entries and sorts them into groups by their index byte. Entries of one group
// keep their file order, and they need not be adjacent in the file.
void RequirementListType::ReadPrerequisites(PacketT& buffer, int32_t kind)
{
    const int32_t count = ReadSmart(buffer);
    // A stat entry takes at least 4 bytes (index, value, text and id count), so 10 of them need 40
    // bytes left.
    if (buffer.Failed() || !CountFits(buffer, uint64_t(count), kEntryBytes[kind])) return;
    std::vector<RequirementGroup>& groups = prerequisites[size_t(kind)];
    // This kind starts with count groups whatever the indices are: three entries that all name
    // group 0 leave groups 1 and 2 empty. The other kinds grow only as far as the highest index
    // met.
    if (kind == kVariableRequirement) groups.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        RequirementEntry entry;
        ReadEntry(buffer, kind, entry);
        // A cut entry is dropped here, before it reaches a group; the entries before it stay.
        if (buffer.Failed()) return;
        // An index may skip groups: a first entry with index 4 makes five groups, of which 0 to 3
        // are empty.
        if (groups.size() <= size_t(entry.index)) groups.resize(size_t(entry.index) + 1);
        groups[size_t(entry.index)].push_back(std::move(entry));
    }
}

// Unlike prerequisites, steps stay in one flat list per kind, and each entry's index tells its
// step. A second opcode of the same kind replaces the list instead of adding to it.
void RequirementListType::ReadSteps(PacketT& buffer, int32_t kind)
{
    const int32_t count = ReadSmart(buffer);
    if (buffer.Failed() || !CountFits(buffer, uint64_t(count), kEntryBytes[kind])) return;
    Array<RequirementEntry>& entries = steps[size_t(kind)];
    (void)entries.Resize(0, 0);
    (void)entries.Resize(size_t(count), 0);
    for (RequirementEntry& entry : entries) {
        ReadEntry(buffer, kind, entry);
        // The list already has its full length, so after a cut the entry being read may be half
        // filled and those after it keep their defaults.
        if (buffer.Failed()) return;
    }
}

void RequirementListType::ReadTexts(PacketT& buffer)
{
    const int32_t count = ReadU8(buffer);
    if (buffer.Failed() || !CountFits(buffer, uint64_t(count), 2)) return;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t key = ReadU8(buffer);
        std::string text;
        // The text is read before the key is looked up, so a repeated key still uses up its bytes
        // and the next pair starts in the right place.
        if (!ReadOptionalString(buffer, text)) return;
        // Inserting at the lower bound keeps the keys ascending, which the binary search in Text
        // relies on. Keys read as 5, 2, 5 are kept as 2, 5.
        const auto at = std::lower_bound(texts.begin(), texts.end(), key,
                                         [](const auto& entry, int32_t k) { return entry.first < k; });
        // A key already present keeps its first text.
        if (at == texts.end() || at->first != key) texts.insert(at, {key, std::move(text)});
    }
}

const ArchiveStatus* RequirementListType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    // The fourteen opcodes that fill entry lists are taken out first; the switch below handles the
    // single fields and the count lists.
    if (const int32_t kind = PrerequisiteKindOf(opcode); kind >= 0) {
        ReadPrerequisites(buffer, kind);
        return ArchiveStatus::Ready;
    }
    if (const int32_t kind = StepKindOf(opcode); kind >= 0) {
        ReadSteps(buffer, kind);
        return ArchiveStatus::Ready;
    }
    switch (opcode) {
    case 1: (void)ReadOptionalString(buffer, name); break;
    case 2: ReadTexts(buffer); break;
    case 3: category = ReadU16(buffer); break;
    case 4: id4 = ReadBigSmart(buffer); break;
    case 5: points = ReadU8(buffer); break;
    case 6: releaseDay = ReadU16(buffer); break;
    case 7: (void)ReadOptionalString(buffer, description); break;
    case 16: subcategory = ReadU16(buffer); break;
    // This opcode has no payload: its presence alone sets the flag. Opcodes 19 and 27 work the
    // same way, but 19 clears a flag that starts true.
    case 17: disabled = true; break;
    case 18: value18 = ReadU8(buffer); break;
    case 19: flag19 = false; break;
    case 26: value26 = ReadU16(buffer); break;
    case 27: flag27 = true; break;
    case 28: ReadSmartCounted(buffer, groupRequiredCounts, 1, ReadSmart); break;
    case 29: requiredGroupCount = ReadU8(buffer); break;
    case 30: ReadSmartCounted(buffer, stepRequiredCounts, 1, ReadSmart); break;
    case 31: requiredStepCount = ReadU8(buffer); break;
    case 32:
        trackedKind = ReadU8(buffer);
        trackedStep = ReadU8(buffer);
        trackedIndex = ReadU8(buffer);
        break;
    default:
        // Opcodes outside 1 to 32 have no fields.
        break;
    }
    // The status does not show a cut field; that is visible only in the packet's failure flag.
    return ArchiveStatus::Ready;
}

uint64_t RequirementListType::CountPrerequisiteEntries() const
{
    uint64_t total = 0;
    for (const std::vector<RequirementGroup>& groups : prerequisites) {
        for (const RequirementGroup& group : groups) total += group.size();
    }
    return total;
}

uint64_t RequirementListType::CountStepEntries() const
{
    uint64_t total = 0;
    for (const Array<RequirementEntry>& entries : steps) total += entries.Count();
    return total;
}

// Scans the entries of every kind, since one step may mix kinds. PostDecode calls it once per
// step, and only for lists with more than one step.
int32_t RequirementListType::StepEntriesAt(int32_t step) const
{
    int32_t count = 0;
    for (const Array<RequirementEntry>& entries : steps) {
        for (const RequirementEntry& entry : entries) count += entry.index == step ? 1 : 0;
    }
    return count;
}

const std::string& RequirementListType::Text(int32_t key) const
{
    // The result is a reference, so the fallback must outlive the call; hence the static.
    static const std::string empty;
    const auto at = std::lower_bound(texts.begin(), texts.end(), key,
                                     [](const auto& entry, int32_t k) { return entry.first < k; });
    return at != texts.end() && at->first == key ? at->second : empty;
}

// Runs on the fully decoded entries, as its defaults come from counting them. The order matters:
// each count list is filled before its length serves as the default number of required groups or
// steps.
void RequirementListType::PostDecode()
{
    if (groupRequiredCounts.Empty()) {
        const uint64_t prerequisiteEntries = CountPrerequisiteEntries();
        // With three prerequisites and no counts in the file this gives {3}, and
        // requiredGroupCount becomes 1. Without prerequisites the list stays empty and
        // requiredGroupCount becomes 0.
        if (prerequisiteEntries > 0) Assign(groupRequiredCounts, {int32_t(prerequisiteEntries)});
    }
    // The file's value is an unsigned byte, so -1 can only mean that opcode 29 did not occur. A 0
    // from the file is kept.
    if (requiredGroupCount == -1) requiredGroupCount = int32_t(groupRequiredCounts.Count());

    const int32_t stepEntries = int32_t(CountStepEntries());
    // Without counts in the file, all entries form one step that requires every one of them.
    if (stepRequiredCounts.Empty()) Assign(stepRequiredCounts, {stepEntries});
    if (requiredStepCount == -1) requiredStepCount = int32_t(stepRequiredCounts.Count());
    // With a single count, the total covers all entries whatever step index they carry, so
    // StepEntriesAt is not used.
    if (stepRequiredCounts.Count() == 1) {
        // The one required count stays as the file gives it, even 0.
        Assign(stepEntryCounts, {stepEntries});
        return;
    }
    (void)stepEntryCounts.Resize(0, 0);
    (void)stepEntryCounts.Resize(stepRequiredCounts.Count(), 0);
    for (size_t step = 0; step < stepRequiredCounts.Count(); ++step) {
        const int32_t entries = StepEntriesAt(int32_t(step));
        // With several steps, a count of 0 means all entries of that step: counts {0, 2} over
        // steps of 3 and 4 entries become {3, 2}, while stepEntryCounts becomes {3, 4}.
        if (stepRequiredCounts[step] == 0) stepRequiredCounts[step] = entries;
        stepEntryCounts[step] = entries;
    }
}

}  // namespace mrv
